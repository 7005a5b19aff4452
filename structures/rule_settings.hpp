// The settings an operation rule set writes into its rule-controlled structure
// (RULE_CON_DATA), and where the structure computations read them. The settings follow the
// record's four unused reals: the inline structure's 13, the lateral structure's 12, then 7 per
// gate group. Each setting has a switch word that tells a rule gave it; the getters overlay the
// inline weir coefficient and minimum elevation for weir flow, and the lateral weir
// coefficient, on the structure's weir.
#pragma once

#include "shell/model/rule_records.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace RCS {
// Structure settings, in this order for both kinds (the inline list adds the minimum
// elevation for weir flow).
inline constexpr int TOTAL_FIXED = 1;
inline constexpr int TOTAL_DESIRED = 2;
inline constexpr int TOTAL_ADDITIONAL = 3;
inline constexpr int TOTAL_MAX = 4;
inline constexpr int TOTAL_MIN = 5;
inline constexpr int GATE_TOTAL = 6;
inline constexpr int GATE_TOTAL_MAX = 7;
inline constexpr int GATE_TOTAL_MIN = 8;
inline constexpr int WEIR = 9;
inline constexpr int WEIR_MAX = 10;
inline constexpr int WEIR_MIN = 11;
inline constexpr int WEIR_COEF = RULE_CON_IW_WEIR_COEF;
inline constexpr int WEIR_MIN_ELEV = RULE_CON_IW_WEIR_MIN_ELEV; // inline structures only
inline constexpr int IW_COUNT = 13;
inline constexpr int LW_COUNT = 12;
// Gate entries.
inline constexpr int G_FIXED = 1;
inline constexpr int G_DESIRED = 2;
inline constexpr int G_MAX = 3;
inline constexpr int G_MIN = 4;
inline constexpr int G_OPENING = 5;
inline constexpr int G_OPEN_RATE = 6;
inline constexpr int G_CLOSE_RATE = 7;
inline constexpr int G_COUNT = 7;
inline constexpr int GATES_MAX = 20;
// Reals of the record.
inline constexpr int R_IW = RULE_CON_R_IW;
inline constexpr int R_LW = RULE_CON_R_LW;
inline constexpr int R_GATE = R_LW + LW_COUNT;
constexpr int r_iw(int s) {
    return R_IW + s - 1;
}
constexpr int r_lw(int s) {
    return R_LW + s - 1;
}
constexpr int r_gate(int g, int v) {
    return R_GATE + (g - 1) * G_COUNT + v - 1;
}
// Words of the gate block per group (RuleConFields::gate(word, group)): word 1 is the group's
// number of openings; then the seven switches, the desired flow's operand-given and
// operand-plain marks.
inline constexpr int GW_SWITCH = 2; // 2-8
inline constexpr int GW_GIVEN = 9;
inline constexpr int GW_PLAIN = 10;
// Run words (RuleConFields::run).
inline constexpr int RUN_WRITTEN = 1;    // some row wrote a setting in the last run
inline constexpr int RUN_IW_CHANGED = 2; // a rule wrote an inline structure setting
inline constexpr int RUN_LW_CHANGED = 3; // ... a lateral structure setting
// Words of the record: the gate-set switch of group g.
inline constexpr int W_GATE_SET = 10;
constexpr int w_gate_set(int g) {
    return W_GATE_SET + g;
}
} // namespace RCS
static_assert(RCS::r_gate(RCS::GATES_MAX, RCS::G_COUNT) <= 219);
static_assert(RCS::w_gate_set(RCS::GATES_MAX) <= 64);
static_assert(RCS::IW_COUNT <= RULE_CON_IW_SETTINGS && RCS::LW_COUNT <= RULE_CON_LW_SETTINGS);
static_assert(RCS::GW_PLAIN <= RULE_CON_GATE_WORDS);
static_assert(RCS::R_LW == RCS::R_IW + RCS::IW_COUNT && RCS::WEIR_COEF == RULE_CON_LW_WEIR_COEF);

// Reading a setting and its switch.
inline bool rcs_iw_on(const RuleCon& c, int s) {
    return (c.F.iw_settings(s) & 1) != 0;
}
inline bool rcs_lw_on(const RuleCon& c, int s) {
    return (c.F.lw_settings(s) & 1) != 0;
}
inline bool rcs_gate_on(const RuleCon& c, int g, int v) {
    return (c.F.gate(RCS::GW_SWITCH + v - 1, g) & 1) != 0;
}

// Why a rule's value V cannot stand for the structure's setting S, or empty when it can:
// the weir coefficient must be a positive number, the minimum elevation for weir flow a number
// (the missing value that a rule computes where it has none is not one).
inline std::string weir_setting_fault(int s, Real v) {
    if (s != RCS::WEIR_COEF && s != RCS::WEIR_MIN_ELEV) return {};
    if (!within_markers(v)) return "which is not a number";
    if (s == RCS::WEIR_COEF && !(v > 0)) return "which is not a positive coefficient";
    return {};
}

// Whether a set row on variable V writes a setting that the structure acts on, a lateral one
// when LATERAL, an inline one otherwise: the structure values the interpreter writes (the
// inline list's 2nd to 14th names, the lateral list's 2nd to 13th) and a gate group's 2nd to
// 8th. Results of the run (the flows, the submergences), the simple connection's coefficients,
// the other kinds' values and a name that matches none are not: a row setting one would be
// obeyed by nothing.
inline bool rule_sets_a_setting(const RuleVar& v, bool lateral) {
    if (!bool(v.kind(lateral ? RULE_KIND::LATERAL : RULE_KIND::INLINE))) return false;
    const int last = lateral ? RCS::LW_COUNT + 1 : RCS::IW_COUNT + 1;
    for (int i = 2; i <= last; ++i)
        if (bool(lateral ? v.lateral_var(i) : v.inline_var(i))) return true;
    for (int i = 2; i <= RCS::G_COUNT + 1; ++i)
        if (bool(lateral ? v.lateral_gate_var(i) : v.inline_gate_var(i))) return true;
    return false;
}

// The weir values a set row on V writes, of a lateral structure when LATERAL: the weir
// coefficient (both kinds) and the minimum elevation for weir flow (inline structures).
inline std::vector<int> rule_weir_settings(const RuleVar& v, bool lateral) {
    std::vector<int> out;
    if (!bool(v.kind(lateral ? RULE_KIND::LATERAL : RULE_KIND::INLINE))) return out;
    if (bool(lateral ? v.lateral_var(RCS::WEIR_COEF + 1) : v.inline_var(RCS::WEIR_COEF + 1)))
        out.push_back(RCS::WEIR_COEF);
    if (!lateral && bool(v.inline_var(RCS::WEIR_MIN_ELEV + 1))) out.push_back(RCS::WEIR_MIN_ELEV);
    return out;
}

// A flow under a rule's limits, in this order: the maximum (an upper bound), the minimum (a
// lower bound), the fixed value (replaces).
inline Real rule_limited(Real v, bool has_max, Real max, bool has_min, Real min, bool has_fixed,
                         Real fixed) {
    if (has_max && max < v) v = max;
    if (has_min && min > v) v = min;
    if (has_fixed) v = fixed;
    return v;
}
