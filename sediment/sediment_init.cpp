/*
 * Prepares the sediment records before a run starts: class ranges and options, the section rows of
 * each sediment reach, neighbour links, bed levels and areas, transport records, starting bed
 * masses, stored ground lines and boundary loads. SED_DATA_INIT drives the steps, and their order
 * matters because they pass results to each other through MOD_SED: rows come first, then
 * neighbours, then transport records, then a walk over those records. A capacity run stops once
 * viscosity, rows and station limits are set; the rest serves a movable-bed run. A section is
 * known by its slot, the one index into the station, series and section records.
 */
#include "sediment/sediment_init.hpp"

#include "runtime/format_io.hpp"
#include "sediment/grain_physics.hpp"
#include "sediment/reach_transport.hpp"
#include "sediment/section_hydraulics.hpp"
#include "sediment/section_step.hpp"
#include "sediment/sediment_run.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/crossing_fields.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/table_search.hpp"
#include "tovlib/date_text.hpp"
#include "xsection/ground_summary.hpp"

#include <algorithm>
#include <string>

namespace {

// Unit weights of clay and silt in the bed (tons per cubic foot).
constexpr R8 CLAY_WEIGHT = 0.015;
constexpr R8 SILT_WEIGHT = 0.0325;
// Bed areas are measured at a water surface this far above the section's highest ground.
constexpr Real REFERENCE_RISE = 4;
// Smallest erodible depth, and the bed stands at its floor within this height of it.
constexpr R8 MIN_ERODIBLE = 0.01;
constexpr R8 AT_FLOOR = 0.005;
// The run's debug level is the digit of a fourth node named "LOGn".
constexpr int DEBUG_NODE = 4;
constexpr int DEBUG_MAX = 5;
constexpr int DEBUG_UNIT = 9;
// Room a movable-bed line keeps for points that walls may add.
constexpr int LINE_ROOM_MIN = 10, LINE_ROOM_MAX = 50;

// Numbers the message lines from 1 and passes their count to MWR_L_ALL, which must not come back
// here. The checks in check_run rely on that: they have no branch for carrying on after a failed
// test.
[[noreturn]] void input_error(std::initializer_list<std::string_view> extra) {
    int n = 0;
    MWR::line(++n) = " Error in the sediment data of the movable-bed run";
    for (std::string_view e : extra) MWR::line(++n) = e;
    MWR_L_ALL(n);
}

std::string number(double v) {
    return rt::format("(G12.5)", v);
}

bool node_ok(int n) {
    return n >= 1 && n <= MOD_DATA.NODE.size();
}

// A node number outside the table gives 0, so a caller may ask for the neighbour before the first
// node or after the last. Callers must test the slot for at least 1 before they index with it.
int slot_of(int node) {
    return node_ok(node) ? MOD_DATA.NODE(node).xs_slot : 0;
}

// These two node types are the ones that SED_DATA_INIT2 gives a row in a sediment reach; a walk
// along the sections passes over the others.
bool walk_node(int node) {
    if (!node_ok(node)) return false;
    const int t = MOD_DATA.NODE(node).type;
    return t == NT::CROSS_SECTION || t == NT::BRIDGE;
}

// The network reach that holds a node.
int network_reach_of(const JobControl& job, int node) {
    const auto& R = MOD_DATA.REACH_S;
    for (int r = 1; r <= std::min<long>(job.i(JC::REACHES), R.size()); ++r)
        if (R(r).first_node <= node && node <= R(r).last_node) return r;
    return 0;
}

// Both end nodes are left out and their order does not matter: for 4 and 7 it looks at 5 and 6,
// and for two adjacent nodes it returns false.
bool walk_node_between(int a, int b) {
    for (int n = std::min(a, b) + 1; n < std::max(a, b); ++n)
        if (walk_node(n)) return true;
    return false;
}

// Stricter than a test of the type alone: the bridge index must also lie inside BR_DATA. bridge_of
// indexes without a test, so this has to be true before it is called.
bool bridge_node(int node) {
    return node_ok(node) && MOD_DATA.NODE(node).type == NT::BRIDGE &&
           MOD_DATA.NODE(node).kind_index >= 1 &&
           MOD_DATA.NODE(node).kind_index <= MOD_DATA.BR_DATA.size();
}

const BrRecord& bridge_of(int node) {
    return MOD_DATA.BR_DATA(MOD_DATA.NODE(node).kind_index);
}

SedXsRecord& xs_of(int slot) {
    return MOD_SED.xs(slot);
}

Real channel_length(int node) {
    return node_ok(node) ? MOD_DATA.NODE(node).reach_len(2) : Real(0);
}

// Stops the run at the first input value that later steps could not work with. The transport
// functions and the shear method are looked at in reach 1 only, because SED_DATA_INIT copies them
// from there to the other reaches straight after this call.
void check_run(const JobControl& job) {
    const ModSed& s = MOD_SED;
    const int nreach = job.i(JC::SEDIMENT_REACHES);
    if (nreach >= 1) {
        const SedReachRecord& first = s.reach(1);
        bool any = false;
        for (int f = 1; f <= SED_FUNCTIONS; ++f) any = any || bool(first.function(f));
        if (!any)
            input_error({" No transport function is selected for the sediment transport run"});
        // The negated comparison also stops a value that is not a number, which a plain test for 1
        // or less would let through. The unit weight, durations and increments below are tested in
        // the same form.
        if (!(SED_REACH::gravity(first) > 1))
            input_error({" The specific gravity of the sediment is " + number(first.T2),
                         " It must be greater than 1"});
        // The unit weight turns volumes into tons for the starting bed masses and is a divisor in
        // the coverage factors, so zero would leave the run with no bed.
        if (!(SED_REACH::unit_weight(first) > 0))
            input_error({" The unit weight of the bed material is " + number(first.P(2)),
                         " It must be greater than 0"});
        // A method without a grain shear velocity would hand the functions the missing marker.
        if (first.shear > 2)
            input_error({" The grain shear method is " + std::to_string(first.shear),
                         " It must be 0 (none), 1 (Toffaleti) or 2 (Manning-Strickler)"});
    }
    const int nprof = job.i(JC::PROFILES);
    // An entry's increments end at its end: a duration that is not positive gives no time to
    // compute, and an increment that is not positive would never reach the end.
    for (int k = 1; k <= std::min<long>(nprof, s.flow_1.size()); ++k)
        if (!(s.flow_1(k) > 0))
            input_error({" The duration of flow-series entry " + std::to_string(k) + " is " +
                             number(s.flow_1(k)) + " hours",
                         " It must be greater than 0"});
    for (int k = 1; k <= std::min<long>(nprof, s.flow_2.size()); ++k)
        if (!(s.flow_2(k) > 0))
            input_error({" The computation increment of flow-series entry " + std::to_string(k) +
                             " is " + number(s.flow_2(k)) + " hours",
                         " It must be greater than 0"});
    for (int l = 1; l <= s.load.size(); ++l)
        if (s.load(l).rating_points < 1 && !s.load(l).not_attached)
            input_error({" Boundary load " + std::to_string(l) + " at node " +
                         std::to_string(s.load(l).node) +
                         " gives no rating point to divide its load into grain classes"});
}

// A capacity reach whose subdivision method sets no transport depth and width: the functions
// that need them give its sections no capacity, and the run says so once for the reach.
void warn_subdivision(const ModSed& sed, int nreach) {
    for (int r = 1; r <= nreach; ++r) {
        const int method = SED_REACH::subdivision(sed.reach(r));
        if (method >= 1 && method <= 3) continue;
        mwr_show({" Warning: sediment reach " + std::string(sed.reach(r).name.trimmed()) +
                  ": subdivision method " + std::to_string(method) +
                  " is not 1-3, no depth or width"});
    }
}

} // namespace

