// A restart written from the state of a step and read back: the state comes back exactly, the
// hotstart keeps its own time, the scratch restart takes the file's, and files of another
// model or version, or cut short, stop the run.
#include "runtime/endian.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/rule_records.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/restart_run.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/step_state.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

R4 totals[US_STATE::TOTALS + 1];
R4& test_total(int k) {
    return totals[k];
}

constexpr int NP = 3, NSA = 2;

// Every line of the stop that ended body and every line shown meanwhile, joined; empty when
// body returned.
template <class F> std::string stop_text(F&& body) {
    shell_test::clear_shown_lines();
    std::string all;
    if (auto stop = shell_test::run_to_stop(std::forward<F>(body))) {
        for (const std::string& l : stop->lines) all += l + "|";
        for (const std::string& l : shell_test::shown_lines()) all += l + "|";
    }
    return all;
}

void fill_state(double seed) {
    MOD_DATA.size.XSEC = 7;
    MOD_DATA.NODE.assign(7, NodeRecord{});
    MOD_DATA.size.SE = 250;
    MOD_DATA.size.MANN = 12;
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    c.NXS = NP;
    c.Z_N8.assign(NP, 0);
    c.Z_N.assign(NP, 0);
    c.Q_N.assign(NP, 0);
    c.label.assign(NP, Text<42>());
    c.station_label.assign(NP, Text<8>());
    for (int k = 1; k <= NP; ++k) {
        c.Z_N8(k) = seed + k / 3.0;
        c.Z_N(k) = static_cast<Real>(-seed);
        c.Q_N(k) = static_cast<Real>(seed * 10 + k / 8.0);
        c.station_label(k) = std::to_string(static_cast<int>(seed) * 100 + k);
        c.label(k) = "River            Reach " + std::to_string(static_cast<int>(seed) + k);
    }
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    st.NSA = NSA;
    for (auto* v : {&st.SA_Z_N, &st.SA_VOLUME, &st.SA_SURFACE, &st.SA_DZ}) v->assign(NSA, 0);
    st.SA_Z_N8.assign(NSA, 0);
    for (int s = 1; s <= NSA; ++s) {
        st.SA_Z_N8(s) = seed + s / 7.0;
        st.SA_VOLUME(s) = static_cast<R4>(seed * 1e5 + s);
        st.SA_SURFACE(s) = static_cast<R4>(seed * 1e3 + s);
        st.SA_DZ(s) = static_cast<R4>(seed / 100 + s);
    }
    MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    set.theta = static_cast<R4>(0.6 + seed / 100);
    set.theta_warmup = static_cast<R4>(0.9 + seed / 100);
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    tm.t = static_cast<float>(seed * 2);
    tm.t_n = seed * 2 - 0.25;
    tm.t_next = seed * 2;
    // The run had started from a hotstart written 10 h into the simulation.
    tm.sim_origin = 10;
    tm.sim_n = tm.t_n + 10;
    tm.sim_next = tm.t_next + 10;
    US_CLOCK::data().current.time_of_day = seed / 3.0;
    for (int k = 1; k <= US_STATE::TOTALS; ++k) totals[k] = static_cast<R4>(seed * k);
}

class RestartRun : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        rt::reset_all_modules();
        US_STATE::hooks().accounting_total = test_total;
        // One directory per process: the builds of both widths run their tests side by side.
        dir = fs::path(::testing::TempDir()) /
              ("restart_run_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        US_STATE::hooks.reset();
        fs::remove_all(dir);
    }
};

