/*
 * Computes the water surface through a bridge by treating its opening as a contraction. B_D_CO
 * steps from the standing answer to the approach sections, then B_CO iterates: a pass derives a
 * discharge coefficient and a loss from the previous levels, steps upstream from the exit through
 * sections 4 to 1 to the approach, and compares new levels with old. State travels through
 * MOD_CO::store(), where known carries one step's result to the next and p holds geometry and
 * levels. The stages of a pass must keep their order, since later ones read what earlier ones
 * left. B_CO_END publishes the levels or unsets them.
 */
#include "bridge/contracted_opening.hpp"

#include "bridge/bridge_setup.hpp"
#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/table_search.hpp"
#include "xsection/conveyance_station.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/pier_debris.hpp"

#include <algorithm>
#include <cmath>
#include <string>

// Shared by the routines below. Its scratch record is reused for section 3, the exit and the
// approach section, so a value needed after another evaluation has to be copied out first.
rt::LazyModuleStore<MOD_CO::Store> MOD_CO::store;

namespace {

// The divisor of the contraction-loss formula. Its bracket is a velocity-head term, whose
// divisor would be 2g = 64.4; the method states the loss with 62.4, and it is kept as stated.
constexpr Real CONTRACTION_LOSS_DIVISOR = Real(62.4);
constexpr Real PI = Real(3.141593);
constexpr Real DEGREES_PER_RADIAN = Real(57.29578);
constexpr int ITERATION_LIMIT = 20;
// Passes 1 to 7 take the new levels as they are; from pass 8 the old and new levels are blended.
constexpr int FIRST_RELAXED = 8;
constexpr Real RELAX_START = Real(0.8);
constexpr Real RELAX_SHRINK = Real(0.95);
// Passes in a row that may end with a face at the deck; the fourth stops the iteration.
constexpr int DECK_COUNT_LIMIT = 3;
// A water width below this leaves no opening to contract.
constexpr Real WIDTH_MIN = Real(0.01);

// Chart-limit logicals: 14 groups of three (1 a reading of the left side beyond an axis, 2 one
// of the right side, 3 one of the factors of both sides).
enum Group {
    // The position in this list fixes the index in chart_limit, so inserting or reordering a group
    // moves the flags of the groups after it.
    G_CP1 = 1,
    G_KR,
    G_KW,
    G_KHPI,
    G_CP2,
    G_KY,
    G_KPHI2,
    G_CP3,
    G_KPHI3,
    G_KX,
    G_TYPE4,
    G_KTHE,
    G_KDAB,
    G_KJE
};

// Reads a chart and records whether the reading fell outside its axes; the value is returned
// either way. The flag index follows from the group and the store's current side: group G_KR (2)
// on the right side gives 3 * 1 + 2 = 5, and side 0, used for factors common to both sides, gives
// the group's third flag, 6.
Real chart(BridgeRecords& b, CoChart id, Real x, Real y, int group) {
    bool outside = false;
    const Real v = co_chart(CO_CHARTS::get(id), x, y, outside);
    if (outside)
        b.out.chart_limit(3 * (group - 1) +
                          (MOD_CO::store().side == 0 ? 3 : MOD_CO::store().side)) = true;
    return v;
}

// Conveyance of an evaluated section from its left end up to station x, each conveyance slice
// taken as spread evenly over its width.
Real conveyance_left_of(const XS_RESULT& r, Real x) {
    // A slice wholly left of x counts in full, one that x cuts counts by its share of the width. A
    // slice from 10 to 20 with conveyance 500 and x = 14 adds 500 * 4 / 10 = 200. Slices whose
    // conveyance is not a real value are passed over.
    Real k = 0;
    for (int i = 1; i <= r.CS_N; ++i) {
        const Real xl = r.CS_XL(i), xr = r.CS_XR(i), ki = r.CS_K(i);
        if (!within_markers(ki)) continue;
        if (x >= xr) {
            k += ki;
        } else if (x > xl && xr > xl) {
            k += ki * (x - xl) / (xr - xl);
        }
    }
    return k;
}

void evaluate_with(XS_WORK& xs, XS_RESULT& res, Real ws, Real q, XS_COMP& comp) {
    HYDPAR(ws, q, xs, comp, res);
}

// The section computation record of a step through the contracted opening: the coefficient
// enters the section's velocity head and momentum as 1/C^2 and 1/C.
void contracted_comp(XS_COMP& comp, Real C) {
    // The record is shared by the steps of a pass, so it is reset before anything else; with a C
    // that is not positive it stays without a fixed coefficient. C = 0.8 gives a velocity-head
    // factor of 1.5625 and a momentum factor of 1.25.
    U_XS_C(comp);
    if (!(C > 0)) return;
    comp.USE_FIXED_COEF = true;
    comp.FIXED_ALPHA = 1 / (C * C);
    comp.FIXED_BETA = 1 / C;
}

// Ends the run when a side's slope lies from 0.9 to 2.1 but its type is unknown. In that range
// B_CO_C_C would match no chart and fall back to a coefficient of 1; steeper slopes use the
// vertical-abutment charts and flatter ones have an entry of their own, whatever the type.
void check_abutment_types(BridgeRecords& b) {
    const ContractedOpening& co = b.data.co;
    for (int side = 1; side <= 2; ++side) {
        const int u = side == 1 ? co.left_type : co.right_type;
        const Real s = side == 1 ? co.left_slope : co.right_slope;
        if ((u < 1 || u > 4) && s >= Real(0.9) && s <= Real(2.1))
            mwr_fatal({"CONTRACTED OPENING DATA OF THE BRIDGE AT RIVER STATION " +
                           b.nodes(2).station.str(),
                       std::string(side == 1 ? " LEFT" : " RIGHT") + " ABUTMENT TYPE " +
                           std::to_string(u) + " IS NOT ONE OF THE TYPES 1 TO 4",
                       " (AN ABUTMENT SLOPE OF 0.9 TO 2.1 NEEDS ITS TYPE)", "PROGRAM ABORTED"});
    }
}

// One step of the method to section S from the known state, with its section computation
// record COMP; flags into the method's words of the section.
void co_step(BridgeRecords& b, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_RESULT& res,
             CritResult& crit, XS_COMP& comp, PackedFlags& words, bool breaks) {
    // The caller sets st.known before the call and, after reading st.result, moves st.cur into
    // st.known itself. Only the step from the exit to section 4 passes breaks as true and goes
    // through STD_BREK.
    MOD_CO::Store& st = MOD_CO::store();
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    const int level = job.i(JC::LOG_LEVEL);
    F_RESET(c.flags);
    // The step starts from the flags the words already hold, and the words are written back only
    // after WSCHECK has had its say.
    unpack_flags(c.flags, words);
    U_SS_O(st.ss);
    node.flow = c.total_flow;
    // The step itself logs one level lower; the level is put back before WSCHECK, so its messages
    // follow the caller's level.
    job.i(JC::LOG_LEVEL) = level - 1;
    if (breaks)
        STD_BREK(job, node, step, xs, comp, st.known, b.crit_opt, st.ss, res, st.cur, crit,
                 st.result, st.multi, c.flags);
    else
        STDSTP(job, node, step, xs, comp, st.known, b.crit_opt, st.ss, res, st.cur, crit, st.result,
               st.multi, b.regime, c.flags);
    job.i(JC::LOG_LEVEL) = level;
    WSCHECK(job, subcritical(job), b.crit_opt, xs, comp, step, st.ss, st.result, st.known, st.cur,
            crit, res, c.flags);
    pack_flags(c.flags, words);
}

// A step's loss coefficients: zero unless the opening data asks for them.
StepControl co_step_control(const StepControl& base, bool losses, bool geometric) {
    // Works on a copy, so the step data in b.comp keeps its own coefficients for the next pass and
    // for the other callers.
    StepControl s = base;
    if (!losses) s.COEF_CONTR = s.COEF_EXP = 0;
    if (geometric) s.FRICTION_METHOD = 3;
    return s;
}

// Pass step 1: the coefficient, the loss of the contraction and section 4 from the exit.
void B_CO_IT1(BridgeRecords& b) {
    // Each pass begins here, from the levels of the previous pass: B_CO_HE turns them into the
    // coefficient and the loss, and the step to section 4 uses both. When the opening turns out
    // dry the step still runs, with C = 1, and B_CO_IT ends the loop afterwards.
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    Real C = 1, HE = 0;
    B_CO_HE(b, C, HE);
    StepControl s = co_step_control(b.comp.step(4), false, bool(st.co.geometric_mean_slope));
    // HE enters the energy balance as a given loss. The step's own contraction and expansion
    // coefficients are zeroed above, otherwise the same loss would be counted twice.
    s.KNOWN_TYPE = KNOWN::ADDED_LOSS;
    s.KNOWN_VALUE = HE;
    contracted_comp(st.comp, C);
    // Puts the state back to the exit section; after the first pass st.known still holds the
    // approach section reached by B_CO_IT3.
    st.known = st.exit;
    co_step(b, b.nodes(3), s, b.xs(4), b.res(4), b.crit(4), st.comp,
            method_flags(b.out, 4, BM::CONTRACTED), true);
    // With zero coefficients the step does not account for HE under these two headings, so they
    // are filled in before the summary is stored.
    st.ss.expansion_loss = HE;
    st.ss.ce_loss = HE;
    // Slots 13 to 16 hold sections 1 to 4. The approach sections use 17 and 18 for the starting
    // steps of B_D_C_SS and 19 and 20 for the steps of the iteration.
    summary(b.out, 12 + 4) = st.ss;
    p.ws(4) = st.result.FINAL;
    TRANDS(st.known, st.cur);
}

// Pass step 2: sections 3, 2 and 1.
void B_CO_IT2(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    const BridgeData& d = b.data;
    const ContractedOpening& co = st.co;
    debug_enter(b.job, 5, "B_CO_IT2", "BRIDGE CONTRACTED OPENING ITERATION 2");
    NodeRecord& bridge = b.nodes(2);
    // The bridge node's lengths are overwritten below, with the downstream length for section 3
    // and the bridge length for section 2, so a copy is kept and restored after the loop.
    const Fix1<Real, 3> lengths = bridge.reach_len;
    for (int s = 3; s >= 1; --s) {
        const bool losses = s == 1   ? bool(co.losses_1)
                            : s == 2 ? bool(co.losses_2)
                                     : bool(co.losses_3);
        StepControl sc = co_step_control(b.comp.step(s), losses, bool(co.geometric_mean_slope));
        if (s == 2) bridge.reach_len.fill(d.length_bridge);
        if (s == 3) bridge.reach_len.fill(d.length_downstream);
        // The extra loss is charged once, on the step into section 1, and only if it has been
        // given a value.
        if (s == 1 && within_markers(b.comp.extra_loss)) {
            sc.KNOWN_TYPE = KNOWN::ADDED_LOSS;
            sc.KNOWN_VALUE = b.comp.extra_loss;
        }
        // The coefficient acts in the contracted section alone. For sections 2 and 1 the shared
        // record is reset, or the 1/C factors of section 3 would carry over to them.
        if (s == 3)
            contracted_comp(st.comp, p.C);
        else
            U_XS_C(st.comp);
        co_step(b, node_of(b, s), sc, b.xs(s), b.res(s), b.crit(s), st.comp,
                method_flags(b.out, s, BM::CONTRACTED), false);
        summary(b.out, 12 + s) = st.ss;
        p.ws(s) = st.result.FINAL;
        TRANDS(st.known, st.cur);
    }
    bridge.reach_len = lengths;
    // B_CO_END compares this energy level at section 1 with the deck to decide whether the
    // method's answer can stand.
    b.comp.contracted_eg = b.res(1).S.EG;
    debug_exit(b.job, 5, "B_CO_IT2");
}

// Pass step 3: the approach sections.
void B_CO_IT3(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    const ContractedOpening& co = st.co;
    // With the KD factors there are two approach sections, taken from 2 to 1 going upstream.
    // Without them section 1 of the bridge takes the place of the second one, so that B_CO_L and
    // the convergence test find both entries filled.
    const int last = co.kd_factors ? 2 : 1;
    if (!co.kd_factors) {
        st.approach_res(2) = b.res(1);
        p.approach(2) = p.ws(1);
    }
    for (int k = last; k >= 1; --k) {
        NodeRecord& node = b.approach_nodes(k);
        XS_WORK& xs = b.approach_xs(k);
        const Fix1<Real, 3> lengths = node.reach_len;
        if (k == 1) {
            U_XS_C(st.comp);
            // B_CO_L draws its stream lines from approach_res(1), so the section is first
            // evaluated at the previous pass's level. The step below then replaces this result.
            evaluate_with(xs, st.approach_res(1), p.prev_approach(1), b.comp.total_flow, st.comp);
            // The step uses the mean stream-line length in place of the measured one. B_CO_L reads
            // the measured length from this same node, which is why it is restored at the end of
            // the loop body; otherwise the next pass would start from an already lengthened reach.
            node.reach_len.fill(B_CO_L(b));
        }
        // The approach section's encroachment switches are off for the step.
        const L4 active = xs.ENCR_ACTIVE, in_effect = xs.BLOCK.IN_EFFECT;
        xs.ENCR_ACTIVE = false;
        xs.BLOCK.IN_EFFECT = false;
        StepControl sc = co_step_control(b.comp.approach_step(k),
                                         k == 1 ? bool(co.losses_a1) : bool(co.losses_a2),
                                         bool(co.geometric_mean_slope));
        U_XS_C(st.comp);
        co_step(b, node, sc, xs, st.approach_res(k), b.approach_crit(k), st.comp,
                b.out.approach_flags(k, 3), false);
        xs.ENCR_ACTIVE = active;
        xs.BLOCK.IN_EFFECT = in_effect;
        summary(b.out, 18 + k) = st.ss;
        p.approach(k) = st.result.FINAL;
        TRANDS(st.known, st.cur);
        node.reach_len = lengths;
    }
}

// Prints the levels from section 4 up to the approach. The total flow is listed as bridge flow and
// the weir column is a constant 0.
void method_table(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    const int unit = b.job.i(JC::LOG_UNIT);
    auto line = [&](const std::string& t) { rt::write_record_text(unit, t); };
    line("CROSS SEC  METHOD           WSEL     EG         Q-BRIDGE    Q-WEIR");
    auto row = [&](const NodeRecord& n, Real ws, Real eg) {
        line(rt::format("(A8,3X,A13,2F9.2,4X,2F10.1)", n.station.str(), method_name(BM::CONTRACTED),
                        ws, eg, b.comp.total_flow, Real(0)));
    };
    for (int s = 4; s >= 1; --s) row(node_of(b, s), st.p.ws(s), b.res(s).S.EG);
    row(b.approach_nodes(1), st.p.approach(1), st.approach_res(1).S.EG);
}

} // namespace

