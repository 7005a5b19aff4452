/*
 * Turns a stored bridge record into the working data of a bridge computation and gives the bridge
 * routines their shared helpers. Settings are copied by word position into BridgeData, with its
 * contracted-opening block filled last. The evaluation helpers run a section at a given water
 * surface, or find the surface for a given energy, and leave their results in the caller's section
 * records. They share scratch records in the MOD_BRIDGE store, so a later call can overwrite what
 * an earlier one left there.
 */
#include "bridge/bridge_records.hpp"

#include "profile/surface_checks.hpp"
#include "shell/model/crossing_fields.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <array>

namespace {

// Each name is padded to 13 characters, so a printed column keeps its width even for the blank
// last entry.
constexpr std::array<std::string_view, BM::COUNT> METHOD_NAMES = {
    "S-STEP & WEIR", "YARNELL      ", "CONTRACTED   ", "PRESSURE     ",
    "STANDARD STEP", "MOMENTUM     ", "             "};

// Only the lowest bit counts: 1 and -1 are true, 0 and 2 are false.
bool word_true(std::int32_t w) {
    return (w & 1) != 0;
}

} // namespace

// Codes count from 1, so code 4 reads index 3, "PRESSURE". Zero, negative and too large codes fall
// back to the last entry instead of reading outside the table.
std::string_view method_name(int code) {
    if (code < 1 || code > BM::COUNT) return METHOD_NAMES[BM::COUNT - 1];
    return METHOD_NAMES[std::size_t(code - 1)];
}

void bridge_data_from_record(const BrRecord& rec, BridgeData& d) {
    d.yarnell_k = rec.R(BR::R_YARNELL_K);
    d.drag_coefficient = rec.R(BR::R_DRAG);
    d.orifice_full_cd = rec.R(BR::R_ORIFICE);
    d.orifice_sluice_cd = rec.R(BR::R_SLUICE);
    d.high_flow_weight = rec.R(BR::R_HIGH_TEST);
    d.pressure_min_elevation = rec.R(BR::R_PRESSURE);
    d.selected_method = rec.W(BR::W_METHOD);
    d.use_orifice_table = word_true(rec.W(BR::W_SLUICE_TABLE));
    d.energy_low_flow = word_true(rec.W(BR::W_LOW_ENERGY));
    d.yarnell_low_flow = word_true(rec.W(BR::W_YARNELL));
    d.contracted_low_flow = word_true(rec.W(BR::W_CONTRACTED));
    d.energy_high_flow = word_true(rec.W(BR::W_HIGH_ENERGY));
    d.momentum_low_flow = word_true(rec.W(BR::W_MOMENTUM));
    d.length_upstream = rec.R(BR::R_LENGTH_1);
    d.length_bridge = rec.R(BR::R_LENGTH);
    d.length_downstream = rec.R(BR::R_LENGTH_2);
    d.has_piers = rec.F.pier_section;
    d.momentum_friction = word_true(rec.W(BR::W_ADD_FRICTION));
    d.momentum_weight = word_true(rec.W(BR::W_ADD_WEIGHT));
    d.momentum_tight = word_true(rec.W(BR::W_MOMENTUM_3));
    d.bridge_tolerance = rec.R(BR::R_ELEV_TOL);
    d.weir_flow_tolerance = rec.R(BR::R_RATIO_TOL);
    d.weir_max_iterations = rec.W(BR::W_MAX_ITER);
    d.face_section_number(1) = rec.W(BR::W_FACE);
    d.face_section_number(2) = rec.W(BR::W_FACE + 1);

    // The contracted-opening block, in its declared order.
    auto r = [&](int i) { return rec.R(BR::R_CONTRACTED + i - 1); };
    // Both readers take one-based positions: l(1) reads the word at W_CONTRACTED_L itself and
    // l(12) the one 11 further on. The numbers below must therefore follow the record's layout.
    auto l = [&](int i) { return L4(word_true(rec.W(BR::W_CONTRACTED_L + i - 1))); };
    ContractedOpening& c = d.co;
    c.opening_width = r(1);
    c.skew_angle = r(2);
    c.left_upper_elevation = r(3);
    c.right_upper_elevation = r(4);
    c.left_toe_elevation = r(5);
    c.right_toe_elevation = r(6);
    c.left_slope = r(7);
    c.right_slope = r(8);
    c.left_type3_factor = r(9);
    c.right_type3_factor = r(10);
    c.left_length = r(11);
    c.right_length = r(12);
    c.rounding_radius = r(13);
    c.wingwall_angle = r(14);
    c.wingwall_length = r(15);
    c.factor_length = r(16);
    c.factor_divisor = r(17);
    c.ka_weight = r(18);
    c.center_station = r(19);
    c.left_type = rec.W(BR::W_CONTRACTED_INT);
    c.right_type = rec.W(BR::W_CONTRACTED_INT + 1);
    c.piers_a = l(1);
    c.piers_b = l(2);
    c.kd_factors = l(3);
    c.kd_second_chart = l(4);
    c.losses_1 = l(5);
    c.losses_2 = l(6);
    c.losses_3 = l(7);
    c.losses_a1 = l(8);
    c.losses_a2 = l(9);
    c.geometric_mean_slope = l(10);
    c.use_center_station = l(11);
    c.simplified_tables = l(12);
}

void pack_flags(const MSG_FLAGS& f, PackedFlags& p) {
    F_PACK(f, p.error, p.warning, p.note);
}

void unpack_flags(MSG_FLAGS& f, PackedFlags p) {
    F_UNPACK(f, p.error, p.warning, p.note);
}

// Returns null when the section's profile index lies outside 1 to the regime size, so callers must
// test it. Otherwise the pointer leads into b.regime itself, and writes through it change that
// record.
WsProfRecord* section_regime(BridgeRecords& b, int s) {
    const int k = b.comp.profile_index(s);
    if (k < 1 || k > b.regime.size()) return nullptr;
    return &b.regime(k);
}

void evaluate(XS_WORK& xs, XS_RESULT& res, Real ws, Real q, int mode) {
    XS_COMP& comp = MOD_BRIDGE::store().comp;
    U_XS_C(comp);
    // Set after U_XS_C, so that call cannot overwrite the requested mode.
    comp.MODE = mode;
    HYDPAR(ws, q, xs, comp, res);
}

void evaluate(BridgeRecords& b, int s, Real ws, Real q, int mode) {
    evaluate(b.xs(s), b.res(s), ws, q, mode);
}

Real ws_for_energy(BridgeRecords& b, int s, Real E, Real q, MSG_FLAGS& flags) {
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    st.crit = b.crit(s);
    // The search starts from the section's last state.
    st.known = b.res(s).S;
    // The negated test also catches NaN, which fails every comparison; either way the search
    // starts with a zero velocity head.
    if (!(st.known.HV < UNSET_LIMIT)) st.known.HV = 0;
    WSAFIB(b.job, subcritical(b.job), q, E, b.xs(s), st.known, b.crit_opt, false, 0, st.multi,
           b.res(s), st.cur, st.crit, flags);
    return st.cur.WSEL;
}

rt::LazyModuleStore<MOD_BRIDGE::Store> MOD_BRIDGE::store;