TEST_F(RestartRun, HotstartBringsBackSectionsAndStorageButKeepsItsOwnTime) {
    const std::string name = (dir / "plan.p01.rst").string();
    fill_state(3.0);
    RESTART_WRITE(PAVO_UNIT::RESTART, name, 2001, 4, 5, false);
    rt::close_unit(PAVO_UNIT::RESTART); // as the run's end: the file takes its name
    const MOD_CCOMP::Store written = MOD_CCOMP::store();
    const MOD_STORAGE::Store written_sa = MOD_STORAGE::store();
    const R4 theta = MOD_UN_SETTINGS::store().theta;

    fill_state(8.0);
    MOD_UN_SETTINGS::store().ic_file_name = name;
    MOD_UN_SETTINGS::store().warmup_steps = 10;
    RDINTC(false);
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    for (int k = 1; k <= NP; ++k) {
        EXPECT_EQ(c.Z_N8(k), written.Z_N8(k));
        EXPECT_EQ(c.Z_N(k), static_cast<Real>(written.Z_N8(k)));
        EXPECT_EQ(static_cast<R4>(c.Q_N(k)), static_cast<R4>(written.Q_N(k)));
        EXPECT_EQ(c.label(k), written.label(k));
        EXPECT_EQ(c.station_label(k), written.station_label(k));
    }
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    for (int s = 1; s <= NSA; ++s) {
        EXPECT_EQ(st.SA_Z_N8(s), written_sa.SA_Z_N8(s));
        EXPECT_EQ(st.SA_Z_N(s), static_cast<R4>(written_sa.SA_Z_N8(s)));
        EXPECT_EQ(st.SA_VOLUME(s), written_sa.SA_VOLUME(s));
        EXPECT_EQ(st.SA_SURFACE(s), written_sa.SA_SURFACE(s));
        EXPECT_EQ(st.SA_DZ(s), written_sa.SA_DZ(s));
    }
    EXPECT_EQ(MOD_UN_SETTINGS::store().theta, theta);
    EXPECT_EQ(MOD_UN_SETTINGS::store().warmup_steps, 0);
    // A hotstart keeps the time and totals of its own run; its time 0 is the simulation time
    // of the step the file was written at.
    EXPECT_EQ(MOD_US_TIME::data().t, 16.0f);
    EXPECT_EQ(totals[2], 16.0f);
    EXPECT_EQ(MOD_US_TIME::data().sim_origin, 15.75);
    // The file length: 324 + 62 N + 20 S + 32 (eight zero counts) + 8 + 4 (no breach clocks)
    // + 12 (no rule sets, no look-back history) + 16 (simulation times).
    EXPECT_EQ(fs::file_size(name), 324u + 62 * NP + 20 * NSA + 32 + 8 + 4 + 12 + 16);
}

// The internal-boundary records of the file (the first kind of its structure group), read
// back from the layout: 36 bytes each, words 1-4 the stages, flow and fourth value, words 5-7
// the node type, node and kind, word 8 whether the boundary took observed data (an observed
// interior boundary), word 9 whether it is extrapolated; logical words -1 for true.
TEST_F(RestartRun, BoundaryRecordsCarryTheirObservedAndExtrapolatedSwitches) {
    const std::string name = (dir / "plan.p01.rst").string();
    fill_state(2.0);
    MOD_TOV_ALLOC(3, 0, 0, 0, 0);
    ModTovBest& tov = MOD_TOV_BEST;
    MOD_MISC_ALLOC_IB_EXTRAP(3);
    const struct {
        bool observed, extrapolated;
    } ib[] = {{false, false}, {true, false}, {true, true}};
    for (int i = 1; i <= 3; ++i) {
        TovSummary& r = tov.best.summary(i);
        r.hw_stage = Real(100 + i);
        r.total_flow = Real(250 * i);
        r.node_type = 10;
        r.node = 4 + i;
        r.kind_ordinal = i;
        r.observed = ib[i - 1].observed;
        MOD_MISC::store().IB_EXTRAP(i) = ib[i - 1].extrapolated;
    }
    RESTART_WRITE(PAVO_UNIT::RESTART, name, 2001, 4, 5, false);
    rt::close_unit(PAVO_UNIT::RESTART); // as the run's end: the file takes its name
    std::ifstream in(name, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    const std::size_t g7 = 324 + 62 * NP + 20 * NSA;
    ASSERT_GE(b.size(), g7 + 4 + 3 * 36);
    EXPECT_EQ(rt::get_i32le(&b[g7]), 3);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const unsigned char* w = &b[g7 + 4 + 36 * std::size_t(i - 1)];
        auto word = [&](int k) { return rt::get_i32le(w + 4 * (k - 1)); };
        EXPECT_EQ(rt::get_f32le(w), float(100 + i));
        EXPECT_EQ(rt::get_f32le(w + 8), float(250 * i));
        EXPECT_EQ(word(5), 10);
        EXPECT_EQ(word(6), 4 + i);
        EXPECT_EQ(word(7), i);
        EXPECT_EQ(word(8), ib[i - 1].observed ? -1 : 0);
        EXPECT_EQ(word(9), ib[i - 1].extrapolated ? -1 : 0);
    }
}

