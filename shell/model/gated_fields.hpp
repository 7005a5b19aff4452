// Positions of the fields of the inline-structure record (IW_DATA) and the lateral-structure
// record (LW_DATA). The input reader and the end of reading place the values there; the
// structure computations read them by these names. R_* are positions among a record's reals,
// W_* among its 4-byte words; a logical word is true when bit 0 is set. The gate groups, the
// lateral culvert groups, the weir, node, gate count, breach and the links the job
// initialisation makes are typed fields of the records (IwFields, LwFields).
#pragma once

#include "runtime/real.hpp"

// Gate groups of a structure and openings (centre stations) of one group.
inline constexpr int GATE_OPENINGS_MAX = 25;
// Culvert groups of a lateral structure.
inline constexpr int LW_CULVERT_GROUPS_MAX = 10;

// Inline-structure record: 846 reals, 406 words.
namespace IW {
// Reals.
inline constexpr int R_CONN_REAL = 1; // connection record, field 4
inline constexpr int R_HTBL = 2;      // 4 hydraulic-table reals
inline constexpr int R_VALUE = 6;     // inline values 1..4: R(R_VALUE + i - 1)
inline constexpr int R_NAV_REAL = 10; // navigation-dam real
// Words.
inline constexpr int W_WORK = 1;           // 3 work words, cleared
inline constexpr int W_INDEX = 4;          // the structure's own index
inline constexpr int W_CONN_NODE = 5;      // connected nodes 1 and 2 as read
inline constexpr int W_CONN_INDEX = 7;     // running count of hydraulic connections
inline constexpr int W_HTBL_SWITCH = 8;    // the structure is a node of type 11
inline constexpr int W_PROFILE_SWITCH = 9; // connection values per profile
inline constexpr int W_HTBL_INT = 10;
inline constexpr int W_HTBL_L = 13;
inline constexpr int W_NAV_INT = 17;     // navigation-dam integer
inline constexpr int W_GATE_SWITCH = 18; // the structure has gates
inline constexpr int W_WORK_2 = 19;
inline constexpr int W_CONN_SWITCH = 20; // the structure connects two places
inline constexpr int W_WORK_3 = 21;
inline constexpr int W_NAV_SWITCH = 22; // navigation-dam data given
inline constexpr int W_SIMPLE = 23;     // copy of the weir's simple-connection switch
inline constexpr int W_WORK_4 = 24;
inline constexpr int LAST_REAL = R_NAV_REAL;
inline constexpr int LAST_WORD = W_WORK_4;
} // namespace IW

