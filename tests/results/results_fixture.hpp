// A small model for the tests of the results file: nodes with their record offsets, reaches,
// profile names, the job's counts, the results file opened on unit 8 and pre-filled by the
// header writer; and a reader of the written file that decodes it from its layout alone
// (64-byte records, little-endian 4-byte values), independent of the writers' own code.
#pragma once

#include "output/mod_hdf_output.hpp"
#include "results/output_path.hpp"
#include "results/results_file.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/stop_capture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace rtest {

inline constexpr std::uint32_t UNSET_BITS = 0x7F7FC99Eu;

// The file as written, decoded from its layout.
struct RawFile {
    std::vector<unsigned char> bytes;

    explicit RawFile(const std::string& path) {
        rt::flush_units(RESULTS_UNIT);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    long records() const { return static_cast<long>(bytes.size() / 64); }
    const unsigned char* at(long rec, int value) const {
        const long off = (rec - 1) * 64 + 4 * (value - 1);
        EXPECT_LE(off + 4, static_cast<long>(bytes.size())) << "record " << rec;
        return bytes.data() + off;
    }
    std::uint32_t word(long rec, int value) const {
        const unsigned char* p = at(rec, value);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
    std::int32_t i4(long rec, int value) const {
        return static_cast<std::int32_t>(word(rec, value));
    }
    float r4(long rec, int value) const {
        const std::uint32_t w = word(rec, value);
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    std::string text(long rec, int value, int length) const {
        const unsigned char* p = at(rec, value);
        return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    }
    // All sixteen words of a record.
    std::vector<std::uint32_t> words(long rec) const {
        std::vector<std::uint32_t> w;
        for (int v = 1; v <= 16; ++v) w.push_back(word(rec, v));
        return w;
    }
};

inline std::uint32_t bits_of(float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// One expected value of a record: a 4-byte real (compared bit for bit after rounding), an
// integer, a logical, the no-value marker, zero bytes, or a text starting at the value.
struct Exp {
    enum Kind { REAL, INT, LOGICAL, UNSET, ZERO, TEXT, ANY } kind = ANY;
    double v = 0;
    std::string t;
};
inline Exp R(double v) {
    return {Exp::REAL, v, {}};
}
inline Exp I(long v) {
    return {Exp::INT, double(v), {}};
}
inline Exp L(bool v) {
    return {Exp::LOGICAL, v ? 1.0 : 0.0, {}};
}
inline Exp U() {
    return {Exp::UNSET, 0, {}};
}
inline Exp Z() {
    return {Exp::ZERO, 0, {}};
}
inline Exp T(std::string s) {
    return {Exp::TEXT, 0, std::move(s)};
}
inline Exp ANY() {
    return {Exp::ANY, 0, {}};
}

// Compares a record with a table of expected values; a text takes as many values as its
// length fills; values after the table must be zero bytes.
inline void expect_record(const RawFile& f, long rec, const std::vector<Exp>& table,
                          const std::string& what = "") {
    int v = 1;
    for (const Exp& e : table) {
        const std::string where =
            what + " record " + std::to_string(rec) + " value " + std::to_string(v);
        switch (e.kind) {
        case Exp::REAL:
            // Values computed here in double may round differently from the build's reals by
            // the last bits of a 4-byte real.
            EXPECT_FLOAT_EQ(f.r4(rec, v), static_cast<float>(e.v)) << where;
            break;
        case Exp::INT:
            EXPECT_EQ(f.i4(rec, v), static_cast<std::int32_t>(e.v)) << where;
            break;
        case Exp::LOGICAL:
            EXPECT_EQ(f.i4(rec, v), e.v != 0 ? -1 : 0) << where;
            break;
        case Exp::UNSET:
            EXPECT_EQ(f.word(rec, v), UNSET_BITS) << where;
            break;
        case Exp::ZERO:
            EXPECT_EQ(f.word(rec, v), 0u) << where;
            break;
        case Exp::ANY:
            break;
        case Exp::TEXT: {
            EXPECT_EQ(f.text(rec, v, static_cast<int>(e.t.size())), e.t) << where;
            v += static_cast<int>(e.t.size() / 4) - 1;
            break;
        }
        }
        ++v;
    }
    for (; v <= 16; ++v)
        EXPECT_EQ(f.word(rec, v), 0u)
            << what << " record " << rec << " value " << v << " should be zero bytes";
}

inline std::string pad(const std::string& s, std::size_t n) {
    std::string r = s.substr(0, n);
    r.resize(n, ' ');
    return r;
}

// Node of the test model.
struct NodeSpec {
    int type = NT::CROSS_SECTION;
    int records = 12; // records its block needs
    std::string station;
    std::string name;
};

// The test model: nodes (all in the given reaches), profiles, the job's counts and the file.
struct ResultsModel {
    std::string path;
    JobControl job;
    Vec1<ReachRecord> reaches;
    Vec1<JunctionRecord> junctions;
    RegimeRecords regime;
    std::int64_t base = 0;
    int per_profile = 0;

    // Reaches are given by (first node, last node) pairs.
    ResultsModel(const std::string& file, const std::vector<NodeSpec>& nodes, int profiles,
                 const std::vector<std::pair<int, int>>& reach_nodes) {
        rt::reset_all_modules();
        MOD_DATA.title = "Results-file test model: one reach of plain sections";
        const int n = static_cast<int>(nodes.size());
        MOD_DATA.NODE.assign(n, NodeRecord{});
        int offset = 1, prev = 0, xs = 0;
        for (int i = 1; i <= n; ++i) {
            NodeRecord& nd = MOD_DATA.NODE(i);
            const NodeSpec& s = nodes[static_cast<std::size_t>(i - 1)];
            nd.type = s.type;
            nd.number = i;
            nd.result_offset = offset;
            nd.prev_result_offset = prev;
            if (s.type == NT::CROSS_SECTION || s.type == NT::BRIDGE) nd.xs_slot = ++xs;
            if (s.type == NT::BRIDGE) ++xs; // its second face
            nd.station = s.station.empty() ? std::to_string(100 * (n - i + 1)) : s.station;
            nd.node_name = s.name.empty() ? "NODE " + std::to_string(i) : s.name;
            nd.river = "TEST RIVER";
            nd.reach_name = "REACH A";
            prev = offset;
            offset += s.records;
        }
        // One flow for the whole network in every profile, from node 1 on.
        MOD_DATA.PROF_NQ.assign(profiles, 1);
        MOD_DATA.PROF_Q.resize(2, profiles, Real(1000));
        MOD_DATA.PROF_Q_NODE.resize(2, profiles, 1);
        MOD_DATA.cur_prof = 1;
        MOD_PROFILE.name.assign(profiles, Text<16>());
        for (int p = 1; p <= profiles; ++p) MOD_PROFILE.name(p) = "PF " + std::to_string(p);

        const int nr = static_cast<int>(reach_nodes.size());
        reaches.assign(nr, ReachRecord{});
        for (int r = 1; r <= nr; ++r) {
            reaches(r).first_node = reach_nodes[static_cast<std::size_t>(r - 1)].first;
            reaches(r).last_node = reach_nodes[static_cast<std::size_t>(r - 1)].second;
            reaches(r).river = "TEST RIVER";
            reaches(r).ds_external = true;
            for (int i = reaches(r).first_node; i <= reaches(r).last_node; ++i)
                MOD_DATA.NODE(i).reach = r;
        }
        regime.assign(std::max(xs, 1), WsProfRecord{});
        for (WsProfRecord& w : regime) w.r.fill(UNSET);

        job.i(JC::NODES) = n;
        job.i(JC::PROFILES) = profiles;
        job.i(JC::REACHES) = nr;
        job.i(JC::CURRENT_PROFILE) = 1;
        per_profile = RESULTS_RECORDS_PER_PROFILE(offset);
        base = RESULTS_BASE_RECORD(n, profiles);
        job.i(JC::RECORDS_PER_PROFILE) = per_profile;
        job.i(JC::FIRST_DATA_RECORD) = static_cast<std::int32_t>(base);

        path = file;
        rt::OpenOptions o;
        o.file = path;
        o.status = rt::OpenStatus::Replace;
        o.access = rt::Access::Direct;
        o.form = rt::Form::Unformatted;
        o.recl = RESULTS_RECORD_BYTES;
        EXPECT_EQ(rt::open_unit(RESULTS_UNIT, o), 0) << rt::last_error();

        OutputBlock head{};
        U_OP(head);
        head.lead(OB::TOTAL) =
            static_cast<std::int32_t>(base + std::int64_t(per_profile) * profiles);
        head.sw(OB::HEADER) = true;
        OP_HEAD(head, job, reaches);
    }
    ~ResultsModel() {
        rt::close_unit(RESULTS_UNIT);
        std::remove(path.c_str());
    }
    ResultsModel(const ResultsModel&) = delete;
    ResultsModel& operator=(const ResultsModel&) = delete;

    NodeRecord& node(int i) { return MOD_DATA.NODE(i); }
    void set_profile(int p) {
        job.i(JC::CURRENT_PROFILE) = p;
        MOD_DATA.cur_prof = p;
    }
    // Record 0 of node i's block in profile p.
    std::int64_t first(int i, int p = 0) const {
        if (p == 0) p = job.i(JC::CURRENT_PROFILE);
        return base + std::int64_t(p - 1) * per_profile + MOD_DATA.NODE(i).result_offset;
    }
    RawFile raw() const { return RawFile(path); }
};

// A file name of the test's own in the working directory.
inline std::string test_file(const char* suffix = ".O01") {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    // Both real widths run the same tests side by side in one directory.
    std::string name = std::string(t->test_suite_name()) + "_" + t->name() + "_r" +
                       std::to_string(sizeof(Real)) + suffix;
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

} // namespace rtest
