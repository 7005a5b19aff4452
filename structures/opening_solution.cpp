// The solution of an opening node: its set-up, the solution of one opening by its kind
// (standard steps through a conveyance opening, the culvert solver, the bridge solver), the
// placing of the bounding section the node produces and the node's result record.
#include "structures/opening_solution.hpp"

#include "bridge/bridge_driver.hpp"
#include "bridge/contracted_charts.hpp"
#include "culvert/culvert_driver.hpp"
#include "profile/encroachment.hpp"
#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "results/read_back.hpp"
#include "results/results_file.hpp"
#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/table_search.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/multiple_opening.hpp"
#include "structures/opening_analysis.hpp"
#include "structures/opening_output.hpp"
#include "xsection/clipping.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <string>

rt::LazyModuleStore<MOD_OPEN::Store> MOD_OPEN::store;

namespace {

using MOD_OPEN::Store;

// A culvert's barrel centre line may lie on its window's limit; beyond it the flow would have
// to cross the neighbouring opening.
constexpr Real CENTRELINE_SLACK = 0;
// Stagnation points of a bridge opening may lie this far inside the neighbouring opening.
constexpr Real STAGNATION_SLACK = Real(0.01);
// Floors found at a levee or blocked range (SE_ELMIN's flag) are raised by these amounts.
constexpr Real CULVERT_FLOOR_RAISE = Real(0.01);
constexpr Real CONVEYANCE_FLOOR_RAISE = Real(0.05);
// The tolerance of a culvert opening's energy iterations, as a multiple of the section's.
constexpr Real CULVERT_TOL_FACTOR = 3;

bool sub(const JobControl& job) {
    return job.l(JC::SUBCRITICAL);
}
Fix1<NodeRecord, 3>& window() {
    return MOD_IB::store().window;
}
std::string node_text(const NodeRecord& n) {
    return "river station " + std::string(n.station.trimmed()) + " of " +
           std::string(n.river.trimmed()) + " " + std::string(n.reach_name.trimmed());
}

// Lowest effective elevation of XS between two stations; FLAG as SE_ELMIN reports it.
Real floor_between(XS_WORK& xs, Real left, Real right, bool& flag) {
    ElevSummary e{};
    flag = false;
    const ElevSummary saved = xs.ELEV;
    SE_ELMIN(xs, left, right, e, flag);
    xs.ELEV = saved;
    return e.WET_LOW_A(1);
}
void whole_summary(XS_WORK& xs) {
    bool flag = false;
    SE_ELMIN(xs, -UNSET_LIMIT, UNSET_LIMIT, xs.ELEV, flag);
}

// The road-weir record of opening k: the culvert and bridge openings take the weir records
// one after another from the node's first.
int weir_of(const Store& m, int k) {
    int n = 0;
    for (int j = 1; j < k; ++j)
        if (m.w.op.kind(j) != IB::KIND_CONVEYANCE) ++n;
    return m.ib.F.first_weir + n;
}

bool weir_min_given(const WeirRecord& weir) {
    return bool(WEIR_MIN::given(weir));
}

// The headwater control of the upstream section: 2 energy = tailwater energy + value, 3 water
// surface = value, 4 and above water surface = tailwater water surface + value.
bool control_gives_ws(int mode) {
    return mode >= 3;
}

// A section's fixed (method 1) encroachment stations put in force by the encroachment driver.
void fixed_encroachment(JobControl& job, NodeRecord& node, XS_WORK& xs, StepControl& step,
                        CritOptions& crit_opt, RegimeRecords& regime, MSG_FLAGS& flags) {
    Store& m = MOD_OPEN::store();
    XS_COMP comp;
    U_XS_C(comp);
    XS_HYD_STATE prev = MOD_NETWORK::store().pass.prev, cur{};
    SectionSummary ss;
    U_SS_O(ss);
    U_XS_O(m.scratch);
    CritResult crit;
    U_CRIT_O(crit);
    StepResult result{};
    MultiSolution multi{};
    ENCROACH(job, node, ENCR_BEFORE_STEP, step, xs, comp, prev, crit_opt, ss, m.scratch, cur, crit,
             result, multi, regime, flags);
}

// The encroachments of a node in a subcritical pass whose downstream section is encroached:
// the downstream section's stations of the profile stand fixed through the node, and the
// upstream section takes its own fixed stations or the downstream ones carried upstream at
// the same distances from the middle of the banks. Face A takes the upstream section's
// stations, face B the downstream section's.
void opening_encroachments(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    Fix1<NodeRecord, 3>& win = window();
    XS_WORK& ds = m.xs(4);
    Real dl = -UNSET, dr = UNSET;
    if (ds.METHOD == 1) {
        fixed_encroachment(job, win(3), ds, m.step(4), m.crit_opt(4), regime, flags);
        ENCR_IN_FORCE(ds, dl, dr);
    } else {
        O_ENCR(job, win(3), dl, dr);
    }
    if (!within_markers(dl)) dl = -UNSET;
    if (!within_markers(dr)) dr = UNSET;
    w.encr_handled = true;
    w.encr_ds_set = PUT_ENCR(within_markers(dl) || within_markers(dr), dl, dr, ds);
    w.encr_ds(1) = dl;
    w.encr_ds(2) = dr;

    XS_WORK& us = m.xs(1);
    Real ul = -UNSET, ur = UNSET;
    if (us.ENCR_ACTIVE && us.METHOD == 1) {
        fixed_encroachment(job, win(1), us, m.step(1), m.crit_opt(1), regime, flags);
        ENCR_IN_FORCE(us, ul, ur);
    } else if (w.encr_ds_set) {
        ENCR_TRANSFER(dl, dr, ds.LEFT_BANK, ds.RIGHT_BANK, us.LEFT_BANK, us.RIGHT_BANK, ul, ur);
    }
    w.encr_us_set = PUT_ENCR(within_markers(ul) || within_markers(ur), ul, ur, us);
    w.encr_us(1) = ul;
    w.encr_us(2) = ur;
    PUT_ENCR(w.encr_us_set, ul, ur, m.cp(1));
    PUT_ENCR(w.encr_us_set, ul, ur, m.cp(2));
    PUT_ENCR(w.encr_ds_set, dl, dr, m.cp(3));
}

// Openings of a node with several that the encroachments at its faces close.
void blocked_openings(int n) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    Real al = 0, ar = 0, bl = 0, br = 0;
    ENCR_IN_FORCE(m.cp(2), al, ar);
    ENCR_IN_FORCE(m.cp(3), bl, br);
    for (int k = 1; k <= w.op.n_open; ++k) {
        const int idx = w.op.index_in_kind(k);
        switch (opening_solver(w.op.kind(k))) {
        case OpeningSolver::CONVEYANCE:
            w.blocked(k) = CONVEYANCE_BLOCKED(al, ar, bl, br, w.op.sta(OPS::LEFT_A, k),
                                              w.op.sta(OPS::RIGHT_A, k), w.op.sta(OPS::LEFT_B, k),
                                              w.op.sta(OPS::RIGHT_B, k));
            break;
        case OpeningSolver::CULVERT: {
            ClvGrpRecord g;
            ClvBarrels b;
            MD_CUV(m.ib.F.culvert(idx), g, b);
            w.blocked(k) = CULVERT_BLOCKED(al, ar, bl, br, b, g.F.n_group);
            break;
        }
        case OpeningSolver::BRIDGE: {
            // The middle of the deck at each encroached face must lie between the limits.
            bool blocked = false;
            for (int f = 1; f <= 2; ++f) {
                const bool set = f == 1 ? w.encr_us_set : w.encr_ds_set;
                if (!set) continue;
                XS_WORK& face = m.xs(5);
                MD_NXS_I(n, m.ib.F.bridge(IB::BRIDGE_FACE, idx) + f - 1, face);
                const SE_LINE& deck = face.PS(2);
                if (face.N_POINT_SETS < 2 || deck.N < 1) continue;
                const Real mid = (deck.STA(1) + deck.STA(deck.N)) / 2;
                const Real left = f == 1 ? al : bl, right = f == 1 ? ar : br;
                if (mid < left || mid > right) blocked = true;
            }
            w.blocked(k) = blocked;
            break;
        }
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

void I_BEG(JobControl& job, int n, NodeRecord& node_record, RegimeRecords& regime,
           MSG_FLAGS& flags) {
    debug_enter(job, 4, "I_BEG", "INTERNAL BOUNDARY BEGINNING");
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    Fix1<NodeRecord, 3>& win = window();
    F_RESET(flags);
    F_RESET(m.open_flags);
    F_RESET(m.skip_flags);
    U_XS_C(m.comp);
    w = OpeningWork{};
    m.out = IbResult{};
    m.out.MAX_US_WS = m.out.MAX_US_EG = m.out.MAX_DS_WS = m.out.MAX_DS_EG = UNSET;
    win(2) = node_record;
    for (int s = 1; s <= 5; ++s) {
        U_XS_O(m.res(s));
        U_CRIT_O(m.crit(s));
    }
    U_CRIT_O(m.skip_crit);

    // Faces A and B, the downstream section, and last the upstream section, so that the
    // profile's values at the upstream section are those of the last fetch.
    MD_NXS_I(n, node_record.xs_slot, m.cp(2));
    MD_NXS_I(n, node_record.xs_slot + 1, m.cp(3));
    MD_XS_SS(n + 1, win(3), m.xs(4), m.step(4), m.crit_opt(4), m.crit(4));
    MD_XS_SS(n - 1, win(1), m.xs(1), m.step(1), m.crit_opt(1), m.crit(1));
    m.cp(1) = m.xs(1);
    w.control_value = m.step(1).KNOWN_VALUE;
    w.mode = m.step(1).KNOWN_TYPE;
    if (w.mode > 1 && !job.l(JC::POST_PROCESSOR)) flags.note(47) = FLAG_ON;
    w.tol = m.step(1).WS_TOL;
    w.trial_limit = m.step(1).TRIAL_LIMIT;
    w.node_q = node_record.flow;
    w.us_channel_len = win(1).reach_len(2);

    // Openings and their stations.
    auto first_sta = [](const XS_WORK& x) { return x.ps[1].STA(1); };
    auto last_sta = [](const XS_WORK& x) { return x.ps[1].STA(std::max(1, x.ps[1].N)); };
    I_BEG_STATIONS(m.ib, first_sta(m.cp(2)), last_sta(m.cp(2)), first_sta(m.cp(3)),
                   last_sta(m.cp(3)), w.op);
    w.lim = w.op.sta;
    w.adjoin = w.adjoin_geometry = w.op.adjoin;
    const int no = w.op.n_open;

    // Supercritical pass: several openings, or a culvert of several groups, are represented by
    // critical depth at the downstream section.
    const bool several = no >= 2;
    bool groups = false;
    if (!several && opening_solver(w.op.kind(1)) == OpeningSolver::CULVERT) {
        ClvGrpRecord g;
        ClvBarrels b;
        MD_CUV(m.ib.F.culvert(1), g, b);
        groups = g.F.n_group >= 2;
    }
    if (!sub(job) && (several || groups)) {
        w.skip = true;
        flags.warning(several ? 70 : 23) = FLAG_ON;
        CRITWS(job, w.node_q, m.crit_opt(4), m.xs(4), m.skip_crit, m.res(4), m.skip_flags);
    }

    if (sub(job) && m.xs(4).ENCR_ACTIVE) opening_encroachments(job, regime, flags);

    // The tailwater.
    MOD_NETWORK::Store& net = MOD_NETWORK::store();
    XS_HYD_STATE& known = net.pass.prev;
    w.tw_ws = known.WSEL;
    w.tw_eg = known.EG;
    // A supercritical pass of a mixed run has not reached the downstream section yet: its
    // tailwater is the water surface last computed there, the section's controlling answer.
    if (!sub(job) && job.l(JC::MIXED)) {
        if (const WsProfRecord* r = regime_of(regime, win(3).xs_slot))
            w.tw_ws = r->r(WSP::CONTROL_WS);
    }
    U_XS_C(m.comp);
    HYDPAR(w.tw_ws, w.node_q, m.xs(4), m.comp, m.res(4));
    if (!sub(job) && job.l(JC::MIXED)) w.tw_eg = m.res(4).S.EG;
    // The node's own sections carry no water surface of their own.
    for (int s : {node_record.xs_slot, node_record.xs_slot + 1})
        if (WsProfRecord* r = regime_of(regime, s)) r->r(WSP::WSEL) = UNSET;

    // The lowest usable elevation of each opening.
    for (int k = 1; k <= no; ++k) {
        const int kind = w.op.kind(k);
        const int idx = w.op.index_in_kind(k);
        bool flag = false;
        switch (opening_solver(kind)) {
        case OpeningSolver::BRIDGE: {
            MD_NXS_I(n, m.ib.F.bridge(IB::BRIDGE_FACE, idx), m.xs(5));
            w.min_elev(k) = m.xs(5).ELEV.LOWEST(1);
            break;
        }
        case OpeningSolver::CULVERT: {
            const Real l = k == 1 ? w.op.sta(OPS::LEFT_A, k) : w.op.sta(OPS::RIGHT_A, k - 1);
            const Real r = k == no ? w.op.sta(OPS::RIGHT_A, k) : w.op.sta(OPS::LEFT_A, k + 1);
            Real z = floor_between(m.xs(1), l, r, flag);
            if (flag) z += CULVERT_FLOOR_RAISE;
            ClvGrpRecord g;
            ClvBarrels b;
            MD_CUV(m.ib.F.culvert(idx), g, b);
            w.min_elev(k) = std::max(z, g.F.lowest_invert(1));
            break;
        }
        case OpeningSolver::CONVEYANCE: {
            bool fa = false, fb = false;
            const Real za =
                floor_between(m.cp(2), w.op.sta(OPS::LEFT_A, k), w.op.sta(OPS::RIGHT_A, k), fa);
            const Real zb =
                floor_between(m.cp(3), w.op.sta(OPS::LEFT_B, k), w.op.sta(OPS::RIGHT_B, k), fb);
            w.min_elev(k) = za <= zb ? za + (fa ? CONVEYANCE_FLOOR_RAISE : 0)
                                     : zb + (fb ? CONVEYANCE_FLOOR_RAISE : 0);
            break;
        }
        }
    }
    if (no >= 2 && (w.encr_us_set || w.encr_ds_set)) blocked_openings(n);
    debug_exit(job, 4, "I_BEG");
}

// ---------------------------------------------------------------------------------------------
// One opening

namespace {

// The sections of a bridge's contracted-opening method: the exit section two nodes below the
// bridge, the approach section two nodes above it (three with a second approach section, the
// intermediate one then two nodes above; otherwise the upstream section is the intermediate
// one). An approach section keeps its own fixed encroachment stations and otherwise takes the
// upstream ones the node carries.
void contracted_sections(int k, BridgeComp& c, bool solve) {
    Store& m = MOD_OPEN::store();
    const OpeningWork& w = m.w;
    const NodeRecord& bridge_node = window()(2);
    const int n = bridge_node.number;
    const int idx = w.op.index_in_kind(k);
    const bool second = bool(m.br_data(idx).co.kd_factors);
    const int far = n - (second ? 3 : 2);
    auto section_node = [&](int node) {
        if (node < 1 || node > static_cast<int>(MOD_DATA.NODE.size())) return false;
        NodeRecord nd;
        MD_NODE(node, nd);
        return nd.type == NT::CROSS_SECTION && nd.reach == bridge_node.reach && nd.xs_slot >= 1;
    };
    if (!section_node(far) || !section_node(n + 2) || (second && !section_node(n - 2))) {
        // Without its sections the method cannot be computed; the bridge keeps the answer of
        // its other methods, as without coefficient charts.
        m.approach_offset = 0;
        m.approach_xs(1) = m.approach_xs(2) = m.xs(1);
        if (solve && CO_CHARTS::available(bool(m.br_data(idx).co.simplified_tables)))
            mwr_show({" Contracted-opening method not computed for the bridge at river station " +
                          bridge_node.station.str(),
                      std::string(" It needs ") + (second ? "three" : "two") +
                          " cross sections of its reach above the bridge and two below it."});
        return;
    }
    CritOptions crit_opt;
    CritResult crit;
    StepControl step;
    MD_XS_SS(n + 2, m.exit_node, m.bxs(5), step, crit_opt, crit);
    MD_XS_SS(far, m.approach_nodes(1), m.approach_xs(1), c.approach_step(1), crit_opt,
             m.approach_crit(1));
    if (second) {
        MD_XS_SS(n - 2, m.approach_nodes(2), m.approach_xs(2), c.approach_step(2), crit_opt,
                 m.approach_crit(2));
    } else {
        m.approach_nodes(2) = window()(1);
        m.approach_xs(2) = m.xs(1);
        c.approach_step(2) = m.step(1);
    }
    for (int a = 1; a <= 2; ++a) {
        XS_WORK& xs = m.approach_xs(a);
        if (w.encr_handled && !(xs.ENCR_ACTIVE && xs.METHOD == 1))
            PUT_ENCR(w.encr_us_set, w.encr_us(1), w.encr_us(2), xs);
        whole_summary(xs);
    }
    whole_summary(m.bxs(5));
    m.approach_offset = second ? 3 : 2;
}

} // namespace

Real I_STDSTP(JobControl& job, int k, RegimeRecords& regime) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int idx = w.op.index_in_kind(k);
    ConveyanceResult& out = m.conv(idx);
    out = ConveyanceResult{};
    if (!w.compute(k)) {
        MSG_FLAGS f;
        F_RESET(f);
        f.note(42) = FLAG_ON;
        for (int s = 1; s <= 4; ++s) pack_flag_words(f, out.flags(s));
        out.ws.fill(UNSET);
        return UNSET;
    }
    debug_line(job, 2, "<start CONVEYANCE SECTION routines>");
    debug_enter(job, 3, "I_STDSTP", "STANDARD STEP FOR CONVEYANCE SECTION");
    const Real q = w.flow(k);
    XS_HYD_STATE known = w.state(k);
    out.ws(4) = known.WSEL;
    // Face B with the third length, face A with the second, the upstream section with the
    // first; each length serves all three subsections.
    const int sections[3] = {3, 2, 1};
    const int lengths[3] = {3, 2, 1};
    const int result_pos[3] = {3, 2, 1};
    Fix1<NodeRecord, 3>& win = window();
    for (int i = 0; i < 3; ++i) {
        XS_WORK& xs = m.cp(sections[i]);
        NodeRecord nd = i == 2 ? win(1) : win(2);
        nd.flow = q;
        const Real len = m.ib.R(IB::conv_length(idx, lengths[i]));
        nd.reach_len.fill(len);
        StepControl step = m.step(1);
        CritOptions crit_opt = m.crit_opt(1);
        XS_COMP comp;
        U_XS_C(comp);
        SectionSummary ss;
        U_SS_O(ss);
        XS_RESULT& res = m.scratch;
        U_XS_O(res);
        XS_HYD_STATE cur{};
        CritResult& crit = m.conv_crit(idx)(sections[i]);
        U_CRIT_O(crit);
        StepResult result{};
        MultiSolution multi{};
        MSG_FLAGS f;
        F_RESET(f);
        STDSTP(job, nd, step, xs, comp, known, crit_opt, ss, res, cur, crit, result, multi, regime,
               f);
        WSCHECK(job, sub(job), crit_opt, xs, comp, step, ss, result, known, cur, crit, res, f);
        out.ss(result_pos[i]) = ss;
        out.ws(result_pos[i]) = cur.WSEL;
        pack_flag_words(f, out.flags(result_pos[i]));
        known = cur;
    }
    if (debug_at(job, 1))
        debug_line(job, 1,
                   "final upstream WSEL and EG for conveyance section is " +
                       rt::format("(F9.2,3X,F9.2)", known.WSEL, known.EG));
    debug_exit(job, 3, "I_STDSTP");
    return known.EG;
}

Real I_CUV(JobControl& job, int k, RegimeRecords& regime) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    Fix1<NodeRecord, 3>& win = window();
    const int idx = w.op.index_in_kind(k);
    const int no = w.op.n_open;
    CulvertCase& c = m.clv(idx);
    ClvGrpRecord grp;
    MD_CUV_W(m.ib.F.culvert(idx), weir_of(m, k), grp, c.group, c.road.weir);
    c.node = CulvertNode{};
    culvert_node_from_store(grp, c.node);
    c.node.OPTION_CODE = w.mode;
    c.node.OPTION_VALUE = w.control_value;
    c.node.ENERGY_TOL = CULVERT_TOL_FACTOR * w.tol;
    c.node.ITER_LIMIT = w.trial_limit;
    c.work = CulvertWork{};
    c.work.ENCR.fill(UNSET);
    c.work.NO_FLOW = !w.compute(k);
    c.work.SKIP = !w.compute(k);
    c.work.CLOSED = w.blocked(k);
    reset_culvert_result(c.result);
    c.crit_opt = m.crit_opt(1);

    // The window of the opening at each face: from the previous opening's right station to
    // the next one's left station.
    Real la = w.lim(OPS::LEFT_A, k), ra = w.lim(OPS::RIGHT_A, k);
    // Encroachments carried through the node: barrels beyond them are out of use and the
    // opening ends at the upstream stations.
    if (w.encr_handled) {
        c.work.ENCR(1) = w.encr_us(1);
        c.work.ENCR(2) = w.encr_ds(1);
        c.work.ENCR(3) = w.encr_us(2);
        c.work.ENCR(4) = w.encr_ds(2);
        c.work.ENCR_PRESENT = w.encr_us_set || w.encr_ds_set;
        if (within_markers(w.encr_us(1))) la = std::max(la, w.encr_us(1));
        if (within_markers(w.encr_us(2))) ra = std::min(ra, w.encr_us(2));
    }
    const Real wla = k == 1 || no == 1 ? -UNSET : w.lim(OPS::RIGHT_A, k - 1);
    const Real wra = k == no || no == 1 ? UNSET : w.lim(OPS::LEFT_A, k + 1);
    const Real wlb = k == 1 || no == 1 ? -UNSET : w.lim(OPS::RIGHT_B, k - 1);
    const Real wrb = k == no || no == 1 ? UNSET : w.lim(OPS::LEFT_B, k + 1);

    // The road over the culverts is face A's ground line within the opening; the weir flows
    // from the higher of the two faces' floors, or the weir's given minimum when higher.
    c.road.xs = m.cp(2);
    if (no > 1) I_CLIP(c.road.xs, la, ra);
    U_WEIR_O(c.road.result);
    c.road.tail = TailwaterRecord{};
    bool flag = false;
    const Real floor_a = floor_between(m.cp(2), la, ra, flag);
    const Real floor_b = floor_between(m.cp(3), std::max(wlb, m.cp(3).ps[1].STA(1)),
                                       std::min(wrb, m.cp(3).ps[1].STA(m.cp(3).ps[1].N)), flag);
    const Real floor = std::max(floor_a, floor_b);
    w.crossing_min(k) = floor;
    c.node.WEIR_FLOOR = floor;
    c.node.WEIR_CREST = weir_min_given(c.road.weir)
                            ? std::max(floor, Real(WEIR_MIN::elevation(c.road.weir)))
                            : floor;

    // Every barrel must pass under its own opening.
    for (int g = 1; g <= std::min<int>(c.node.N_GROUPS, CLV_GROUPS); ++g) {
        const ClvRecord& G = c.group(g);
        for (int b = 1; b <= std::clamp<int>(G.F.n_barrel, 0, CLV_BARRELS); ++b) {
            const Real a = CG::cl_us(G, b), d = CG::cl_ds(G, b);
            if (a < wla - CENTRELINE_SLACK || a > wra + CENTRELINE_SLACK ||
                d < wlb - CENTRELINE_SLACK || d > wrb + CENTRELINE_SLACK)
                mwr_fatal(
                    {"STAGNATION POINTS PAST CULVERT CENTERLINE", "PROGRAM ABORTED IN I_CLVRT",
                     "Culvert " + std::string(G.F.name.trimmed()) + " at " + node_text(win(2))});
        }
    }

    // The bounding sections: the upstream one as the opening sees it, the downstream one at
    // the opening's tailwater state.
    c.us.xs = m.xs(1);
    U_XS_O(c.us.res);
    U_CRIT_O(c.us.crit);
    c.ds.xs = m.xs(4);
    U_XS_O(c.ds.res);
    U_CRIT_O(c.ds.crit);
    c.known = w.state(k);
    if (!w.compute(k)) return UNSET;
    XS_COMP comp;
    U_XS_C(comp);
    HYDPAR(c.known.WSEL, w.flow(k), c.ds.xs, comp, c.ds.res);
    c.known = c.ds.res.S;
    Real eg = UNSET;
    bool weir_only = false;
    CULVERT(w.flow(k), job, win(2), c, regime, eg, weir_only);
    return eg;
}

void I_BR(JobControl& job, int k, bool solve) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    Fix1<NodeRecord, 3>& win = window();
    const int idx = w.op.index_in_kind(k);
    const int no = w.op.n_open;
    const int bridge = m.ib.F.bridge(IB::BRIDGE_RECORD, idx);
    BrRecord br;
    WeirRecord& weir = m.br_weir(idx);
    MD_BRDG(bridge, weir_of(m, k), br, weir);
    BridgeData& d = m.br_data(idx);
    BridgeComp& c = m.br_comp(idx);
    // The records of the bridge's solution are made for a solve; the output rebuilds only the
    // sections.
    if (solve) {
        d = BridgeData{};
        bridge_data_from_record(br, d);
        d.extra_loss_option = w.mode;
        d.extra_loss_value = w.control_value;
        c = BridgeComp{};
        c.step(1) = m.step(1);
        c.step(2) = c.step(3) = m.step(1);
        c.step(4) = m.step(4);
        c.profile_index(1) = win(1).xs_slot;
        c.profile_index(2) = win(2).xs_slot;
        c.profile_index(3) = win(2).xs_slot + 1;
        c.profile_index(4) = win(3).xs_slot;
        c.known_ws.fill(UNSET);
        c.extra_loss = UNSET;
        c.no_computation = !w.compute(k);
        c.encroached = w.encr_handled;
        const int method_row = bridge;
        if (job.i(JC::CURRENT_PROFILE) > 1 && method_row >= 1 &&
            method_row <= static_cast<int>(m.bridge_method.size()))
            c.stored_method = m.bridge_method[method_row - 1];
    }

