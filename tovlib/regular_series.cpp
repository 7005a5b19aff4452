/*
 * Stores regular-interval time series by cutting them into blocks, each a record with the block's
 * date in its pathname, and merging new values into what a block already holds. ZSRTSX does the
 * work: it checks its arguments, takes the lock, and for each block looks up the record, settles
 * layout and compression, and updates the values in place or rebuilds the record. The other entry
 * points prepare its arguments. Lookup results, information block and record description pass
 * through the shared library state, so the lookup must come before the reads and writes of a
 * block.
 */
#include "tovlib/regular_series.hpp"

#include "tovlib/block_update.hpp"
#include "tovlib/block_words.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/catalog.hpp"
#include "tovlib/compression.hpp"
#include "tovlib/compression_settings.hpp"
#include "tovlib/date_text.hpp"
#include "tovlib/intervals.hpp"
#include "tovlib/locking.hpp"
#include "tovlib/parameters.hpp"
#include "tovlib/pathname.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/record_write.hpp"
#include "tovlib/tov_messages.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using TOVMSG::Line;
using namespace TOVRTS;

namespace {

// Used for the date part of block pathnames, and by ZPTDTS for the dates it hands to ZSRTSX as
// text.
constexpr int BLOCK_DATE_STYLE = 104;
constexpr int WINDOW_DATE_STYLE = 1;
// The block buffer: values in words 1..6000, compressed data from word 6001; the compression
// header has a buffer of its own.
constexpr int VALUE_WORDS = 6000;
// Values and compressed words lie in the same buffer without overlapping, so the plain values are
// still there when compression fails.
constexpr int COMPRESSED_FIRST = VALUE_WORDS + 1;
// A stored compression header longer than this is not read, and its block then counts as one that
// cannot be uncompressed.
constexpr int HEADER_ROOM = 300;
// Blocks with more values than this are never compressed.
constexpr int MAX_COMPRESSED_VALUES = 6000;
constexpr int PART_LENGTH = 64;

// A block of missing values in its layout.
void fill_missing(Vec1<std::int32_t>& block, int positions, bool is_double, bool flags) {
    // There are four layouts. For position 3 of 31, a plain 4-byte value is word 3; with flags,
    // value and flag are words 5 and 6; an 8-byte value lies in the double-width part, and its
    // flag is word 62 + 3 = 65, behind all the values. A missing value gets flag 0.
    for (int k = 1; k <= positions; ++k) {
        if (is_double) {
            set_double(block, k, MISSING);
            if (flags) block(2 * positions + k) = 0;
        } else if (flags) {
            block(2 * k - 1) = float_word(MISSING);
            block(2 * k) = 0;
        } else {
            block(k) = float_word(MISSING);
        }
    }
}

std::string date_text(int day, int style) {
    Text<12> text;
    int n = 0;
    DAYNUM_TO_DATE_TEXT(day, style, text, n);
    return text.str();
}
std::string time_text(int minutes) {
    Text<4> text;
    MINUTES_TO_TIME_TEXT(minutes, text);
    return text.str();
}

// The level is tested once for the whole group, so a message of several lines is printed entirely
// or not at all.
void lines(int level, std::initializer_list<std::string> texts) {
    if (!TOVMSG::at(level)) return;
    for (const std::string& s : texts) TOVMSG::put(s);
}

std::string compression_line(std::string_view title, int method, bool two_bytes, int precision,
                             bool base_given, float base, std::string_view precision_label) {
    return Line()
        .col(5)
        .a(title)
        .i(method, 3)
        .a(", Size:")
        .l(two_bytes, 2)
        .a(precision_label)
        .i(precision, 3)
        .a(", Base:")
        .l(base_given, 2)
        .a("  ")
        .f(base, 8, 2)
        .str();
}

} // namespace