TEST_F(RestartRun, ScratchRestartTakesTheTimeDateAndTotalsOfTheFile) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    fill_state(3.0);
    RESTART_WRITE(PAVO_UNIT::SCRATCH_RESTART, "SCRATCH.RESTART", 2001, 4, 5, true);
    fill_state(8.0);
    RDINTC(true);
    fs::current_path(cwd);
    const MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    EXPECT_EQ(tm.t, 6.0f);
    EXPECT_EQ(tm.t_n, 5.75);
    EXPECT_EQ(tm.t_next, 6.0);
    EXPECT_EQ(tm.sim_n, 15.75);
    EXPECT_EQ(tm.sim_next, 16.0);
    EXPECT_EQ(US_CLOCK::data().current.time_of_day, 1.0);
    EXPECT_EQ(US_RUN::data().start.year, 2001);
    EXPECT_EQ(US_RUN::data().start.month, 4);
    EXPECT_EQ(US_RUN::data().start.day, 5);
    for (int k = 1; k <= US_STATE::TOTALS; ++k) EXPECT_EQ(totals[k], 3.0f * k);
}

// A breach that has not begun at the time the file is written and a navigation dam whose next
// decision and check fall at 7 h and 6.5 h (the file is written at 6 h, its t_n 5.75 h). Before
// the file is read back the run's own records move on, as a pass of the run moves them: the
// breach begins at 6.5 h, the dam's times move to 8 h. A scratch restart (read back by the run
// that wrote it, whose clock goes on from the file's) takes both as written, times unmoved; a
// hotstart (its time 0 at 6 h) moves the dam's times back by 6 h and keeps the model's own
// record of a breach that had not begun.
TEST_F(RestartRun, ScratchRestartTakesBreachesAndDamsAsWrittenAndAHotstartMovesTheirTimes) {
    const struct {
        bool scratch;
        bool begun;
        float next_decision, next_check;
    } cases[] = {{true, false, 7.0f, 6.5f}, {false, true, 1.0f, 0.5f}};
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scratch ? "scratch restart" : "hotstart");
        fill_state(3.0);
        auto& st = MOD_UN_STRUCT::store();
        st.breach.assign(1, LeveeBreachRecord{});
        st.breach(1).node = 4;
        st.breach(1).final_width = 120;
        st.breach(1).last_time = 5.75f;
        st.dam.assign(1, NavDamRecord{});
        st.dam(1).node = 6;
        st.dam(1).n_control = 1;
        st.dam(1).next_decision = 7.0f;
        st.dam(1).next_check = 6.5f;
        const char* name = c.scratch ? "SCRATCH.RESTART" : "plan.p01.rst";
        RESTART_WRITE(c.scratch ? PAVO_UNIT::SCRATCH_RESTART : PAVO_UNIT::RESTART, name, 2001, 4, 5,
                      c.scratch);
        rt::close_unit(PAVO_UNIT::RESTART); // as the run's end: the file takes its name
        st.breach(1).started = true;
        st.breach(1).start_time = 6.5f;
        st.breach(1).last_time = 7.0f;
        st.dam(1).next_decision = 8.0f;
        st.dam(1).next_check = 8.0f;
        MOD_UN_SETTINGS::store().ic_file_name = name;
        const bool scratch = c.scratch;
        ASSERT_EQ(stop_text([scratch] { RDINTC(scratch); }), "");
        EXPECT_EQ(bool(st.breach(1).started), c.begun);
        EXPECT_EQ(st.breach(1).final_width, 120);
        EXPECT_EQ(st.dam(1).next_decision, c.next_decision);
        EXPECT_EQ(st.dam(1).next_check, c.next_check);
    }
    fs::current_path(cwd);
}