    // Sections 1 and 4 as the opening sees them; the faces are the bridge's own sections with
    // the road over them (the node's face section cut to the opening) as their third line.
    m.bxs(1) = m.xs(1);
    m.bxs(4) = m.xs(4);
    if (no >= 2) {
        I_CLIP(m.bxs(1), w.lim(OPS::LEFT_A, k), w.lim(OPS::RIGHT_A, k));
        I_CLIP(m.bxs(4), w.lim(OPS::LEFT_B, k), w.lim(OPS::RIGHT_B, k));
    }
    m.bxs(5) = m.bxs(4);
    const bool piers = bool(br.F.pier_section);
    Real road_floor = -UNSET;
    for (int f = 1; f <= 2; ++f) {
        XS_WORK& face = m.bxs(1 + f);
        const int section = m.ib.F.bridge(IB::BRIDGE_FACE, idx) + f - 1;
        MD_NXS_I(win(2).number, section, m.no_piers(f));
        if (piers)
            MD_XS_PI(win(2).number, section, m.ib.F.bridge(IB::BRIDGE_PIER, idx) + f - 1, face);
        else
            face = m.no_piers(f);
        Real left = f == 1 ? w.lim(OPS::LEFT_A, k) : w.lim(OPS::LEFT_B, k);
        Real right = f == 1 ? w.lim(OPS::RIGHT_A, k) : w.lim(OPS::RIGHT_B, k);
        if (w.encr_handled) {
            // The faces take the encroachment of their side; the opening ends at face A's.
            const bool set = f == 1 ? w.encr_us_set : w.encr_ds_set;
            const Fix1<Real, 2>& st = f == 1 ? w.encr_us : w.encr_ds;
            PUT_ENCR(set, st(1), st(2), face);
            PUT_ENCR(set, st(1), st(2), m.no_piers(f));
            if (f == 1 && set) {
                if (within_markers(st(1))) left = std::max(left, st(1));
                if (within_markers(st(2))) right = std::min(right, st(2));
            }
        }
        SE_LINE road;
        Real high = 0, low = 0;
        I_W_SE(m.cp(1 + f).ps[1], left, right, road, high, low);
        road_floor = std::max(road_floor, low);
        for (XS_WORK* x : {&face, &m.no_piers(f)}) {
            x->PS(3) = road;
            x->N_POINT_SETS = 3;
            whole_summary(*x);
        }
        m.second(1 + f) = m.cp(1 + f);
    }
    if (solve)
        d.weir_min_elevation = weir_min_given(weir)
                                   ? std::max(road_floor, Real(WEIR_MIN::elevation(weir)))
                                   : road_floor;
    if (d.selected_method == BM::CONTRACTED) {
        contracted_sections(k, c, solve);
    } else {
        m.approach_offset = 0;
        m.approach_xs(1) = m.approach_xs(2) = m.xs(1);
    }
    // Stagnation points of an opening beside other openings must stay within its own reach of
    // the faces.
    if (no >= 2 && !w.blocked(k)) {
        for (int f = 1; f <= 2; ++f) {
            XS_WORK& face = m.bxs(1 + f);
            XS_COMP comp;
            U_XS_C(comp);
            HYDPAR(face.ELEV.HIGHEST_ALL + 1, 1, face, comp, m.scratch);
            const Real le = m.scratch.XL(1), re = m.scratch.XR(std::max<I4>(1, m.scratch.PS_N));
            const int right_of = f == 1 ? OPS::RIGHT_A : OPS::RIGHT_B;
            const int left_of = f == 1 ? OPS::LEFT_A : OPS::LEFT_B;
            if ((k > 1 && w.lim(right_of, k - 1) > le + STAGNATION_SLACK) ||
                (k < no && w.lim(left_of, k + 1) < re - STAGNATION_SLACK))
                mwr_fatal({"STAGNATION POINTS INSIDE BRIDGE OPENING", "PROGRAM ABORTED IN I_UNIT",
                           "Bridge at " + node_text(win(2))});
        }
    }
}

