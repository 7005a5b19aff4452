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

// Multiple-opening record (IB_DATA): 40 reals, 72 words.
using IbRecord = RealWordRecord<40, 72>;
// Bridge record (BR_DATA): 37 reals, 40 words; its result fields are cleared at allocation.
using BrRecord = RealWordRecord<37, 40>;
// Inline-structure record (IW_DATA): 846 reals, 406 words.
using IwRecord = RealWordRecord<846, 406>;
// Lateral-structure record (LW_DATA): 6143 reals, 1564 words.
using LwRecord = RealWordRecord<6143, 1564>;
// Culvert-group record (CLV_GRP_DATA): 853 reals, 396 words.
using ClvGrpRecord = RealWordRecord<853, 396>;
// Culvert record (CLV_DATA): 75 reals, 16 words.
using ClvRecord = RealWordRecord<75, 16>;
// Culvert shape record (CLV_SHAPE_DATA): 501 reals.
struct ClvShapeRecord {
    static constexpr int REALS = 501;
    Fix1<Real, 501> R{};
};
// Pump-station record (PUMP_DATA): 1029 reals, 924 words.
using PumpRecord = RealWordRecord<1029, 924>;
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

// The storage-area value for the current profile (set by the storage getter).
inline constexpr int STO_R_PROFILE_VALUE = 9;

// Positions of the storage-area record's reals (the storage-area result record) and words.
namespace STO {
inline constexpr int VOLUME = 1;                 // volume at the current water surface
inline constexpr int INFLOW = 2;                 // total over the connections flowing in
inline constexpr int OUTFLOW = 3;                // total over the connections flowing out
inline constexpr int NET_FLOW = 4;               // inflow - outflow
inline constexpr int WSEL = STO_R_PROFILE_VALUE; // water surface of the current profile
inline constexpr int AREA = 10;                  // plan area (given, or from the curve)
inline constexpr int BOTTOM = 11;                // elevation of zero volume (used without a curve)
inline constexpr int CURVE_MAX = 100;
inline constexpr int CURVE_ELEV = 12;    // 12-111: curve elevations
inline constexpr int CURVE_VOLUME = 112; // 112-211: curve volumes (cube roots with CUBE_ROOT)
inline constexpr int CONN_FLOW = 212;    // 212-411: flow of connection k at 211 + k
// Words of W.
inline constexpr int CURVE_N = 1;   // points of the curve
inline constexpr int HAS_CURVE = 2; // logical
inline constexpr int CUBE_ROOT = 3; // logical: the curve holds cube roots of the volumes
} // namespace STO
static_assert(STO::CONN_FLOW + NCON_STORE_MAX - 1 == StoRecord::REALS);

// Weir record (WEIR_DATA): thirteen reals and six words, in the order the weir reader fills it.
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

static_assert(sizeof(IwRecord) == 846 * sizeof(Real) + 406 * 4);
static_assert(sizeof(LwRecord) == 6143 * sizeof(Real) + 1564 * 4);
static_assert(sizeof(ClvGrpRecord) == 853 * sizeof(Real) + 396 * 4);
static_assert(sizeof(ClvRecord) == 75 * sizeof(Real) + 16 * 4);
static_assert(sizeof(PumpRecord) == 1029 * sizeof(Real) + 924 * 4);
static_assert(sizeof(IbRecord) == 40 * sizeof(Real) + 72 * 4);
static_assert(sizeof(BrRecord) == 37 * sizeof(Real) + 40 * 4);
static_assert(sizeof(RcFamilyRecord) == 45069 * sizeof(Real) + 22688 * 4);
static_assert(sizeof(StoRecord) == 411 * sizeof(Real) + 1610 * 4);
static_assert(sizeof(WeirRecord) == 13 * sizeof(Real) + 6 * 4);
static_assert(sizeof(ClvShapeRecord) == 501 * sizeof(Real));
