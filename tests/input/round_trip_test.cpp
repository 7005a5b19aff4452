// Random models within the limits, written by the fixture writer and read by the reader: every
// value the writer was given is found in its store, at the place that the running counts of the
// reader give it (computed here independently, from the model description).
#include "input/read_nodes.hpp"
#include "input/read_sections.hpp"
#include "read_harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using fixture::Model;

// One generator is seeded once and every draw moves it on, so a model depends on its seed and on
// the order of the calls. A draw added, dropped or moved changes whatever is drawn after it for
// the same seed. The standard fixes the output of mt19937 but not that of the distributions, so
// another standard library may build other models from the same seeds.
class Random {
public:
    explicit Random(unsigned seed) : g_(seed) {}
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_); }
    // The draw lies in [0, 1), so chance(0.3) is true for draws below 0.3. It uses up a draw
    // whichever way it falls.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g_) < p; }
    // A value with the given number of decimals, as surveyed data have.
    double value(double lo, double hi, int decimals) {
        return rounded(std::uniform_real_distribution<double>(lo, hi)(g_), decimals);
    }
    // Scales, rounds to a whole number and scales back: 12.3456 with 2 decimals gives 1234.56,
    // then 1235, then 12.35. Rounding can reach the upper bound that the raw draw stays below.
    static double rounded(double v, int decimals) {
        const double scale = std::pow(10.0, decimals);
        return std::round(v * scale) / scale;
    }

private:
    std::mt19937 g_;
};

// Builds one cross section by drawing its parts in a fixed order. Braced lists are evaluated from
// left to right, so the draws inside them keep their order too, which they would not do as plain
// function arguments.
fixture::Section random_section(Random& rnd) {
    fixture::Section x;
    const int lists = rnd.integer(1, 3);
    for (int l = 0; l < lists; ++l) {
        std::vector<fixture::Point> points;
        double station = rnd.value(-500, 500, 2);
        const int n = rnd.integer(2, 40);
        for (int i = 0; i < n; ++i) {
            points.push_back({station, rnd.value(-50, 900, 2)});
            // The step is at least 0.01, so the stations of a list rise strictly. The sum is
            // rounded again because adding two decimals in binary leaves a residue, and the
            // station would then no longer be a value of two decimals.
            station = Random::rounded(station + rnd.value(0.01, 60, 2), 2);
        }
        x.lists.push_back(points);
    }
    const auto& ground = x.lists[0];
    // The banks are picked from the stations of the first list, so they fall on ground points.
    // With 2 points the indexes are 0 and 1, with 40 they are 13 and 26; from two points up the
    // left index stays below the right one.
    x.bank_left = ground[ground.size() / 3].station;
    x.bank_right = ground[2 * ground.size() / 3].station;
    // Zero is a wanted outcome: it leaves the list empty, a case for which check_section expects a
    // row of its own.
    const int nn = rnd.integer(0, 20);
    double station = ground.front().station;
    for (int i = 0; i < nn; ++i) {
        x.n.push_back({station, rnd.value(0.01, 0.2, 3)});
        station = Random::rounded(station + rnd.value(0.01, 50, 2), 2);
    }
    x.n_heights = rnd.chance(0.1);
    // Station and elevation are drawn even when the levee is not given, because check_section
    // expects the station to be stored as written but the elevation to be UNSET.
    x.levee_left = {rnd.chance(0.3), rnd.value(-100, 100, 2), rnd.value(0, 900, 2)};
    x.levee_right = {rnd.chance(0.3), rnd.value(-100, 100, 2), rnd.value(0, 900, 2)};
    // The count is drawn in the loop's initialiser and so just once; a draw in the condition would
    // be repeated at each pass. The two ranges meet at 0, so an obstruction cannot end before it
    // starts.
    for (int i = rnd.integer(0, 4); i > 0; --i)
        x.obstructions.push_back({rnd.value(-100, 0, 2), rnd.value(0, 100, 2),
                                  rnd.chance(0.5) ? fixture::NO_TOP : rnd.value(0, 900, 2)});
    for (int i = rnd.chance(0.3) ? rnd.integer(1, 8) : 0; i > 0; --i)
        x.rating.push_back({rnd.value(0, 900, 2), rnd.value(0, 99999, 1)});
    x.rating_lower = rnd.chance(0.5);
    for (int i = rnd.integer(0, 10); i > 0; --i)
        x.ineffective.push_back(
            {rnd.value(-100, 0, 2), rnd.value(0, 100, 2), rnd.value(0, 900, 2), rnd.chance(0.5)});
    x.flow_distribution = rnd.chance(0.3);
    // A distribution is given either by stations or by slices. The station list gets at least one
    // entry, since check_section tells the two forms apart by whether that list is empty.
    if (x.flow_distribution) {
        if (rnd.chance(0.5))
            for (int i = rnd.integer(1, 12); i > 0; --i)
                x.distribution_stations.push_back(rnd.value(-500, 500, 2));
        else
            for (int& s : x.slices) s = rnd.integer(1, 45);
    }
    x.has_ice = rnd.chance(0.2);
    if (x.has_ice) {
        for (int s = 0; s < 3; ++s) {
            // A thickness is either exactly 0 or at least 0.1, so the test for > 0 in
            // check_section is clear cut. All three can be 0 while has_ice is true, and the
            // section then counts as having no ice.
            x.ice.thickness[s] = rnd.chance(0.3) ? 0 : rnd.value(0.1, 3, 2);
            x.ice.n[s] = rnd.value(0.01, 0.05, 3);
        }
        for (double& j : x.ice.jam) j = rnd.value(0, 10, 2);
        x.ice.jam_section = rnd.chance(0.5);
        x.ice.flag1 = rnd.chance(0.5);
        x.ice.flag3 = rnd.chance(0.5);
        x.ice.jam_real = rnd.value(0, 5, 2);
    }
    x.has_debris = rnd.chance(0.2);
    // Debris may be present with no rows at all; such a section still takes a debris table, with a
    // count of 0.
    for (int i = x.has_debris ? rnd.integer(0, 5) : 0; i > 0; --i)
        x.debris.push_back({rnd.value(-100, 100, 2), rnd.value(0, 10, 2), rnd.value(0, 20, 2),
                            rnd.value(0, 900, 2)});
    x.has_pilot = rnd.chance(0.2);
    x.pilot = {rnd.value(-50, 900, 2), rnd.value(1, 50, 2), rnd.value(0.01, 0.1, 3)};
    return x;
}