// What the operation rules keep from step to step: a rule set of two rows (a step counter and
// the flow it asks for), its structure's settings and switches, and a look-back history of two
// times. The history is timed in simulation time, which a hotstart and a scratch restart both
// continue: its times come back as they were written, also from a file written before the
// simulation time was carried (whose t_n then gives the hotstart's time 0). A model with
// another number of rule sets is refused.
void fill_rules() {
    ModData& m = MOD_DATA;
    m.RULE_SET.assign(1, RuleSet{});
    RuleSet& set = m.RULE_SET(1);
    set.rows.assign(2, RuleRow{});
    set.row_count = 2;
    set.rows(1).value = 41;
    set.rows(1).result = true;
    set.rows(1).operand(1) = 41;
    set.rows(1).base(1) = 40;
    set.rows(2).value = Real(898.25);
    m.RULE_CON_DATA.assign(1, RuleCon{});
    m.RULE_CON_DATA(1).R(2) = 1100;
    m.RULE_CON_DATA(1).F.iw_settings(2) = -1;
    m.RULE_CON_DATA(1).F.gate(3, 2) = -1;
    ModUnData& u = MOD_UN_DATA;
    MOD_LOOKBACK_TIME_ALLOC(3);
    MOD_LOOKBACK_VAR_ALLOC(1);
    MOD_LOOKBACK_VAR_VAL_ALLOC(1, 3);
    u.lookback_count = 2;
    u.lookback_time(1) = 6.0;
    u.lookback_time(2) = 5.75;
    u.lookback_var(1).value(1) = 850.5;
    u.lookback_var(1).value(2) = 849.75;
}
void clear_rules() {
    ModData& m = MOD_DATA;
    for (RuleRow& r : m.RULE_SET(1).rows) r = RuleRow{};
    m.RULE_CON_DATA(1) = RuleCon{};
    ModUnData& u = MOD_UN_DATA;
    u.lookback_count = 0;
    for (R8& t : u.lookback_time) t = 0;
    for (R8& v : u.lookback_var(1).value) v = 0;
}
void expect_rules(R8 newest, R8 older) {
    const ModData& m = MOD_DATA;
    const RuleSet& set = m.RULE_SET(1);
    EXPECT_EQ(set.rows(1).value, 41);
    EXPECT_TRUE(bool(set.rows(1).result));
    EXPECT_EQ(set.rows(1).operand(1), 41);
    EXPECT_EQ(set.rows(1).base(1), 40);
    EXPECT_EQ(set.rows(2).value, Real(898.25));
    EXPECT_FALSE(bool(set.rows(2).result));
    EXPECT_EQ(m.RULE_CON_DATA(1).R(2), 1100);
    EXPECT_EQ(m.RULE_CON_DATA(1).F.iw_settings(2), -1);
    EXPECT_EQ(m.RULE_CON_DATA(1).F.gate(3, 2), -1);
    EXPECT_EQ(m.RULE_CON_DATA(1).F.gate(3, 1), 0);
    const ModUnData& u = MOD_UN_DATA;
    ASSERT_EQ(u.lookback_count, 2);
    EXPECT_EQ(u.lookback_time(1), newest);
    EXPECT_EQ(u.lookback_time(2), older);
    EXPECT_EQ(u.lookback_var(1).value(1), 850.5);
    EXPECT_EQ(u.lookback_var(1).value(2), 849.75);
}

