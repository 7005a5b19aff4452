#include "results/output_records.hpp"

void U_OP(OutputLocation& loc) {
    loc = OutputLocation{};
}

void U_OP_C(OutputControl& ctrl) {
    ctrl = OutputControl{};
}

void U_OP_IB(OutputKind& kind) {
    kind = OutputKind{};
}

void U_MISC_O(DerivedValues& d) {
    d.END_L = d.OPEN_L = d.END_R = d.OPEN_R = UNSET;
    d.N.fill(UNSET);
    d.FRICTION_SLOPE = UNSET;
    d.K_RATIO = UNSET;
    d.AREA.fill(UNSET);
    d.SF_CONTROL = d.SF_OTHER = d.WS_OTHER = UNSET;
    d.TW.fill(UNSET);
    d.TW2.fill(UNSET);
    d.ICE_SUM.fill(UNSET);
    d.ICE.fill(UNSET);
    d.HYD_DEPTH.fill(UNSET);
    d.SHEAR.fill(UNSET);
    d.POWER.fill(UNSET);
    d.Q_PERCENT.fill(UNSET);
    d.COND_VALUE = UNSET;
    d.DWS_STEP = d.DEG_STEP = UNSET;
    // Computed only with the other derived values: a call that skips them must not report the
    // previous section's.
    d.HYD_RADIUS.fill(UNSET);
    d.HYD_RADIUS_23 = UNSET;
    d.WS_FROUDE = UNSET;
    d.ENCR_WIDTH = UNSET;
    // All flag words: a node without a packed answer must not report the warnings of the node
    // written before it.
    d.ERR.fill(0);
    d.WARN.fill(0);
    d.NOTE.fill(0);
    d.COND_VALID = false;
    d.QD_FLAG = false;
}
