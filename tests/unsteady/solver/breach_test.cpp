// Levee and dam breaches in time: triggers, linear growth and growth by a progression curve
// against hand tables, a piping breach sharing its lowering between pipe top and bottom until
// it collapses, a breach without formation time, the later move of the bottom, and the
// breach record's file image.
#include "unsteady/model/restart_file.hpp"
#include "unsteady/solver/breaches.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double STEP_S = 900; // a quarter hour
constexpr double TOL = 2e-4;

// A levee 110 ft high breaching to a bottom of 100 ft and a width of 80 ft over 2 hours, side
// slopes 2 and 3 horizontal per vertical, started by a stage of 105 ft.
LeveeBreachRecord levee() {
    LeveeBreachRecord b;
    b.top_elevation = 110;
    b.final_bottom = 100;
    b.final_width = 80;
    b.left_slope = 2;
    b.right_slope = 3;
    b.formation_time = 2;
    b.vertical_rate = 5;    // (110 - 100) / 2
    b.horizontal_rate = 40; // 80 / 2
    b.by_stage = true;
    b.trigger_stage = 105;
    return b;
}

// Updates at T = t0, t0 + 0.25, ... with stage Z; returns the record after the update at T.
void run_to(LeveeBreachRecord& b, double t0, double T, double Z) {
    for (double t = t0; t <= T + 1e-9; t += 0.25) LEVEE_CON(Real(t), Real(STEP_S), Real(Z), b);
}

TEST(Breach, StageTriggerAtItsElevationAndLinearGrowthByEighths) {
    LeveeBreachRecord b = levee();
    run_to(b, 0.25, 0.75, 104.99);
    EXPECT_FALSE(bool(b.started));
    LEVEE_CON(1.0, Real(STEP_S), 105, b); // exactly at the trigger: starts, no growth yet
    ASSERT_TRUE(bool(b.started));
    EXPECT_FLOAT_EQ(b.start_time, 1.0f);
    EXPECT_FLOAT_EQ(b.formation_end, 3.0f);
    EXPECT_FLOAT_EQ(b.width, 0);
    EXPECT_FLOAT_EQ(b.bottom, 110);
    EXPECT_FLOAT_EQ(b.slope_left, 2);
    EXPECT_GE(b.pipe_top, 1e38f);
    // k updates after the start: width k/8 of 80, bottom k/8 of the 10-ft lowering.
    for (int k = 1; k <= 8; ++k) {
        LEVEE_CON(Real(1.0 + 0.25 * k), Real(STEP_S), 106, b);
        EXPECT_NEAR(b.width, 10.0 * k, TOL) << k;
        EXPECT_NEAR(b.bottom, 110 - 1.25 * k, TOL) << k;
        EXPECT_EQ(bool(b.complete), k == 8) << k;
    }
}

// Once a step: the iterations of a step call at its time again and change nothing. A step or
// slice later grows the breach by its own length, however short the one before (a whole step
// of a quarter hour after slices of 3 minutes grows it, where it once stood still).
TEST(Breach, UpdatesOncePerStep) {
    LeveeBreachRecord b = levee();
    LEVEE_CON(1.0, Real(STEP_S), 106, b);
    LEVEE_CON(1.25, Real(STEP_S), 106, b);
    EXPECT_NEAR(b.width, 10, TOL);
    LEVEE_CON(1.25, Real(STEP_S), 106, b);
    EXPECT_NEAR(b.width, 10, TOL);
    for (int k = 1; k <= 5; ++k) LEVEE_CON(Real(1.25 + 0.05 * k), 180, 106, b); // five slices
    EXPECT_NEAR(b.width, 20, TOL);
    LEVEE_CON(1.5, 180, 106, b); // the last slice's iterations
    EXPECT_NEAR(b.width, 20, TOL);
    LEVEE_CON(1.55, Real(STEP_S), 106, b); // a whole step right after the slices
    EXPECT_NEAR(b.width, 30, TOL);
    EXPECT_FLOAT_EQ(b.last_time, 1.55f);
}