namespace {
// The bridge solver for opening K from its state; its upstream energy.
Real bridge_solve(JobControl& job, int k, RegimeRecords& regime) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    Fix1<NodeRecord, 3>& win = window();
    const int idx = w.op.index_in_kind(k);
    BridgeData& d = m.br_data(idx);
    BridgeComp& c = m.br_comp(idx);
    WeirRecord& weir = m.br_weir(idx);
    for (int s = 1; s <= 5; ++s) U_XS_O(m.bres(s));
    for (int s = 1; s <= 4; ++s) U_CRIT_O(m.br_crit(idx)(s));
    U_CRIT_O(m.approach_crit(1));
    U_CRIT_O(m.approach_crit(2));
    U_WEIR_O(m.br_wres(idx));
    U_BR_O(m.br_out(idx));

    XS_HYD_STATE start = w.state(k);
    m.bres(4).S = start;
    // The contracted-opening method starts from the water surface the pass last computed at the
    // exit section: its controlling answer (the ice pass's field stays empty in open water).
    if (m.approach_offset > 0) {
        const WsProfRecord* r = regime_of(regime, m.exit_node.xs_slot);
        c.exit_ws = r ? r->r(WSP::CONTROL_WS) : UNSET;
    } else {
        c.exit_ws = UNSET;
    }
    Real ws = UNSET, eg = UNSET;
    BRIDGE(w.flow(k), job, win, m.approach_nodes, d, c, m.br_out(idx), m.bxs, m.no_piers,
           m.approach_xs, m.bres, weir, m.br_tail, m.br_wres(idx), m.crit_opt(1), m.br_crit(idx),
           m.approach_crit, start, regime, ws, eg, m.open_flags);
    if (!w.compute(k)) return UNSET;
    m.w.us_ws = ws;
    return eg;
}
} // namespace

