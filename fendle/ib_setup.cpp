#include "fendle/ib_setup.hpp"

#include "bridge/bridge_records.hpp"
#include "culvert/culvert_driver.hpp"
#include "culvert/road_weir.hpp"
#include "fendle/bridge_family.hpp"
#include "fendle/gezo_ui.hpp"
#include "fendle/opening_families.hpp"
#include "fendle/weir_family.hpp"
#include "profile/passes/network.hpp"
#include "profile/passes/profile_loop.hpp"
#include "profile/profile_common.hpp"
#include "profile/surface_checks.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/crossing_fields.hpp"
#include "shell/model/gated_fields.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/result_records.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/opening_analysis.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/weir.hpp"

#include <algorithm>
#include <string>

// Large (section and culvert records): built on the heap, never on a stack.
rt::ModuleStore<MOD_IB_SETUP::Store> MOD_IB_SETUP::store;

namespace {

using MOD_IB_SETUP::Store;

std::string structure_text(int node, const NodeRecord& n) {
    return "the structure at river station " + std::string(n.station.trimmed()) + " of " +
           std::string(n.river.trimmed()) + " " + std::string(n.reach_name.trimmed()) + " (node " +
           std::to_string(node) + ")";
}

// The hydraulic-table parameters a structure record keeps: the curve counts, the maximum
// headwater (the family's top), maximum tailwater and maximum flow with their switches.
template <class Record> HydTableValues table_values(const Record& rec, int r, int wi, int wl) {
    HydTableValues h;
    h.NF = rec.W(wi);
    h.NC = rec.W(wi + 1);
    h.NP = rec.W(wi + 2);
    h.max_hw = rec.l(wl) ? rec.R(r) : UNSET;
    h.max_tw = rec.l(wl + 1) ? rec.R(r + 1) : UNSET;
    h.max_q = rec.l(wl + 2) ? rec.R(r + 2) : Real(3e38);
    return h;
}

void check_counts(const std::string& what, const HydTableValues& h, int least_free) {
    check_family_count(what, "free-flow points", h.NF, least_free, RCF::FREE_MAX - 1);
    check_family_count(what, "submerged curves", h.NC, 0, RCF::CURVES_MAX);
    if (h.NC > 0)
        check_family_count(what, "points per submerged curve", h.NP, 3, RCF::CURVE_POINTS_MAX);
}

// The top of a family: the maximum headwater when given, else the top of the upstream
// section's property table.
Real family_top(const HydTableValues& h, const XS_WORK& us) {
    if (below_unset(h.max_hw)) return h.max_hw;
    return us.HYD_TBL.V1 + static_cast<Real>(us.HYD_TBL.TABLE_NO) * us.HYD_TBL.V2;
}

// The flow area of a section at water surface Z (a flow of 1).
Real area_at(XS_WORK& xs, Real Z) {
    XS_COMP comp;
    U_XS_C(comp);
    XS_RESULT res;
    U_XS_O(res);
    HYDPAR(Z, 1, xs, comp, res);
    Real a = 0;
    for (int k = 1; k <= 3; ++k)
        if (res.S.A(k) > 0 && below_unset(res.S.A(k))) a += res.S.A(k);
    return a;
}

// One evaluation of a culvert or multiple opening through the steady opening solver: the
// downstream section at critical depth for Q, or at the tailwater when that lies higher, and
// the structure solved upstream from it. A bridge's first evaluation goes this way too: it
// builds the bridge solver's records that the bridge evaluator then starts from.
FamilyPoint opening_eval(Store& st, Real Q, Real TW, bool given) {
    JobControl& job = *st.job;
    U_XS_C(st.ds_comp);
    U_XS_O(st.ds_res);
    U_CRIT_O(st.ds_crit);
    CRITWS(job, Q, st.ds_crit_opt, st.ds_xs, st.ds_crit, st.ds_res, st.eval_flags);
    if (given && TW > st.ds_res.S.WSEL) {
        U_XS_C(st.ds_comp);
        HYDPAR(TW, Q, st.ds_xs, st.ds_comp, st.ds_res);
    }
    XS_HYD_STATE known = st.ds_res.S;
    XS_HYD_STATE fresh = known;
    MOD_NETWORK::store().pass.prev = known;
    NodeRecord node_record = st.node_record;
    node_record.flow = Q;
    int node = st.node;
    const bool sub = job.l(JC::SUBCRITICAL);
    const bool geometry = job.l(JC::GEOMETRY_ONLY);
    job.set_l(JC::SUBCRITICAL, true);
    job.set_l(JC::GEOMETRY_ONLY, true);
    I_OPEN(node, job, node_record, known, fresh, *st.regime, st.eval_flags);
    job.set_l(JC::SUBCRITICAL, sub);
    job.set_l(JC::GEOMETRY_ONLY, geometry);

    FamilyPoint p;
    p.Q = Q;
    p.ws = known.WSEL;
    p.eg = known.EG;
    p.tw = st.ds_res.S.WSEL;
    p.crest_value = p.eg;
    p.chord_value = p.ws;
    return p;
}

void node_progress(Store& st, Real b) {
    PFPROG_IB_SET(st.node, b);
}

// HI_OPEN: culverts, bridges and multiple openings.
void HI_OPEN(Store& st, RcFamilyRecord& f) {
    const NodeRecord& nr = st.node_record;
    const std::string what = structure_text(st.node, nr);
    const int n = st.node;
    if (n - 1 < 1 || n + 1 > static_cast<int>(MOD_DATA.NODE.size()))
        mwr_fatal({"The rating curves of " + what,
                   "need a cross section on both sides of the structure"});
    if (nr.opening < 1 || nr.opening > static_cast<int>(MOD_DATA.IB_DATA.size()))
        mwr_fatal({"The rating curves of " + what,
                   "find no opening record (record " + std::to_string(nr.opening) + ")"});
    MD_IB(nr.opening, st.ib);
    const IbRecord& ib = st.ib;

    // The bounding cross sections.
    MD_XS_SS(n - 1, st.us_node, st.us_xs, st.us_step, st.us_crit_opt, st.us_crit);
    MD_XS_SS(n + 1, st.ds_node, st.ds_xs, st.ds_step, st.ds_crit_opt, st.ds_crit);
    MD_NXS_I(n, nr.xs_slot, st.face_us);
    MD_NXS_I(n, nr.xs_slot + 1, st.face_ds);

    // The curve parameters the structure record keeps.
    HydTableValues h;
    const int type = nr.type;
    if (type == NT::MULTIPLE_OPENING) {
        h = table_values(ib, IB::R_HTBL, IB::W_HTBL_INT, IB::W_HTBL_L);
    } else if (type == NT::BRIDGE) {
        h = table_values(MOD_DATA.BR_DATA(ib.F.bridge(IB::BRIDGE_RECORD, 1)), BR::R_HTBL,
                         BR::W_HTBL_INT, BR::W_HTBL_L);
    } else {
        h = table_values(MOD_DATA.CLV_GRP_DATA(ib.F.culvert(1)), CLVG::R_HTBL, CLVG::W_HTBL_INT,
                         CLVG::W_HTBL_L);
    }
    const Real T = family_top(h, st.us_xs);
    for (int k = 1; k <= 6; ++k) FAM::ENCR(f, k) = UNSET;

    FamilySearch s;
    s.name = what;
    if (type == NT::BRIDGE)
        s.eval = [&st](Real Q, Real TW, bool given, bool no_energy) {
            return HB_W_F_Q(st, Q, TW, given, no_energy);
        };
    else
        s.eval = [&st](Real Q, Real TW, bool given, bool) {
            return opening_eval(st, Q, TW, given);
        };
    s.progress = [&st](Real b) { node_progress(st, b); };
    s.QMAXU = h.max_q;
    // A first evaluation fills the solver's records.
    opening_eval(st, 1, 0, false);

    // The working faces as the opening solver built them (a bridge's with the road over it).
    MOD_OPEN::Store& m = MOD_OPEN::store();
    if (type == NT::BRIDGE) {
        st.face_us = m.bxs(2);
        st.face_ds = m.bxs(3);
    }
    const Real us_low = st.us_xs.ELEV.LOWEST(1);
    const Real ds_low = st.ds_xs.ELEV.LOWEST(1);
    // The flow area at the top, of the upstream face where it has one, else of the upstream
    // cross section.
    auto area = [&](Real z) {
        const Real a = area_at(st.face_us, z);
        return a > 0 ? a : area_at(st.us_xs, z);
    };
    const Real face_area = area(T);

    FreeFlowInputs fr;
    fr.NF = h.NF;
    fr.NC = h.NC;
    fr.T = T;
    fr.A = face_area;

    if (type == NT::BRIDGE) {
        check_counts(what, h, 5);
        s.kind = FamilyKind::BRIDGE;
        BridgeFamilyInputs in;
        in.crest = face_road_min(st.face_us);
        in.chord = face_deck_low(st.face_us);
        in.top_vlo = std::max(us_low, st.face_us.ELEV.LOWEST(1)) + Real(0.01);
        fr.A_CREST = area(std::min(in.crest, T));
        fr.A_CHORD = area(std::min(in.chord, T));
        // Flows over the deck at energies above the top estimate the maximum flow; a deck
        // without a weir coefficient gives none.
        WeirRecord deck = m.br_weir(1);
        const Real coef = deck.*WEIR_FIELD::COEF;
        if (coef >= Real(0.001) && below_unset(coef)) {
            auto deck_flow = [&](Real E) {
                XS_WORK& face = st.weir_xs;
                face = st.face_us;
                TailwaterRecord tail;
                tail.WS = tail.EG = face_invert(face);
                WeirResult wres;
                WEIR(*st.job, E, face, deck, tail, wres);
                const Real q = wres.R(WR::Q);
                return q >= 0 && below_unset(q) ? q : Real(0);
            };
            fr.W7 = deck_flow(T + 7);
            fr.W1 = deck_flow(T + 1);
            fr.W0 = Real(0.7) * deck_flow(T);
        }
        fr.P1_ELEV = us_low;
        fr.P1_TW = ds_low;
        in.free = fr;
        in.sub.NC = h.NC;
        in.sub.NP = h.NP;
        in.sub.T = T;
        in.sub.TW_MAX = h.max_tw;
        in.sub.TW_BASE = ds_low;
        in.sub.TW_FLOOR = std::max({st.us_xs.ELEV.WET_LOW_A(1), st.face_us.ELEV.WET_LOW_A(1),
                                    st.face_ds.ELEV.WET_LOW_A(1)});
        FAM::NCURVES(f) = h.NC;
        for (int c = 1; c <= h.NC; ++c) FAM::set_CFLAG(f, c, false);
        HB_BEG(st, T);
        HBF_LIM(s, in, f);
        submerged_family(s, in.sub, f);
    } else if (type == NT::CULVERT) {
        check_counts(what, h, 5);
        s.kind = FamilyKind::CULVERT;
        CulvertFamilyInputs in;
        ClvGrpRecord g;
        ClvBarrels barrels;
        MD_CUV(ib.F.culvert(1), g, barrels);
        Real invin = UNSET, invout = UNSET;
        for (int k = 1; k <= std::max(g.F.n_group, 1); ++k) {
            invin = std::min(invin, barrels(k).F.inv_us);
            invout = std::min(invout, barrels(k).F.inv_ds);
        }
        // The road crest: the lowest point of the culvert's road weir section; the weir flows
        // over it estimate the maximum flow.
        RoadWeir& road = m.clv(1).road;
        const bool road_weir = road.xs.ps[1].N >= 2;
        in.crest = road_weir ? road.xs.ELEV.LOWEST(1) : UNSET;
        if (road_weir) {
            road.tail.WS = road.tail.EG = in.crest;
            fr.W7 = C_WEIR(*st.job, T + 7, road);
            fr.W1 = C_WEIR(*st.job, T + 1, road);
            fr.W0 = Real(0.7) * C_WEIR(*st.job, T, road);
            for (Real* w : {&fr.W7, &fr.W1, &fr.W0})
                if (!(*w >= 0 && below_unset(*w))) *w = 0;
        }
        in.top_vlo = std::max({invout, us_low, ds_low}) + Real(0.01);
        fr.A_CREST = face_area;
        fr.P1_ELEV = std::max(invin, us_low);
        fr.P1_TW = std::max(invout, ds_low);
        in.free = fr;
        in.sub.NC = h.NC;
        in.sub.NP = h.NP;
        in.sub.T = T;
        in.sub.TW_MAX = h.max_tw;
        in.sub.TW_BASE = std::max(invout, ds_low);
        in.sub.TW_FLOOR = invin;
        in.sub.ELEV_FLOOR = invin;
        FAM::NCURVES(f) = h.NC;
        FAM::FAMVAL(f) = std::max(st.face_us.ELEV.LOWEST(1), st.face_ds.ELEV.LOWEST(1));
        HCF_LIM(s, in, f);
        submerged_family(s, in.sub, f);
    } else {
        // A multiple-opening point placement needs a weir point of at least 5.
        check_counts(what, h, 8);
        s.kind = FamilyKind::OPENINGS;
        OpeningFamilyInputs in;
        in.NC = h.NC;
        in.NP = h.NP;
        in.Zd = ds_low;
        Real zb = UNSET;
        const OpeningWork& w = MOD_OPEN::store().w;
        for (int k = 1; k <= w.op.n_open; ++k) zb = std::min(zb, w.min_elev(k));
        in.Zb = std::max(below_unset(zb) ? zb : us_low, us_low);
        in.crest = st.face_us.ELEV.LOWEST(1);
        fr.A_CREST = area(std::min(in.crest, T));
        // Flows over the road at energies above the top estimate the maximum flow.
        if (st.ib.F.first_weir >= 1) {
            RoadWeir& road = st.road;
            MD_WEIR(st.ib.F.first_weir, road.weir);
            const Real coef = road.weir.*WEIR_FIELD::COEF;
            if (coef >= Real(0.001) && below_unset(coef)) {
                road.xs = st.face_us;
                road.tail.WS = road.tail.EG = st.face_ds.ELEV.LOWEST(1);
                auto road_flow = [&](Real E) {
                    const Real q = C_WEIR(*st.job, E, road);
                    return q >= 0 && below_unset(q) ? q : Real(0);
                };
                fr.W7 = road_flow(T + 7);
                fr.W1 = road_flow(T + 1);
                fr.W0 = Real(0.7) * road_flow(T);
            }
        }
        fr.P1_ELEV = in.Zb;
        fr.P1_TW = ds_low;
        in.free = fr;
        FAM::NFREE(f) = h.NF;
        FAM::NCURVES(f) = h.NC;
        // The multiple-opening curves run at a lowered debug level.
        JobControl& job = *st.job;
        const int level = job.i(JC::LOG_LEVEL);
        job.i(JC::LOG_LEVEL) = level - (w.op.n_open > 2 ? 2 : w.op.n_open == 2 ? 1 : 0);
        HMOF_LIM(s, in, f);
        HMOS_LIM(s, in, f);
        job.i(JC::LOG_LEVEL) = level;
    }
}

// The crossing's settings of its culvert iterations.

// One evaluation of a culvert crossing: the downstream end at critical depth for Q (or at the
// tailwater when higher), a downstream storage area at the tailwater (or at the lowest outlet
// invert), and the culvert solved for the upstream energy.
FamilyPoint crossing_eval(Store& st, Real Q, Real TW, bool given) {
    JobControl& job = *st.job;
    CulvertCase& c = st.crossing;
    CulvertWork& w = c.work;
    U_CRIT_O(c.us.crit);
    U_CRIT_O(c.ds.crit);
    if (!st.ds_storage) {
        U_XS_O(c.ds.res);
        CRITWS(job, Q, c.crit_opt, c.ds.xs, c.ds.crit, c.ds.res, st.eval_flags);
        if (given && TW > c.ds.res.S.WSEL) {
            XS_COMP comp;
            U_XS_C(comp);
            HYDPAR(TW, Q, c.ds.xs, comp, c.ds.res);
        }
        c.known = c.ds.res.S;
        w.DS_WS = c.known.WSEL;
        w.DS_EG = c.known.EG;
        w.DS_HV = c.known.EG - c.known.WSEL;
    } else {
        w.DS_WS = w.DS_EG = given ? TW : st.invout;
        w.DS_HV = 0;
    }
    w.REVERSED = false;
    const bool sub = job.l(JC::SUBCRITICAL);
    job.set_l(JC::SUBCRITICAL, true);
    Real eg = UNSET;
    bool weir_only = false;
    CULVERT(Q, job, st.node_record, c, *st.regime, eg, weir_only);
    job.set_l(JC::SUBCRITICAL, sub);

    FamilyPoint p;
    p.Q = Q;
    p.eg = eg;
    p.ws = eg;
    if (!st.us_storage && below_unset(eg)) {
        // The upstream section's water surface for that energy.
        XS_COMP comp;
        U_XS_C(comp);
        U_XS_O(c.us.res);
        HYDPAR(eg, Q, c.us.xs, comp, c.us.res);
        XS_HYD_STATE ref = c.us.res.S, cur{};
        MultiSolution multi{};
        WSAFIB(job, true, Q, eg, c.us.xs, ref, c.crit_opt, false, 0, multi, c.us.res, cur,
               c.us.crit, st.eval_flags);
        p.ws = cur.WSEL;
    }
    p.tw = w.DS_WS;
    p.crest_value = p.eg;
    p.chord_value = p.ws;
    return p;
}

// HI_SC: a hydraulic connection solved as a culvert crossing.
void HI_SC(Store& st, RcFamilyRecord& f) {
    const NodeRecord& nr = st.node_record;
    const std::string what = structure_text(st.node, nr);
    const int n = st.node;
    if (nr.opening < 1 || nr.opening > static_cast<int>(MOD_DATA.IB_DATA.size()))
        mwr_fatal({"The rating curves of " + what,
                   "find no culvert record (record " + std::to_string(nr.opening) + ")"});
    MD_IB(nr.opening, st.ib);
    CulvertCase& c = st.crossing;
    const ClvGrpRecord grp = CROSSING_CASE(n, nr, st.ib, c);

    // The two ends: a storage area at its kept elevation, or the end's cross section.
    const ClvConnBlock& conn = grp.F.conn;
    st.us_storage = word_is_true(conn.W(CONN::US_SWITCH));
    st.ds_storage = word_is_true(conn.W(CONN::DS_SWITCH));
    Real storage_top = -UNSET;
    for (int j = 0; j < 2; ++j) {
        const bool storage = j == 0 ? st.us_storage : st.ds_storage;
        CulvertSection& sec = j == 0 ? c.us : c.ds;
        if (storage) {
            StoRecord sto;
            MD_STORE(conn.W(j == 0 ? CONN::US_STORAGE : CONN::DS_STORAGE), sto);
            const Real z = sto.R(STO::R_WSEL);
            if (j == 0) {
                c.work.US_WS = c.work.US_EG = z;
                c.work.US_HV = 0;
                const int npt = sto.W(STO::W_NPT);
                if (npt >= 1) storage_top = sto.R(STO::R_ELEV + npt - 1);
            } else {
                c.work.DS_WS = c.work.DS_EG = z;
                c.work.DS_HV = 0;
            }
        } else {
            NodeRecord end_node;
            StepControl step;
            CritOptions opt;
            CritResult crit;
            MD_XS_SS(conn.W(j == 0 ? CONN::NODE_1 : CONN::NODE_2), end_node, sec.xs, step, opt,
                     crit);
        }
    }
    st.invin = st.invout = UNSET;
    for (int k = 1; k <= std::max<int>(c.node.N_GROUPS, 1); ++k) {
        st.invin = std::min(st.invin, c.group(k).F.inv_us);
        st.invout = std::min(st.invout, c.group(k).F.inv_ds);
    }

    const HydTableValues h = table_values(grp, CLVG::R_HTBL, CLVG::W_HTBL_INT, CLVG::W_HTBL_L);
    check_counts(what, h, 5);
    // The top: the maximum headwater, or the top of the upstream section's table, or of an
    // upstream storage area's elevation-volume curve.
    Real T = h.max_hw;
    if (!below_unset(T)) T = st.us_storage ? storage_top : family_top(h, c.us.xs);

    FamilySearch s;
    s.name = what;
    s.kind = FamilyKind::CULVERT;
    s.eval = [&st](Real Q, Real TW, bool given, bool) { return crossing_eval(st, Q, TW, given); };
    s.progress = [&st](Real b) { node_progress(st, b); };
    s.QMAXU = h.max_q;
    // A first computation fills the culvert's records.
    crossing_eval(st, 1, 0, false);

    const Real us_low = st.us_storage ? st.invin : c.us.xs.ELEV.LOWEST(1);
    const Real ds_low = st.ds_storage ? st.invout : c.ds.xs.ELEV.LOWEST(1);
    for (int k = 1; k <= 6; ++k) FAM::ENCR(f, k) = UNSET;
    FAM::FAMVAL(f) = c.node.WEIR_FLOOR > -UNSET_LIMIT ? c.node.WEIR_FLOOR : st.invin;

    CulvertFamilyInputs in;
    FreeFlowInputs& fr = in.free;
    fr.NF = h.NF;
    fr.NC = h.NC;
    fr.T = T;
    fr.A = st.us_storage ? area_at(c.ds.xs, T) : area_at(c.us.xs, T);
    if (!(fr.A > 0)) fr.A = 1;
    fr.A_CREST = fr.A;
    in.crest = c.node.ROAD_WEIR ? c.node.WEIR_CREST : UNSET;
    if (c.node.ROAD_WEIR) {
        c.road.tail.WS = c.road.tail.EG = c.node.WEIR_FLOOR;
        fr.W7 = C_WEIR(*st.job, T + 7, c.road);
        fr.W1 = C_WEIR(*st.job, T + 1, c.road);
        fr.W0 = Real(0.7) * C_WEIR(*st.job, T, c.road);
        for (Real* w : {&fr.W7, &fr.W1, &fr.W0})
            if (!(*w >= 0 && below_unset(*w))) *w = 0;
    }
    const Real out_floor = st.ds_storage ? st.invout : std::max(st.invout, ds_low);
    in.top_vlo = std::max(out_floor, st.us_storage ? st.invout : us_low) + Real(0.01);
    fr.P1_ELEV = st.us_storage ? st.invin : std::max(st.invin, us_low);
    fr.P1_TW = out_floor;
    in.DSXS = !st.ds_storage;
    in.sub.NC = h.NC;
    in.sub.NP = h.NP;
    in.sub.T = T;
    in.sub.TW_MAX = h.max_tw;
    in.sub.TW_BASE = out_floor;
    in.sub.TW_FLOOR = st.invin;
    in.sub.ELEV_FLOOR = st.invin;
    FAM::NCURVES(f) = h.NC;
    HCF_LIM(s, in, f);
    submerged_family(s, in.sub, f);
}

// HI_SI: a hydraulic connection solved as an inline structure.
void HI_SI(Store& st, RcFamilyRecord& f) {
    const NodeRecord& nr = st.node_record;
    const std::string what = structure_text(st.node, nr);
    MD_XS_I(st.node, st.weir_xs);
    IwRecord iw;
    WeirRecord weir;
    MD_IN_W(nr.kind_index, iw, weir);
    const HydTableValues h = table_values(iw, IW::R_HTBL, IW::W_HTBL_INT, IW::W_HTBL_L);
    check_family_count(what, "free-flow points", h.NF, 1, RCF::FREE_MAX);
    check_family_count(what, "submerged curves", h.NC, 0, RCF::CURVES_MAX);
    if (h.NC > 0)
        check_family_count(what, "points per submerged curve", h.NP, 2, RCF::CURVE_POINTS_MAX);
    WeirFamilyCounts counts;
    counts.NF = h.NF;
    counts.NC = h.NC;
    counts.NP = h.NP;
    counts.T = h.max_hw;
    HI_WEIR(*st.job, st.weir_xs, weir, counts, f);
}

} // namespace