// Values come from dvalues when ldouble is set and from values otherwise; jqual counts only with
// lqual. nuhead gives the words of user header to store, 0 for none, negative to keep the stored
// one. Blocks are written one after another, so an error in a later block leaves the earlier ones
// stored.
void ZSRTSX(Ifltab& t, std::string_view cpath, std::string_view cdate, std::string_view ctime,
            int nvals, bool ldouble, Span1<const float> values, Span1<const double> dvalues,
            Span1<const std::int32_t> jqual, bool lqual, std::string_view cunits,
            std::string_view ctype, Span1<std::int32_t> iuhead, int nuhead, int iplan, int icomp,
            float basev, bool lbasev, bool ldhigh, int nprec, int& istat) {
    auto& L = TOVLIB::S;
    istat = 0;
    // Index of the first value not yet dealt with; it carries the progress from one block to the
    // next.
    int nstart = 1;
    Text<8> unused;
    int unit = 0;
    ZINQIR(t, "UNIT", unused, unit);
    // Taken once at entry, so the blocks of one store are all treated alike.
    const bool protect = L.write_protect;
    if (TOVMSG::at(7)) {
        TOVMSG::put(Line().col(10).a("----- Enter ZSRTS for unit").i(unit, 3).a(" -----"));
        TOVMSG::put(Line().col(10).a("      IPLAN: ").i(iplan, 4));
    }
    const int npath = TRIMMED_LENGTH(cpath);
    const std::string path(cpath.substr(0, static_cast<std::size_t>(npath)));

    // The normal end, also after an error: the lock goes, the buffers are written out, and the
    // tolerance applied to this store only.
    auto finish = [&] {
        // Also runs for errors found before the lock is taken, so unlocking must be possible
        // without a lock.
        ZMULTU(t, false, true);
        L.write_in_progress = false;
        L.storing.clear();
        L.tolerance_on = false;
        if (TOVMSG::at(7)) {
            TOVMSG::put(Line()
                            .col(10)
                            .a("----- Exit ZSRTS, Number of data values stored:")
                            .i(nvals, 7)
                            .a(",  Status:")
                            .i(istat, 4));
            TOVMSG::put("");
        }
    };
    auto error_end = [&](int status) {
        // Set before finish runs, because the exit trace there prints istat.
        istat = status;
        TOVMSG::put(7, Line().col(10).a("----- Exit ZSRTS, Error return; Status:").i(istat, 4));
        finish();
    };
    auto cannot_store = [&](int status) {
        lines(1, {"", Line(" *****TOV*** ZSRTS:  ERROR  - UNABLE TO  STORE DATA").str(),
                  Line(" Status: ").i(status, 8).str(), " Pathname: " + path, ""});
        error_end(status);
    };

    if (t(IFT::OPEN) != TOVFMT::OPEN_MARK) REPORT_FILE_ERROR(t, 5, "ZSRTSX");
    if (t(IFT::READ_ONLY) == 1) {
        lines(1, {" -----TOV---ZSRTSX:  ERROR;  File has Read Access Only", " Pathname: " + path});
        return error_end(READ_ONLY);
    }

    // The pathname and its parts.
    Fix1<Text<PART_LENGTH>, 6> parts;
    Fix1<int, 6> lengths;
    // Starts as a failure, so a pathname that is too short, too long or without a leading slash is
    // refused without being split.
    int split = -1;
    if (npath >= 2 && npath <= TOVFMT::MAX_PATHNAME && cpath[0] == '/')
        PATHNAME_PARTS(parts(1), lengths(1), parts(2), lengths(2), parts(3), lengths(3), parts(4),
                       lengths(4), parts(5), lengths(5), parts(6), lengths(6), cpath, npath, split);
    if (split != 0) {
        lines(1, {"", " *****TOV*** ZSRTS:  ERROR  - ILLEGAL PATHNAME OR PATHAME LENGTH",
                  Line(" Length: ").i(npath, 5).str(), " Pathname: " + path, ""});
        return error_end(BAD_PATHNAME);
    }
    if (TOVMSG::at(7)) {
        TOVMSG::put(" Pathname: " + path);
        TOVMSG::put(Line(" Length:").i(npath, 3));
    }
    if (TOVMSG::at(8)) {
        TOVMSG::put(Line().col(10).a("Lengths and contents of the pathname parts:"));
        for (int k = 1; k <= 6; ++k)
            TOVMSG::put(Line()
                            .col(14)
                            .a("Part ")
                            .a(std::string(1, static_cast<char>('A' + k - 1)))
                            .a(" Length: ")
                            .i(lengths(k), 2)
                            .a("   Contents: ")
                            .a(parts(k).view()));
        TOVMSG::put(
            compression_line("Compression:", icomp, ldhigh, nprec, lbasev, basev, ", Precision:"));
    }

    // Compression settings: the caller's, or the file's defaults for this pathname.
    float base = basev;
    bool base_given = lbasev;
    bool two_bytes = ldhigh;
    int precision = nprec;
    int file_method = 0;
    // The file's defaults are asked for only when the caller named no scheme and the file has any.
    // ZGETCI may then replace base, size and precision along with the method.
    if (icomp == 0 && perm(t, PERM::COMPRESSION_ENTRIES) > 0) {
        ZGETCI(t, parts, file_method, base, base_given, two_bytes, precision);
        TOVMSG::put(8, compression_line("File Compression:", file_method, two_bytes, precision,
                                        base_given, base, ", Precision:"));
    }

    // The interval, and the E part as its standard name.
    int interval = 0, per_block = 0, direction = 1;
    Text<PART_LENGTH>& e_part = parts(5);
    INTERVAL_NAME_MINUTES(interval, e_part, per_block, direction);
    if (direction != 0) {
        lines(1, {"", " *****TOV*** ZSRTS:  ERROR  - NON-STANDARD TIME INTERVAL",
                  Line(" Interval: ").a(e_part.view()).a("  ").i(interval, 8).str(),
                  " Pathname: " + path, ""});
        return error_end(BAD_INTERVAL);
    }
    // The E part is made again from the minutes, so that different spellings of one interval lead
    // to the same block pathnames.
    e_part = "";
    direction = 2;
    INTERVAL_NAME_MINUTES(interval, e_part, per_block, direction);

    if (nvals < 1) {
        lines(1, {"", " *****TOV*** ZSRTS:  ERROR  - NUMBER OF VALUES TO STORE IS LESS THAN 1",
                  Line(" NVALS: ").i(nvals, 8).str(), " Pathname: " + path, ""});
        return error_end(NO_VALUES);
    }

    // A time pattern is one record under the series pathname.
    UPPER_CASE(parts(4));
    // Tested after the change to upper case, so "ts-" counts too. This branch leaves before dates
    // are looked at, since a pattern has no block date.
    if (parts(4).view().substr(0, 3) == "TS-") {
        if (ldouble) {
            lines(1, {" -----TOV---ZSRTSX:  ERROR;  Unable to store time pattern data in double "
                      "precision.",
                      " Pathname: " + path});
            return error_end(DOUBLE_TIME_PATTERN);
        }
        // The record writer takes 4-byte words, so the values are copied bit for bit into words
        // first.
        std::vector<std::int32_t> words(static_cast<std::size_t>(nvals));
        for (int i = 1; i <= nvals; ++i)
            words[static_cast<std::size_t>(i - 1)] = float_word(values(i));
        // A copy of its own, because the lookup may correct the pathname text it is given.
        std::string pattern_path = path;
        STORE_TIME_PATTERN(t, pattern_path, words.data(), nvals, cunits, ctype, iuhead.data(),
                           nuhead, iplan, istat);
        return finish();
    }

    // The time of the first value; 0000 is 2400 of the day before.
    int day = 0, status = 0;
    DATE_TEXT_TO_DAYNUM(cdate, day, status);
    if (status != 0) {
        lines(1, {"", " *****TOV*** ZSRTS:  ERROR  - ILLEGAL STARTING DATE SPECIFIED",
                  Line(" Date: ")
                      .a(cdate.substr(0, static_cast<std::size_t>(TRIMMED_LENGTH(cdate))))
                      .a("   ")
                      .i(day, 8)
                      .str(),
                  " Pathname: " + path, ""});
        return error_end(BAD_DATE);
    }
    int minutes = TIME_TEXT_TO_MINUTES(ctime);
    // Keeps the minutes within 1..1440: 0000 on the 2nd becomes 2400 on the 1st, which also
    // decides the block the value falls into.
    if (minutes == 0) {
        day -= 1;
        minutes = 1440;
    }
    if (minutes < 0 || minutes > 1440) {
        lines(1, {"", " *****TOV*** ZSRTS:  ERROR  - ILLEGAL STARTING TIME SPECIFIED",
                  Line(" Time: ")
                      .a(ctime.substr(0, static_cast<std::size_t>(TRIMMED_LENGTH(ctime))))
                      .a("   ")
                      .i(minutes, 8)
                      .str(),
                  " Pathname: " + path, ""});
        return error_end(BAD_DATE);
    }
    // The offset becomes word 1 of each block's internal header, so it is worked out once for the
    // whole series.
    int offset = 0;
    INTERVAL_OFFSET(day, minutes, interval, 1, offset);
    int end_day = 0, end_minutes = 0;
    // The last value lies nvals - 1 intervals after the first: 24 hourly values from minute 60 end
    // at 60 + 23 * 60 = 1440 of the same day.
    ADVANCE_BY_INTERVALS(interval, 0, nvals - 1, day, minutes, end_day, end_minutes);
    if (TOVMSG::at(7)) {
        TOVMSG::put(Line()
                        .col(10)
                        .a("Time Window set.  Interval:")
                        .i(interval, 6)
                        .a("  Number of data values:")
                        .i(nvals, 7));
        TOVMSG::put(Line()
                        .col(10)
                        .a("Starting date and time:  ")
                        .a(date_text(day, WINDOW_DATE_STYLE))
                        .a("  ")
                        .a(time_text(minutes))
                        .a("  (")
                        .i(day, 7)
                        .i(minutes, 5)
                        .a(")"));
        TOVMSG::put(Line()
                        .col(10)
                        .a("Ending   date and time:  ")
                        .a(date_text(end_day, WINDOW_DATE_STYLE))
                        .a("  ")
                        .a(time_text(end_minutes))
                        .a("  (")
                        .i(end_day, 7)
                        .i(end_minutes, 5)
                        .a(")"));
        TOVMSG::put(Line().col(10).a("Input time offset:").i(offset, 7));
        TOVMSG::put(Line()
                        .col(10)
                        .a("Tolerance Set: ")
                        .l(L.tolerance_on, 1)
                        .a(",   Tolerance:")
                        .f(L.tolerance, 12, 9));
    }
    // Translates the caller's plan into the merge routine's codes. Plans other than the two named,
    // REPLACE among them, go on as 1.
    const int merge_plan = iplan == FILL_MISSING   ? TOVBLOCK::FILL_MISSING
                           : iplan == SKIP_MISSING ? TOVBLOCK::SKIP_MISSING
                                                   : 1;

    int year = 0, month = 0, mday = 0, kind = 0;
    // Finds the first day of the block holding the first value, and in kind the sort of block,
    // which ADVANCE_BLOCK needs to step on.
    IRREGULAR_BLOCK_START(day, interval, year, month, mday, kind, t(IFT::VERSION_NUMBER));
    int last_year = 0, last_month = 0, last_mday = 0, last_kind = 0;
    IRREGULAR_BLOCK_START(end_day, interval, last_year, last_month, last_mday, last_kind,
                          t(IFT::VERSION_NUMBER));
    // Start of the block that holds the last value; the loop stops once the next block would begin
    // after it.
    const int last_block_date = YMD_TO_DAYNUM(last_year, last_month, last_mday);

    L.write_in_progress = true;
    L.storing.assign(cpath);
    // Taken once for the whole series, after the arguments have passed, and held over the blocks
    // so that their lookups and writes stay together.
    ZMULTU(t, true, true);
    // The buffer is only enlarged here and is kept in the library state for later stores.
    if (L.block.size() < BLOCK_WORDS) L.block.resize(BLOCK_WORDS);
    Vec1<std::int32_t>& block = L.block;
    Fix1<std::int32_t, HEADER_ROOM> chead;

    for (;;) {
        // The block: its first day, pathname and number of positions.
        Text<12> block_text;
        int nblock_text = 0, text_status = 0;
        YMD_TO_DATE_TEXT(year, month, mday, BLOCK_DATE_STYLE, block_text, nblock_text, text_status);
        if (text_status != 0) {
            lines(1, {"", " *****TOV*** ZSRTS:  ERROR  - UNABLE TO GENERATE BLOCK DATE",
                      Line(" Date: ")
                          .a(block_text.view())
                          .a("   ")
                          .i(year, 8)
                          .i(month, 8)
                          .i(mday, 8)
                          .str(),
                      " Pathname: " + path, ""});
            return error_end(BAD_DATE);
        }
        // Must be taken before ADVANCE_BLOCK, which moves year, month and mday on to the next
        // block.
        int block_date = YMD_TO_DAYNUM(year, month, mday);
        std::string block_path(TOVFMT::MAX_PATHNAME, ' ');
        int nblock_path = 0;
        // Parts other than the date are the same for each block. The text is built in a buffer of
        // full length and then cut to the length returned.
        FORM_PATHNAME(parts(1).view(), parts(2).view(), parts(3).view(),
                      block_text.view().substr(0, static_cast<std::size_t>(nblock_text)),
                      e_part.view(), parts(6).view(), block_path, nblock_path);
        block_path.resize(static_cast<std::size_t>(nblock_path));
        int next_date = 0;
        ADVANCE_BLOCK(kind, next_date, year, month, mday);
        if (interval == CAL::ONE_WEEK) {
            // Weekly positions count whole weeks from a day divisible by 7.
            block_date -= DAY_OF_WEEK(block_date) - 1;
            // Both ends go back to the first day of their week: a day with DAY_OF_WEEK 4 goes back
            // 3 days, one with 1 stays.
            next_date -= DAY_OF_WEEK(next_date) - 1;
        }
        // The number of intervals between the two block starts: 31 days of hourly values give 744
        // positions. Layout sizes and array lengths below rest on this number.
        const int positions = PERIODS_BETWEEN(interval, false, block_date, 0, next_date, 0);

        // A block the new values cover entirely need not be read.
        const bool covered =
            !L.tolerance_on && iplan == REPLACE && day < block_date && end_day > next_date;
        if (covered)
            TOVMSG::put(8, Line().col(10).a("Bypass Read because time window spans entire block"));

        // A copy for ZCHECK to change, so that its correction can be taken over afterwards.
        std::string lookup = block_path;
        int stored_uhead = 0, stored_data = 0;
        bool found = false;
        ZCHECK(t, lookup, nblock_path, stored_uhead, stored_data, found);
        // The record goes under the pathname as the lookup corrected it (upper case).
        block_path = lookup;
        if (TOVMSG::at(8)) {
            TOVMSG::put(Line().col(10).a("After ZCHECK, Record found:").l(found, 2));
            TOVMSG::put(Line().col(10).a("Pathname: ").a(block_path));
            if (found)
                TOVMSG::put(Line()
                                .col(10)
                                .a("Number of data:")
                                .i(stored_data, 5)
                                .a("  Header length:")
                                .i(stored_uhead, 4));
        }
        // An error status may come from the lookup; it must be seen before found and the lengths
        // are relied on.
        if (t(IFT::STATUS) != 0) return cannot_store(t(IFT::STATUS));
        const int nw = L.npw;
        std::int32_t* info = L.info;

        if (found && protect) {
            lines(2, {" -----TOV---ZSRTSX:  Write Protection for Existing Record (no data written)",
                      " Pathname: " + block_path});
            // The values of this block are passed over, not carried into the next one.
            const int npos =
                PERIODS_BETWEEN(interval, false, block_date, 0, day, minutes) + nstart - 1;
            const int passed = std::min(positions - npos + 1, nvals - nstart + 1);
            if (passed > 0) nstart += passed;
        } else {
            // What is stored already.
            bool stored_double = false, stored_flags = false;
            int stored_method = 0, stored_type = 0;
            if (found) {
                // ZCHECK left the address. The information block must be in memory before anything
                // below asks for the record's addresses, lengths, method or flags.
                ZGTREC(t, info + 1, TOVCAT::info_words(nw), t(IFT::INFO_ADDRESS), true);
                if (t(IFT::STATUS) != 0) return cannot_store(t(IFT::STATUS));
                const int npath_read = info[TOVCAT::INFO_NPATH];
                // Guards against an entry that leads to another record's block, whose addresses
                // would otherwise be used for reading and writing.
                if (npath_read != nblock_path ||
                    words_text(&info[TOVCAT::INFO_PATH], nblock_path) != block_path) {
                    REPORT_FILE_ERROR(
                        t, 11, "ZSRTSX", block_path, nblock_path, npath_read,
                        words_text(&info[TOVCAT::INFO_PATH], std::clamp(npath_read, 1, 4 * nw)));
                    return error_end(t(IFT::STATUS));
                }
                stored_type = t(IFT::DATA_TYPE);
                stored_double = stored_type == DOUBLE_BLOCK_TYPE;
                stored_method = info[TOVCAT::info_series(nw)];
                stored_flags = info[TOVCAT::info_quality(nw)] > 0;
            }
            // The difference settings of this block: a block that keeps its stored scheme keeps
            // the resolution and base it was coded with, so that merging a few values does not
            // round the others anew.
            float block_base = base;
            bool block_base_given = base_given, block_two_bytes = two_bytes;
            int block_precision = precision;
            // For a record not found, the information block in memory does not describe this
            // block, so the length is set to 0 instead of being read.
            const int chead_length = found ? info[TOVCAT::info_chead_length(nw)] : 0;
            const bool chead_fits = chead_length >= 1 && chead_length <= HEADER_ROOM;
            // The header read here serves twice: for the settings just below and for uncompressing
            // the stored data later. It must stay untouched until then, as compressing writes a
            // new header into the same buffer.
            if (found && stored_method != 0 && chead_fits) {
                ZGTREC(t, chead.data(), chead_length, info[TOVCAT::info_chead_address(nw)], true);
                if (t(IFT::STATUS) != 0) return cannot_store(t(IFT::STATUS));
                CompressionHeader stored_header;
                int header_status = 0;
                READ_COMPRESSION_HEADER(Span1<const std::int32_t>(chead.data(), HEADER_ROOM),
                                        chead_length, stored_header, header_status);
                // Applies only when the caller named no scheme; a scheme named in the call brings
                // its own base, size and precision.
                if (icomp == 0 && header_status == 0 && (stored_method & TOVCOMP::DELTA)) {
                    block_precision = stored_header.precision;
                    block_base_given = stored_header.base_supplied;
                    block_base = stored_header.base;
                    block_two_bytes = stored_header.size_asked == 2;
                }
            }

            // The first scheme given wins: the caller's, then the stored one, then the file's
            // default. With icomp 0, stored 4 and default 1, the block stays with 4.
            int method = icomp != 0 ? icomp : (stored_method != 0 ? stored_method : file_method);
            // Only plain 4-byte values are compressed. A negative icomp also ends here, as the way
            // to store a compressed block uncompressed again.
            if (stored_flags || lqual || stored_double || ldouble || method < 0) method = 0;
            if (method != 0 && per_block > MAX_COMPRESSED_VALUES) {
                lines(2, {" -----TOV---ZSRTSX:  Unable to compress data with this time interval;",
                          " Pathname: " + block_path});
                method = 0;
            }
            // The record takes the wider of the stored and the new layout, so storing 4-byte
            // values into an 8-byte block keeps the block 8 bytes wide.
            const bool block_double = stored_double || ldouble;
            const bool block_flags = stored_flags || lqual;
            // For 744 positions that is 744 words plain, 1488 with flags or as doubles, and 2232
            // for doubles with flags.
            const int words = positions * (block_double ? 2 : 1) + (block_flags ? positions : 0);
            const int stored_words =
                positions * (stored_double ? 2 : 1) + (stored_flags ? positions : 0);

            // A block stored with other values than these cannot take them.
            bool conflict = false;
            // Without flags on either side the widths may differ, and the wider one is used. With
            // flags on both sides the widths must agree. New flags may join a stored block without
            // flags if both are 4 bytes wide. Values without flags are refused by a block that has
            // them.
            if (found) {
                if (stored_type != BLOCK_TYPE && stored_type != DOUBLE_BLOCK_TYPE)
                    conflict = true;
                else if (stored_flags && lqual)
                    conflict = stored_double != ldouble;
                else if (!stored_flags && lqual)
                    conflict = stored_double || ldouble;
                else if (stored_flags && !lqual)
                    conflict = true;
                // A compressed block holds 4-byte values without flags only.
                if (stored_method != 0 && (stored_double || stored_flags)) conflict = true;
            }
            if (conflict) {
                lines(1, {"", " *****TOV*** ZSRTS:  ERROR  - Attempting  to store",
                          " a different type of data set than what already exists.",
                          " Pathname: " + path, ""});
                return error_end(TYPE_CONFLICT);
            }
            if (words > BLOCK_WORDS) {
                lines(1, {"",
                          " *****TOV*** ZSRTS:  ERROR  - Insufficent internal memory to store data",
                          Line(" NVALS: ").i(nvals, 8).str(), " Pathname: " + path, ""});
                return error_end(BLOCK_TOO_LARGE);
            }
            // An uncompressed block of the same layout takes the new values where it lies. Its
            // stored length must be the layout's, or the words written would not be its own.
            const bool in_place = found && stored_method == 0 && method == 0 &&
                                  stored_flags == lqual && !stored_double && !ldouble &&
                                  iplan == REPLACE && (nuhead == -1 || nuhead == stored_uhead) &&
                                  stored_data == stored_words;

            // These stay 0 unless compression succeeds, and then mean a record without compression
            // header, stored as plain words.
            int nchead = 0, nrb = 0, used_method = 0;
            if (!in_place) {
                bool have = false;
                if (found && !covered) {
                    const int data_address = info[TOVCAT::info_data_address(nw)];
                    const int data_length = info[TOVCAT::info_data_length(nw)];
                    if (stored_method != 0) {
                        // The status starts as a failure, so a header or data too long for the
                        // buffers is reported as an error without calling the uncompression.
                        int n = 0, ust = TOVCOMP::DATA_BEYOND_ROOM;
                        std::vector<float> stored(static_cast<std::size_t>(positions), MISSING);
                        if (chead_fits && data_length >= 0 && data_length <= VALUE_WORDS) {
                            // The compressed words are read into the upper part of the buffer, and
                            // the values they give go into words 1 to positions.
                            ZGTREC(t, &block(COMPRESSED_FIRST), data_length, data_address, false);
                            if (t(IFT::STATUS) != 0) return cannot_store(t(IFT::STATUS));
                            UNCOMPRESS_VALUES(
                                Span1<float>(stored.data(), positions), positions, 1, n,
                                Span1<const std::int32_t>(&block(COMPRESSED_FIRST), VALUE_WORDS),
                                data_length, VALUE_WORDS,
                                Span1<const std::int32_t>(chead.data(), HEADER_ROOM), chead_length,
                                ust);
                        }
                        if (ust != 0) {
                            lines(1, {"", " *** ERROR:  ZSRTSX;  Illegal Data compression scheme",
                                      Line(" Setting:")
                                          .i(method, 6)
                                          .a(";  Min Allowed: 0,  Max: 5")
                                          .str()});
                            return error_end(BAD_COMPRESSION);
                        }
                        // Back into the buffer in the plain layout that the merge expects.
                        for (int k = 1; k <= positions; ++k)
                            block(k) = float_word(stored[static_cast<std::size_t>(k - 1)]);
                    } else {
                        if (data_length > VALUE_WORDS) {
                            lines(1,
                                  {"",
                                   " *****TOV*** ZSRTS:  ERROR  - Insufficent internal memory to "
                                   "store data",
                                   Line(" NVALS: ").i(nvals, 8).str(), " Pathname: " + path, ""});
                            return error_end(BLOCK_TOO_LARGE);
                        }
                        // A stored block shorter than its layout reads as missing beyond its end.
                        fill_missing(block, positions, stored_double, stored_flags);
                        if (data_length > 0) ZGTREC(t, &block(1), data_length, data_address, false);
                        if (t(IFT::STATUS) != 0) return cannot_store(t(IFT::STATUS));
                    }
                    have = true;
                }
                if (!have) {
                    // For a block that is new or wholly covered. It uses the final layout, unlike
                    // the read above, whose words come in the stored layout and may be converted
                    // below.
                    fill_missing(block, positions, block_double, block_flags);
                } else if (!stored_double && ldouble) {
                    // Stored 4-byte values take the new 8-byte values' width.
                    std::vector<float> stored(static_cast<std::size_t>(positions));
                    for (int k = 1; k <= positions; ++k)
                        stored[static_cast<std::size_t>(k - 1)] = word_float(block(k));
                    for (int k = 1; k <= positions; ++k)
                        set_double(block, k, stored[static_cast<std::size_t>(k - 1)]);
                } else if (!stored_flags && lqual) {
                    // Stored values without flags are spread into value and flag pairs.
                    std::vector<std::int32_t> stored(static_cast<std::size_t>(positions));
                    for (int k = 1; k <= positions; ++k)
                        stored[static_cast<std::size_t>(k - 1)] = block(k);
                    for (int k = 1; k <= positions; ++k) {
                        block(2 * k - 1) = stored[static_cast<std::size_t>(k - 1)];
                        block(2 * k) = 0;
                    }
                }

                int merge_status = 0;
                // At this point the buffer holds the whole block in its final layout, so the merge
                // has only to place the values from nstart on that fall into it. The plan and the
                // tolerance are dealt with there.
                ZMOVBK(values, dvalues, ldouble, block_double, jqual, lqual, block_flags, nstart,
                       nvals, day, minutes, interval, Span1<std::int32_t>(&block(1), BLOCK_WORDS),
                       positions, block_date, merge_status, merge_plan);
                if (merge_status != 0) return cannot_store(merge_status);

                if (method > 0) {
                    // Tested here and not with the other arguments, because the method may also
                    // come from the stored record or from the file's defaults.
                    if (method > TOVCOMP::MAX_SCHEME) {
                        lines(
                            1,
                            {"", " *** ERROR:  ZSRTSX;  Illegal Data compression scheme",
                             Line(" Setting:").i(method, 6).a(";  Min Allowed: 0,  Max: 5").str()});
                        return error_end(BAD_COMPRESSION);
                    }
                    const bool differences = method & TOVCOMP::DELTA;
                    // Precision matters to the difference schemes only, so an odd value is let
                    // through for the others.
                    if (differences && (block_precision < TOVCOMP::MIN_PRECISION ||
                                        block_precision > TOVCOMP::MAX_PRECISION)) {
                        lines(1,
                              {"", " *** ERROR:  ZSRTSX;  Illegal Data Compression Precision Value",
                               Line(" Value:")
                                   .i(block_precision, 6)
                                   .a(";  Min Allowed: -6,  Max: 6")
                                   .str()});
                        return error_end(BAD_PRECISION);
                    }
                    // A significant-digit scheme has 2 whatever was asked. Otherwise 2 is passed
                    // only when the caller or the settings asked for two bytes, and 0 when they
                    // did not.
                    const int width = (method & TOVCOMP::SIGDIGIT) ? 2 : (block_two_bytes ? 2 : 0);
                    TOVMSG::put(9, compression_line("Compression Set, Scheme:", method,
                                                    block_two_bytes, block_precision,
                                                    block_base_given, block_base, ",  Precision:"));
                    std::vector<float> vals(static_cast<std::size_t>(positions));
                    for (int k = 1; k <= positions; ++k)
                        vals[static_cast<std::size_t>(k - 1)] = word_float(block(k));
                    int cstatus = 0;
                    auto attempt = [&](int scheme) {
                        // Base and width are handed over as fresh copies, so a second attempt
                        // starts from the same settings even if the first changed them.
                        float b = block_base;
                        int w = width;
                        COMPRESS_VALUES(Span1<const float>(vals.data(), positions), positions,
                                        scheme, b, block_base_given, w, block_precision,
                                        Span1<std::int32_t>(&block(COMPRESSED_FIRST), VALUE_WORDS),
                                        nrb, VALUE_WORDS,
                                        Span1<std::int32_t>(chead.data(), HEADER_ROOM), nchead,
                                        HEADER_ROOM, cstatus);
                        TOVMSG::put(9, Line()
                                           .col(5)
                                           .a("Compression;  NRB:")
                                           .i(nrb, 6)
                                           .a("  NCHEAD:")
                                           .i(nchead, 6)
                                           .a(", STATUS:")
                                           .i(cstatus, 6));
                        return scheme;
                    };
                    int scheme = attempt(method);
                    // Schemes 3 and 5 get a second chance with REPEAT alone; after a failure with
                    // another scheme the block is stored uncompressed.
                    if (cstatus != 0 && (method == 3 || method == 5))
                        scheme = attempt(TOVCOMP::REPEAT);
                    // Compression must also pay. For 744 positions, a header of 12 and 400 data
                    // words are taken, being 412 together; a total of 744 or more is not, and the
                    // warning then shows -1 because the scheme itself reported no error.
                    if (cstatus == 0 && nrb > 0 && nchead + nrb < positions) {
                        used_method = scheme;
                    } else {
                        lines(2, {Line(" -----TOV---ZSRTSX;  WARNING:  Unable to Compress Data.  "
                                       "Status:")
                                      .i(cstatus != 0 ? cstatus : -1, 6)
                                      .str(),
                                  " Pathname: " + block_path});
                        // The lengths of the useless attempt must go, or the record would be laid
                        // out with a compression header it does not have.
                        nchead = 0;
                        nrb = 0;
                    }
                }
            }

            // The record: internal header, user header and data.
            std::int32_t internal[INTERNAL_HEADER_WORDS] = {offset, 0, 0, 0, 0, L.time_zone};
            PUT_CHARACTERS(Text<8>(cunits).view(), 1, 8, &internal[1], 1);
            PUT_CHARACTERS(Text<8>(ctype).view(), 1, 8, &internal[3], 1);
            const int record_uhead = nuhead >= 0 ? nuhead : (found ? stored_uhead : 0);
            std::vector<std::int32_t> carried;
            // The stored user header must be fetched before ZOWRIT, which may move the record or
            // shift its parts. A block updated in place keeps it where it is and needs no copy.
            if (!in_place && found && nuhead < 0 && stored_uhead > 0) {
                carried.resize(static_cast<std::size_t>(stored_uhead));
                ZGTREC(t, carried.data(), stored_uhead, info[TOVCAT::info_uhead_address(nw)],
                       false);
            }
            const int data_words = used_method != 0 ? nrb : words;
            if (in_place) {
                int update_status = 0;
                // Writes the values straight to the stored data, which is why the data write
                // further down is skipped for such a block.
                ZUPRTS(t, day, minutes, interval, block_date, nstart, positions, nvals, values,
                       jqual, lqual, iplan, update_status);
                if (update_status != 0) return error_end(UPDATE_FAILED);
            } else {
                // Set again for each block, because ZNWRIT and ZOWRIT reset the description when
                // they are done.
                L.data_type = block_double ? DOUBLE_BLOCK_TYPE : BLOCK_TYPE;
                L.series_word = used_method;
                L.quality = block_flags ? 1 : 0;
                // Readers of the entry thus find the number of positions even when the stored data
                // length counts compressed words or flags.
                L.logical_length = positions;
                t(IFT::NEXT_FREE) = perm(t, PERM::FILE_SIZE);
                if (!found)
                    ZNWRIT(t, block_path, nblock_path, INTERNAL_HEADER_WORDS, nchead, record_uhead,
                           data_words);
                else
                    ZOWRIT(t, block_path, nblock_path, INTERNAL_HEADER_WORDS, nchead, record_uhead,
                           data_words);
                if (t(IFT::STATUS) != 0) return cannot_store(t(IFT::STATUS));
            }
            // Written after an update in place too, as offset, units or type may differ from those
            // stored. info points into the library state, so after ZNWRIT or ZOWRIT it shows the
            // new addresses.
            ZPTREC(t, internal, INTERNAL_HEADER_WORDS, info[TOVCAT::info_ihead_address(nw)], false);
            if (nchead > 0)
                ZPTREC(t, chead.data(), nchead, info[TOVCAT::info_chead_address(nw)], false);
            // A header from the caller comes first, then the stored one carried over. With nuhead
            // 0 neither is written, and the record was laid out without one.
            if (nuhead > 0) {
                (void)iuhead(nuhead); // the caller's array holds the words announced
                ZPTREC(t, &iuhead(1), nuhead, info[TOVCAT::info_uhead_address(nw)], false);
            } else if (!carried.empty())
                ZPTREC(t, carried.data(), static_cast<int>(carried.size()),
                       info[TOVCAT::info_uhead_address(nw)], false);
            if (!in_place)
                ZPTREC(t, &block(used_method != 0 ? COMPRESSED_FIRST : 1), data_words,
                       info[TOVCAT::info_data_address(nw)], false);
            if (TOVMSG::at(3)) {
                if (L.col80)
                    TOVMSG::put(" --ZWRITE: " + block_path);
                else
                    TOVMSG::put(Line(" -----TOV---ZWRITE Unit")
                                    .i(unit, 4)
                                    .a("; Vers.")
                                    .i(info[TOVCAT::info_version(nw)], 5)
                                    .a(":  ")
                                    .a(block_path));
            }
        }
        // Catches a failure in the writes just made, so the loop does not go on to the next block
        // after one.
        if (t(IFT::STATUS) != 0) return cannot_store(t(IFT::STATUS));
        // Ends when the values are used up, or by date when no further block can hold one. The
        // date test bounds the loop even if nstart has not reached the end.
        if (nstart > nvals || next_date > last_block_date) break;
        ZBDUMP(t, 2);
    }
    finish();
}