Real I_UNIT(JobControl& job, RegimeRecords& regime, MSG_FLAGS& /*flags*/) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int k = w.current;
    const int no = w.op.n_open;
    const int saved_level = job.i(JC::LOG_LEVEL);
    if (no == 2) job.i(JC::LOG_LEVEL) = saved_level - 1;
    if (no >= 3) job.i(JC::LOG_LEVEL) = saved_level - 2;
    Real eg = UNSET;
    switch (opening_solver(w.op.kind(k))) {
    case OpeningSolver::CONVEYANCE:
        if (no > 1) {
            m.cp(1) = m.xs(1);
            I_CLIP(m.cp(1), w.lim(OPS::LEFT_A, k), w.lim(OPS::RIGHT_A, k));
            I_CLIP(m.cp(2), w.lim(OPS::LEFT_A, k), w.lim(OPS::RIGHT_A, k));
            I_CLIP(m.cp(3), w.lim(OPS::LEFT_B, k), w.lim(OPS::RIGHT_B, k));
        }
        eg = I_STDSTP(job, k, regime);
        if (no > 1) {
            for (int s = 2; s <= 3; ++s) {
                I_CLIP(m.cp(s), -UNSET_LIMIT, UNSET_LIMIT);
                whole_summary(m.cp(s));
            }
        }
        break;
    case OpeningSolver::CULVERT:
        eg = I_CUV(job, k, regime);
        break;
    case OpeningSolver::BRIDGE:
        I_BR(job, k, true);
        eg = bridge_solve(job, k, regime);
        break;
    }
    job.i(JC::LOG_LEVEL) = saved_level;
    w.energy(k) = w.compute(k) ? eg : UNSET;
    return w.energy(k);
}

