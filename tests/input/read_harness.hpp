// Reading a model in a test as the steady program reads it: the text is written to a file of the
// test's own, opened on the input unit, and read by READ_SIZ, the allocation of the model data
// and READIN. A fatal stop is caught and its message lines kept.
#pragma once

#include "input/read_frame.hpp"
#include "input/read_nodes.hpp"
#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/stop_capture.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace reading {

inline constexpr int GEOMETRY_UNIT = 15;
inline constexpr int FLOW_UNIT = 39;
// The job's listing unit; the listing is written only while a test has it open.
inline constexpr int LISTING_UNIT = 98;

// The input files go with their units: nothing is left behind in the test's directory.
inline void close_inputs() {
    for (int u : {GEOMETRY_UNIT, FLOW_UNIT}) rt::close_unit(u, rt::CloseStatus::Delete);
}

// Every module the reader touches back to its start state.
inline void reset_all() {
    close_inputs();
    rt::close_unit(LISTING_UNIT);
    rt::reset_all_modules();
    plat::reset_worker_state();
}

// A file name of this test in the working directory.
inline std::string test_file(const std::string& suffix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name + "_" + std::to_string(getpid()) + suffix;
}

struct Switches {
    bool geometry_only = false; // the hydraulic-table switch
    bool flow_file = false;     // flow data from a file of their own
};

// A line that names where the reader stood, which a stop adds after the block's lines: the line
// of the file it last read and what that holds, or where an item of a list stands.
inline bool names_the_place(const std::string& line) {
    static const std::regex forms[] = {
        std::regex(R"( Line \d+ of .+ (reads|is blank))"), std::regex(R"( '.*')"),
        std::regex(R"( (Line|Point \d+, line) \d+(, columns \d+-\d+ (\('.*'\)|are blank)|)"
                   R"( ends at column \d+, before columns \d+-\d+); file .*)"),
        std::regex(R"( Line \d+ gives \d+ points for this list)"),
        std::regex(R"( The line holds a tab \(column \d+\).*)")};
    for (const std::regex& f : forms)
        if (std::regex_match(line, f)) return true;
    return false;
}

struct Result {
    std::optional<plat::WorkerStop> stop; // how the read ended, when it did not return
    bool log_request = false;
    JobControl job{};
    bool read() const { return !stop.has_value(); }
    // The message lines of a fatal stop (trailing blanks removed), without the lines after them
    // that name the place in the file (where()).
    std::vector<std::string> lines() const {
        std::vector<std::string> all = every_line();
        all.resize(all.size() - where().size());
        return all;
    }
    // The lines at the end of a stop that name the place in the file, with the test's file
    // named "model.g01" (its flow data "model.u01").
    std::vector<std::string> where() const {
        const std::vector<std::string> all = every_line();
        std::size_t first = all.size();
        while (first > 0 && names_the_place(all[first - 1])) --first;
        std::vector<std::string> out(all.begin() + long(first), all.end());
        for (std::string& l : out)
            for (const char* suffix : {".g01", ".u01"}) {
                const std::string name = test_file(suffix);
                for (std::size_t at; (at = l.find(name)) != std::string::npos;)
                    l.replace(at, name.size(), std::string("model") + suffix);
                // A name at the end of a line may be cut at the lines' width.
                const std::size_t at = l.rfind("; file ");
                if (at != std::string::npos && at + 7 < l.size() &&
                    name.rfind(l.substr(at + 7), 0) == 0)
                    l.replace(at + 7, std::string::npos, std::string("model") + suffix);
            }
        return out;
    }
    std::vector<std::string> every_line() const {
        if (!stop || stop->outcome != plat::Outcome::FatalStop) return {};
        return stop->lines;
    }
};

enum class Until { SIZES, WHOLE_MODEL };

inline int open_text(int unit, const std::string& text, const std::string& suffix) {
    const std::string path = test_file(suffix);

    EXPECT_TRUE(fixture::write_text(text, path));
    rt::OpenOptions o;
    o.file = path;
    o.status = rt::OpenStatus::Old;
    return rt::open_unit(unit, o);
}