// Forces the class range into the grain table, because loops index with it. Sand is at most
// classes 6 to 10: finest 3 and coarsest 9 give sand 6 to 9. If the coarsest class is 4,
// first_sand is 6 and last_sand is 4, an empty range that a loop from first to last passes over.
void sed_class_range(ModSed& sed) {
    SedRun& run = sed.run;
    run.first_class = std::clamp(sed.finest, 1, SED_GRAIN_CLASSES);
    run.last_class = std::clamp(sed.coarsest, 1, SED_GRAIN_CLASSES);
    // The copy of the coarsest class takes precedence once it is set; a copy below 1 means it was
    // not set, and the coarsest class itself is the bound.
    run.class_bound =
        std::clamp(sed.coarsest_copy >= 1 ? sed.coarsest_copy : sed.coarsest, 1, SED_GRAIN_CLASSES);
    run.first_nc = std::max(6, run.first_class);
    run.first_sand = std::max(6, run.first_class);
    run.last_sand = std::min(10, run.last_class);
}

// Turns the stored input fields into the options of the run. It has to follow sed_class_range,
// since the cohesive and clay switches at the end compare first_class with the last clay and silt
// classes.
void sed_run_options(ModSed& sed) {
    SedRun& run = sed.run;
    // At least one substep is kept, so an input of 0 still computes each increment once.
    run.substeps = std::max(1, sed.run_int(1));
    run.pass_through = sed.run_int(2) != 0;
    run.volume_correction = bool(sed.run_c_one);
    run.min_adjust = std::max(R8(0), sed.run_real);
    run.threshold = sed.bed_threshold;
    run.output_interval = sed.output_interval;
    run.shear_option = bool(sed.module_logical);
    run.active_layer = bool(sed.method_k_other);
    // The loop does not stop at the first option set, so the highest one wins: options 2 and 4
    // together give rule 4, and no option gives rule 0. The mixing rule below works the same way,
    // but falls back to 3.
    run.thickness_rule = 0;
    for (int i = 1; i <= 5; ++i)
        if (bool(sed.method_m(i))) run.thickness_rule = i;
    run.thickness_factor = sed.method_real;
    run.mixing_rule = 3;
    for (int i = 1; i <= 2; ++i)
        if (bool(sed.method_n(i))) run.mixing_rule = i;
    run.mixing_weight = sed.method_x;
    run.shields = sed.transport_parameter;
    // Zero or a negative stress is replaced by the unset marker, so later code can tell a missing
    // reference stress from a real one.
    run.ref_stress = sed.transport_real > 0 ? sed.transport_real : R8(UNSET);
    run.last_clay = std::max(1, sed.n_clay);
    // The silt bound cannot fall below the clay bound, which is itself at least 1. With 1 clay
    // class and 5 clay and silt classes, a run whose finest class is 5 or less counts as cohesive,
    // and one whose finest class is 1 also has clay.
    run.last_silt = std::clamp(sed.n_clay_silt, run.last_clay, SED_GRAIN_CLASSES);
    run.cohesive = bool(sed.silt_or_clay) || run.first_class <= run.last_silt;
    run.clay = bool(sed.clay) || run.first_class <= run.last_clay;
    run.debug_unit = DEBUG_UNIT;
}

