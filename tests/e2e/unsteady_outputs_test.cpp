// The outputs of an unsteady run of a flood wave through the prismatic example, read back
// through readers written from the file layouts: the computation-level binary file (header
// against the model, one block per step) and the HDF5 results file (rows against the binary
// file, which a different writer fills from the same state, and no row beyond them; extremes
// and the times they were reached).
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/unsteady/results/binary_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)

namespace {

using binary_test::HeaderReader;
using binary_test::SlotFile;

const std::string SERIES = "/Output Blocks/Output Block #1/Unsteady/Unsteady Time Series";
const std::string SUMMARY = "/Output Blocks/Output Block #1/Unsteady/Summary Output";

constexpr int SECTIONS = 11;
constexpr int WARM_UP = 20;   // steps before time 0, the last of them ending at 0
constexpr int STEPS = 6 * 60; // six hours at one minute
constexpr int BLOCK = 13 + SECTIONS * 25;

// The example's geometry: stations 5000 to 0, inverts falling 0.5 ft a section from 105.
double invert(int k) {
    return 100.0 + 0.5 * (SECTIONS - k);
}
// The upstream flood hydrograph: 1000 cfs rising to 5000 at six hours.
double inflow(double t) {
    return t <= 0 ? 1000 : 1000 + 4000 * std::min(t, 6.0) / 6;
}

TEST(UnsteadyOutputs, BinaryFileAndHdf5RowsOfAFloodWave) {
    const test_run::RunDir dir("uns_outputs");
    fixture::Model m = examples::prismatic_flood();
    m.unsteady.end = "01JAN2024 0600";
    m.unsteady.binary = m.unsteady.hdf5 = m.unsteady.extended_binary = true;
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;

    // The header names the model's reach and points.
    const SlotFile f(dir / "model.hyd01");
    HeaderReader h{f};
    h.slot = 1 + 9 + 9 + 11 + 11 + 9; // past the pointers, version, date and time
    EXPECT_EQ(h.integer("NUMBER OF STORAGE AREAS (SA)"), 0);
    EXPECT_EQ(h.integer("NUMBER OF REACHES"), 1);
    EXPECT_EQ(h.integer("NUMBER OF VARIABLE GROUPS (VG)"), 3);
    EXPECT_EQ(h.integer("VG TIME SERIES OVERALL"), 12);
    h.slot += 12 * 16;
    EXPECT_EQ(h.integer("VG CROSS SECTIONS (XS)"), 25);
    h.slot += 25 * 16;
    h.record("RIVER NAME, REACH NAME, NUM XS", 32);
    EXPECT_EQ(f.text(h.slot, 32), "Prismatic Creek Main            ") << "16 characters each";
    EXPECT_EQ(f.i4(h.slot + 8), SECTIONS);
    h.slot += 9;
    for (int k = 1; k <= SECTIONS; ++k) {
        h.record("XS NODE PT, RIV. STA., CH LENGTH", 32);
        EXPECT_EQ(f.i4(h.slot), k);
        EXPECT_EQ(f.text(h.slot + 1, 32),
                  HeaderReader::name32(std::to_string(5000 - 500 * (k - 1))));
        EXPECT_EQ(f.r4(h.slot + 17), k < SECTIONS ? 500.0f : 0.0f);
        h.slot += 18;
    }
    h.record("START OF TIME SERIES DATA", 32);
    const long first = h.slot;
    EXPECT_EQ(f.i4(9), first);
    EXPECT_EQ(f.i4(18), BLOCK + 1);
    const int blocks = WARM_UP + STEPS;
    ASSERT_EQ(f.slots(), first - 1 + long(blocks) * BLOCK);

    // One block per step: its time, the stages at the pool, the inflow, the depths.
    std::vector<double> times;
    std::vector<std::vector<float>> Z(SECTIONS + 1), Q(SECTIONS + 1);
    for (int b = 0; b < blocks; ++b) {
        const long p = first + long(b) * BLOCK;
        const double t = f.r8(p) * 24;
        times.push_back(t);
        ASSERT_NEAR(t, (b - (WARM_UP - 1)) / 60.0, 1e-6) << "block " << b;
        EXPECT_EQ(f.i4(p + 4), 0) << "the run did not fail";
        for (int k = 1; k <= SECTIONS; ++k) {
            const long a = p + 13 + long(k - 1) * 25;
            Z[std::size_t(k)].push_back(f.r4(a));
            Q[std::size_t(k)].push_back(f.r4(a + 1));
            EXPECT_NEAR(f.r4(a + 4), f.r4(a) - invert(k), 1e-4) << "depth, block " << b;
            if (k == 1) {
                for (int i = 0; i < 20; ++i)
                    EXPECT_EQ(f.r4(a + 5 + i), i == 10 ? 0.0f : 3.4e38f) << "first section";
            } else {
                const float froude = f.r4(a + 5 + 19);
                EXPECT_TRUE(froude > 0 && froude < 1) << "subcritical flow, block " << b;
            }
        }
        if (t >= 0) {
            EXPECT_NEAR(Z[SECTIONS].back(), 110.0, 0.005) << "the pool stage, block " << b;
            EXPECT_NEAR(Q[1].back(), inflow(t), 0.5) << "the inflow, block " << b;
        }
    }

    // The HDF5 rows hold the same stages and flows at the same times, and no row beyond them.
    const hdf_test::File hdf((dir / "model.p01.HDF5").string());
    ASSERT_TRUE(hdf.ok());
    EXPECT_EQ(hdf.attribute_ints(SERIES + "/Time", "Number of actual Time Steps"),
              std::vector<std::int32_t>{blocks});
    const auto t_rows = hdf.doubles(SERIES + "/Time");
    const auto rows = hdf.floats(SERIES + "/Cross Sections/Cross Section Variables");
    ASSERT_EQ(t_rows.size(), std::size_t(blocks));
    ASSERT_EQ(rows.size(), std::size_t(blocks) * SECTIONS * 2);
    for (std::size_t b = 0; b < std::size_t(blocks); ++b) {
        EXPECT_NEAR(t_rows[b], times[b], 1e-9) << "row " << b;
        for (int k = 1; k <= SECTIONS; ++k) {
            const std::size_t at = (b * SECTIONS + std::size_t(k - 1)) * 2;
            EXPECT_EQ(rows[at], Z[std::size_t(k)][b]) << b << " " << k;
            EXPECT_EQ(rows[at + 1], Q[std::size_t(k)][b]) << b << " " << k;
        }
    }

    // The extremes from time 0 on, and when they were first reached.
    const auto mm = hdf.floats(SUMMARY + "/Cross Sections/Maximum and Minimum");
    ASSERT_EQ(mm.size(), std::size_t(SECTIONS) * 4 * 3);
    for (int k = 1; k <= SECTIONS; ++k) {
        float z_max = -3.4e38f, q_max = -3.4e38f, q_at = 0;
        double t_z = 0, t_q = 0;
        for (int b = WARM_UP - 1; b < blocks; ++b) {
            const float z = Z[std::size_t(k)][std::size_t(b)],
                        q = Q[std::size_t(k)][std::size_t(b)];
            if (z > z_max) z_max = z, q_at = q, t_z = times[std::size_t(b)];
            if (q > q_max) q_max = q, t_q = times[std::size_t(b)];
        }
        const std::size_t c = std::size_t(k - 1) * 12;
        EXPECT_EQ(mm[c + 0], z_max) << "highest stage at section " << k;
        EXPECT_EQ(mm[c + 1], q_at);
        EXPECT_NEAR(mm[c + 2], t_z, 1e-4) << "its time";
        EXPECT_EQ(mm[c + 7], q_max) << "highest flow at section " << k;
        EXPECT_NEAR(mm[c + 8], t_q, 1e-4) << "its time";
    }
    EXPECT_EQ(hdf.attribute_texts("/Header", "Solution").at(0).substr(0, 32),
              "Unsteady Program Exited Normally");
}

// The lake example: a storage area fed by a lateral inflow hydrograph and drained by a creek.
// Its record in every block holds its stage and its net inflow, which is the lateral inflow less
// the creek's flow leaving the lake (the first section of the creek, from the same block).
TEST(UnsteadyOutputs, StorageAreaRecordsOfTheLake) {
    const test_run::RunDir dir("uns_outputs_lake");
    fixture::Model m = examples::lake_flood();
    m.unsteady.end = "01JAN2024 1200";
    m.unsteady.binary = true;
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;

    const SlotFile f(dir / "model.hyd01");
    HeaderReader h{f};
    h.slot = 1 + 9 + 9 + 11 + 11 + 9;
    EXPECT_EQ(h.integer("NUMBER OF STORAGE AREAS (SA)"), 1);
    EXPECT_EQ(h.integer("NUMBER OF REACHES"), 3);
    EXPECT_EQ(h.integer("NUMBER OF VARIABLE GROUPS (VG)"), 3);
    h.slot += 9 + 12 * 16;
    EXPECT_EQ(h.integer("VG SA"), 3);
    h.slot += 3 * 16 + 9 + 5 * 16;
    h.record("SA NODE PT, NAME", 32);
    EXPECT_EQ(f.i4(h.slot), 1);
    EXPECT_EQ(f.text(h.slot + 1, 16), "Mill Lake       ");
    const int sections = 5 + 5 + 6;
    const long block = 13 + 3 + sections * 5;
    EXPECT_EQ(f.i4(18), block + 1);
    const long first = f.i4(9);
    const long blocks = (f.slots() - (first - 1)) / block;
    ASSERT_EQ(f.slots(), first - 1 + blocks * block);
    EXPECT_EQ(blocks, 20 + 12 * 60);

    // The lake's inflow hydrograph: 300 cfs, 600 at eight hours, 300 again at sixteen.
    auto lateral = [](double t) {
        return t <= 0 ? 300 : t <= 8 ? 300 + 300 * t / 8 : 600 - 300 * std::min(t - 8, 8.0) / 8;
    };
    for (long b = 20; b < blocks; ++b) {
        const long p = first + b * block;
        const double t = f.r8(p) * 24;
        const float stage = f.r4(p + 13), net = f.r4(p + 14), creek = f.r4(p + 13 + 3 + 1);
        EXPECT_TRUE(stage > 108 && stage < 116) << "on its volume table, block " << b;
        EXPECT_NEAR(net, lateral(t) - creek, 0.01 * (lateral(t) + creek)) << "block " << b;
    }
}

// The results file's rows of the lake: each connector's flow is what it brings into the lake,
// whatever the kind of connection, so the creek that drains the lake shows its flow out of the
// lake (its first section's flow, from the cross-section rows) as a negative inflow, and the
// connectors with the lateral inflow hydrograph make up the lake's net inflow.
TEST(UnsteadyOutputs, TheLakesConnectorBringsTheCreeksFlowIntoTheLakeWithItsSign) {
    const test_run::RunDir dir("uns_outputs_lake_hdf");
    fixture::Model m = examples::lake_flood();
    m.unsteady.end = "01JAN2024 1200";
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;

    const hdf_test::File hdf((dir / "model.p01.HDF5").string());
    ASSERT_TRUE(hdf.ok());
    const std::string lake = SERIES + "/Storage Areas/Mill Lake";
    EXPECT_EQ(hdf.attribute_texts(lake + "/Connectors to Storage Area", "Variable_Unit"),
              (std::vector<std::string>{"Flow from RS 2000", "CFS"}));
    const std::vector<std::string> names =
        hdf.texts("/Output Blocks/Output Block #1/Geometry/Nodes/Cross Sections/"
                  "Number River Reach Station");
    std::size_t creek = names.size();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find("Mill Creek") != std::string::npos &&
            names[i].find("Outlet") != std::string::npos &&
            names[i].find(" 2000 ") != std::string::npos)
            creek = i;
    ASSERT_LT(creek, names.size());

