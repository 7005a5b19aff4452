// An unsteady model run the way a user runs one: the model's geometry file (model.x01) and flow
// data (model.u01) written in a directory of their own, the geometry preprocessor run on the
// geometry, then the unsteady program on the property tables it wrote.
#pragma once

#include "tests/support/example_models.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/volume_accounting.hpp"
#include "tovlib/open_close.hpp"
#include "tovlib/record_read.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The names of the files in a directory.
inline std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The percent error that closes the volume accounting table of the message file.
using test_messages::percent_error;

// The values of one regular series record of a Tov file, read through the library (empty when
// the record is not there).
inline std::vector<float> series_block(Ifltab& file, std::string path) {
    std::vector<std::int32_t> ih(256), ch(256), uh(256), data(20000);
    int nih = 0, nch = 0, nuh = 0, nd = 0;
    bool found = false;
    ZREADX(file, path, ih.data(), 256, nih, ch.data(), 256, nch, uh.data(), 256, nuh, data.data(),
           20000, nd, 2, found);
    std::vector<float> v;
    if (!found || nch != 0) return v;
    for (int i = 0; i < nd; ++i) {
        float f;
        std::memcpy(&f, &data[std::size_t(i)], 4);
        v.push_back(f);
    }
    return v;
}

// The Tov series of a pathname's A-C parts over the run's day at 15 minutes: value k at 15 k
// minutes after midnight of 1 January.
inline std::vector<float> quarter_series(Ifltab& tov, const std::string& a_b_c,
                                         const std::string& plan) {
    const std::string tail = "/15MIN/" + plan + "/";
    const std::vector<float> dec = e2e::series_block(tov, a_b_c + "/01DEC2023" + tail);
    const std::vector<float> jan = e2e::series_block(tov, a_b_c + "/01JAN2024" + tail);
    if (dec.empty() || jan.size() < 96) return {};
    std::vector<float> v{dec.back()};
    v.insert(v.end(), jan.begin(), jan.begin() + 96);
    return v;
}

// The steps of a run that ended without converging: each leaves the minimum-error warning in
// the message file.
inline int unconverged_steps(const std::string& messages) {
    int n = 0;
    for (const std::string& l : text_lines(messages))
        if (l.find("MINIMUM ERROR OCCURED") != std::string::npos) ++n;
    return n;
}

// The one-minute series of a Tov pathname (its A, B and C parts) of a run of 1 January 2024
// whose plan's short identifier is `plan`: value k (k = 0 .. 1440) at k minutes after
// midnight; the value at midnight lies in the day before's block. Empty when a block is
// missing or short.
inline std::vector<float> minute_series(Ifltab& tov, const std::string& a_b_c,
                                        const std::string& plan) {
    const std::string tail = "/1MIN/" + plan + "/";
    const std::vector<float> before = series_block(tov, a_b_c + "/31DEC2023" + tail);
    const std::vector<float> day = series_block(tov, a_b_c + "/01JAN2024" + tail);
    if (before.size() != 1440 || day.size() != 1440) return {};
    std::vector<float> v{before.back()};
    v.insert(v.end(), day.begin(), day.end());
    return v;
}

// A volume by an elevation-volume curve of (elevation, volume) pairs, extended along its end
// segments.
inline double curve_volume(const std::vector<fixture::Pair>& curve, double z) {
    std::size_t i = 1;
    while (i + 1 < curve.size() && z > curve[i].a) ++i;
    const fixture::Pair& p = curve[i - 1];
    const fixture::Pair& q = curve[i];
    return p.b + (q.b - p.b) * (z - p.a) / (q.a - p.a);
}

// A basin's day by its elevation-volume curve against the flow a structure reported into it:
// the volume (acre-ft) the basin gained between its first and last one-minute values, and the
// volume the reported flows brought it (each step's flow at its end, 60 s a step).
struct BasinBalance {
    double gained = 0, reported = 0;
};
inline BasinBalance basin_balance(const std::vector<fixture::Pair>& curve,
                                  const std::vector<float>& stage, const std::vector<float>& flow) {
    BasinBalance b;
    b.gained = curve_volume(curve, stage.back()) - curve_volume(curve, stage.front());
    for (std::size_t k = 1; k < flow.size(); ++k) b.reported += 60.0 * flow[k] / 43560.0;
    return b;
}

// Writes the model's two input files into `dir` as model.x01 and model.u01.
inline bool write_unsteady_model(const fixture::Model& m, const fs::path& dir) {
    return fixture::write_file(m, (dir / "model.x01").string(), (dir / "model.u01").string());
}

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)
struct UnsteadyRun {
    test_child::Result fendle;
    test_child::Result unsteady;
    bool preprocessed() const { return fendle.exited && fendle.status == 0; }
    bool finished() const { return finished_with(0); }
    // A run that went unstable goes on to its end, says where it failed and exits with the
    // status of incomplete results.
    bool finished_unstable() const {
        return finished_with(5) &&
               unsteady.out.find("The solution went unstable at ") != std::string::npos;
    }
    bool finished_with(int status) const {
        return unsteady.exited && unsteady.status == status &&
               unsteady.out.find("Finished Unsteady Flow Simulation") != std::string::npos;
    }
};