// Builds a chain of one to three reaches with their junctions, then the profiles, which need the
// final number of nodes. The number of profiles is drawn first, because boundaries and storage
// levels hold one value per profile.
Model random_model(unsigned seed) {
    Random rnd(seed);
    Model m;
    m.title = "Random model " + std::to_string(seed);
    const int nprof = rnd.integer(1, 4);
    const int nreach = rnd.integer(1, 3);
    int nodes = 0;
    for (int r = 0; r < nreach; ++r) {
        fixture::Reach reach;
        reach.river = "River " + std::to_string(rnd.integer(1, 99));
        reach.reach = "Reach " + std::to_string(r + 1);
        // The outer ends of the chain are external and the ends between reaches name a junction.
        // For three reaches, junction 1 joins the ends of reaches 1 and 2, and junction 2 those of
        // reaches 2 and 3.
        reach.upstream.external = r == 0;
        reach.downstream.external = r == nreach - 1;
        if (r > 0) reach.upstream.connection = r;
        if (r < nreach - 1) reach.downstream.connection = r + 1;
        for (fixture::ReachEnd* e : {&reach.upstream, &reach.downstream})
            for (int p = 0; p < nprof; ++p)
                e->boundary.push_back(
                    {rnd.integer(1, 4), rnd.value(0, 900, 2), rnd.value(0, 0.01, 5)});
        // The list has at least one row, whichever boundary types were drawn, because the test
        // takes its front() and back() when a type is the rating curve.
        for (fixture::ReachEnd* e : {&reach.upstream, &reach.downstream})
            for (int i = rnd.integer(1, 20); i > 0; --i)
                e->rating.push_back({rnd.value(0, 99999, 1), rnd.value(0, 900, 2)});
        // Eight nodes lower the station by at most 8 * 999 = 7992, so from 9000 it stays at 1008
        // or more and the station text has no sign.
        int station = rnd.integer(9000, 99999);
        for (int k = rnd.integer(2, 8); k > 0; --k) { // a reach has two nodes at least
            fixture::Node node;
            if (rnd.chance(0.15)) {
                node = fixture::storage_area("Area " + std::to_string(nodes + 1), {}, {});
                node.storage.header[0] = rnd.value(-10, 10, 2);
                node.storage.header[1] = rnd.value(-10, 10, 2);
                for (int p = 0; p < nprof; ++p) node.storage.wsel.push_back(rnd.value(0, 900, 2));
                for (int i = rnd.integer(0, 12); i > 0; --i)
                    node.storage.curve.push_back({rnd.value(0, 900, 2), rnd.value(0, 99999, 0)});
            } else {
                node.section = random_section(rnd);
                node.name = rnd.chance(0.5) ? "" : "Name " + std::to_string(nodes + 1);
            }
            // Stations fall downstream, as the reader requires of a reach.
            station -= rnd.integer(1, 999);
            node.station = std::to_string(station);
            for (double& l : node.lengths) l = rnd.value(0, 5000, 1);
            node.header_integer = rnd.integer(-99, 99);
            reach.nodes.push_back(node);
            ++nodes;
        }
        m.reaches.push_back(reach);
        // A junction is added with its downstream reach. Reach numbers count from 1, so at r = 1
        // it leads from reach 1 to reach 2, the same number that the two reach ends give as their
        // connection.
        if (r > 0) {
            fixture::Junction j;
            j.upstream = {r};
            j.downstream = {r + 1};
            j.value = rnd.value(0, 100, 2);
            for (auto& list : j.momentum_lists) list = {rnd.value(0, 90, 1)};
            m.junctions.push_back(j);
        }
    }
    for (int p = 0; p < nprof; ++p) {
        fixture::Profile profile{"PF " + std::to_string(p + 1), {}};
        // The first flow is at node 1 and later ones lie further down, each node at most once.
        // With 4 nodes and steps of 3 the flows are at 1 and 4; the next would be at 7, so the
        // loop ends.
        int from = 1;
        for (int i = rnd.integer(1, 6); i > 0 && from <= nodes; --i) {
            profile.flows.push_back({rnd.value(0.1, 99999, 1), from});
            from += rnd.integer(1, 3);
        }
        m.profiles.push_back(profile);
    }
    // Rows that the model starts with are dropped, so that entry i of this list is row i + 1 of
    // the store.
    m.coefficients.clear();
    for (int i = rnd.integer(1, 4); i > 0; --i)
        m.coefficients.push_back({rnd.value(0, 1, 2), rnd.value(0, 1, 2), rnd.integer(0, 50)});
    m.options.se_slope = rnd.value(0, 100, 1);
    m.options.se_dist = rnd.value(0.01, 5, 2);
    m.options.ntrials = rnd.integer(1, 50);
    m.subcritical = rnd.chance(0.5);
    m.mixed = !m.subcritical;
    return m;
}