// Loss of the contraction from the exit area Ax and the contracted area A3. With alpha = beta = 1
// the bracket is (1 - r/C) squared. For Q = 1000, Ax = 500, A3 = 250 and C = 0.8, r is 2, the
// bracket 2.25 and the loss 2.25e6 / (250000 * 62.4) = 0.144.
Real B_CO_HE2(Real Q, Real C, Real Ax, Real alpha, Real beta, Real A3) {
    // Areas that are zero, negative or unset, and a C that is not positive, give no loss instead
    // of a division by zero.
    if (!(Ax > 0) || !(A3 > 0) || !(C > 0) || !within_markers(Ax) || !within_markers(A3)) return 0;
    const Real r = Ax / A3;
    const Real bracket = 2 * beta - alpha - 2 * r / C + r * r / (C * C);
    // A large alpha can make the bracket negative, which would add energy to the step; the loss is
    // held at zero then.
    return std::max(Real(0), Q * Q * bracket / (Ax * Ax * CONTRACTION_LOSS_DIVISOR));
}

void B_CO_HE(BridgeRecords& b, Real& C, Real& HE) {
    MOD_CO::Store& st = MOD_CO::store();
    U_XS_C(st.comp);
    C = B_CO_C(b);
    st.p.C = C;
    // Section 3 has to be evaluated again: B_CO_C uses the same scratch record and normally leaves
    // the approach section in it. The level is still the one of the previous pass, since this pass
    // has not reached section 3 yet.
    evaluate_with(b.xs(3), st.scratch, st.p.prev_ws(3), b.comp.total_flow, st.comp);
    const Real a3 = st.scratch.FAILED ? Real(0) : st.scratch.S.A(1);
    const XS_HYD_STATE& x = st.exit;
    HE = B_CO_HE2(b.comp.total_flow, C, x.A(1), x.ALPHA, x.BETA, a3);
    if (debug_at(b.job, 3)) debug_line(b.job, 3, rt::format("(A,F9.3)", " HE = ", HE));
}