// Builds the stations that divide a section into left strip, movable bed and right strip;
// st.channel is the index of the bed's left station, and the next entry is its right one. With
// limits 100 and 200 on ground from 0 to 300 the stations are 0, 100, 200, 300 and channel is 2.
// With limits at the ground's ends only two stations remain and channel is 1.
void SED_DATA_INIT2B2(const SedReachRecord&, int slot, const XS_WORK& xs) {
    SedStationRecord& st = MOD_SED.station(slot);
    const SedSeriesRecord& limits = MOD_SED.series(slot);
    R8 left = limits.R(SED_LIMIT::R_LIMIT_1), right = limits.R(SED_LIMIT::R_LIMIT_2);
    // Limits that make no band were not given: the bank stations bound the movable bed.
    if (!(right > left)) {
        left = xs.LEFT_BANK;
        right = xs.RIGHT_BANK;
    }
    st = SedStationRecord{};
    st.n = 2;
    st.channel = 1;
    st.sta(1) = left;
    st.sta(2) = right;
    // The limits are kept a second time because the entries of sta move up by one when a left
    // strip is added below.
    st.limit_read(1) = left;
    st.limit_read(2) = right;
    const SE_LINE& g = xs.PS(1);
    if (g.N < 1) return;
    // The stations move from the highest index down; in the other order the left limit would
    // overwrite the right one before it was copied.
    if (left > g.STA(1)) {
        st.sta(3) = st.sta(2);
        st.sta(2) = st.sta(1);
        st.sta(1) = g.STA(1);
        st.channel = 2;
        st.n = 3;
    }
    // The last station is addressed through st.n, so this works whether or not a left strip was
    // added. A limit at or beyond the ground's end adds no right strip.
    if (st.sta(st.n) < g.STA(g.N)) {
        ++st.n;
        st.sta(st.n) = g.STA(g.N);
    }
}

// Appends one row to the reach's section table: node, slot and, for a bridge, the slot of its
// second face, otherwise 0. For a cross section the caller must already have loaded xs; bridge
// faces are loaded here one after the other. SED_DATA_INIT2 must have set n_positions to zero
// before the first call.
void SED_DATA_INIT2B(JobControl& job, int r, int node, XS_WORK& xs) {
    SedReachRecord& reach = MOD_SED.reach(r);
    const NodeRecord& nd = MOD_DATA.NODE(node);
    const bool transport = job.l(JC::SEDIMENT_TRANSPORT);
    int slots[2] = {0, 0};
    int count = 1;
    if (nd.type == NT::BRIDGE) {
        BrRecord br;
        MD_BR(nd.kind_index, br);
        slots[0] = br.W(BR::W_FACE);
        slots[1] = br.W(BR::W_FACE + 1);
        count = 2;
    } else {
        slots[0] = nd.xs_slot;
    }
    const int row = ++reach.n_positions;
    if (row > reach.nsec.extent2()) reach.nsec.resize(3, row);
    reach.nsec(1, row) = node;
    reach.nsec(2, row) = slots[0];
    reach.nsec(3, row) = count == 2 ? slots[1] : 0;
    for (int i = 0; i < count; ++i) {
        const int slot = slots[i];
        // A slot out of range keeps its row in the table but gets no stations, so SED_DATA_INIT3
        // and SED_DATA_INIT4 test the slots again before they use them.
        if (slot < 1 || slot > MOD_SED.station.size()) continue;
        if (nd.type == NT::BRIDGE) MD_NXS_I(node, slot, xs);
        SED_DATA_INIT2B2(reach, slot, xs);
        if (transport && slot <= MOD_SED.xs.size()) {
            SedXsRecord& x = xs_of(slot);
            // Side 1 is an ordinary section or the upstream face of a bridge, side 2 the
            // downstream face.
            x.side = i + 1;
            x.node = node;
            x.own = slot;
            const SedStationRecord& st = MOD_SED.station(slot);
            x.bed_left = st.sta(st.channel);
            x.bed_right = st.sta(st.channel + 1);
        }
    }
}

// Walks the reach's nodes in ascending order, so neighbouring rows are neighbouring sections;
// SED_DATA_INIT3 relies on this when it takes the row before as upstream and the row after as
// downstream. The row count starts again from zero, so a repeated call rebuilds the table instead
// of adding to it.
void SED_DATA_INIT2(JobControl& job, int r, XS_WORK& xs) {
    SedReachRecord& reach = MOD_SED.reach(r);
    reach.n_positions = 0;
    for (int n = std::max(reach.first_node, 1);
         n <= std::min<int>(reach.last_node, MOD_DATA.NODE.size()); ++n) {
        const int t = MOD_DATA.NODE(n).type;
        if (t == NT::CROSS_SECTION) {
            MD_XS_I(n, xs);
            SED_DATA_INIT2B(job, r, n, xs);
        } else if (t == NT::BRIDGE) {
            SED_DATA_INIT2B(job, r, n, xs);
        }
    }
    // Bed area covered by one unit of weight of class k, spread two mean diameters thick: a unit
    // weight of 0.05 and a mean of 0.01 give 1 / (2 * 0.05 * 0.01) = 1000. A missing weight or
    // diameter gives 0 instead of a division by zero.
    const R8 gamma = reach.P(2);
    for (int k = 1; k <= SED_GRAIN_CLASSES; ++k) {
        const R8 gm = MOD_SED.grain(k, SED_CLASS::MEAN);
        reach.coverage(k) = gamma > 0 && gm > 0 ? 1 / (2 * gamma * gm) : 0;
    }
}

