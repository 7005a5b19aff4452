#include "results/storage_areas.hpp"

#include "results/results_file.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/profile_data.hpp"

#include <algorithm>
#include <cmath>

namespace {

// The node of storage area N: node N when the storage areas lead the node table, else the
// storage-area node that holds it.
int storage_node(int n) {
    const Vec1<NodeRecord>& nodes = MOD_DATA.NODE;
    if (n <= nodes.size() && nodes(n).type == NT::STORAGE_AREA && nodes(n).kind_index == n)
        return n;
    for (int k = 1; k <= nodes.size(); ++k)
        if (nodes(k).type == NT::STORAGE_AREA && nodes(k).kind_index == n) return k;
    return n;
}

} // namespace

void STORE_OUT(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags) {
    const int profile = job.i(JC::CURRENT_PROFILE);
    ModTovBest& tov = MOD_TOV_BEST;
    for (int n = 1; n <= job.i(JC::STORAGE_READ); ++n) {
        StoRecord& s = MOD_DATA.STO_DATA(n);
        s.R(STO_OUT::WSEL) = MOD_PROFILE.store(profile, n);
        STORE_VOL_AREA(s);

        // The time-series record of the current set: the profile loop makes it the best one
        // right after this.
        TovStore* t = n <= tov.n_store ? &tov.cur.store(n) : nullptr;
        Real inflow = 0, outflow = 0;
        for (int i = 1; i <= s.NCON; ++i) {
            const StoConnection& c = s.CON(i);
            Real& f = s.R(STO_OUT::CONN_FLOW + i - 1);
            if (c.kind == 1) {
                // A reach end: its node's flow, positive into the storage area.
                NodeRecord connected;
                MD_NODE(c.node, connected);
                const Real q = connected.flow;
                const bool in = (q >= 0 && bool(c.end)) || (q <= 0 && !bool(c.end));
                f = in ? std::fabs(q) : -std::fabs(q);
            }
            if (within_markers(f)) {
                if (f >= 0)
                    inflow += f;
                else
                    outflow += std::fabs(f);
            }
            if (t) t->v(TOV_STO::CONN_FLOW + i - 1) = f;
        }
        s.R(STO_OUT::INFLOW) = inflow;
        s.R(STO_OUT::OUTFLOW) = outflow;
        s.R(STO_OUT::NET_FLOW) = inflow - outflow;

        NodeRecord node;
        MD_NODE(storage_node(n), node);
        ST_OTPUT(job, node, s, regime, flags);

        if (t) {
            t->v(TOV_STO::STAGE) = s.R(STO_OUT::WSEL);
            t->v(TOV_STO::NET_INFLOW) = s.R(STO_OUT::NET_FLOW);
            t->v(TOV_STO::INFLOW) = inflow;
            t->v(TOV_STO::OUTFLOW) = outflow;
            t->v(TOV_STO::SURFACE_AREA) = s.R(STO_OUT::AREA);
            t->v(TOV_STO::VOLUME) = s.R(STO_OUT::VOLUME);
        }
    }
}

void ST_OTPUT(JobControl& job, NodeRecord& node, StoRecord& sto, RegimeRecords& regime,
              MSG_FLAGS& flags) {
    // A storage area has no section of its own.
    NodeOutputCall c = node_output_call(job, node, 0, OKIND::STORAGE);
    OP_STO(c.loc, c.kind, c.ctrl, job, node, sto, regime, flags);
}

void STORE_VOL_AREA(StoRecord& sto) {
    const Real ws = sto.R(STO_OUT::WSEL);
    const int n = std::min<int>(sto.W(STO::W_NPT), STO::CURVE_MAX);
    if (!word_is_true(sto.W(STO::W_CURVE)) || n < 1) {
        sto.R(STO_OUT::VOLUME) = (ws - sto.R(STO_OUT::BOTTOM)) * sto.R(STO_OUT::AREA);
        return;
    }
    // The curve holds the cube roots c of the volumes: c is interpolated linearly in the
    // elevation and the volume is c^3.
    const Span1<const Real> elev = rt::slice(sto.R, STO::R_ELEV, n);
    const Span1<const Real> root = rt::slice(sto.R, STO::R_VOLUME, n);
    I4 k = 1;
    Real c = 0;
    ARAY_INT(elev, root, n, ws, k, c);
    sto.R(STO_OUT::VOLUME) = c * c * c;
    if (n < 2) {
        sto.R(STO_OUT::AREA) = 0;
        return;
    }
    // The segment of the interpolation, the first one below the curve and the last above it.
    k = std::clamp<I4>(k, 2, n);
    const Real de = elev(k) - elev(k - 1);
    // Coincident elevations give no slope: no surface area rather than a division by zero.
    if (!(de > 0)) {
        sto.R(STO_OUT::AREA) = 0;
        return;
    }
    // dV/dz = 3 c^2 dc/dz: finite also on a segment that starts at volume 0.
    sto.R(STO_OUT::AREA) = 3 * c * c * (root(k) - root(k - 1)) / de;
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
