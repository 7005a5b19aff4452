// Records of the structure stores of the model data: openings, bridges, weirs, inline and
// lateral structures, culverts, storage areas, pump stations, gate rating curves, rating-curve
// families, levee breaches and sediment-elevation data.
//
// The large records are laid out as their real part followed by their 4-byte word part, with
// exactly the counts of reals and words the store fixes, so that both real builds hold the
// whole record and a copy by assignment moves all of it. The subsystems that fill and read a
// record name its positions with constants (see the namespaces below); a logical in a word is
// tested on bit 0 (word_is_true), and a text held in words is read and written through
// words_text / set_words_text.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "shell/model/crossing_fields.hpp"
#include "shell/model/gated_fields.hpp"
#include "shell/model/pump_fields.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

// A record of NR reals followed by NW 4-byte words.
template <int NR, int NW> struct RealWordRecord {
    static constexpr int REALS = NR;
    static constexpr int WORDS = NW;
    Fix1<Real, NR> R{};
    Fix1<std::int32_t, NW> W{};

    bool l(int word) const { return (W(word) & 1) != 0; }
    void set_l(int word, bool v) { W(word) = v ? -1 : 0; }
};

inline bool word_is_true(std::int32_t w) {
    return (w & 1) != 0;
}

// Text of N characters held in the words from `first` on (4 characters per word, in memory
// order, as texts are stored in records).
template <std::size_t N, std::size_t NW>
Text<N> words_text(const Fix1<std::int32_t, NW>& w, int first) {
    static_assert(N % 4 == 0);
    Text<N> t;
    rt::check_index("record text", first + static_cast<long>(N / 4) - 1, 1, static_cast<long>(NW));
    std::memcpy(t.data(), w.data() + (first - 1), N);
    return t;
}
template <std::size_t N, std::size_t NW>
void set_words_text(Fix1<std::int32_t, NW>& w, int first, const Text<N>& t) {
    static_assert(N % 4 == 0);
    rt::check_index("record text", first + static_cast<long>(N / 4) - 1, 1, static_cast<long>(NW));
    std::memcpy(w.data() + (first - 1), t.data(), N);
}

// The large structure records carry, beside their real and word parts, a typed part F with
// the fields that the model-data getters, the internal-boundary maps and the job
// initialisation name. Copies by assignment take both parts.

// Multiple-opening record (IB_DATA): 40 reals, 72 words.
inline constexpr int IB_MAX_OPENINGS = 7;
struct IbFields {
    // Per bridge opening k: (1, k) bridge record, (2, k) a second word, (3, k) its first face
    // section, (4, k) its first section with piers.
    Fix2<std::int32_t, 4, IB_MAX_OPENINGS> bridge{};
    Fix1<std::int32_t, IB_MAX_OPENINGS> culvert{}; // per culvert opening: its culvert record
    std::int32_t n_open = 0;
    std::int32_t n_bridge = 0;
    std::int32_t n_culvert = 0;
    std::int32_t n_conv = 0;
    std::int32_t first_weir = 0; // the deck or road weir of the first bridge or culvert opening
};
struct IbRecord : RealWordRecord<40, 72> {
    IbFields F{};
};

// Bridge record (BR_DATA): 37 reals, 40 words; its result fields are cleared at allocation.
struct BrFields {
    L4 pier_section{}; // the bridge's internal sections are sections with piers
};
struct BrRecord : RealWordRecord<37, 40> {
    BrFields F{};
};

// Levee-breach record (LB_DATA): filled by the header reader, copied whole into the breach
// block of its structure by the end reader.
struct LbRecord {
    std::int32_t i1 = 0;
    Real r1 = 0;
    Real r2 = 0;
    std::int32_t number = 0; // the breach's own number
    L4 given{};
    Real r1_copy = 0;
    std::int32_t f7 = 0;
    std::int32_t f8 = 0;
    std::int32_t node = 0; // node number of the breach's structure
    std::int32_t f10 = 0;
    std::int32_t f11 = 0;
};

