/*
 * Writes the computation-level results of an unsteady run as one stream of 4-byte slots: a header
 * naming variables and locations, then a block per step. write_binary_header must run first,
 * because it leaves module.next_slot at the place of the first block and fills MOD_UN_DATA.elmin,
 * from which the blocks take their depths. QW_WRITE_TO_BIN then appends the blocks; for the
 * extended set it turns sections into SectionTerms and neighbouring pairs into equation values.
 * Both gather their bytes through Records in the shared module.buffer and send them with
 * write_buffer. The previous section and pair slope kept in the module make the order of sections
 * and steps matter.
 */
#include "unsteady/results/binary_file.hpp"

#include "runtime/endian.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "tovlib/date_text.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/time_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/reach_equations.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace COMP_BINARY {
rt::ModuleStore<Module> data;
// This sum, the variable tables of the header and the writes in QW_WRITE_TO_BIN must agree. With 2
// storage areas and 100 sections a block takes 13 + 3 * 2 + 5 * 100 = 519 slots, or 13 + 6 + 25 *
// 100 = 2519 with the extended set. The products are formed in 64 bits, so a large network does
// not overflow int.
std::int64_t block_slots(int storage_areas, int sections, bool extended) {
    const int per_section = XS_SLOTS + (extended ? XS_EXTENDED_SLOTS : 0);
    return OVERALL_SLOTS + std::int64_t(SA_SLOTS) * storage_areas +
           std::int64_t(per_section) * sections;
}
} // namespace COMP_BINARY

