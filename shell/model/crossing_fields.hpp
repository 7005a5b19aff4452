// Positions of the fields of the crossing records: the multiple-opening record (IB_DATA), the
// bridge record (BR_DATA), the culvert record of a culvert opening (CLV_GRP_DATA), the record of
// a group of identical barrels (CLV_DATA) and the user-shape culvert table (CLV_SHAPE_DATA).
// The input reader places the values there; the bridge, culvert and structure computations read
// them by these names. R_* are positions among a record's reals, W_* among its 4-byte words; a
// logical word is true when bit 0 is set. Fields the getters and the job initialisation use are
// typed fields of the record (its part F, structure_records.hpp) and have no position here.
#pragma once

// The hydraulic-table parameters of a crossing: 3 integers, 4 reals and 4 logicals that the
// programs building rating tables give it; kept at the positions W_HTBL_INT, R_HTBL and
// W_HTBL_L of the record that holds them.
namespace HTBL {
inline constexpr int INTS = 3;
inline constexpr int REALS = 4;
inline constexpr int LOGICALS = 4;
} // namespace HTBL

// Multiple-opening record (IB_DATA): 40 reals, 72 words. Every internal boundary (culvert,
// bridge, multiple opening, culvert crossing) has one; openings are counted left to right.
namespace IB {
inline constexpr int OPENINGS_MAX = 7;
inline constexpr int BRIDGES_MAX = 7;
inline constexpr int CULVERTS_MAX = 7;
inline constexpr int CONVEYANCE_MAX = 2;
// Opening kinds.
inline constexpr int KIND_CONVEYANCE = 1;
inline constexpr int KIND_CULVERT = 2;
inline constexpr int KIND_BRIDGE = 3;
inline constexpr int KIND_CULVERT_9 = 9; // also a culvert opening
// Rows of the bridge list (IbFields::bridge).
inline constexpr int BRIDGE_RECORD = 1;
inline constexpr int BRIDGE_FACE = 3; // the bridge's first face section
inline constexpr int BRIDGE_PIER = 4; // its first section with piers
// Reals.
inline constexpr int R_CONV_LENGTH = 1; // 3 lengths per conveyance opening
inline constexpr int R_HTBL = 7;        // 4 reals
inline constexpr int R_STAGNATION = 11; // 4 values per opening, one block of 7 per value
// Words.
inline constexpr int W_HTBL_INT = 1;
inline constexpr int W_HTBL_L = 4;
inline constexpr int W_KIND = 8;    // opening kind k: W(W_KIND + k - 1), room for 10
inline constexpr int W_RESULT = 18; // first results row of opening k: W(W_RESULT + k - 1)
inline constexpr int KIND_ROOM = 10;
// Length j (1..3) of conveyance opening c.
constexpr int conv_length(int c, int j) {
    return R_CONV_LENGTH + 3 * (c - 1) + (j - 1);
}
// Stagnation value v (1..4) of opening k.
constexpr int stagnation(int v, int k) {
    return R_STAGNATION + OPENINGS_MAX * (v - 1) + (k - 1);
}
inline constexpr int LAST_REAL = stagnation(4, OPENINGS_MAX);
inline constexpr int LAST_WORD = W_RESULT + OPENINGS_MAX - 1;
} // namespace IB

// Bridge record (BR_DATA): 37 reals, 40 words. The pier switch is the typed field
// BrFields::pier_section.
namespace BR {
// The contracted-opening block: 19 reals, 2 integers, 12 logicals.
inline constexpr int CONTRACTED_REALS = 19;
inline constexpr int CONTRACTED_INTS = 2;
inline constexpr int CONTRACTED_LOGICALS = 12;
// Reals.
inline constexpr int R_CONTRACTED = 1; // block real i: R(R_CONTRACTED + i - 1)
inline constexpr int R_HTBL = 20;
inline constexpr int R_LENGTH_1 = 24;  // bounding section to face, upstream side
inline constexpr int R_LENGTH_2 = 25;  // face to bounding section, downstream side
inline constexpr int R_LENGTH = 26;    // between the two faces
inline constexpr int R_YARNELL_K = 27; // Yarnell pier coefficient
inline constexpr int R_DRAG = 28;      // momentum pier drag coefficient
inline constexpr int R_ORIFICE = 29;   // full-pressure orifice coefficient
inline constexpr int R_SLUICE = 30;    // sluice orifice coefficient
inline constexpr int R_HIGH_TEST = 31; // high-flow test factor
inline constexpr int R_PRESSURE = 32;  // minimum elevation for pressure flow
inline constexpr int R_ELEV_TOL = 33;  // elevation tolerance of the iterations
inline constexpr int R_RATIO_TOL = 34; // flow-ratio tolerance
// Words.
inline constexpr int W_CONTRACTED_INT = 1; // block integer i: W(W_CONTRACTED_INT + i - 1)
inline constexpr int W_CONTRACTED_L = 3;   // block logical i: W(W_CONTRACTED_L + i - 1)
inline constexpr int W_HTBL_INT = 15;
inline constexpr int W_HTBL_L = 18;
inline constexpr int W_NODE = 22;
inline constexpr int W_METHOD = 23;       // selected method, 0: the computation chooses
inline constexpr int W_MAX_ITER = 24;     // maximum number of iterations
inline constexpr int W_FACE = 25;         // section of face f (1, 2): W(W_FACE + f - 1)
inline constexpr int W_PIER = 27;         // section with piers of face f (pier switch only)
inline constexpr int W_ADD_FRICTION = 29; // momentum: add friction
inline constexpr int W_ADD_WEIGHT = 30;   // momentum: add weight
inline constexpr int W_MOMENTUM_3 = 31;   // third momentum switch
inline constexpr int W_SLUICE_TABLE = 32; // use the fixed sluice discharge-coefficient table
inline constexpr int W_RESERVED = 33;     // always false
inline constexpr int W_LOW_ENERGY = 34;   // low-flow energy method
inline constexpr int W_LOW_ENERGY_COPY = 35;
inline constexpr int W_YARNELL = 36;
inline constexpr int W_CONTRACTED = 37; // contracted-opening data given
inline constexpr int W_HIGH_ENERGY = 38;
inline constexpr int W_MOMENTUM = 39;
inline constexpr int LAST_REAL = R_RATIO_TOL;
inline constexpr int LAST_WORD = W_MOMENTUM;
} // namespace BR