// ---------------------------------------------------------------------------------------------
// The bounding section upstream and the node's result

namespace {

// The upstream section's result reports the stations the node put in force there.
void mark_upstream_encroachment(XS_RESULT& res) {
    const OpeningWork& w = MOD_OPEN::store().w;
    if (!w.encr_us_set) return;
    res.ENCR_STA(1) = w.encr_us(1);
    res.ENCR_STA(2) = w.encr_us(2);
    res.ENCR_STA_IN_EFFECT = true;
}

// Places the upstream section at the upstream energy E of the solution or at the headwater
// control of the profile. REF_ELEV: the elevation below which the energy search does not
// look for the answer (PREFER).
void place_upstream(JobControl& job, Real E, Real ref_elev, bool prefer, bool multiple,
                    XS_HYD_STATE& known, XS_HYD_STATE& fresh, RegimeRecords& regime,
                    MSG_FLAGS& flags) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    XS_WORK& xs = m.xs(1);
    XS_RESULT& res = m.res(1);
    const Real q = w.node_q;
    U_XS_C(m.comp);
    U_XS_O(res);
    if (control_gives_ws(w.mode)) {
        const Real ws = w.mode == 3 ? w.control_value : w.tw_ws + w.control_value;
        HYDPAR(ws, q, xs, m.comp, res);
        known = res.S;
        if (multiple) fresh = res.S;
    } else {
        const Real target = w.mode == 2 ? w.tw_eg + w.control_value : E;
        HYDPAR(target, q, xs, m.comp, res);
        XS_HYD_STATE ref = res.S, cur{};
        MultiSolution multi{};
        WSAFIB(job, sub(job), q, target, xs, ref, m.crit_opt(1), prefer, ref_elev, multi, res, cur,
               m.crit(1), flags);
        res.S = cur;
        known = cur;
    }
    mark_upstream_encroachment(res);
    MIX_PROF(window()(1).xs_slot, known.WSEL, job, res, m.crit(1), regime);
}

} // namespace