void HINTBND(int node, JobControl& job, NodeRecord& node_record, StepControl&,
             Vec1<RcFamilyRecord>& families, int f, Vec1<WsProfRecord>& profile_records,
             MSG_FLAGS& flags) {
    debug_line(job, 3, "");
    debug_enter(job, 3, "INTBOUND", "INTERNAL BOUNDARY");
    // The step options of the sections the structure solvers step through, as a profile
    // computation prepares them.
    prepare_step_options();
    Store& st = MOD_IB_SETUP::store();
    st.node = node;
    st.node_record = node_record;
    st.job = &job;
    st.regime = &profile_records;
    F_RESET(flags);
    RcFamilyRecord& family = families(f);
    switch (node_record.type) {
    case NT::CULVERT:
    case NT::BRIDGE:
    case NT::MULTIPLE_OPENING:
        HI_OPEN(st, family);
        break;
    case NT::CONN_INLINE_11:
        HI_SI(st, family);
        break;
    case NT::CONN_CULVERT:
        HI_SC(st, family);
        break;
    case NT::INLINE:
    case NT::PUMP:
        break;
    default:
        mwr_fatal({"The rating curves of " + structure_text(node, node_record),
                   "cannot be built: node type " + std::to_string(node_record.type) +
                       " is not a structure with rating curves"});
    }
    st.job = nullptr;
    st.regime = nullptr;
    debug_line(job, 3, "");
    debug_exit(job, 3, "INTBOUND");
}