// Culvert record of a culvert opening (CLV_GRP_DATA): 853 reals, 396 words. The group count, the
// first group, the connection block and switch, the per-profile switch and the breach are typed
// fields (ClvGrpFields).
namespace CLVG {
inline constexpr int WORK_WORDS = 8;
// Reals.
inline constexpr int R_DECK = 1;  // deck length values 1..3: R(R_DECK + i - 1)
inline constexpr int R_VALUE = 4; // culvert values 1 and 2
inline constexpr int R_HTBL = 6;
// Words.
inline constexpr int W_WORK = 1;     // 8 work words, cleared by the reader
inline constexpr int W_SWITCH_2 = 9; // culvert switches 2 and 3
inline constexpr int W_SWITCH_3 = 10;
inline constexpr int W_CROSSING = 11; // culvert-crossing marker: the road weir is taken
inline constexpr int W_WEIR = 12;     // the road weir (WEIR_DATA)
inline constexpr int W_HTBL_INT = 13;
inline constexpr int W_HTBL_L = 16;
inline constexpr int LAST_REAL = R_HTBL + 3;
inline constexpr int LAST_WORD = W_HTBL_L + 3;
} // namespace CLVG

// Record of a group of identical barrels (CLV_DATA): 75 reals, 16 words. Chart, scale, name,
// number of barrels (and its copy in use), length and the inverts in use are typed fields
// (ClvFields).
namespace CLV {
inline constexpr int BARRELS_MAX = 25;
inline constexpr int SHAPE_USER = 9;  // shape code of a user-defined table
inline constexpr int GROUPS_MAX = 10; // groups of one culvert opening or lateral structure
// Reals.
inline constexpr int R_N = 1;           // Manning n
inline constexpr int R_N_BOTTOM = 2;    // bottom Manning n
inline constexpr int R_BOTTOM = 3;      // depth of the bottom-roughness zone
inline constexpr int R_BLOCKED = 4;     // blocked depth
inline constexpr int R_ENTRANCE = 5;    // entrance loss coefficient
inline constexpr int R_EXIT = 6;        // exit loss coefficient
inline constexpr int R_RISE = 7;        // rise
inline constexpr int R_RISE_EFF = 8;    // effective rise
inline constexpr int R_SPAN = 9;        // span
inline constexpr int R_INV_US = 10;     // upstream invert elevation
inline constexpr int R_INV_DS = 11;     // downstream invert elevation
inline constexpr int R_INV_US_EFF = 12; // effective upstream invert
inline constexpr int R_INV_DS_EFF = 13; // effective downstream invert
inline constexpr int R_INV_HIGH = 14;   // the higher effective invert
inline constexpr int R_VALUE = 15;      // group values 1 and 2
inline constexpr int R_CL_US = 17;      // upstream centre-line station of barrel b
inline constexpr int R_CL_DS = 42;      // downstream centre-line station of barrel b
// Words.
inline constexpr int W_SHAPE = 1;   // 1 circular ... 9 user-defined table
inline constexpr int W_CHART_3 = 2; // chart value 3
inline constexpr int W_CONTROL = 3; // 0 the higher of inlet and outlet, 1 inlet, 2 outlet
inline constexpr int W_TABLE = 4;   // its user-shape table (shape 9)
inline constexpr int W_BLOCKED = 5; // blocked switch
inline constexpr int W_BOTTOM = 6;  // bottom-roughness switch
inline constexpr int W_WORK = 7;    // cleared by the reader
inline constexpr int LAST_REAL = R_CL_DS + BARRELS_MAX - 1;
inline constexpr int LAST_WORD = W_WORK;
} // namespace CLV

// User-shape culvert table (CLV_SHAPE_DATA): five columns of up to 100 values and the point
// count (held as a real).
namespace SHAPE {
inline constexpr int ROWS_MAX = 100;
inline constexpr int COLUMNS = 5;
inline constexpr int R_COUNT = COLUMNS * ROWS_MAX + 1;
// Row i of column c.
constexpr int at(int c, int i) {
    return (c - 1) * ROWS_MAX + i;
}
} // namespace SHAPE

// Fields of the weir record (WEIR_DATA) that the structure computations read beside those of the
// weir equation (xsection/weir.hpp). Every structure with a weir gives them one meaning: weir
// value 2 (the first record's third field) is the minimum elevation for weir flow, the lowest
// energy at which the weir passes flow (the road's lowest crest of a bridge or culvert, the
// crest floor of an inline structure), and weir switch 2 (its fourth field) says that it was
// given; without it the crest's own lowest elevation stands.
namespace WEIR_MIN {
template <class Weir> auto& elevation(Weir& w) {
    return w.a2;
}
template <class Weir> auto& given(Weir& w) {
    return w.L2;
}
} // namespace WEIR_MIN
