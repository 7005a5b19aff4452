// Storing regular time series. A series is never one record: the time axis is cut into blocks
// of a calendar length that depends on the interval (a day, a month, a year, a decade or a
// century) and each block is one record, named by the series pathname with the block's first
// day as D part ("01JAN2006") and the interval's standard name as E part. New values are merged
// into the blocks they touch; positions no call has stored hold -901.0.
//
// Block records (types 100, 4-byte values, and 105, 8-byte values): internal header of 6 words
// (time offset in minutes, units and type of 8 characters each, time zone), the caller's user
// header, and the data: K values (2K words for 8-byte values), followed or interleaved with one
// flag word per value when flags are kept; a block of 4-byte values without flags may instead
// be compressed (compression.hpp).
#pragma once

#include "runtime/span1.hpp"
#include "tovlib/tov_library.hpp"

#include <cstdint>
#include <string_view>

namespace TOVRTS {
inline constexpr int BLOCK_TYPE = 100;
inline constexpr int DOUBLE_BLOCK_TYPE = 105;
inline constexpr int INTERNAL_HEADER_WORDS = 6;
inline constexpr float MISSING = -901.0f;
// Write plans: replace, fill only missing stored values, store only values that are not
// missing.
inline constexpr int REPLACE = 0;
inline constexpr int FILL_MISSING = 1;
inline constexpr int SKIP_MISSING = 4;
// Statuses of the store.
inline constexpr int NO_VALUES = 11;
inline constexpr int BAD_INTERVAL = 12;
inline constexpr int BAD_DATE = 15;
inline constexpr int BLOCK_TOO_LARGE = 16;
inline constexpr int MERGE_BEFORE_BLOCK = 21;
inline constexpr int BAD_PATHNAME = 24;
inline constexpr int READ_ONLY = 30;
inline constexpr int DOUBLE_TIME_PATTERN = 30; // a time pattern of 8-byte values
// A block already stored with another kind of values (flags, value width or record type).
inline constexpr int TYPE_CONFLICT = 31;
// The in-place update of a stored block could not place its first value.
inline constexpr int UPDATE_FAILED = 32;
inline constexpr int BAD_COMPRESSION = 51;
inline constexpr int BAD_PRECISION = 52;
} // namespace TOVRTS

// Stores nvals values (the 4-byte values, or the 8-byte dvalues when ldouble) whose first value
// stands at the start date and time. jqual holds one flag per value, stored when lqual is set.
// nuhead -1 keeps the user header a stored block has. iplan 0 replaces, 1 fills only missing
// stored values, 4 stores only values that are not missing. icomp 0 takes the stored block's
// or the file's compression, 1..5 asks for a scheme with the difference settings basev,
// lbasev, ldhigh and nprec. A D part beginning "TS-" stores the series as one time-pattern
// record. istat: 0, or a status of TOVRTS, or the file's error status.
void ZSRTSX(Ifltab& ifltab, std::string_view cpath, std::string_view cdate, std::string_view ctime,
            int nvals, bool ldouble, Span1<const float> values, Span1<const double> dvalues,
            Span1<const std::int32_t> jqual, bool lqual, std::string_view cunits,
            std::string_view ctype, Span1<std::int32_t> iuhead, int nuhead, int iplan, int icomp,
            float basev, bool lbasev, bool ldhigh, int nprec, int& istat);
// ZSRTSX with 4-byte values.
void STORE_REGULAR_TS_FULL(Ifltab& ifltab, std::string_view cpath, std::string_view cdate,
                           std::string_view ctime, int nvals, Span1<const float> values,
                           Span1<const std::int32_t> jqual, bool lqual, std::string_view cunits,
                           std::string_view ctype, Span1<std::int32_t> iuhead, int nuhead,
                           int iplan, int icomp, float basev, bool lbasev, bool ldhigh, int nprec,
                           int& istat);
// 4-byte values without flags, keeping a stored user header, compressed by the settings of the
// last ZSCOMP (which apply to this one store).
void STORE_REGULAR_TS(Ifltab& ifltab, std::string_view cpath, std::string_view cdate,
                      std::string_view ctime, int nvals, Span1<const float> values,
                      std::string_view cunits, std::string_view ctype, int iplan, int& istat);
// Stores the values of the time window (juls, istime) .. (jule, ietime) at interval intl under
// the pathname of the parts a, b, c and f; nvals receives the number of values. istat on entry
// -1..-4 asks for plan 1..4, anything else for plan 0; on return 12 (no standard interval), 15
// (an empty window) or the store's status. ihead words 22.. are the user header.
void ZPTDTS(Ifltab& ifltab, std::string_view ca, int na, std::string_view cb, int nb,
            std::string_view cc, int nc, std::string_view cf, int nf, int juls, int istime,
            int jule, int ietime, int intl, Span1<std::int32_t> ihead, int nhead, int ignored,
            Span1<const float> values, int& nvals, std::string_view cunits, std::string_view ctype,
            int& istat);