// Links each section to the nodes above and below it, where 0 means no neighbour. It reads the
// rows of the reach before and the reach after, so SED_DATA_INIT2 must have run for all reaches.
// The zeros left at the ends decide in SED_DATA_INIT4 where transport records begin and close.
void SED_DATA_INIT3(JobControl& job) {
    ModSed& s = MOD_SED;
    const int nreach = std::min<long>(job.i(JC::SEDIMENT_REACHES), s.reach.size());
    for (int r = 1; r <= nreach; ++r) {
        SedReachRecord& reach = s.reach(r);
        const int n = reach.n_positions;
        if (n < 1) continue;
        const int holder = network_reach_of(job, reach.nsec(1, 1));
        const int net_first = holder ? MOD_DATA.REACH_S(holder).first_node : 0;
        const int net_last = holder ? MOD_DATA.REACH_S(holder).last_node : 0;
        // Both faces of a bridge receive the same pair of nodes: their neighbours are the sections
        // outside the bridge, not each other.
        auto set = [&](int row, int us, int ds) {
            for (int c = 2; c <= 3; ++c) {
                const int slot = reach.nsec(c, row);
                if (slot < 1 || slot > s.xs.size()) continue;
                s.xs(slot).us_node = us;
                s.xs(slot).ds_node = ds;
            }
        };
        for (int row = 1; row <= n; ++row) {
            int us = 0, ds = 0;
            if (row > 1) us = reach.nsec(1, row - 1);
            if (row < n) ds = reach.nsec(1, row + 1);
            // The first row may link back into the previous sediment reach, but only within the
            // same network reach and with no section or bridge left between them. If that reach
            // ends at node 12 and this one starts at 14, a culvert at 13 allows the link, while a
            // cross section at 13 breaks it. The last row is treated alike towards the next reach.
            if (row == 1 && r > 1) {
                const SedReachRecord& prev = s.reach(r - 1);
                const int last = prev.n_positions >= 1 ? prev.nsec(1, prev.n_positions) : 0;
                if (last >= 1 && last >= net_first && !walk_node_between(last, reach.nsec(1, 1)))
                    us = last;
            }
            if (row == n && r < nreach) {
                const SedReachRecord& next = s.reach(r + 1);
                const int first = next.n_positions >= 1 ? next.nsec(1, 1) : 0;
                if (first >= 1 && first <= net_last && !walk_node_between(reach.nsec(1, n), first))
                    ds = first;
            }
            set(row, us, ds);
        }
    }
}

