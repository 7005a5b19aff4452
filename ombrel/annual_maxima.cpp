/*
 * Turns the annual maximum file into ranked listing tables and probability curves in a second Tov
 * file. ANNUAL_MAXIMUM opens the unit and makes a first pass that only counts the year blocks; the
 * tables and the curves then each read the file again from its start through READ_AM_HEADER. The
 * year count of the first pass sets how far both later passes read, so it must run before either.
 * Header, selections, groups and the open Tov table are shared through AMAX::data(), while the
 * maxima themselves stay local to each pass. Both outputs rank their values with
 * PLOTTING_POSITIONS, which rests on an index heapsort that leaves the values in year order.
 */
#include "ombrel/annual_maxima.hpp"

#include "ombrel/files.hpp"
#include "ombrel/profile_writer.hpp"
#include "ombrel/table_app.hpp"
#include "ombrel/utilities.hpp"
#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "tovlib/tov.hpp"
#include "tovlib/tov_messages.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ombrel {

namespace AMAX {
namespace {
rt::LazyModuleStore<Module> module;
} // namespace
Module& data() {
    return module();
}
} // namespace AMAX

namespace {

constexpr std::string_view C_STAGE = "PROB-MAX STAGE";
constexpr std::string_view C_FLOW = "PROB-MAX FLOW";

// Takes rt::last_error() into the message, so it belongs directly after the read that failed,
// before another runtime call can replace that text.
[[noreturn]] void amx_error(const std::string& what) {
    stop_with_message("Error!  Unable to read " + what + " of the annual maximum file " +
                          std::string(FILE_NAME::OUT_AMX) + ".  " + rt::last_error(),
                      "Error!  Unable to read the annual maximum file, OUT.AMX.");
}

// For a record that was read whole but whose contents break a rule; no system error is added,
// unlike amx_error.
[[noreturn]] void amx_invalid(const std::string& what) {
    stop_with_message("Error!  The annual maximum file " + std::string(FILE_NAME::OUT_AMX) + " " +
                          what,
                      "Error!  Invalid annual maximum file, OUT.AMX.");
}

// With status_out the caller judges the status and must not use the bytes when it is not zero.
// Without it a failed read, the end of the file included, stops the run here, so the bytes
// returned are those of a complete read.
std::vector<unsigned char> read_record(std::size_t n, const std::string& what, int* status_out) {
    std::vector<unsigned char> b(n);
    const int status = rt::read_unformatted(UNIT::OUT_AMX, b.data(), n);
    if (status_out) {
        *status_out = status;
        return b;
    }
    if (status != 0) amx_error(what);
    return b;
}

template <std::size_t N> void get_text(Text<N>& t, const unsigned char* p) {
    std::copy_n(reinterpret_cast<const char*>(p), N, t.data());
}

// Decodes by fixed offsets within the 44 bytes: the name at 0 to 11, then 4-byte little-endian
// words. The fourth and eighth words (bytes 24 to 27 and 40 to 43) are stepped over, which is why
// the offsets jump from w + 8 to w + 16.
void read_location(AMAX::Location& l, const std::string& what) {
    const auto b = read_record(AMAX::LOCATION_BYTES, what, nullptr);
    get_text(l.name, b.data());
    const unsigned char* w = b.data() + AMAX::NAME_LENGTH;
    l.stage = rt::get_f32le(w);
    l.flow_at_stage = rt::get_f32le(w + 4);
    l.stage_date = rt::get_i32le(w + 8);
    l.flow = rt::get_f32le(w + 16);
    l.stage_at_flow = rt::get_f32le(w + 20);
    l.flow_date = rt::get_i32le(w + 24);
}

// The one read that accepts the end of the file, since a file may end only between year blocks. A
// false `end` means the year is valid; at the end the value is 0 and must not be used.
std::int32_t read_year(bool& end) {
    int status = 0;
    const auto b = read_record(4, "", &status);
    end = status == rt::IOSTAT_END;
    if (status != 0 && !end) amx_error("a year record");
    return end ? 0 : rt::get_i32le(b.data());
}

// Month, day and year of a date coded year x 10000 + month x 100 + day.
void decode_date(std::int32_t code, int& month, int& day, int& year) {
    // Integer division strips the lower digits: 19970103 gives year 1997, then 199701 % 100 = 1
    // for the month and 3 for the day.
    year = code / 10000;
    month = code / 100 % 100;
    day = code % 100;
}

// Entry i of `rows` must belong to entry i of `years`, because one index looks up both. `flows`
// chooses the ranked quantity; the other one is printed as its associated value.
void stage_table(const std::vector<std::int32_t>& years, const std::vector<AMAX::Location>& rows,
                 bool flows) {
    const int n = static_cast<int>(rows.size());
    std::vector<float> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = flows ? rows[static_cast<std::size_t>(i)].flow
                                                    : rows[static_cast<std::size_t>(i)].stage;
    std::vector<int> index;
    std::vector<float> positions;
    PLOTTING_POSITIONS(index, positions, values, n);
    rt::write(UNIT::LISTING, "(/)");
    Text<AMAX::NAME_LENGTH> name = rows.empty() ? Text<AMAX::NAME_LENGTH>() : rows[0].name;
    rt::write(UNIT::LISTING, "(9X,A,A,/)",
              flows ? "Annual Maximum Flow at " : "Annual Maximum Stage at ",
              std::string(name.trimmed()));
    rt::write(UNIT::LISTING, "(5A8,4X,A10)", " ", " ", "Max ", "Prob", "Assoc");
    rt::write(UNIT::LISTING, "(5A8,4X,A10)", "Rank", "Year", flows ? "Flow" : "Elev", "  % ",
              flows ? "Elev" : "Flow", "Date   ");
    rt::write(UNIT::LISTING, "(5A8,4X,A10)", "****", "****", "****", "****", "*****", "**********");
    for (int r = 1; r <= n; ++r) {
        // The index runs ascending, so its end holds the largest: with n = 3, rank 1 reads entry 2
        // and rank 3 reads entry 0. Its entries count from 1, hence the i - 1 below.
        const int i = index[static_cast<std::size_t>(n - r)]; // from the largest down
        const AMAX::Location& l = rows[static_cast<std::size_t>(i - 1)];
        int month = 0, day = 0, year = 0;
        decode_date(flows ? l.flow_date : l.stage_date, month, day, year);
        // Positions are stored by row, not by rank, so the row number finds them. The fraction
        // becomes a percentage: the largest of 4 years has 1/5 and prints as 20.000.
        const float position = 100.0f * positions[static_cast<std::size_t>(i - 1)];
        const std::int32_t y = years[static_cast<std::size_t>(i - 1)];
        // Flows print as whole numbers and stages with two decimals, so the two tables need
        // formats with these columns exchanged.
        if (flows)
            rt::write(UNIT::LISTING, "(I8,I8,I8,F8.3,F8.2,4X,I2,'/',I2,'/',I4)", r, y,
                      static_cast<std::int32_t>(std::lround(l.flow)), position, l.stage_at_flow,
                      month, day, year);
        else
            rt::write(UNIT::LISTING, "(I8,I8,F8.2,F8.3,I8,4X,I2,'/',I2,'/',I4)", r, y, l.stage,
                      position, static_cast<std::int32_t>(std::lround(l.flow_at_stage)), month, day,
                      year);
    }
}

} // namespace