namespace {

// constinit demands that the reference is bound by constant initialization, so it does not depend
// on the order in which source files run their static initializers.
constinit COMP_BINARY::Module& module = COMP_BINARY::data;

using namespace COMP_BINARY;

constexpr int UNIT = PAVO_UNIT::BINARY;
constexpr std::int32_t VERSION_YEAR = 2006, VERSION_MONTH = 10, VERSION_DAY = 31;
constexpr Real ZERO_FLOW_FIRST = static_cast<Real>(1e-12);
constexpr Real ZERO_FLOW_NEXT = static_cast<Real>(1e-10);
constexpr Real HALF_GRAVITY = GRAVITY / 2;
// Counted from 1 within the extended set, so the value sits at index 10 of the array. It has to
// follow the place of LATERAL INFLOW in XS_VARIABLES and in pair_terms.
constexpr int LATERAL_INFLOW_ITEM = 11;

// Records appended to the module's buffer, each padded with zeros to whole slots.
struct Records {
    // A reference, not a copy: every Records object appends to the same module buffer. The buffer
    // must therefore be empty when a new run of records starts, which write_buffer ensures by
    // clearing it.
    std::vector<unsigned char>& b = module.buffer;
    // Puts exactly n bytes, cutting a longer text and filling a shorter one with blanks. It does
    // not align to a slot: the 9-character date needs end() to add 3 zero bytes.
    void text(std::string_view t, std::size_t n) {
        const std::size_t k = std::min(n, t.size());
        b.insert(b.end(), t.begin(), t.begin() + static_cast<long>(k));
        b.insert(b.end(), n - k, static_cast<unsigned char>(' '));
    }
    void name(std::string_view t) { text(t, NAME_LENGTH); }
    void i4(std::int32_t v) {
        b.resize(b.size() + 4);
        rt::put_i32le(b.data() + b.size() - 4, v);
    }
    // A computed value: one that is not a number, or is unset (is_unset), is the no-value.
    void r4(double v) {
        b.resize(b.size() + 4);
        rt::put_f32le(b.data() + b.size() - 4, rt::to_file_real(v));
    }
    // Unlike r4, this writes the value as it is, with no replacement by the no-value.
    void r8(double v) {
        b.resize(b.size() + 8);
        rt::put_f64le(b.data() + b.size() - 8, v);
    }
    // True is stored as -1, an integer with all bits set, and false as 0.
    void l4(bool v) { i4(v ? -1 : 0); }
    // Rounds the length up to a whole slot: 41 bytes become (41 + 3) / 4 * 4 = 44, while 44 stay
    // 44. This counts from the start of the buffer, which works because the buffer is written from
    // a slot boundary.
    void end() { b.resize((b.size() + SLOT_BYTES - 1) / SLOT_BYTES * SLOT_BYTES, 0); }
    // Header records: a name and one integer, or a name and a unit text.
    void named(std::string_view n, std::int32_t v) {
        name(n);
        i4(v);
        end();
    }
    void variable(std::string_view n, std::string_view unit) {
        name(n);
        name(unit);
        end();
    }
    void label(std::string_view n) {
        name(n);
        end();
    }
};

std::string file_name() {
    return rt::unit_file_name(UNIT);
}

// Writes the buffered records from slot `slot` on; the next free slot follows them.
void write_buffer(std::int64_t slot) {
    // Slots are numbered from 1, so slot 9 starts at byte (9 - 1) * 4 = 32. An empty buffer writes
    // nothing and only sets next_slot to the given slot.
    std::vector<unsigned char>& b = module.buffer;
    if (!b.empty() && rt::write_stream(UNIT, (slot - 1) * SLOT_BYTES, b.data(), b.size()) != 0)
        mwr_fatal(
            {"Error writing the computation-level binary file " + file_name(), rt::last_error()});
    // The division drops a remainder, so the buffer must hold whole slots here. Header records
    // ensure this with end(); step blocks contain only 4-byte and 8-byte values.
    module.next_slot = slot + std::int64_t(b.size()) / SLOT_BYTES;
    b.clear();
}

// A header value patched in place: an integer over the placeholder of a slot.
void patch_slot(std::int64_t slot, std::int32_t value) {
    // Writes straight to the file and leaves both the buffer and next_slot alone, so a patch does
    // not disturb the place where the next block goes.
    unsigned char bytes[SLOT_BYTES];
    rt::put_i32le(bytes, value);
    if (rt::write_stream(UNIT, (slot - 1) * SLOT_BYTES, bytes, SLOT_BYTES) != 0)
        mwr_fatal(
            {"Error writing the computation-level binary file " + file_name(), rt::last_error()});
}

// The order here is the order in which QW_WRITE_TO_BIN writes the opening values of a block. A
// reader finds a value by its position, so an entry may be moved only together with its write.
constexpr std::pair<std::string_view, std::string_view> OVERALL_VARIABLES[] = {
    {"TIME", "DOUBLE PRECISION DAYS"},
    {"NUMBER OF ITERATIONS", "INTEGER"},
    {"ITERATION USED", "INTEGER"},
    {"TOTALLY UNSTABLE", "LOGICAL"},
    {"ITERATION WENT UNSTABLE", "LOGICAL"},
    {"XS NODE WSEL ERROR MAX", "INTEGER POINTER"},
    {"XS NODE FLOW ERROR MAX", "INTEGER POINTER"},
    {"SA NODE WSEL ERROR MAX", "INTEGER POINTER"},
    {"XS WSEL ERROR MAX", "FEET"},
    {"XS FLOW ERROR MAX", "CFS"},
    {"SA WSEL ERROR MAX", "FEET"},
    {"THETA", ""},
};
constexpr std::pair<std::string_view, std::string_view> SA_VARIABLES[] = {
    {"SA WSEL", "FEET"}, {"SA FLOW", "CFS"}, {"SA WSEL ERROR", "FEET"}};
// The first XS_SLOTS entries are in every file; the others are named and written only with the
// extended switch. From the sixth entry on, entry i describes element i - 5 of the array filled by
// pair_terms, counting both from 0.
constexpr std::pair<std::string_view, std::string_view> XS_VARIABLES[] = {
    {"XS WSEL", "FEET"},
    {"XS FLOW", "CFS"},
    {"XS WSEL ERROR", "FEET"},
    {"XS FLOW ERROR", "CFS"},
    {"DEPTH", "FEET"},
    // The extended set: terms and coefficients of the reach equations of the pair that ends at
    // the section.
    {"dQ/dxe", "ft2/s"},
    {"(dAc dXc) /(dt dXe)", "ft2/s"},
    {"(dAf dXf) /(dt dXe)", "ft2/s"},
    {"(dS dXf) /(dt dXe)", "ft2/s"},
    {"d(QcdXc+Qf dXf)/(dt dXe)", "ft3/s2"},
    {"d(BVQ)/dXe", "ft3/s2"},
    {"gAdz/dXe", "ft3/s2"},
    {"gA(sf+sh)", "ft3/s2"},
    {"AREA AVERAGE", "SQUARE FEET"},
    {"INERTIAL REDUCTION", "DECIMAL FRACTION"},
    {"LATERAL INFLOW", "CFS"},
    {"CQ1", "ft2/s"},
    {"CZ1", "ft2/s"},
    {"CQ2", "ft2/s"},
    {"CZ2", "ft2/s"},
    {"QM1", "ft2/s"},
    {"ZM1", "ft2/s"},
    {"QM2", "ft2/s"},
    {"ZM2", "ft2/s"},
    {"FROUDE", ""},
};
static_assert(std::size(OVERALL_VARIABLES) == OVERALL_SLOTS - 1); // TIME takes two slots
static_assert(std::size(XS_VARIABLES) == XS_SLOTS + XS_EXTENDED_SLOTS);

int storage_areas() {
    return MOD_CCOMP::store().NSA;
}

bool extended_output() {
    return bool(MOD_UN_SETTINGS::store().extended_binary);
}

// The model node of computation point p (0 when the map does not know it).
int node_of_point(int p) {
    const Vec1<std::int32_t>& map = MOD_KIRO::store().XS_NODE;
    return p >= 1 && p <= map.size() ? map(p) : 0;
}

// The lowest ground of the cross section of computation point p: the section the model builds
// for the point's node, or the table's minimum elevation for flow when the node has no section.
R8 point_minimum_elevation(int p) {
    const int node = node_of_point(p);
    if (node >= 1 && node <= MOD_DATA.NODE.size() && MOD_DATA.NODE(node).xs_slot > 0) {
        // The section is built for this one lookup and then dropped, so the cost falls once per
        // point in the header and not in each step.
        XS_WORK xs{};
        MD_XS_I(node, xs);
        return xs.ELEV.LOWEST(1);
    }
    return MOD_CXS::store().XS_INVERT(p);
}

std::string storage_area_name(int s) {
    const auto& names = MOD_STORAGE::store().SA_NAME;
    return s <= names.size() ? std::string(names(s).view().substr(0, 16)) : std::string();
}

} // namespace

