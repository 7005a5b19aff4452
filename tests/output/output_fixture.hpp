// A small model built in memory for the tests of the HDF5 output and the Tov export, and the
// run's files in a directory of the test's own.
//
// Nodes (storage area POND is node 1):
//   reach 1 RED UPPER:   2 section 500, 3 section 400, 4 lateral 350, 5 section 300,
//                        6 inline 250, 7 section 200
//   reach 2 RED LOWER:   8 section 150, 9 pump 120, 10 culvert connection 110, 11 section 100
//   reach 3 BLUE TRIB:   12 section 50, 13 bridge 40, 14 section 30
//   reach 4 GREEN SPUR:  15 section 10
// Reach 1 starts at an external boundary and ends at junction 1, reach 2 starts at junction 1
// and ends in the storage area, reach 3 ends at junction 1, reach 4 starts at the storage area.
#pragma once

#include "output/hdf_file.hpp"
#include "output/hdf_output.hpp"
#include "output/hdf_tree.hpp"
#include "output/mod_hdf.hpp"
#include "output/tov_export.hpp"
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/stop_capture.hpp"
#include "tovlib/tov.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace output_test {

namespace fs = std::filesystem;

inline constexpr int NODES = 15;
// The cross-section nodes in node order: the locations of a block.
inline const std::vector<int> SECTIONS = {2, 3, 5, 7, 8, 11, 12, 14, 15};

// Everything the output touches back to its start state.
inline void reset_all() {
    rt::reset_all_modules();
}