// Culvert-group record (CLV_DATA): a group of identical barrels; 75 reals, 16 words. The
// positions of its reals and words are those of namespace CLV (crossing_fields.hpp).
struct ClvFields {
    Real K = 0, M = 0, KS = 0, C = 0, Y = 0; // inlet-control coefficients
    Real inv_us = 0, inv_ds = 0;   // upstream and downstream inverts in use (raised by a blockage)
    std::int32_t n_barrel = 0;     // input number of identical barrels
    std::int32_t n_barrel_use = 0; // barrels in use (the reader's copy, then the getter's)
    std::int32_t chart = 0;
    std::int32_t scale = 0;
    L4 form1{};
    Text<12> name;
    Real length = 0; // barrel length along the barrel
};
struct ClvRecord : RealWordRecord<75, 16> {
    ClvFields F{};
};

inline constexpr int GATE_GROUPS_MAX = 20;
// Gate group of an inline or lateral structure (its gate record): the fields the getters and the
// gate-operation step use, then the fields the gate reader fills from the file.
struct GateGroup {
    Real opening = 0;         // current opening (the gate height when read)
    Real full_opening = 0;    // the gate height
    Real ref_elev = 0;        // reference elevation: the gate's top elevation when read
    Real derived_elev = 0;    // reference elevation - opening (first mode flag); the gate's
                              // invert elevation when read
    std::int32_t n_open = 0;  // gates open
    std::int32_t column = 0;  // the group's column in the per-profile gate arrays: its gate index
    std::int32_t n_gates = 0; // gates of the group: its number of openings
    L4 active{};
    L4 mode_derived{}; // first mode flag: the derived elevation follows the opening
    L4 mode_open{};    // second mode flag: the group counts as open without an opening

    // Fields of the gate reader, in the order of the gate record.
    Real width = 0;
    Real value_1 = 0;     // gate coefficients, field 1
    Real invert = 0;      // gate invert elevation
    Real top = 0;         // invert + height (gates without a rating curve)
    Real value_2 = 0;     // gate coefficients, field 2
    Real header_real = 0; // gate header, field 5
    Fix1<Real, 5> value_3_7{};
    Real value_8 = 0; // gate options, field 5
    Fix1<Real, GATE_OPENINGS_MAX> centre{};
    Real exponent = 0;         // submergence integration exponent of the run options
    std::int32_t n_centre = 0; // centre stations read
    std::int32_t work = 0;     // cleared by the reader
    std::int32_t rating = 0;   // its gate rating curve (GATE_RC_DATA), rating-curve gates only
    std::int32_t option_i = 0; // gate options, field 4
    L4 switch_2{};             // gate coefficients, field 8
    Fix1<L4, 3> option{};      // gate options, fields 1 to 3
    L4 header_switch{};        // gate header, field 6
    L4 has_rating{};           // the gate's flow comes from its rating curve
    L4 switch_3{};             // gate coefficients, field 9
    L4 crest_cut{};            // the openings are cut out of the weir crest
    Text<12> name;
};

// Breach overlay of a structure: the five breach reals and two breach flags of the current
// profile, taken from its levee-breach-per-profile record.
struct BreachOverlay {
    L4 on{};                 // the structure has a breach
    std::int32_t record = 0; // its levee-breach-per-profile record
    Fix1<Real, 5> value{};
    Fix1<L4, 2> flag{};
    LbRecord data{}; // the levee-breach record, copied whole by the end of reading
};

