/*
 * Replaces the two solver rows of an interior boundary's section pair with rows that impose an
 * observed stage, flow or both. The hydrograph is matched to the boundary by node number, and a
 * false return means that no row was written. Row coefficients stand in the order upstream flow,
 * upstream stage, downstream flow, downstream stage.
 */
#include "unsteady/solver/observed_boundaries.hpp"

#include "shell/model/mod_un_data.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/structure_rows.hpp"

int observed_hydrograph(int i) {
    const auto& ib = PAVO_IBC::store();
    if (i < 1 || i > ib.NIB || !takes_interior_hydrograph(ib.IBC_REC(i))) return 0;
    const int node = ib.IBC_REC(i).NODE;
    const auto& kib = MOD_UN_DATA.kib;
    for (int h = 1; h <= kib.size(); ++h)
        if (kib(h).node == node) return h;
    return 0;
}

bool OBS_INTERIOR_BC(int i, Real& stage, Real& flow) {
    const int h = observed_hydrograph(i);
    if (h == 0) return false;
    const HydroRecord& rec = MOD_UN_DATA.kib(h);
    if (bool(rec.observed_link) && !bool(rec.estimation_active)) return false;
    const bool by_stage = bool(rec.apply_stage), by_flow = bool(rec.apply_flow);
    if (!by_stage && !by_flow) return false;

    auto& m = MOD_CCOMP::store();
    const Real th = MOD_UN_SETTINGS::store().theta;
    const int k = PAVO_IBC::store().IBC_REC(i).UP_POINT2;
    const int r = m.XS_ROW(k);
    const Real zo = rec.cur_stage, qo = rec.cur_flow;
    // The rows hold the values at the end of the step: the change is measured from the current
    // iterate, so that the section takes the observed value exactly whatever theta is.
    const Real z = m.Z_N(k) + m.DZ(k);
    const Real q = m.Q_N(k) + m.DQ(k), q2 = m.Q_N(k + 1) + m.DQ(k + 1);
    // Stage is fixed on the upstream section and flow on the downstream one, leaving one unknown
    // free on each side. theta multiplies both sides of a row and cancels: an observed 12.0
    // against an iterate of 11.5 gives a stage change of 0.5.
    if (by_stage && by_flow) {
        SKYCPT(r, 0, th, 0, 0);
        m.RHS(r) = th * (zo - z);
        SKYMPT(r + 1, 0, 0, th, 0);
        m.RHS(r + 1) = th * (qo - q2);
        stage = zo;
        flow = qo;
    } else if (by_flow) {
        SKYCPT(r, th, 0, 0, 0);
        m.RHS(r) = th * (qo - q);
        SKYMPT(r + 1, 0, 0, th, 0);
        m.RHS(r + 1) = th * (qo - q2);
        stage = z;
        flow = qo;
    } else {
        EXACT_CONTINUITY(k);
        SKYMPT(r + 1, 0, th, 0, 0);
        m.RHS(r + 1) = th * (zo - z);
        stage = zo;
        flow = q;
    }
    return true;
}