void write_binary_header() {
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    // Leaving here also leaves elmin unfilled, which does no harm because QW_WRITE_TO_BIN returns
    // on the same switch.
    if (!bool(set.binary_output)) return;
    const MOD_CBND::Store& c = MOD_CBND::store();
    const bool extended = extended_output();
    const int nsa = storage_areas();
    Records r;
    // These two records must stay first. The 32-character name fills slots 1 to 8, which puts the
    // value in slot 9; the second name fills slots 10 to 17 and its value slot 18. Those are the
    // fixed slots that the first and second step blocks patch.
    r.name("FIRST TIME SERIES POINTER");
    r.r4(PLACEHOLDER);
    r.end();
    r.name("TIME SERIES POINTER OFFSET");
    r.r4(PLACEHOLDER);
    r.end();
    r.name("VERSION DATE");
    r.i4(VERSION_YEAR);
    r.i4(VERSION_MONTH);
    r.i4(VERSION_DAY);
    r.end();
    Text<9> date;
    int n = 0, status = 0;
    YMD_TO_DATE_TEXT(set.start_year, set.start_month, set.start_day, 104, date, n, status);
    r.name("STARTING DATE");
    r.text(date.view(), 9);
    r.end();
    Text<4> time;
    // Rounding to the nearest minute keeps a small floating-point error from losing one: 6.25
    // hours give 375 minutes even if the product comes out slightly below.
    MINUTES_TO_TIME_TEXT(static_cast<int>(std::lround(set.start_hour * 60.0)), time);
    r.name("STARTING TIME");
    r.text(time.view(), 4);
    r.end();
    r.named("NUMBER OF STORAGE AREAS (SA)", nsa);
    r.named("NUMBER OF REACHES", c.NREACH);
    // The count is one more than the group records that follow when the extended set is on; it
    // is kept so, since the readers of the file expect it.
    r.named("NUMBER OF VARIABLE GROUPS (VG)", 2 + (nsa > 0 ? 1 : 0) + (extended ? 1 : 0));
    r.named("VG TIME SERIES OVERALL", static_cast<std::int32_t>(std::size(OVERALL_VARIABLES)));
    for (const auto& [name, unit] : OVERALL_VARIABLES) r.variable(name, unit);
    if (nsa > 0) {
        r.named("VG SA", static_cast<std::int32_t>(std::size(SA_VARIABLES)));
        for (const auto& [name, unit] : SA_VARIABLES) r.variable(name, unit);
    }
    const int nxs_vars = XS_SLOTS + (extended ? XS_EXTENDED_SLOTS : 0);
    r.named("VG CROSS SECTIONS (XS)", nxs_vars);
    // Stopping at nxs_vars leaves the extended names out when their values will not be written, so
    // names and values per section stay equal in number.
    for (int v = 0; v < nxs_vars; ++v) r.variable(XS_VARIABLES[v].first, XS_VARIABLES[v].second);
    for (int s = 1; s <= nsa; ++s) {
        r.label("SA NODE PT, NAME");
        r.i4(s);
        r.text(storage_area_name(s), 16);
        r.end();
    }
    // The last point of the last reach serves as the number of points, which relies on points
    // being numbered upward through the reaches. Without reaches the count is 0.
    const int points = c.NREACH >= 1 ? c.ICSD(c.NREACH) : 0;
    MOD_ELMIN_ALLOC(points);
    for (int j = 1; j <= c.NREACH; ++j) {
        r.label("RIVER NAME, REACH NAME, NUM XS");
        r.text(c.RIVER_NAME(j).view(), 16);
        r.text(c.REACH_NAME(j).view(), 16);
        // Both ends belong to the reach: points 11 to 25 give 25 - 11 + 1 = 15 location records.
        r.i4(c.ICSD(j) - c.ICSU(j) + 1);
        r.end();
        for (int p = c.ICSU(j); p <= c.ICSD(j); ++p) {
            if (p >= 1 && p <= MOD_UN_DATA.elmin.size())
                MOD_UN_DATA.elmin(p) = point_minimum_elevation(p);
            const int node = node_of_point(p);
            // A point without a valid node gets a default record instead of being skipped, so the
            // number of location records still matches the count just written for the reach.
            const NodeRecord rec =
                node >= 1 && node <= MOD_DATA.NODE.size() ? MOD_DATA.NODE(node) : NodeRecord{};
            r.label("XS NODE PT, RIV. STA., CH LENGTH");
            r.i4(node);
            r.text(rec.station.view(), 32);
            r.text(rec.node_name.view(), 32);
            r.r4(rec.reach_len(2));
            r.end();
        }
    }
    // This label is the last header record. Writing from slot 1 leaves next_slot just behind it,
    // and that is where the first step block begins.
    r.label("START OF TIME SERIES DATA");
    write_buffer(1);
}