// A directory of the test's own, removed with the fixture.
struct TempDir {
    fs::path path;
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        path = fs::temp_directory_path() / ("output_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

enum class Run { STEADY, UNSTEADY };

struct NodeDesc {
    int type;
    const char* river;
    const char* reach;
    const char* station;
    const char* name;
};

inline JobControl build_model(Run run, int profiles = 2) {
    reset_all();
    ModData& m = MOD_DATA;
    const NodeDesc nodes[NODES] = {
        {NT::STORAGE_AREA, "", "", "", "POND"},
        {NT::CROSS_SECTION, "RED", "UPPER", "500", "XS 500"},
        {NT::CROSS_SECTION, "RED", "UPPER", "400", "XS 400"},
        {NT::LATERAL, "RED", "UPPER", "350", "SIDE WEIR"},
        {NT::CROSS_SECTION, "RED", "UPPER", "300", "XS 300"},
        {NT::INLINE, "RED", "UPPER", "250", "DAM"},
        {NT::CROSS_SECTION, "RED", "UPPER", "200", "XS 200"},
        {NT::CROSS_SECTION, "RED", "LOWER", "150", "XS 150"},
        {NT::PUMP, "RED", "LOWER", "120", "PUMPS"},
        {NT::CONN_CULVERT, "RED", "LOWER", "110", "CONNECTOR"},
        {NT::CROSS_SECTION, "RED", "LOWER", "100", "XS 100"},
        {NT::CROSS_SECTION, "BLUE", "TRIB", "50", "XS 50"},
        {NT::BRIDGE, "BLUE", "TRIB", "40", "BRIDGE"},
        {NT::CROSS_SECTION, "BLUE", "TRIB", "30.5*", "XS 30"},
        {NT::CROSS_SECTION, "GREEN", "SPUR", "10", "XS 10"},
    };
    m.NODE.assign(NODES, NodeRecord{});
    int slot = 0;
    for (int n = 1; n <= NODES; ++n) {
        NodeRecord& r = m.NODE(n);
        const NodeDesc& s = nodes[n - 1];
        r.type = s.type;
        r.number = n;
        r.river = s.river;
        r.reach_name = s.reach;
        r.station = s.station;
        r.node_name = s.name;
        r.reach_len(1) = 90.0 * n;
        r.reach_len(2) = 100.0 * n;
        r.reach_len(3) = 110.0 * n;
        if (s.type == NT::CROSS_SECTION) r.xs_slot = ++slot;
        r.kind_index = 1;
    }
    m.REACH_S.assign(4, ReachRecord{});
    struct ReachDesc {
        int first, last;
        const char* river;
        const char* reach;
    };
    const ReachDesc reaches[4] = {{2, 7, "RED", "UPPER"},
                                  {8, 11, "RED", "LOWER"},
                                  {12, 14, "BLUE", "TRIB"},
                                  {15, 15, "GREEN", "SPUR"}};
    for (int r = 1; r <= 4; ++r) {
        ReachRecord& rr = m.REACH_S(r);
        rr.first_node = reaches[r - 1].first;
        rr.last_node = reaches[r - 1].last;
        rr.river = reaches[r - 1].river;
        rr.reach_name = reaches[r - 1].reach;
    }
    m.REACH_S(1).us_external = true;
    m.REACH_S(1).ds_junction = 1;
    m.REACH_S(2).us_junction = 1;
    m.REACH_S(2).ds_junction = 7; // a junction number the storage end must hide
    m.REACH_S(2).ds_is_storage = true;
    m.REACH_S(2).ds_storage = 1;
    m.REACH_S(3).us_external = true;
    m.REACH_S(3).us_junction = 5; // hidden by the external end
    m.REACH_S(3).ds_junction = 1;
    m.REACH_S(4).us_is_storage = true;
    m.REACH_S(4).us_storage = 1;
    m.REACH_S(4).ds_external = true;

    // Storage area with two connections.
    m.STO_DATA.assign(1, StoRecord{});
    StoRecord& sa = m.STO_DATA(1);
    sa.name = "POND";
    sa.NCON = 2;
    sa.CON(1).label = "RS 350";
    sa.CON(2).label = "RS 100";
    // Lateral structure at node 4: two gate groups, one culvert group, a breach, headwater
    // sections 3 and 5, a tailwater reach taken section by section (section 8).
    m.LW_DATA.assign(1, LwRecord{});
    LwRecord& lw = m.LW_DATA(1);
    lw.F.node = 4;
    lw.set_l(LW::W_GATE_SWITCH, true);
    lw.F.n_gate = 2;
    lw.F.gate(1).name = "GATE A";
    lw.F.gate(2).name = "GATE B";
    lw.set_l(LW::W_CULVERT_SWITCH, true);
    lw.W(LW::W_CULVERT_N) = 1;
    lw.F.culvert(1).F.name = "CULV 1";
    lw.F.breach.on = true;
    lw.W(LW::W_HW_N) = 2;
    lw.W(LW::W_HW_NODE) = 3;
    lw.W(LW::W_HW_NODE + 1) = 5;
    lw.set_l(LW::W_TW_REACH, true);
    lw.W(LW::W_TW_N) = 1;
    lw.W(LW::W_TW_NODE) = 8;
    // Inline structure at node 6 with one gate group.
    m.IW_DATA.assign(1, IwRecord{});
    IwRecord& iw = m.IW_DATA(1);
    iw.F.node = 6;
    iw.set_l(IW::W_GATE_SWITCH, true);
    iw.F.n_gate = 1;
    iw.F.gate(1).name = "SPILLWAY";
    // Bridge at node 13.
    m.BR_DATA.assign(1, BrRecord{});
    m.BR_DATA(1).W(BR::W_NODE) = 13;

    MOD_PROFILE.name.assign(profiles, Text<16>());
    for (int p = 1; p <= profiles; ++p) MOD_PROFILE.name(p) = "PF " + std::to_string(p);

    MOD_TOV_ALLOC(0, 1, 1, 1, 1);

    JobControl job;
    job.i(JC::NODES) = NODES;
    job.i(JC::REACHES) = 4;
    job.i(JC::PROFILES) = profiles;
    job.i(JC::XS_SLOTS_USED) = slot;
    job.i(JC::STORAGE_READ) = 1;
    job.i(JC::LATERAL_READ) = 1;
    job.i(JC::INLINE_READ) = 1;
    job.i(JC::BRIDGES_READ) = 1;
    if (run == Run::STEADY) {
        job.set_l(JC::STEADY_HDF, true);
        job.set_l(JC::STEADY_ANALYSIS, true);
    } else {
        job.set_l(JC::FLOW_FILE, true);
        job.i(JC::RULE_SETS) = 1;
        m.RULE_SET.assign(1, RuleSet{});
        RuleSet& set = m.RULE_SET(1);
        set.set_int = 6;
        set.row_count = 3;
        set.rows.assign(3, RuleRow{});
        set.rows(1).label = "R1";
        set.rows(1).name = "Flow Check";
        set.rows(1).kind_comparison = true;
        set.rows(1).copy_to = 3;
        set.rows(2).label = "R2";
        set.rows(2).name = "Gate Opening";
        set.rows(3).label = "R3";
        set.rows(3).name = "Raise";
        set.rows(3).copy_to = 2;
        m.project_title = "Test Project";
        m.plan_title = "Plan A";
        m.short_id = "PLAN-A-LONG-ID";
        ModUnData& u = MOD_UN_DATA;
        u.sim_start_date = "01JAN2000";
        u.sim_start_time = "0000";
        u.sim_end_date = "02JAN2000";
        u.sim_end_time = "0000";
        u.sim_start_text = "01JAN2000 0000";
        u.sim_end_text = "02JAN2000 0000";
        u.hydro_interval = 1.0;
        u.detail_interval = 0.25;
        u.hydro_output_nodes.assign(2, 0);
        u.hydro_output_nodes(1) = 3;
        u.hydro_output_nodes(2) = 11;
        m.run_start_day = YMD_TO_DAYNUM(2000, 1, 1);
        m.run_start_hour = 0.0;
    }
    m.job = job;
    return job;
}

// Sets the HDF5 output switch and the run's file names, then the job-start set-up.
inline void start_output(JobControl& job, const TempDir& dir, bool two_block = false) {
    MOD_DATA.hdf_file = dir.file("model.p01.HDF5");
    MOD_DATA.tov_file = dir.file("model.tov");
    MOD_DATA.blf_file = dir.file("model.p01.blf");
    MOD_DATA.project_file = "model.prj";
    MOD_HDF_OUTPUT.on = true;
    MOD_HDF_OUTPUT.header.two_block = two_block;
    JOBINIT_HDF(job, MOD_HDF_OUTPUT.header);
}

// The unsteady engine faked, by node number. At time t a node's stage is 100 t + node and its
// flow -node; quantity i at event j of its extremes 1000 i + 100 j + node + shift.
struct FakeEngine {
    Mat2<R4> values, extremes;
    void at(R8 t, R8 shift) {
        const int nodes = MOD_DATA.NODE.size();
        values.resize(2, nodes);
        extremes.resize(MAX_MIN_QUANTITIES * MAX_MIN_EVENTS, nodes);
        for (int n = 1; n <= nodes; ++n) {
            values(1, n) = float(t * 100 + n);
            values(2, n) = float(-n);
            for (int i = 1; i <= MAX_MIN_QUANTITIES; ++i)
                for (int j = 1; j <= MAX_MIN_EVENTS; ++j)
                    extremes(max_min_variable(i, j), n) = float(1000 * i + 100 * j + n + shift);
        }
    }
    HdfEngineValues given() const {
        HdfEngineValues v;
        v.unsteady = SectionTable::of_columns(values);
        v.extremes = SectionTable::of_columns(extremes);
        return v;
    }
};
inline FakeEngine& engine() {
    static FakeEngine e;
    return e;
}

} // namespace output_test
