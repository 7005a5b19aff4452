// Ice data of sections and ice jams.
#include "results/results_file.hpp"
#include "runtime/units.hpp"
#include "section_fixture.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/network_records.hpp"
#include "shell/stop_capture.hpp"
#include "tests/input/read_harness.hpp"
#include "tests/support/model_writer.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/ice_jam.hpp"
#include "xsection/ice_jam_pass.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace xs_test;

// A section with ice in all three subsections and the given thicknesses.
void give_ice(XS_WORK& xs, Real lob, Real ch, Real rob) {
    xs.ICE.ICE_PRESENT = true;
    xs.ICE.ICE_THICK(1) = ch;
    xs.ICE.ICE_THICK(2) = lob;
    xs.ICE.ICE_THICK(3) = ch;
    xs.ICE.ICE_THICK(4) = rob;
    for (int j = 1; j <= 4; ++j) xs.ICE.ICE_N(j) = Real(0.02);
    for (int j = 1; j <= 3; ++j) xs.ICE.ICE_IN(j) = true;
}

TEST(IceGet, RestoresComputedJamAndClearsSubsectionsWithoutIce) {
    struct Case {
        const char* what;
        bool computed;
        long xs_number;
        bool ice_in_lob;
        Real expect_lob, expect_ch;
        Real expect_n_ch;
    };
    const Case cases[] = {
        {"computed jam restored", true, 2, true, Real(2.5), Real(3.5), Real(0.05)},
        {"never computed keeps the given data", false, 2, true, Real(1), Real(1), Real(0.02)},
        {"subsection without ice becomes 0", true, 2, false, Real(0), Real(3.5), Real(0.05)},
        {"no profile slot: given data", true, 7, false, Real(0), Real(1), Real(0.02)},
    };
    for (const Case& c : cases) {
        Zeroed<XS_WORK> xs;
        give_ice(*xs, 1, 1, 1);
        xs->ICE.ICE_IN(1) = c.ice_in_lob;
        xs->XS_NUMBER = static_cast<I4>(c.xs_number);
        Vec1<WsProfRecord> records(3);
        WsProfRecord& r = records(2);
        r.i(WSP::JAM_COMPUTED) = c.computed ? -1 : 0;
        for (int j = 1; j <= 4; ++j) {
            r.r(WSP::ICE_THICK + j - 1) = j == 2 ? Real(2.5) : Real(3.5);
            r.r(WSP::ICE_N + j - 1) = Real(0.05);
        }
        ICE_GET(records, *xs);
        EXPECT_EQ(xs->ICE.ICE_THICK(2), c.expect_lob) << c.what;
        EXPECT_EQ(xs->ICE.ICE_THICK(3), c.expect_ch) << c.what;
        EXPECT_EQ(xs->ICE.ICE_N(3), c.expect_n_ch) << c.what;
    }
}

TEST(IceTopWidths, SeveralGroundLinesSpanTheSlices) {
    Zeroed<XS_WORK> xs;
    Zeroed<XS_RESULT> r;
    xs->LEFT_BANK = 10;
    xs->RIGHT_BANK = 30;
    r->TW_EFF = Fix1<Real, 4>{{40, 5, 20, 15}};
    r->PS_N = 2;
    r->XL(1) = 2;
    r->XR(1) = 20;
    r->XL(2) = 25;
    r->XR(2) = 27;
    Fix1<Real, 4> w{};
    xs->N_POINT_SETS = 1;
    ICE_TW(*xs, *r, w);
    EXPECT_EQ(w, r->TW_EFF);
    xs->N_POINT_SETS = 2;
    ICE_TW(*xs, *r, w);
    EXPECT_EQ(w(1), 25);
    EXPECT_EQ(w(3), 20);
    EXPECT_EQ(w(2), 5);
}

// Models of ice jams read as the steady program reads them.
constexpr double DEG = 0.017453292222222222;

struct JamParameters {
    double thickness = 1, ice_n = 0.04, sg = 0.92, phi = 45, porosity = 0.4, k1 = 0.33, vmax = 100;
    bool n_given = true, whole = true;
};