namespace {

// The section's values at its end-of-step stage and flow. A zero flow is replaced by
// `zero_flow`; where a quotient has no value (no conveyance, no channel area) the previous
// section's stands in.
SectionTerms section_terms(int p, Real zero_flow, const SectionTerms& previous) {
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    SectionTerms s;
    s.Q = m.Q_N(p);
    s.Z = m.Z_N(p);
    CvarOut o;
    // The properties are taken at the true flow; the small substitute for a zero flow is put in
    // only afterwards.
    CVAR(0, s.Q, s.Z, p, o);
    s.Kc = o.Kc, s.Kf = o.Kf, s.dKc = o.dKc, s.dKf = o.dKf;
    s.Ac = o.Ac, s.Af = o.Af, s.Bc = o.Bc, s.Bf = o.Bf, s.Bs = o.Bs, s.Tf = o.Tf;
    s.K = o.Kc + o.Kf;
    s.A = o.Ac + o.Af;
    s.B = o.Bc + o.Bf;
    s.dK = o.dKc + o.dKf;
    // Share of the conveyance in the channel; 1 - phi is the share of the overbanks.
    s.phi = s.K != 0 ? o.Kc / s.K : previous.phi;
    // The test must come before the substitution, since s.Q is no longer zero after it. The
    // substitute then enters the slope, velocity and Froude number below.
    if (s.Q == 0) {
        s.beta = 1;
        s.Q = zero_flow;
    } else if (o.Ac == 0 || o.Af == 0) {
        s.beta = previous.beta;
    } else {
        const Real qc = s.phi * s.Q, qf = (1 - s.phi) * s.Q;
        // Momentum factor of the divided flow. With Q = 1000, phi = 0.8 and Ac = Af = 100, qc is
        // 800 and qf 200, so beta = (6400 + 400) / (1000000 / 200) = 1.36. An area of zero would
        // divide by zero, hence the branch above.
        s.beta = (qc * qc / o.Ac + qf * qf / o.Af) / (s.Q * s.Q / s.A);
    }
    // fabs(Q) * Q instead of Q squared keeps the sign of the flow: Q = -1000 with K = 20000 gives
    // -0.0025, so friction opposes reversed flow as well.
    s.Sf = s.K != 0 ? std::fabs(s.Q) * s.Q / (s.K * s.K) : previous.Sf;
    s.V = s.A != 0 ? s.Q / s.A : 0;
    s.Fr =
        (s.A <= 0 || is_unset(s.A)) ? 0 : std::sqrt(s.Q * s.Q * s.Tf / (GRAVITY * s.A * s.A * s.A));
    return s;
}

// The 20 values of the extended record of the pair (p - 1, p).
void pair_terms(int p, const SectionTerms& s1, const SectionTerms& s2, Real step_in_force_seconds,
                Real qlat, Real (&v)[XS_EXTENDED_SLOTS]) {
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    const MOD_CXS::Store& x = MOD_CXS::store();
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    const Real th = set.theta;
    const Real Lc = x.XS_LEN_CH(p - 1), Lf = x.XS_LEN_OB(p - 1);
    const Real dQ1 = m.DQ(p - 1), dQ2 = m.DQ(p), dZ1 = m.DZ(p - 1), dZ2 = m.DZ(p);
    // Equivalent length of the pair, weighting channel and overbank lengths by area. With channel
    // areas summing to 300 over 500 and overbank areas summing to 100 over 400, dxe = (150000 +
    // 40000) / 400 = 475.
    const Real dxe = ((s1.Ac + s2.Ac) * Lc + (s1.Af + s2.Af) * Lf) / (s1.A + s2.A);
    // Storage width counts with the overbank length here, so W1 and W2 turn a stage change into a
    // volume change that includes storage. The width s.B used in the momentum terms leaves storage
    // out.
    const Real W1 = (s1.Bc * Lc + (s1.Bf + s1.Bs) * Lf) / dxe;
    const Real W2 = (s2.Bc * Lc + (s2.Bf + s2.Bs) * Lf) / dxe;
    const Real Sf = PAIR_FRICTION_SLOPE(set.friction_option, s1.Q, s2.Q, s1.K, s2.K, s1.Sf, s2.Sf,
                                        module.pair_Sf);
    // Kept for the next pair, whose call receives it as its last argument. Pairs must therefore be
    // handled in order, and skipping one changes which slope is handed on.
    module.pair_Sf = Sf;
    Real sigma = 1;
    // Near critical flow the inertial terms are faded out. Fm lies between the smaller and larger
    // Froude number by mixed_weight. With a limit of 1 and exponent 4, Fm = 0.8 gives sigma = 1 -
    // 0.4096 = 0.5904; at or above the limit sigma is 0. Only the acceleration and momentum-flux
    // terms are multiplied by it, not gravity or friction.
    if (bool(set.mixed_flow)) {
        const Real Fm = (1 - set.mixed_weight) * std::min(s1.Fr, s2.Fr) +
                        set.mixed_weight * std::max(s1.Fr, s2.Fr);
        sigma =
            Fm >= set.mixed_froude ? 0 : 1 - std::pow(Fm / set.mixed_froude, set.mixed_exponent);
    }
    const Real Abar = (s1.A + s2.A) / 2;
    const Real P = 1 / (2 * step_in_force_seconds * dxe);
    const Real M1 = Lc * s1.phi + Lf * (1 - s1.phi);
    const Real M2 = Lc * s2.phi + Lf * (1 - s2.phi);
    const Real G = th * GRAVITY * Abar;
    const Real dZ = s2.Z - s1.Z;
    const Real widths = s1.B * dZ1 + s2.B * dZ2;
    // Terms over the conveyance: a section without conveyance adds none.
    const Real q1 = s1.K != 0 ? std::fabs(s1.Q) / (s1.K * s1.K) : 0;
    const Real q2 = s2.K != 0 ? std::fabs(s2.Q) / (s2.K * s2.K) : 0;
    // Linearized friction: the slope |Q| Q / K^2 changes by 2 |Q| / K^2 per unit of flow and by -2
    // Sf dK / K per unit of stage. Averaging the two sections halves both, which is why no factor
    // 2 appears and why the k terms are subtracted below.
    const Real k1 = s1.K != 0 ? s1.Sf * s1.dK / s1.K : 0;
    const Real k2 = s2.K != 0 ? s2.Sf * s2.dK / s2.K : 0;
    // Each increment is weighted by theta and added to the difference of the flows themselves; the
    // terms below follow the same pattern.
    v[0] = ((s2.Q - s1.Q) + th * (dQ2 - dQ1)) / dxe;
    v[1] = Lc * (s1.Bc * dZ1 + s2.Bc * dZ2) * P;
    v[2] = Lf * (s1.Bf * dZ1 + s2.Bf * dZ2) * P;
    v[3] = Lf * (s1.Bs * dZ1 + s2.Bs * dZ2) * P;
    v[4] = sigma * (M1 * dQ1 + M2 * dQ2) * P;
    v[5] = sigma *
           ((s2.beta * s2.V * s2.Q - s1.beta * s1.V * s1.Q) +
            th * (s2.beta * s2.V * dQ2 - s1.beta * s1.V * dQ1)) /
           dxe;
    // Three parts: the present surface slope, the change of that slope over the step, and the
    // change of area (widths times stage changes) acting on the present slope.
    v[6] =
        GRAVITY * Abar * dZ / dxe + G * (dZ2 - dZ1) / dxe + HALF_GRAVITY * th * dZ * widths / dxe;
    v[7] = GRAVITY * Abar * Sf + G * (q1 * dQ1 + q2 * dQ2) - G * (k1 * dZ1 + k2 * dZ2) +
           HALF_GRAVITY * th * Sf * widths;
    v[8] = Abar;
    v[9] = sigma;
    v[10] = qlat;
    // Continuity coefficients for flow and stage at both sections, in the order CQ1, CZ1, CQ2,
    // CZ2. The flow pair is equal and opposite: theta = 1 and dxe = 500 give -0.002 and 0.002.
    v[11] = -th / dxe;
    v[12] = W1 / (2 * step_in_force_seconds);
    v[13] = th / dxe;
    v[14] = W2 / (2 * step_in_force_seconds);
    // Momentum coefficients follow in the order QM1, ZM1, QM2, ZM2. The flux part is subtracted
    // for the first section and added for the second, as in v[5].
    v[15] = sigma * (M1 * P - th * s1.beta * s1.V / dxe) + G * q1;
    // Without conveyance the whole stage coefficient is 0, not only its friction part. Abar / dxe
    // is negative here and positive in v[18], because raising the first stage lowers dZ and
    // raising the second increases it.
    v[16] =
        s1.K == 0
            ? 0
            : th * GRAVITY *
                  (Real(0.5) * s1.B * Sf + Real(0.5) * s1.B * dZ / dxe - Abar / dxe - Abar * k1);
    v[17] = sigma * (M2 * P + th * s2.beta * s2.V / dxe) + G * q2;
    v[18] =
        s2.K == 0
            ? 0
            : th * GRAVITY *
                  (Real(0.5) * s2.B * Sf + Real(0.5) * s2.B * dZ / dxe + Abar / dxe - Abar * k2);
    v[19] = s2.Fr;
}

// Used where no pair ends at the section. The lateral inflow belongs to the point itself, so it is
// still shown among the no-values.
void no_values(Real qlat, Real (&v)[XS_EXTENDED_SLOTS]) {
    std::fill(std::begin(v), std::end(v), UNSET);
    v[LATERAL_INFLOW_ITEM - 1] = qlat;
}

} // namespace