void STORE_REGULAR_TS_FULL(Ifltab& t, std::string_view cpath, std::string_view cdate,
                           std::string_view ctime, int nvals, Span1<const float> values,
                           Span1<const std::int32_t> jqual, bool lqual, std::string_view cunits,
                           std::string_view ctype, Span1<std::int32_t> iuhead, int nuhead,
                           int iplan, int icomp, float basev, bool lbasev, bool ldhigh, int nprec,
                           int& istat) {
    // The 4-byte form: ldouble is false, so the empty dvalues is only a placeholder.
    ZSRTSX(t, cpath, cdate, ctime, nvals, false, values, Span1<const double>(), jqual, lqual,
           cunits, ctype, iuhead, nuhead, iplan, icomp, basev, lbasev, ldhigh, nprec, istat);
}

void STORE_REGULAR_TS(Ifltab& t, std::string_view cpath, std::string_view cdate,
                      std::string_view ctime, int nvals, Span1<const float> values,
                      std::string_view cunits, std::string_view ctype, int iplan, int& istat) {
    auto& L = TOVLIB::S;
    // Passes -1 for the user header, which keeps the stored one, and takes the compression
    // settings left in the library state for the next store.
    STORE_REGULAR_TS_FULL(t, cpath, cdate, ctime, nvals, values, Span1<const std::int32_t>(), false,
                          cunits, ctype, Span1<std::int32_t>(), -1, iplan, L.next_compression,
                          L.next_base, L.next_base_given, L.next_two_bytes, L.next_precision,
                          istat);
    // The settings applied to this store; the precision stays for the next.
    L.next_compression = 0;
    L.next_base = 0.0f;
    L.next_base_given = false;
    L.next_two_bytes = false;
}

