// The rows of the steady results file a structure takes, which its reader adds to the running
// results offset of the nodes.
#pragma once

// Rows of the steady results file a structure takes.
inline constexpr int MULTIPLE_OPENING_ROWS = 4;         // the node's own rows
inline constexpr int CONVEYANCE_ROWS = 48;              // a conveyance opening
inline constexpr int CONVEYANCE_ROWS_DISTRIBUTION = 90; // ... with flow-distribution output
inline constexpr int CULVERT_ROWS = 28;                 // a culvert opening, plus per group:
inline constexpr int CULVERT_GROUP_ROWS = 5;
inline constexpr int BRIDGE_ROWS = 28;              // a bridge of a bridge node
inline constexpr int BRIDGE_ROWS_MULTIPLE = 52;     // a bridge of a multiple-opening node
inline constexpr int BRIDGE_ROWS_DISTRIBUTION = 42; // added with flow-distribution output
inline constexpr int INLINE_ROWS = 4;               // an inline structure, plus one per gate group
inline constexpr int INLINE_ROWS_DISTRIBUTION = 25;
inline constexpr int LATERAL_ROWS = 4;         // a lateral structure, plus one per gate group,
inline constexpr int LATERAL_CULVERT_ROWS = 5; // five per culvert group
inline constexpr int LATERAL_RATING_ROWS = 3;  // and three with a rating curve
inline constexpr int PUMP_ROWS = 2;            // a pump station, plus one per pump
