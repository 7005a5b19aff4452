/*
 * Text, lookup and file helpers shared by the results writer, most of them independent of each
 * other. The tabular file routines are the exception: opening fixes the block layout in shared
 * module data, writing relies on it, and closing reports writes that fail late. The switch
 * routines likewise share one small table. File failures here end the run through STOP_ON_ERROR,
 * so callers get no status to check.
 */
#include "ombrel/utilities.hpp"

#include "ombrel/files.hpp"
#include "ombrel/table_app.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "tovlib/text_utils.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace ombrel {

int LCHAR(std::string_view text) {
    // The minimum of 1 gives DLMSGBOX one blank to centre on an empty line: at width 45 that is 21
    // blanks on either side of it.
    return std::max(LAST_NONBLANK(text), 1);
}

void WSCREEN(int, std::string_view, int) {}

void FORMPT(TextRef text, TextRef part, int maximum, int& length) {
    LEFT_JUSTIFY(text);
    length = std::min(maximum, TRIMMED_LENGTH(text.view()));
    // A negative maximum would otherwise turn into a huge size in the cast below and copy the
    // whole text.
    if (length < 0) length = 0;
    part.assign(text.view().substr(0, static_cast<std::size_t>(length)));
}

void WRCENT(int unit, std::string_view text, int width) {
    const int L = TRIMMED_LENGTH(text);
    // b is a 1-based column: a text of 20 in a width of 80 gives b = 30, hence 29 leading blanks.
    // A text as wide as the field or wider starts in column 1.
    const int b = width > L ? std::max(1, (width - L) / 2) : 1;
    rt::write(unit, "(A)",
              std::string(static_cast<std::size_t>(b - 1), ' ') +
                  std::string(text.substr(0, static_cast<std::size_t>(L))));
}

void WRCENT_ALL(int unit, std::string_view text) {
    rt::write_list(unit, std::string(text));
}

void BLKDEL(TextRef text, int& n) {
    n = std::clamp(n, 0, text.len());
    int k = 0;
    // Packing in place works because k cannot pass i: "A B C" with n = 5 becomes "ABC" and n = 3.
    for (int i = 1; i <= n; ++i)
        if (text(i) != ' ') text(++k) = text(i);
    for (int i = k + 1; i <= n; ++i) text(i) = ' ';
    n = k;
}

// X must ascend. With X = 0, 10 and Y = 5, 25, x = 4 gives 5 + 0.4 * 20 = 13, and x = 12 gives 29
// with flag 1. An x below the table is also extrapolated, along the first interval, but flag stays
// 0.
float HINT(int& index, Span1<const float> X, Span1<const float> Y, int n, float x, int& flag) {
    flag = 0;
    if (n <= 0) return 0.0f;
    if (n == 1) return Y(1);
    // A usable index is kept so that rising lookups carry on from the last interval; a smaller x
    // restarts the search at 1.
    if (index < 1 || index >= n || x < X(index)) index = 1;
    while (index < n - 1 && x > X(index + 1)) ++index;
    if (x > X(n)) flag = 1;
    const float dx = X(index + 1) - X(index);
    // Two equal X values form a step: the upper Y is returned instead of dividing by zero.
    if (dx == 0.0f) return Y(index + 1);
    return Y(index) + (x - X(index)) / dx * (Y(index + 1) - Y(index));
}

void NEW_EXTENSION(TextRef old_name, std::string_view extension, std::string& new_name) {
    LEFT_JUSTIFY(old_name);
    std::string name(old_name.view().substr(
        0, static_cast<std::size_t>(std::max(TRIMMED_LENGTH(old_name.view()), 0))));
    const std::size_t dot = name.find('.');
    const std::string ext(extension.substr(0, 3));
    if (dot == std::string::npos) {
        new_name = name + "." + ext;
        return;
    }
    // Text beyond the three replaced characters is kept: "proj.c01.dat" with "p01" gives
    // "proj.p01.dat".
    std::string tail = dot + 4 <= name.size() ? name.substr(dot + 4) : std::string();
    new_name = name.substr(0, dot + 1) + ext + tail;
}