// Fills distances, bridge pairs, bed levels and reference areas for each section, then joins
// consecutive sediment reaches into transport records. It needs the station limits from
// SED_DATA_INIT2 and the neighbours from SED_DATA_INIT3.
void SED_DATA_INIT4(JobControl& job, XS_WORK& xs, XS_RESULT& res) {
    ModSed& s = MOD_SED;
    SedRun& run = s.run;
    SedWork& w = SED_WORK;
    MS_INIT_SED_STRUC(job.i(JC::JUNCTIONS), job.i(JC::STORAGE_READ));
    U_XS_O(res);
    run.first_sand = std::max(6, s.finest);
    run.last_sand = std::min(10, s.coarsest);
    run.debug_level = 0;
    run.debug_unit = DEBUG_UNIT;
    if (job.i(JC::NODES) >= DEBUG_NODE && MOD_DATA.NODE.size() >= DEBUG_NODE) {
        const Text<16>& name = MOD_DATA.NODE(DEBUG_NODE).node_name;
        const char d = name.at1(4);
        if (name.view().substr(0, 3) == "LOG" && d >= '0' && d <= char('0' + DEBUG_MAX))
            run.debug_level = d - '0';
    }
    const int nreach = std::min<long>(job.i(JC::SEDIMENT_REACHES), s.reach.size());
    int ntran = 0;
    for (int r = 1; r <= nreach; ++r) {
        SedReachRecord& reach = s.reach(r);
        for (int row = 1; row <= reach.n_positions; ++row) {
            const int node = reach.nsec(1, row);
            // Each row without an upstream neighbour starts a transport record, and this count
            // sets how many records are created further down. Looking at the first slot is enough,
            // since both faces of a bridge share their neighbours.
            if (reach.nsec(2, row) >= 1 && reach.nsec(2, row) <= s.xs.size() &&
                s.xs(reach.nsec(2, row)).us_node == 0)
                ++ntran;
            for (int column = 2; column <= 3; ++column) {
                const int slot = reach.nsec(column, row);
                if (slot < 1 || slot > s.xs.size()) continue;
                SedXsRecord& x = s.xs(slot);
                x.paired = false;
                x.paired_node = node;
                x.paired_xs = x.own == 1 ? 2 : 1;
                // A channel length is stored with the node at its upstream end. The distance above
                // a section therefore comes from its upstream neighbour and the distance below
                // from its own node.
                x.us_length = x.us_node >= 1 ? channel_length(x.us_node) : Real(0);
                x.ds_length = channel_length(node);
                if (bridge_node(node)) {
                    // A bridge face: its distances are the bridge's.
                    const BrRecord& br = bridge_of(node);
                    MD_NXS_I(node, slot, xs);
                    x.near(SED_NEAR::INSIDE_BRIDGE) = true;
                    x.near(column == 2 ? SED_NEAR::BRIDGE_US_FACE : SED_NEAR::BRIDGE_DS_FACE) =
                        true;
                    // The bridge record holds three distances in a row: from the section above to
                    // the upstream face, between the faces, and from the downstream face to the
                    // section below. The middle one is the downstream length of the first face and
                    // the upstream length of the second.
                    x.us_length = column == 2 ? br.R(BR::R_LENGTH_1) : br.R(BR::R_LENGTH);
                    x.ds_length = column == 2 ? br.R(BR::R_LENGTH) : br.R(BR::R_LENGTH_2);
                } else {
                    MD_XS_I(node, xs);
                    // A section beside a bridge moves the bed of the bridge's face on its side with
                    // its own, and its distance to the bridge is the bridge's.
                    if (bridge_node(x.us_node)) {
                        const BrRecord& br = bridge_of(x.us_node);
                        x.near(SED_NEAR::NEXT_TO_BRIDGE) = x.near(SED_NEAR::BRIDGE_US) = true;
                        x.paired = true;
                        x.paired_node = x.us_node;
                        x.paired_xs = br.W(BR::W_FACE + 1);
                        x.us_length = br.R(BR::R_LENGTH_2);
                    }
                    // This block comes second, so a section standing between two bridges is paired
                    // with the face of the downstream one. The flags and distances of both bridges
                    // are kept.
                    if (bridge_node(x.ds_node)) {
                        const BrRecord& br = bridge_of(x.ds_node);
                        x.near(SED_NEAR::NEXT_TO_BRIDGE) = x.near(SED_NEAR::BRIDGE_DS) = true;
                        x.paired = true;
                        x.paired_node = x.ds_node;
                        x.paired_xs = br.W(BR::W_FACE);
                        x.ds_length = br.R(BR::R_LENGTH_1);
                    }
                }
                // Reference elevation: above every ground line of the section.
                Real top = -UNSET;
                // The first and the last point set are both searched; for a section with a single
                // set this reads the same line twice without changing the result. A highest point
                // of 112 puts the reference elevation at 116.
                const SE_LINE& g = xs.PS(1);
                for (int i = 1; i <= g.N; ++i) top = std::max(top, g.ELEV(i));
                const int lastset = std::clamp(xs.N_POINT_SETS, 1, 3);
                const SE_LINE& l = xs.PS(lastset);
                for (int i = 1; i <= l.N; ++i) top = std::max(top, l.ELEV(i));
                x.ref_elev = top + REFERENCE_RISE;
                ElevSummary summary{};
                bool flag = false;
                SE_ELMIN(xs, Real(x.bed_left), Real(x.bed_right), summary, flag);
                x.bed_low_initial = x.bed_low = x.bed_low_update = summary.LOWEST(1);
                // SED_Q_DIST fills the scratch record at the reference elevation, and both the
                // width routine and the bed area read it, so it has to come first and nothing may
                // reuse the record in between.
                SED_Q_DIST(Real(x.ref_elev), 1, xs, res, w.comp, reach, w.scratch, s.station(slot));
                SED_XSEC_WIDTH(w.scratch, s.station(slot), x);
                x.bed_xs_area = x.bed_xs_area_2 = w.scratch.res.S.A(1);
                // The floor is given either as an elevation or as a depth. With the lowest bed
                // point at 100, a floor elevation of 95 gives a depth of 5, while 101 is lowered
                // to 99.99 to keep the smallest depth. A given depth of 8 puts the floor at 92.
                if (is_unset(x.bed(1))) {
                    x.floor = std::min(x.bed(2), x.bed_low - MIN_ERODIBLE);
                    x.erodible_depth = x.bed_low - x.floor;
                } else {
                    x.erodible_depth = std::max(x.bed(1), MIN_ERODIBLE);
                    x.floor = x.bed_low - x.erodible_depth;
                }
                x.at_limit = !(x.bed_low > x.floor + AT_FLOOR);
            }
        }
    }
    // Transport records: a record closes after a reach whose last section has no downstream
    // neighbour.
    MS_INIT_SED_TRAN(ntran);
    run.n_tran = ntran;
    int t = 0, rows = 0, first_reach = 1;
    for (int r = 1; r <= nreach; ++r) {
        SedReachRecord& reach = s.reach(r);
        rows += reach.n_positions;
        const int last_slot = reach.n_positions >= 1 ? reach.nsec(2, reach.n_positions) : 0;
        const bool closes =
            reach.n_positions >= 1 && last_slot >= 1 && s.xs(last_slot).ds_node == 0;
        // The last reach closes the open record whatever its neighbours are; otherwise its rows
        // would belong to no record.
        if (!closes && r < nreach) continue;
        // Reaches without any section make no record, and the next one starts after them.
        if (rows < 1) {
            first_reach = r + 1;
            continue;
        }
        // Keeps the index within the records created above if more of them close than were
        // counted.
        if (++t > ntran) break;
        SedTranRecord& tran = s.tran(t);
        MS_INIT_SED_TRAN_NSEC(t, rows);
        tran.n_rows = 0;
        tran.first_reach = first_reach;
        tran.last_reach = r;
        // The rows of the joined reaches are copied into one table, so a walk need not notice
        // where a reach ends: reaches of 5 and 3 rows give 8, and row 6 is the first section of
        // the second reach.
        for (int q = first_reach; q <= r; ++q) {
            SedReachRecord& part = s.reach(q);
            part.tran = t;
            for (int row = 1; row <= part.n_positions; ++row) {
                ++tran.n_rows;
                for (int c = 1; c <= 3; ++c) tran.nsec(c, tran.n_rows) = part.nsec(c, row);
            }
        }
        // Where the record starts and ends.
        const int first_node = tran.nsec(1, 1), last_node = tran.nsec(1, tran.n_rows);
        // A record may start or end in the middle of a network reach, and then none of these flags
        // is set there. At a reach end, an external end marks a boundary, a junction also stores
        // its number and branch, and a storage area sets neither.
        for (int q = 1; q <= std::min<long>(job.i(JC::REACHES), MOD_DATA.REACH_S.size()); ++q) {
            const ReachRecord& R = MOD_DATA.REACH_S(q);
            if (R.first_node == first_node) {
                if (bool(R.us_external)) tran.starts_boundary = true;
                if (!R.us_external && !R.us_is_storage) {
                    tran.starts_junction = true;
                    tran.us_junction = R.us_junction;
                    tran.us_branch = R.us_junction_pos;
                }
            }
            if (R.last_node == last_node) {
                if (bool(R.ds_external)) tran.ends_boundary = true;
                if (!R.ds_external && !R.ds_is_storage) {
                    tran.ends_junction = true;
                    tran.ds_junction = R.ds_junction;
                    tran.ds_branch = R.ds_junction_pos;
                }
            }
        }
        rows = 0;
        first_reach = r + 1;
    }
    // The number of records really built replaces the count made beforehand, so loops over the
    // records stop at the last one filled.
    run.n_tran = t;
}

void SED_DATA_INIT5_LW(int t) {
    // Lateral weirs take part in the exchange only when their record asks for it; the input
    // gives no lateral structure that flag, so no weir is attached to a transport record.
    SedTranRecord& tran = MOD_SED.tran(t);
    tran.n_lw = 0;
    tran.has_lw = false;
}

