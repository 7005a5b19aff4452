#include "results/output_path.hpp"

#include "results/results_file.hpp"
#include "results/section_writers.hpp"

#include <cmath>
#include <memory>

// Hydraulic properties of a section (the cross-section subsystem).
void HYDPAR(Real WSEL, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res);

namespace {

// The work copies hold whole sections; they live on the heap, not in static storage of a
// size fixed at load time.
std::unique_ptr<ModOp> mod_op_store = std::make_unique<ModOp>();

// Scratch section computation record of OUTPUT's second evaluation.
std::unique_ptr<XS_COMP> output_comp = std::make_unique<XS_COMP>();

constexpr Real UNIT_WEIGHT_WATER = static_cast<Real>(62.43); // lb per cubic foot
constexpr Real FROUDE_LOW = static_cast<Real>(0.1);
constexpr Real FROUDE_BREAK = static_cast<Real>(8.2);
constexpr double FROUDE_BASE = 2.7183; // raised to a power, not the exponential function
constexpr Real SMALL_TOP_WIDTH = static_cast<Real>(0.01);
constexpr Real SMALL_SPECIFIC_FORCE = static_cast<Real>(0.01);
constexpr Real SMALL_PERIMETER = static_cast<Real>(0.01);
constexpr Real SMALL_CONVEYANCE = static_cast<Real>(0.01);
constexpr Real LIMIT_3E38 = static_cast<Real>(3.0e38);

bool below_3e38(Real v) {
    return v < LIMIT_3E38;
}
// A value that can enter arithmetic: not unset and not NaN.
bool have(Real v) {
    return v < UNSET_LIMIT && v > -UNSET_LIMIT;
}

WsProfRecord* regime_record(RegimeRecords& regime, int section) {
    if (section < 1 || section > regime.size()) return nullptr;
    return &regime(section);
}

// The value itself, or unset when it is below 0.01.
Real at_least_small(Real v) {
    return v < SMALL_TOP_WIDTH ? UNSET : v;
}

// Ground elevation of a station-elevation line at station x, by linear interpolation on the
// first segment that holds x scanning from the left, or on the last one scanning from the
// right (at a vertical step the near end's elevation); unset off the line.
Real ground_at(const SE_LINE& line, Real x, bool from_right) {
    if (!have(x) || line.N < 1) return UNSET;
    const int n = line.N;
    if (n == 1) return line.STA(1) == x ? line.ELEV(1) : UNSET;
    if (!from_right) {
        for (int i = 1; i < n; ++i) {
            const Real a = line.STA(i), b = line.STA(i + 1);
            if (a <= x && x <= b) {
                if (b == a) return line.ELEV(i);
                return line.ELEV(i) + (line.ELEV(i + 1) - line.ELEV(i)) * (x - a) / (b - a);
            }
        }
    } else {
        for (int i = n - 1; i >= 1; --i) {
            const Real a = line.STA(i), b = line.STA(i + 1);
            if (a <= x && x <= b) {
                if (b == a) return line.ELEV(i + 1);
                return line.ELEV(i) + (line.ELEV(i + 1) - line.ELEV(i)) * (x - a) / (b - a);
            }
        }
    }
    return UNSET;
}

Real difference(Real a, Real b) {
    return have(a) && have(b) ? a - b : UNSET;
}

} // namespace

ModOp& MOD_OP = *mod_op_store;

void mod_op_reset() {
    *mod_op_store = ModOp{};
    *output_comp = XS_COMP{};
}

bool dated_profiles(const JobControl& job) {
    // Runs driven by a separate flow-data file carry dated profiles.
    return job.l(JC::FLOW_FILE);
}

// ---------------------------------------------------------------------------------------------
// Entries

