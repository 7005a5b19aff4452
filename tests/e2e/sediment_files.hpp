// The files of the steady programs' sediment analyses, read by the tests from their layouts
// alone: the sediment results file of a movable-bed run (a header of labelled records, then per
// output time a row of 4-byte values for every cross section) and the capacity file of a
// transport-capacity run (per profile and reach a block of sections, each with the totals,
// columns and classes of every function it reports). Also the run of a program on a model in a
// directory of its own, with both files and the log kept.
#pragma once

#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sediment_files {

struct SedimentRun {
    test_child::Result result;
    std::vector<unsigned char> sed, capacity; // the two files, empty when absent
    std::string log;                          // the run's log file
    bool crash_marker = false;
    bool finished() const {
        return result.exited && result.status == 0 && !crash_marker &&
               result.out.find("Finished") != std::string::npos;
    }
};

inline std::vector<unsigned char> bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Runs `program` on the model in a directory of its own; with `traps` the floating-point traps
// are on (a second argument).
inline SedimentRun run_program(const std::string& program, const fixture::Model& m,
                               bool traps = false) {
    const test_run::RunDir dir("steady_sediment");
    SedimentRun r;
    r.result = test_run::run_model(
        program, dir, m, traps ? std::vector<std::string>{"msg=0"} : std::vector<std::string>{});
    r.sed = bytes_of(dir / "model.sed01");
    r.capacity = bytes_of(dir / "model.SedCap01");
    const std::vector<unsigned char> log = bytes_of(dir / "model.LOG");
    r.log.assign(log.begin(), log.end());
    r.crash_marker = std::filesystem::exists(dir / "Steady_CRASHED");
    return r;
}