// Inline-structure record (IW_DATA): 846 reals, 406 words; positions of namespace IW.
struct IwFields {
    std::int32_t n_gate = 0;
    Fix1<GateGroup, GATE_GROUPS_MAX> gate{};
    L4 gate_rule_table{}; // gate switch 1: openings from a rule table
    L4 gate_from_work{};  // gate switch 2: gate count from the work record
    L4 hook_flag{};
    Real hook_result = 0;
    Real lowest_derived = 0; // lowest derived elevation of the open groups
    BreachOverlay breach{};
    std::int32_t column = 0; // the structure's column in the per-profile inline values
    Real profile_value = 0;
    L4 rule_controlled{};
    std::int32_t rule_con = 0; // its record in RULE_CON_DATA
    std::int32_t weir = 0;
    std::int32_t node = 0;
    // Ends of an inline hydraulic connection: storage-area numbers (with their switches) and the
    // connection slots the job initialisation hands out.
    std::int32_t us_storage = 0, ds_storage = 0;
    L4 us_is_storage{}, ds_is_storage{};
    std::int32_t us_slot = 0, ds_slot = 0;
};
struct IwRecord : RealWordRecord<846, 406> {
    IwFields F{};
};

// Lateral-structure record (LW_DATA): 6143 reals, 1564 words; positions of namespace LW.
struct LwFields {
    std::int32_t n_gate = 0;
    Fix1<GateGroup, GATE_GROUPS_MAX> gate{};
    L4 hook_flag{};
    Real hook_result = 0;
    Real lowest_derived = 0;
    BreachOverlay breach{};
    Fix1<Real, 2> profile_value{};
    L4 storage_switch{};      // the flow goes into a storage area
    std::int32_t storage = 0; // the receiving storage area
    Real storage_value = 0;   // the receiving storage area's value for the current profile
    std::int32_t slot = 0;    // the structure's slot in that storage area's connection list
    std::int32_t weir = 0;
    std::int32_t node = 0;
    Fix1<ClvRecord, LW_CULVERT_GROUPS_MAX> culvert{}; // its culvert groups
    L4 linear_routing{}; // the flow is routed linearly (set by the unsteady program's input)
};
struct LwRecord : RealWordRecord<6143, 1564> {
    LwFields F{};
};

// Connection block of a culvert node record: five reals and fourteen words.
namespace CONN {
inline constexpr int NODE_1 = 1; // the two connected nodes
inline constexpr int NODE_2 = 2;
inline constexpr int US_STORAGE = 3; // storage-area numbers of the two ends
inline constexpr int DS_STORAGE = 4;
inline constexpr int US_SWITCH = 5; // the end is a storage area
inline constexpr int DS_SWITCH = 6;
inline constexpr int CULVERT = 7;    // the culvert's own index
inline constexpr int CONNECTION = 8; // running count of hydraulic connections
inline constexpr int US_SLOT = 9;    // connection slots handed out by the job initialisation
inline constexpr int DS_SLOT = 10;
inline constexpr int R_REAL_1 = 1; // reals: the two connection reals of the culvert header
inline constexpr int R_REAL_2 = 2;
} // namespace CONN
struct ClvConnBlock {
    Fix1<Real, 5> R{};
    Fix1<std::int32_t, 14> W{};
};

// Culvert node record (CLV_GRP_DATA): 853 reals, 396 words (positions of namespace CLVG). Its
// culverts (groups of identical barrels) are a run of CLV_DATA records from first_group.
struct ClvGrpFields {
    std::int32_t first_group = 0;
    std::int32_t n_group = 0;
    L4 conn_switch{}; // the culvert connects two places of a hydraulic connection
    ClvConnBlock conn{};
    L4 profile_switch{};     // per-profile flow value
    std::int32_t column = 0; // its column in the per-profile culvert values
    Real profile_value = 0;
    Fix1<Real, 2> lowest_invert{};
    L4 switch_before_gated{}; // the logical three words before the gated switch
    L4 gated{};               // "WITH_GATE"
    BreachOverlay breach{};
};
struct ClvGrpRecord : RealWordRecord<853, 396> {
    ClvGrpFields F{};
};

// Culvert shape record (CLV_SHAPE_DATA): 501 reals.
struct ClvShapeRecord {
    static constexpr int REALS = 501;
    Fix1<Real, 501> R{};
};