void OUTPUT(OutputLocation& loc, JobControl& job, NodeRecord& node, XS_WORK& xs, XS_RESULT& res,
            SectionSummary& ss, CritResult& crit, RegimeRecords& regime, StepResult& step,
            MultiSolution& multi, MSG_FLAGS& flags) {
    OutputControl ctrl;
    OutputKind kind;
    U_OP_C(ctrl);
    U_OP_IB(kind);
    *output_comp = XS_COMP{};

    const bool sub = job.l(JC::SUBCRITICAL);
    loc.SECTION = node.xs_slot;
    loc.FIRST = RESULTS_FIRST_RECORD(job, node.result_offset);
    loc.PREV_FIRST = RESULTS_FIRST_RECORD(job, node.prev_result_offset);
    loc.HOLD = false;
    if (job.l(JC::MIXED) && !sub) {
        if (const WsProfRecord* r = regime_record(regime, loc.SECTION))
            loc.HOLD = word_is_true(r->i(WSP::SUB_CONTROLS));
    }

    ctrl.set(OC::STORE_LENGTHS);
    if (sub) {
        ctrl.set(OC::OWN_LENGTHS);
    } else {
        ctrl.set(OC::KEEP_LENGTHS);
        if (!job.l(JC::MIXED)) ctrl.set(OC::FRESH_STEP_RECORDS);
    }
    ctrl.set(OC::STEP_HERE, sub);
    ctrl.set(OC::STEP_PREVIOUS, !sub);
    ctrl.set(OC::FLOW_DISTRIBUTION, false);

    flags.warning(29) = bool(xs.BANKS_MOVED) ? FLAG_ON : FLAG_OFF;
    res.ENCR_IN_USE = bool(xs.ENCR_ACTIVE);
    res.OBS_WS = xs.OBS_WS;
    res.OBS_REF = xs.OBS_REF;
    res.QD_PRESENT = bool(loc.HOLD) ? false : bool(xs.QD_REQUESTED);

    OP_STAND(loc, kind, ctrl, job, node, xs, res, ss, crit, regime, step, multi, flags);
    if (bool(res.QD_PRESENT)) {
        output_comp->FLOW_DISTRIBUTION = true;
        HYDPAR(res.S.WSEL, node.flow, xs, *output_comp, res);
        ctrl.set(OC::FLOW_DISTRIBUTION);
        loc.FIRST += 12;
        OP_STAND(loc, kind, ctrl, job, node, xs, res, ss, crit, regime, step, multi, flags);
    }
}

