// The property tables the geometry preprocessor writes for the prismatic example, read back by
// the unsteady engine, against the closed-form geometry of the example's trapezoid.
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/stop_capture.hpp"
#include "tablefile/ibc_records.hpp"
#include "tests/support/program_run.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/table_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef FENDLE_PROGRAM
namespace {

namespace fs = std::filesystem;

// Runs the preprocessor on a copy of the example in a scratch directory, loads the resulting
// prismatic.c01 with RTABLE_READ, then checks the stores: first the reach layout, then section 1's
// table row by row against formulas.
TEST(TableReaderFendle, PrismaticTablesMatchTheTrapezoid) {
    const char* src = std::getenv("TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const test_run::RunDir dir("uns_fendle");
    fs::copy_file(fs::path(src) / "examples/prismatic/prismatic.x01", dir / "prismatic.x01");
    const test_child::Result run =
        test_run::run_program(FENDLE_PROGRAM, dir.path(), {"prismatic.x01"}, 60.0);
    ASSERT_TRUE(run.exited && run.status == 0) << run.out << run.err;

    rt::reset_all_modules();
    MOD_DATA.job.i(JC::NODES) = 11;
    // Zero storage areas are declared, so the reader accepts none from the file.
    MOD_DATA.job.i(JC::STORAGE_READ) = 0;
    MOD_DATA.RC_FAMILY_DATA.assign(1, RcFamilyRecord{});
    rt::OpenOptions o;
    o.file = (dir / "prismatic.c01").string();
    o.status = rt::OpenStatus::Old;
    o.access = rt::Access::Stream;
    o.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open_unit(TABLE_UNIT, o), 0);
    RTABLE_READ();
    rt::close_unit(TABLE_UNIT);
    MOD_DATA.RC_FAMILY_DATA.clear();

    const MOD_CXS::Store& x = MOD_CXS::store();
    // An assertion, not an expectation: the checks below index sections up to 11.
    ASSERT_EQ(x.NXS, 11);
    EXPECT_FALSE(bool(x.METRIC));
    EXPECT_EQ(MOD_CBND::store().NREACH, 1);
    EXPECT_EQ(MOD_CBND::store().ICSU(1), 1);
    EXPECT_EQ(MOD_CBND::store().ICSD(1), 11);
    EXPECT_EQ(MOD_CBND::store().RIVER_NAME(1).trimmed(), "Prismatic Creek");
    // Capitals mark the reach's ends; a marked internal boundary would have replaced them with
    // lower case.
    EXPECT_EQ(x.XS_KIND(1).view(), "U");
    EXPECT_EQ(x.XS_KIND(11).view(), "D");
    EXPECT_EQ(x.XS_KIND(5).view(), " ");
    // Stations fall by 500 ft and the invert by 0.5 ft per section from 5000 and 105; the
    // minimum elevation for flow lies a hundredth above the invert.
    for (int k = 1; k <= 11; ++k) {
        EXPECT_FLOAT_EQ(x.XS_STATION(k), 5000.0f - 500.0f * (k - 1)) << k;
        EXPECT_NEAR(x.XS_INVERT(k), 105.01 - 0.5 * (k - 1), 1e-4) << k;
    }
    // Trapezoid: 100 ft bottom, side slopes 2:1, n = 0.035 across the whole section.
    const int k = 1;
    const double z0 = 105.0;
    ASSERT_GE(x.XS_NPTS(k), 3);
    // With no pilot channel the field holds a huge filler such as 3.4e38, so anything below 1e38
    // would be a real elevation.
    ASSERT_FALSE(x.XS_Z_LOWER(k) < 1e38f) << "the prismatic section has no pilot channel";
    int checked = 0;
    for (int i = 1; i <= x.XS_NPTS(k); ++i) {
        // The rows carry no elevation of their own; row i lies i - 1 increments above the first.
        const double z = x.XS_Z_FIRST(k) + (i - 1) * double(x.XS_DZ(k));
        const double d = z - z0;
        if (d <= 0.01 || d > 12.0) continue;
        const double area = (100.0 + 2.0 * d) * d;
        // Each 2:1 side is d * sqrt(1 + 2 * 2) long. At d = 1 the area is 102, the perimeter about
        // 104.47 and the conveyance about 4262.
        const double perimeter = 100.0 + 2.0 * d * std::sqrt(5.0);
        const double conveyance = 1.486 / 0.035 * area * std::pow(area / perimeter, 2.0 / 3.0);
        // Channel and overbank parts are summed, so the check does not depend on where the banks
        // divide the section.
        const double total_area = double(x.TAB(i, k).ACH) + x.TAB(i, k).AOB;
        const double total_k = double(x.TAB(i, k).KCH) + x.TAB(i, k).KOB;
        EXPECT_NEAR(total_area, area, 1e-3 * area) << i;
        EXPECT_NEAR(total_k, conveyance, 5e-3 * conveyance) << i;
        EXPECT_NEAR(x.TAB(i, k).TOP, 100.0 + 4.0 * d, 1e-3 * (100.0 + 4.0 * d)) << i;
        ++checked;
    }
    // Rows outside the depth range are skipped, so without this count the loop could pass having
    // compared nothing.
    EXPECT_GE(checked, 3);
}

} // namespace
#endif