fixture::Node jam_section(const std::string& station, double bed, double width, double length,
                          bool jam, const JamParameters& p) {
    fixture::Node n = fixture::section(station, {length, length, length},
                                       {{0, bed + 30}, {0, bed}, {width, bed}, {width, bed + 30}},
                                       {{0, 0.03}}, 0, width);
    if (jam) {
        fixture::Section& s = n.section;
        s.has_ice = true;
        for (int k = 0; k < 3; ++k) {
            s.ice.thickness[k] = p.thickness;
            s.ice.n[k] = p.ice_n;
        }
        s.ice.specific_gravity = p.sg;
        s.ice.jam[0] = p.phi;
        s.ice.jam[1] = p.porosity;
        s.ice.jam[2] = p.k1;
        s.ice.jam[3] = p.vmax;
        s.ice.flag1 = p.n_given;
        s.ice.jam_section = true;
        s.ice.flag3 = p.whole;
    }
    return n;
}

// A wide rectangular channel (500 wide) on a slope of 0.0005: one open section, then SECTIONS
// jam sections 500 apart.
fixture::Model wide_channel(int sections, const JamParameters& p, int ntrials = 40) {
    fixture::Model m;
    m.title = "Ice jam";
    m.profiles = {{"PF 1", {{20000, 1}}}};
    m.options.a = 0.001;
    m.options.ntrials = ntrials;
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Ice River";
    r.reach = "Main";
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.0005)};
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.0005)};
    for (int k = 0; k <= sections; ++k) {
        const double bed = 0.25 * (sections - k);
        r.nodes.push_back(jam_section(std::to_string(500 * (sections - k) + 100), bed, 500,
                                      k == sections ? 0 : 500, k > 0, p));
    }
    return m;
}

// The model read into the model data, the water surfaces of a profile in a copy of the section
// profile records, and a results file holding the friction slope of every node.
struct JamRun {
    JobControl job{};
    Vec1<WsProfRecord> records;
    Mat2<I4> runs;
    Vec1<L4> converged;
    I4 count = 0;
    Zeroed<XS_WORK> xs1, xs2;
    Zeroed<XS_RESULT> res1, res2;

    explicit JamRun(const fixture::Model& m) {
        MOD_ICE::store.reset();
        const reading::Result r = reading::read_model(m);
        EXPECT_TRUE(r.read());
        job = r.job;
        job.i(JC::XS_SLOTS_USED) = MOD_DATA.read(RCNT::NXS_USED);
        job.i(JC::CURRENT_PROFILE) = 1;
        job.i(JC::FIRST_DATA_RECORD) = 1;
        job.i(JC::RECORDS_PER_PROFILE) = 10000;
        MD_JOB_C(job);
        // The step options the profile loop derives from the options record.
        MOD_DATA.STEP_OPT.WS_TOL = Real(m.options.a);
        MOD_DATA.STEP_OPT.TRIAL_LIMIT = m.options.ntrials;
        records = MOD_DATA.XS_PROF_WS;
    }
    ~JamRun() {
        rt::close_unit(RESULTS_UNIT, rt::CloseStatus::Delete);
        reading::reset_all();
        MOD_ICE::store.reset();
    }
    // Water surfaces DEPTH above the bed of every section.
    void water_at_depth(double depth) {
        NodeRecord node;
        for (I4 n = 1; n <= job.i(JC::NODES); ++n) {
            MD_XS_I(n, *xs1);
            MD_NODE(n, node);
            records(xs1->XS_NUMBER).r(WSP::CONTROL_WS) = xs1->ELEV.LOWEST(1) + Real(depth);
        }
    }
    // A results file whose step record of every node holds friction slope SF.
    void friction_slopes(Real sf) {
        rt::OpenOptions o;
        o.status = rt::OpenStatus::Scratch;
        o.access = rt::Access::Direct;
        o.form = rt::Form::Unformatted;
        o.recl = RESULTS_RECORD_BYTES;
        ASSERT_EQ(rt::open_unit(RESULTS_UNIT, o), 0);
        NodeRecord node;
        for (I4 n = 1; n <= job.i(JC::NODES); ++n) {
            MD_NODE(n, node);
            ResultRecord rec;
            rec.r4(4, sf);
            results_write(RESULTS_UNIT, RESULTS_FIRST_RECORD(job, node.result_offset) + 3, rec);
        }
    }
    void table() {
        ICE_NUM(MOD_DATA.REACH_S, job, *xs1, count, records);
        runs.resize(std::max(count, I4(1)), 4);
        converged.resize(std::max(count, I4(1)));
        ICE_ARAY(MOD_DATA.REACH_S, MOD_DATA.JUNC, runs, count, *xs1);
    }
    // Ice passes until the jams settle; the number of passes.
    int passes(int limit) {
        bool all = false;
        int k = 0;
        while (!all && k < limit) {
            ICE(runs, count, job, *xs1, *xs2, *res1, *res2, records, k == 0, converged, all);
            ++k;
        }
        return k;
    }
    Real thickness_of(I4 node) {
        MD_XS_I(node, *xs1);
        return records(xs1->XS_NUMBER).r(WSP::ICE_THICK + 2);
    }
    const WsProfRecord& record_of(I4 node) {
        MD_XS_I(node, *xs1);
        return records(xs1->XS_NUMBER);
    }
};