void ANNUAL_MAXIMUM(bool tables) {
    {
        rt::OpenOptions o;
        o.file = std::string(FILE_NAME::OUT_AMX);
        o.status = rt::OpenStatus::Old;
        o.form = rt::Form::Unformatted;
        if (rt::open_unit(UNIT::OUT_AMX, o) != 0)
            STOP_ON_ERROR("Error!  Unable to open annual maximum file, OUT.AMX.", rt::last_error());
    }
    READ_AM_HEADER();
    AMAX::Module& a = AMAX::data();
    // The count starts afresh, as the module's data outlives a call.
    a.nrec = 0;
    for (;;) {
        bool end = false;
        read_year(end);
        if (end) break;
        AMAX::Location l;
        // The values are dropped, but reading them checks that each year block is complete: a file
        // cut inside a block stops the run before a table is listed or a curve stored.
        for (int k = 1; k <= a.nloc; ++k) read_location(l, "a location record");
        ++a.nrec;
    }
    // The D part names the first and the last year: a file without years has none.
    if (a.nrec < 1) amx_invalid("holds no year of maxima.");
    if (tables) ECHO_ANNUAL_MAXIMUM();
    ANNUAL_MAXIMUM_TO_TOV();
    rt::close_unit(UNIT::OUT_AMX);
}