// Pump-station record (PUMP_DATA): 1029 reals, 924 words (positions of namespace PUMP_POS). Its
// pump groups and the references' links are typed fields.
inline constexpr int PUMP_GROUPS_MAX = 10;
inline constexpr int PUMPS_PER_GROUP_MAX = 20;
inline constexpr int PUMP_CURVE_MAX = 20;
inline constexpr int PUMP_REFERENCES = 3;
// One pump of a group: its two switching elevations, whether the first is the lower, its name.
struct PumpUnit {
    Real elev_1 = 0;
    Real elev_2 = 0;
    L4 first_lower{};
    Text<16> name;
};
struct PumpGroupFields {
    std::int32_t n_pump = 0; // pumps of the group
    std::int32_t column = 0; // the group's column in the per-profile pump integers (its number)
    std::int32_t profile_int = 0;
    // The group record as the pump reader fills it.
    Fix1<PumpUnit, PUMPS_PER_GROUP_MAX> pump{};
    Fix1<Real, PUMP_CURVE_MAX> head{}; // head-flow curve
    Fix1<Real, PUMP_CURVE_MAX> flow{};
    Fix1<Real, 2> time{}; // the two group times, in hours
    std::int32_t n_curve = 0;
    L4 profile_switch{};
    L4 group_switch{};
    Text<16> name;
};
struct PumpFields {
    std::int32_t n_group = 0;
    Fix1<PumpGroupFields, PUMP_GROUPS_MAX> group{};
    Real profile_value = 0;
    // Per node reference (intake, discharge, third): the reference is a storage area, its
    // storage-area number; otherwise its section, the section of the next cross section of its
    // reach, and the reference's reach fraction (a real of the record, PUMP_POS::R_DISTANCE).
    Fix1<L4, PUMP_REFERENCES> storage_switch{};
    Fix1<std::int32_t, PUMP_REFERENCES> storage{};
    Fix1<std::int32_t, 2> slot{};
    Fix1<std::int32_t, PUMP_REFERENCES> section{};
    Fix1<std::int32_t, PUMP_REFERENCES> next_section{};
};
struct PumpRecord : RealWordRecord<1029, 924> {
    PumpFields F{};
};

// Rating-curve family of an internal boundary (RC_FAMILY_DATA): 45069 reals, 22688 words.
using RcFamilyRecord = RealWordRecord<45069, 22688>;

// Storage-area record (STO_DATA): 411 reals and 1610 words, among them its name and its
// connection list of at most NCON_STORE_MAX entries.
inline constexpr int NCON_STORE_MAX = 200;

struct StoConnection {
    std::int32_t kind = 0;    // 1 reach end, 6 lateral, 9 culvert, 10 inline connection, 12 pump
    std::int32_t node = 0;    // node number of the connected element
    std::int32_t ordinal = 0; // ordinal of the element in its own store
    L4 end{};                 // downstream end of the element
    Text<16> label;
};

struct StoRecord {
    static constexpr int REALS = 411;
    static constexpr int WORDS = 1610;
    static constexpr int OTHER_WORDS = WORDS - 4 - 1 - NCON_STORE_MAX * 8;
    Fix1<Real, REALS> R{};
    Text<16> name;                             // the storage area's name
    std::int32_t NCON = 0;                     // connections in use
    Fix1<StoConnection, NCON_STORE_MAX> CON{}; // connection slots 1..200
    Fix1<std::int32_t, OTHER_WORDS> W{};
};

// Real 9 of a storage-area record: its value for the current profile (set by the getter).
inline constexpr int STO_R_PROFILE_VALUE = 9;

// Fields of the storage-area record that the storage-area reader fills.
namespace STO {
inline constexpr int R_HEADER_1 = 1; // the two reals of the storage area's header record
inline constexpr int R_HEADER_2 = 2;
inline constexpr int R_WSEL = 3;      // current water surface (profile 1 when read)
inline constexpr int CURVE_MAX = 100; // points of the elevation-volume curve
inline constexpr int R_ELEV = 11;     // elevation i of the curve is R(R_ELEV + i - 1)
inline constexpr int R_VOLUME = 111;  // cube root of volume i is R(R_VOLUME + i - 1)
inline constexpr int W_NUMBER = 1;    // the storage area's own number
inline constexpr int W_NPT = 2;       // points of the curve
inline constexpr int W_CURVE = 3;     // logical: the curve is given
inline constexpr int W_CLEARED_1 = 4; // two words cleared when the record is read
inline constexpr int W_CLEARED_2 = 5;
} // namespace STO