TEST_F(RestartRun, RulesTakeUpTheirRowValuesSettingsAndHistory) {
    const std::string name = (dir / "plan.p01.rst").string();
    fill_state(3.0);
    fill_rules();
    RESTART_WRITE(PAVO_UNIT::RESTART, name, 2001, 4, 5, false);
    rt::close_unit(PAVO_UNIT::RESTART); // as the run's end: the file takes its name
    clear_rules();
    MOD_UN_SETTINGS::store().ic_file_name = name;
    ASSERT_EQ(stop_text([] { RDINTC(false); }), "");
    expect_rules(6.0, 5.75);
    EXPECT_EQ(MOD_US_TIME::data().sim_origin, 15.75);

    // The same file as the layout before the simulation times: its last 16 bytes cut.
    fs::resize_file(name, fs::file_size(name) - 16);
    clear_rules();
    fill_state(3.0);
    ASSERT_EQ(stop_text([] { RDINTC(false); }), "");
    expect_rules(6.0, 5.75);
    EXPECT_EQ(MOD_US_TIME::data().sim_origin, 5.75);

    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    fill_state(3.0);
    fill_rules();
    RESTART_WRITE(PAVO_UNIT::SCRATCH_RESTART, "SCRATCH.RESTART", 2001, 4, 5, true);
    clear_rules();
    const std::string scratch = stop_text([] { RDINTC(true); });
    fs::current_path(cwd);
    ASSERT_EQ(scratch, "");
    expect_rules(6.0, 5.75);

    // Named short, so that the whole message fits the screen line.
    MOD_DATA.RULE_SET.assign(2, MOD_DATA.RULE_SET(1));
    MOD_UN_SETTINGS::store().ic_file_name = "plan.p01.rst";
    fs::current_path(dir);
    const std::string other = stop_text([] { RDINTC(false); });
    fs::current_path(cwd);
    EXPECT_NE(other.find("The restart file plan.p01.rst holds 1 operation rule sets, but this "
                         "model has 2"),
              std::string::npos)
        << other;
}