// Reals as the store holds them: the value the writer was given, in the build's width.
Real as_read(double v) {
    // The expected value is narrowed just as the stored one is, which lets the checks ask for
    // exact equality. If Real is float, 0.1 as a double would not equal the stored 0.1.
    return static_cast<Real>(v);
}

// The counters are references because they run on from section to section. point, mann and
// stations hold the next free place and rise after use; rating, debris and distribution hold the
// last number taken and rise before use. A failed ASSERT leaves this function but not the test, so
// the counters then stop short and the sections after it may fail as well.
void check_section(const fixture::Section& x, int s, int& point, int& mann, int& rating,
                   int& debris, int& distribution, int& stations) {
    const ModData& d = MOD_DATA;
    ASSERT_EQ(d.XS_NLINE(s), int(x.lists.size()));
    for (std::size_t l = 0; l < x.lists.size(); ++l) {
        const auto& list = x.lists[l];
        const int line = int(l) + 1;
        // Both ends of a range are inclusive: a list of 5 points starting at place 11 has the
        // range 11 to 15, and the next list starts at 16.
        ASSERT_EQ(d.XS_SE_RANGE(s)(SE_RANGE::FIRST, line), point);
        ASSERT_EQ(d.XS_SE_RANGE(s)(SE_RANGE::LAST, line), point + int(list.size()) - 1);
        for (const auto& p : list) {
            EXPECT_EQ(d.SE_STA(point), as_read(p.station));
            EXPECT_EQ(d.SE_ELEV(point), as_read(p.elevation));
            ++point;
        }
    }
    ASSERT_EQ(d.XS_MANN_RANGE(s)(MANN_RANGE::FIRST), mann);
    // A section without rows of its own still takes one place, filled with 1, so the counter has
    // to rise here too or the following sections would be looked for one place too early.
    if (x.n.empty()) {
        EXPECT_EQ(d.MANN_N(mann), Real(1));
        ++mann;
    } else {
        EXPECT_EQ(d.XS_MANN_RANGE(s)(MANN_RANGE::HEIGHTS), x.n_heights ? 1 : 0);
        for (const auto& n : x.n) {
            EXPECT_EQ(d.MANN_STA(mann), as_read(n.station));
            EXPECT_EQ(d.MANN_N(mann), as_read(n.n));
            ++mann;
        }
    }
    EXPECT_EQ(d.XS_BANK_L(s), as_read(x.bank_left));
    EXPECT_EQ(d.XS_BANK_R(s), as_read(x.bank_right));
    const LeveeRecord& lv = d.XS_LEVEE(s)(1);
    EXPECT_EQ(bool(lv.L_DEFINED), x.levee_left.given);
    EXPECT_EQ(lv.L_STA, as_read(x.levee_left.station));
    EXPECT_EQ(lv.L_ELEV_IN, x.levee_left.given ? as_read(x.levee_left.elevation) : UNSET);
    EXPECT_EQ(lv.R_ELEV_IN, x.levee_right.given ? as_read(x.levee_right.elevation) : UNSET);

    int blocked = 0, obstructions = 0;
    for (const auto& o : x.obstructions) {
        // Drawn tops reach at most 900, so a value above this threshold can only be NO_TOP. The
        // one list is split into two stores, each numbered from 1: for top, none, top the last
        // entry is number 2 of XS_BLOCK, not 3.
        if (o.top > 3.0e38) {
            ++blocked;
            EXPECT_EQ(d.XS_CLIP_OWN(s).FROM(blocked), as_read(o.from));
            EXPECT_EQ(d.XS_CLIP_OWN(s).TO(blocked), as_read(o.to));
        } else {
            ++obstructions;
            EXPECT_EQ(d.XS_BLOCK(s).FROM(obstructions), as_read(o.from));
            EXPECT_EQ(d.XS_BLOCK(s).TOP(obstructions), as_read(o.top));
        }
    }
    EXPECT_EQ(d.XS_CLIP_OWN(s).N, blocked);
    EXPECT_EQ(bool(d.XS_CLIP_OWN(s).PRESENT), blocked > 0);
    EXPECT_EQ(d.XS_BLOCK(s).COUNT, obstructions);

    if (x.rating.empty()) {
        // Index 0 stands for no rating table, and the running count stays as it is.
        EXPECT_EQ(d.XS_RC_IDX(s), 0);
    } else {
        ASSERT_EQ(d.XS_RC_IDX(s), ++rating);
        const XsRatingRecord& rc = d.XS_RATING_TBL(rating);
        EXPECT_EQ(rc.NPT, int(x.rating.size()));
        EXPECT_EQ(bool(rc.LOWER_LIMIT), x.rating_lower);
        for (std::size_t i = 0; i < x.rating.size(); ++i) {
            EXPECT_EQ(rc.STAGE(long(i) + 1), as_read(x.rating[i].a));
            EXPECT_EQ(rc.FLOW(long(i) + 1), as_read(x.rating[i].b));
        }
    }
    const IneffRecord& in = d.XS_INEFF(s);
    EXPECT_EQ(in.COUNT, int(x.ineffective.size()));
    for (std::size_t i = 0; i < x.ineffective.size(); ++i) {
        EXPECT_EQ(in.LEFT(long(i) + 1), as_read(x.ineffective[i].left));
        EXPECT_EQ(in.ELEV(long(i) + 1), as_read(x.ineffective[i].elevation));
        EXPECT_EQ(bool(in.PERMANENT(long(i) + 1)), x.ineffective[i].permanent);
    }
    // Both forms take a column of QD_SET, marked 1 for stations and 2 for slices in its fifth row.
    // The running station place moves in the first form alone.
    if (x.flow_distribution) {
        ++distribution;
        EXPECT_EQ(d.QD_SET(1, distribution), s);
        if (!x.distribution_stations.empty()) {
            EXPECT_EQ(d.QD_SET(5, distribution), 1);
            EXPECT_EQ(d.QD_SET(2, distribution), stations);
            for (double st : x.distribution_stations) EXPECT_EQ(d.QD_STA(stations++), as_read(st));
        } else {
            EXPECT_EQ(d.QD_SET(5, distribution), 2);
            EXPECT_EQ(d.QD_SET(3, distribution), x.slices[1]);
        }
    }
    const IceRecord& ice = d.XS_ICE(s);
    bool any_ice = false;
    // Without ice the condition fails at once, so any_ice stays false and ICE_PRESENT must be
    // false. Thickness and n are stored one place further on than the ICE_IN flags: sub 0 is at 2
    // in the former and at 1 in the latter.
    for (int sub = 0; sub < 3 && x.has_ice; ++sub) {
        EXPECT_EQ(ice.ICE_THICK(sub + 2), as_read(x.ice.thickness[sub]));
        EXPECT_EQ(ice.ICE_N(sub + 2), as_read(x.ice.n[sub]));
        EXPECT_EQ(bool(ice.ICE_IN(sub + 1)), x.ice.thickness[sub] > 0);
        any_ice = any_ice || x.ice.thickness[sub] > 0;
    }
    EXPECT_EQ(bool(ice.ICE_PRESENT), any_ice);
    if (x.has_ice) {
        EXPECT_EQ(ice.JAM(4), as_read(x.ice.jam[3]));
        EXPECT_EQ(bool(ice.ICE_JAM), x.ice.jam_section);
        EXPECT_EQ(ice.JAM_REAL, as_read(x.ice.jam_real));
    }
    if (x.has_debris) {
        ASSERT_EQ(d.XS_DEBRIS(s)(1), ++debris);
        const DebrisRecord& db = d.DEBRIS_TBL(debris);
        EXPECT_EQ(db.NPIER, int(x.debris.size()));
        for (std::size_t i = 0; i < x.debris.size(); ++i)
            EXPECT_EQ(db.HALF_WIDTH(long(i) + 1), as_read(x.debris[i].half_width));
    }
    EXPECT_EQ(bool(d.XS_PILOT(s).PILOT_PRESENT), x.has_pilot);
    if (x.has_pilot) {
        EXPECT_EQ(d.XS_PILOT(s).PILOT_N, as_read(x.pilot.n));
    }
}

