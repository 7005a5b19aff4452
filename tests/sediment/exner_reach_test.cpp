// The Exner balance of a whole movable-bed run: the mass the bed gained over the reach, less the
// mass still waiting below the adjustment's resolution, is the volume between the original and
// the adjusted ground lines (measured here from the lines themselves, over each section's half
// reach lengths) times the bed's unit weight. The run is the steady program's entry in a forked
// child; the child measures its own module data afterwards and reports the two masses.
#include "profile/profile.hpp"
#include "sediment/sed_records.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/steady_run.hpp"
#include "shell/stop_capture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct P {
    double x, z;
};

// Area between a level and the ground line below it.
double area_below(const std::vector<P>& line, double level) {
    double a = 0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const P p = line[i - 1], q = line[i];
        const double w = q.x - p.x;
        if (w <= 0) continue;
        const double d1 = level - p.z, d2 = level - q.z;
        if (d1 >= 0 && d2 >= 0)
            a += w * (d1 + d2) / 2;
        else if (d1 > 0 || d2 > 0) {
            const double wet = w * std::max(d1, d2) / (std::fabs(d1) + std::fabs(d2));
            a += wet * std::max(d1, d2) / 2;
        }
    }
    return a;
}

TEST(ExnerReach, BedVolumeFollowsTheMassBalance) {
    fixture::Model m = examples::sediment_transport();
    // A longer run that moves the bed well beyond the resolution.
    m.transport.durations = {72, 48};
    const fs::path dir = fs::temp_directory_path() / ("sediment_exner_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(fixture::write_file(m, (dir / "model.g01").string()));
    test_child::Child child([&] {
        shell_test::reset_shell();
        kiro_state_reset();
        profile_reset();
        sediment_reset();
        if (chdir(dir.c_str()) != 0) return 99;
        std::string a0 = "steady", a1 = "model.g01";
        char* argv[] = {a0.data(), a1.data(), nullptr};
        const int status = WinMain(steady_variant(), 2, argv);
        if (status != 0) return status;
        const ModSed& s = MOD_SED;
        double bed = 0, waiting = 0, geometric = 0;
        for (int n = 1; n <= 9; ++n) {
            const int slot = MOD_DATA.NODE(n).xs_slot;
            const SedXsRecord& x = s.xs(slot);
            for (int k = 1; k <= SED_GRAIN_CLASSES; ++k) bed += x.change_acc(k);
            waiting += x.deposited + x.deposited_out;
            // The example's section: a 60-ft trapezoid with 2:1 sides, 8 ft deep.
            const double invert = 50.0 + 0.6 * (9 - n);
            const std::vector<P> before = {
                {0, invert + 8}, {16, invert}, {76, invert}, {92, invert + 8}};
            std::vector<P> after;
            const SeDataLine& l = MOD_DATA.SE_DATA(slot).LINE(1);
            for (int i = 1; i <= l.N; ++i) after.push_back({double(l.STA(i)), double(l.ELEV(i))});
            const double dA = area_below(before, x.ref_elev) - area_below(after, x.ref_elev);
            geometric += dA * (x.us_length + x.ds_length) / 2 * s.reach(1).P(2);
        }
        std::printf("EXNER %.9g %.9g %.9g\n", bed, waiting, geometric);
        return 0;
    });
    const test_child::Result r = child.wait(120.0);
    fs::remove_all(dir);
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    const std::size_t at = r.out.find("EXNER ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::istringstream in(r.out.substr(at + 6));
    double bed = 0, waiting = 0, geometric = 0;
    in >> bed >> waiting >> geometric;
    ASSERT_GT(std::fabs(bed), 100) << "the bed moved";
    // The adjustment holds the band's end points and spreads each section's change over the
    // plan area of its control volume: the geometry follows the mass within a few percent.
    EXPECT_NEAR((bed - waiting) / geometric, 1, 0.05)
        << "bed " << bed << " waiting " << waiting << " geometric " << geometric;
}

} // namespace