// Layout of a rating-curve family in its record: a free-flow curve of up to 120 points, 60
// submerged curves of up to 250 points each (one per tailwater) and the family's tail.
namespace RCF {
inline constexpr int FREE_MAX = 120;
inline constexpr int CURVES_MAX = 60;
inline constexpr int CURVE_POINTS_MAX = 250;
// Reals.
inline constexpr int R_FELEV = 1;   // upstream elevation of free-flow point i: R(R_FELEV + i - 1)
inline constexpr int R_FFLOW = 121; // flow of free-flow point i
inline constexpr int R_FTWLIM = 241;
inline constexpr int R_FEXTRA = 361;
inline constexpr int R_CURVE = 362;      // first real of submerged curve 1
inline constexpr int R_CURVE_SIZE = 501; // reals per submerged curve: TW, ELEV(250), FLOW(250)
inline constexpr int R_CURVE_TW = 0;     // offsets within a curve
inline constexpr int R_CURVE_ELEV = 1;
inline constexpr int R_CURVE_FLOW = 251;
inline constexpr int R_ENCR = 30422; // 2 x 3 encroachment stations (left, right at three places)
inline constexpr int R_FAMVAL = 30428;
// Words.
inline constexpr int W_NFREE = 1;
inline constexpr int W_MODE = 2;
inline constexpr int W_MODE_2 = 3;
inline constexpr int W_FAMILY_MODE = 4;
inline constexpr int W_FCODE = 5;        // code of free-flow point i: W(W_FCODE + i - 1)
inline constexpr int W_CURVE = 125;      // first word of submerged curve 1
inline constexpr int W_CURVE_SIZE = 254; // words per curve: N, IMARK, CODE(250), mode, CFLAG
inline constexpr int W_CURVE_N = 0;
inline constexpr int W_CURVE_IMARK = 1;
inline constexpr int W_CURVE_CODE = 2;
inline constexpr int W_CURVE_MODE = 252;
inline constexpr int W_CURVE_CFLAG = 253;
inline constexpr int W_NCURVES = 15365;
inline constexpr int W_FAMILY_MODE_2 = 15366;
inline constexpr int W_GIVEN = 15367; // logical: the curves came from the input
inline constexpr int W_OPT_A = 15368; // logicals
inline constexpr int W_OPT_B = 15369;
// First real and first word of submerged curve j.
constexpr int curve_real(int j) {
    return R_CURVE + (j - 1) * R_CURVE_SIZE;
}
constexpr int curve_word(int j) {
    return W_CURVE + (j - 1) * W_CURVE_SIZE;
}
} // namespace RCF

// Weir record (WEIR_DATA): thirteen reals and six words, in the order the weir reader fills it.
// What the fields hold: a1 the weir coefficient, a2 and b1 weir values 2 and 3, b2 weir value 4
// (the design head of a spillway crest); c1 and c2 the simple-connection coefficients for
// positive and negative flow and c1_work, c2_work their current copies, c3 the simple
// connection's minimum elevation; coef the submergence integration exponent (the lateral-weir
// or the inline-weir exponent of the run options, as the weir's owner asks); r11 the
// sharp-crest contraction class and r12 the crest height, which the reader does not set; L1 the
// spillway submergence-relation switch, L2 weir switch 2, zeroed the weir state word (bit 0: a
// sharp crest), L3 the simple-connection switch; w(1) and w(2) the two sharp-crest coefficient
// switches.
struct WeirRecord {
    Real a1 = 0, a2 = 0, b1 = 0, b2 = 0; // the first weir record's four reals
    Real c1 = 0, c2 = 0;                 // the second record's first two values
    Real c1_work = 0, c2_work = 0;       // set to c1 and c2 by the reader and by the getter
    Real c3 = 0;                         // the second record's third value
    Real coef = 0;                       // weir coefficient (default or working copy)
    Real r11 = 0, r12 = 0;
    L4 L1{};                 // the first record's first value
    L4 L2{};                 // its fourth value
    std::int32_t zeroed = 0; // set to 0 by the reader
    L4 L3{};                 // its seventh value
    Real r13 = 0;
    Fix1<std::int32_t, 2> w{};
};

