/*
 * Builds the floodway table from the encroachment results in FWENC.DAT and writes it twice, as
 * paged text to OUT.FW and as comma-separated rows to FWENC.CSV. The input is a run of reach
 * titles and entries, where each entry is a key record followed by its list of values. When the
 * reach changes, the reach's water surface profile is fetched from the Tov file under a pathname
 * built from the latest title, so the title must come before its entries. Each entry's floodway
 * elevation is then interpolated from that profile at the entry's station, and its derived widths
 * and areas are worked out before the row is written.
 */
#include "ombrel/floodway_tables.hpp"

#include "ombrel/files.hpp"
#include "ombrel/table_app.hpp"
#include "ombrel/utilities.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "tovlib/tov.hpp"
#include "xsection/ground_line.hpp"

#include <algorithm>
#include <vector>

namespace ombrel {

namespace {

// A run-time format in which each slash ends a line. Its column positions match the field widths
// of the two OUT.FW row formats in FWTAB, so change them together.
constexpr std::string_view HEADINGS =
    "(/,'                                                                                   Left "
    "Overbank              Right Overbank',/,'                                                    "
    "                          -----------------------    -----------------------',/,'      River "
    " Percent     Base      FW      Elev      FW      TopW     Init     Base      FW      Area     "
    "Base      FW      Area',/,'       Mile  Ar Loss     Elev     Elev     Diff     TopW      Red  "
    "   Area      Enc      Enc     Loss      Enc      Enc     Loss',/,'      *****  *******     "
    "****     ****     ****     ****     ****     ****     ****      ***     ****     ****      "
    "***     ****',/)";

// The values of an entry by their numbers in an "EF" entry; a "DF" entry fills 1 to 4, 7 and 10
// and gives the top width and its reduction itself.
struct Entry {
    bool encroached = true; // "EF"; false for "DF"
    std::int32_t reach = 0;
    // r(4) is the lost area as a fraction, printed as a percentage. A "DF" entry leaves 5, 6, 8
    // and 9 at zero.
    Fix1<float, FLOODWAY::EF_VALUES> r{};
    float width = 0, reduction = 0, initial_area = 0;
};

// Reads the values that follow a key record and returns false when the read fails. The 8 values of
// a "DF" entry are moved to the numbers an "EF" entry uses, so 5 and 6 land in r(7) and r(10), and
// later code can treat both kinds alike.
bool read_entry(Entry& e, bool encroached) {
    e.encroached = encroached;
    if (encroached) return rt::read_list(UNIT::FWENC_DAT, e.reach, rt::items(&e.r(1), 11)) == 0;
    Fix1<float, FLOODWAY::DF_VALUES> v{};
    if (rt::read_list(UNIT::FWENC_DAT, e.reach, rt::items(&v(1), 8)) != 0) return false;
    for (int i = 1; i <= 4; ++i) e.r(i) = v(i);
    e.r(7) = v(5);
    e.r(10) = v(6);
    e.width = v(7);
    e.reduction = v(8);
    return true;
}

// Without a positive r(4) the derived values are zero, which also avoids dividing by zero. With
// encroachments moved from 100 and 500 to 150 and 420, the width is 270 and the reduction 400 -
// 270 = 130. Losses of 30 and 20 at r(4) = 0.1 give an initial area of 500.
void derive(Entry& e) {
    const float R4 = e.r(4);
    if (e.encroached) {
        e.width = R4 > 0 ? e.r(9) - e.r(6) : 0.0f;
        e.reduction = R4 > 0 ? (e.r(8) - e.r(5)) - e.width : 0.0f;
    }
    e.initial_area = R4 > 0 ? (e.r(7) + e.r(10)) / R4 : 0.0f;
}

int open_text(int unit, std::string_view file, rt::OpenStatus status) {
    rt::OpenOptions o;
    o.file = std::string(file);
    o.status = status;
    return rt::open_unit(unit, o);
}

} // namespace

void FWTAB(int points, std::string_view title, Ifltab& ifltab) {
    Vec1<Real> stations(std::max(points, 0)), surfaces(std::max(points, 0));
    int n = 0;
    // A failed open here is not fatal: the listing gets a message and the run goes on without the
    // table.
    if (open_text(UNIT::FWENC_DAT, FILE_NAME::FWENC_DAT, rt::OpenStatus::Old) != 0) {
        rt::write(UNIT::LISTING, "(/,A,A)", "Unable to write floodway table. ",
                  "The file FWENC.DAT does not exist.");
        return;
    }
    if (open_text(UNIT::OUT_FW, FILE_NAME::OUT_FW, rt::OpenStatus::Replace) != 0 ||
        open_text(UNIT::FWENC_CSV, FILE_NAME::FWENC_CSV, rt::OpenStatus::Replace) != 0)
        STOP_ON_ERROR("Error!  Unable to open the floodway table files.", rt::last_error());
    // A count of 999 stands for a full page, so the next entry starts a new one.
    int line_count = 999, page = 0, header_reach = 0;
    Text<80> reach_title;
    {
        // The first record is taken as a reach title whatever it holds.
        std::string first;
        if (rt::read_record_text(UNIT::FWENC_DAT, first) == 0) reach_title = first;
    }
    for (;;) {
        Text<80> record;
        const int status = rt::read(UNIT::FWENC_DAT, "(A80)", record);
        if (status == rt::IOSTAT_END) break;
        if (status != 0) STOP_ON_ERROR("Error!  Unable to read FWENC.DAT.", rt::last_error());
        // The key includes two trailing blanks, so a title that merely begins with the letters EF
        // or DF, such as "EFFLUENT", is still taken as a title.
        const std::string_view key = record.view().substr(0, 4);
        if (key != "EF  " && key != "DF  ") {
            reach_title = record;
            line_count = 999;
            continue;
        }
        Entry e;
        if (!read_entry(e, key == "EF  "))
            stop_with_message("Error!  The values of an " + std::string(key.substr(0, 2)) +
                                  " entry of FWENC.DAT cannot be read.  " + rt::last_error(),
                              "Error!  Unable to read FWENC.DAT.");
        derive(e);
        // This must come before the interpolation below, which uses the profile loaded here.
        // Further entries of the reach in the page heading reuse it.
        if (e.reach != header_reach)
            READ_ZFLOODWAY(ifltab, reach_title.view(), title, e.reach, stations, surfaces, n);
        if (line_count > FLOODWAY::PAGE_LINES) {
            if (page > 0) rt::write(UNIT::OUT_FW, "(/,A)", FLOODWAY::FOOTER);
            ++page;
            rt::write(UNIT::OUT_FW, "(A1,T121,'Page',I5)", "\f", page);
            if (e.reach == header_reach) {
                rt::write(UNIT::OUT_FW, "(/)");
            } else {
                rt::write(UNIT::OUT_FW, "(/,/,' Reach number',I3,':  ',A)", e.reach,
                          std::string(reach_title.trimmed()));
                header_reach = e.reach;
            }
            line_count = FLOODWAY::HEAD_LINES;
            rt::write(UNIT::OUT_FW, HEADINGS);
        }
        Real slope = 0;
        // Interpolation needs two points; a single point gives its own surface for every station.
        Real E = n >= 2 ? YINT(Span1<const Real>(&stations(1), n),
                               Span1<const Real>(&surfaces(1), n), n, e.r(1), slope)
                        : (n == 1 ? surfaces(1) : Real(0));
        const float elevation = static_cast<float>(E);
        const float difference = elevation - e.r(3);
        if (e.encroached) {
            rt::write(UNIT::OUT_FW, "(A2,F9.2,F9.2,2F9.2,F9.2,9F9.1)", "EF", e.r(1), 100 * e.r(4),
                      e.r(3), elevation, difference, e.width, e.reduction, e.initial_area, e.r(5),
                      e.r(6), e.r(7), e.r(8), e.r(9), e.r(10));
            rt::write(UNIT::FWENC_CSV, "(A2,1X,I5,12(',',F13.3))", "EF", e.reach, e.r(1), e.r(3),
                      e.r(4), e.r(5), e.r(6), e.r(7), e.r(8), e.r(9), e.r(10), elevation, e.width,
                      e.reduction);
        } else {
            // The blank fields stand in for the encroachment stations a "DF" entry lacks, keeping
            // later columns in place. The CSV row below likewise keeps 12 fields after the reach
            // number.
            rt::write(UNIT::OUT_FW, "(A2,F9.2,F9.2,2F9.2,F9.2,3F9.1,2A9,F9.1,2A9,F9.1)", "DF",
                      e.r(1), 100 * e.r(4), e.r(3), elevation, difference, e.width, e.reduction,
                      e.initial_area, " ", " ", e.r(7), " ", " ", e.r(10));
            rt::write(UNIT::FWENC_CSV,
                      "(A2,1X,I5,3(',',F13.3),2(',',A1),',',F13.3,2(',',A1),4(',',F13.3))", "DF",
                      e.reach, e.r(1), e.r(3), e.r(4), " ", " ", e.r(7), " ", " ", e.r(10),
                      elevation, e.width, e.reduction);
        }
        ++line_count;
    }
    rt::close_unit(UNIT::FWENC_DAT);
    rt::close_unit(UNIT::OUT_FW);
    rt::close_unit(UNIT::FWENC_CSV);
    // Closing with Delete removes the scratch file; the early return above does not reach this.
    rt::close_unit(UNIT::SCRATCH_032, rt::CloseStatus::Delete);
}

// Replaces stations, surfaces and n with the profile of one reach. A missing or unreadable record
// is reported in OUT.FW and then through STOP_ON_ERROR.
void READ_ZFLOODWAY(Ifltab& ifltab, std::string_view reach_title, std::string_view run_title,
                    int reach, Vec1<Real>& stations, Vec1<Real>& surfaces, int& n) {
    const Text<32> a(Text<80>(reach_title).trimmed());
    // The I4 field pads the number, so reach 3 starts as "REACH   3" before the blanks are
    // squeezed.
    Text<32> d(rt::format("(A,I4)", "REACH", reach));
    SQUEEZE_BLANKS(d);
    const Text<32> f(Text<64>(run_title).trimmed());
    std::string path(392, ' ');
    int npath = 0;
    FORM_PATHNAME(a.view(), FLOODWAY::B_PART, FLOODWAY::C_PART, d.view(), "", f.view(), path,
                  npath);
    // Cuts the blank-filled buffer to the length FORM_PATHNAME reported.
    path.resize(static_cast<std::size_t>(std::max(npath, 0)));
    int ndata = 0;
    std::string type;
    if (!LPATHNAME_EXISTS(ifltab, path, ndata, type) || type != "PD") {
        rt::write(UNIT::OUT_FW, "(/,A,/,A,/,A)", "Tov record does not exist -", path, ".");
        STOP_ON_ERROR("Error!  The maximum water surface profile of reach " +
                          std::to_string(reach) + " is not in the Tov file.",
                      path);
    }
    // The size comes from the existence check, with room for at least one station and one surface.
    std::vector<float> values(static_cast<std::size_t>(std::max(ndata, 2)));
    int nord = 0, ncurve = 0, ihoriz = 0, nlabel = 0, nvals = 0, status = 0;
    Text<8> c1unit, c2unit, c1type, c2type;
    std::vector<std::string> labels;
    RETRIEVE_PAIRED_DATA(ifltab, path, npath, nord, ncurve, ihoriz, c1unit, c2unit, c1type, c2type,
                         labels, 6, nlabel, 0, 0, 0,
                         Span1<float>(values.data(), static_cast<long>(values.size())),
                         static_cast<int>(values.size()), nvals, status);
    // The record holds nord stations followed by nord values per curve, so all of them must fit in
    // the buffer before it is indexed.
    if (status != 0 || nord < 1 || ncurve < 1 ||
        static_cast<std::size_t>(nord) * (ncurve + 1) > values.size()) {
        rt::write(UNIT::OUT_FW, "(/,A,/,A,/,A,I4)", "Cannot read Tov record -", path,
                  "ISTAT =", status);
        STOP_ON_ERROR("Error!  Cannot read the maximum water surface profile of reach " +
                          std::to_string(reach) + " from the Tov file.",
                      path);
    }
    n = nord;
    stations.assign(n, 0);
    surfaces.assign(n, 0);
    for (int i = 1; i <= n; ++i) {
        // Both columns are reversed together, so pairs stay matched. With n = 3, point 1 takes
        // values[2] and values[5], the last station and the last value of the first curve.
        stations(i) = values[static_cast<std::size_t>(n - i)];
        surfaces(i) = values[static_cast<std::size_t>(n + n - i)];
    }
}

// Also hands back the record's data count, which sizes the caller's buffer, and its type with
// trailing blanks trimmed so that it compares equal to "PD".
bool LPATHNAME_EXISTS(Ifltab& ifltab, std::string_view pathname, int& ndata, std::string& type) {
    std::string path(pathname);
    Text<8> cdtype;
    bool found = false;
    int idtype = 0;
    ZDTYPE(ifltab, path, ndata, found, cdtype, idtype);
    type = std::string(cdtype.trimmed());
    return found;
}

} // namespace ombrel