void I_END(JobControl& job, Real us_eg, RegimeRecords& regime, MSG_FLAGS& flags) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    IbResult& r = m.out;
    Fix1<NodeRecord, 3>& win = window();
    const int no = w.op.n_open;
    r.Q = w.node_q;
    r.DS_EG = m.res(4).S.EG;
    r.OPENINGS = no;
    r.INT_2 = 1;
    // Kinds and results-file records of the openings; the stations that divide the flow
    // between neighbouring openings at the two faces (the right stations of all but the last).
    for (int k = 1; k <= IB_OPENINGS; ++k) {
        r.INT_SET_1(k) = k <= no ? w.op.kind(k) : 0;
        r.INT_SET_2(k) =
            k <= no
                ? static_cast<std::int32_t>(RESULTS_FIRST_RECORD(job, m.ib.W(IB::W_RESULT + k - 1)))
                : 0;
    }
    for (int k = 1; k <= 6; ++k) {
        r.REAL_SET_1(k) = k < no ? w.lim(OPS::RIGHT_A, k) : UNSET;
        r.REAL_SET_2(k) = k < no ? w.lim(OPS::RIGHT_B, k) : UNSET;
    }
    (void)us_eg;
    const bool culverts = w.op.n_culvert >= 1;
    if (sub(job) && culverts) {
        if (WsProfRecord* rg = regime_of(regime, win(1).xs_slot)) {
            rg->r(WSP::WSEL) = m.res(1).S.WSEL;
            rg->r(WSP::SUB_WS) = m.res(1).S.WSEL;
        }
    }
    if (!sub(job) && w.skip) {
        if (WsProfRecord* rg = regime_of(regime, win(3).xs_slot))
            rg->r(WSP::SUPER_WS) = m.res(4).S.WSEL;
    }
    // The method each bridge chose in the first profile serves the later ones.
    if (job.i(JC::CURRENT_PROFILE) == 1) {
        for (int j = 1; j <= w.op.n_bridge; ++j) {
            const int rec = m.ib.F.bridge(IB::BRIDGE_RECORD, j);
            if (rec >= 1 && rec <= static_cast<int>(m.bridge_method.size()))
                m.bridge_method[rec - 1] = m.br_out(j).method;
        }
    }
    pack_flag_words(flags, r.FLAGS);
}

