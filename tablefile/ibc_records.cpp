/*
 * Converts internal boundary records between memory and fixed byte images, and sizes the store
 * that holds them. Encoding and decoding place fields by the offsets in IBC_AT, so the order of
 * their statements does not matter, but both directions must cover the same fields. The caller
 * must supply a buffer of IBC_REC_BYTES or IBC_WEIR_BYTES. ALLOC_IBC replaces the stored arrays,
 * so it has to run before records are filled.
 */
#include "tablefile/ibc_records.hpp"

#include "runtime/endian.hpp"
#include "shell/mod_writ.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

rt::ModuleStore<PAVO_IBC::Store> PAVO_IBC::store;

namespace {

// The width N comes from the field's type and has to agree with the spacing of the offsets in
// IBC_AT; no terminator or length is stored.
template <std::size_t N> void put_text(unsigned char* out, std::size_t at, const Text<N>& t) {
    std::memcpy(out + at, t.data(), N);
}
template <std::size_t N> void get_text(const unsigned char* in, std::size_t at, Text<N>& t) {
    std::memcpy(t.data(), in + at, N);
}
void put_i4(unsigned char* out, std::size_t at, std::int32_t v) {
    rt::put_i32le(out + at, v);
}
void put_r4(unsigned char* out, std::size_t at, Real v) {
    rt::put_f32le(out + at, rt::to_file_real(v));
}
std::int32_t get_i4(const unsigned char* in, std::size_t at) {
    return rt::get_i32le(in + at);
}
// The file holds 4-byte reals, so a value written and read back keeps only single precision.
Real get_r4(const unsigned char* in, std::size_t at) {
    return static_cast<Real>(rt::get_f32le(in + at));
}

} // namespace

void ibc_encode(const IbcRec& r, unsigned char* out) {
    using namespace IBC_AT;
    // Clears the two reserved bytes at 1802 and 1803, which no field below writes, so they do not
    // carry leftovers of the buffer into the file.
    std::memset(out, 0, IBC_REC_BYTES);
    put_text(out, RIVER, r.RIVER);
    put_text(out, REACH, r.REACH);
    put_text(out, STATION, r.STATION);
    put_text(out, STATION_NEXT, r.STATION_NEXT);
    put_text(out, STATION_PREV, r.STATION_PREV);
    put_text(out, KIND, r.KIND);
    put_text(out, NAME, r.NAME);
    put_text(out, TITLE, r.TITLE);
    put_text(out, SUBTITLE, r.SUBTITLE);
    // Label k starts at 202 + 64 (k - 1): label 2 at 266, label 25 at 1738, ending where the
    // reserved bytes begin.
    for (int k = 1; k <= IBC_LABELS; ++k)
        put_text(out, FLOW_LABEL + 64 * static_cast<std::size_t>(k - 1), r.FLOW_LABEL(k));
    put_i4(out, NLABEL, r.NLABEL);
    // The logical travels as its whole word, the form from which ibc_decode rebuilds it.
    put_i4(out, STRUCT_FLAG, r.STRUCT_FLAG.word);
    put_i4(out, IBTYPE, r.IBTYPE);
    put_i4(out, UP_POINT, r.UP_POINT);
    put_i4(out, UP_POINT2, r.UP_POINT2);
    put_i4(out, DOWN_POINT, r.DOWN_POINT);
    put_i4(out, RECEIVER, r.RECEIVER);
    put_i4(out, CURVE, r.CURVE);
    put_i4(out, EXTRA, r.EXTRA);
    put_i4(out, NODE_TYPE, r.NODE_TYPE);
    put_i4(out, NODE, r.NODE);
    put_i4(out, STRUCT, r.STRUCT);
    put_i4(out, SA_CONN, r.SA_CONN);
}

