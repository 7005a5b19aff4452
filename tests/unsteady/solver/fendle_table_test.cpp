// The solver on the property-table file the geometry preprocessor writes for the prismatic
// example: a constant inflow settles at the Manning normal depth of the example's trapezoid.
#include "reach_fixture.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/stop_capture.hpp"
#include "tests/support/program_run.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/run/table_reader.hpp"
#include "unsteady/solver/solver_sizes.hpp"
#include "unsteady/solver/step_update.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef FENDLE_PROGRAM
namespace {

namespace fs = std::filesystem;

// The example's trapezoid: 100 ft bottom at 105 (first section), side slopes 2:1, n = 0.035,
// bed falling 0.5 ft per 500 ft.
double trapezoid_normal_depth(double q) {
    const double s = 0.001;
    // Conveyance at depth d: the top width is 100 + 4d, so the area is (100 + 2d) d, and each 2:1
    // side adds a wetted length of d times the root of 5. The flow is this times the root of the
    // slope.
    auto k = [](double d) {
        const double a = (100.0 + 2.0 * d) * d, p = 100.0 + 2.0 * d * std::sqrt(5.0);
        return 1.486 / 0.035 * a * std::pow(a / p, 2.0 / 3.0);
    };
    // Bisection works because conveyance rises with depth: the flow at lo stays below q and the
    // flow at hi at or above it. A q beyond the flow at 50 ft would just return 50. For 2000 the
    // depth is about 4.98 ft.
    double lo = 1e-6, hi = 50;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (k(mid) * std::sqrt(s) < q ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// Runs the preprocessor as a child process on a copy of the example, reads the table file it
// writes into the solver's modules, then steps the reach under constant inflow and compares every
// section with the bisected depth.
TEST(FendleTable, PrismaticReachSettlesAtNormalDepth) {
    const char* src = std::getenv("TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const test_run::RunDir dir("uns_solver_fendle");
    fs::copy_file(fs::path(src) / "examples/prismatic/prismatic.x01", dir / "prismatic.x01");
    const test_child::Result run =
        test_run::run_program(FENDLE_PROGRAM, dir.path(), {"prismatic.x01"}, 60.0);
    ASSERT_TRUE(run.exited && run.status == 0) << run.out << run.err;

    rt::reset_all_modules();
    reach_test::reset_all();
    MOD_DATA.job.i(JC::NODES) = 11;
    MOD_DATA.job.i(JC::STORAGE_READ) = 0;
    MOD_DATA.RC_FAMILY_DATA.assign(1, RcFamilyRecord{});
    rt::OpenOptions o;
    o.file = (dir / "prismatic.c01").string();
    o.status = rt::OpenStatus::Old;
    o.access = rt::Access::Stream;
    o.form = rt::Form::Unformatted;
    // The unit has to be open before the table routines run, since they are given no file name.
    ASSERT_EQ(rt::open_unit(TABLE_UNIT, o), 0);
    RTABLE_READ();
    RTABLE_SIZE_SOLVER();
    rt::close_unit(TABLE_UNIT);
    MOD_DATA.RC_FAMILY_DATA.clear();

    const int n = MOD_CXS::store().NXS;
    ASSERT_EQ(n, 11);
    const double q = 2000;
    MOD_UN_BND::allocate(1, 1, 0, 0, n);
    auto& b = MOD_UN_BND::store();
    b.reach(1).us_hydro = true;
    b.reach(1).us_hydro_no = 1;
    b.hydro(1).flow = static_cast<Real>(q);
    b.reach(1).ds_outside = true;
    b.reach(1).normal_depth = true;
    // Equal to the bed slope, 0.5 / 500, so the downstream boundary asks for the same normal depth
    // as the reach and leaves no backwater curve.
    b.reach(1).friction_slope = 0.001f;
    QW_LATQ_ALLOC(n);
    MOD_PREV_ALLOC(n);
    auto& s = MOD_UN_SETTINGS::store();
    s.theta = 0.6f;
    // The same step in hours and in seconds; the time passed to each step below advances by the
    // same 1/6 h.
    US_CLOCK::data().step_in_force = {600.0 / 3600, 600};
    s.max_iterations = 20;
    s.z_tolerance = 0.0005f;
    s.sa_z_tolerance = 0.1f;
    s.q_tolerance = 0.05f;
    s.error_limit = 10;
    s.time_slicing = false;
    s.diag_iterations = 1000;
    const double yn = trapezoid_normal_depth(q);
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= n; ++k) {
        // The start is deliberately off the answer, 1 ft too deep and at a quarter of the inflow,
        // so the final checks pass only if the solver converges. The bed drops from 105 at section
        // 1 to 100 at section 11.
        m.Z_N8(k) = 105.0 - 0.5 * (k - 1) + yn + 1.0;
        m.Z_N(k) = static_cast<Real>(m.Z_N8(k));
        m.Q_N(k) = 500;
    }
    INVERT_AT_NODES();
    // 150 steps of 600 s give the reach 25 hours to settle.
    for (int step = 0; step < 150; ++step) reach_test::step(static_cast<float>(step) / 6);
    EXPECT_FALSE(UN_SOLVER::flags().run_failed);
    for (int k = 1; k <= n; ++k) {
        EXPECT_NEAR(m.Z_N(k) - (105.0 - 0.5 * (k - 1)), yn, 0.02) << k;
        EXPECT_NEAR(m.Q_N(k), q, 1.0) << k;
    }
}

} // namespace
#endif
