/*
 * Builds text lines in memory at fixed columns and sends them to numbered units, with error
 * reports and a word-by-word dump built on top. The line builder keeps a string and a write
 * position, and its number and logical edits all end in the plain text append. Reports go to the
 * unit held in the shared library state, and each line passes through one writer that falls back
 * to standard error. A file error is first explained and perhaps renumbered, then handed to the
 * general reporter, which either marks the file table and returns or ends the process.
 */
#include "tovlib/tov_messages.hpp"

#include "platform/worker.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace TOVMSG {

// Turns a 1-based column into the 0-based position: col(5) gives 4, and anything below 1 gives 0.
// Moving right past the end pads with blanks; moving left keeps the text, which later appends then
// overwrite.
Line& Line::col(int n) {
    pos_ = n > 1 ? static_cast<std::size_t>(n - 1) : 0;
    if (s_.size() < pos_) s_.resize(pos_, ' ');
    return *this;
}

// Overwrites from the current position and grows the string only when the text runs past its end,
// so the resize must come before the copy.
Line& Line::a(std::string_view s) {
    if (s_.size() < pos_ + s.size()) s_.resize(pos_ + s.size(), ' ');
    std::copy(s.begin(), s.end(), s_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ += s.size();
    return *this;
}

// Numbers and logicals are edited by the run time's formatted output, as every other
// formatted line of the system.
Line& Line::i(long long v, int w) {
    // The format is built per call: width 5 gives "(I5)".
    return a(rt::format("(I" + std::to_string(w) + ")", static_cast<std::int64_t>(v)));
}

Line& Line::f(double v, int w, int d) {
    return a(rt::format("(F" + std::to_string(w) + "." + std::to_string(d) + ")", v));
}

Line& Line::l(bool v, int w) {
    return a(rt::format("(L" + std::to_string(w) + ")", v));
}

std::string list_line(std::string_view text) {
    return rt::list_text(text);
}

std::string list_line(std::string_view text, long long v) {
    return rt::list_text(text, static_cast<std::int64_t>(v));
}

std::string list_line(std::string_view text, long long v1, long long v2) {
    return rt::list_text(text, static_cast<std::int64_t>(v1), static_cast<std::int64_t>(v2));
}

bool at(int level) {
    return TOVLIB::S.message_level >= level;
}

// The unit is read from the library state on each call, so a changed message unit applies from the
// next line.
void put(std::string_view line) {
    put_unit(TOVLIB::S.message_unit, line);
}

// The second write is skipped when the failing unit is already the diagnostics unit, and its own
// result is ignored.
void put_unit(int unit, std::string_view line) {
    // Every line of the library leaves through here. Unit 6 is standard error; other units are
    // files the calling program opened. A line for a unit that cannot take it goes to standard
    // error rather than nowhere.
    if (rt::write_record_text(unit, line) != 0 && unit != rt::UNIT_DIAGNOSTICS)
        rt::write_record_text(rt::UNIT_DIAGNOSTICS, line);
}

} // namespace TOVMSG

void TOV_STOP_PROGRAM(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) TOVMSG::put_unit(rt::UNIT_DIAGNOSTICS, line);
    // The lines already written to a message unit the program opened must reach its file; the
    // library's own buffers are deliberately not written: this is an abnormal end.
    rt::flush_units(TOVLIB::S.message_unit);
    // What the program must close at any end (its HDF5 output) is closed all the same.
    plat::run_program_end_routines();
    // _Exit runs no exit handlers or static destructors, so C streams still holding text must be
    // flushed here first.
    std::fflush(nullptr);
    std::_Exit(1);
}

void REPORT_LIBRARY_ERROR(Ifltab& t, int code, std::string_view routine, int value1, int value2,
                          std::string_view text) {
    // The values and the text identify the failure for a reader of the code; they are not
    // written.
    (void)value1;
    (void)value2;
    (void)text;
    auto& L = TOVLIB::S;
    TOVMSG::put(TOVMSG::Line(" Error Code").i(code, 5).a(",  occuring in subroutine ").a(routine));
    // A pathname of trimmed length 0 still gives n = 1; substr from 0 accepts that even on an
    // empty view.
    const int n = std::max(1, TRIMMED_LENGTH(L.last_pathname.view()));
    TOVMSG::put(" Last Pathname Accessed: " +
                std::string(L.last_pathname.view().substr(0, static_cast<std::size_t>(n))));
    // On this path control goes back to the caller, which must be ready to carry on with a file
    // table now marked read-only.
    if (L.no_abort) {
        TOVMSG::put("");
        TOVMSG::put(" ----TOV:  File place in read access mode only.");
        t(IFT::READ_ONLY) = 1;
        t(IFT::STATUS) = code;
        return;
    }
    TOV_STOP_PROGRAM({});
}