// Overwrites every field of r, so nothing of its earlier contents remains; the reserved bytes are
// not read.
void ibc_decode(const unsigned char* in, IbcRec& r) {
    using namespace IBC_AT;
    get_text(in, RIVER, r.RIVER);
    get_text(in, REACH, r.REACH);
    get_text(in, STATION, r.STATION);
    get_text(in, STATION_NEXT, r.STATION_NEXT);
    get_text(in, STATION_PREV, r.STATION_PREV);
    get_text(in, KIND, r.KIND);
    get_text(in, NAME, r.NAME);
    get_text(in, TITLE, r.TITLE);
    get_text(in, SUBTITLE, r.SUBTITLE);
    for (int k = 1; k <= IBC_LABELS; ++k)
        get_text(in, FLOW_LABEL + 64 * static_cast<std::size_t>(k - 1), r.FLOW_LABEL(k));
    r.NLABEL = get_i4(in, NLABEL);
    r.STRUCT_FLAG = L4::from_word(get_i4(in, STRUCT_FLAG));
    r.IBTYPE = get_i4(in, IBTYPE);
    r.UP_POINT = get_i4(in, UP_POINT);
    r.UP_POINT2 = get_i4(in, UP_POINT2);
    r.DOWN_POINT = get_i4(in, DOWN_POINT);
    r.RECEIVER = get_i4(in, RECEIVER);
    r.CURVE = get_i4(in, CURVE);
    r.EXTRA = get_i4(in, EXTRA);
    r.NODE_TYPE = get_i4(in, NODE_TYPE);
    r.NODE = get_i4(in, NODE);
    r.STRUCT = get_i4(in, STRUCT);
    r.SA_CONN = get_i4(in, SA_CONN);
}

void ibc_encode(const IbcWeir& w, unsigned char* out) {
    using namespace IBC_AT;
    std::memset(out, 0, IBC_WEIR_BYTES);
    for (int k = 1; k <= IBC_GATE_VALUES; ++k)
        put_r4(out, GATE_VAL + 4 * static_cast<std::size_t>(k - 1), w.GATE_VAL(k));
    put_r4(out, SPARE_R, w.SPARE_R);
    put_i4(out, SPARE_I, w.SPARE_I);
    put_text(out, SPARE_TEXT, w.SPARE_TEXT);
    // All 500 points are written whatever NCREST says, which keeps the image at its fixed length.
    // X and Z form separate blocks: point 2 has its X at 44 and its Z at 2044.
    for (int k = 1; k <= IBC_CREST_POINTS; ++k) {
        put_r4(out, CREST_X + 4 * static_cast<std::size_t>(k - 1), w.CREST_X(k));
        put_r4(out, CREST_Z + 4 * static_cast<std::size_t>(k - 1), w.CREST_Z(k));
    }
    put_i4(out, NCREST, w.NCREST);
    put_r4(out, WEIR_COEF, w.WEIR_COEF);
    for (int k = 1; k <= IBC_STAB; ++k)
        put_r4(out, STAB + 4 * static_cast<std::size_t>(k - 1), w.STAB(k));
}

void ibc_decode(const unsigned char* in, IbcWeir& w) {
    using namespace IBC_AT;
    for (int k = 1; k <= IBC_GATE_VALUES; ++k)
        w.GATE_VAL(k) = get_r4(in, GATE_VAL + 4 * static_cast<std::size_t>(k - 1));
    w.SPARE_R = get_r4(in, SPARE_R);
    w.SPARE_I = get_i4(in, SPARE_I);
    get_text(in, SPARE_TEXT, w.SPARE_TEXT);
    for (int k = 1; k <= IBC_CREST_POINTS; ++k) {
        w.CREST_X(k) = get_r4(in, CREST_X + 4 * static_cast<std::size_t>(k - 1));
        w.CREST_Z(k) = get_r4(in, CREST_Z + 4 * static_cast<std::size_t>(k - 1));
    }
    // The count is kept negated, so a profile of 12 points reads back as -12; the sign is left to
    // the user of the record.
    w.NCREST = get_i4(in, NCREST);
    w.WEIR_COEF = get_r4(in, WEIR_COEF);
    for (int k = 1; k <= IBC_STAB; ++k)
        w.STAB(k) = get_r4(in, STAB + 4 * static_cast<std::size_t>(k - 1));
}

// NIB and NCRV are left as they were: the size of the arrays and the number of records in use are
// kept separately.
void ALLOC_IBC(int NR, int NW) {
    PAVO_IBC::Store& s = PAVO_IBC::store();
    try {
        // A negative count becomes 0 and gives an empty array. assign also overwrites records from
        // an earlier call, so they start again from the default values.
        s.IBC_REC.assign(std::max(NR, 0), IbcRec{});
        s.IBC_WEIR.assign(std::max(NW, 0), IbcWeir{});
    } catch (const std::bad_alloc&) {
        // The message gives the counts as requested, before negative ones are raised to 0.
        mwr_fatal({"Unable to allocate the internal boundary condition records:",
                   std::to_string(NR) + " records and " + std::to_string(NW) + " weir records"});
    }
}