// Turns the previous levels at section 3 and at the approach into the widths, lengths and ratios
// by which the charts and tables are read. Returns false, with the remaining parameters untouched,
// when the opening has practically no water width.
bool B_CO_C_B(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    const ContractedOpening& co = st.co;
    debug_enter(b.job, 5, "B_CO_C_B", "BRIDGE CONTRACTED OPENING GEOMETRY");
    const Real z3 = p.prev_ws(3), a = p.prev_approach(1);
    XS_RESULT& r = st.scratch;
    U_XS_C(st.comp);
    evaluate_with(b.xs(3), r, z3, b.comp.total_flow, st.comp);
    // Width, area and Froude number are taken out of scratch now, because B_MRB_OLD and P_AREA
    // below are handed the same record to work in.
    const Real t3 = within_markers(r.X_RIGHT_WET) && within_markers(r.X_LEFT_WET)
                        ? r.X_RIGHT_WET - r.X_LEFT_WET
                        : 0;
    const Real area3 = r.FAILED ? Real(0) : r.S.A(1);
    p.F = r.FAILED ? Real(0) : r.S.FROUDE;
    p.mean_bed = B_MRB_OLD(z3, b.comp.total_flow, b.xs(3), r.S, st.scratch);
    // The floor of 0.01 keeps the mean depth positive where B_CO_T0 divides by it.
    p.ybar = std::max(Real(0.01), z3 - p.mean_bed);

    const Real dl = std::max(Real(0), z3 - co.left_toe_elevation);
    const Real dr = std::max(Real(0), z3 - co.right_toe_elevation);
    // Width of one half of the opening. Water at or below the toe gives a quarter of the surface
    // width. A type 3 side, with water between toe and upper edge, loses half its depth times the
    // factor: an opening of 100, a depth of 6 and a factor of 2 give 50 - 3 * 2 = 44. Other cases
    // give half the opening width.
    auto side_width = [&](Real toe, Real upper, int type, Real depth, Real factor) {
        if (z3 <= toe) return t3 / 4;
        if (z3 >= upper || type != 3) return co.opening_width / 2;
        return std::max(Real(0), co.opening_width / 2 - depth / 2 * factor);
    };
    const Real bl = side_width(co.left_toe_elevation, co.left_upper_elevation, co.left_type, dl,
                               co.left_type3_factor);
    const Real br = side_width(co.right_toe_elevation, co.right_upper_elevation, co.right_type, dr,
                               co.right_type3_factor);
    // The opening is at most as wide as the water surface in it.
    p.b = co.simplified_tables ? t3 : std::min(bl + br, t3);
    // A dry contracted section leaves nothing to measure the contraction by.
    if (!(p.b > WIDTH_MIN)) {
        debug_exit(b.job, 5, "B_CO_C_B");
        return false;
    }
    // Zero for type 1 and once the water in the opening reaches the upper edge. Otherwise the
    // height from the approach level to the edge times the slope: an edge at 110, an approach
    // level of 106 and a slope of 2 give 8.
    auto reduction = [&](int type, Real upper, Real slope) {
        return (type == 1 || z3 >= upper) ? Real(0) : (upper - a) * slope;
    };
    const Real xl = reduction(co.left_type, co.left_upper_elevation, co.left_slope);
    const Real xr = reduction(co.right_type, co.right_upper_elevation, co.right_slope);
    p.L_left = co.left_length + xl;
    if (co.left_type == 2)
        p.L_left += co.left_length + (co.left_upper_elevation - z3) * co.left_slope;
    p.L_right = co.right_length + xr;
    if (co.right_type == 2)
        p.L_right += co.right_length + (co.right_upper_elevation - z3) * co.right_slope;
    // The ratios from here on divide by p.b, so the width test above has to come before them.
    p.xb_left = xl / p.b;
    p.xb_right = xr / p.b;
    p.Lb_left = p.L_left / p.b;
    p.Lb_right = p.L_right / p.b;
    p.rb = co.rounding_radius / p.b;
    p.wb = co.wingwall_length / p.b;
    // Mean of the two toe depths over the width: depths of 6 and 4 in a width of 50 give 0.1.
    p.yb = (dl + dr) / (2 * p.b);
    // Capping g at factor_length keeps f0 from going negative when the mean reduction is longer
    // than that length.
    const Real x_mean = (xl + xr) / 2, g = std::min(x_mean, co.factor_length);
    p.f0 = (co.factor_length - g) / p.b;
    p.f8 = (co.factor_divisor > Real(0.1) && below_unset(co.factor_divisor))
               ? co.factor_length - g / co.factor_divisor
               : Real(0);
    // Share of the gross opening area taken up by piers: 50 of piers beside 450 of water gives
    // 0.1. An unset or negative pier area counts as none, and a total of zero leaves the share at
    // zero.
    p.j = 0;
    if (co.piers_a || co.piers_b) {
        Real ap = 0, moment = 0;
        P_AREA(z3, b.xs(3), b.no_piers(2), st.scratch, ap, moment);
        if (!within_markers(ap) || ap < 0) ap = 0;
        p.j = ap + area3 > 0 ? ap / (ap + area3) : Real(0);
    }
    // t is how far the approach level stands above the highest low chord and dH the drop from the
    // approach to section 3. Both feed the KT factor only, which is 1 while t is zero, so dH may
    // stay zero as well.
    if (a > p.top) {
        p.t = a - p.top;
        p.dH = a - z3;
    } else {
        p.t = p.dH = 0;
    }
    debug_exit(b.job, 5, "B_CO_C_B");
    return true;
}