    const std::vector<double> times = hdf.doubles(SERIES + "/Time");
    const std::vector<float> vars = hdf.floats(lake + "/Storage Area Variables");
    const std::vector<float> conn = hdf.floats(lake + "/Connectors to Storage Area");
    const std::vector<float> xs = hdf.floats(SERIES + "/Cross Sections/Cross Section Variables");
    const std::size_t rows =
        std::size_t(hdf.attribute_ints(SERIES + "/Time", "Number of actual Time Steps").at(0));
    ASSERT_EQ(conn.size(), times.size());
    ASSERT_EQ(vars.size(), times.size() * 6);
    ASSERT_EQ(xs.size(), times.size() * names.size() * 2);
    ASSERT_EQ(rows, std::size_t(20 + 12 * 60));
    // The lake's inflow hydrograph: 300 cfs, 600 at eight hours, 300 again at sixteen.
    auto lateral = [](double t) {
        return t <= 0 ? 300 : t <= 8 ? 300 + 300 * t / 8 : 600 - 300 * std::min(t - 8, 8.0) / 8;
    };
    for (std::size_t b = 20; b < rows; ++b) {
        const float creek_flow = xs[(b * names.size() + creek) * 2 + 1];
        ASSERT_GT(creek_flow, 100) << "row " << b;
        // The record holds the flows of the step's last assembly, before its last correction.
        ASSERT_NEAR(conn[b], -creek_flow, 0.01 * (lateral(times[b]) + creek_flow)) << "row " << b;
        ASSERT_NEAR(vars[b * 6 + 1], lateral(times[b]) + conn[b], 0.01) << "row " << b;
    }
}

