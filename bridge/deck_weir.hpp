// Weir flow over the road of a bridge and the split of the flow between the opening and the
// road at one upstream energy (the low-flow/weir iteration).
#pragma once

#include "bridge/bridge_records.hpp"
#include "runtime/module_store.hpp"
#include "xsection/ws_breaks.hpp"

// The flow over the road for upstream energy E (the node's tailwater as the weir's tailwater);
// FLAGS receives the weir computation's flags.
void B_WEIR(BridgeRecords& b, Real E, Real& QW, MSG_FLAGS& flags);
void B_W_BEG(const BridgeComp& comp, TailwaterRecord& tail);
// The upstream answer of a method for flow QB through the opening: its water surfaces into
// WS, its upstream EG out; FLAGS receives the flags of the evaluation.
using OpeningFlow = void (*)(BridgeRecords& b, Real QB, SectionValues& ws, Real& EG,
                             MSG_FLAGS& flags);
// The low-flow/weir iteration for the method `log_method`, whose answer for an opening flow
// FLOW gives, into the answer slot WS; EG out.
void B_W_ITR(BridgeRecords& b, SectionValues& ws, Real& EG, OpeningFlow flow);

namespace MOD_DECK_WEIR {
// The state of one iteration.
struct Store {
    Real Q = 0, QB = 0, QW = 0, EG = 0;
    Real q_min = 0, q_max = 0, eg_min = 0, eg_max = 0;
    bool valid = false, forced = false, break_used = false;
    Real zb = 0;
    int count1 = 0, count2 = 0, count3 = 0, count4 = 0;
    bool eg_max_set = false, eg_min_set = false;
    Real t = 0, h = 0;
    IneffRecord saved_1{}, saved_2{}; // blocked areas of sections 1 and 2 as they came
    MSG_FLAGS opening_flags{}, weir_flags{};
    XS_RESULT scratch{};
    WsBreakList breaks{};
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_DECK_WEIR