// Code 5 is split by the table's open word: 4 to 8 is reported as 300, any other value as 70. So 6
// becomes 300 and 0 becomes 70. Codes 11 and 100 keep their number, and other codes go on without
// extra lines.
void REPORT_FILE_ERROR(Ifltab& t, int code, std::string_view caller, std::string_view record,
                       int npath_supplied, int npath_read, std::string_view path_read) {
    using TOVMSG::Line;
    // Clamps a length that may not fit the text: for 20 characters, n = 500 gives 20, and n = 0 or
    // a negative n gives 1. Without the lower bound a negative n would become a huge unsigned
    // count.
    auto cut = [](std::string_view s, int n) {
        const int k = std::max(1, std::min(static_cast<int>(s.size()), n));
        return std::string(s.substr(0, static_cast<std::size_t>(k)));
    };
    int reported = code;
    std::string_view text;
    if (code == 5) {
        const int version = t(IFT::OPEN);
        TOVMSG::put("");
        if (version >= 4 && version <= 8) {
            TOVMSG::put(" -----TOV***  Error:  Incorrect TOV Version ");
            TOVMSG::put(Line(" Version:").i(version, 7).a(",   Called from Subroutine ").a(caller));
            reported = 300;
        } else {
            TOVMSG::put(" -----TOV***  Error:  TOV File Not Opened, or Invalid IFLTAB Array ***");
            TOVMSG::put(
                Line(" IFLTAB(1):").i(version, 7).a(",   Called from Subroutine ").a(caller));
            reported = 70;
        }
    } else if (code == 11) {
        TOVMSG::put("");
        TOVMSG::put(" -----TOV***  Error:  TOV Data Base File is Damaged ***");
        TOVMSG::put(" A file pointer points to an invalid data area.");
        TOVMSG::put(" Record: " + cut(record, npath_supplied));
        TOVMSG::put(" Squeeze the file with TovUTL to recover file");
        TOVMSG::put(Line(" Pathname Length supplied:")
                        .i(npath_supplied, 4)
                        .a("  Read from file:")
                        .i(npath_read, 8));
        TOVMSG::put(" Pathname read: " + cut(path_read, npath_read));
        text = "Damaged File";
    } else if (code == 100) {
        TOVMSG::put("");
        TOVMSG::put(" -----TOV***  Error:  TOV Data Base File is Damaged ***");
        TOVMSG::put(" An invalid value was found in the main section of the file.");
        TOVMSG::put(" Squeeze the file with TovUTL to recover file");
        text = "Bad KTABLE value";
    }
    REPORT_LIBRARY_ERROR(t, reported, caller, 0, 0, text);
}

void RECORD_DUMP(int unit, const std::int32_t* words, int addr, int n) {
    using TOVMSG::Line;
    // Headings are placed to suit the widths used below: "Large Int" ends in column 46, where the
    // 16-wide integer ends, and "Char" starts in 48 with the characters.
    TOVMSG::put_unit(unit, Line()
                               .col(5)
                               .a("Address")
                               .col(16)
                               .a("Rec Word  Offset")
                               .col(38)
                               .a("Large Int")
                               .col(48)
                               .a("Char")
                               .col(61)
                               .a("Real")
                               .col(69)
                               .a("Small Ints")
                               .col(85)
                               .a("Bytes")
                               .str());
    for (int i = 1; i <= n; ++i) {
        const std::int32_t w = words[i - 1];
        const int a = addr + i - 1;
        int slot = 0, word = 0;
        ADDRESS_TO_SLOT(a, slot, word);
        std::string chars(4, ' ');
        int bytes[4];
        for (int k = 1; k <= 4; ++k) {
            bytes[k - 1] = GET_BYTE(&w, k);
            // Codes outside 32 to 126 show as a tilde, so control characters cannot break up the
            // line.
            chars[static_cast<std::size_t>(k - 1)] =
                (bytes[k - 1] < 32 || bytes[k - 1] > 126) ? '~' : static_cast<char>(bytes[k - 1]);
        }
        const auto u = static_cast<std::uint32_t>(w);
        // A top byte of 254 or 255 covers the integers from -33554432 to -1, which as reals would
        // be huge negative values or not numbers; a filler takes the place of the real field.
        const unsigned top = u >> 24;
        std::string real_text;
        if (top == 254 || top == 255)
            real_text = "============";
        else
            real_text = Line().f(std::bit_cast<float>(u), 12, 2).str();
        // The low half is listed before the high half, both signed: 65538 gives 2 and 1, and 65535
        // gives -1 and 0.
        const auto low = static_cast<std::int16_t>(u & 0xFFFFu);
        const auto high = static_cast<std::int16_t>(u >> 16);
        Line line(" ");
        // The index in parentheses has three places, so from 1000 on it prints as stars while the
        // address stays readable.
        line.i(a, 10).i(slot, 8).i(word, 4).a("  (").i(i, 3).a(")").i(w, 16).x().a(chars).x().a(
            real_text);
        line.x().i(low, 8).i(high, 8).x();
        for (int b : bytes) line.i(b, 4);
        TOVMSG::put_unit(unit, line.str());
    }
}

void WRITE_WRAPPED(int unit, std::string_view message, int width) {
    // Each piece is written as its own record, so the fallback to standard error is decided line
    // by line.
    for (const std::string& line : WRAPPED_LINES(message, width)) TOVMSG::put_unit(unit, line);
}
