/*
 * Finds where a run of values falls in a block and writes it there under a write plan, either in a
 * caller's buffer or by updating stretches of a stored record. Both routes turn the start time
 * into a position by counting intervals, refuse a position before the first, cut the run at the
 * end of the block or of the values, and advance nstart, so a caller can carry it on to the next
 * block. The record route also relies on shared library state: the information block of the
 * record, the tolerance, and the block buffer, which it overwrites.
 */
#include "tovlib/block_update.hpp"

#include "tovlib/block_words.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/catalog.hpp"
#include "tovlib/date_text.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov_messages.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

using TOVMSG::Line;
using namespace TOVBLOCK;

namespace {

// Date texts of the debugging and error lines.
constexpr int DEBUG_DATE_STYLE = 114;
constexpr int MAX_WRITE_COUNT = 999;
// Positions one in-place update moves through the block buffer at a time (value and flag
// pairs fill its words).
constexpr int UPDATE_CHUNK = BLOCK_WORDS / 2;

// Limits of the values that count as missing when blocks are merged: the usual range, and the
// narrower one of 4-byte values merged into an 8-byte block.
constexpr double MISSING_LOW = -910.0, MISSING_HIGH = -900.0;
// A stored -905 is missing under the usual range but an ordinary value under this one; -901 and
// -902 are missing under both.
constexpr double NARROW_LOW = -903.0;

// The debugging line of a move of values into a block from column COL: the first value and the
// count, the values' start day and time, the block's size and start day.
Line move_counts(int col, int nstart, int nvals, int juls, int istime, int ndata, int julsd) {
    return Line()
        .col(col)
        .a("NSTART:")
        .i(nstart, 6)
        .a("  NVALS:")
        .i(nvals, 6)
        .a("  JULS:")
        .i(juls, 7)
        .a("  ISTIME:")
        .i(istime, 5)
        .a("  NDATA:")
        .i(ndata, 6)
        .a("  JULSD:")
        .i(julsd, 7);
}

std::string date_text(int day) {
    Text<12> text;
    int n = 0;
    DAYNUM_TO_DATE_TEXT(day, DEBUG_DATE_STYLE, text, n);
    return std::string(text.view().substr(0, static_cast<std::size_t>(std::clamp(n, 0, 12))));
}

// Both ends of the range count here, so a stored -900 is missing.
bool stored_missing(double v, double low) {
    return v >= low && v <= MISSING_HIGH;
}
// The ends are left out here, so an incoming -900 is written as a value.
bool input_missing(double v, double low) {
    return v > low && v < MISSING_HIGH;
}
// Exact matches rather than a range: -901 is missing in either case, -902 only in a record without
// flags.
bool update_missing(float v, bool with_flags) {
    return v == MISSING || (!with_flags && v == -902.0f);
}

} // namespace

// Calendar intervals vary in length, so they are counted from year, month and day, and the minutes
// arguments play no part in them. Other intervals divide the elapsed minutes.
int PERIODS_BETWEEN(int interval, bool in_days, int day1, int minutes1, int day2, int minutes2) {
    const long long i = in_days ? 1440LL * interval : interval;
    if (i > 14000) {
        int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
        DAYNUM_TO_YMD(day1, y1, m1, d1);
        DAYNUM_TO_YMD(day2, y2, m2, d2);
        // The divisor 8 makes days 11, 21 and 31 lie 1, 2 and 3 periods after day 1 (10/8, 20/8,
        // 30/8). From January 31 to February 10 it gives 3 + (-21)/8 = 3 - 2 = 1.
        if (i == CAL::TRI_MONTH) return (y2 - y1) * 36 + (m2 - m1) * 3 + (d2 - d1) / 8;
        if (i == CAL::SEMI_MONTH) return (y2 - y1) * 24 + (m2 - m1) * 2 + (d2 - d1) / 13;
        // Day 28 minus day 1 is 27, so the end of even the shortest month completes a period:
        // January 1 to February 28 gives 1 + 1 = 2.
        if (i >= 40000 && i < 45000) return (y2 - y1) * 12 + (m2 - m1) + (d2 - d1) / 27;
        // January 1 to December 31 gives (11 + 30/28)/12 = 1, a full year.
        if (i > 520000 && i < 530000) return (y2 - y1) + ((m2 - m1) + (d2 - d1) / 28) / 12;
    }
    // Guards the division below; a zero or negative interval counts as no periods.
    if (i <= 0) return 0;
    // The day difference is widened before it is multiplied, so distant days do not overflow. The
    // division drops a part interval: 90 minutes at an hourly interval count as 1.
    const long long minutes = (static_cast<long long>(day2) - day1) * 1440 + (minutes2 - minutes1);
    return static_cast<int>(minutes / i);
}

