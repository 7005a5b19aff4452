/*
 * Computes the flow of an inline structure for one headwater. WI_GET_Q starts from a trial water
 * surface and WI_SPEC from a known stage; both add up gate and weir flow in the iteration record,
 * and WI_GET_Q adds piping. They share inline_gate_flow, which refills the module store's gate
 * buffers on each call, and IN_WEIR, which edits the crest's interval list for the length of one
 * call. A simple connection takes another path: WI_SIMPLE calls WI_SIMPLE_Q, which gets its flow
 * from storage_exchange.
 */
#include "structures/inline_flow.hpp"

#include "culvert/gates.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/program_hooks.hpp"
#include "structures/gate_operation.hpp"
#include "structures/levee_breach.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {
// An unsteady step's coefficient is kept below one volume exchange per step.
constexpr Real STEP_FRACTION_MAX = Real(0.999);
} // namespace

void IN_WEIR(JobControl& job, Real E, XS_WORK& crest, const IwRecord& iw, WeirRecord& weir,
             TailwaterRecord& tail, WeirResult& wres, Real& QW) {
    const IwFields& f = iw.F;
    const int n = std::min(f.n_gate, GATE_GROUPS_MAX);
    wres.R(WR::EG) = E;
    bool cut = false;
    for (int g = 1; g <= n; ++g) cut = cut || bool(f.gate(g).crest_cut);
    if (!cut) {
        WEIR(job, E, crest, weir, tail, wres);
    } else {
        // The gate openings are left out of the crest for this one evaluation; the crest's own
        // interval list is put back afterwards.
        const CLIP_LIST saved = crest.CLIP(1);
        CLIP_LIST& list = crest.CLIP(1);
        // The reference edits the crest record itself, so its own intervals are dropped here and
        // only the gate openings are cut during this WEIR call.
        list.N = 0;
        for (int g = 1; g <= n; ++g) {
            const GateGroup& q = f.gate(g);
            if (!q.crest_cut || q.n_gates < 1) continue;
            for (int k = 1; k <= std::min(q.n_gates, GATE_OPENINGS_MAX); ++k) {
                // Tested before the count goes up, so N never passes CLIP_MAX_RANGES. The saved
                // list goes back first, because the restore after the loop is not reached if
                // mwr_fatal does not return.
                if (list.N >= CLIP_MAX_RANGES) {
                    crest.CLIP(1) = saved;
                    mwr_fatal({"Inline structure " + std::to_string(iw.W(IW::W_INDEX)) +
                                   ": too many gate openings cut out of the weir crest",
                               "At most " + std::to_string(CLIP_MAX_RANGES) +
                                   " openings can be cut out of one crest"});
                }
                ++list.N;
                // A gate 20 wide centred at station 50 cuts the range 40 to 60.
                list.FROM(list.N) = q.centre(k) - q.width / 2;
                list.TO(list.N) = q.centre(k) + q.width / 2;
            }
        }
        // Flagged groups without gates leave N at 0, and the list is then marked as not present.
        list.PRESENT = list.N >= 1;
        WEIR(job, E, crest, weir, tail, wres);
        crest.CLIP(1) = saved;
    }
    // Set again after WEIR, so the record holds the caller's energy level whatever WEIR left
    // there.
    wres.R(WR::EG) = E;
    QW = wres.R(WR::Q);
}

// Starts from a fresh GateData, so nothing carries over from the structure that used the buffer
// before. The flow equations get the number of open gates (n_open), while IN_WEIR cuts the crest
// for all n_gates.
void inline_gate_data(const GateGroup& g, GateData& d) {
    d = GateData{};
    d.width = g.width;
    d.trunnion = GATE_FIELD::trunnion_height(g);
    d.opening = g.opening;
    d.height = d.height_initial = g.full_opening;
    d.sill = g.derived_elev;
    d.top = g.top;
    d.coef = GATE_FIELD::gate_coefficient(g);
    d.orifice = GATE_FIELD::orifice_coefficient(g);
    d.te = GATE_FIELD::trunnion_exponent(g);
    d.be = GATE_FIELD::opening_exponent(g);
    d.he = GATE_FIELD::head_exponent(g);
    d.weir_coef = GATE_FIELD::weir_coefficient(g);
    d.weir_par(1) = GATE_FIELD::weir_parameter_1(g);
    d.weir_par(2) = GATE_FIELD::weir_parameter_2(g);
    d.n_station = std::min<I4>(g.n_centre, std::min(CLV_BARRELS, GATE_OPENINGS_MAX));
    for (int k = 1; k <= d.n_station; ++k) d.station(k) = g.centre(k);
    d.weir_default = g.exponent;
    d.n_gates = g.n_open;
    d.number = g.column;
    d.curve = g.rating;
    d.weir_shape = g.option_i;
    d.active = g.active;
    for (int k = 1; k <= 3; ++k) d.weir_option(k) = g.option(k);
    d.weir_option(4) = g.header_switch;
    d.centre_head = g.switch_2;
    d.rating = g.has_rating;
    d.lowered = g.mode_derived;
    d.weir_only = g.switch_3;
    d.name = g.name;
}

