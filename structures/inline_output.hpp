// The results of an inline structure after its computation: its records and its bounding
// section in the steady results file, and the values packed into the structure result records
// that time-series output and the operation rules read.
#pragma once

#include "shell/model/mod_tov_best.hpp"
#include "structures/inline_structure.hpp"

// The breach state a caller hands to the packer: the steady program passes none.
struct BreachState {
    bool in_output = false; // the structure's breach is in its output set
    bool started = false;
    bool piping = false;
    Real first = 0; // the state's first value
    Real piping_value = 0;
    Real piping_flow = 0;
    Fix1<Real, 4> geometry{}; // bottom width, top elevation, bottom elevation, side slope
};
// The value stored for a breach value that does not apply.
inline constexpr Real TOV_NONE = Real(-901.0);

// The breach values of a structure's time-series record TS (inline or lateral): with a breach
// (ACTIVE) its state, its piping while it pipes and its shape once it has started; without
// one the values that do not apply.
template <class Record> void pack_breach(Record& ts, const BreachState& breach, bool active) {
    if (active) {
        ts.breach_active = true;
        ts.breach_state = static_cast<std::int32_t>(breach.first);
        ts.piping = breach.piping ? breach.piping_value : TOV_NONE;
        ts.piping_flow = breach.piping ? breach.piping_flow : TOV_NONE;
        ts.breach_1 = breach.started ? breach.geometry(1) : TOV_NONE;
        for (int k = 1; k <= 3; ++k)
            ts.breach_2_4(k) = breach.started ? breach.geometry(k + 1) : TOV_NONE;
    } else {
        ts.breach_active = false;
        ts.breach_1 = ts.piping = ts.piping_flow = TOV_NONE;
        for (int k = 1; k <= 3; ++k) ts.breach_2_4(k) = TOV_NONE;
    }
}

void WI_OTPUT(JobControl& job, Fix1<NodeRecord, 3>& nodes, const IwRecord& iw, InlineResult& out,
              WeirResult& wres, InlineSlots& s, RegimeRecords& regime, MSG_FLAGS& flags);

void I_WEIR_TOV_PACK(const JobControl& job, TovSummary& sum, TovInline& ts, const IwRecord& iw,
                     const InlineIter& it, const InlineResult& out, const BreachState& breach,
                     bool forward, Real hw, Real tw, Real extra_1, Real extra_2);
// The same into the current set's records of the structure (its inline record and its
// connection summary), when the result records hold them.
void I_WEIR_TOV_PACK(const JobControl& job, const IwRecord& iw, const InlineIter& it,
                     const InlineResult& out, const BreachState& breach, bool forward, Real hw,
                     Real tw, Real extra_1, Real extra_2);
