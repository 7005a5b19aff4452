#include "results/storage_areas.hpp"

#include "results/results_file.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/profile_data.hpp"

#include <algorithm>
#include <cmath>

namespace {

bool usable(Real v) {
    return v < UNSET_LIMIT && v > -UNSET_LIMIT;
}

} // namespace

void STORE_OUT(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags) {
    const int profile = job.i(JC::CURRENT_PROFILE);
    ModTovBest& tov = MOD_TOV_BEST;
    for (int n = 1; n <= job.i(JC::STORAGE_READ); ++n) {
        StoRecord& s = MOD_DATA.STO_DATA(n);
        s.R(STO::WSEL) = MOD_PROFILE.store(profile, n);
        STORE_VOL_AREA(s);

        // The time-series record of the current set: the profile loop makes it the best one
        // right after this.
        TovStore* t = n <= tov.n_store ? &tov.cur.store(n) : nullptr;
        Real inflow = 0, outflow = 0;
        for (int i = 1; i <= s.NCON; ++i) {
            const StoConnection& c = s.CON(i);
            Real& f = s.R(STO::CONN_FLOW + i - 1);
            if (c.kind == 1) {
                // A reach end: its node's flow, positive into the storage area.
                const Real q = MOD_DATA.NODE(c.node).flow;
                const bool in = (q >= 0 && bool(c.end)) || (q <= 0 && !bool(c.end));
                f = in ? std::fabs(q) : -std::fabs(q);
            }
            if (usable(f)) {
                if (f >= 0)
                    inflow += f;
                else
                    outflow += std::fabs(f);
            }
            if (t) t->v(TOV_STO::CONN_FLOW + i - 1) = f;
        }
        s.R(STO::INFLOW) = inflow;
        s.R(STO::OUTFLOW) = outflow;
        s.R(STO::NET_FLOW) = inflow - outflow;

        ST_OTPUT(job, MOD_DATA.NODE(n), s, regime, flags);

        if (t) {
            t->v(TOV_STO::STAGE) = s.R(STO::WSEL);
            t->v(TOV_STO::NET_INFLOW) = s.R(STO::NET_FLOW);
            t->v(TOV_STO::INFLOW) = inflow;
            t->v(TOV_STO::OUTFLOW) = outflow;
            t->v(TOV_STO::SURFACE_AREA) = s.R(STO::AREA);
            t->v(TOV_STO::VOLUME) = s.R(STO::VOLUME);
        }
    }
}

void ST_OTPUT(JobControl& job, NodeRecord& node, StoRecord& sto, RegimeRecords& regime,
              MSG_FLAGS& flags) {
    OutputLocation loc;
    OutputKind kind;
    OutputControl ctrl;
    U_OP(loc);
    loc.FIRST = RESULTS_FIRST_RECORD(job, node.result_offset);
    loc.PREV_FIRST = RESULTS_FIRST_RECORD(job, node.prev_result_offset);
    U_OP_IB(kind);
    U_OP_C(ctrl);
    kind.set(OKIND::STORAGE);
    OP_STO(loc, kind, ctrl, job, node, sto, regime, flags);
}

void STORE_VOL_AREA(StoRecord& sto) {
    const Real ws = sto.R(STO::WSEL);
    const int n = std::min<int>(sto.W(STO::CURVE_N), STO::CURVE_MAX);
    if (!word_is_true(sto.W(STO::HAS_CURVE)) || n < 1) {
        sto.R(STO::VOLUME) = (ws - sto.R(STO::BOTTOM)) * sto.R(STO::AREA);
        return;
    }
    const bool cube = word_is_true(sto.W(STO::CUBE_ROOT));
    const Span1<const Real> elev = rt::slice(sto.R, STO::CURVE_ELEV, n);
    const Span1<const Real> vol = rt::slice(sto.R, STO::CURVE_VOLUME, n);
    I4 k = 1;
    Real value = 0;
    ARAY_INT(elev, vol, n, ws, k, value);
    sto.R(STO::VOLUME) = cube ? value * value * value : value;
    if (n < 2) {
        sto.R(STO::AREA) = 0;
        return;
    }
    k = std::clamp<I4>(k, 2, n);
    const Real de = elev(k) - elev(k - 1);
    // Coincident elevations give no slope: no surface area rather than a division by zero.
    if (!(de > 0)) {
        sto.R(STO::AREA) = 0;
        return;
    }
    const Real slope = (vol(k) - vol(k - 1)) / de;
    // With cube roots of the volumes the curve is linear in c = V^(1/3), so dV/dz = 3 c^2 dc/dz:
    // finite also where the curve starts at volume 0.
    sto.R(STO::AREA) = cube ? 3 * value * value * slope : slope;
}

void STORE_TOV_ZERO(JobControl& /*job*/) {
    ModTovBest& tov = MOD_TOV_BEST;
    for (int n = 1; n <= tov.n_store; ++n) {
        TovStore& t = tov.cur.store(n);
        for (int i = 1; i <= NCON_STORE_MAX; ++i) t.v(TOV_STO::CONN_FLOW + i - 1) = 0;
        t.v(TOV_STO::NET_INFLOW) = 0;
        t.v(TOV_STO::INFLOW) = 0;
        t.v(TOV_STO::OUTFLOW) = 0;
    }
}