TEST(Breach, DurationTriggerStartsAgainAfterADip) {
    LeveeBreachRecord b = levee();
    b.by_stage = false;
    b.by_duration = true;
    b.duration_stage = 104;
    b.duration_hours = 1;
    LEVEE_CON(1.0, Real(STEP_S), 104, b); // reaches the threshold at 1.0
    EXPECT_TRUE(bool(b.exceeding));
    EXPECT_FLOAT_EQ(b.exceed_start, 1.0f);
    LEVEE_CON(1.75, Real(STEP_S), 104.5, b);
    LEVEE_CON(2.0, Real(STEP_S), 103.9, b); // dips below: the count is forgotten
    EXPECT_FALSE(bool(b.exceeding));
    LEVEE_CON(2.25, Real(STEP_S), 104.2, b); // exceeded again from 2.25
    run_to(b, 2.5, 3.0, 104.2);
    EXPECT_FALSE(bool(b.started));
    LEVEE_CON(3.25, Real(STEP_S), 104.2, b); // 2.25 + 1 <= 3.25
    EXPECT_TRUE(bool(b.started));
    EXPECT_FLOAT_EQ(b.start_time, 3.25f);
    EXPECT_FLOAT_EQ(b.formation_end, 5.25f);
}

TEST(Breach, SetTimeTriggerCountsTheFormationFromItsUpdate) {
    LeveeBreachRecord b = levee();
    b.by_stage = false;
    b.by_time = true;
    b.start_time = 1.1f;
    run_to(b, 0.25, 1.0, 90);
    EXPECT_FALSE(bool(b.started));
    LEVEE_CON(1.25, Real(STEP_S), 90, b);
    EXPECT_TRUE(bool(b.started));
    EXPECT_FLOAT_EQ(b.start_time, 1.1f); // the set time stays
    EXPECT_FLOAT_EQ(b.formation_end, 3.25f);
}

// Growth by a progression curve shaped as half a cosine wave, 0.5 (1 - cos(pi x)), given at
// every eighth of the formation time: after k quarter-hour steps of the 2-hour formation the
// breach has formed the curve's fraction at k/8.
TEST(Breach, SineWaveProgressionAgainstAHandTable) {
    LeveeBreachRecord b = levee();
    b.progression = true;
    b.n_curve = 9;
    for (int p = 1; p <= 9; ++p) {
        const double x = (p - 1) / 8.0;
        b.curve_time(p) = static_cast<R4>(x);
        b.curve_fraction(p) = static_cast<R4>(0.5 * (1 - std::cos(std::numbers::pi * x)));
    }
    LEVEE_CON(1.0, Real(STEP_S), 106, b);
    // k: width (ft), bottom (ft), worked by hand from the curve.
    const struct {
        int k;
        double width, bottom;
    } table[] = {{1, 3.0448, 109.6194},  {2, 11.7157, 108.5355}, {4, 40.0, 105.0},
                 {6, 68.2843, 101.4645}, {7, 76.9552, 100.3806}, {8, 80.0, 100.0}};
    int k = 0;
    for (const auto& row : table) {
        while (k < row.k) {
            ++k;
            LEVEE_CON(Real(1.0 + 0.25 * k), Real(STEP_S), 106, b);
        }
        EXPECT_NEAR(b.width, row.width, 1e-3) << k;
        EXPECT_NEAR(b.bottom, row.bottom, 1e-3) << k;
    }
    EXPECT_TRUE(bool(b.complete));
}

// A pipe at 104 ft: each step's lowering of 1.25 ft is shared between the pipe's top and the
// bottom; the top rises above the stage of 107 ft at the fifth step and the pipe collapses.
TEST(Breach, PipeGrowsThenCollapsesAtTheStage) {
    LeveeBreachRecord b = levee();
    b.piping = true;
    b.piping_elevation = 104;
    LEVEE_CON(1.0, Real(STEP_S), 107, b);
    ASSERT_TRUE(bool(b.piping_now));
    EXPECT_FLOAT_EQ(b.bottom, 104);
    EXPECT_FLOAT_EQ(b.pipe_top, 104);
    EXPECT_GE(b.slope_left, 1e38f);
    for (int k = 1; k <= 4; ++k) {
        const double top = b.pipe_top, bottom = b.bottom;
        LEVEE_CON(Real(1.0 + 0.25 * k), Real(STEP_S), 107, b);
        ASSERT_TRUE(bool(b.piping_now)) << k;
        EXPECT_NEAR((b.pipe_top - top) + (bottom - b.bottom), 1.25, TOL) << k;
        EXPECT_NEAR(b.pipe_top, 104 + 0.625 * k, TOL) << k;
        EXPECT_NEAR(b.bottom, 104 - 0.625 * k, TOL) << k;
    }
    LEVEE_CON(2.25, Real(STEP_S), 107, b); // the top reaches 107.125 > 107
    EXPECT_FALSE(bool(b.piping_now));
    EXPECT_GE(b.pipe_top, 1e38f);
    EXPECT_NEAR(b.bottom, 100.875, TOL);
    EXPECT_FLOAT_EQ(b.slope_left, 0);
    // The rest of the lowering and the slopes spread over the 0.75 h left.
    EXPECT_NEAR(b.vertical_rate, 0.875 / 0.75, TOL);
    EXPECT_NEAR(b.slope_rate_right, 3 / 0.75, TOL);
    LEVEE_CON(2.5, Real(STEP_S), 107, b);
    EXPECT_NEAR(b.bottom, 100.875 - 0.25 * 0.875 / 0.75, TOL);
    EXPECT_NEAR(b.slope_left, 2.0 / 3, TOL);
    EXPECT_NEAR(b.slope_right, 1.0, TOL);
    run_to(b, 2.75, 3.0, 107);
    EXPECT_TRUE(bool(b.complete));
    EXPECT_FLOAT_EQ(b.bottom, 100);
    EXPECT_FLOAT_EQ(b.slope_right, 3);
}