void ZPTDTS(Ifltab& t, std::string_view ca, int na, std::string_view cb, int nb,
            std::string_view cc, int nc, std::string_view cf, int nf, int juls, int istime,
            int jule, int ietime, int intl, Span1<std::int32_t> ihead, int nhead, int,
            Span1<const float> values, int& nvals, std::string_view cunits, std::string_view ctype,
            int& istat) {
    // istat carries the plan in and the status out: -1 to -4 mean plans 1 to 4, so -3 gives 3, and
    // other values give 0. It must be read before anything sets it.
    const int iplan = istat >= -4 && istat <= -1 ? -istat : 0;
    Text<PART_LENGTH> e_part;
    int minutes = intl, per_block = 0, direction = 2;
    INTERVAL_NAME_MINUTES(minutes, e_part, per_block, direction);
    if (direction != 0) {
        lines(1, {"", " -----Tov---ZPTDTS;  ERROR:  Unrecognizable Time Interval",
                  Line(" Interval Specified:").i(intl, 6).str(), ""});
        istat = BAD_INTERVAL;
        return;
    }
    std::string cpath(TOVFMT::MAX_PATHNAME, ' ');
    int npath = 0;
    // The date part is left empty, because ZSRTSX puts each block's date in its place.
    FORM_PATHNAME_PARTS(ca, na, cb, nb, cc, nc, "", 0, e_part.view(), TRIMMED_LENGTH(e_part.view()),
                        cf, nf, cpath, npath);
    cpath.resize(static_cast<std::size_t>(npath));
    int start_day = 0, start_minutes = 0, end_day = 0, end_minutes = 0;
    // Only the date and time texts need the normal form; the count of values below works from the
    // days and minutes as given.
    NORMALIZE_DAY_MINUTES(juls, istime, start_day, start_minutes);
    NORMALIZE_DAY_MINUTES(jule, ietime, end_day, end_minutes);
    Text<9> start_date, end_date;
    int n = 0;
    DAYNUM_TO_DATE_TEXT(start_day, BLOCK_DATE_STYLE, start_date, n);
    DAYNUM_TO_DATE_TEXT(end_day, BLOCK_DATE_STYLE, end_date, n);
    Text<4> start_time, end_time;
    MINUTES_TO_TIME_TEXT(start_minutes, start_time);
    MINUTES_TO_TIME_TEXT(end_minutes, end_time);
    // Both ends count: hourly values from minute 60 to minute 1440 of one day are 23 periods apart
    // and make 24 values. An end before the start can bring the count below 1, which is refused.
    nvals = PERIODS_BETWEEN(intl, false, juls, istime, jule, ietime) + 1;
    if (nvals < 1) {
        TOVMSG::put("");
        TOVMSG::put(" -----Tov---ZPTDTS;  ERROR:  Illegal Time Window Given");
        TOVMSG::put(Line(" Number of Values:").i(nvals, 6));
        TOVMSG::put(Line(" Starting Date: ")
                        .a(start_date.view())
                        .a(",  Time: ")
                        .a(start_time.view())
                        .i(juls, 8));
        TOVMSG::put(
            Line(" Ending Date: ").a(end_date.view()).a(",  Time: ").a(end_time.view()).i(jule, 8));
        TOVMSG::put("");
        istat = BAD_DATE;
        return;
    }
    // User header words start at word 22 of ihead: with nhead 30, words 22 to 30 are stored, 9 in
    // all. With 21 or fewer the length is 0, so a rewritten block loses its stored user header
    // instead of keeping it.
    const int nuhead = std::max(0, nhead - 21);
    // A compression of 0 names no scheme, so a block keeps its stored scheme or takes the file's
    // default.
    STORE_REGULAR_TS_FULL(t, cpath, start_date.view(), start_time.view(), nvals, values,
                          Span1<const std::int32_t>(), false, cunits, ctype,
                          nuhead > 0 ? ihead.sub(22, nuhead) : Span1<std::int32_t>(), nuhead, iplan,
                          0, 0.0f, false, false, 0, istat);
}