// Gate rating-curve record (GATE_RC_DATA): A (k entries), B (m entries), the k x m table.
struct GateRcRecord {
    Vec1<Real> A;
    Vec1<Real> B;
    Mat2<Real> TBL;      // (k, m)
    std::int32_t NA = 0; // k, stored by the caller before the allocation
    std::int32_t NB = 0; // m
};

// Sediment-elevation data (SE_DATA): per record a list of lines, each with n points.
struct SeDataLine {
    Vec1<Real> STA;
    Vec1<Real> ELEV;
    std::int32_t N = 0;
};
struct SeDataRecord {
    Vec1<SeDataLine> LINE;
    std::int32_t NLINE = 0;
};

static_assert(sizeof(RealWordRecord<846, 406>) == 846 * sizeof(Real) + 406 * 4);
static_assert(sizeof(RealWordRecord<6143, 1564>) == 6143 * sizeof(Real) + 1564 * 4);
static_assert(sizeof(RealWordRecord<853, 396>) == 853 * sizeof(Real) + 396 * 4);
static_assert(sizeof(RealWordRecord<75, 16>) == 75 * sizeof(Real) + 16 * 4);
static_assert(sizeof(RealWordRecord<1029, 924>) == 1029 * sizeof(Real) + 924 * 4);
static_assert(sizeof(RealWordRecord<40, 72>) == 40 * sizeof(Real) + 72 * 4);
static_assert(sizeof(RealWordRecord<37, 40>) == 37 * sizeof(Real) + 40 * 4);
static_assert(sizeof(RcFamilyRecord) == 45069 * sizeof(Real) + 22688 * 4);
static_assert(sizeof(StoRecord) == 411 * sizeof(Real) + 1610 * 4);
static_assert(sizeof(WeirRecord) == 13 * sizeof(Real) + 6 * 4);
static_assert(sizeof(ClvShapeRecord) == 501 * sizeof(Real));
static_assert(RCF::curve_real(RCF::CURVES_MAX + 1) == RCF::R_ENCR);
static_assert(RCF::R_FAMVAL <= RcFamilyRecord::REALS);
static_assert(RCF::curve_word(RCF::CURVES_MAX + 1) == RCF::W_NCURVES);
static_assert(RCF::W_OPT_B <= RcFamilyRecord::WORDS);
// The named positions of the structure records lie within their counts.
static_assert(IB::LAST_REAL <= IbRecord::REALS && IB::LAST_WORD <= IbRecord::WORDS);
static_assert(BR::LAST_REAL <= BrRecord::REALS && BR::LAST_WORD <= BrRecord::WORDS);
static_assert(CLVG::LAST_REAL <= ClvGrpRecord::REALS && CLVG::LAST_WORD <= ClvGrpRecord::WORDS);
static_assert(CLV::LAST_REAL <= ClvRecord::REALS && CLV::LAST_WORD <= ClvRecord::WORDS);
static_assert(SHAPE::R_COUNT <= ClvShapeRecord::REALS);
static_assert(IW::LAST_REAL <= IwRecord::REALS && IW::LAST_WORD <= IwRecord::WORDS);
static_assert(LW::LAST_REAL <= LwRecord::REALS && LW::LAST_WORD <= LwRecord::WORDS);
static_assert(PUMP_POS::LAST_REAL <= PumpRecord::REALS && PUMP_POS::LAST_WORD <= PumpRecord::WORDS);
static_assert(CLV::GROUPS_MAX == LW_CULVERT_GROUPS_MAX);
