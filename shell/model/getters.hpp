// Element getters: each copies one element of a model-data store into the caller's work
// record and overlays the values that depend on the current profile (per-profile settings,
// the node's flow, gate openings, rule-controlled weir values). The accessors (accessors.hpp)
// call them with the store arrays; the section getters are in xs_build.hpp.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/span1.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/xs_work.hpp"

#include <algorithm>
#include <cmath>

// Barrel records of one culvert node (at most 10 groups of identical barrels).
inline constexpr int CULVERT_GROUPS_MAX = 10;
using ClvBarrels = Fix1<ClvRecord, CULVERT_GROUPS_MAX>;

// Values the getters keep between calls (not reentrant): the node's flow-change location, the
// inline-weir work record copy and the rule-table outputs.
struct GetterState {
    I4 flow_location = 0;
    IwWork iw_work{};
    Fix1<Real, GATE_GROUPS_MAX> rule_out{};
};
extern rt::ModuleStore<GetterState> GETTER_STATE;

// The flow a node computes with for a flow given as `given`: a node must not see a zero flow, so
// a flow below 0.1 percent of the given flow's magnitude, and at most 0.1, is raised to it (a
// negative flow given as -1000 is computed as 0.1). A post-processing run takes flows as given.
inline Real flow_floor(Real flow, Real given) {
    const Real floor = static_cast<Real>(0.001 * std::fabs(given));
    return std::max(flow, std::min(floor, Real(0.1)));
}

void GE_NODE(const SizeRecord& size, int node, const JobControl& job, Vec1<NodeRecord>& nodes,
             int count, Span1<const Real> flows, Span1<const I4> locations, NodeRecord& out);
void GE_BR(int br, const Vec1<BrRecord>& store, BrRecord& out);
void GE_BRDG(int br, int weir, const Vec1<BrRecord>& bridges, const Vec1<WeirRecord>& weirs,
             BrRecord& out_bridge, WeirRecord& out_weir);
void GE_CUV(int group, const Vec1<ClvGrpRecord>& groups, const Vec1<ClvRecord>& barrels, int prof,
            ClvGrpRecord& out_group, ClvBarrels& out_barrels);
void GE_CUV_W(int group, int weir, const Vec1<ClvGrpRecord>& groups, const Vec1<ClvRecord>& barrels,
              int prof, const Vec1<WeirRecord>& weirs, ClvGrpRecord& out_group,
              ClvBarrels& out_barrels, WeirRecord& out_weir);
void GE_IB(int ib, const Vec1<IbRecord>& store, IbRecord& out);
void GE_IN_W(int iw, const Vec1<IwRecord>& store, const Vec1<IwWork>& work,
             const Vec1<WeirRecord>& weirs, int prof, JobControl& job, IwRecord& out,
             WeirRecord& out_weir);
void GE_IN_W_RULE_CON(const IwRecord& structure, WeirRecord& weir, const RuleCon& rule);
void GE_JOB_C(const JobControl& in, JobControl& out);
void GE_LAT_W(int lw, const Vec1<LwRecord>& store, const Vec1<WeirRecord>& weirs, int prof,
              LwRecord& out, WeirRecord& out_weir);
void GE_PUMP_I(int ps, int prof, const Vec1<PumpRecord>& store, PumpRecord& out);
void GE_RTCRV(const SizeRecord& size, int curve, const Vec1<I4>& counts, const Mat2<Real>& a,
              const Mat2<Real>& b, int& n, Fix1<Real, RATING_POINTS>& out_a,
              Fix1<Real, RATING_POINTS>& out_b);
void GE_STORE(int area, const Vec1<StoRecord>& store, int prof, StoRecord& out);
void GE_WEIR(int weir, const Vec1<WeirRecord>& store, WeirRecord& out);
void GE_WSPRF(const JobControl& job, const Vec1<WsProfRecord>& in, Vec1<WsProfRecord>& store);
void GET_Q_D(const SizeRecord& size, int xs_number, Real left_bank, Real right_bank, XS_WORK& xs,
             const Mat2<I4>& qd_set, const Vec1<Real>& qd_sta);
