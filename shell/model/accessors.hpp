// Model-data accessors: the computation asks for one element; the accessor hands the store
// arrays, the size record, the store's job-control copy and the current profile number to the
// matching getter, which copies the element into the caller's records. MD_X_ANY adds the
// node look-ahead, MD_IN_W and MD_LAT_W the gate-operation step, MD_JOB_C and MD_WSPRF write
// into the store and ELMN_SAV completes a section's ground
// extremes. None is reentrant.
#pragma once

#include "runtime/module_store.hpp"
#include "shell/model/getters.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// Work records MD_X_ANY fills for its caller and the routine-level records of MD_LAT_W.
struct AccessorState {
    NodeRecord saved_node{};
    IbRecord opening{};
    BrRecord bridge{};
    WeirRecord weir{};
    StoRecord storage{};
};
extern rt::ModuleStore<AccessorState> ACCESSOR_STATE;

void MD_NODE(int node, NodeRecord& out);
void MD_XS_SS(int node, NodeRecord& out_node, XS_WORK& xs, StepControl& step, CritOptions& crit,
              CritResult& crit_result);
void MD_XS_I(int node, XS_WORK& xs);
void MD_NXS_I(int node, int xs_slot, XS_WORK& xs);
void MD_XS_PI(int node, int xs_slot, int pier, XS_WORK& xs);
void MD_BR(int br, BrRecord& out);
void MD_BRDG(int br, int weir, BrRecord& out_bridge, WeirRecord& out_weir);
void MD_CUV(int group, ClvGrpRecord& out_group, ClvBarrels& out_barrels);
void MD_CUV_W(int group, int weir, ClvGrpRecord& out_group, ClvBarrels& out_barrels,
              WeirRecord& out_weir);
void MD_IB(int ib, IbRecord& out);
void MD_IN_W(int iw, IwRecord& out, WeirRecord& out_weir);
void MD_LAT_W(int lw, LwRecord& out, WeirRecord& out_weir);
void MD_STORE(int area, StoRecord& out);
void MD_PUMP_I(int ps, PumpRecord& out);
void MD_WEIR(int weir, WeirRecord& out);
void MD_RTCRV(int curve, int& n, Fix1<Real, RATING_POINTS>& a, Fix1<Real, RATING_POINTS>& b);
void MD_JOB_C(const JobControl& job);
void MD_WSPRF(const Vec1<WsProfRecord>& records);
void MD_X_ANY(int& cursor, bool& look_ahead, NodeRecord& node, XS_WORK& xs, StepControl& step,
              CritOptions& crit, CritResult& crit_result, XS_WORK& internal);
void ELMN_SAV(XS_WORK& xs);