// The seeds are fixed, so a failure can be repeated from the seed in its trace. Each pass reads
// its model into the same global MOD_DATA, and the running counts below start anew with it.
TEST(RoundTrip, RandomModelsReadBackIntoTheValuesTheWriterWasGiven) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Model m = random_model(seed);
        const auto r = reading::read_model(m);
        ASSERT_TRUE(r.read()) << r.lines().at(0);
        const ModData& d = MOD_DATA;
        const int nprof = int(m.profiles.size());
        EXPECT_EQ(r.job.i(JC::PROFILES), nprof);
        for (int p = 1; p <= nprof; ++p) {
            const fixture::Profile& profile = m.profiles[std::size_t(p - 1)];
            EXPECT_EQ(MOD_PROFILE.name(p), profile.name);
            ASSERT_EQ(d.PROF_NQ(p), int(profile.flows.size()));
            for (std::size_t i = 0; i < profile.flows.size(); ++i) {
                EXPECT_EQ(d.PROF_Q(long(i) + 1, p), as_read(profile.flows[i].flow));
                EXPECT_EQ(d.PROF_Q_NODE(long(i) + 1, p), profile.flows[i].node);
            }
        }
        for (std::size_t i = 0; i < m.coefficients.size(); ++i)
            EXPECT_EQ(d.COEF_CE(long(i) + 1, 2), as_read(m.coefficients[i].b));

        // Counts that start at 0 hold the last number used and are raised before a comparison;
        // point, mann, stations and offset start at 1 and hold the next free place.
        int k = 0, point = 1, mann = 1, slot = 0, storage = 0, rating = 0, debris = 0;
        int distribution = 0, stations = 1, tables = 0, offset = 1, pending = 0;
        for (std::size_t ri = 0; ri < m.reaches.size(); ++ri) {
            const fixture::Reach& reach = m.reaches[ri];
            const ReachRecord& rr = d.REACH_S(long(ri) + 1);
            EXPECT_EQ(rr.river, reach.river);
            EXPECT_EQ(rr.reach_name, reach.reach);
            EXPECT_EQ(rr.first_node, k + 1);
            EXPECT_EQ(rr.last_node, k + int(reach.nodes.size()));
            for (const auto* e : {&reach.upstream, &reach.downstream}) {
                // The ends between reaches carry drawn boundaries as well, but they are joined by
                // a junction, so they take no rating table and must not raise the count.
                if (!e->external) continue;
                const bool up = e == &reach.upstream;
                bool curve = false;
                for (int p = 1; p <= nprof; ++p) {
                    const fixture::Boundary& b = e->boundary[std::size_t(p - 1)];
                    EXPECT_EQ(up ? rr.us_bc_type(p) : rr.ds_bc_type(p), b.type);
                    EXPECT_EQ(up ? rr.us_bc_b(p) : rr.ds_bc_b(p), as_read(b.value1));
                    EXPECT_EQ(up ? rr.us_bc_a(p) : rr.ds_bc_a(p), as_read(b.value2));
                    // A reach end takes one table however many of its profiles ask for a rating
                    // curve: if profiles 1 and 3 do, tables rises at profile 1 and the flag skips
                    // profile 3.
                    if (b.type != fixture::RATING_CURVE || curve) continue;
                    curve = true;
                    ++tables;
                    EXPECT_EQ(up ? rr.us_rating : rr.ds_rating, tables);
                    EXPECT_EQ(d.RC_NPT(tables), int(e->rating.size()));
                    EXPECT_EQ(d.RC_A(long(e->rating.size()), tables), as_read(e->rating.back().a));
                    EXPECT_EQ(d.RC_B(1, tables), as_read(e->rating.front().b));
                }
            }
            for (const fixture::Node& node : reach.nodes) {
                ++k;
                SCOPED_TRACE("node " + std::to_string(k));
                const NodeRecord& n = d.NODE(k);
                EXPECT_EQ(n.type, node.type);
                EXPECT_EQ(n.station, node.station);
                EXPECT_EQ(n.node_name, node.name);
                EXPECT_EQ(n.reach_name, reach.reach);
                EXPECT_EQ(n.reach, int(ri) + 1);
                EXPECT_EQ(n.header_int, node.header_integer);
                for (int i = 0; i < 3; ++i) EXPECT_EQ(n.reach_len(i + 1), as_read(node.lengths[i]));
                // The running results offset, by the rows of the node before.
                EXPECT_EQ(n.prev_result_offset, offset);
                // A section's rows wait in pending until the next node, so prev_result_offset lags
                // behind. If nodes 1 and 2 are sections, node 1 has 1 for both offsets, and node 2
                // has 1 as the previous offset and 1 plus the rows of node 1 as its own.
                offset += pending;
                EXPECT_EQ(n.result_offset, offset);
                if (node.type == fixture::STORAGE_NODE) {
                    EXPECT_EQ(n.kind_index, ++storage);
                    const StoRecord& a = d.STO_DATA(storage);
                    EXPECT_EQ(a.name, node.name);
                    EXPECT_EQ(a.R(STO::R_HEADER_2), as_read(node.storage.header[1]));
                    for (int p = 1; p <= nprof; ++p)
                        EXPECT_EQ(MOD_PROFILE.store(p, storage),
                                  as_read(node.storage.wsel[std::size_t(p - 1)]));
                    EXPECT_EQ(a.W(STO::W_NPT), int(node.storage.curve.size()));
                    for (std::size_t i = 0; i < node.storage.curve.size(); ++i) {
                        EXPECT_EQ(a.R(STO::R_ELEV + int(i)), as_read(node.storage.curve[i].a));
                        // The store holds the cube root of the volume, so 1000 is found as 10. The
                        // root is taken of the narrowed value, because rooting the double first
                        // could differ in the last digit.
                        EXPECT_EQ(a.R(STO::R_VOLUME + int(i)),
                                  std::cbrt(as_read(node.storage.curve[i].b)));
                    }
                    // Storage rows are added at once and not through pending, so the node that
                    // follows already has them in its previous offset.
                    offset += STORAGE_RESULT_ROWS;
                } else {
                    // Slots count cross sections only: for section, storage area, section the
                    // slots are 1 and 2, while the node numbers are 1 and 3.
                    EXPECT_EQ(n.xs_slot, ++slot);
                    check_section(node.section, slot, point, mann, rating, debris, distribution,
                                  stations);
                    pending = node.section.flow_distribution ? XS_RESULT_ROWS_DISTRIBUTION
                                                             : XS_RESULT_ROWS;
                }
            }
        }
        EXPECT_EQ(r.job.i(JC::NODES), k);
        // These counts name the next free place, not the number of places filled: after 12 points
        // SE_USED is 13.
        EXPECT_EQ(d.read(RCNT::SE_USED), point);
        EXPECT_EQ(d.read(RCNT::MANN_USED), mann);
        // When the last node is a cross section its rows are still in pending, and the expected
        // total leaves them out.
        EXPECT_EQ(d.read(RCNT::RESULT_OFFSET), offset);
        for (std::size_t j = 0; j < m.junctions.size(); ++j) {
            EXPECT_EQ(d.JUNC(long(j) + 1).header_real, as_read(m.junctions[j].value));
            EXPECT_EQ(d.JUNC(long(j) + 1).ds_reach(1), m.junctions[j].downstream[0]);
        }
    }
}

} // namespace
