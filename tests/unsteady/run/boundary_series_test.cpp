// Boundary series at the current time against hand values, and the repositioning of every series
// against a fresh forward sweep.
#include "runtime/module_store.hpp"
#include "shell/model/mod_un_data.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/boundary_series.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

void set_series(Vec1<R8>& v, const std::vector<double>& x) {
    v.assign(static_cast<long>(x.size()), 0);
    for (std::size_t i = 0; i < x.size(); ++i) v(long(i) + 1) = x[i];
}

class BoundarySeries : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        ModUnData& u = MOD_UN_DATA;
        u.n_hydro = 1;
        u.n_kib = 1;
        u.n_lat = 1;
        u.n_ground = 1;
        MOD_SIZE_UN_ALLOC();
        // Reach end: stage and flow, switching to its flow after hour 3.
        HydroRecord& h = u.hydro(1);
        set_series(h.time, {0, 2, 4, 6});
        set_series(h.stage, {100, 102, 101, 101});
        set_series(h.flow, {10, 30, 50, 20});
        h.n = 4;
        h.sw_stage_flow = true;
        h.switch_time = 3;
        h.apply_stage = true;
        // Internal boundary: stage with flow data, switching after hour 1.
        HydroRecord& k = u.kib(1);
        set_series(k.time, {1, 1, 5});
        set_series(k.stage, {50, 54, 58});
        set_series(k.flow, {5, 7, 9});
        k.n = 3;
        k.sw_stage_with_flow = true;
        k.switch_time = 1;
        k.apply_stage = true;
        LatHydroRecord& l = u.lat(1);
        set_series(l.time, {0, 10});
        set_series(l.flow, {0, 100});
        l.n = 2;
        l.hydro_switch = true;
        GroundRecord& g = u.ground(1);
        set_series(g.time, {0, 1, 2, 3, 4, 5, 6, 7});
        set_series(g.value, {0, 1, 4, 9, 16, 25, 36, 49});
        g.n = 8;
        MOD_GATE_ALLOC(2);
        GateBoundaryRecord& a = u.gate(1);
        set_series(a.time, {0, 2, 4});
        set_series(a.opening, {1, 3, 3.4e38});
        a.n = 3;
        GateBoundaryRecord& b = u.gate(2);
        set_series(b.time, {0, 2});
        set_series(b.opening, {3.4e38, 5});
        b.n = 2;
    }
    void TearDown() override { rt::reset_all_modules(); }
};

TEST_F(BoundarySeries, ValuesAtTheCurrentTime) {
    ModUnData& u = MOD_UN_DATA;
    struct Case {
        float t, stage, flow, kib_stage, lat, ground;
    } cases[] = {
        // t before any step moves: values from the first intervals.
        {0.5f, 100.5f, 15, 52, 5, 0.5f}, // kib: equal first times give the mean
        {1.0f, 101.0f, 20, 52, 10, 1},
        {3.0f, 101.5f, 40, 56, 30, 9}, // kib: between (1, 54) and (5, 58)
        {7.0f, 101.0f, 5, 60, 70, 49}, // beyond the last points: last intervals continue
    };
    for (const Case& c : cases) {
        HYDRO_UPDATE(c.t);
        EXPECT_FLOAT_EQ(u.hydro(1).cur_stage, c.stage) << c.t;
        EXPECT_FLOAT_EQ(u.hydro(1).cur_flow, c.flow) << c.t;
        EXPECT_FLOAT_EQ(u.kib(1).cur_stage, c.kib_stage) << c.t;
        EXPECT_FLOAT_EQ(u.lat(1).cur_flow, c.lat) << c.t;
        EXPECT_FLOAT_EQ(u.ground(1).level, c.ground) << c.t;
    }
    // Switched to the flow after their switch times, never back on a forward pass.
    EXPECT_TRUE(bool(u.hydro(1).apply_flow));
    EXPECT_FALSE(bool(u.hydro(1).apply_stage));
    EXPECT_TRUE(bool(u.kib(1).apply_flow));
}

TEST_F(BoundarySeries, WarmUpKeepsTheValuesRead) {
    MOD_UN_DATA.hydro(1).cur_stage = 99;
    HYDRO_UPDATE(-0.5f);
    EXPECT_EQ(MOD_UN_DATA.hydro(1).cur_stage, 99.0f);
    EXPECT_EQ(MOD_UN_DATA.hydro(1).cursor, 2);
}

TEST_F(BoundarySeries, GateOpeningsWithMissingPoints) {
    ModUnData& u = MOD_UN_DATA;
    struct Case {
        float t, first, second;
    } cases[] = {{1, 2, 5}, {2, 3, 5}, {3, 3.4e38f, 5}, {4, 3.4e38f, 5}};
    for (const Case& c : cases) {
        HYDRO_UPDATE(c.t);
        EXPECT_FLOAT_EQ(u.gate(1).cur_opening, c.first) << c.t;
        EXPECT_FLOAT_EQ(u.gate(2).cur_opening, c.second) << c.t;
    }
    // Exactly at the earlier point of an interval whose later point is missing.
    HYDRO_RESTART(2);
    EXPECT_FLOAT_EQ(u.gate(1).cur_opening, 3);
}