void QW_WRITE_TO_BIN(float, std::int32_t last_iteration, std::int32_t iteration_used,
                     float step_in_force_seconds) {
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    if (!bool(set.binary_output) || module.stopped) return;
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    const MOD_CBND::Store& c = MOD_CBND::store();
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    const UN_ITER::Store& e = UN_ITER::store();
    const UN_SOLVER::Flags& f = UN_SOLVER::flags();
    const Vec1<R4>& qlat = MOD_MISC::store().LATQ;
    const bool extended = extended_output();
    const int nsa = storage_areas();

    const std::int64_t n = module.next_slot;
    // The header was written before the block positions were known, so they are patched in now. If
    // the first block starts at slot 5001 and takes 519 slots, the second call has n = 5520 and
    // stores 5520 - 5001 + 1 = 520. One block length is enough because the network, and so the
    // block size, is the same in each step.
    if (module.first_call) {
        module.first_block = n;
        patch_slot(FIRST_BLOCK_SLOT, static_cast<std::int32_t>(n));
        module.first_call = false;
    } else if (module.second_call) {
        patch_slot(BLOCK_STEP_SLOT, static_cast<std::int32_t>(n - module.first_block + 1));
        module.second_call = false;
    }

    Records r;
    // Only saves regrowth of the buffer. The bytes written depend on what is appended below, not
    // on this estimate.
    module.buffer.reserve(std::size_t(block_slots(nsa, m.NXS, extended)) * SLOT_BYTES);
    // t_next is in hours and the file holds days: 36 hours become 1.5.
    r.r8(MOD_US_TIME::data().t_next / 24.0);
    r.i4(last_iteration);
    r.i4(iteration_used);
    r.l4(f.run_failed);
    r.l4(f.unstable_iteration);
    r.i4(node_of_point(e.XS_WSEL_ERR_AT));
    r.i4(node_of_point(e.XS_FLOW_ERR_AT));
    r.i4(e.SA_WSEL_ERR_AT);
    r.r4(e.XS_WSEL_ERR);
    r.r4(e.XS_FLOW_ERR);
    r.r4(e.SA_WSEL_ERR);
    r.r4(set.theta);
    const auto& sa_records = MOD_TOV_BEST.best.store;
    for (int s = 1; s <= nsa; ++s) {
        r.r4(st.SA_Z_N(s) + st.SA_DZ(s));
        Real net = 0;
        if (s <= sa_records.size())
            net = sa_records(s).v(TOV_STO::INFLOW) - sa_records(s).v(TOV_STO::OUTFLOW);
        r.r4(net);
        r.r4(m.SA_DZ_CORR_MIN(s));
    }
    const Vec1<R8>& elmin = MOD_UN_DATA.elmin;
    Real values[XS_EXTENDED_SLOTS];
    for (int j = 1; j <= c.NREACH; ++j) {
        for (int p = c.ICSU(j); p <= c.ICSD(j); ++p) {
            r.r4(m.Z_N(p));
            r.r4(m.Q_N(p));
            r.r4(m.DZ_CORR_MIN(p));
            r.r4(m.DQ_CORR_MIN(p));
            // Depth uses the lowest ground stored by write_binary_header; a point outside that
            // table gets the no-value.
            r.r4(p <= elmin.size() ? m.Z_N(p) - static_cast<Real>(elmin(p)) : UNSET);
            if (!extended) continue;
            const Real q = p <= qlat.size() ? qlat(p) : 0;
            // The first section of a reach has no pair ending at it, so only the lateral inflow is
            // shown. Its terms are still computed, since the next section needs them as the upper
            // end of its pair.
            if (p == c.ICSU(j)) {
                no_values(q, values);
                module.previous = section_terms(p, ZERO_FLOW_FIRST, module.previous);
            } else {
                const SectionTerms s2 = section_terms(p, ZERO_FLOW_NEXT, module.previous);
                // A pair that carries no reach equations has no terms to show.
                if (MOD_CXS::store().XS_KIND(p - 1) == "u")
                    no_values(q, values);
                else
                    pair_terms(p, module.previous, s2, step_in_force_seconds, q, values);
                // Advances even when the pair carried no equations, so that the next pair starts
                // from its true neighbour. It must come after pair_terms, which still reads the
                // old value.
                module.previous = s2;
            }
            for (Real v : values) r.r4(v);
        }
    }
    write_buffer(n);
    // Set only after the block is written, so the failing step is still in the file, with its
    // failure flag, and later calls add nothing.
    if (f.run_failed) module.stopped = true;
}