// Splits the conveyance of the approach section into the strip of width p.b that faces the opening
// and the parts left and right of it. It needs p.b from B_CO_C_B, and the centre it stores is used
// again by B_CO_L.
void B_CO_C_M(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    XS_WORK& xs = b.approach_xs(1);
    XS_RESULT& r = st.scratch;
    U_XS_C(st.comp);
    evaluate_with(xs, r, p.prev_approach(1), b.comp.total_flow, st.comp);
    const Real K = r.FAILED || !within_markers(r.S.K(1)) ? Real(0) : r.S.K(1);
    const SE_LINE& line = xs.PS(1);
    const Real first = line.N >= 1 ? line.STA(1) : Real(0);
    const Real last = line.N >= 1 ? line.STA(line.N) : Real(0);
    Real from_left = first, from_right = last;
    // The station with half the conveyance is sought from both ends and the two answers are
    // averaged, unless the data fixes the centre.
    K_FIND(r, first, K / 2, 1, from_left);
    K_FIND(r, last, K / 2, -1, from_right);
    p.centre = st.co.use_center_station ? st.co.center_station : (from_left + from_right) / 2;
    // The strip is cut off at the ends of the section's ground line, so a centre close to one end
    // gives a strip narrower than the opening.
    const Real left = std::max(first, p.centre - p.b / 2);
    const Real right = std::min(last, p.centre + p.b / 2);
    p.K_L = std::max(Real(0), conveyance_left_of(r, left));
    const Real up_to_right = conveyance_left_of(r, right);
    p.K_b = std::max(Real(0), up_to_right - conveyance_left_of(r, left));
    p.K_R = std::max(Real(0), K - up_to_right);
    p.K_T = p.K_L + p.K_b + p.K_R;
    // The share of the conveyance that does not face the opening. Parts of 200, 600 and 200 give m
    // = 1 - 600 / 1000 = 0.4; a section without conveyance gives 0.
    p.m = p.K_T > 0 ? 1 - p.K_b / p.K_T : Real(0);
    // Ratio of the smaller side conveyance to the larger, 1 being symmetrical. Sides that both
    // convey next to nothing count as symmetrical, which also avoids dividing zero by zero.
    p.e = (p.K_L > 1 || p.K_R > 1) ? std::min(p.K_L, p.K_R) / std::max(p.K_L, p.K_R) : Real(1);
}

// Charts exist for wingwall angles of 30, 45 and 60 degrees; 0 and 90 stand for no effect and have
// the value 1. Angles within a degree of those two ends return 1 without reading a chart.
Real co_wingwall_factor(Real theta, Real m, Real wb, bool& outside) {
    outside = false;
    if (theta < 1 || theta > 89) return 1;
    bool o1 = false, o2 = false;
    const Real angles[5] = {0, 30, 45, 60, 90};
    Real values[5] = {1, 1, 1, 1, 1};
    values[1] = co_chart(CO_CHARTS::get(CoChart::KW30), m, wb, o1);
    values[2] = co_chart(CO_CHARTS::get(CoChart::KW45), m, wb, o2);
    // Stored before o1 is used again for the 60 degree reading. The result is true if any of the
    // three readings leaves its chart, even one that does not bracket theta.
    outside = o1 || o2;
    values[3] = co_chart(CO_CHARTS::get(CoChart::KW60), m, wb, o1);
    outside = outside || o1;
    int k = 1;
    while (k < 4 && theta > angles[k]) ++k;
    Real kw = 1;
    INTRPT(angles[k - 1], angles[k], theta, values[k - 1], values[k], kw);
    return kw;
}

// Product of the factors that do not depend on the abutment side. B_CO_C_C calls it with its side
// already set, so the side is switched to 0 for the chart flags here and put back before
// returning.
Real B_CO_T0(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    const CoParameters& p = st.p;
    const ContractedOpening& co = st.co;
    const int side = st.side;
    st.side = 0;
    Real kd = 1, ka = 1, kb = 1;
    if (co.kd_factors) {
        kd = chart(b, co.kd_second_chart ? CoChart::KD2 : CoChart::KD1, p.f0, p.m, G_KDAB);
        // The chart's departure from 1 is scaled by weight / 20: a reading of 1.1 with a weight of
        // 10 gives 1.05, and a weight of 20 the full 1.1.
        if (co.ka_weight > Real(0.1))
            ka = 1 + (chart(b, CoChart::KA, p.f0, p.m, G_KDAB) - 1) * co.ka_weight / 20;
        if (p.f8 > 0 && p.f8 < 3) kb = chart(b, CoChart::KB, p.f0, p.m, G_KDAB);
    }
    Real kj = 1;
    if (co.piers_a) {
        kj = chart(b, CoChart::KJ1, p.m, p.j, G_KJE);
    } else if (co.piers_b) {
        const Real k = chart(b, CoChart::KJ2, p.m, p.j, G_KJE);
        // The chart value holds for a pier share of 0.1 and is carried linearly to 1 at no piers.
        // A reading of 0.9 with j = 0.05 gives 0.9 + 0.05 * 0.1 * 10 = 0.95; a share above 0.1
        // goes below the reading.
        kj = k + (Real(0.1) - p.j) * (1 - k) * 10;
    }
    // Only a strongly lopsided approach, with one side conveying less than 0.12 of the other, is
    // corrected.
    const Real ke = p.e >= Real(0.12) ? Real(1) : chart(b, CoChart::KE, p.e, 0, G_KJE);
    // The cap leaves slight submergence without effect. For ybar + dH = 10, t = 0.5 gives 1.035
    // and so 1, while t = 2 gives 0.885.
    const Real kt = p.t <= 0 ? Real(1) : std::min(Real(1), Real(1.085) - p.t / (p.ybar + p.dH));
    if (debug_at(b.job, 4)) {
        if (co.kd_factors)
            debug_line(
                b.job, 4,
                rt::format("(A,F8.4,A,F8.4,A,F8.4)", "  KD =", kd, "  KA =", ka, "  KB =", kb));
        debug_line(b.job, 4,
                   rt::format("(A,F8.4,A,F8.4,A,F8.4)", " KJ =", kj, "  KE =", ke, "  KT =", kt));
    }
    st.side = side;
    return kd * ka * kb * kj * ke * kt;
}

