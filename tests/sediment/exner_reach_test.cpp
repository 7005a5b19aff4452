// The Exner balance of a whole movable-bed run: the mass the bed gained over the reach, less the
// mass still waiting below the adjustment's resolution, is the volume between the original and
// the adjusted ground lines (measured here from the lines themselves, over each section's half
// reach lengths) times the bed's unit weight. The run is the steady program's entry in a forked
// child; the child measures its own module data afterwards and reports the two masses.
#include "profile/passes/profile_loop.hpp"
#include "runtime/module_store.hpp"
#include "sediment/section_hydraulics.hpp"
#include "sediment/sed_records.hpp"
#include "sediment/sediment_run.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/model/crossing_fields.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/stop_capture.hpp"
#include "steady/steady_run.hpp"
#include "steady/steady_ui.hpp"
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

// Runs the model with the steady program's entry in a forked child, which then hands
// MEASURE its module data and prints what it returns after "EXNER ". BRIDGE_AVERAGE averages
// the hydraulics of the sections around each bridge face.
template <class Measure>
std::vector<double> run_and_measure(const fixture::Model& m, Measure measure,
                                    bool bridge_average = false) {
    const fs::path dir = fs::temp_directory_path() / ("sediment_exner_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_TRUE(fixture::write_file(m, (dir / "model.g01").string()));
    test_child::Child child([&] {
        rt::reset_all_modules();
        // No input sets the averaging of the sections around a bridge face: the test does.
        MOD_SED.run.bridge_average = bridge_average;
        if (chdir(dir.c_str()) != 0) return 99;
        std::string a0 = "steady", a1 = "model.g01";
        char* argv[] = {a0.data(), a1.data(), nullptr};
        const int status = WinMain(steady_variant(), 2, argv);
        if (status != 0) return status;
        std::printf("EXNER");
        for (double v : measure()) std::printf(" %.9g", v);
        std::printf("\n");
        return 0;
    });
    const test_child::Result r = child.wait(120.0);
    fs::remove_all(dir);
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    std::vector<double> values;
    const std::size_t at = r.out.find("EXNER");
    EXPECT_NE(at, std::string::npos) << r.out;
    if (at == std::string::npos) return values;
    std::istringstream in(r.out.substr(at + 5));
    for (double v; in >> v;) values.push_back(v);
    return values;
}

// The example's section: a 60-ft trapezoid with 2:1 sides, 8 ft deep.
std::vector<P> channel_line(double invert) {
    return {{0, invert + 8}, {16, invert}, {76, invert}, {92, invert + 8}};
}

std::vector<P> line_of(int slot) {
    std::vector<P> out;
    const SeDataLine& l = MOD_DATA.SE_DATA(slot).LINE(1);
    for (int i = 1; i <= l.N; ++i) out.push_back({double(l.STA(i)), double(l.ELEV(i))});
    return out;
}

double lowest(const std::vector<P>& line) {
    double z = 1e30;
    for (const P& p : line) z = std::min(z, p.z);
    return z;
}

TEST(ExnerReach, BedVolumeFollowsTheMassBalance) {
    fixture::Model m = examples::sediment_transport();
    // A longer run that moves the bed well beyond the resolution.
    m.transport.durations = {72, 48};
    const std::vector<double> v = run_and_measure(m, [] {
        const ModSed& s = MOD_SED;
        double bed = 0, waiting = 0, geometric = 0;
        for (int n = 1; n <= 9; ++n) {
            const int slot = MOD_DATA.NODE(n).xs_slot;
            const SedXsRecord& x = s.xs(slot);
            for (int k = 1; k <= SED_GRAIN_CLASSES; ++k) bed += x.change_acc(k);
            waiting += x.deposited + x.deposited_out;
            const std::vector<P> before = channel_line(50.0 + 0.6 * (9 - n));
            const double dA =
                area_below(before, x.ref_elev) - area_below(line_of(slot), x.ref_elev);
            geometric += dA * (x.us_length + x.ds_length) / 2 * s.reach(1).P(2);
        }
        return std::vector<double>{bed, waiting, geometric};
    });
    ASSERT_EQ(v.size(), 3u);
    const double bed = v[0], waiting = v[1], geometric = v[2];
    ASSERT_GT(std::fabs(bed), 100) << "the bed moved";
    // The adjustment holds the band's end points and spreads each section's change over the
    // plan area of its control volume: the geometry follows the mass within a few percent.
    EXPECT_NEAR((bed - waiting) / geometric, 1, 0.05)
        << "bed " << bed << " waiting " << waiting << " geometric " << geometric;
}

TEST(ExnerReach, ThroughABridgeTheFacesMoveWithTheSectionsBesideThem) {
    fixture::Model m = examples::sediment_bridge();
    m.transport.durations = {72, 48};
    const std::vector<double> v = run_and_measure(m, [] {
        const ModSed& s = MOD_SED;
        // The walk: nine cross sections, the bridge (node 6) between the fifth and the sixth.
        const BrRecord& br = MOD_DATA.BR_DATA(MOD_DATA.NODE(6).kind_index);
        const int face_1 = br.W(BR::W_FACE), face_2 = br.W(BR::W_FACE + 1);
        const double gamma = s.reach(1).P(2);
        // Area changes below each section's reference elevation, faces included: the faces'
        // inverts lie half way between the sections beside them, 0.01 ft above and below.
        std::vector<double> dA, length_us, length_ds;
        double bed = 0, waiting = 0;
        for (int i = 0; i <= 8; ++i) {
            const int node = i < 5 ? i + 1 : i + 2;
            const int slot = MOD_DATA.NODE(node).xs_slot;
            const SedXsRecord& x = s.xs(slot);
            for (int k = 1; k <= SED_GRAIN_CLASSES; ++k) bed += x.change_acc(k);
            waiting += x.deposited + x.deposited_out;
            const std::vector<P> before = channel_line(50.0 + 0.6 * (8 - i));
            dA.push_back(area_below(before, x.ref_elev) - area_below(line_of(slot), x.ref_elev));
            length_us.push_back(x.us_length);
            length_ds.push_back(x.ds_length);
        }
        double face_dA[2], face_drop[2];
        for (int f = 0; f < 2; ++f) {
            const int slot = f == 0 ? face_1 : face_2;
            const std::vector<P> before = channel_line(f == 0 ? 52.11 : 52.09);
            const std::vector<P> after = line_of(slot);
            face_dA[f] =
                area_below(before, s.xs(slot).ref_elev) - area_below(after, s.xs(slot).ref_elev);
            face_drop[f] = lowest(after) - lowest(before);
        }
        // The bed volume as the control volumes measure it: each section over half its
        // distance to each neighbour, its area varying linearly towards the neighbour's (the
        // faces are the neighbours of the sections beside the bridge).
        double geometric = 0;
        for (int i = 0; i <= 8; ++i) {
            const double up = i == 0 ? dA[0] : i == 5 ? face_dA[1] : dA[std::size_t(i - 1)];
            const double down = i == 8 ? dA[8] : i == 4 ? face_dA[0] : dA[std::size_t(i + 1)];
            geometric += (length_us[std::size_t(i)] * (3 * dA[std::size_t(i)] + up) +
                          length_ds[std::size_t(i)] * (3 * dA[std::size_t(i)] + down)) /
                         8 * gamma;
        }
        const double drop_4 = lowest(line_of(MOD_DATA.NODE(5).xs_slot)) - (50.0 + 0.6 * 4);
        const double drop_5 = lowest(line_of(MOD_DATA.NODE(7).xs_slot)) - (50.0 + 0.6 * 3);
        return std::vector<double>{bed,          waiting, geometric, face_drop[0],
                                   face_drop[1], drop_4,  drop_5};
    });
    ASSERT_EQ(v.size(), 7u);
    const double bed = v[0], waiting = v[1], geometric = v[2];
    ASSERT_GT(std::fabs(bed), 100) << "the bed moved";
    EXPECT_NEAR((bed - waiting) / geometric, 1, 0.05)
        << "bed " << bed << " waiting " << waiting << " geometric " << geometric;
    // The channel bottom of each face, inside its band and under water, moved as the bed of
    // the section beside it.
    EXPECT_GT(std::fabs(v[5]), 0.01) << "the section above the bridge moved";
    EXPECT_NEAR(v[3], v[5], 1e-3) << "upstream face";
    EXPECT_NEAR(v[4], v[6], 1e-3) << "downstream face";
}

TEST(ExnerReach, BridgeAveragingTakesTheSectionsAroundEachFaceHalfAndHalf) {
    fixture::Model m = examples::sediment_bridge();
    const std::vector<double> v = run_and_measure(
        m,
        [] {
            std::vector<double> out;
            const Vec1<WsProfRecord>& prof = MOD_DATA.WS_PROF;
            const SedTranRecord& tran = MOD_SED.tran(1);
            MOD_SED.run.cur_tran = 1;
            SedCursor up;
            SED_TRAN_INIT(tran, up);
            while (!up.end && up.node != 5) SED_TRAN_INC(tran, up, 1);
            // Positions 1 and 2: the section above the bridge and the upstream face; 3 and 4:
            // the downstream face and the section below.
            for (int pair = 0; pair < 2; ++pair) {
                SedCursor first = up;
                if (pair == 1) SED_TRAN_INC(tran, first, 2);
                SedCursor second = first;
                SED_TRAN_INC(tran, second, 1);
                SedHyd a, b, avg;
                SED_SECTION_HYD(first, prof, a);
                SED_SECTION_HYD(second, prof, b);
                SedCursor c = first;
                SED_HYD_Q(c, prof, avg);
                const SedHyd& own = pair == 0 ? a : b;
                out.push_back(c.section == second.section ? 1 : 0);
                out.push_back(avg.sq(2) - 0.5 * (a.sq(2) + b.sq(2)));
                out.push_back(avg.sv(2) - 0.5 * (a.sv(2) + b.sv(2)));
                out.push_back(avg.sf - 0.5 * (a.sf + b.sf));
                out.push_back(avg.ws - own.ws);
                out.push_back(std::fabs(a.sv(2) - b.sv(2)));
            }
            return out;
        },
        true);
    ASSERT_EQ(v.size(), 12u);
    for (int pair = 0; pair < 2; ++pair) {
        const double* p = &v[std::size_t(6 * pair)];
        EXPECT_EQ(p[0], 1) << "the cursor ends on the pair's second section";
        EXPECT_NEAR(p[1], 0, 1e-3) << "channel flow, pair " << pair;
        EXPECT_NEAR(p[2], 0, 1e-5) << "channel velocity, pair " << pair;
        EXPECT_NEAR(p[3], 0, 1e-9) << "friction slope, pair " << pair;
        EXPECT_EQ(p[4], 0) << "the section outside the bridge gives the record's other values";
        EXPECT_GT(p[5], 1e-4) << "the two sections differ, pair " << pair;
    }
}

} // namespace