// A file of 4-byte records, numbered from 1.
struct Records {
    const std::vector<unsigned char>& b;
    long size() const { return long(b.size() / 4); }
    const unsigned char* at(long rec) const { return b.data() + 4 * (rec - 1); }
    std::int32_t i(long rec) const {
        std::int32_t v;
        std::memcpy(&v, at(rec), 4);
        return v;
    }
    float r(long rec) const {
        float v;
        std::memcpy(&v, at(rec), 4);
        return v;
    }
    double d(long rec) const {
        double v;
        std::memcpy(&v, at(rec), 8);
        return v;
    }
    std::string text(long rec, std::size_t n) const {
        std::string s(reinterpret_cast<const char*>(at(rec)), n);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

// The sediment results file as its layout reads: the header's labels and cross sections, then
// the output times with one row of values per cross section.
struct SedFile {
    int values = 0;
    std::vector<std::string> labels;
    int sections = 0;
    long first_pointer = 0, offset_pointer = 0;
    struct Block {
        double days = 0;
        std::vector<std::vector<float>> rows;
    };
    std::vector<Block> blocks;
    bool ok = false;
    int col(const std::string& label) const {
        for (std::size_t k = 0; k < labels.size(); ++k)
            if (labels[k] == label) return int(k);
        ADD_FAILURE() << "no value " << label;
        return 0;
    }
};

inline SedFile read_sed(const std::vector<unsigned char>& bytes) {
    SedFile f;
    const Records r{bytes};
    if (r.size() < 60) return f;
    f.first_pointer = r.i(9);
    f.offset_pointer = r.i(18);
    long rec = 30 + 11 + 9; // version, date (41 bytes), time lines
    rec += 4 * 9 + 16 + 16; // four counts, the time and iteration lines
    if (r.text(rec, 32) != "VG CROSS SECTIONS (XS)") return f;
    f.values = r.i(rec + 8);
    rec += 9;
    for (int v = 0; v < f.values; ++v) {
        f.labels.push_back(r.text(rec, 32));
        rec += 16;
    }
    while (r.text(rec, 32) == "RIVER NAME, REACH NAME, NUM XS") {
        const int n = r.i(rec + 8 + 8);
        rec += 8 + 9;
        for (int k = 0; k < n; ++k) rec += 8 + 18;
        f.sections += n;
    }
    if (r.text(rec, 32) != "START OF TIME SERIES DATA") return f;
    rec += 8;
    if (f.first_pointer != rec) return f;
    while (rec + 3 <= r.size()) {
        SedFile::Block b;
        b.days = r.d(rec);
        if (r.i(rec + 2) != 1) return f;
        rec += 3;
        for (int s = 0; s < f.sections; ++s) {
            std::vector<float> row;
            for (int v = 0; v < f.values; ++v) row.push_back(r.r(rec++));
            b.rows.push_back(row);
        }
        f.blocks.push_back(b);
    }
    f.ok = rec == r.size() + 1;
    return f;
}

// One section of a reach block of the capacity file: its station and flow, and per function
// reported (in the order of the reach's output mask) the total and, when the total is not
// missing, the columns and classes that have a value.
struct CapacitySection {
    std::string station;
    float value = 0, flow = 0;
    struct Column {
        int column = 0;              // 1 left, 2 channel, 3 right
        std::vector<int> classes;    // classes with a value
        std::vector<float> capacity; // their capacities, tons a day
    };
    struct Function {
        float total = 0;
        std::vector<Column> columns;
    };
    std::vector<Function> functions;
};
struct CapacityBlock {
    std::int32_t mask = 0;
    std::vector<CapacitySection> sections;
};

// The reach block that starts at record `ptr`.
inline CapacityBlock read_capacity_block(const Records& r, long ptr) {
    CapacityBlock b;
    const int sections = r.i(ptr);
    b.mask = r.i(ptr + 1);
    long rec = ptr + 2;
    for (int s = 0; s < sections && rec <= r.size(); ++s) {
        CapacitySection& x = b.sections.emplace_back();
        x.station = r.text(rec, 8);
        x.value = r.r(rec + 2);
        x.flow = r.r(rec + 3);
        rec += 4;
        for (int f = 0; f < 7; ++f) {
            if (!(b.mask >> f & 1)) continue;
            CapacitySection::Function& fn = x.functions.emplace_back();
            fn.total = r.r(rec++);
            if (!(fn.total < 1e38f)) continue;
            const std::int32_t columns = r.i(rec++);
            for (int c = 0; c < 3; ++c) {
                if (!(columns >> c & 1)) continue;
                CapacitySection::Column& col = fn.columns.emplace_back();
                col.column = c + 1;
                const std::int32_t classes = r.i(rec++);
                for (int k = 0; k < 20; ++k)
                    if (classes >> k & 1) {
                        col.classes.push_back(k + 1);
                        col.capacity.push_back(r.r(rec++));
                    }
            }
        }
    }
    return b;
}

// A transport-capacity run on a uniform prismatic reach whose profiles give no water surface:
// the run computes them, every section at its normal depth. Every section has the same shape
// (points over its bed, from station 0 to `top`, which are the bank stations and the movable-
// bed limits: one sediment subsection) and one Manning n; the bed falls `slope` a foot over
// `sections` sections `spacing` apart; the sediment reach is all of one grain class.
struct UniformCapacityReach {
    std::string title, river, reach, name; // name: the sediment reach's
    std::vector<fixture::Point> shape;     // station, height above the bed
    double top = 0, n = 0, slope = 0, spacing = 0, datum = 0;
    int sections = 0;
    int grain_class = 0;
    double temperature = 60;
    int method = 1; // subdivision method
    std::vector<std::string> functions;
};

inline fixture::Model uniform_capacity_run(const UniformCapacityReach& u,
                                           const std::vector<double>& flows) {
    fixture::Model m;
    m.title = u.title;
    m.options.a = 0.001; // water surfaces within a thousandth of a foot
    for (std::size_t p = 0; p < flows.size(); ++p)
        m.profiles.push_back({"Q" + std::to_string(p + 1), {{flows[p], 1}}});
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = u.river;
    r.reach = u.reach;
    r.upstream.external = r.downstream.external = true;
    for (std::size_t p = 0; p < flows.size(); ++p) {
        r.upstream.boundary.push_back(fixture::normal_depth(u.slope));
        r.downstream.boundary.push_back(fixture::normal_depth(u.slope));
    }
    for (int i = 0; i < u.sections; ++i) {
        const double bed = u.datum + u.slope * u.spacing * (u.sections - 1 - i);
        const double l = i + 1 < u.sections ? u.spacing : 0;
        std::vector<fixture::Point> points;
        for (const fixture::Point& p : u.shape) points.push_back({p.station, bed + p.elevation});
        r.nodes.push_back(fixture::section(std::to_string(int(u.spacing) * (u.sections - 1 - i)),
                                           {l, l, l}, points, {{0, u.n}}, 0, u.top));
    }
    m.sediment_capacity = true;
    fixture::SedimentReach s;
    s.name = u.name;
    s.first = 1;
    s.last = u.sections;
    s.fall_velocity = 3; // Rubey
    s.temperature = u.temperature;
    s.T2 = 2.65;
    s.temperature_integer = u.method;
    std::vector<double> percent(20, 0.0);
    percent[std::size_t(u.grain_class - 1)] = 100;
    for (auto& row : s.gradation) row = percent;
    for (int i = 1; i <= u.sections; ++i) s.sections.push_back({i, {0, u.top}, 0});
    s.functions = u.functions;
    s.per_profile.assign(flows.size(), true);
    m.sediment_reaches = {s};
    return m;
}

} // namespace sediment_files