// Works in the shared gate and entry buffers, which the next call overwrites; the results must
// therefore be copied into the result record before returning. STAGE and Q are passed by
// reference, and FLOW_MODE decides which of them WI_GATE solves for.
void inline_gate_flow(JobControl& job, const IwRecord& iw, InlineResult& out, Real ZU, Real ZD,
                      Real TW, bool FLOW_MODE, Real& STAGE, Real& Q, int& n_flowing,
                      bool& gate_control, MSG_FLAGS& flags) {
    const int n = std::min(iw.F.n_gate, GATE_GROUPS_MAX);
    auto& GATES = MOD_WI::store().gates;
    auto& ENTRIES = MOD_WI::store().entries;
    for (int g = 1; g <= n; ++g) {
        inline_gate_data(iw.F.gate(g), GATES(g));
        ENTRIES(g) = GateEntry{};
    }
    WI_GATE(job, n, Span1<GateData>(GATES), Span1<GateEntry>(ENTRIES), ZU, ZD, TW, FLOW_MODE, STAGE,
            Q, n_flowing, gate_control, flags);
    for (int g = 1; g <= n; ++g) {
        const GateEntry& e = ENTRIES(g);
        GateResult& r = out.gate(g);
        // UNSET keeps a group that does not flow apart from one with a computed flow of 0;
        // I_WEIR_TOV_PACK later turns it into 0.
        r.R(WIR::G_FLOW) = bool(e.FLOWING) ? e.Q : UNSET;
        r.R(WIR::G_OPENING) = e.OPENING;
        r.R(WIR::G_BOTTOM) = e.SILL;
        r.R(4) = e.SUBMERGENCE;
        r.R(5) = e.HEAD_DIFF;
        r.R2(1) = e.AREA;
        r.R2(2) = e.WEIR_COEF;
        r.R2(3) = e.DQ_DZ;
        r.R2(4) = e.DQ_DTW;
        r.n(1) = e.N_GATES;
        r.n(2) = bool(e.SUBMERGED) ? -1 : 0;
    }
}

// The trial Q enters only through HYDPAR, which gives the energy level belonging to surface z.
// Gates and weir work from that energy level, not from z. The caller must have set gates_flowing,
// the tailwater values and min_weir_elev; the total is left in computed_q for comparison with the
// trial flow.
void WI_GET_Q(JobControl& job, Real z, Real Q, IwRecord& iw, InlineIter& it, InlineResult& out,
              WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres, InlineSlots& s,
              MSG_FLAGS& flags) {
    U_XS_C(s.comp);
    HYDPAR(z, Q, s.xs(1), s.comp, s.res(1));
    const Real E = s.res(1).S.EG;
    it.hw_elev = z;
    it.hw_eg = E;

    it.gate_q = 0;
    if (it.gates_flowing) {
        Real stage = z;
        int n_flowing = 0;
        bool control = false;
        inline_gate_flow(job, iw, out, E, it.tw_eg, it.tw_elev, true, stage, it.gate_q, n_flowing,
                         control, flags);
    }
    it.weir_q = 0;
    // A level exactly at the lowest weir elevation gives no weir flow.
    it.weir_flowing = E > it.min_weir_elev;
    if (it.weir_flowing) IN_WEIR(job, E, s.xs(2), iw, weir, tail, wres, it.weir_q);

    it.pipe_q = 0;
    it.pipe_flowing = false;
    if (IWF::breach_piping(iw)) {
        Real dh = 0, d1 = 0, d2 = 0;
        bool free = true;
        WI_PIPE(job, iw, it, weir, tail, it.pipe_q, dh, d1, d2, free, flags);
    }
    it.computed_q = it.gate_q + it.weir_q + it.pipe_q;
}

// Both stages are known, so no trial is needed: the stage also serves as the energy level, without
// a velocity head, and the summed flow becomes computed flow, target flow and Q at once. Piping is
// set to 0.
void WI_SPEC(JobControl& job, IwRecord& iw, InlineIter& it, InlineResult& out, WeirRecord& weir,
             TailwaterRecord& tail, WeirResult& wres, InlineSlots& s, Real& Q, MSG_FLAGS& flags) {
    it.upper = it.q_upper = UNSET;
    it.q_lower = 0;
    it.hw_elev = it.hw_eg = it.hw_stage;
    it.gate_q = 0;
    if (it.gates_flowing) {
        Real stage = it.hw_stage;
        int n_flowing = 0;
        bool control = false;
        inline_gate_flow(job, iw, out, it.hw_stage, it.tw_eg, it.tw_elev, true, stage, it.gate_q,
                         n_flowing, control, flags);
    }
    it.weir_q = 0;
    it.weir_flowing = it.hw_stage > it.min_weir_elev;
    if (it.weir_flowing) IN_WEIR(job, it.hw_stage, s.xs(2), iw, weir, tail, wres, it.weir_q);
    it.pipe_q = 0;
    it.pipe_flowing = false;
    it.computed_q = it.target_q = Q = it.gate_q + it.weir_q;
}