// Rewinds and reads the header, leaving the unit at the first year block. Each pass begins with
// it, so whatever it fills must be replaced and not added to.
void READ_AM_HEADER() {
    AMAX::Module& a = AMAX::data();
    rt::rewind_unit(UNIT::OUT_AMX);
    {
        auto b = read_record(64, "the first title", nullptr);
        get_text(a.title_1, b.data());
        b = read_record(64, "the second title", nullptr);
        get_text(a.title_2, b.data());
        b = read_record(511, "the Tov file name", nullptr);
        get_text(a.file_name, b.data());
        LEFT_JUSTIFY(a.title_1);
        LEFT_JUSTIFY(a.title_2);
        LEFT_JUSTIFY(a.file_name);
    }
    // Later passes find the file already open and keep using the same table; opening it again
    // would overwrite a table in use.
    if (!a.opened) {
        int status = 0;
        const std::string name(a.file_name.trimmed());
        ZOPEN(a.ifltab, tov_work_file(name), status);
        if (status != 0) {
            const std::string message =
                rt::format("(A,A,A,A,I6,A)", "Error!  Unable to open the Tov file for annual ",
                           " maximums, ", name, "  Status =", status, ".");
            rt::write(UNIT::LISTING, "(/)");
            WRITE_WRAPPED(UNIT::LISTING, message, 80);
            STOP_ON_ERROR("Error!  Unable to open annual maximum Tov file.", message);
        }
        a.opened = true;
    }
    {
        const auto b = read_record(16, "the counts", nullptr);
        a.nloc = rt::get_i32le(b.data());
        a.ngrp = rt::get_i32le(b.data() + 4);
        // Only the lowest bit of the logical word counts: 1 and -1 both mean true, 0 means false.
        a.water_year = (rt::get_i32le(b.data() + 8) & 1) != 0;
        a.nsel = rt::get_i32le(b.data() + 12);
    }
    // Checked before the counts size anything: a negative count converted to std::size_t would
    // become an enormous length. No groups or no selections are accepted, but no locations are
    // not.
    if (a.nloc < 1 || a.ngrp < 0 || a.nsel < 0)
        amx_invalid("gives " + std::to_string(a.nloc) + " locations, " + std::to_string(a.ngrp) +
                    " groups and " + std::to_string(a.nsel) + " selected locations.");
    {
        const auto b =
            read_record(4u * static_cast<std::size_t>(a.nsel), "the selected locations", nullptr);
        // Emptied first, since the header is read more than once in a run.
        a.selected.clear();
        for (int i = 0; i < a.nsel; ++i) {
            const std::int32_t s = rt::get_i32le(b.data() + 4 * i);
            if (s < 1 || s > a.nloc)
                amx_invalid("selects location " + std::to_string(s) + "; the locations are 1 to " +
                            std::to_string(a.nloc) + ".");
            // A repeated selection is dropped, so that 2, 5, 5, 9 becomes 2, 5, 9.
            if (!a.selected.empty() && s == a.selected.back()) continue;
            // The tables walk the locations once: a selection below the one before would never
            // be met.
            if (!a.selected.empty() && s < a.selected.back())
                amx_invalid("selects location " + std::to_string(s) + " after location " +
                            std::to_string(a.selected.back()) + "; selections must ascend.");
            a.selected.push_back(s);
        }
        // The count now matches the list without its repeats, and ECHO_ANNUAL_MAXIMUM sizes its
        // columns by it.
        a.nsel = static_cast<std::int32_t>(a.selected.size());
    }
    a.groups.assign(static_cast<std::size_t>(a.ngrp), AMAX::Group{});
    for (int g = 0; g < a.ngrp; ++g) {
        AMAX::Group& group = a.groups[static_cast<std::size_t>(g)];
        auto b = read_record(8, "a location group", nullptr);
        group.first = rt::get_i32le(b.data());
        group.last = rt::get_i32le(b.data() + 4);
        b = read_record(511, "the text of a location group", nullptr);
        get_text(group.text, b.data());
        LEFT_JUSTIFY(group.text);
        // A group whose first location lies above its last, such as 1 to 0, is taken as empty: the
        // range check passes over it and the loop that stores curves runs no turn for it.
        if (group.first <= group.last && (group.first < 1 || group.last > a.nloc))
            amx_invalid("gives the location group " + std::to_string(group.first) + " to " +
                        std::to_string(group.last) + "; the locations are 1 to " +
                        std::to_string(a.nloc) + ".");
    }
}

