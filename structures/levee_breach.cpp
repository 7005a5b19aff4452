/*
 * Turns the breach data of a structure into a BreachShape and applies it in one of two ways. An
 * open breach is cut as a trapezoid into the crest line, so that the weir computation sees the
 * lowered crest. A piping breach leaves the crest alone, and its flow is computed separately as
 * weir flow, orifice flow or a blend of both, depending on how high the water stands over the
 * opening.
 */
#include "structures/levee_breach.hpp"

#include "shell/model/accessors.hpp"
#include "structures/inline_structure.hpp"

#include <algorithm>
#include <cmath>

namespace {
// 2 g of the orifice equation.
constexpr Real TWO_G = Real(64.4);
// The piping flow blends from weir to orifice flow while h / D runs from 1 to 1.25.
constexpr Real BLEND_END = Real(1.25);
// Above this submergence ratio a piping weir flow is not free.
constexpr Real FREE_SUBMERGENCE = Real(0.75);
} // namespace

BreachShape breach_shape(const BreachOverlay& b, bool lateral) {
    BreachShape s;
    s.defined = bool(b.on);
    if (!s.defined) return s;
    s.started = bool(b.flag(BRV::F_STARTED));
    // Piping counts only once the breach has started, so a set piping flag alone has no effect.
    s.piping = s.started && bool(b.flag(BRV::F_PIPING));
    s.centre = lateral ? b.data.r1_copy : b.data.r1;
    s.cp = b.data.r2;
    s.width = b.value(BRV::WIDTH);
    s.bottom = b.value(BRV::BOTTOM);
    s.slope_l = b.value(BRV::SLOPE_L);
    s.slope_r = b.value(BRV::SLOPE_R);
    s.top_pipe = b.value(BRV::TOP_PIPE);
    return s;
}

void BREACH_POLYGON(const BreachShape& b, Real T, Real x0, Real xN, SE_LINE& poly) {
    poly.N = 0;
    auto add = [&](Real x, Real z) {
        ++poly.N;
        poly.STA(poly.N) = x;
        poly.ELEV(poly.N) = z;
    };
    const Real Z = b.bottom;
    const Real L = b.centre - b.width / 2, R = b.centre + b.width / 2;
    // Stations where the sloping sides reach T. Centre 100, width 20, Z = 5, T = 15 and slopes of
    // 2 give a bottom from 90 to 110 and a top from 70 to 130.
    const Real Lt = L - b.slope_l * (T - Z), Rt = R + b.slope_r * (T - Z);
    // Left part: a vertical wall at the line's start when the bottom corner lies beyond it.
    if (x0 >= L) {
        add(x0, T);
        add(x0, Z);
    } else if (x0 <= Lt) {
        add(x0, T);
        add(Lt, T);
        add(L, Z);
    } else {
        // The line begins partway down the side: with L = 90, Z = 5 and slope 2, x0 = 80 starts at
        // elevation 10. A zero slope cannot reach this division, since Lt then equals L and an
        // earlier branch applies.
        add(x0, Z + (L - x0) / b.slope_l);
        add(L, Z);
    }
    if (xN <= R) {
        add(xN, Z);
        add(xN, T);
    } else if (xN >= Rt) {
        add(R, Z);
        add(Rt, T);
        add(xN, T);
    } else {
        add(R, Z);
        add(xN, Z + (xN - R) / b.slope_r);
    }
}

void BREACH_CUT(const BreachShape& b, Real T, SE_LINE& line) {
    if (line.N < 2) return;
    SE_LINE poly;
    BREACH_POLYGON(b, T, line.STA(1), line.STA(line.N), poly);
    LINEHIGH(line, poly, false, line);
}

void WI_LEV_BREACH(int /*profile*/, IwRecord& iw, WeirRecord& weir, XS_WORK& crest) {
    const BreachShape b = breach_shape(iw.F.breach, false);
    if (b.piping) return;
    // Lies above the whole crest, so the flat parts of the polygon beside the breach do not lower
    // the line.
    const Real T = crest.ELEV.HIGHEST_ALL + 1;
    BREACH_CUT(b, T, crest.PS(1));
    crest.PS(0) = crest.PS(1);
    // The minimum elevation for weir flow follows the cut line from now on.
    weir.L2 = false;
    ELMN_SAV(crest);
}

void LEV_BREACH_PIPE(int /*profile*/, Real H, Real HW, Real TW, const BreachShape& b,
                     WeirRecord& weir, TailwaterRecord& tail, Real& Q, Real& DH, Real& DQ_HW,
                     Real& DQ_TW, bool& FREE) {
    FREE = true;
    Q = DH = DQ_HW = DQ_TW = 0;
    const Real Z = b.bottom, Zt = b.top_pipe;
    if (!(H > Z)) return;
    DH = H - std::max(TW, Z);
    const Real D = Zt - Z;
    const Real h = H - Z;
    const bool orifice_range = h > D;
    // The two ranges overlap on purpose. For an opening 4 high, weir flow is computed up to h = 5
    // and orifice flow from above h = 4, and between them both are needed for the blend.
    const bool weir_range = h < BLEND_END * D;
    Real Qo = 0, dQo = 0, Qw = 0, dQw = 0;
    if (orifice_range) {
        // A tailwater at or above the orifice reference drives no flow through the opening.
        const Real Ho = H - std::max(TW, (Z + Zt) / 2);
        if (Ho > 0) {
            Qo = b.cp * b.width * D * std::sqrt(TWO_G * Ho);
            dQo = Real(0.5) * Qo / Ho;
        }
    }
    if (weir_range) {
        Real cs = 1, cx = 1;
        W_C_SUB(weir, tail, Z, h, HW, cs, cx);
        Qw = cx * (weir.*WEIR_FIELD::COEF) * cs * b.width * std::pow(h, Real(1.5));
        dQw = Real(1.5) * Qw / h;
        FREE = tail.SUBMERGENCE <= FREE_SUBMERGENCE;
    }
    if (Qo > 0 && Qw > 0) {
        // For D = 4 and h = 4.4, r is 0.4, so Qw = 100 and Qo = 80 blend to 92. D is positive
        // here, since Qw > 0 requires 0 < h < 1.25 D. The derivatives treat r as constant.
        const Real r = (h / D - 1) / (BLEND_END - 1);
        Q = Qw + r * (Qo - Qw);
        DQ_HW = dQw + r * (dQo - dQw);
        DQ_TW = -r * dQo;
    } else if (!weir_range) {
        Q = Qo;
        DQ_HW = dQo;
        DQ_TW = -dQo;
    } else {
        // Also reached inside the blend range when the tailwater has stopped the orifice flow,
        // leaving the weir flow unblended.
        Q = Qw;
        DQ_HW = dQw;
        DQ_TW = 0;
    }
}

void WI_PIPE(JobControl& job, const IwRecord& iw, InlineIter& it, WeirRecord& weir,
             TailwaterRecord& tail, Real& Q, Real& DH, Real& DQ_HW, Real& DQ_TW, bool& FREE,
             MSG_FLAGS& /*flags*/) {
    LEV_BREACH_PIPE(job.i(JC::CURRENT_PROFILE), it.hw_eg, it.hw_elev, it.tw_elev,
                    breach_shape(iw.F.breach, false), weir, tail, Q, DH, DQ_HW, DQ_TW, FREE);
    it.pipe_flowing = Q > 0;
}
