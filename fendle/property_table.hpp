// The property table of a cross section: the section's hydraulic properties at a ladder of
// water-surface elevations, which the unsteady engine interpolates instead of computing the
// section's geometry at every time step.
//
// Point j of a table lies at S + (j - 1) D (start S, increment D); when the table starts at
// the pilot channel's invert, point 1 lies at that invert (the pilot-channel top of the
// record) and point j >= 2 at S + (j - 2) D. The elevations themselves are not kept.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

#include <cstdint>

inline constexpr int PROP_POINTS = 120;

// Columns of the area and conveyance tables.
namespace PT {
inline constexpr int TOTAL = 1;
inline constexpr int LEFT = 2;      // left overbank
inline constexpr int CHANNEL = 3;   // main channel
inline constexpr int RIGHT = 4;     // right overbank
inline constexpr int OVERBANKS = 5; // left + right overbank
inline constexpr int COLUMNS = 5;
} // namespace PT

// Slot width of a closed-top section: the flow area of its last point times this factor.
inline constexpr Real SLOT_WIDTH_FACTOR = static_cast<Real>(62.4 / 42000000.0);

struct PropTableRecord {
    Text<8> station;
    Text<32> text;            // the node's name, then 16 blanks
    Real min_flow_elev = 0;   // minimum elevation for flow (lowered to a pilot channel's invert)
    Real min_ob_elev = 0;     // minimum elevation for flow in the overbanks
    Real start = 0;           // S
    Real increment = 0;       // D
    Real pilot_top = UNSET;   // elevation of point 1 when the table starts at a pilot channel
    Real slot_width = 0;      // closed-top sections
    Real last_useful = UNSET; // closed-top sections: the last point's elevation, at most T
    Real channel_length = 0;  // the node's channel reach length
    Real overbank_length = 0; // mean of its overbank reach lengths
    Fix2<Real, PROP_POINTS, PT::COLUMNS> area{};       // (point, column)
    Fix2<Real, PROP_POINTS, PT::COLUMNS> conveyance{}; // (point, column)
    Fix1<Real, PROP_POINTS> storage{};                 // ineffective (storage) area
    Fix1<Real, PROP_POINTS> top_width{};
    Fix1<Real, PROP_POINTS> alpha{};
    std::int32_t npts = 0;
    Real loss_positive = 0;        // energy-loss coefficient for positive flow
    Real loss_negative = 0;        // for negative flow
    std::int32_t flow_table = 0;   // flow-dependent roughness table covering the node, 0 none
    std::int32_t season_table = 0; // seasonal roughness table covering the node, 0 none
};

// The elevation of point j of a table (the rule the readers apply).
Real prop_point_elevation(const PropTableRecord& t, int j);

// Fills T for cross-section node NODE (record NODE_RECORD, its step-control record NODE_DATA
// and its section XS as the node fetch left them). RES receives the section's properties.
void PROP_XS(const JobControl& job, int node, const NodeRecord& node_record,
             const StepControl& node_data, XS_WORK& xs, XS_RESULT& res, PropTableRecord& t,
             MSG_FLAGS& flags);