void OP_STAND(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
              NodeRecord& node, const XS_WORK& xs, const XS_RESULT& res, const SectionSummary& ss,
              const CritResult& crit, RegimeRecords& regime, const StepResult& step,
              const MultiSolution& multi, MSG_FLAGS& flags) {
    ModOp& op = MOD_OP;
    op.xs = xs;
    op.res = res;
    op.ss = ss;
    op.crit = crit;
    op.step = step;
    op.multi = multi;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_BR(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
           NodeRecord& node, const BridgeOutput& br, const WeirResult& weir, RegimeRecords& regime,
           MSG_FLAGS& flags) {
    MOD_OP.br = br;
    MOD_OP.weir = weir;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_CLV(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
            NodeRecord& node, const CulvertResult& clv,
            const Fix1<CulvertGroupResult, CULVERT_GROUPS>& groups, const WeirResult& weir,
            RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.clv = clv;
    for (int g = 1; g <= CULVERT_GROUPS; ++g) MOD_OP.grp(g) = groups(g);
    MOD_OP.weir = weir;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_IB_OUT(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
               NodeRecord& node, const IbResult& ib, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.ib = ib;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_WI(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
           NodeRecord& node, const InlineResult& wi, const WeirResult& weir, RegimeRecords& regime,
           MSG_FLAGS& flags) {
    MOD_OP.wi = wi;
    MOD_OP.weir = weir;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_WL(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
           NodeRecord& node, const LateralResult& wl, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.wl = wl;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_PUMP(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, const PumpResult& pump, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.pump = pump;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_STO(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
            NodeRecord& node, const StoRecord& sto, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.sto = sto;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_CALL(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, RegimeRecords& regime, MSG_FLAGS& flags) {
    MD_OP_R(loc, kind, ctrl, job, node, regime, flags);
}

void MD_OP_R(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, RegimeRecords& regime, MSG_FLAGS& flags) {
    OP_REAL(loc, kind, ctrl, job, node, regime, flags, MOD_OP);
}

// ---------------------------------------------------------------------------------------------
// Staging

void OP_REAL(OutputLocation& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, RegimeRecords& regime, MSG_FLAGS& flags, ModOp& op) {
    DerivedValues& d = op.misc;
    const XS_RESULT& res = op.res;

    U_MISC_O(d);
    if (loc.SECTION > 0) {
        d.DWS_PROF1 = UNSET;
        d.DEG_PROF1 = UNSET;
        const WsProfRecord* r = regime_record(regime, loc.SECTION);
        if (r && job.i(JC::CURRENT_PROFILE) > 1 && below_3e38(res.S.WSEL) &&
            below_3e38(r->r(WSP::FIRST_WS))) {
            d.DWS_PROF1 = res.S.WSEL - r->r(WSP::FIRST_WS);
            d.DEG_PROF1 = difference(res.S.EG, r->r(WSP::FIRST_EG));
        }
    }

    if (below_3e38(res.S.A(1))) {
        for (int p = 1; p <= 4; ++p) {
            const Real a = res.S.A(p), t = res.S.TW(p);
            d.HYD_DEPTH(p) = t > 0 && below_3e38(t) && below_3e38(a) ? a / t : UNSET;
        }
    }

    if (bool(op.xs.CURVE_EXCEEDED) && res.OBS_WS > UNSET_LIMIT) flags.note(59) = FLAG_ON;

    if (ctrl(OC::TOP_WIDTHS_ONLY)) {
        d.TW = res.S.TW;
        for (int p = 1; p <= 3; ++p) d.TW2(p) = res.TW_TOTAL(p + 1);
        d.TW2(4) = res.TW_TOTAL(1);
    }

    if (ctrl(OC::PARTIAL)) {
        OP_CALC(loc, ctrl, node, regime, op);
    } else if (kind.none() && !ctrl(OC::FLOW_DISTRIBUTION)) {
        if (flag_is_on(flags.note(56))) {
            U_MISC_O(d);
            OP_PACK(ctrl, node, regime, loc.SECTION, flags, op);
        } else if (ctrl(OC::LENGTHS_ONLY) || ctrl(OC::NO_RECORDS) || ctrl(OC::SURFACE_ONLY) ||
                   op.step.FINAL > LIMIT_3E38) {
            U_MISC_O(d);
        } else {
            OP_PACK(ctrl, node, regime, loc.SECTION, flags, op);
            op.pair.K_CUR = res.S.K(1);
            op.pair.WS_CUR = res.S.WSEL;
            op.pair.EG_CUR = res.S.EG;
            if (bool(loc.REREAD) || bool(loc.HOLD)) {
                OP_GET_P(loc, d, op.pair);
                // The stored answer's flags stand, marked as held (note 3).
                if (flag_is_on(flags.note(3))) d.NOTE(1) |= std::int32_t(1) << 3;
            }
            OP_CALC(loc, ctrl, node, regime, op);
        }
    }

    OP_WRITE(RESULTS_UNIT, job.i(JC::CURRENT_PROFILE), loc, kind, ctrl, job, node, regime, op);
}

void OP_PACK(OutputControl& ctrl, NodeRecord& node, RegimeRecords& regime, int section,
             MSG_FLAGS& flags, ModOp& op) {
    DerivedValues& d = op.misc;
    const XS_RESULT& res = op.res;
    const XS_WORK& xs = op.xs;
    const Real ws = res.S.WSEL;

    d.OBS_WS = res.OBS_WS;
    d.OBS_REF = res.OBS_REF;
    d.QD_FLAG = bool(res.QD_PRESENT);
    d.LEN(1) = op.ss.WEIGHTED_LEN;
    for (int p = 1; p <= 3; ++p) d.LEN(p + 1) = op.ss.LEN(p);
    d.FRICTION_METHOD = op.ss.FRICTION_METHOD == 0 ? UNSET : Real(op.ss.FRICTION_METHOD);
    for (int p = 1; p <= 4; ++p) d.TW(p) = at_least_small(res.S.TW(p));
    for (int p = 1; p <= 3; ++p) d.TW2(p) = at_least_small(res.TW_TOTAL(p + 1));
    d.TW2(4) = at_least_small(res.TW_TOTAL(1));
    for (int p = 1; p <= 4; ++p) d.ICE(p) = at_least_small(res.ICE_AREA(p));
    d.FURTHER(1) = res.LOWEST_GROUND;
    d.FURTHER(2) = res.LOWEST_NATURAL;
    d.FURTHER(3) = res.CH_LOWEST;
    d.FURTHER(4) = res.PILOT_TOP;
    for (int p = 1; p <= 4; ++p) {
        const Real k = res.S.K(p);
        d.N(p) = k > 0 && below_3e38(k) ? res.S.N(p) : UNSET;
    }

    if (WsProfRecord* r = regime_record(regime, section)) {
        r->i(WSP::ICE_FLAG) = bool(xs.ICE.ICE_PRESENT) ? -1 : 0;
        for (int p = 1; p <= 4; ++p) {
            r->r(WSP::ICE_AREA + p - 1) = res.ICE_AREA(p);
            r->r(WSP::ICE_THICK + p - 1) = xs.ICE.ICE_THICK(p);
            r->r(WSP::ICE_N + p - 1) = xs.ICE.ICE_N(p);
        }
        r->r(WSP::ICE_FACTOR) = xs.ICE.ICE_SG;
    }
    if (bool(res.ICE_PRESENT)) {
        for (int p = 1; p <= 4; ++p) {
            const Real a = res.ICE_THICK(p), b = res.WS_ICE(p);
            if (below_3e38(a) && below_3e38(b)) d.ICE_SUM(p) = a + b;
        }
    }

    d.CENTRE_STA = have(res.BANK_L) && have(res.BANK_R) ? (res.BANK_L + res.BANK_R) / 2 : UNSET;
    d.COND_VALID = bool(res.COND_VALID);
    d.COND_VALUE = bool(res.COND_VALID) ? res.COND_VALUE : UNSET;

    d.LEVEE_FB_L = bool(xs.LEVEE.L_DEFINED) ? difference(xs.LEVEE.L_ELEV, ws) : UNSET;
    d.LEVEE_FB_R = bool(xs.LEVEE.R_DEFINED) ? difference(xs.LEVEE.R_ELEV, ws) : UNSET;
    d.BANK_ELEV_L = ground_at(xs.PS(1), xs.LEFT_BANK, false);
    d.BANK_ELEV_R = ground_at(xs.PS(1), xs.RIGHT_BANK, true);
    d.BANK_FB_L = difference(d.BANK_ELEV_L, ws);
    d.BANK_FB_R = difference(d.BANK_ELEV_R, ws);

    d.INEFF_ELEV_L = UNSET;
    d.INEFF_ELEV_R = UNSET;
    const int nineff = xs.INEFF.COUNT;
    if (nineff == 1) {
        const Real mid = (xs.LEFT_BANK + xs.RIGHT_BANK) / 2;
        if (xs.INEFF.LEFT(1) < mid)
            d.INEFF_ELEV_L = xs.INEFF.ELEV(1);
        else
            d.INEFF_ELEV_R = xs.INEFF.ELEV(1);
    } else if (nineff >= 2) {
        d.INEFF_ELEV_L = xs.INEFF.ELEV(1);
        d.INEFF_ELEV_R = xs.INEFF.ELEV(std::min(nineff, INEFF_MAX));
    }

    // The ice pass's markers become warnings 83-85 and notes 49-50 of the node.
    if (const WsProfRecord* r = regime_record(regime, section)) {
        const int warn[3] = {83, 84, 85};
        const int note[2] = {49, 50};
        for (int k = 0; k < 3; ++k)
            if (word_is_true(r->i(WSP::CONVERGED + k))) flags.warning(warn[k]) = FLAG_ON;
        for (int k = 0; k < 2; ++k)
            if (word_is_true(r->i(WSP::MIN_THICKNESS + k))) flags.note(note[k]) = FLAG_ON;
    }
    if (bool(xs.BLOCK.PRESENT) && !bool(res.OBSTR_ACTIVE)) flags.warning(86) = FLAG_ON;
    if (!flag_is_on(flags.note(56)) && !ctrl(OC::NO_DRY_CHANNEL_WARNING) &&
        node.type != NT::MULTIPLE_OPENING && res.S.Q(3) > UNSET_LIMIT)
        flags.warning(98) = FLAG_ON;

    I4 err = 0;
    F_PACK(flags, err, d.WARN, d.NOTE);
    d.ERR(1) = err;
    d.ERR(2) = 0;
}

void OP_CALC(OutputLocation& loc, OutputControl& ctrl, NodeRecord& node, RegimeRecords& regime,
             ModOp& op) {
    if (ctrl(OC::NO_DERIVED)) return;
    DerivedValues& d = op.misc;
    const XS_RESULT& res = op.res;
    const XS_HYD_STATE& s = res.S;
    const Real own_sf = res.SPEC_FORCE(1);

    if (ctrl(OC::OWN_SPECIFIC_FORCE)) {
        d.SF_CONTROL = own_sf;
        d.SF_OTHER = UNSET;
        d.WS_OTHER = UNSET;
    } else if (const WsProfRecord* r = regime_record(regime, loc.SECTION)) {
        if (word_is_true(r->i(WSP::SUB_CONTROLS))) {
            d.SF_CONTROL = r->r(WSP::SUB_SF);
            d.SF_OTHER = r->r(WSP::SUPER_SF);
            d.WS_OTHER = r->r(WSP::SUPER_WS);
        } else {
            d.SF_CONTROL = r->r(WSP::SUPER_SF);
            d.SF_OTHER = r->r(WSP::SUB_SF);
            d.WS_OTHER = r->r(WSP::SUB_WS);
        }
    } else {
        d.SF_CONTROL = UNSET;
    }
    if (!(d.SF_CONTROL >= SMALL_SPECIFIC_FORCE) || !below_3e38(d.SF_CONTROL)) d.SF_CONTROL = own_sf;
    if (ctrl(OC::PARTIAL)) return;

    // Froude-adjusted water surface: the water surface raised by the depth the flow would
    // need at its channel Froude number, where that exceeds the section's depth.
    const Real h = s.DEPTH_MAX, fr = s.FROUDE_CH;
    d.WS_FROUDE = s.WSEL;
    if (fr > FROUDE_LOW && fr <= LIMIT_3E38 && have(h) && have(s.WSEL)) {
        const double e = fr <= FROUDE_BREAK ? 0.0615 * fr : 0.1051 * fr;
        const double coef = fr <= FROUDE_BREAK ? 0.906 : 0.62;
        // Beyond this power the value leaves the range of a real: no value.
        if (e * std::log(FROUDE_BASE) < 80.0) {
            const double H = coef * h * std::pow(FROUDE_BASE, e);
            d.WS_FROUDE = static_cast<Real>(s.WSEL + std::max<double>(h, H) - h);
        } else {
            d.WS_FROUDE = UNSET;
        }
    }

    // Friction slope of the section.
    if (!bool(loc.HOLD)) {
        const Real k = s.K(1), q = node.flow;
        d.FRICTION_SLOPE = k > 0 && below_3e38(k) && have(q) ? (q / k) * (q / k) : UNSET;
    }

    for (int p = 1; p <= 4; ++p) {
        const Real a = s.A(p), wp = s.WP(p);
        d.HYD_RADIUS(p) = below_3e38(a) && wp > SMALL_PERIMETER && below_3e38(wp) ? a / wp : UNSET;
        d.SHEAR(p) = UNSET;
        d.POWER(p) = UNSET;
        d.Q_PERCENT(p) = UNSET;
        const Real k = s.K(p);
        if (k > SMALL_CONVEYANCE && below_3e38(k) && have(d.HYD_RADIUS(p)) &&
            have(d.FRICTION_SLOPE)) {
            d.SHEAR(p) = UNIT_WEIGHT_WATER * d.HYD_RADIUS(p) * d.FRICTION_SLOPE;
            if (have(s.V(p))) d.POWER(p) = d.SHEAR(p) * s.V(p);
        }
    }
    d.HYD_RADIUS_23 = have(d.HYD_RADIUS(1)) && d.HYD_RADIUS(1) >= 0
                          ? static_cast<Real>(std::pow(double(d.HYD_RADIUS(1)), 2.0 / 3.0))
                          : UNSET;
    const Real qt = s.Q(1);
    if (qt != 0 && below_3e38(qt)) {
        d.Q_PERCENT(1) = 100;
        for (int p = 2; p <= 4; ++p)
            if (s.Q(p) != 0 && below_3e38(s.Q(p))) d.Q_PERCENT(p) = 100 * s.Q(p) / qt;
    }

    if (!bool(loc.HOLD)) {
        d.END_L = d.OPEN_L = d.END_R = d.OPEN_R = UNSET;
        const int n = std::min(res.PS_N, SLICE_MAX);
        if (n >= 1) {
            d.END_L = res.XL(1);
            d.END_R = res.XR(n);
            for (int i = 1; i <= n; ++i)
                if (!bool(res.MARK(i))) {
                    d.OPEN_L = res.XL(i);
                    break;
                }
            for (int i = n; i >= 1; --i)
                if (!bool(res.MARK(i))) {
                    d.OPEN_R = res.XR(i);
                    break;
                }
        }
        d.ENCR_WIDTH =
            bool(res.ENCR_STA_IN_EFFECT) ? difference(res.ENCR_STA(2), res.ENCR_STA(1)) : UNSET;
        for (int p = 1; p <= 4; ++p) d.AREA(p) = res.A_TOTAL(p);
    }

    // Step values, always the upstream section minus the downstream one.
    StepPair& pair = op.pair;
    if (!bool(loc.NO_PREV_UPDATE)) {
        if (bool(loc.HOLD) || ctrl(OC::STEP_PREVIOUS)) {
            d.K_RATIO = pair.K_CUR > 0 && below_3e38(pair.K_CUR) && below_3e38(pair.K_PREV)
                            ? pair.K_PREV / pair.K_CUR
                            : UNSET;
            d.DWS_STEP = difference(pair.WS_PREV, pair.WS_CUR);
            d.DEG_STEP = difference(pair.EG_PREV, pair.EG_CUR);
        } else if (ctrl(OC::STEP_HERE)) {
            if (pair.K_PREV > 0 && below_3e38(pair.K_PREV) && below_3e38(pair.K_CUR))
                d.K_RATIO = pair.K_CUR / pair.K_PREV;
            if (below_3e38(pair.EG_PREV)) {
                d.DWS_STEP = difference(pair.WS_CUR, pair.WS_PREV);
                d.DEG_STEP = difference(pair.EG_CUR, pair.EG_PREV);
            }
        }
    }
    pair.K_PREV = pair.K_CUR;
    pair.WS_PREV = pair.WS_CUR;
    pair.EG_PREV = pair.EG_CUR;
}

void OP_GET_P(OutputLocation& loc, DerivedValues& d, StepPair& pair) {
    const int unit = RESULTS_UNIT;
    if (bool(loc.REREAD)) {
        const ResultRecord r1 = results_read(unit, loc.PREV_FIRST + 1);
        const ResultRecord r2 = results_read(unit, loc.PREV_FIRST + 2);
        pair.K_PREV = r1.get_r4(13);
        pair.WS_PREV = r2.get_r4(1);
        pair.EG_PREV = r2.get_r4(2);
    }
    if (bool(loc.HOLD)) {
        const ResultRecord r0 = results_read(unit, loc.FIRST);
        const FlagWords w = get_flag_words(r0);
        d.ERR(1) = w(FW::ERROR);
        d.ERR(2) = w(FW::ERROR_2);
        d.WARN(1) = w(FW::WARN_1);
        d.WARN(2) = w(FW::WARN_31);
        d.NOTE(1) = w(FW::NOTE_1);
        d.NOTE(2) = w(FW::NOTE_31);
        d.WARN(3) = w(FW::WARN_61);
        d.WARN(4) = w(FW::WARN_91);
        const ResultRecord r1 = results_read(unit, loc.FIRST + 1);
        const ResultRecord r2 = results_read(unit, loc.FIRST + 2);
        for (int p = 2; p <= 4; ++p) d.AREA(p) = r1.get_r4(4 + p);
        pair.K_CUR = r1.get_r4(13);
        pair.WS_CUR = r2.get_r4(1);
        pair.EG_CUR = r2.get_r4(2);
    }
}
