// The time-step driver's solve service tells the solver the level it solves: a step shorter than
// the computation interval (a warm-up step, a slice) is the step of the equations, checked by
// the volume a prismatic reach gains in one step against its inflow less its outflow over that
// step; the time and date reach the solver's record.
#include "../solver/reach_fixture.hpp"
#include "unsteady/solver/step_update.hpp"

#include "unsteady/model/run_clock.hpp"
#include "unsteady/run/time_step.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SolveService, TheEquationsTakeTheStepInForce) {
    reach_test::Channel c;
    c.sections = 6;
    reach_test::build(c, 1500);
    const double y0 = reach_test::normal_depth(c, 1000);
    reach_test::set_state(c, y0, 1000); // the reach carries 1000 cfs; 1500 arrive upstream
    ASSERT_EQ(computation_interval(), 600.0 / 3600);
    MOD_US_TIME::data.reset();
    US_STEP::services.reset();
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    TAKE_STEP(60.0 / 3600); // a slice of a tenth of the interval
    tm.t = 0.5f;
    tm.cal_next.year = 2024, tm.cal_next.month = 3, tm.cal_next.day = 5;
    tm.cal_next.time_of_day = 12.5;

    auto& m = MOD_CCOMP::store();
    std::vector<double> before;
    for (int k = 1; k <= c.sections; ++k) before.push_back(m.Z_N(k));
    StepValues v;
    bool first = false;
    US_STEP::services().solve(v, first);
    ASSERT_TRUE(v.converged);
    UPDATE_UNKNOWNS();

    // Volume gained by the reach (rectangular, sections c.spacing apart) against the net inflow.
    double gained = 0;
    for (int k = 1; k < c.sections; ++k)
        gained +=
            c.spacing * c.width *
            ((m.Z_N(k) - before[std::size_t(k - 1)]) + (m.Z_N(k + 1) - before[std::size_t(k)])) / 2;
    const double net = m.Q_N(1) - m.Q_N(c.sections);
    EXPECT_NEAR(gained, 60 * net, 0.02 * 60 * net) << "net inflow " << net;

    const UN_SOLVER::Flags& f = UN_SOLVER::flags();
    EXPECT_EQ(f.time, 0.5f);
    EXPECT_EQ(f.time_of_day, 12.5);
    EXPECT_EQ(f.date_text, "05MAR2024");
    EXPECT_EQ(UN_PROPS::store().year, 2024);
    EXPECT_EQ(UN_PROPS::store().day, 5);
}

} // namespace
