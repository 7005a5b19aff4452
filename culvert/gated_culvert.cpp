/*
 * Brings gates and a breach into the solution of a culvert node. The check decides from gate flows
 * at two key levels whether gates, weir or both join the search, and leaves that decision in flags
 * of the work record, which C_WEIR_GATE reads at each energy. The breach code works apart from
 * this and reshapes the road section itself.
 */
#include "culvert/gated_culvert.hpp"

#include "culvert/gates.hpp"
#include "culvert/group_split.hpp"
#include "culvert/road_weir.hpp"
#include "shell/station_lines.hpp"
#include "xsection/ground_summary.hpp"

#include <algorithm>

namespace {

// Gate flow of the node's gate groups at energy E (also its stage), with the work record's
// downstream energy and water surface as tailwater.
Real gate_flow(JobControl& job, CulvertCase& c, Real E) {
    Real stage = E, total = 0;
    int flowing = 0;
    bool control = false;
    const int n = std::clamp(static_cast<int>(c.node.N_GATE), 0, CLV_NODE_GATES);
    // The call also rewrites c.gate_result, so those entries belong to the last energy tried.
    WI_GATE(job, n, Span1<GateData>(c.node.GATE), Span1<GateEntry>(c.gate_result), E, c.work.DS_EG,
            c.work.DS_WS, true, stage, total, flowing, control, c.flags.NODE);
    return total;
}

} // namespace

void C_GATE_NO_WEIR_CHECK(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c) {
    CulvertNode& nd = c.node;
    CulvertWork& work = c.work;
    const Real ea = c.result.ANSWER_EG;
    if (ea <= nd.GATE_SILL) return;
    if (nd.GATE_SILL < nd.LOWEST_INVERT(1)) {
        const Real qg = gate_flow(job, c, nd.LOWEST_INVERT(1));
        if (qg >= Q) {
            work.OPEN = false;
            return;
        }
    }
    // With Q = 500 and 200 through the gates at the crest, the culverts are tried with the
    // remaining 300; an energy above the crest brings the weir in.
    const Real qg = gate_flow(job, c, nd.WEIR_CREST);
    const Real r = Q - qg;
    if (r <= 0) {
        work.GATE_ITER = true;
        work.OPEN = false;
        return;
    }
    Real ec = 0;
    C_MULT(job, r, node, c, ec);
    if (ec > nd.WEIR_CREST) {
        work.OUTLET_SKIP_OK = true;
        work.GATE_ITER = true;
    } else {
        // Solved again for the whole flow, so that the last C_MULT run on c is not the one for the
        // remainder.
        C_MULT(job, Q, node, c, ec);
    }
}

void C_WEIR_GATE(JobControl& job, CulvertCase& c, Real E) {
    WeirSearch& s = c.work.SEARCH;
    // A part whose flag is not set counts as zero, so the flags must be settled before this call.
    s.QW = s.QG = 0;
    if (c.work.OUTLET_SKIP_OK) s.QW = C_WEIR(job, E, c.road);
    if (c.work.GATE_ITER) s.QG = gate_flow(job, c, E);
    s.QWG = s.QW + s.QG;
}

void C_WI_LEV_BREACH(CulvertNode& node, RoadWeir& road) {
    if (node.BREACH_INT & 1) return;
    XS_WORK& xs = road.xs;
    SE_LINE& ground = xs.PS(1);
    if (ground.N < 2) return;
    const Real x0 = ground.STA(1), xn = ground.STA(ground.N);
    const Real top = xs.ELEV.HIGHEST_ALL + 1;
    const Real xc = node.BREACH(1), b = node.BREACH(2), zb = node.BREACH(3);
    const Real sl = node.BREACH(4), sr = node.BREACH(5);
    // Bottom ends and side tops of a trapezoid, the slopes being horizontal per vertical: centre
    // 100, width 20, bottom 10, left slope 2 and top 15 put xl at 90 and xlt at 80.
    const Real xl = xc - b / 2, xr = xc + b / 2;
    const Real xlt = xl - sl * (top - zb), xrt = xr + sr * (top - zb);

    SE_LINE notch{};
    auto add = [&](Real x, Real z) {
        if (notch.N >= SE_MAX_POINTS) return;
        ++notch.N;
        notch.STA(notch.N) = x;
        notch.ELEV(notch.N) = z;
    };
    if (xl <= x0) {
        add(x0, top);
        add(x0, zb);
    } else if (xlt >= x0) {
        add(x0, top);
        add(xlt, top);
        add(xl, zb);
    } else {
        // The side is cut off at the section's end: with xl = 90, bottom 10, slope 2 and x0 = 84
        // it starts at 13. A zero slope cannot come here, since xlt would then equal xl.
        add(x0, zb + (xl - x0) / sl);
        add(xl, zb);
    }
    if (xr >= xn) {
        add(xn, zb);
        add(xn, top);
    } else if (xrt <= xn) {
        add(xr, zb);
        add(xrt, top);
        add(xn, top);
    } else {
        add(xr, zb);
        add(xn, zb + (xn - xr) / sr);
    }
    SE_LINE lowered{};
    LINEHIGH(ground, notch, false, lowered);
    xs.PS(0) = lowered;
    xs.PS(1) = lowered;
    bool flag = false;
    // The elevation summary still describes the uncut ground until this runs.
    SE_ELMIN(xs, -UNSET_LIMIT, UNSET_LIMIT, xs.ELEV, flag);
    // The road's own lowest crest no longer raises the effective weir crest.
    road.weir.L2 = false;
}