// Discharge coefficient of one abutment. The slope and type select one or two charted shapes, two
// of them are interpolated by slope angle, and the common factors of B_CO_T0 are applied last. The
// caller must have put this side's ratios into p.Lb and p.xb.
Real B_CO_C_C(BridgeRecords& b, int side) {
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    const ContractedOpening& co = st.co;
    const int u = side == 1 ? co.left_type : co.right_type;
    const Real s = side == 1 ? co.left_slope : co.right_slope;
    const Real phi = co.skew_angle, theta = co.wingwall_angle;
    const Real m = p.m, Lb = p.Lb, xb = p.xb;
    // Directs the chart-limit flags to this side until it is set back to 0 at the end.
    MOD_CO::store().side = side;
    // The sub-types that apply, in the order of the table, with their nominal abutment angles.
    struct Sub {
        Real c, angle;
    };
    // The slope ranges below overlap in pairs, so two places are enough. They are filled from the
    // steepest shape to the flattest.
    Sub found[2];
    int n = 0;
    auto add = [&](Real c, Real angle) {
        if (n < 2) found[n++] = {c, angle};
    };
    auto label = [&](const char* text, Real v) {
        if (debug_at(b.job, 4)) debug_line(b.job, 4, rt::format("(A,A,F8.4)", " ", text, v));
    };
    if (u == 1 || s < Real(0.9)) {
        bool outside = false;
        const Real cp = chart(b, CoChart::CP1, m, Lb, G_CP1);
        // Froude-number factor, about 1 at F = 0.5: 0.9 + 0.0585 + 0.0418.
        const Real kf = Real(0.9) + Real(0.117) * p.F + Real(0.167) * p.F * p.F;
        const Real kr = chart(b, CoChart::KR, p.rb, m, G_KR);
        const Real kw = co_wingwall_factor(theta, m, p.wb, outside);
        // The wingwall function has no access to the bridge records, so its out-of-chart result is
        // entered here by the index rule of chart().
        if (outside) b.out.chart_limit(3 * (G_KW - 1) + side) = true;
        const Real khpi = chart(b, CoChart::KHPI, m, phi, G_KHPI);
        label("CP1 =", cp);
        label("KF =", kf);
        label("KR =", kr);
        label("KW =", kw);
        label("KHPI =", khpi);
        add(cp * kf * kr * kw * khpi, 90);
    }
    // Slopes between 1.1 and 1.9 meet this condition and the next one, and are interpolated. A
    // slope below 0.9 has the vertical shape stored already and is interpolated between that and
    // this one.
    if (u == 2 && s < Real(1.9))
        add(chart(b, CoChart::CP21, m, Lb, G_CP2) * chart(b, CoChart::KY21, m, p.yb, G_KY) *
                chart(b, CoChart::KPHI21, m, phi, G_KPHI2),
            45);
    if (u == 2 && s > Real(1.1))
        add(chart(b, CoChart::CP22, m, Lb, G_CP2) * chart(b, CoChart::KY22, m, p.yb, G_KY) *
                chart(b, CoChart::KPHI22, m, phi, G_KPHI2),
            27);
    if (u == 3 && s < Real(1.4))
        add(chart(b, CoChart::CP31, m, Lb, G_CP3) * chart(b, CoChart::KPHI31, m, phi, G_KPHI3) *
                chart(b, CoChart::KX31, xb, Lb, G_KX),
            45);
    // The middle shape. A slope of 1.3 pairs it with the steeper shape and 1.7 with the flatter
    // one; from 1.4 to 1.6 it stands alone and is used without interpolation.
    if (u == 3 && s > Real(1.1) && s < Real(1.9))
        add(chart(b, CoChart::CP35, m, Lb, G_CP3) * chart(b, CoChart::KPHI35, m, phi, G_KPHI3) *
                chart(b, CoChart::KX35, xb, Lb, G_KX),
            34);
    if (u == 3 && s > Real(1.6))
        add(chart(b, CoChart::CP32, m, Lb, G_CP3) * chart(b, CoChart::KPHI32, m, phi, G_KPHI3) *
                chart(b, CoChart::KX32, xb, Lb, G_KX),
            27);
    if (u == 4 && s < Real(1.9))
        add(chart(b, CoChart::CP41, m, Lb, G_TYPE4) * chart(b, CoChart::KPHI41, m, phi, G_TYPE4) *
                chart(b, CoChart::KTHE41, theta, m, G_KTHE),
            45);
    if (u == 4 && s > Real(1.1))
        add(chart(b, CoChart::CP42, m, Lb, G_TYPE4) * chart(b, CoChart::KPHI42, m, phi, G_TYPE4) *
                chart(b, CoChart::KTHE42, theta, m, G_KTHE),
            27);
    // Beyond 2.1 the coefficient is led towards 1, which is reached at a flat angle of 0.
    if (s > Real(2.1)) add(1, 0);

    Real c = n >= 1 ? found[0].c : Real(1);
    // Angle of the abutment face from the horizontal, for a slope given as run per unit of rise: 1
    // gives 45 degrees, 1.5 gives 33.7 and 2 gives 26.6.
    const Real angle = 90 - std::atan(s) * DEGREES_PER_RADIAN;
    if (n == 2) {
        INTRPT(found[0].angle, found[1].angle, angle, found[0].c, found[1].c, c);
        if (debug_at(b.job, 1)) {
            debug_line(b.job, 1,
                       rt::format("(A,F5.1)", " The abutment slope angle in degrees is", angle));
            debug_line(b.job, 1, " Discharge Coefficient for C_abutment is");
            for (const Sub& f : found)
                debug_line(
                    b.job, 1,
                    rt::format("(A,F8.4,A,F5.1)", " CD  =", f.c, " at a slope angle of", f.angle));
        }
    }
    c *= B_CO_T0(b);
    if (debug_at(b.job, 1))
        debug_line(b.job, 1,
                   rt::format("(A,F8.4,A,F5.1)", "After non-abutment adjustment  CD  =", c,
                              " at a slope angle of", angle));
    MOD_CO::store().side = 0;
    return c;
}

// Coefficient of the whole opening by the charts. p.Lb and p.xb are loaded anew before each side's
// call because B_CO_C_C reads them from there and not from its arguments.
Real B_CO_C_T(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    JobControl& job = b.job;
    if (debug_at(job, 3)) {
        debug_line(job, 3,
                   "    K_Q    K_T           M    L/B L    L/B R    X/B L    X/B R       T"
                   "    DELTA H");
        debug_line(job, 3,
                   rt::format("(2F9.0,3F9.4,2F9.5,2F9.4)", p.K_b, p.K_T, p.m, p.Lb_left, p.Lb_right,
                              p.xb_left, p.xb_right, p.t, p.dH));
    }
    p.Lb = p.Lb_left;
    p.xb = p.xb_left;
    debug_line(job, 3, "    Coefficient Discharge, Left Side");
    st.C_left = B_CO_C_C(b, 1);
    p.Lb = p.Lb_right;
    p.xb = p.xb_right;
    debug_line(job, 3, "    Coefficient Discharge, Right Side");
    st.C_right = B_CO_C_C(b, 2);
    // The sides are weighted by the conveyance each one turns aside: 0.8 with 300 and 0.9 with 100
    // give 0.825. If together they convey less than 1, the plain mean replaces a division by
    // almost zero.
    Real c = (p.K_L + p.K_R >= 1) ? (st.C_left * p.K_L + st.C_right * p.K_R) / (p.K_L + p.K_R)
                                  : (st.C_left + st.C_right) / 2;
    c = std::min(c, Real(1));
    if (debug_at(job, 3))
        debug_line(job, 3,
                   rt::format("(A,F8.4,A,F8.4,A,F8.4,A,F10.0,A,F10.0)", "    CD =", c,
                              "  CD LEFT =", st.C_left, "  CD RIGHT =", st.C_right,
                              "  K L =", p.K_L, "  K R =", p.K_R));
    return c;
}