// Sets the run's clock to its start and gives each section its starting bed masses by walking the
// transport records. The masses need the erodible depths of SED_DATA_INIT4, so it cannot run
// earlier.
void SED_DATA_INIT5(JobControl& job) {
    ModSed& s = MOD_SED;
    SedRun& run = s.run;
    SedWork& w = SED_WORK;
    const int nprof = std::min<long>(job.i(JC::PROFILES), s.flow_1.size());
    run.T = 0;
    run.total_time = 0;
    // Durations are in hours and so is their total. The first entry also supplies the first
    // computation increment; without entries both stay 0.
    for (int k = 1; k <= nprof; ++k) run.total_time += s.flow_1(k);
    MWR_SET_SED_TIME_TOTAL(Real(run.total_time));
    MWR::data().sediment_run = true;
    run.increment = nprof >= 1 ? s.flow_2(1) : 0;
    run.year = s.start_year;
    run.month = s.start_month;
    run.day = s.start_day;
    run.hour = s.start_hour;
    int nchars = 0, status = 0;
    YMD_TO_DATE_TEXT(run.year, run.month, run.day, 104, run.date, nchars, status);
    run.output_counter = 0;
    run.first_time = true;
    // Unit weight and cover thickness are taken from the first reach and used for the sections of
    // all reaches.
    const R8 gamma = s.reach.size() >= 1 ? s.reach(1).P(2) : 0;
    const R8 cover_b = s.reach.size() >= 1 ? s.reach(1).transport_real : 0;
    for (int t = 1; t <= run.n_tran; ++t) {
        run.cur_tran = t;
        const SedTranRecord& tran = s.tran(t);
        SedCursor c;
        SED_TRAN_INIT(tran, c);
        while (!c.end) {
            SedXsRecord& x = s.xs(c.section);
            x.out_acc.fill(0);
            x.change_acc.fill(0);
            x.capacity.fill(0);
            R8 sum = 0;
            for (int k = 1; k <= run.last_class; ++k) sum += x.bed_fraction(k);
            const R8 rest = 1 - sum;
            // The order of these calls matters: the first finds the neighbours of the section, the
            // next sets its control-volume areas from them and may replace them by sections beyond
            // a structure, and the volume then uses the neighbours so changed.
            SED_US_DS_PT(c, w.transfer);
            SED_XSEC_BED_AREA(c.section, w.transfer.us_xs, w.transfer.ds_xs, x);
            SED_XSEC_VOLUME(c.section, w.transfer.us_xs, w.transfer.ds_xs, false);
            // The cover is the top part of the erodible depth, so the inactive layer starts with
            // what is left: 10 ft with a cover of 2 leaves 8. A cover thicker than the erodible
            // depth leaves 0, not a negative depth.
            const R8 D = std::max(R8(0), x.erodible_depth - cover_b);
            x.n_layers = 0;
            const R8 A = x.cv_area(1);
            // Depth times area times tons per cubic foot gives tons: 8 ft over 1000 square feet at
            // 0.05 is 400 tons.
            const R8 M = D * A * gamma;
            x.extra_inactive = M * rest;
            x.inactive.fill(0);
            x.inactive_sum = 0;
            for (int k = 1; k <= run.last_class; ++k) {
                x.inactive(k) = M * sum * x.bed_fraction(k);
                x.inactive_sum += x.inactive(k);
            }
            R8 s2 = sum, rest2 = rest, C = x.erodible_depth * A * gamma;
            if (cover_b > 0) {
                s2 = 0;
                for (int k = 1; k <= run.last_class; ++k) s2 += x.bed_fraction_2(k);
                rest2 = 1 - s2;
                C = cover_b * A * gamma;
            }
            x.extra_inactive = C * rest2;
            x.cover.fill(0);
            x.cover_sum = 0;
            for (int k = 1; k <= run.last_class; ++k) {
                x.cover(k) = C * s2 * x.bed_fraction_2(k);
                x.cover_sum += x.cover(k);
            }
            x.surface.fill(0);
            x.surface_sum = 0;
            // With the active layer option the top material belongs to the surface layer, so the
            // cover's masses move there. The cover and its sum are then cleared, or the same tons
            // would be counted in two layers.
            if (bool(run.active_layer)) {
                x.surface = x.cover;
                x.surface_sum = x.cover_sum;
                x.cover.fill(0);
                x.cover_sum = 0;
            }
            SED_TRAN_INC(tran, c, sed_walk_step(c));
        }
        SED_DATA_INIT5_LW(t);
    }
}

// Takes a vertical run of points off either end of the second line when it stands on a movable-bed
// limit, and puts a vertical at the matching end of the ground line. Both lines are changed in
// place, and a ground line that is already full gets no extra point.
void SED_DATA_SE_INIT_WALL(const SedStationRecord& st, SE_LINE& ground, SE_LINE& second) {
    const R8 left = st.sta(st.channel), right = st.sta(st.channel + 1);
    if (second.N >= 2 && second.STA(1) == second.STA(2) && second.STA(1) == left) {
        // k counts the points that share the first station, and only the last of them stays:
        // stations 100, 100, 100, 120 give k = 3, two points are dropped, and 100, 120 remain.
        int k = 1;
        while (k < second.N && second.STA(k + 1) == second.STA(1)) ++k;
        const int drop = k - 1;
        for (int i = 1; i + drop <= second.N; ++i) {
            second.STA(i) = second.STA(i + drop);
            second.ELEV(i) = second.ELEV(i + drop);
        }
        second.N -= drop;
        if (ground.N >= 1 && ground.ELEV(1) < second.ELEV(1) && ground.N < SE_MAX_POINTS) {
            // The points move up from the end, so none is overwritten before it is copied. The
            // first station is left as it is, which makes the new first point stand vertically
            // above the old one.
            for (int i = ground.N; i >= 1; --i) {
                ground.STA(i + 1) = ground.STA(i);
                ground.ELEV(i + 1) = ground.ELEV(i);
            }
            ++ground.N;
            ground.ELEV(1) = second.ELEV(1);
        }
    }
    const int n = second.N;
    if (n >= 2 && second.STA(n - 1) == second.STA(n) && second.STA(n) == right) {
        // Here the first point of the run stays, the one next to the bed: stations 150, 200, 200
        // give k = 2, and the line ends at that point.
        int k = n;
        while (k > 1 && second.STA(k - 1) == second.STA(n)) --k;
        second.N = k;
        if (ground.N >= 1 && ground.N < SE_MAX_POINTS) {
            ground.STA(ground.N + 1) = ground.STA(ground.N);
            ground.ELEV(ground.N + 1) = second.ELEV(second.N);
            ++ground.N;
        }
    }
}