void RENAME_FILE(std::string_view old_name, std::string_view new_name) {
    const std::string from(old_name), to(new_name);
    // The target goes first because renaming onto an existing file fails on some platforms. The
    // result is ignored, as there may be no such file.
    std::remove(to.c_str());
    if (std::rename(from.c_str(), to.c_str()) != 0)
        STOP_ON_ERROR("Error!  Unable to rename " + from + " to " + to + ".");
}

void WRITE_BLANK_LINES(int unit, int n) {
    for (int i = 0; i < n; ++i) rt::write(unit, "(A1)", " ");
}

void ERRT1(int nhy, int mmor) {
    STOP_ON_ERROR(rt::format("(A,A,I4,A,I4)", "ERROR - TOO MANY HYDROGRAPHS;", " NHY =", nhy,
                             "; MMOR =", mmor));
}

namespace TABULAR {
namespace {
rt::ModuleStore<Module> module;
} // namespace
Module& data() {
    return module;
}
} // namespace TABULAR

void OPEN_TABULAR_FILE(int n, std::string_view file_name) {
    TABULAR::Module& t = TABULAR::data();
    t.values = std::max(n, 0);
    if (t.values <= TABULAR::BLOCK_VALUES) {
        t.blocks = 1;
        t.block_values = t.values;
    } else {
        // Both divisions round up: 20000 values give 3 blocks of 6667, and the last block holds
        // 6666.
        t.blocks = (t.values + TABULAR::BLOCK_VALUES - 1) / TABULAR::BLOCK_VALUES;
        t.block_values = (t.values + t.blocks - 1) / t.blocks;
    }
    rt::OpenOptions o;
    o.file = std::string(file_name);
    o.status = rt::OpenStatus::Unknown;
    o.access = rt::Access::Direct;
    o.form = rt::Form::Unformatted;
    // The record length stays at least 4 bytes, even when n is 0.
    o.recl = 4L * std::max(t.block_values, 1);
    if (rt::open_unit(UNIT::TABULAR, o) != 0)
        STOP_ON_ERROR("Error!  Unable to open the tabular file " + o.file + ".  " +
                      rt::last_error());
}

void WRITE_TABULAR_FILE_RECORD(int record, Span1<const float> values, int n) {
    const TABULAR::Module& t = TABULAR::data();
    n = std::min(n, t.values);
    if (t.blocks == 1) {
        if (rt::write_direct(UNIT::TABULAR, record, &values(1), 4u * static_cast<unsigned>(n)) != 0)
            STOP_ON_ERROR("Error!  Unable to write the tabular file.  " + rt::last_error());
        return;
    }
    // With 3 blocks, logical record 1 fills direct records 4 to 6. A shorter n ends the loop early
    // and leaves the remaining blocks unwritten.
    for (int b = 1; b <= t.blocks; ++b) {
        const int first = (b - 1) * t.block_values + 1;
        const int count = std::min(t.block_values, n - first + 1);
        if (count <= 0) break;
        if (rt::write_direct(UNIT::TABULAR, static_cast<long>(record) * t.blocks + b,
                             &values(first), 4u * static_cast<unsigned>(count)) != 0)
            STOP_ON_ERROR("Error!  Unable to write the tabular file.  " + rt::last_error());
    }
}

void CLOSE_TABULAR_FILE() {
    // The last records reach the file at its close: a failure there is a failed write.
    if (rt::close_unit(UNIT::TABULAR) != 0)
        STOP_ON_ERROR("Error!  Unable to write the tabular file.  " + rt::last_error());
}

namespace CL_SWITCHES {
namespace {
rt::ModuleStore<Module> module;
} // namespace
Module& data() {
    return module;
}
} // namespace CL_SWITCHES

// Only the first letter after an optional "/" or "-" counts, in either case: "/x", "-X" and "x"
// ask for the same switch.
bool CL_PARAM(std::string_view switch_text, std::string_view) {
    std::string_view s = switch_text;
    if (!s.empty() && (s.front() == '/' || s.front() == '-')) s.remove_prefix(1);
    if (s.empty()) return false;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s.front())));
    return CL_SWITCHES::data().switches.find(letter) != std::string::npos;
}

void CL_CLOSE() {
    CL_SWITCHES::data().switches.clear();
}

void DBOOT(std::string_view) {
    CL_SWITCHES::data().bootstrap = true;
}

} // namespace ombrel