// The limit itself counts as equal. A NaN on either side compares false, so the new value is then
// written.
bool NEARLY_EQUAL(float a, float b, float tolerance) {
    return std::fabs(a - b) <= tolerance;
}

// The difference is taken in double precision, so it keeps digits that a 4-byte comparison would
// round away.
bool NEARLY_EQUAL_DOUBLE(double a, double b, float tolerance) {
    return std::fabs(a - b) <= tolerance;
}

// The block must already hold its stored contents, since the plans and the tolerance test read
// them. A refused call changes neither block nor nstart.
void ZMOVBK(Span1<const float> values, Span1<const double> dvalues, bool input_double,
            bool block_double, Span1<const std::int32_t> jqual, bool input_quality,
            bool block_quality, int& nstart, int nvals, int juls, int istime, int interval,
            Span1<std::int32_t> block, int ndata, int julsd, int& status, int plan) {
    const auto& L = TOVLIB::S;
    status = 0;
    if (TOVMSG::at(9)) {
        TOVMSG::put(Line().col(11).a("----- ENTERING ZMOVBK"));
        TOVMSG::put(move_counts(11, nstart, nvals, juls, istime, ndata, julsd));
        TOVMSG::put(
            Line().col(11).a("Start: ").a(date_text(juls)).a("  Block: ").a(date_text(julsd)));
        TOVMSG::put(Line()
                        .col(11)
                        .a("Value Quality Flag:")
                        .l(input_quality, 2)
                        .a("  Block Qualtiy Flag:")
                        .l(block_quality, 2));
    }
    // For hourly values from 01:00 of day D, value 25 in the block of day D+1 gives (60 - 1440)/60
    // + 25 - 1 = 1, the first position there.
    const int npos = PERIODS_BETWEEN(interval, false, julsd, 0, juls, istime) + nstart - 1;
    if (npos < 1) {
        TOVMSG::put("");
        TOVMSG::put("");
        TOVMSG::put(Line(" ***** ERROR - ZMOVBK - Illegal Starting Date")
                        .x(2)
                        .i(juls, 6)
                        .x(2)
                        .i(istime, 6)
                        .x(2)
                        .i(npos, 6)
                        .x(2)
                        .i(julsd, 6));
        TOVMSG::put(" Start Date: " + date_text(juls) + "  Block Date: " + date_text(julsd));
        TOVMSG::put("");
        status = ILLEGAL_START;
        return;
    }
    // An 8-byte value has no place in a block of 4-byte values.
    if (input_double && !block_double) {
        TOVMSG::put("");
        TOVMSG::put(" ***** ERROR - ZMOVBK - Illegal operation");
        status = ILLEGAL_OPERATION;
        return;
    }
    // With 24 positions, npos 20 and 10 values, min(5, 10) = 5 are placed and nstart moves from 1
    // to 6.
    const int nstore = std::min(ndata - npos + 1, nvals - nstart + 1);
    const int ilim = nstart + nstore - 1;
    if (TOVMSG::at(9))
        TOVMSG::put(Line(" --- ZMOVBK CALCULATIONS --")
                        .a("  NPOS:")
                        .i(npos, 6)
                        .a("  NDATA:")
                        .i(ndata, 6)
                        .a("  NSTORE:")
                        .i(nstore, 6)
                        .a("  ILIM:")
                        .i(ilim, 6));
    // Flags on either side select the paired layout for 4-byte values, so the block must already
    // be laid out that way even if only the input has flags.
    const bool flags = input_quality || block_quality;
    const double low = (!input_double && block_double && !flags) ? NARROW_LOW : MISSING_LOW;
    for (int i = nstart; i <= ilim; ++i) {
        const int j = npos + (i - nstart);
        const double v = input_double ? dvalues(i) : values(i);
        double stored;
        if (block_double)
            stored = get_double(block, j);
        else
            stored = word_float(block(flags ? 2 * j - 1 : j));
        if (plan == FILL_MISSING && !stored_missing(stored, low)) continue;
        if (plan == SKIP_MISSING && input_missing(v, low)) continue;
        bool keep = false;
        // Tested only for values the plan lets through; a stored value close enough to the new one
        // stays as it is.
        if (L.tolerance_on) {
            keep =
                (input_double && block_double && !flags)
                    ? NEARLY_EQUAL_DOUBLE(stored, v, L.tolerance)
                    : NEARLY_EQUAL(static_cast<float>(stored), static_cast<float>(v), L.tolerance);
        }
        if (!keep) {
            if (block_double)
                set_double(block, j, input_double ? dvalues(i) : static_cast<double>(values(i)));
            else
                block(flags ? 2 * j - 1 : j) = float_word(values(i));
        }
        // The flag is replaced even where the tolerance kept the stored value. Without input
        // flags, those in the block stay untouched.
        if (input_quality) {
            if (block_double)
                block(2 * ndata + j) = jqual(i);
            else
                block(2 * j) = jqual(i);
        }
    }
    // When nothing fits, ilim lies below nstart, and this keeps nstart from moving backwards.
    nstart = ilim + 1 > nstart ? ilim + 1 : nstart;
}