void WI_SIMPLE(JobControl& job, const IwRecord& iw, InlineIter& it, InlineResult& out,
               WeirRecord& weir) {
    Real q = 0, d1 = 0, d2 = 0;
    // A step of 0 applies the hourly coefficient unchanged; the derivatives are not used here.
    WI_SIMPLE_Q(job, it.forward, it.hw_stage, it.tw_elev, iw, weir, 0, q, d1, d2);
    it.weir_q = it.computed_q = it.target_q = q;
    wi_value(out, WIR::WEIR_Q) = q;
    it.weir_flowing = true;
}

namespace {
// The volume (acre-feet) of a storage area at elevation Z from its curve, and dV/dZ. The
// curve keeps the cube roots of the volumes.
Real curve_volume(const StoRecord& sto, Real Z, Real& slope) {
    const int n = std::min<int>(sto.W(STO::W_NPT), STO::CURVE_MAX);
    Fix1<Real, STO::CURVE_MAX> z{}, v{};
    for (int i = 1; i <= n; ++i) {
        z(i) = sto.R(STO::R_ELEV + i - 1);
        const Real c = sto.R(STO::R_VOLUME + i - 1);
        // A stored root of 10 stands for 1000 acre-feet. Cubing comes before the interpolation, so
        // volume is linear between curve points and the slope is dV/dZ.
        v(i) = c * c * c;
    }
    return XINT(Z, Span1<const Real>(z), Span1<const Real>(v), n, slope);
}
} // namespace

StorageExchange storage_exchange(const StoRecord& sto, Real coef, Real step_in_force_seconds,
                                 Real upper, Real lower, Real floor) {
    Real c;
    if (step_in_force_seconds > 0) {
        Real k = coef * step_in_force_seconds / SECONDS_PER_HOUR;
        // The copied sign keeps the direction of a negative coefficient. With 2 per hour and a
        // step of 3600 seconds, k is 2 and is cut to 0.999, so one step moves just under the whole
        // volume difference.
        if (std::abs(k) >= 1) k = std::copysign(STEP_FRACTION_MAX, k);
        c = k / step_in_force_seconds;
    } else {
        c = coef / SECONDS_PER_HOUR;
    }
    // The flow is in cubic feet per second: its derivatives by the stages take the square feet
    // of the surface areas (acres) as the flow takes those of the volumes (acre-feet).
    StorageExchange e;
    if (word_is_true(sto.W(STO::W_CURVE)) && sto.W(STO::W_NPT) >= 2) {
        const Real first = sto.R(STO::R_ELEV);
        // An upper surface at or below the first curve point leaves the flow and both derivatives
        // at 0.
        if (upper > first) {
            Real s1 = 0, s2 = 0;
            const Real low = std::max(lower, first);
            const Real v1 = curve_volume(sto, upper, s1);
            const Real v2 = curve_volume(sto, low, s2);
            e.q = c * (v1 - v2) * SQUARE_FEET_PER_ACRE;
            e.d_upper = c * s1 * SQUARE_FEET_PER_ACRE;
            e.d_lower = floor < low ? -c * s2 * SQUARE_FEET_PER_ACRE : Real(0);
        }
    } else {
        const Real A = sto.R(STO::R_HEADER_1) * SQUARE_FEET_PER_ACRE;
        // With 10 acres, surfaces 2 feet apart and 0.1 per hour, q is 0.1 / 3600 * 2 * 435600 =
        // 24.2 cubic feet per second, and d_upper is 12.1.
        e.q = c * (upper - lower) * A;
        e.d_upper = c * A;
        e.d_lower = floor < lower ? -c * A : Real(0);
    }
    return e;
}

void WI_SIMPLE_Q(const JobControl& job, bool FORWARD, Real HW, Real TW, const IwRecord& iw,
                 const WeirRecord& weir, Real step_in_force_seconds, Real& Q, Real& D1, Real& D2) {
    Q = D1 = D2 = 0;
    StoRecord sto;
    // The receiving storage area's volume data govern the exchange.
    MD_STORE(FORWARD ? iw.F.ds_storage : iw.F.us_storage, sto);
    const Real coef = FORWARD ? weir.c1_work : weir.c2_work;
    const Real floor = weir.c3;
    // Below the floor the flow and both derivatives stay at the 0 set above.
    if (HW < floor) return;
    // The tailwater is raised to the floor, as storage_exchange expects; its derivative is then 0,
    // since a tailwater moving below the floor does not change the flow.
    const StorageExchange e =
        storage_exchange(sto, coef, job.l(JC::UNSTEADY_BACKWATER) ? step_in_force_seconds : Real(0),
                         HW, std::max(TW, floor), floor);
    Q = e.q;
    const Real d_hw = e.d_upper, d_tw = e.d_lower;
    // HW is the stage of the first side only in forward flow. In reverse it belongs to the second
    // side, so the derivatives change places: 12.1 for the upper surface becomes D2.
    if (FORWARD) {
        D1 = d_hw;
        D2 = d_tw;
    } else {
        D1 = d_tw;
        D2 = d_hw;
    }
}