// Finds the walls at the movable-bed limits and stores the section's lines as the movable ground
// of the run. It needs the stations from SED_DATA_INIT2B2 and the section already loaded in xs.
void SED_DATA_SE_INIT2(int slot, XS_WORK& xs) {
    SedStationRecord& st = MOD_SED.station(slot);
    // The wall step edits these copies, so the section in xs keeps its own lines.
    SE_LINE lines[2] = {xs.PS(1), xs.PS(2)};
    const int nlines = std::clamp(xs.N_POINT_SETS, 1, 2);
    if (xs.N_POINT_SETS > 1) SED_DATA_SE_INIT_WALL(st, lines[0], lines[1]);
    // Vertical walls at the movable-bed limits that rise outward.
    const SE_LINE& g = lines[0];
    for (int side = 1; side <= 2; ++side) {
        st.wall(side) = false;
        const Real x = Real(st.sta(st.channel + side - 1));
        int i = 1, j = g.N;
        bool exact = false, exact_r = false;
        FINDCT(Span1<const Real>(g.STA), g.N, x, i, exact);
        FINDCT_R(Span1<const Real>(g.STA), g.N, x, j, exact_r);
        // A wall needs two different points on the limit's station. If no point stands exactly
        // there, or only one does, the side has no wall.
        if (!exact || j <= i || i < 1 || j > g.N) continue;
        // Points run from left to right, so a left wall rises outward when the first of the two
        // points is the higher, and a right wall when the last is. Points at 110 and then 100 on
        // the left limit give a left wall with elevation 110.
        const bool rises = side == 1 ? g.ELEV(i) > g.ELEV(j) : g.ELEV(j) > g.ELEV(i);
        if (rises) {
            st.wall(side) = true;
            st.wall_elev(side) = side == 1 ? g.ELEV(i) : g.ELEV(j);
        }
    }
    for (int l = 1; l <= nlines; ++l) {
        const SE_LINE& from = lines[l - 1];
        const int n = from.N;
        // The spare room equals the number of points but stays between 10 and 50, within the limit
        // for a line: 8 points get room for 18, 30 for 60, and 200 at most for 250.
        const int room = std::min(SE_MAX_POINTS, n + std::clamp(n, LINE_ROOM_MIN, LINE_ROOM_MAX));
        MD_INIT_SE_DATA_POINTS(slot, l, room);
        SeDataLine& out = MOD_DATA.SE_DATA(slot).LINE(l);
        int m = 0;
        // Neighbours are compared in the source line, not among the points already kept. Four
        // points on one vertical therefore leave only the first and the last, which hold the ends
        // of the vertical.
        for (int i = 1; i <= n; ++i) {
            // The middle of three points on one vertical adds nothing to the line.
            if (i > 1 && i < n && from.STA(i) == from.STA(i - 1) && from.STA(i) == from.STA(i + 1))
                continue;
            ++m;
            out.STA(m) = from.STA(i);
            out.ELEV(m) = from.ELEV(i);
        }
        out.N = m;
    }
}

// Stores movable lines for the sections of the whole network that have a station band, so
// SED_DATA_INIT2 must have run for the sediment reaches first.
void SED_DATA_SE_INIT(JobControl& job, XS_WORK& xs) {
    const int nodes = std::min<long>(job.i(JC::NODES), MOD_DATA.NODE.size());
    for (int n = 1; n <= nodes; ++n) {
        const NodeRecord& nd = MOD_DATA.NODE(n);
        if (nd.type != NT::CROSS_SECTION && !bridge_node(n)) continue;
        // A bridge's movable bed lies in its two faces.
        const bool bridge = nd.type == NT::BRIDGE;
        const int first = bridge ? bridge_of(n).W(BR::W_FACE) : nd.xs_slot;
        // A bridge takes two passes, over the slot of its first face and the slot after it; a
        // cross section takes one.
        for (int slot = first; slot <= first + (bridge ? 1 : 0); ++slot) {
            if (slot < 1 || slot > MOD_DATA.SE_DATA.size() || slot > MOD_SED.station.size())
                continue;
            // Station records are cleared at the start of the set-up, so fewer than two stations
            // means that no sediment reach holds this section. It then gets no movable line.
            if (MOD_SED.station(slot).n < 2) continue;
            if (bridge)
                MD_NXS_I(n, slot, xs);
            else
                MD_XS_I(n, xs);
            MD_INIT_SE_DATA_LINE(slot, std::clamp(xs.N_POINT_SETS, 1, 2));
            SED_DATA_SE_INIT2(slot, xs);
        }
    }
    MOD_DATA.movable_bed = true;
}

