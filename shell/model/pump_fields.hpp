// Positions of the fields of the pump-station record (PUMP_DATA: 1029 reals, 924 words) that
// the input reader and the end of reading fill. The pump groups, the group count and the links
// of the node references are typed fields (PumpFields). R_* are positions among the record's
// reals, W_* among its 4-byte words.
#pragma once

namespace PUMP_POS {
// Reals.
inline constexpr int R_MIN_STAGE = 1; // discharge-side minimum stage (-UNSET: none)
inline constexpr int R_DISTANCE = 2;  // distance of reference r: R(R_DISTANCE + 2 (r - 1)),
                                      // followed by its reach fraction
inline constexpr int R_TOLERANCE = 8; // relative flow tolerance
// Words.
inline constexpr int W_NODE = 1;
inline constexpr int W_INDEX = 2; // the station's own index
inline constexpr int W_REF = 3;   // node reference r (1 intake, 2 discharge, 3): W(W_REF + r - 1)
inline constexpr int W_RULE_SET = 6;       // its pump-rule set
inline constexpr int W_PROFILE_SWITCH = 7; // values per profile
inline constexpr int W_RULES_SWITCH = 8;   // the station has pump rules
inline constexpr int W_NAME = 9;           // the station's name, 16 characters in 4 words
constexpr int distance(int r) {
    return R_DISTANCE + 2 * (r - 1);
}
constexpr int fraction(int r) {
    return R_DISTANCE + 2 * (r - 1) + 1;
}
inline constexpr int LAST_REAL = R_TOLERANCE;
inline constexpr int LAST_WORD = W_NAME + 3;
} // namespace PUMP_POS