// ---------------------------------------------------------------------------------------------
// The node

void I_OPEN(int& node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
            XS_HYD_STATE& fresh, RegimeRecords& regime, MSG_FLAGS& flags) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int n = node;
    const int saved_level = job.i(JC::LOG_LEVEL);
    debug_line(job, 2, "<start MULTIPLE OPENING routines>");
    debug_enter(job, 3, "I_OPEN", "INTERNAL OPENING");
    if (n - 1 < 1 || n + 1 > static_cast<int>(MOD_DATA.NODE.size()))
        mwr_fatal(
            {"The structure at " + node_text(node_record) + " (node " + std::to_string(n) + ")",
             "has no cross section on both sides; a structure must lie between two",
             "cross sections of its reach"});
    if (node_record.opening < 1 || node_record.opening > static_cast<int>(MOD_DATA.IB_DATA.size()))
        mwr_fatal(
            {"The structure at " + node_text(node_record) + " (node " + std::to_string(n) + ")",
             "has no opening record (record " + std::to_string(node_record.opening) + " of " +
                 std::to_string(MOD_DATA.IB_DATA.size()) + ")"});
    MD_IB(node_record.opening, m.ib);
    const std::size_t bridges = static_cast<std::size_t>(MOD_DATA.BR_DATA.size());
    if (m.bridge_method.size() != bridges) m.bridge_method.assign(bridges, 0);

    I_BEG(job, n, node_record, regime, flags);
    const int no = w.op.n_open;
    if (no >= 2) job.i(JC::LOG_LEVEL) = saved_level - 1;
    Real us_eg = UNSET;
    const bool multiple = node_record.type == NT::MULTIPLE_OPENING;
    if (multiple) {
        const bool mixed = job.l(JC::MIXED);
        job.set_l(JC::MIXED, false);
        us_eg = I_MULT(job, regime, flags);
        F_RESET(m.open_flags);
        if (w.skip && w.mode <= 1) {
            // The node stands at critical depth downstream.
            known = fresh = m.res(4).S;
        } else if (sub(job) || w.mode > 1) {
            place_upstream(job, us_eg, m.cp(2).ELEV.WET_LOW_A(1), false, true, known, fresh, regime,
                           m.open_flags);
        }
        job.set_l(JC::MIXED, mixed);
        node = sub(job) ? n - 1 : n + 1;
    } else {
        w.flow(1) = w.node_q;
        w.current = 1;
        w.compute(1) = !w.skip;
        if (!w.skip) {
            w.state(1) = known;
            (sub(job) ? m.res(4) : m.res(1)).S = known;
        }
        us_eg = I_UNIT(job, regime, flags);
        const OpeningSolver kind = opening_solver(w.op.kind(1));
        if (kind == OpeningSolver::CULVERT) {
            CulvertCase& c = m.clv(1);
            if (sub(job)) {
                node = n - 1;
                F_RESET(m.open_flags);
                place_upstream(job, us_eg, w.crossing_min(1), true, false, known, fresh, regime,
                               m.open_flags);
                if (m.crit(1).KNOWN && m.crit(1).WS == known.WSEL) {
                    m.open_flags.warning(51) = FLAG_ON;
                    MSG_FLAGS f;
                    unpack_flag_words(c.result.FLAGS, f);
                    f.warning(51) = FLAG_ON;
                    pack_flag_words(f, c.result.FLAGS);
                }
                c.us.res = m.res(1);
                fresh = known;
            } else {
                node = n + 1;
                if (w.skip)
                    m.res(4).S = m.res(4).S;
                else
                    m.res(4) = c.ds.res;
                known = fresh = m.res(4).S;
            }
        } else if (kind == OpeningSolver::BRIDGE) {
            const BridgeResult& o = m.br_out(1);
            if (sub(job) && m.approach_offset > 0 && out_flag(o, BR::CONTRACTED_DONE)) {
                // The contracted-opening solution reaches the approach section: the pass goes
                // on from there, at the approach water surface of the chosen answer.
                node = n - m.approach_offset;
                const Real ws =
                    o.R(o.method == BM::CONTRACTED ? BR::APPROACH_FINAL : BR::APPROACH_START);
                NodeRecord& up = m.approach_nodes(1);
                XS_RESULT& res = m.scratch;
                U_XS_C(m.comp);
                U_XS_O(res);
                HYDPAR(ws, up.flow, m.approach_xs(1), m.comp, res);
                known = fresh = res.S;
                MIX_PROF(up.xs_slot, ws, job, res, m.approach_crit(1), regime);
            } else if (sub(job)) {
                node = n - 1;
                if (w.mode >= 2) {
                    place_upstream(job, us_eg, m.cp(2).ELEV.WET_LOW_A(1), true, false, known, fresh,
                                   regime, m.open_flags);
                    final_ws(m.br_out(1), 1) = known.WSEL;
                    final_eg(m.br_out(1), 1) = known.EG;
                } else {
                    U_XS_C(m.comp);
                    HYDPAR(w.us_ws, w.node_q, m.xs(1), m.comp, m.res(1));
                    mark_upstream_encroachment(m.res(1));
                    known = m.res(1).S;
                    MIX_PROF(window()(1).xs_slot, known.WSEL, job, m.res(1), m.crit(1), regime);
                }
                fresh = known;
            } else {
                node = n + 1;
                U_XS_C(m.comp);
                HYDPAR(w.us_ws, w.node_q, m.xs(4), m.comp, m.res(4));
                known = fresh = m.res(4).S;
            }
        } else {
            node = sub(job) ? n - 1 : n + 1;
            if (sub(job))
                place_upstream(job, us_eg, 0, false, false, known, fresh, regime, m.open_flags);
            fresh = known;
        }
    }
    I_END(job, us_eg, regime, flags);
    if (!job.l(JC::GEOMETRY_ONLY)) I_OUTPUT(job, regime, flags);
    if (debug_at(job, 1)) {
        if (no >= 2)
            debug_line(job, 1,
                       "For MULTIPLE OPENING " + node_record.station.str() + " the  EG  is " +
                           rt::format("(F10.2)", us_eg));
        debug_line(job, 1,
                   "For cross section " + window()(1).station.str() + " the WSEL and EG is " +
                       rt::format("(2F10.2)", m.res(1).S.WSEL, m.res(1).S.EG));
    }
    job.i(JC::LOG_LEVEL) = saved_level;
    debug_exit(job, 3, "I_OPEN");
}