// Lateral-structure record: 6143 reals, 1564 words. The first block is what the reader fills;
// the second what the end of reading computes from it (the crest summary, the working crest in
// stations from the first crest station, the segments between the cross sections spanned).
namespace LW {
inline constexpr int RATING_MAX = 50;    // rating-curve points
inline constexpr int CREST_MAX = 750;    // crest points
inline constexpr int SECTIONS_MAX = 100; // entries per section table
inline constexpr int OPENINGS_MAX = 500; // gate openings cut from the crest
inline constexpr int SEGMENTS_MAX = 200;
// Length kinds: which reach length of a cross section measures a side.
inline constexpr int LENGTH_LOB = 2;
inline constexpr int LENGTH_CHANNEL = 3;
inline constexpr int LENGTH_ROB = 4;

// Reals filled by the reader.
inline constexpr int R_RC_X1 = 1;          // rating-curve abscissae, first form
inline constexpr int R_RC_X2 = 51;         // rating-curve abscissae, second form
inline constexpr int R_RC_Q = 101;         // rating-curve flows
inline constexpr int R_CREST_STA = 151;    // crest stations
inline constexpr int R_CREST_ELEV = 901;   // crest elevations
inline constexpr int R_HW_DIST = 1651;     // headwater section distances
inline constexpr int R_HW_DISTANCE = 1751; // upstream cross section to the structure's start
inline constexpr int R_TW_DIST = 1752;     // tailwater section distances
inline constexpr int R_TW_DISTANCE = 1852;
inline constexpr int R_VALUE_1 = 1853; // lateral values 1 and 2
inline constexpr int R_VALUE_2 = 1854;
// The relative flow tolerance of the settling test that lateral value 1 given as 0 (blank)
// takes.
inline constexpr Real LATERAL_FLOW_TOLERANCE = Real(0.01);
// Reals of the end of reading.
inline constexpr int R_CREST_HIGH = 1855; // highest crest elevation
inline constexpr int R_CREST_LOW = 1856;  // lowest crest-or-gate elevation
inline constexpr int R_GATE_LOW = 1857;   // lowest gate invert (UNSET without gates)
inline constexpr int R_EDGE_LEFT = 1858;  // left edge of gate opening i
inline constexpr int R_EDGE_RIGHT = 2358; // right edge of gate opening i
inline constexpr int R_WORK_STA = 2858;   // working crest: stations from the first crest station
inline constexpr int R_WORK_ELEV = 3608;
inline constexpr int R_SEGMENT = 4358; // combined station list of the segments
inline constexpr int R_HW_FRACTION = 4558;
inline constexpr int R_TW_FRACTION = 4559;

// Words filled by the reader.
inline constexpr int W_WORK = 1;    // 3 work words, cleared
inline constexpr int W_RC_N = 4;    // rating-curve point count
inline constexpr int W_RC_FORM = 5; // true: the first form of abscissae
inline constexpr int W_CREST_N = 6;
inline constexpr int W_HW_N = 7;      // headwater section count
inline constexpr int W_HW_NODE = 8;   // headwater section nodes
inline constexpr int W_HW_KIND = 108; // headwater length kind
inline constexpr int W_TW_N = 109;
inline constexpr int W_TW_NODE = 110;
inline constexpr int W_TW_KIND = 210;
inline constexpr int W_INDEX = 211;       // the structure's own index
inline constexpr int W_TW_REF = 212;      // the tailwater reference node
inline constexpr int W_SWITCH_1 = 213;    // lateral switch 1
inline constexpr int W_GATE_SWITCH = 214; // the structure has gates
inline constexpr int W_CULVERT_SWITCH = 215;
inline constexpr int W_RC_SWITCH = 216; // the outflow is given by the rating curve
inline constexpr int W_RC_WEIR = 217;   // rating curve with weir
inline constexpr int W_SIMPLE = 218;    // copy of the weir's simple-connection switch
inline constexpr int W_WORK_2 = 219;
inline constexpr int W_PROFILE_SWITCH = 220;
inline constexpr int W_TW_REACH = 221;  // the flow goes into a reach
inline constexpr int W_TW_SINGLE = 222; // single tailwater section
inline constexpr int W_CULVERT_1 = 223; // lateral culvert switches 1 and 2
inline constexpr int W_CULVERT_2 = 224;
inline constexpr int W_SWITCH_4 = 225;     // lateral switch 4
inline constexpr int W_NEW_FORMAT = 226;   // always true
inline constexpr int W_TABLES_GIVEN = 227; // the section tables are in the file
inline constexpr int W_CULVERT_N = 228;    // culvert groups read
// Words of the end of reading.
inline constexpr int W_OPENING_N = 229; // gate openings cut from the crest
inline constexpr int W_OPENING_SWITCH = 230;
inline constexpr int W_WORK_N = 231;        // points of the working crest
inline constexpr int W_SEGMENT_N = 232;     // stations of the combined list
inline constexpr int W_SEG_HW_NODE = 233;   // per segment: headwater section node,
inline constexpr int W_SEG_HW_CODE = 433;   // its position code,
inline constexpr int W_SEG_TW_NODE = 633;   // tailwater section node,
inline constexpr int W_SEG_TW_CODE = 833;   // its position code
inline constexpr int W_TW_SECTION = 1033;   // the tailwater section found
inline constexpr int W_PROFILE_COPY = 1034; // the job's second per-profile switch
// Words of the operation rules.
inline constexpr int W_RULE_SET = 1035;        // the rule set that controls the structure
inline constexpr int W_RULE_CONTROLLED = 1036; // the structure is rule-controlled
inline constexpr int LAST_REAL = R_TW_FRACTION;
inline constexpr int LAST_WORD = W_RULE_CONTROLLED;
} // namespace LW

// Meanings of the gate reader's fields (GateGroup) in the gate equations, one for every user
// (inline structures, lateral structures, culvert gates). The gate coefficient record's fields
// 1 to 7 are, in this order: the trunnion height (0 or unset: a sluice gate, no trunnion),
// the gate discharge coefficient of the free gate equation, the trunnion, opening and head
// exponents, the weir coefficient over the sill and the first weir parameter; the gate header's
// fifth field is the coefficient of submerged orifice flow and the gate options' fifth field the
// second weir parameter.
namespace GATE_FIELD {
template <class Gate> auto& trunnion_height(Gate& g) {
    return g.value_1;
}
template <class Gate> auto& gate_coefficient(Gate& g) {
    return g.value_2;
}
template <class Gate> auto& orifice_coefficient(Gate& g) {
    return g.header_real;
}
template <class Gate> auto& trunnion_exponent(Gate& g) {
    return g.value_3_7(1);
}
template <class Gate> auto& opening_exponent(Gate& g) {
    return g.value_3_7(2);
}
template <class Gate> auto& head_exponent(Gate& g) {
    return g.value_3_7(3);
}
template <class Gate> auto& weir_coefficient(Gate& g) {
    return g.value_3_7(4);
}
template <class Gate> auto& weir_parameter_1(Gate& g) {
    return g.value_3_7(5);
}
template <class Gate> auto& weir_parameter_2(Gate& g) {
    return g.value_8;
}
} // namespace GATE_FIELD