// Reads the whole file again but keeps only the selected locations, one column for each, then
// lists a stage table and a flow table for each column.
void ECHO_ANNUAL_MAXIMUM() {
    AMAX::Module& a = AMAX::data();
    READ_AM_HEADER();
    std::vector<std::vector<AMAX::Location>> columns(static_cast<std::size_t>(a.nsel));
    std::vector<std::int32_t> years;
    for (int y = 1; y <= a.nrec; ++y) {
        bool end = false;
        years.push_back(read_year(end));
        // The first pass counted these years, so an end met here is an error and not the normal
        // close of the file.
        if (end) amx_error("a year record");
        std::size_t j = 0;
        for (int k = 1; k <= a.nloc; ++k) {
            AMAX::Location l;
            read_location(l, "a location record");
            // One walk over the locations serves because the selections ascend without repeats:
            // with 2 and 5 selected, location 2 fills column 0 and location 5 column 1. The test
            // of j comes first, as j passes the end once the last selection is met.
            if (j < a.selected.size() && k == a.selected[j]) {
                columns[j].push_back(l);
                ++j;
            }
        }
    }
    if (!files().run.listing) return;
    for (auto& rows : columns) {
        for (auto& l : rows) LEFT_JUSTIFY(l.name);
        stage_table(years, rows, false);
        stage_table(years, rows, true);
    }
}

// Holds the stages and flows of every location by year, because a curve needs all years of one
// location while the file stores all locations of one year.
void ANNUAL_MAXIMUM_TO_TOV() {
    AMAX::Module& a = AMAX::data();
    READ_AM_HEADER();
    std::vector<Text<AMAX::NAME_LENGTH>> names(static_cast<std::size_t>(a.nloc));
    const std::size_t nrec = static_cast<std::size_t>(a.nrec);
    std::vector<std::vector<float>> stages(static_cast<std::size_t>(a.nloc),
                                           std::vector<float>(nrec));
    std::vector<std::vector<float>> flows = stages;
    std::vector<std::int32_t> years;
    for (std::size_t y = 0; y < nrec; ++y) {
        bool end = false;
        years.push_back(read_year(end));
        if (end) amx_error("a year record");
        for (int k = 0; k < a.nloc; ++k) {
            AMAX::Location l;
            read_location(l, "a location record");
            names[static_cast<std::size_t>(k)] = l.name;
            stages[static_cast<std::size_t>(k)][y] = l.stage;
            flows[static_cast<std::size_t>(k)][y] = l.flow;
        }
    }
    for (auto& n : names) LEFT_JUSTIFY(n);
    // The first and last years form the date part, for example 1950-1999, or WY1950-WY1999 for
    // water years. Taking front() and back() needs at least one year, which ANNUAL_MAXIMUM has
    // made sure of.
    const std::string d =
        a.water_year ? rt::format("(A2,I4,A1,A2,I4)", "WY", years.front(), "-", "WY", years.back())
                     : rt::format("(I4,A1,I4)", years.front(), "-", years.back());
    std::vector<int> index;
    std::vector<float> positions;
    for (const AMAX::Group& g : a.groups) {
        // A location that lies in two groups is written once under each group's text; one in no
        // group is not stored.
        for (int k = g.first; k <= g.last; ++k) {
            const auto kk = static_cast<std::size_t>(k - 1);
            WSCREEN(1,
                    rt::format("(A,I5,A,A)", "Writing annual maximums for XS", k, "; Station ",
                               names[kk]),
                    80);
            for (bool flow : {false, true}) {
                std::vector<float> values = flow ? flows[kk] : stages[kk];
                PLOTTING_POSITIONS(index, positions, values, a.nrec);
                // FORM_PATHNAME gets a blank buffer of fixed length and reports the used length in
                // npath, to which the path is cut before it is written. A negative length is taken
                // as 0.
                std::string path(392, ' ');
                int npath = 0;
                FORM_PATHNAME(g.text.view().substr(0, 64), names[kk].view(),
                              flow ? C_FLOW : C_STAGE, d, a.title_1.view(), a.title_2.view(), path,
                              npath);
                path.resize(static_cast<std::size_t>(std::max(npath, 0)));
                WRTOVPD(positions.data(), values.data(), a.nrec, 1, path, "PROB",
                        std::string(8, ' '), {" "}, a.ifltab, 1);
            }
        }
    }
    ZCLOSE(a.ifltab);
    // Cleared together with the close, so that another header read opens the file again instead of
    // writing through a closed table.
    a.opened = false;
}

