// Block positions of a regular time series and the placing of new values into a block: into
// the block in memory (ZMOVBK), or straight into an uncompressed block record in the file
// (ZUPRTS). Position k of a block holds the value stamped k intervals after 00:00 of the
// block's first day. Both apply the store's write plan value by value and keep a stored value
// that lies within the library's tolerance of the new one when the tolerance switch is on.
//
// A block in memory is one array of words holding, by value width and flags: 4-byte values
// (word k); 8-byte values (words 2k-1, 2k); 4-byte values with flags (value in word 2k-1, flag
// in word 2k); 8-byte values with flags (the values in words 1..2K, flag k in word 2K+k).
#pragma once

#include "runtime/span1.hpp"
#include "tovlib/tov_library.hpp"

#include <cstdint>

namespace TOVBLOCK {
// Write plans of ZMOVBK: fill only missing stored values, or keep stored values where the new
// value is missing; any other plan writes every value.
inline constexpr int FILL_MISSING = -1;
inline constexpr int SKIP_MISSING = -4;
inline constexpr int ILLEGAL_START = 21;
inline constexpr int ILLEGAL_OPERATION = 22;
inline constexpr int UPDATE_ILLEGAL_START = -1;
inline constexpr float MISSING = -901.0f;
} // namespace TOVBLOCK

// Whole intervals from (day1, minutes1) to (day2, minutes2); the calendar intervals (tri-month,
// semi-month, month, year) count by the calendar. in_days: the interval is given in days.
int PERIODS_BETWEEN(int interval, bool in_days, int day1, int minutes1, int day2, int minutes2);
bool NEARLY_EQUAL(float a, float b, float tolerance);
bool NEARLY_EQUAL_DOUBLE(double a, double b, float tolerance);

// Places values nstart.. (4-byte values, or the 8-byte dvalues when input_double) of a series
// whose value 1 stands at (juls, istime) into the block of ndata positions that starts on day
// julsd, and advances nstart past the values placed. status 0, 21 (a value before position 1)
// or 22 (8-byte values into a 4-byte block).
void ZMOVBK(Span1<const float> values, Span1<const double> dvalues, bool input_double,
            bool block_double, Span1<const std::int32_t> jqual, bool input_quality,
            bool block_quality, int& nstart, int nvals, int juls, int istime, int interval,
            Span1<std::int32_t> block, int ndata, int julsd, int& status, int plan);
// The same for the block record that the last lookup found and whose information block the
// library holds, writing only the words of the positions reached (4-byte values, with flags in
// pairs when has_quality). status 0 or -1 (a value before position 1; nothing written).
void ZUPRTS(Ifltab& ifltab, int juls, int istime, int interval, int julsd, int& nstart, int ndata,
            int nvals, Span1<const float> values, Span1<const std::int32_t> jqual, bool has_quality,
            int plan, int& status);
