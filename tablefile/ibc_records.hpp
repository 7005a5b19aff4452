// PAVO_IBC: the internal boundary conditions of the unsteady network. Every structure of the
// network is one record IBC_REC (which equations it gets, which points or storage areas it
// joins, which curve it uses, how its flows are labelled); every weir-type structure also has
// a record IBC_WEIR. The geometry preprocessor fills them and writes them into the
// property-table file; the unsteady program reads them back.
//
// The records travel through the file as fixed byte images (1856 and 4060 bytes,
// little-endian, texts blank-padded): ibc_encode and ibc_decode place every field at its
// offset, so both programs share one layout whatever the in-memory form.
//
// A cross-section index is the position of a cross section in the numbering of the network's
// cross sections, reach after reach; a negative entry -s where a cross-section index is
// expected stands for storage area s.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstddef>
#include <cstdint>

inline constexpr int IBC_LABELS = 25;        // flow labels of a record
inline constexpr int IBC_CREST_POINTS = 500; // crest points of a weir record
inline constexpr int IBC_GATE_VALUES = 5;
inline constexpr int IBC_STAB = 3;
inline constexpr std::size_t IBC_REC_BYTES = 1856;
inline constexpr std::size_t IBC_WEIR_BYTES = 4060;

// Internal-boundary type codes.
namespace IBT {
inline constexpr int INLINE = 2;         // inline structure: points p, p, p + 1
inline constexpr int LATERAL = 3;        // lateral structure: h, h, h and a receiver
inline constexpr int RATING_FAMILY = 5;  // bridge, culvert, multiple opening by its family
inline constexpr int PUMP = 7;           // pump station
inline constexpr int SA_SPILLWAY = 8;    // spillway between storage areas
inline constexpr int SA_CONNECTION = 9;  // storage-area connection by its family
inline constexpr int FLOW_BOUNDARY = 10; // ungaged-flow or stage-flow boundary
inline constexpr int DIRECT_SA = 13;     // direct storage-area connection (solver only)
inline constexpr int MARKED_POINTS = 16; // marks its points in the section types
inline constexpr int FLOW_SPLIT = 18;    // flow-split diversion (solver only)
} // namespace IBT

struct IbcRec {
    Text<16> RIVER;
    Text<16> REACH;
    Text<8> STATION;
    Text<8> STATION_NEXT; // station of the next node of the node list
    Text<8> STATION_PREV; // station of the previous node
    Text<2> KIND;         // "BR", "CV", "MO", "SP", "LS", "LA", "WR", "PD", "UF"
    Text<16> NAME;
    Text<64> TITLE;
    Text<64> SUBTITLE;
    Fix1<Text<64>, IBC_LABELS> FLOW_LABEL{};
    std::int32_t NLABEL = 0;
    L4 STRUCT_FLAG{};
    std::int32_t IBTYPE = 0;
    std::int32_t UP_POINT = 0;
    std::int32_t UP_POINT2 = 0;
    std::int32_t DOWN_POINT = 0;
    std::int32_t RECEIVER = 0;
    std::int32_t CURVE = 0;
    std::int32_t EXTRA = 0;
    std::int32_t NODE_TYPE = 0;
    std::int32_t NODE = 0;
    std::int32_t STRUCT = 0;
    std::int32_t SA_CONN = 0;
};

struct IbcWeir {
    Fix1<Real, IBC_GATE_VALUES> GATE_VAL{};
    Real SPARE_R = 0;
    std::int32_t SPARE_I = 0;
    Text<12> SPARE_TEXT;
    Fix1<Real, IBC_CREST_POINTS> CREST_X{};
    Fix1<Real, IBC_CREST_POINTS> CREST_Z{};
    std::int32_t NCREST = 0; // minus the crest points in use; 0: no crest profile
    Real WEIR_COEF = 0;
    Fix1<Real, IBC_STAB> STAB{};
};

// Byte offsets of the fields in the file image.
namespace IBC_AT {
inline constexpr std::size_t RIVER = 0, REACH = 16, STATION = 32, STATION_NEXT = 40,
                             STATION_PREV = 48, KIND = 56, NAME = 58, TITLE = 74, SUBTITLE = 138,
                             FLOW_LABEL = 202, RESERVED = 1802, NLABEL = 1804, STRUCT_FLAG = 1808,
                             IBTYPE = 1812, UP_POINT = 1816, UP_POINT2 = 1820, DOWN_POINT = 1824,
                             RECEIVER = 1828, CURVE = 1832, EXTRA = 1836, NODE_TYPE = 1840,
                             NODE = 1844, STRUCT = 1848, SA_CONN = 1852;
inline constexpr std::size_t GATE_VAL = 0, SPARE_R = 20, SPARE_I = 24, SPARE_TEXT = 28,
                             CREST_X = 40, CREST_Z = 2040, NCREST = 4040, WEIR_COEF = 4044,
                             STAB = 4048;
} // namespace IBC_AT
static_assert(IBC_AT::FLOW_LABEL + 64 * IBC_LABELS == IBC_AT::RESERVED);
static_assert(IBC_AT::SA_CONN + 4 == IBC_REC_BYTES);
static_assert(IBC_AT::STAB + 4 * IBC_STAB == IBC_WEIR_BYTES);

// The file images of the records (reals as 4-byte reals, the marker for a value that is not one).
void ibc_encode(const IbcRec& r, unsigned char* out);
void ibc_decode(const unsigned char* in, IbcRec& r);
void ibc_encode(const IbcWeir& w, unsigned char* out);
void ibc_decode(const unsigned char* in, IbcWeir& w);

namespace PAVO_IBC {
struct Store {
    Vec1<IbcRec> IBC_REC;
    Vec1<IbcWeir> IBC_WEIR;
    std::int32_t NIB = 0;  // records in use
    std::int32_t NCRV = 0; // weir records in use
};
extern rt::ModuleStore<Store> store;
} // namespace PAVO_IBC

// The geometry preprocessor's allocation: NR records and NW weir records (none below 0), every
// text blank and every number 0, so that fields a conversion does not set are written
// deterministically. A failed allocation stops the run with a message.
void ALLOC_IBC(int NR, int NW);