// The thickness at which the force balance of the jam is zero on the wide channel: G(t) = 0
// with the shear of the flow under the ice, solved here by bisection.
// The friction slope of the flow under the ice from its area and wetted perimeter.
using SlopeOf = std::function<double(double a, double wp)>;

double equilibrium_thickness(const JamParameters& p, const SlopeOf& sf, double sw, double depth,
                             double width) {
    const double tanphi = std::tan(p.phi * DEG);
    const double kp = std::pow(std::tan((p.phi * 0.5 + 45) * DEG), 2);
    const double rho = 62.4 * p.sg;
    const double gamma = (1 - p.porosity) * (1 - p.sg) * rho * 0.5 * 32.2;
    // Composite n of the bed and the ice underside.
    const double nc = std::pow(0.5 * (std::pow(p.ice_n, 1.5) + std::pow(0.03, 1.5)), 2.0 / 3.0);
    auto G = [&](double t) {
        const double h = depth - p.sg * t;   // depth under the ice
        const double a = width * h;          // flow area
        const double wp = 2 * width + 2 * h; // bed, ice underside and both walls
        const double ri = std::pow(p.ice_n / nc, 1.5) * a / wp;
        const double tau = 62.4 * 32.2 * ri * sf(a, wp); // shear under the ice
        return (tau / t + rho * 32.2 * sw) / (2 * kp * gamma) - tanphi * p.k1 * t / width;
    };
    double lo = 0.05, hi = 9;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (G(mid) > 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(IceJam, WideChannelSettlesAtTheThicknessOfZeroForceBalance) {
    const JamParameters p;
    JamRun run(wide_channel(25, p));
    run.water_at_depth(10);
    const Real sf = Real(0.0005);
    run.friction_slopes(sf);
    run.table();
    ASSERT_EQ(run.count, 1);
    EXPECT_EQ(run.runs(1, ICE_RUN::FIRST), 2);
    EXPECT_EQ(run.runs(1, ICE_RUN::LAST), 26);
    EXPECT_EQ(run.runs(1, ICE_RUN::NEXT), 0);
    const int passes = run.passes(100);
    EXPECT_LT(passes, 100);
    EXPECT_TRUE(run.converged(1));
    const double stored = double(float(sf)); // the results file holds 4-byte reals
    const double t_eq = equilibrium_thickness(
        p, [&](double, double) { return stored; }, 0.0005, 10, 500);
    // The first section keeps its given thickness; downstream the jam thickens to equilibrium.
    EXPECT_NEAR(run.thickness_of(2), 1.0, 1e-6);
    for (I4 n = 16; n <= 26; ++n) EXPECT_NEAR(run.thickness_of(n), t_eq, 0.05) << n;
    for (I4 n = 3; n <= 26; ++n) EXPECT_GE(run.thickness_of(n), run.thickness_of(n - 1) - 0.01);
    EXPECT_TRUE(flag_is_on(std::uint8_t(run.record_of(20).i(WSP::JAM_COMPUTED))));
    // With the jam computed, a fetched section carries it.
    MD_XS_I(20, *run.xs1);
    EXPECT_NEAR(run.xs1->ICE.ICE_THICK(3), t_eq, 0.05);
}

TEST(IceJam, PassLimitDeclaresTheChainConverged) {
    // Two trials of the standard step: the limit is trunc(2.5 x 2) = 5 passes.
    const JamParameters p;
    JamRun run(wide_channel(10, p, 2));
    run.water_at_depth(10);
    run.friction_slopes(Real(0.0005));
    run.table();
    EXPECT_EQ(run.passes(100), 6);
    EXPECT_TRUE(run.converged(1));
    int converged = 0;
    for (I4 n = 2; n <= 11; ++n)
        converged += flag_is_on(std::uint8_t(run.record_of(n).i(WSP::CONVERGED)));
    EXPECT_GT(converged, 0);
}

TEST(IceJam, WithoutAStoredSlopeManningsRelationIsUsed) {
    // The slope (Q n / (1.485919 A R^(2/3)))^2 of the section's own properties, as its
    // conveyance gives it.
    JamParameters p;
    JamRun run(wide_channel(25, p));
    run.water_at_depth(10);
    run.friction_slopes(UNSET);
    run.table();
    run.passes(100);
    const double nc = std::pow(0.5 * (std::pow(p.ice_n, 1.5) + std::pow(0.03, 1.5)), 2.0 / 3.0);
    const double t_eq = equilibrium_thickness(
        p,
        [&](double a, double wp) {
            const double v = 20000 * nc / (1.485919 * a * std::pow(a / wp, 2.0 / 3.0));
            return v * v;
        },
        0.0005, 10, 500);
    for (I4 n = 20; n <= 26; ++n) EXPECT_NEAR(run.thickness_of(n), t_eq, 0.05) << n;
}

TEST(IceJam, RoughnessFromThicknessAndVelocityLimit) {
    // The jam's n from its thickness and the depth under it.
    {
        JamParameters p;
        p.n_given = false;
        JamRun run(wide_channel(12, p));
        run.water_at_depth(10);
        run.friction_slopes(Real(0.0005));
        run.table();
        run.passes(100);
        for (I4 n : {5, 13}) {
            const WsProfRecord& r = run.record_of(n);
            const double t = r.r(WSP::ICE_THICK + 2), h = 10 - p.sg * t;
            const double expect = t > 1.5 ? 0.069 * std::pow(h, -0.23) * std::pow(t, 0.40)
                                          : 0.0593 * std::pow(h, -0.23) * std::pow(t, 0.77);
            EXPECT_NEAR(r.r(WSP::ICE_N + 2), expect, 1e-4) << n;
        }
    }
    // A jam that would push the velocity under it above the limit is thinned to it (never
    // below the given thickness).
    {
        JamParameters p;
        p.vmax = 4.6; // 20000 / (500 x 10) = 4 without ice; 4.6 under a jam 1.42 thick
        JamRun run(wide_channel(8, p));
        run.water_at_depth(10);
        run.friction_slopes(Real(0.0005));
        run.table();
        run.passes(100);
        const WsProfRecord& r = run.record_of(9);
        const double t = r.r(WSP::ICE_THICK + 2);
        EXPECT_NEAR(20000 / (500 * (10 - p.sg * t)), 4.6, 0.05);
        EXPECT_GE(t, 1.0);
        EXPECT_TRUE(flag_is_on(std::uint8_t(r.i(WSP::VELOCITY_LIMITED))));
    }
}

TEST(IceJam, RunsContinueAcrossAJunctionAlongTheirRiver) {
    const JamParameters p;
    fixture::Model m = wide_channel(3, p);
    fixture::Reach& upper = m.reaches[0];
    upper.reach = "Upper";
    upper.downstream.external = false;
    upper.downstream.connection = 1;
    // A tributary whose only jam section is its last: no run.
    fixture::Reach trib;
    trib.river = "Tributary";
    trib.reach = "Trib";
    trib.upstream.external = true;
    trib.upstream.boundary = {fixture::normal_depth(0.0005)};
    trib.downstream.connection = 1;
    trib.nodes = {jam_section("900", 2, 100, 500, false, p),
                  jam_section("800", 2, 100, 0, true, p)};
    fixture::Reach lower;
    lower.river = "Ice River";
    lower.reach = "Lower";
    lower.upstream.connection = 1;
    lower.downstream.external = true;
    lower.downstream.boundary = {fixture::normal_depth(0.0005)};
    lower.nodes = {jam_section("90", 0, 500, 500, true, p), jam_section("80", 0, 500, 500, true, p),
                   jam_section("70", 0, 500, 0, false, p)};
    m.reaches = {upper, trib, lower};
    fixture::Junction j;
    j.upstream = {1, 2};
    j.downstream = {3};
    j.lengths = {100, 100};
    m.junctions = {j};
    m.profiles = {{"PF 1", {{20000, 1}, {100, 5}, {20100, 7}}}};
    JamRun run(m);
    // The job set-up pairs the junction's reaches of one river.
    MOD_DATA.JUNC(1).main_stem(1) = 1;
    MOD_DATA.JUNC(1).main_stem(2) = 3;
    run.table();
    ASSERT_EQ(run.count, 3); // two runs, and the tributary's lone jam section
    EXPECT_EQ(run.runs(1, ICE_RUN::FIRST), 2);
    EXPECT_EQ(run.runs(1, ICE_RUN::LAST), 4);
    EXPECT_EQ(run.runs(1, ICE_RUN::NEXT), 2);
    EXPECT_EQ(run.runs(1, ICE_RUN::PREVIOUS), 0);
    EXPECT_EQ(run.runs(2, ICE_RUN::FIRST), 7);
    EXPECT_EQ(run.runs(2, ICE_RUN::LAST), 8);
    EXPECT_EQ(run.runs(2, ICE_RUN::NEXT), 0);
    EXPECT_EQ(run.runs(2, ICE_RUN::PREVIOUS), 1);
    EXPECT_EQ(run.runs(3, ICE_RUN::FIRST), 0);
    // Without the pairing the run ends at its reach.
    MOD_DATA.JUNC(1).main_stem(1) = 2;
    run.table();
    EXPECT_EQ(run.runs(1, ICE_RUN::NEXT), 0);
    EXPECT_EQ(run.runs(2, ICE_RUN::PREVIOUS), 0);
    // One pass marches the chain from the first run into the second, and tells the status.
    MOD_DATA.JUNC(1).main_stem(1) = 1;
    run.table();
    run.water_at_depth(10);
    run.friction_slopes(Real(0.0005));
    bool all = true;
    ICE(run.runs, run.count, run.job, *run.xs1, *run.xs2, *run.res1, *run.res2, run.records, true,
        run.converged, all);
    EXPECT_FALSE(all);
    EXPECT_TRUE(flag_is_on(std::uint8_t(run.record_of(8).i(WSP::JAM_COMPUTED))));
    EXPECT_FALSE(flag_is_on(std::uint8_t(run.record_of(6).i(WSP::JAM_COMPUTED))));
    std::string text = " Ice jam calculations, iteration    1";
    text.resize(80, ' ');
    EXPECT_EQ(std::string(MWR::data().description.view()), text);
}

TEST(IceJam, JamDataWithoutMeaningStopTheRun) {
    struct Case {
        const char* what;
        double porosity, sg, vmax;
        std::string line;
    };
    const Case cases[] = {
        {"porosity", 1.0, 0.92, 100,
         " the porosity of the jam is 1.0; it must lie from 0 to below 1"},
        {"specific gravity", 0.4, 1.0, 100,
         " the specific gravity of the ice is 1.0; it must lie between 0 and 1"},
        {"largest velocity", 0.4, 0.92, 0,
         " the largest velocity under the jam is 0.0; it must be above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JamParameters p;
        p.porosity = c.porosity;
        p.sg = c.sg;
        p.vmax = c.vmax;
        JamRun run(wide_channel(3, p));
        run.water_at_depth(10);
        run.friction_slopes(Real(0.0005));
        run.table();
        const std::vector<std::string> lines = shell_test::fatal_lines([&] { run.passes(1); });
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "The ice jam cannot be computed at river station 1100 of reach Main:");
        EXPECT_EQ(lines[1], c.line);
    }
}

} // namespace