// The geometry preprocessor on model.x01 in `dir`, then the unsteady program on model.c01 with
// the flow data model.u01.
inline UnsteadyRun run_unsteady_in(const fs::path& dir, double seconds = 120.0) {
    UnsteadyRun r;
    r.fendle = test_run::run_program(FENDLE_PROGRAM, dir, {"model.x01"}, seconds);
    if (!r.preprocessed()) return r;
    r.unsteady = test_run::run_program(UNSTEADY_PROGRAM, dir, {"model.c01", "u01"}, seconds);
    return r;
}

// The marker an unsteady run leaves while it runs, and after a stop.
inline constexpr const char* MARKER = "Unsteady_CRASHED";

// A model the unsteady program refuses before its first step: how it is made from `model`
// (`change`, then `edit` on the text of the flow data written, for what the writer cannot
// say), the texts of lines of the run's output in order, the last of which ends the message
// file, and the exit status.
struct BadStart {
    const char* name;
    std::function<void(fixture::Model&)> change;
    std::vector<std::string> lines; // texts of lines of the run's output, in order
    int status = 1;                 // every refused input ends as a fatal stop
    std::function<fixture::Model()> model = examples::prismatic_flood;
    std::function<void(std::string&)> edit = nullptr;
};

// The model written, preprocessed and run: the run stops with the status and lines given,
// before any step (nothing was computed), leaving only its message file and crash marker.
inline void expect_stop_before_any_step(const BadStart& c) {
    SCOPED_TRACE(c.name);
    const test_run::RunDir dir("uns_bad_start");
    fixture::Model m = c.model();
    c.change(m);
    ASSERT_TRUE(write_unsteady_model(m, dir.path()));
    if (c.edit) {
        std::string text = file_text(dir / "model.u01");
        c.edit(text);
        std::ofstream(dir / "model.u01", std::ios::binary) << text;
    }
    const auto fendle = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"});
    ASSERT_EQ(fendle.status, 0) << fendle.out;
    std::set<std::string> before = files_in(dir.path());
    const auto r = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), {"model.c01", "u01"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.out.find("Finished"), std::string::npos) << r.out;
    const std::vector<std::string> out = text_lines(r.out);
    auto at = out.begin();
    for (const std::string& text : c.lines) {
        at = std::find_if(at, out.end(),
                          [&](const std::string& l) { return l.find(text) != std::string::npos; });
        EXPECT_NE(at, out.end()) << "missing, or out of order: " << text << "\n" << r.out;
    }
    before.insert(MARKER);
    before.insert("model.bco");
    EXPECT_EQ(files_in(dir.path()), before);
    const std::string messages = file_text(dir / "model.bco");
    EXPECT_EQ(messages.find("Starting Unsteady Flow Computations"), std::string::npos);
    EXPECT_NE(messages.find(c.lines.back()), std::string::npos) << messages;
}
#endif

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)
// A model through the whole chain: fendle, unsteady, then ombrel storing the run's results.
struct Stored {
    test_child::Result unsteady, ombrel;
    std::string messages; // the unsteady run's message file
    bool ok() const {
        return unsteady.exited && unsteady.status == 0 && ombrel.exited && ombrel.status == 0;
    }
};
// Opens the Tov file `ombrel` stored in `dir` (model.tov); the open's status, 0 when it opened.
inline int open_stored_tov(Ifltab& tov, const fs::path& dir) {
    int status = -1;
    ZOPEN(tov, (dir / "model.tov").string(), status);
    return status;
}

// The series `read` (minute_series, quarter_series) gives for each of the pathnames' A-C parts
// `a_b_c` under the plan's short identifier `plan`, from the Tov file stored in `dir`, in the
// order asked; none when the file does not open.
using SeriesReader = std::vector<float> (*)(Ifltab&, const std::string&, const std::string&);
inline std::vector<std::vector<float>> stored_series(const fs::path& dir, SeriesReader read,
                                                     const std::string& plan,
                                                     const std::vector<std::string>& a_b_c) {
    Ifltab tov;
    if (open_stored_tov(tov, dir) != 0) return {};
    std::vector<std::vector<float>> out;
    for (const std::string& p : a_b_c) out.push_back(read(tov, p, plan));
    ZCLOSE(tov);
    return out;
}

// The model written into `dir` and run through the chain there; `unsteady` holds the
// preprocessor's result when that failed.
inline Stored run_chain(const fixture::Model& m, const fs::path& dir) {
    Stored s;
    if (!write_unsteady_model(m, dir)) return s;
    const UnsteadyRun r = run_unsteady_in(dir);
    s.unsteady = r.preprocessed() ? r.unsteady : r.fendle;
    if (!r.finished()) return s;
    s.messages = file_text(dir / "model.bco");
    s.ombrel = test_run::run_program(OMBREL_PROGRAM, dir, {"model.c01", "p01"});
    return s;
}

// The stages of the two basins of examples::two_basins, minute by minute, of a run through the
// chain in `dir` (empty when the run or the Tov file failed).
struct BasinStages {
    Stored run;
    std::vector<float> east, west;
};
inline BasinStages run_two_basins(const fixture::Model& m, const fs::path& dir) {
    BasinStages b;
    b.run = run_chain(m, dir);
    if (!b.run.ok()) return b;
    const std::vector<std::vector<float>> s =
        stored_series(dir, minute_series, m.unsteady.plan,
                      {"/STORAGE AREA/East/STAGE", "/STORAGE AREA/West/STAGE"});
    if (s.empty()) return b;
    b.east = s[0];
    b.west = s[1];
    return b;
}
#endif

} // namespace e2e