// Plans are numbered 1 (fill missing) and 4 (skip missing) here, against -1 and -4 in ZMOVBK.
void ZUPRTS(Ifltab& t, int juls, int istime, int interval, int julsd, int& nstart, int ndata,
            int nvals, Span1<const float> values, Span1<const std::int32_t> jqual, bool has_quality,
            int plan, int& status) {
    auto& L = TOVLIB::S;
    status = 0;
    TOVMSG::put(9, Line().col(9).a("----Tov---Debug:  Enter ZUPRTS;  Unit:").i(t(IFT::UNIT), 4));
    const int npos = PERIODS_BETWEEN(interval, false, julsd, 0, juls, istime) + nstart - 1;
    // A refused update leaves the record as it was, its information block included.
    if (npos < 1) {
        TOVMSG::put("");
        TOVMSG::put(" ****ERROR - ZUPRTS:  Illegal starting date/time");
        TOVMSG::put(Line(" Julian date:").i(juls, 8).a("  Time:").i(istime, 8));
        TOVMSG::put("");
        status = UPDATE_ILLEGAL_START;
        return;
    }
    const int nw = L.npw;
    std::int32_t* info = L.info;
    PUT_CHARACTERS(L.date_text.view(), 1, 7, &info[TOVCAT::info_date(nw)], 1);
    PUT_CHARACTERS(L.time_text.view(), 1, 8, &info[TOVCAT::info_time(nw)], 1);
    // The count of writes stops at its limit instead of growing past it.
    info[TOVCAT::info_version(nw)] = std::min(info[TOVCAT::info_version(nw)] + 1, MAX_WRITE_COUNT);
    info[TOVCAT::info_precision(nw)] = L.precision;
    PUT_CHARACTERS(L.program_name.view(), 1, 6, &info[TOVCAT::info_program(nw)], 1);
    ZPTREC(t, info + 1, TOVCAT::info_words(nw), t(IFT::INFO_ADDRESS), false);

    // Clamped at zero so that a start past the block's end writes no values and leaves nstart
    // alone.
    const int nstore = std::max(0, std::min(ndata - npos + 1, nvals - nstart + 1));
    if (TOVMSG::at(9)) {
        TOVMSG::put(move_counts(9, nstart, nvals, juls, istime, ndata, julsd));
        TOVMSG::put(Line()
                        .col(9)
                        .a(date_text(juls))
                        .a("  ")
                        .a(date_text(julsd))
                        .a("  Quality Flag:")
                        .l(has_quality, 2)
                        .a("  Tol:")
                        .l(L.tolerance_on, 2)
                        .a("  Plan:")
                        .i(plan, 3));
        TOVMSG::put(Line(" --- ZUPRTS Calculations:")
                        .a("  NPOS:")
                        .i(npos, 6)
                        .a("  NDATA:")
                        .i(ndata, 6)
                        .a("  NSTORE:")
                        .i(nstore, 6));
    }
    if (L.block.size() < BLOCK_WORDS) L.block.resize(BLOCK_WORDS);
    const int data_address = info[TOVCAT::info_data_address(nw)];
    // A run of 8760 positions takes two passes, 6000 and then 2760; with flags, 6000 pairs just
    // fill the buffer.
    for (int done = 0; done < nstore; done += UPDATE_CHUNK) {
        const int count = std::min(UPDATE_CHUNK, nstore - done);
        const int first_value = nstart + done;
        const int first_position = npos + done;
        std::int32_t* buffer = &L.block(1);
        auto value = [&](int k) { return values(first_value + k - 1); };
        if (!has_quality) {
            const int address = data_address + first_position - 1;
            // Every stored value will be replaced, so the record need not be read first.
            if (!L.tolerance_on && (plan == 0 || plan == 2)) {
                for (int k = 1; k <= count; ++k) L.block(k) = float_word(value(k));
            } else {
                // The whole stretch is read because it is written back whole; words not replaced
                // return unchanged.
                ZGTREC(t, buffer, count, address, false);
                for (int k = 1; k <= count; ++k) {
                    const float stored = word_float(L.block(k));
                    bool copy;
                    // Plan 1 judges the stored value, plan 4 the new one.
                    if (plan == 1)
                        copy = update_missing(stored, false);
                    else if (plan == 4)
                        copy = !update_missing(value(k), false);
                    else
                        copy = !L.tolerance_on || !NEARLY_EQUAL(stored, value(k), L.tolerance);
                    if (copy) L.block(k) = float_word(value(k));
                }
            }
            ZPTREC(t, buffer, count, address, false);
        } else {
            // Each position takes two words, so position 5 starts 8 words after the data address.
            const int address = data_address + 2 * (first_position - 1);
            auto flag = [&](int k) { return jqual(first_value + k - 1); };
            if (plan == 0 || plan == 2) {
                for (int k = 1; k <= count; ++k) {
                    L.block(2 * k - 1) = float_word(value(k));
                    L.block(2 * k) = flag(k);
                }
            } else {
                ZGTREC(t, buffer, 2 * count, address, false);
                for (int k = 1; k <= count; ++k) {
                    const float stored = word_float(L.block(2 * k - 1));
                    const bool copy =
                        plan == 1 ? update_missing(stored, true) : !update_missing(value(k), true);
                    // Value and flag move together, so a kept value also keeps its own flag.
                    if (copy) {
                        L.block(2 * k - 1) = float_word(value(k));
                        L.block(2 * k) = flag(k);
                    }
                }
            }
            ZPTREC(t, buffer, 2 * count, address, false);
        }
    }
    nstart += nstore;
    TOVMSG::put(12, Line().col(9).a("----Tov---Debug:  Exit  ZUPRTS"));
}