// Values 10, 30, 20 give the index 1, 3, 2 and the positions 0.75, 0.25, 0.50, in the order of the
// values. Dividing by n + 1 keeps each position strictly between 0 and 1. Equal values still get
// different ranks.
void PLOTTING_POSITIONS(std::vector<int>& index, std::vector<float>& positions,
                        const std::vector<float>& values, int n) {
    INDEX_HEAPSORT(index, values, n);
    positions.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    for (int r = 1; r <= n; ++r)
        positions[static_cast<std::size_t>(index[static_cast<std::size_t>(n - r)] - 1)] =
            static_cast<float>(r) / static_cast<float>(n + 1);
}

// Sorts the index alone; the values are never moved. For 10, 30, 20 the heap starts as 2, 1, 3,
// and the swaps from the end leave 1, 3, 2. Equal values may come out in either order.
void INDEX_HEAPSORT(std::vector<int>& index, const std::vector<float>& values, int n) {
    index.resize(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 1; i <= n; ++i) index[static_cast<std::size_t>(i - 1)] = i;
    // Positions above n / 2 have no children and are heaps already; working down to 1 ensures that
    // both subtrees are heaps when their parent is sifted.
    for (int start = n / 2; start >= 1; --start) {
        int s = start;
        HEAP_SIFT_DOWN(index, values, n, s, n);
    }
    // The root is the largest of positions 1 to last; swapped to the end it is in its final place,
    // and the heap shrinks by one before it is repaired.
    for (int last = n; last >= 2; --last) {
        std::swap(index[0], index[static_cast<std::size_t>(last - 1)]);
        int s = 1;
        HEAP_SIFT_DOWN(index, values, n, s, last - 1);
    }
    CHECK_INDEX_SORT(index, values, n);
}

// Needs both subtrees below `start` to be heaps already. `start` moves along with the sinking
// entry and ends at its final position, so callers pass a copy and not their loop counter.
void HEAP_SIFT_DOWN(std::vector<int>& index, const std::vector<float>& values, int, int& start,
                    int last) {
    auto v = [&](int position) {
        return values[static_cast<std::size_t>(index[static_cast<std::size_t>(position - 1)] - 1)];
    };
    int c = 2 * start;
    while (c <= last) {
        // Takes the larger child, so that the one moved up is not below its sibling; c < last
        // keeps the comparison inside the heap.
        if (c < last && v(c) < v(c + 1)) ++c;
        if (!(v(start) < v(c))) break;
        std::swap(index[static_cast<std::size_t>(start - 1)],
                  index[static_cast<std::size_t>(c - 1)]);
        start = c;
        c = 2 * c;
    }
}

// Compares neighbours in index order, so 0 or 1 values pass at once. On a failure it writes the
// order to the error file, marking each entry below the one before it, and then stops the run even
// if that file could not be opened.
void CHECK_INDEX_SORT(const std::vector<int>& index, const std::vector<float>& values, int n) {
    auto v = [&](int i) {
        return values[static_cast<std::size_t>(index[static_cast<std::size_t>(i - 1)] - 1)];
    };
    bool sorted = true;
    for (int i = 1; i < n; ++i)
        if (v(i + 1) < v(i)) sorted = false;
    if (sorted) return;
    rt::OpenOptions o;
    o.file = std::string(FILE_NAME::SORT_ERR);
    o.status = rt::OpenStatus::Replace;
    if (rt::open_unit(UNIT::SORT_ERR, o) == 0) {
        for (int i = 2; i <= n; ++i)
            rt::write(UNIT::SORT_ERR, "(I8,I8,F12.4,2X,A)", i,
                      index[static_cast<std::size_t>(i - 1)], v(i),
                      v(i) < v(i - 1) ? "**Error**" : "");
        rt::close_unit(UNIT::SORT_ERR);
    }
    STOP_ON_ERROR("Error!  Failure in the sorting routine.  Check SORT.ERR.");
}

} // namespace ombrel