// A cross section with a rating curve of its own: the output set-up lists it for the solver,
// which holds the section's stage on the curve at the flow through the section after it.
TEST(UnsteadyOutputs, ASectionWithItsOwnRatingCurveStaysOnIt) {
    const test_run::RunDir dir("uns_outputs_rating");
    fixture::Model m = examples::prismatic_flood();
    m.unsteady.end = "01JAN2024 0600";
    m.unsteady.binary = true;
    // Section 6 (river station 2500): 111 ft at no flow, rising 0.5 ft per 1000 cfs.
    m.reaches[0].nodes[5].section.rating = {{111, 0}, {116, 10000}}; // (stage, flow)
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
    const SlotFile f(dir / "model.hyd01");
    const long first = f.i4(9), block = 13 + SECTIONS * 5;
    const long blocks = (f.slots() - (first - 1)) / block;
    ASSERT_EQ(blocks, WARM_UP + STEPS);
    for (long b = WARM_UP; b < blocks; ++b) {
        const long p = first + b * block + 13;
        const float z6 = f.r4(p + 5 * 5), q7 = f.r4(p + 6 * 5 + 1);
        EXPECT_NEAR(z6, 111 + 0.0005 * q7, 0.02) << "block " << b;
    }
}

} // namespace

#endif

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)
// The detailed output of a run over midnight: every table of computed stages is headed by its
// time in hours and by the date and time of day it stands for, the start of the run plus that
// time (the stages are those at the end of the step).
TEST(UnsteadyOutputs, DetailedTablesNameTheDateAndTimeOfTheirStages) {
    fixture::Model m = examples::prismatic_flood();
    fixture::UnsteadyFlow& u = m.unsteady;
    u.start = "01JAN2024 2330";
    u.end = "02JAN2024 0030";
    u.detailed = true;
    u.detail_window[1] = 24;
    const test_run::RunDir dir("uns_detailed_times");
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.unsteady.out << r.unsteady.err;
    const std::string heading = "COMPUTED STAGES AND DISCHARGES AT T =";
    int tables = 0;
    for (const std::string& l : e2e::text_lines(e2e::file_text(dir / "model.bco"))) {
        const std::size_t at = l.find(heading);
        if (at == std::string::npos) continue;
        const double t = std::strtod(l.c_str() + at + heading.size(), nullptr);
        if (t < 0) continue; // the warm-up steps have no time of day
        ++tables;
        const int minutes = static_cast<int>(std::lround(t * 60)) + 23 * 60 + 30;
        char want[64];
        std::snprintf(want, sizeof want, "HOURS - %2d/%2d/2024 AT TIME  %02d:%02d:00", 1,
                      1 + minutes / (24 * 60), minutes / 60 % 24, minutes % 60);
        EXPECT_NE(l.find(want), std::string::npos) << l << "\n expected " << want;
    }
    EXPECT_EQ(tables, 61);
}
#endif