// Reads the texts (geometry part, and flow-data part with a flow file) as the run sequence
// does: size records, allocation, then the whole model.
inline Result read_texts(const std::string& geometry, const std::string& flow = "",
                         Switches sw = {}, Until until = Until::WHOLE_MODEL,
                         const std::string& listing = "") {
    reset_all();
    Result r;
    if (!listing.empty()) {
        rt::OpenOptions o;
        o.file = listing;
        o.status = rt::OpenStatus::Replace;
        EXPECT_EQ(rt::open_unit(LISTING_UNIT, o), 0);
    }
    EXPECT_EQ(open_text(GEOMETRY_UNIT, geometry, ".g01"), 0);
    if (sw.flow_file) {
        EXPECT_EQ(open_text(FLOW_UNIT, flow, ".u01"), 0);
    }
    JobControl& job = r.job;
    job.i(JC::GEOMETRY_UNIT) = GEOMETRY_UNIT;
    job.i(JC::FLOW_UNIT) = FLOW_UNIT;
    job.i(JC::OUTPUT_UNIT) = LISTING_UNIT;
    job.set_l(JC::GEOMETRY_ONLY, sw.geometry_only);
    job.set_l(JC::FLOW_FILE, sw.flow_file);
    r.stop = shell_test::run_to_stop([&] {
        READ_SIZ(job, r.log_request);
        if (until == Until::SIZES) return;
        ModData& m = MOD_DATA;
        MD_INIT_REACH_J_WS(m.size.REACH, std::max(m.size.JUNCTION, 1), m.size.NXS);
        MD_INIT();
        m.size.SED_REACH = std::max(m.size.SED_REACH, m.size.REACH);
        MS_INIT(m.size.PROF, m.size.SED_REACH, m.size.NXS);
        MSP_INIT(m.size.SPEC);
        MD_PROF_INIT();
        READIN(job, m.REACH_S, m.JUNC, m.read);
    });
    close_inputs();
    rt::close_unit(LISTING_UNIT);
    return r;
}

// One reach of two sections; the first is the one under test.
inline fixture::Model one_section(const fixture::Section& x) {
    fixture::Model m;
    m.title = "Section records";
    m.profiles = {{"PF 1", {{500, 1}}}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Test River";
    r.reach = "Upper";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::critical_depth()};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.001)};
    fixture::Node first;
    first.station = "100";
    first.lengths[0] = first.lengths[1] = first.lengths[2] = 50;
    first.section = x;
    r.nodes.push_back(first);
    r.nodes.push_back(
        fixture::section("50", {0, 0, 0}, fixture::trapezoid(20, 2, 5, 10), {{0, 0.04}}, 0, 40));
    return m;
}

inline Result read_model(const fixture::Model& m, Switches sw = {}) {
    sw.flow_file = sw.flow_file || m.flow_file;
    sw.geometry_only = sw.geometry_only || m.geometry_only;
    const fixture::Written w = fixture::write_model(m);
    return read_texts(w.text(), w.flow_text(), sw);
}

// The text with one field replaced: `columns` characters from column `first` (from 1) of line
// `line` (from 0), the line padded with blanks where it is shorter.
inline std::string with_field(const fixture::Written& w, int line, int first, std::string field) {
    std::vector<std::string> lines = w.lines;
    std::string& l = lines.at(std::size_t(line));
    if (l.size() < std::size_t(first - 1) + field.size())
        l.resize(std::size_t(first - 1) + field.size(), ' ');
    l.replace(std::size_t(first - 1), field.size(), field);
    std::string t;
    for (const std::string& s : lines) t += s + "\n";
    return t;
}

// The lines of a field that cannot be read: the block's lines, then one that names the line of
// the file (from 1), the columns from `first_column` on with what they hold, why, and the file.
inline void expect_unreadable_field(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& block, int line,
                                    int first_column) {
    ASSERT_EQ(lines.size(), block.size() + 1) << "the block's lines and one more";
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), block);
    const std::string start =
        " Line " + std::to_string(line) + ", columns " + std::to_string(first_column) + "-";
    EXPECT_EQ(lines.back().substr(0, start.size()), start) << lines.back();
    EXPECT_NE(lines.back().find("'): invalid character '"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("; file " + test_file("").substr(0, 8)), std::string::npos)
        << lines.back();
}

// The text without its lines from `line` on.
inline std::string cut_at(const fixture::Written& w, int line) {
    std::string t;
    for (int i = 0; i < line; ++i) t += w.lines[std::size_t(i)] + "\n";
    return t;
}

} // namespace reading