void SED_DATA_INIT(JobControl& job, ModSed& sed, XS_WORK& xs, XS_RESULT& results) {
    const bool transport = job.l(JC::SEDIMENT_TRANSPORT);
    if (!transport) {
        // A capacity run gives no grain classes of its own: the default classes, and the
        // range of classes its reaches' gradations hold.
        MS_DEFAULT_GRAIN_CLASSES();
        // The start values lie outside the table, so the first class with material replaces both.
        // If no gradation holds any, coarsest stays 0 and the stored class range is left
        // unchanged.
        int finest = SED_GRAIN_CLASSES + 1, coarsest = 0;
        for (int r = 1; r <= std::min<long>(job.i(JC::SEDIMENT_REACHES), sed.reach.size()); ++r)
            for (int row = 1; row <= SED_GRADATION_ROWS; ++row)
                for (int k = 1; k <= SED_GRAIN_CLASSES; ++k)
                    if (sed.reach(r).gradation(k, row) > 0) {
                        finest = std::min(finest, k);
                        coarsest = std::max(coarsest, k);
                    }
        if (coarsest >= 1) {
            sed.finest = finest;
            sed.coarsest = sed.coarsest_copy = coarsest;
        }
    }
    // Has to come after the capacity run's class range is set above, and before sed_run_options,
    // which reads the clamped classes.
    sed_class_range(sed);
    sed.station.assign(std::max<long>(sed.series.size(), 0), SedStationRecord{});
    if (transport) {
        sed_run_options(sed);
        check_run(job);
        // The transport function, its fall-velocity and shear methods are settings of the
        // whole run, which the input gives with the first reach.
        for (int r = 2; r <= sed.reach.size(); ++r) {
            SedReachRecord& reach = sed.reach(r);
            const SedReachRecord& first = sed.reach(1);
            reach.function = first.function;
            reach.function_output = first.function_output;
            reach.fall_velocity = first.fall_velocity;
            reach.shear = first.shear;
        }
        // Later steps only ever switch neighbourhood flags on, so they must be cleared here or
        // flags from an earlier set-up would remain.
        for (SedXsRecord& x : sed.xs) {
            x.clay_weight = CLAY_WEIGHT;
            x.silt_weight = SILT_WEIGHT;
            x.side = 0;
            x.us_node = x.ds_node = 0;
            x.near.fill(L4{});
        }
    }
    const int nreach = std::min<long>(job.i(JC::SEDIMENT_REACHES), sed.reach.size());
    if (!transport) warn_subdivision(sed, nreach);
    for (int r = 1; r <= nreach; ++r) {
        R8& nu = sed.reach(r).viscosity;
        // The viscosity routine works on a Real while the reach stores an R8, so the value goes in
        // and comes back through v.
        Real v = Real(nu);
        SEDLIBVISCOSITYFROMTEMPERATURE(Real(sed.reach(r).temperature), v);
        nu = v;
        SED_DATA_INIT2(job, r, xs);
    }
    if (!transport) return;
    SED_DATA_INIT3(job);
    SED_DATA_INIT4(job, xs, results);
    SED_DATA_INIT5(job);
    SED_DATA_SE_INIT(job, xs);
    // Sections beside a culvert, multiple opening or inline structure: the control volume
    // spans the structure.
    const int nodes = std::min<long>(job.i(JC::NODES), MOD_DATA.NODE.size());
    // A structure marks the nodes directly before and after it: one at node 7 flags the section at
    // 6 as having a structure downstream and the one at 8 as having it upstream. A neighbour
    // without a section slot is passed over.
    for (int n = 1; n <= nodes; ++n) {
        const int t = MOD_DATA.NODE(n).type;
        if (t != NT::INLINE && t != NT::CULVERT && t != NT::MULTIPLE_OPENING) continue;
        const int before = slot_of(n - 1), after = slot_of(n + 1);
        if (before >= 1 && before <= sed.xs.size()) {
            sed.xs(before).near(SED_NEAR::STRUCT_DS) = true;
            sed.xs(before).ds_struct_node = n;
        }
        if (after >= 1 && after <= sed.xs.size()) {
            sed.xs(after).near(SED_NEAR::STRUCT_US) = true;
            sed.xs(after).us_struct_node = n;
        }
    }
    // Boundary loads: at the first node of a network reach a load enters with the reach;
    // elsewhere it is tied to the lateral inflow record at its node, if there is one.
    sed.run.loads_set_up = true;
    for (int l = 1; l <= sed.load.size(); ++l) {
        SedLoadRecord& load = sed.load(l);
        load.upstream_boundary = false;
        load.lateral = false;
        load.boundary = 0;
        for (int r = 1; r <= std::min<long>(job.i(JC::REACHES), MOD_DATA.REACH_S.size()); ++r)
            if (MOD_DATA.REACH_S(r).first_node == load.node) load.upstream_boundary = true;
        if (!load.upstream_boundary)
            for (int i = 1; i <= MOD_UN_DATA.lat.size(); ++i)
                if (MOD_UN_DATA.lat(i).us_node == load.node) {
                    load.boundary = i;
                    load.lateral = true;
                    break;
                }
        // A load record that carries the first flag makes its section take its own capacity
        // as its incoming load.
        const int slot = slot_of(load.node);
        if (bool(load.first) && slot >= 1 && slot <= sed.xs.size())
            sed.xs(slot).equilibrium_load = true;
    }
    // A lateral inflow that ends at a downstream node is spread over a range, so each section from
    // its first to its last node, both included, receives the load's index. Where two ranges
    // overlap, the later load replaces the earlier one.
    for (int l = 1; l <= sed.load.size(); ++l) {
        const SedLoadRecord& load = sed.load(l);
        if (!load.lateral) continue;
        const LatHydroRecord& lat = MOD_UN_DATA.lat(load.boundary);
        if (!lat.has_ds) continue;
        for (int n = lat.us_node; n <= lat.ds_node; ++n) {
            const int slot = slot_of(n);
            if (slot >= 1 && slot <= sed.xs.size()) sed.xs(slot).lateral_load = l;
        }
    }
}
