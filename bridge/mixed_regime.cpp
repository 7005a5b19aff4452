/*
 * Tries supercritical flow downstream from a bridge section that went critical and merges the
 * result into the method's subcritical answer. The subcritical surfaces are evaluated and stored
 * first, the method's own step then walks towards section 4 while the profile checks weigh both
 * answers, and the last loop keeps the supercritical surface where the subcritical one no longer
 * controls.
 */
#include "bridge/mixed_regime.hpp"

#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "runtime/format_io.hpp"

void B_D_MX(BridgeRecords& b, int m, Fix1<CritResult, 4>& crit, SectionStep step) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    SectionValues& slot = st.slot(m);
    debug_enter(job, 3, "B_D_S_MX", "BRIDGE DRIVER STANDARD STEP MIXED FLOW PROFILE");

    // 2. The method's answer is the sections' stored subcritical answer.
    int start = 0;
    for (int s = 4; s >= 1; --s) {
        WsProfRecord* r = section_regime(b, s);
        const bool opening = c.use_opening_flow && (s == 2 || s == 3);
        const Real q = opening ? c.opening_flow : c.total_flow;
        // The evaluation also refills b.res with this method's answer, which B_STDSTP takes as its
        // known state when the attempt starts.
        if (within_markers(slot(s)))
            evaluate(b, s, slot(s), q, opening ? EVAL::OPENING : EVAL::WHOLE);
        if (r) {
            r->r(WSP::SUB_WS) = slot(s);
            r->r(WSP::SUB_SF) = b.res(s).SPEC_FORCE(1);
            r->r(WSP::CONTROL_WS) = slot(s);
            set_regime_flag(*r, WSP::SUB_CONTROLS, true);
        }
    }
    for (int s = 3; s >= 1; --s)
        if (c.went_critical(s)) start = s;

    // 3. A supercritical attempt from the highest section that went critical.
    SectionValues super = slot;
    if (start != 0) {
        if (debug_at(job, 3))
            debug_line(job, 3,
                       rt::format("(A,I3,A,A)", "METHOD", m,
                                  " WENT CRITICAL IN THE BRIDGE, ATTEMPTING",
                                  " SUPERCRITICAL FLOW"));
        job.set_l(JC::SUBCRITICAL, false);
        int s = start;
        while (s < 4) {
            F_RESET(c.flags);
            step(b, s, s + 1, super, crit);
            const int next = s + 1;
            if (within_markers(super(next))) evaluate(b, next, super(next), b.Q);
            const int section = c.profile_index(next);
            MIX_PROF(section, super(next), job, b.res(next), crit(next), b.regime);
            MIX_CHCK(job, section, b.res(next), b.regime);
            const WsProfRecord* r = section_regime(b, next);
            if (r && !regime_flag(*r, WSP::SUB_CONTROLS)) {
                const Real eg = b.res(next).S.EG;
                // Methods other than momentum file their flags under the energy method.
                if (m != BM::MOMENTUM) {
                    c.flags.note(19) = FLAG_ON;
                    pack_flags(c.flags, method_flags(o, next, BM::ENERGY));
                    if (next == 4) c.energy_eg_4 = eg;
                } else {
                    c.momentum_forced = true;
                    pack_flags(c.flags, method_flags(o, next, BM::MOMENTUM));
                    if (next == 4) c.momentum_eg_4 = eg;
                }
            }
            s = next;
            const bool carried =
                b.regime.size() >= 1 && regime_flag(b.regime(1), WSP::SUPER_CARRIED);
            // The walk goes on only while the supercritical flow is carried or the section just
            // reached is itself critical.
            if (!carried && !c.went_critical(s)) break;
        }
    }

    // 5. Which sections keep the supercritical answer.
    for (int s = 1; s <= 4; ++s) {
        const WsProfRecord* r = section_regime(b, s);
        if (!r || regime_flag(*r, WSP::SUB_CONTROLS)) {
            c.per_method_critical(m, s) = false;
        } else {
            c.per_method_critical(m, s) = true;
            slot(s) = super(s);
        }
    }
    // Set on every path, so the caller must be in a subcritical pass.
    job.set_l(JC::SUBCRITICAL, true);
    debug_exit(job, 3, "B_D_S_MX");
}