// Coefficient by the simplified tables, as a product of a base value and its corrections. It takes
// type, slope, length and setback ratio from the left abutment only and lets them stand for both.
Real B_CO_C_W(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    const CoParameters& p = st.p;
    const ContractedOpening& co = st.co;
    auto T = [](CoTable id) -> const CoGrid& { return CO_CHARTS::get(id); };
    const int u = co.left_type;
    const Real s = co.left_slope;
    const Real m = p.m, Lb = std::min(p.Lb_left, Real(2)), theta = co.wingwall_angle;
    // Factors that do not apply keep the value 1 and drop out of the product. Several table
    // arguments are limited before the reading, as no out-of-range flag is set here.
    Real f[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    if (u == 1) {
        f[0] = GRIDPT(T(CoTable::BASE1), m, Lb);
        const Real fr = std::clamp(p.F, Real(0), Real(1.2));
        // The second term starts at 0.5, where it is zero, so the line bends without a jump: 0.5
        // gives 1.0 and 1.0 gives 0.9 + 0.2 + 0.08 = 1.18.
        f[1] = Real(0.9) + Real(0.2) * fr + (fr > Real(0.5) ? Real(0.16) * fr - Real(0.08) : 0);
        if (p.rb > 0 && p.rb < Real(1e5))
            f[2] = GRIDPT(T(CoTable::ROUND), std::min(p.rb, Real(0.14)), m);
        // Unlike the chart version this takes the table of the nearest angle without
        // interpolating, so 40 degrees reads the 45 degree table. Up to 22.5 degrees a formula
        // replaces the table, and very short wingwalls get a fixed 1.01.
        if (theta > 0 && theta < Real(1e5) && p.wb >= Real(0.0005)) {
            if (p.wb <= Real(0.01)) {
                f[3] = Real(1.01);
            } else {
                const Real w = std::min(p.wb, Real(0.14));
                if (theta <= Real(22.5))
                    f[3] = 1 + w * m;
                else if (theta <= Real(37.5))
                    f[3] = GRIDPT(T(CoTable::WING30), w, m);
                else if (theta <= Real(52.5))
                    f[3] = GRIDPT(T(CoTable::WING45), w, m);
                else
                    f[3] = GRIDPT(T(CoTable::WING60), w, m);
            }
        }
    } else if (u == 3) {
        const Real x = std::min(p.xb_left, Real(0.3)), L = std::min(p.Lb_left, Real(0.5));
        // A slope of 1.2 reads the first pair of tables, 1.5 the second and 2 the third; base
        // value and setback factor must come from the same band.
        const bool a = s <= Real(1.25), bb = s <= Real(1.75);
        f[0] = GRIDPT(T(a ? CoTable::BASE3_A : bb ? CoTable::BASE3_B : CoTable::BASE3_C), m, Lb);
        f[4] = GRIDPT(T(a ? CoTable::FACT3_A : bb ? CoTable::FACT3_B : CoTable::FACT3_C), x, L);
    } else if (u == 4) {
        f[0] = GRIDPT(T(s <= Real(1.5) ? CoTable::BASE4_A : CoTable::BASE4_B), m, Lb);
        if (theta > 30) {
            // The table gives a gain per degree beyond 30. With 0.002 and 50 degrees the factor is
            // 1.04; it stops growing at 75 degrees and is never below 1.
            const Real slope = GRIDPT(T(CoTable::ANGLE4), m, 0);
            f[5] = std::max(Real(1), 1 + slope * (std::min(theta, Real(75)) - 30));
        }
    } else {
        // Type 2, and whatever type is none of the others, ends here. The depth correction applies
        // only to ratios below 0.15, with 0.03 as the lowest value looked up.
        const Real y = std::max(p.yb, Real(0.03));
        const bool a = s <= Real(1.5);
        f[0] = GRIDPT(T(a ? CoTable::BASE2_A : CoTable::BASE2_B), m, Lb);
        if (y < Real(0.15)) f[6] = GRIDPT(T(a ? CoTable::DEPTH2_A : CoTable::DEPTH2_B), m, y);
    }
    if (p.j > 0)
        f[7] = GRIDPT(T(co.piers_a ? CoTable::PIER_A : CoTable::PIER_B), std::min(p.j, Real(0.2)),
                      std::max(m, Real(0.4)));
    if (co.kd_factors) {
        const Real mm = std::clamp(m, Real(0.2), Real(0.8));
        const Real f0 = std::min(p.f0, Real(1.5));
        if (!co.kd_second_chart) {
            f[8] = GRIDPT(T(CoTable::KD_A), f0, mm);
            if (co.ka_weight > Real(0.1)) f[9] = GRIDPT(T(CoTable::KA), f0, mm);
        } else {
            f[8] = GRIDPT(T(CoTable::KD_B), f0, mm);
            if (co.factor_divisor > Real(0.1) && below_unset(co.factor_divisor))
                f[9] = GRIDPT(T(CoTable::KB), std::min(p.f8, Real(2.8)), mm);
        }
    }
    Real c = 1;
    for (Real v : f) c *= v;
    c = std::min(Real(1), c);
    if (debug_at(b.job, 3)) debug_line(b.job, 3, rt::format("(A,F8.4)", "    CD =", c));
    return c;
}

// B_CO_C_B has to run first, as the conveyance split and both ways to the coefficient read its
// results. A dry opening blocks the method and returns 1, so the caller can still finish its step
// before the loop ends.
Real B_CO_C(BridgeRecords& b) {
    if (!B_CO_C_B(b)) {
        b.comp.contracted_blocked = true;
        return 1;
    }
    B_CO_C_M(b);
    return MOD_CO::store().co.simplified_tables ? B_CO_C_W(b) : B_CO_C_T(b);
}

// Length over which the flow converges, from the half width a at the approach and c at the second
// section. With a = 100 and c = 50 the tangent squared is 1, lambda about 5.83 and the result
// about 42. Equal half widths bring lambda to 1 and the result to 0.
Real B_CO_L_O(Real a, Real c) {
    if (!(a > 0)) return 0;
    // The conformal map in double precision: near lambda = 1 its terms cancel to rounding.
    const double pi = PI;
    const double theta = pi * (1 - double(c) / (2 * double(a)));
    const double tn = std::tan(theta);
    if (!(tn * tn > 0)) return 0;
    const double p = 2 / (tn * tn);
    const double lambda = p + 1 + std::sqrt(2 * p + p * p);
    // Stream lines that hardly converge have no contraction length.
    if (!(lambda > 1 + 1e-6)) return 0;
    const double A = std::sqrt(8 / (lambda * lambda) + 8) - 3 / lambda - lambda;
    const double arg = -(std::sqrt(8 * lambda * lambda + 8) + 3 * lambda + 1 / lambda) * A;
    const double den = lambda - 1 / lambda;
    // Both values go into logarithms; outside their domain the length is reported as 0.
    if (!(arg > 0) || !(den > 0)) return 0;
    const double G = std::log(arg) / 2 - std::log(den);
    const double rho = 2 * double(a) * G / pi;
    return std::isfinite(rho) && rho > 0 ? Real(rho) : Real(0);
}

// Sums the lengths of the 11 stream lines of one side by the trapezoidal rule: the two outer lines
// count half, so the weights add up to 10.
Real B_CO_L_A(const Fix1<Real, 11>& s, const Fix1<Real, 11>& s2, Real L, Real rho) {
    Real sum = 0;
    for (int i = 1; i <= 11; ++i) {
        const Real D = std::fabs(s2(i) - s(i));
        // Reach over which this line shifts sideways. It equals L for the outermost line, grows
        // inwards, and is capped at rho.
        const Real R =
            std::min(std::sqrt(std::max(Real(0), 2 * L * (std::fabs(s(i) - s(1)) + L / 2))), rho);
        Real len;
        // A short shift is a diagonal followed by a straight remainder: L = 100, R = 60 and D = 80
        // give 100 + 40 = 140. If the shift needs more than L, only its part L / R happens within
        // the reach: R = 200 leaves a shift of 40 and a length of 107.7.
        if (R <= L)
            len = std::sqrt(D * D + R * R) + (L - R);
        else
            len = std::sqrt((D * L / R) * (D * L / R) + L * L);
        sum += (i == 1 || i == 11) ? len / 2 : len;
    }
    return sum;
}

// Mean stream-line length between the approach section and the second approach record. Both
// entries of approach_res and p.centre must be up to date, so B_CO_IT1 and the first part of
// B_CO_IT3 come before it.
Real B_CO_L(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    // B_CO_L_B: the stream lines of the approach section and of the second approach record.
    Fix1<Real, 11> left1{}, right1{}, left2{}, right2{};
    auto lines = [&](const XS_RESULT& r, Fix1<Real, 11>& left, Fix1<Real, 11>& right,
                     Real& centre) {
        const Real K = within_markers(r.S.K(1)) ? r.S.K(1) : Real(0);
        const Real xl = within_markers(r.X_LEFT_WET) ? r.X_LEFT_WET : Real(0);
        const Real xr = within_markers(r.X_RIGHT_WET) ? r.X_RIGHT_WET : xl;
        left(1) = xl;
        right(1) = xr;
        // Fills places 2 to 10 with the stations that leave 5 to 45 percent of the conveyance
        // outside them. Place 1 is the water's edge and place 11, set below, the centre, so each
        // side covers half the flow.
        for (int n = 1; n <= 9; ++n) {
            K_FIND(r, xl, K * n / 20, 1, left(n + 1));
            K_FIND(r, xr, K * n / 20, -1, right(n + 1));
        }
        Real half_l = xl, half_r = xr;
        K_FIND(r, xl, K / 2, 1, half_l);
        K_FIND(r, xr, K / 2, -1, half_r);
        centre = (half_l + half_r) / 2;
    };
    Real c1 = 0, c2 = 0;
    lines(st.approach_res(1), left1, right1, c1);
    // The centre just computed for the approach is replaced by the one of B_CO_C_M, which may be
    // given in the data; only the second section keeps its own.
    c1 = st.p.centre;
    lines(st.approach_res(2), left2, right2, c2);
    left1(11) = right1(11) = c1;
    left2(11) = right2(11) = c2;
    // B_CO_L_O and B_CO_L_A on each side.
    const Real L = b.approach_nodes(1).reach_len(2);
    const Real rho_l = B_CO_L_O(c1 - left1(1), c2 - left2(1));
    const Real rho_r = B_CO_L_O(right1(1) - c1, right2(1) - c2);
    const Real sum = B_CO_L_A(left1, left2, L, rho_l) + B_CO_L_A(right1, right2, L, rho_r);
    // The two sides weigh 10 each, so 20 turns the sum into a mean. Parallel stream lines have
    // length L each, add up to 20 L and return L unchanged.
    return sum / 20;
}

// Sets up the first pass. The starting levels are the energy method's for sections 1 to 4 and
// those of B_D_C_SS for the approach, so both have to be computed before.
void B_CO_BEG(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    debug_enter(b.job, 5, "B_CO_BEG", "BRIDGE DRIVER CONTRACTED OPENING BEGINNING");
    U_XS_C(st.comp);
    b.out.chart_limit.fill(L4{});
    p = CoParameters{};
    st.co = b.data.co;
    p.top = face_low_chord_max(b.xs(2));
    U_XS_C(st.comp);
    evaluate_with(b.xs(5), st.scratch, b.comp.exit_ws, b.comp.total_flow, st.comp);
    // Kept apart from scratch because every pass steps from this state again.
    st.exit = st.scratch.S;
    st.exit_failed = bool(st.scratch.FAILED);
    p.approach = st.start_pair;
    p.ws = MOD_BRIDGE::store().slot(BM::ENERGY);
    p.prev_approach = p.approach;
    p.prev_ws = p.ws;
    debug_exit(b.job, 5, "B_CO_BEG");
}

// Returns true when the loop should stop, which is not the same as convergence: the pass limit and
// repeated contact with the deck stop it too. st.converged tells the cases apart. Otherwise it
// prepares the levels for the next pass.
bool B_CO_ITC(BridgeRecords& b, int n) {
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    const Real tol = b.data.bridge_tolerance;
    bool converged = true;
    for (int k = 1; k <= 2; ++k)
        if (!NEAR(p.approach(k), p.prev_approach(k), tol)) converged = false;
    for (int s = 1; s <= 4; ++s)
        if (!NEAR(p.ws(s), p.prev_ws(s), tol)) converged = false;
    st.converged = converged;
    if (debug_at(b.job, 2)) {
        debug_line(b.job, 2,
                   rt::format("(2X,I4,2X,6F10.2,L4)", n, p.prev_ws(4), p.prev_ws(3), p.prev_ws(2),
                              p.prev_ws(1), p.prev_approach(2), p.prev_approach(1), converged));
        debug_line(b.job, 2,
                   rt::format("(8X,6F10.2)", p.ws(4), p.ws(3), p.ws(2), p.ws(1), p.approach(2),
                              p.approach(1)));
    }
    if (converged || n >= ITERATION_LIMIT) return true;

    // Relaxation from the eighth iteration on, about the sections' lowest ground.
    auto relax = [&](Real& prev, Real cur, Real z) {
        if (n < FIRST_RELAXED)
            prev = cur;
        else
            prev = z + st.relax * (cur - z) + (1 - st.relax) * (prev - z);
    };
    if (n >= FIRST_RELAXED) st.relax *= RELAX_SHRINK;
    for (int s = 1; s <= 4; ++s) relax(p.prev_ws(s), p.ws(s), face_ground_min(b.xs(s)));
    relax(p.prev_approach(1), p.approach(1), face_ground_min(b.approach_xs(1)));
    relax(p.prev_approach(2), p.approach(2), face_ground_min(b.approach_xs(2)));

    // The faces reaching the deck.
    const XS_WORK &f2 = b.xs(2), &f3 = b.xs(3);
    // Tested on the blended levels before they are cut back below, since afterwards contact with
    // the deck could no longer be told reliably.
    if (p.prev_ws(3) >= face_low_chord_max(f3) || p.prev_ws(3) > face_deck_low(f3) ||
        p.prev_ws(2) > face_deck_low(f2) || p.prev_ws(2) >= face_low_chord_max(f2)) {
        if (++p.deck_count > DECK_COUNT_LIMIT) return true;
    } else {
        // Only passes in a row count; one pass clear of the deck starts the count again.
        p.deck_count = 0;
    }
    // The next pass takes its coefficient and area from these levels, so they are held at the
    // underside of the deck.
    p.prev_ws(2) = std::min(p.prev_ws(2), face_deck_low(f2));
    p.prev_ws(3) = std::min(p.prev_ws(3), face_deck_low(f3));
    return false;
}

// Repeats the three steps and the test until B_CO_ITC stops them or the opening is found dry. A
// stop without convergence blocks the method, so B_CO_END discards its levels; the table is
// printed in either case.
void B_CO_IT(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    st.relax = RELAX_START;
    st.converged = false;
    int n = 0;
    for (;;) {
        ++n;
        st.iterations = n;
        B_CO_IT1(b);
        if (b.comp.contracted_blocked) break;
        B_CO_IT2(b);
        B_CO_IT3(b);
        if (B_CO_ITC(b, n)) break;
    }
    if (!st.converged) b.comp.contracted_blocked = true;
    method_table(b);
}

// Stores the method's levels, withdraws them if they are not valid for an opening with a free
// surface, and makes them the bridge's answer when this method governs. The approach levels before
// and after the iteration stay recorded even when the rest is withdrawn.
void B_CO_END(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    const CoParameters& p = st.p;
    BridgeResult& o = b.out;
    BridgeComp& c = b.comp;
    set_out_flag(o, BR::CONTRACTED_DONE, true);
    for (int s = 1; s <= 4; ++s) method_ws(o, BM::CONTRACTED, s) = p.ws(s);
    method_eg(o, BM::CONTRACTED) = c.contracted_eg;
    for (int k = 1; k <= 2; ++k) {
        o.R(BR::APPROACH_START + k - 1) = st.start_pair(k);
        o.R(BR::APPROACH_FINAL + k - 1) = p.approach(k);
    }
    // The energy level must stay under the deck and the levels at sections 2 and 3 under the low
    // chord. The comparisons are written as negations so that a value that is not a number also
    // counts as invalid.
    const bool invalid = !(face_deck_low(b.xs(2)) > c.contracted_eg) ||
                         !(face_low_chord_max(b.xs(3)) > p.ws(3)) ||
                         !(face_low_chord_max(b.xs(2)) > p.ws(2)) || c.contracted_blocked;
    if (invalid) {
        for (int s = 1; s <= 4; ++s) method_ws(o, BM::CONTRACTED, s) = UNSET;
        method_eg(o, BM::CONTRACTED) = UNSET;
        return;
    }
    // Unless this method was selected outright, it replaces the standing answer only if it raises
    // the approach section above the level that answer led to.
    if (b.data.selected_method != BM::CONTRACTED && !(p.approach(1) > st.start_pair(1))) return;
    o.R(BR::CONTRACTED_CD) = p.C;
    o.method = BM::CONTRACTED;
    for (int s = 1; s <= 4; ++s) final_ws(o, s) = p.ws(s);
}

void B_CO(BridgeRecords& b) {
    debug_enter(b.job, 4, "B_CO", "BRIDGE CONTRACTED OPENING");
    B_CO_BEG(b);
    if (MOD_CO::store().exit_failed) {
        // Without water at the exit section there is no state to step from: its unset values
        // would run through the energy balance of every step of the iteration.
        b.comp.contracted_blocked = true;
        std::string ws = rt::format("(F10.2)", b.comp.exit_ws);
        ws.erase(0, ws.find_first_not_of(' '));
        mwr_show({" Contracted-opening method not computed for the bridge at river station " +
                      b.nodes(2).station.str(),
                  " The exit section is dry at " + ws +
                      "; the bridge keeps the answer of its other methods."});
    } else {
        B_CO_IT(b);
    }
    // Runs for the dry exit as well: the blocked flag makes it unset the levels that B_CO_BEG
    // copied from the energy method.
    B_CO_END(b);
    debug_exit(b.job, 4, "B_CO");
}

// Steps from level WS1 at section 1 to the approach sections and returns their levels in pair, as
// a start for the iteration and as the measure B_CO_END compares with. Unlike B_CO_IT3 it uses the
// measured reach lengths and leaves the encroachment switches as they are.
void B_D_C_SS(BridgeRecords& b, Real WS1, Fix1<Real, 2>& pair) {
    MOD_CO::Store& st = MOD_CO::store();
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    debug_enter(job, 5, "B_D_C_SS", "BRIDGE STANDARD STEPS TO THE APPROACH SECTIONS");
    const int level = job.i(JC::LOG_LEVEL);
    U_XS_C(st.comp);
    evaluate_with(b.xs(1), b.res(1), WS1, c.total_flow, st.comp);
    st.known = b.res(1).S;
    const int last = b.data.co.kd_factors ? 2 : 1;
    // Without a second approach section the level at section 1 takes its place, as it does in
    // B_CO_IT3.
    if (last == 1) pair(2) = final_ws(b.out, 1);
    for (int k = last; k >= 1; --k) {
        NodeRecord& node = b.approach_nodes(k);
        StepControl step = c.approach_step(k);
        F_RESET(c.flags);
        // Each node starts from the level read from the input and may override it; the caller's
        // level returns after the loop.
        job.i(JC::LOG_LEVEL) = job.i(JC::LOG_LEVEL_READ);
        if (node.header_int > 0) LOG_SET(node.header_int, job);
        // Critical depth comes first because the step below reads it. Its flags are packed into
        // word 1 and cleared, so word 2 holds those of the step alone.
        CRITWS(job, node.flow, b.crit_opt, b.approach_xs(k), b.approach_crit(k), st.scratch,
               c.flags);
        pack_flags(c.flags, b.out.approach_flags(k, 1));
        F_RESET(c.flags);
        U_SS_O(st.ss);
        XS_COMP comp;
        U_XS_C(comp);
        STDSTP(job, node, step, b.approach_xs(k), comp, st.known, b.crit_opt, st.ss,
               st.approach_res(k), st.cur, b.approach_crit(k), st.result, st.multi, b.regime,
               c.flags);
        WSCHECK(job, subcritical(job), b.crit_opt, b.approach_xs(k), comp, step, st.ss, st.result,
                st.known, st.cur, b.approach_crit(k), st.approach_res(k), c.flags);
        MIX_PROF(node.xs_slot, st.result.FINAL, job, st.approach_res(k), b.approach_crit(k),
                 b.regime);
        summary(b.out, 16 + k) = st.ss;
        pair(k) = st.result.FINAL;
        pack_flags(c.flags, b.out.approach_flags(k, 2));
        TRANDS(st.known, st.cur);
    }
    job.i(JC::LOG_LEVEL) = level;
    debug_exit(job, 5, "B_D_C_SS");
}

// Entry point of the method. It leaves early, with the method blocked and the standing answer
// untouched, if the charts or the exit level are missing.
void B_D_CO(BridgeRecords& b) {
    MOD_CO::Store& st = MOD_CO::store();
    JobControl& job = b.job;
    debug_enter(job, 3, "B_D_CO", "BRIDGE DRIVER CONTRACTED OPENING");
    const bool simplified = bool(b.data.co.simplified_tables);
    if (!CO_CHARTS::available(simplified)) {
        // The run has no coefficient charts: the method is not computed, the other methods'
        // answer stands.
        b.comp.contracted_blocked = true;
        mwr_show({" Contracted-opening method not computed for the bridge at river station " +
                      b.nodes(2).station.str(),
                  std::string(simplified ? " Its simplified coefficient tables"
                                         : " Its coefficient charts") +
                      " are not available; the bridge keeps the answer of its other methods."});
        debug_exit(job, 3, "B_D_CO");
        return;
    }
    // Placed after the chart test, so a run that cannot use the method anyway is not aborted over
    // an abutment type.
    check_abutment_types(b);
    // The exit section's water surface is the caller's: without it there is nothing to start
    // the method from.
    if (!within_markers(b.comp.exit_ws)) {
        b.comp.contracted_blocked = true;
        debug_exit(job, 3, "B_D_CO");
        return;
    }
    // Clears what an earlier bridge left in the shared results; B_D_C_SS fills the second entry
    // only when there are two approach sections.
    for (XS_RESULT& r : st.approach_res) U_XS_O(r);
    B_D_C_SS(b, final_ws(b.out, 1), st.start_pair);
    if (!b.comp.contracted_blocked) {
        b.comp.log_method = BM::CONTRACTED;
        B_CO(b);
        set_out_flag(b.out, BR::CONTRACTED_DONE, true);
    }
    debug_exit(job, 3, "B_D_CO");
}