TEST_F(RestartRun, FilesThatDoNotFitStopTheRun) {
    const std::string name = (dir / "plan.p01.rst").string();
    fill_state(3.0);
    MOD_UN_SETTINGS::store().ic_file_name = name;
    RESTART_WRITE(PAVO_UNIT::RESTART, name, 2001, 4, 5, false);
    rt::close_unit(PAVO_UNIT::RESTART); // as the run's end: the file takes its name
    // Another model: a different station-elevation count.
    MOD_DATA.size.SE = 251;
    EXPECT_NE(stop_text([] { RDINTC(false); }).find("model data appears to be different"),
              std::string::npos);
    MOD_DATA.size.SE = 250;
    // More sections in the file than the model has.
    MOD_CCOMP::store().NXS = NP - 1;
    EXPECT_NE(stop_text([] { RDINTC(false); }).find("model data appears to be different"),
              std::string::npos);
    MOD_CCOMP::store().NXS = NP;
    // Cut short.
    fs::resize_file(name, fs::file_size(name) - 10);
    const std::string cut = stop_text([] { RDINTC(false); });
    EXPECT_NE(cut.find("Error!  The restart file"), std::string::npos) << cut;
    // Missing.
    fs::remove(name);
    const auto missing = shell_test::run_to_stop([] { RDINTC(false); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->outcome, plat::Outcome::Normal); // a failure, never a normal finish
    EXPECT_NE(stop_text([] { RDINTC(false); }).find("Could not find Restart File"),
              std::string::npos);
    // Another program version.
    fill_state(3.0);
    RESTART_WRITE(PAVO_UNIT::RESTART, name, 2001, 4, 5, false);
    rt::close_unit(PAVO_UNIT::RESTART); // as the run's end: the file takes its name
    {
        std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.write("5", 1);
    }
    EXPECT_NE(stop_text([] { RDINTC(false); }).find("The Hotstart file is not from"),
              std::string::npos);
}

// A value that no run writes (a byte of the file changed after it was written) stops the run
// naming the group, the record and the value, instead of being taken into the results.
TEST_F(RestartRun, ValuesNoRunWritesStopTheRunNamingTheItem) {
    const std::string name = (dir / "plan.p01.rst").string();
    fill_state(3.0);
    // The sections' elevations: 100 to 110 ft (their height is allowed around them).
    MOD_CXS::Store& x = MOD_CXS::store();
    for (auto* v : {&x.XS_INVERT, &x.XS_Z_FIRST, &x.XS_DZ}) v->assign(NP, 0);
    x.XS_NPTS.assign(NP, 11);
    for (int k = 1; k <= NP; ++k) x.XS_INVERT(k) = x.XS_Z_FIRST(k) = 100, x.XS_DZ(k) = 1;
    // Rectangular channels 20 ft wide: the row at 100 + d holds an area of 20 d.
    x.XS_Z_LOWER.assign(NP, UNSET);
    x.TAB.resize(11, NP);
    for (int k = 1; k <= NP; ++k)
        for (int i = 1; i <= 11; ++i) x.TAB(i, k).ACH = 20.0f * float(i - 1), x.TAB(i, k).TOP = 20;
    for (int k = 1; k <= NP; ++k) MOD_CCOMP::store().Z_N8(k) = 104.5 + k;
    MOD_UN_SETTINGS::store().ic_file_name = name;
    RESTART_WRITE(PAVO_UNIT::RESTART, name, 2001, 4, 5, false);
    rt::close_unit(PAVO_UNIT::RESTART); // as the run's end: the file takes its name
    std::string intact;
    {
        std::ifstream in(name, std::ios::binary);
        intact.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t section = RESTART_AT_NODES + 8; // after the counts: section 1's entry
    const std::size_t area = section + NP * RESTART_XS_ENTRY;
    struct Case {
        std::size_t at;
        std::string bytes; // little-endian value written there
        std::string says;
    };
    auto f4 = [](float v) {
        std::string b(4, '\0');
        rt::put_f32le(reinterpret_cast<unsigned char*>(b.data()), v);
        return b;
    };
    auto f8 = [](double v) {
        std::string b(8, '\0');
        rt::put_f64le(reinterpret_cast<unsigned char*>(b.data()), v);
        return b;
    };
    const Case cases[] = {
        {RESTART_AT_THETA, f4(47483648.0f),
         "the implicit weighting factor of group 3 is 47483648:|it lies between 0.5 and 1"},
        {RESTART_AT_TIME + 4, f8(25), "the time of day of group 4 is 25:"},
        {RESTART_AT_TOTALS + 4, f4(std::numeric_limits<float>::quiet_NaN()),
         "volume total 2 of group 5 is nan:"},
        {section, f8(-1.1e24),
         "the stage of cross section 1 of group 6 is -1.1e+24:|outside its "
         "elevations, 100 to 110, by more than its height (10 feet or metres at least)"},
        {section + RESTART_XS_ENTRY, f8(120.5),
         "the stage of cross section 2 of group 6 is 120.5:"},
        {section + 8, f4(std::numeric_limits<float>::infinity()),
         "the flow of cross section 1 of group 6 is inf:"},
        {area + 8, f4(-5), "the volume or surface of storage area 1 of group 6 is -5:"},
        // Section 1 stands at 105.5 ft: the row above, at 106 ft, holds 120 sq ft, which
        // carries 12,000 cfs at 100 ft/s; section 2 at 106.5 ft carries 14,000 through 140.
        {section + 8, f4(-198308272.0f),
         "the flow of cross section 1 of group 6 is -198308272:|more than its flow area at "
         "its stage, 120 at most, carries at 100 feet or metres a second"},
        {section + 8, f4(12001), "the flow of cross section 1 of group 6 is 12001:"},
        {section + RESTART_XS_ENTRY + 8, f4(-14001),
         "the flow of cross section 2 of group 6 is -14001:|more than its flow area at its "
         "stage, 140 at most,"},
        // 5 ft above the table's top at 110 ft: 200 sq ft and 20 ft wide 5 ft more, 300.
        {section, f8(115) + f4(30001),
         "the flow of cross section 1 of group 6 is 30001:|more than its flow area at its "
         "stage, 300 at most,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::string damaged = intact;
        damaged.replace(c.at, c.bytes.size(), c.bytes);
        std::ofstream(name, std::ios::binary | std::ios::trunc) << damaged;
        const std::string text = stop_text([] { RDINTC(false); });
        EXPECT_NE(
            text.find("Error!  A value of the restart file no run writes:|" + name + "|" + c.says),
            std::string::npos)
            << text;
    }
    // The intact file, stages within the margin and flows the sections can carry are taken.
    std::string within = intact, fast = intact, high = intact;
    within.replace(section, 8, f8(91));
    fast.replace(section + 8, 4, f4(-12000));
    high.replace(section, 12, f8(115) + f4(29999));
    for (const std::string& bytes : {intact, within, fast, high}) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(stop_text([] { RDINTC(false); }), "");
    }
}

} // namespace