// No formation time: the breach is whole in the update in which it starts (rates are never
// divided by the formation time).
TEST(Breach, WithoutFormationTimeItIsWholeAtOnce) {
    LeveeBreachRecord b = levee();
    b.formation_time = 0;
    b.vertical_rate = b.horizontal_rate = 0;
    b.immediate = true;
    LEVEE_CON(1.0, Real(STEP_S), 106, b);
    EXPECT_TRUE(bool(b.complete));
    EXPECT_FLOAT_EQ(b.width, 80);
    EXPECT_FLOAT_EQ(b.bottom, 100);
    EXPECT_FLOAT_EQ(b.slope_right, 3);
    EXPECT_FALSE(std::isnan(b.bottom));
}

// The second phase moves the bottom from 100 ft to its target over 2 hours, starting an hour
// after the formation ends (T = 4): halfway at T = 5, at the target from T = 6 on, raised or
// lowered alike (a lowering must not stop a step short of its target).
TEST(Breach, SecondPhaseMovesTheBottomLinearly) {
    const struct { double target, halfway; } cases[] = {{104, 102}, {97, 98.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        LeveeBreachRecord b = levee();
        b.repair = true;
        b.repair_delay = 1;
        b.repair_duration = 2;
        b.repair_elevation = static_cast<R4>(c.target);
        run_to(b, 1.0, 4.0, 106);
        EXPECT_TRUE(bool(b.complete));
        EXPECT_FLOAT_EQ(b.repair_start, 4.0f);
        EXPECT_FALSE(bool(b.repair_started));
        EXPECT_FLOAT_EQ(b.bottom, 100);
        run_to(b, 4.25, 5.0, 106);
        EXPECT_TRUE(bool(b.repair_started));
        EXPECT_NEAR(b.bottom, c.halfway, TOL);
        run_to(b, 5.25, 5.75, 106);
        EXPECT_FALSE(bool(b.repair_complete));
        run_to(b, 6.0, 6.0, 106);
        EXPECT_FLOAT_EQ(b.bottom, static_cast<R4>(c.target));
        EXPECT_TRUE(bool(b.repair_complete));
        run_to(b, 6.25, 7.0, 106);
        EXPECT_FLOAT_EQ(b.bottom, static_cast<R4>(c.target));
    }
}

// The record's file image: every field back as written, the times a hotstart moves where the
// restart reader looks for them.
TEST(Breach, RecordImageRoundTripAndHotstartShift) {
    LeveeBreachRecord b = levee();
    b.piping = true;
    b.piping_elevation = 104;
    b.repair = true;
    b.repair_delay = 1;
    b.repair_duration = 2;
    b.node = 7;
    b.point_other = -2;
    b.curve_fraction(50) = 0.75f;
    run_to(b, 1.0, 1.5, 106);
    std::vector<unsigned char> bytes(BREACH_RECORD_BYTES);
    ASSERT_EQ(BREACH_RECORD_BYTES, RESTART_RECORD_BYTES[RESTART_KIND_BREACH - 1]);
    breach_record_encode(b, bytes.data());
    LeveeBreachRecord c;
    breach_record_decode(bytes.data(), c);
    std::vector<unsigned char> again(BREACH_RECORD_BYTES);
    breach_record_encode(c, again.data());
    EXPECT_EQ(bytes, again);
    EXPECT_EQ(c.node, 7);
    EXPECT_EQ(c.point_other, -2);
    EXPECT_FLOAT_EQ(c.curve_fraction(50), 0.75f);
    EXPECT_TRUE(bool(c.piping_now));
    EXPECT_FLOAT_EQ(c.pipe_top, b.pipe_top);
    // A hotstart written at T = 1.75 (after the step that the update at 1.5 began) continues
    // the breach in its own time.
    ASSERT_TRUE(restart_breach_into_own_time(bytes, 1.75f));
    breach_record_decode(bytes.data(), c);
    EXPECT_FLOAT_EQ(c.start_time, -0.75f);
    EXPECT_FLOAT_EQ(c.formation_end, 1.25f);
    EXPECT_FLOAT_EQ(c.repair_start, 2.25f);
    EXPECT_FLOAT_EQ(c.repair_end, 4.25f);
    EXPECT_LE(c.last_time, -1e38f);
}

// One-minute steps, times in 4-byte hours as the run keeps them (each level the sum of the
// steps in 8-byte hours): a hotstart written at 5 h carries the breach (its image moved into
// the restarted run's time, its clock as the file carries it), and the restarted run, whose
// T = 0 is the whole run's 5 h, grows it to the bit as the whole run does, by the linear rate,
// by a curve, as a pipe that collapses, and through a later lowering of its bottom.
TEST(Breach, ARestartedBreachGrowsToTheBitAsInTheWholeRun) {
    constexpr double MINUTE = 60;
    const struct {
        const char* name;
        bool curve, pipe;
    } cases[] = {{"linear", false, false}, {"by a curve", true, false}, {"a pipe", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeveeBreachRecord whole = levee();
        whole.formation_time = 1.5f;
        whole.vertical_rate = 10 / 1.5f;
        whole.horizontal_rate = 80 / 1.5f;
        whole.repair = true;
        whole.repair_delay = 0.1f;
        whole.repair_duration = 0.7f;
        whole.repair_elevation = 97;
        if (c.curve) {
            whole.progression = true;
            whole.n_curve = 4;
            const float x[] = {0, 0.3f, 0.7f, 1}, f[] = {0, 0.1f, 0.8f, 1};
            for (int p = 1; p <= 4; ++p) {
                whole.curve_time(p) = x[p - 1];
                whole.curve_fraction(p) = f[p - 1];
            }
        }
        if (c.pipe) {
            whole.piping = true;
            whole.piping_elevation = 104;
        }
        // The whole run to 5 h: the stage reaches the trigger at 4.4 h.
        double t = 0;
        for (int k = 1; k <= 300; ++k) {
            LEVEE_CON(static_cast<float>(t), Real(MINUTE), t < 4.4 ? 104 : 108, whole);
            t += MINUTE / 3600;
        }
        ASSERT_TRUE(bool(whole.started));
        ASSERT_FALSE(bool(whole.complete));
        std::vector<unsigned char> bytes(BREACH_RECORD_BYTES);
        breach_record_encode(whole, bytes.data());
        ASSERT_TRUE(restart_breach_into_own_time(bytes, 5.0f));
        LeveeBreachRecord restarted;
        breach_record_decode(bytes.data(), restarted);
        restarted.clock = whole.clock;
        double t_restarted = 0;
        bool collapsed = false;
        for (int k = 0; k <= 150; ++k) {
            LEVEE_CON(static_cast<float>(t), Real(MINUTE), 108, whole);
            LEVEE_CON(static_cast<float>(t_restarted), Real(MINUTE), 108, restarted);
            t += MINUTE / 3600;
            t_restarted += MINUTE / 3600;
            ASSERT_EQ(whole.width, restarted.width) << k;
            ASSERT_EQ(whole.bottom, restarted.bottom) << k;
            ASSERT_EQ(whole.pipe_top, restarted.pipe_top) << k;
            ASSERT_EQ(whole.slope_left, restarted.slope_left) << k;
            ASSERT_EQ(bool(whole.complete), bool(restarted.complete)) << k;
            ASSERT_EQ(bool(whole.repair_started), bool(restarted.repair_started)) << k;
            collapsed = collapsed || (c.pipe && !whole.piping_now);
        }
        // Formed at 5.9 h and lowered to its target from 6.0 h to 6.7 h.
        EXPECT_TRUE(bool(whole.complete));
        EXPECT_TRUE(bool(whole.repair_complete));
        EXPECT_FLOAT_EQ(restarted.bottom, 97);
        EXPECT_EQ(collapsed, c.pipe);
    }
}

} // namespace