// Repositioning at any time gives what a forward sweep from the start gives; the apply
// switches follow the time back.
TEST_F(BoundarySeries, RestartEqualsAForwardSweep) {
    const ModUnData start = MOD_UN_DATA;
    const float times[] = {0, 0.25f, 1, 1.5f, 2, 3, 3.5f, 4, 5.75f, 6, 8.5f};
    for (float target : times) {
        MOD_UN_DATA() = start;
        for (float t = 0; t < target; t += 0.25f) HYDRO_UPDATE(t);
        HYDRO_UPDATE(target);
        const ModUnData swept = MOD_UN_DATA;
        MOD_UN_DATA() = start;
        HYDRO_UPDATE(8.5f); // run ahead, then go back
        HYDRO_RESTART(target);
        const ModUnData& back = MOD_UN_DATA;
        EXPECT_EQ(back.hydro(1).cursor, swept.hydro(1).cursor) << target;
        EXPECT_FLOAT_EQ(back.hydro(1).cur_stage, swept.hydro(1).cur_stage) << target;
        EXPECT_FLOAT_EQ(back.hydro(1).cur_flow, swept.hydro(1).cur_flow) << target;
        EXPECT_EQ(back.hydro(1).apply_stage, swept.hydro(1).apply_stage) << target;
        EXPECT_EQ(back.hydro(1).apply_flow, swept.hydro(1).apply_flow) << target;
        EXPECT_FLOAT_EQ(back.kib(1).cur_stage, swept.kib(1).cur_stage) << target;
        EXPECT_EQ(back.kib(1).apply_flow, swept.kib(1).apply_flow) << target;
        EXPECT_EQ(back.ground(1).cursor, swept.ground(1).cursor) << target;
        EXPECT_FLOAT_EQ(back.ground(1).level, swept.ground(1).level) << target;
        EXPECT_FLOAT_EQ(back.lat(1).cur_flow, swept.lat(1).cur_flow) << target;
        EXPECT_FLOAT_EQ(back.gate(1).cur_opening, swept.gate(1).cur_opening) << target;
    }
}

TEST_F(BoundarySeries, LookbackKeepsTheDurationAndGrowsByFifty) {
    ModUnData& u = MOD_UN_DATA;
    MOD_LOOKBACK_TIME_ALLOC(10);
    MOD_LOOKBACK_VAR_ALLOC(1);
    MOD_LOOKBACK_VAR_VAL_ALLOC(1, 10);
    u.lookback_duration = 2.0; // hours
    // Steps of 0.1 h for 10 h: the history must keep every step within the last 2 hours.
    for (int s = 1; s <= 100; ++s) LOOKBACK_UPDATE(0.1 * s, [s](int) { return 1000.0 + s; });
    EXPECT_EQ(u.lookback_time.size(), 60); // 10, then 60 when the 11th step came within 2 h
    EXPECT_EQ(u.lookback_count, 60);
    EXPECT_DOUBLE_EQ(u.lookback_time(1), 10.0);
    EXPECT_DOUBLE_EQ(u.lookback_time(21), 8.0);
    for (int k = 1; k <= u.lookback_count; ++k)
        EXPECT_DOUBLE_EQ(u.lookback_var(1).value(k), 1000.0 + 101 - k) << k;
}

// A step tried at 3 h, undone and taken again in two slices (2.5 h and 3 h): the history holds
// one sample per time, newest first, the undone try's sample gone.
TEST_F(BoundarySeries, LookbackDropsTheSamplesOfAnUndoneTry) {
    ModUnData& u = MOD_UN_DATA;
    MOD_LOOKBACK_TIME_ALLOC(10);
    MOD_LOOKBACK_VAR_ALLOC(2);
    MOD_LOOKBACK_VAR_VAL_ALLOC(1, 10);
    MOD_LOOKBACK_VAR_VAL_ALLOC(2, 10);
    u.lookback_duration = 10.0;
    auto sample = [](double t, double value) {
        LOOKBACK_UPDATE(t, [value](int i) { return value * i; });
    };
    sample(1, 10);
    sample(2, 20);
    sample(3, 99); // the try that is undone
    sample(2.5, 25);
    sample(3, 30);
    ASSERT_EQ(u.lookback_count, 4);
    const double times[] = {3, 2.5, 2, 1}, values[] = {30, 25, 20, 10};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(u.lookback_time(k), times[k - 1]) << k;
        EXPECT_EQ(u.lookback_var(1).value(k), values[k - 1]) << k;
        EXPECT_EQ(u.lookback_var(2).value(k), 2 * values[k - 1]) << k;
    }
}

} // namespace
