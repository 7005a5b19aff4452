/*
 * Reads one cross section of the run input, block by block in the order of the file, and fills the
 * model data with it. Long lists (points, n values, rating curves, debris, distribution stations)
 * go straight into stores shared by the sections, and the running counters in `counts` say which
 * slots are taken. The small per-section blocks are built in local records and put into the model
 * data together once the last block has been read. Flags read in one block decide whether a later
 * block exists, so the order of the reads must not change. Bad input ends in a stop message naming
 * the section.
 */
#include "input/read_sections.hpp"

#include "input/read_frame.hpp"
#include "input/value_ranges.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"

#include <memory>
#include <string>
#include <vector>

namespace {

// A triple whose top lies above this has no top: the whole range is blocked.
constexpr Real NO_TOP = static_cast<Real>(3.0e38);
// Ice thicker than this is no ice value at all.
constexpr Real NO_ICE = static_cast<Real>(3.0e38);
// The single n value of a section given without Manning data.
constexpr Real DEFAULT_N_STATION = static_cast<Real>(-1.0e38);
constexpr Real DEFAULT_N = 1;
// Flow-distribution modes: stations given, or slice counts per subsection.
constexpr int QD_STATIONS = 1;
constexpr int QD_SLICES = 2;
// Words of a flow-distribution entry.
constexpr int QD_SECTION = 1;
// What the next three words mean depends on QD_MODE. With stations given, QD_START is the first
// slot in the shared station list and QD_COUNT the number of stations. With slice counts,
// QD_START, QD_COUNT and QD_RIGHT hold the left, channel and right counts, so test the mode before
// using them.
constexpr int QD_START = 2;
constexpr int QD_COUNT = 3;
constexpr int QD_RIGHT = 4;
constexpr int QD_MODE = 5;
// Words of a section's pier-debris entry.
constexpr int DEBRIS_INDEX = 1;
constexpr int DEBRIS_FLAG = 2;

// Holds references to the caller's location and station texts, so it must not outlive the reader
// call that made it. It gives the messages of the different blocks the same section names.
struct Where {
    const Text<16>& location;
    const Text<8>& station;
    InputBlock block(std::string_view text, MessageForm form = MessageForm::Node) const {
        InputBlock b;
        b.text = text;
        b.form = form;
        b.station = station.view();
        b.location = location.view();
        return b;
    }
};

std::string two_reals(Real a, Real b) {
    return rt::format("(2F10.2)", a, b);
}

// Puts the lines into the message lines from line `from` on; returns the last line filled.
int put_lines(int from, const std::vector<std::string>& lines) {
    int n = from - 1;
    for (const std::string& l : lines) MWR::line(++n) = l;
    return n;
}

// Where point i (from 1) of a list of h points just read stands: its line and columns, and when
// they hold nothing, the line whose count asked for it (a list one point short of its count
// reads the missing point as station 0, elevation 0).
std::vector<std::string> point_lines(int unit, int h, int i) {
    // A point is two 8-column fields and a line of format 10F8.0 holds five points, hence the 5
    // and 16. Point 7 is the second on the second line, in columns 17 to 32. The place is worked
    // out from the unit's position, so ask for it before reading anything further.
    const ListPlace place = list_place(unit, h, 5, 16, i);
    std::vector<std::string> lines{
        place_line(unit, place, "Point " + std::to_string(i) + ", line ")};
    const std::string text = input_line_text(unit, place.record);
    const bool nothing =
        text.size() < std::size_t(place.first_column) ||
        text.substr(std::size_t(place.first_column) - 1, 16).find_first_not_of(' ') ==
            std::string::npos;
    // The count stands on the line just before the first point's line, hence the record of point 1
    // less one.
    if (nothing)
        lines.push_back(" Line " + std::to_string(list_place(unit, h, 5, 16, 1).record - 1) +
                        " gives " + std::to_string(h) + " points for this list");
    if (std::string tab = tab_line(text); !tab.empty()) lines.push_back(std::move(tab));
    return lines;
}

// Manning n values take part in the conveyance as divisors: zero or less is refused. Above
// MANNING_N_MAX (ROUGHNESS_HEIGHT_MAX for roughness heights) a value is no river's: an n of 30
// for 0.03 let almost no water through the section, and the run went on. The stop names where
// the value stands when it is one of a list (`place`), else the line just read.
void check_n(const InputBlock& block, int unit, Real n, int index, ListPlace place = {},
             bool heights = false) {
    // Written as a test for good values, so that a NaN fails it and goes on to the stop. An n of
    // 0.035 passes; 30 passes as a roughness height but not as an n value.
    if (n > 0 && n <= (heights ? ROUGHNESS_HEIGHT_MAX : MANNING_N_MAX)) return;
    const std::string what = (heights ? " Roughness height " : " Manning n value ") +
                             std::to_string(index) + " is " + rt::format("(F10.4)", n);
    if (!(n > 0)) {
        const std::string why = what + "; an n value must be greater than 0";
        // A place without a record number means that the value was not part of a list, and the
        // message is then made without one.
        if (place.record <= 0) input_stop(block, why);
        input_stop_named(block, why, place_line(unit, place));
    }
    const long record = place.record > 0 ? place.record : rt::unit_record_number(unit);
    input_stop_named(block,
                     what + " in record " + std::to_string(record) + " of " +
                         input_file_name(unit),
                     heights ? " a roughness height is at most 100 (feet or metres)"
                             : " an n value is at most 1 (the densest growth lies near 0.2)");
}

// The header line selects one of three forms: a vertical table (n by row and station), one default
// value when the count is 0, or station and n pairs. The vertical switch is tested first, so a
// count of 0 together with it reads a table of one station.
void read_manning(const Where& at, int unit, int s, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    const InputBlock block =
        at.block(" An error occured while reading the Mannings N information at a cross section");
    std::int32_t nvalues = 0, rows = 0;
    L4 header_logical, vertical;
    input_read_items(block, unit, "(I8,2L8,I8)", nvalues, header_logical, vertical, rows);
    // The count is raised to 1 so that a section without Manning data still owns one slot, which
    // the default station and n fill below. The original zero has to be remembered here, before it
    // is overwritten.
    const bool none_given = nvalues == 0;
    if (none_given) nvalues = 1;
    if (nvalues > MANN_MAX) {
        MWR::line(1) = "The GUI sent more than 20 Mannings N stations and values";
        MWR::line(2) = at.station.str() + " " + at.location.str();
        MWR_L_ALL(put_lines(3, input_where_lines(unit, rt::unit_record_number(unit))));
    }
    input_check_count(block, nvalues, MANN_MAX, "Manning n values in a section");
    // MANN_USED is the next free slot, not the last one taken. With 41 in it, five values take
    // slots 41 to 45 and leave 46. MANN_VERT_USED works the other way: it is raised first and then
    // names the table just taken.
    const std::int32_t first = counts(RCNT::MANN_USED);
    input_check_count(block, first + nvalues - 1, m.MANN_STA.size(),
                      "Manning n values of all sections (MANN)");
    // The range is filled in completely here, with zero for heights and vertical table, so the
    // branches below set only what differs. A VERT_TBL of 0 stands for no table, since table
    // numbers start at 1.
    MannRangeRecord& range = m.XS_MANN_RANGE(s);
    range(MANN_RANGE::FIRST) = first;
    range(MANN_RANGE::COUNT) = nvalues;
    range(MANN_RANGE::HEIGHTS) = 0;
    range(MANN_RANGE::VERT_TBL) = 0;
    counts(RCNT::MANN_USED) += nvalues;

    if (vertical) {
        const int t = ++counts(RCNT::MANN_VERT_USED);
        input_check_count(block, t, m.MANN_VERT_TBL.size(), "vertical n tables (MANN_VERT)");
        input_check_count(block, rows, MANN_VERT_MAX, "rows of a vertical n table");
        range(MANN_RANGE::VERT_TBL) = t;
        MannVertRecord& table = m.MANN_VERT_TBL(t);
        input_read_items(block, unit, "(L8)", table.BY_FLOW);
        // The stations of a vertical table go into the shared station list, but its n values stay
        // in the table itself; the matching MANN_N slots are not written.
        rt::IoList stations = rt::items(m.MANN_STA, first, first + nvalues - 1);
        input_read(block, unit, "(10F8.0)", stations);
        rt::IoList keys = rt::items(table.KEY.data(), rows);
        input_read(block, unit, "(10F8.0)", keys);
        // The table is stored by row and station but comes one station at a time, so a list of
        // references gathers the column for each read. Every column starts on a new line.
        for (int j = 1; j <= nvalues; ++j) {
            rt::IoList column;
            for (int r = 1; r <= rows; ++r) column.add(table.ROW(r, j));
            input_read(block, unit, "(10F8.0)", column);
            // Checked before the next column is read, because the place is counted back from the
            // lines just read. The number in the message runs on over the columns: with 4 rows,
            // row 3 of column 2 is value 7.
            for (int r = 1; r <= rows; ++r)
                check_n(block, unit, table.ROW(r, j), (j - 1) * rows + r,
                        list_place(unit, rows, 10, 8, r));
        }
        table.NSTA = nvalues;
        table.ROWS = rows;
    } else if (none_given) {
        m.MANN_STA(first) = DEFAULT_N_STATION;
        m.MANN_N(first) = DEFAULT_N;
    } else {
        // The marker the section fetch tests: 1 when the values are roughness heights.
        range(MANN_RANGE::HEIGHTS) = header_logical ? 1 : 0;
        rt::IoList pairs;
        for (int i = first; i < first + nvalues; ++i) {
            pairs.add(m.MANN_STA(i));
            pairs.add(m.MANN_N(i));
        }
        input_read(block, unit, "(10F8.0)", pairs);
        for (int i = 1; i <= nvalues; ++i) {
            // The n value is the second of its pair's two fields.
            ListPlace place = list_place(unit, nvalues, 5, 16, i);
            // Each pair takes 16 columns with the station in the first 8. The third pair starts at
            // column 33, so its n value starts at column 41.
            place.first_column += 8;
            check_n(block, unit, m.MANN_N(first + i - 1), i, place, bool(header_logical));
        }
    }
}

} // namespace

void READ_SE(const Text<16>& location, const Text<8>& station, int unit, std::int32_t& first,
             std::int32_t& last, Vec1<Real>& stations, Vec1<Real>& elevations,
             std::int32_t& counter) {
    const Where at{location, station};
    const InputBlock block =
        at.block(" An error occured while reading station/elevation data", MessageForm::PointList);
    // The section named in the warnings below, made only when one is given.
    const auto where = [&] { return location_line(station.view(), location.view()); };
    std::int32_t h = 0;
    input_read_items(block, unit, "(I8)", h);
    // An empty list has no point lines in the file, so nothing more is read and the counter stays
    // where it is. Setting last below first makes loops from first to last run zero times.
    if (h == 0) {
        last = first - 1;
        return;
    }
    if (h > SE_LIST_POINTS) {
        MWR::line(1) = " The GUI sent a cross section with" +
                       rt::format("(I5)", h - SE_LIST_POINTS) + " too many points";
        MWR::line(2) = where();
        MWR::line(3) = "";
        MWR::line(4) = REVIEW_LINE;
        MWR_L_ALL(put_lines(5, input_where_lines(unit, rt::unit_record_number(unit))));
    }
    input_check_count(block, h, SE_LIST_POINTS, "points in one list");
    // The counter is the next free slot, so the last slot needed is counter + h - 1: from 101, 50
    // points end at 150. This comes before the counter moves and before references to the slots
    // are taken.
    input_check_count(block, counter + h - 1, stations.size(),
                      "station/elevation points of all sections (SE)");
    first = counter;
    last = first + h - 1;
    counter += h;
    rt::IoList points;
    for (int i = first; i <= last; ++i) {
        points.add(stations(i));
        points.add(elevations(i));
    }
    input_read(block, unit, "(10F8.0)", points);

    // Each point is compared with the one before it, on the shared lists. c - first + 1 turns the
    // shared index back into the point's number within this list for the messages.
    for (int c = first + 1; c <= last; ++c) {
        const Real x0 = stations(c - 1), x1 = stations(c);
        const Real y0 = elevations(c - 1), y1 = elevations(c);
        if (x1 != x0) {
            if (x1 < x0) {
                MWR::line(1) = "The GUI sent the station/elevation points out of order.";
                MWR::line(2) = where();
                MWR::line(3) = rt::format("(F10.2,1X,F10.2)", x0, x1);
                MWR::line(4) = "";
                MWR_L_ALL(put_lines(5, point_lines(unit, h, c - first + 1)));
            }
            continue;
        }
        // This sees neighbouring points only. A list that leaves a point and returns to it at the
        // same station, such as elevations 10, 20, 10, is caught by the wall test below.
        if (y1 == y0) {
            MWR::line(1) = "The GUI sent the same station/elevation point twice.";
            MWR::line(2) = two_reals(x0, y0);
            MWR::line(3) = where();
            MWR::line(4) = REVIEW_LINE;
            MWR_L_ALL(put_lines(5, point_lines(unit, h, c - first + 1)));
        }
        // The first condition must come first: it keeps c - 2 inside this list, where otherwise
        // the last point of the preceding list could be taken for part of the wall.
        if (c < first + 2 || stations(c - 2) != x0) continue;
        // Three points at one station: the middle one must not be strictly the highest or
        // strictly the lowest, or the wall would go up and back down without width.
        const Real ym = elevations(c - 2);
        // Elevations 10, 20, 15 at one station stop the run, because the middle one is the
        // highest; 10, 15, 20 pass as a plain rising wall. Equal neighbours cannot reach this
        // test. Longer walls are covered as the loop moves on, three points at a time.
        if ((ym < y0 && y1 < y0) || (ym > y0 && y1 > y0)) {
            MWR::line(1) = "The GUI sent a vertical wall that has no width.";
            MWR::line(2) =
                "The wall goes up and then down (or down and up) without moving sideways.";
            MWR::line(3) = "";
            MWR::line(4) = rt::format("(6F10.2)", stations(c - 2), ym, x0, y0, x1, y1);
            MWR::line(5) = "";
            MWR::line(6) = "The computational engine cannot handle this situation.";
            MWR::line(7) = "Please remove a point, or add a horizontal spacing.";
            MWR::line(8) = "If this cross section is an internal boundary (bridge, culvert, etc.),";
            MWR::line(9) = "examine the deck and piers for coding mistakes.";
            MWR::line(10) = where();
            MWR_L_ALL(put_lines(11, point_lines(unit, h, c - first + 1)));
        }
    }
}

// Only the first and last index of list 2 are copied, not the points, so both entries refer to the
// same slots and a later change to those points shows in both. The face section must have been
// read before.
void READ_TRF(const SizeRecord&, int face, int pier, Vec1<SeRangeRecord>& section_lines,
              Vec1<Fix2<std::int32_t, 2, 2>>& pier_lines) {
    pier_lines(pier)(SE_RANGE::FIRST, 2) = section_lines(face)(SE_RANGE::FIRST, 2);
    pier_lines(pier)(SE_RANGE::LAST, 2) = section_lines(face)(SE_RANGE::LAST, 2);
}

// The optional blocks hang on switches read earlier: flow distribution and ice on the bank line,
// debris on the obstruction header, the pilot channel on the ineffective-area header. Skipping or
// moving one read would make the following ones take the wrong lines.
void READ_XS(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord&,
             int unit, int s, bool& flow_distribution, ReadCounter& counts) {
    ModData& m = MOD_DATA;
    const Where at{location, station};

    // The section's blocks are gathered here and stored together at the end.
    LeveeRecord levee{};
    IneffRecord ineffective{};
    BlockRecord obstructions{};
    // Most sections have no blocked range: their list (3.6 KB) is made only for the first one.
    std::unique_ptr<CLIP_LIST> blocked;
    // Zeroed like the other local records, because it is stored at the end even when the section
    // has no ice block; an absent block then replaces whatever the store held.
    IceRecord ice{};
    HydTblRecord table{};
    PilotRecord pilot{};
    Real bank_left = 0, bank_right = 0;

    // 1. Point lists.
    const InputBlock lines =
        at.block(" An error occured while reading the number of sections at cross section");
    std::int32_t nlists = 0;
    input_read_items(lines, unit, "(I8,L8)", nlists, table.TABLE_FLAG);
    input_check_count(lines, nlists, XS_POINT_LISTS, "point lists in one section");
    m.XS_NLINE(s) = nlists;
    // SE_USED is passed by reference and moves on with each list, so the lists of a section lie
    // one after another in the shared stores.
    for (int i = 1; i <= nlists; ++i)
        READ_SE(location, station, unit, m.XS_SE_RANGE(s)(SE_RANGE::FIRST, i),
                m.XS_SE_RANGE(s)(SE_RANGE::LAST, i), m.SE_STA, m.SE_ELEV, counts(RCNT::SE_USED));

    // 2, 3. Manning n.
    read_manning(at, unit, s, counts);

    // 4. Levees, banks and the two switches.
    L4 distribution, ice_given;
    input_read_items(at.block(" An error occured reading the levee, channel stations, and/or flow "
                              "distribution flag"),
                     unit, "(4F8.0,2L8,2F8.0,2L8)", levee.L_STA, levee.L_ELEV_IN, levee.R_STA,
                     levee.R_ELEV_IN, levee.L_DEFINED, levee.R_DEFINED, bank_left, bank_right,
                     distribution, ice_given);
    // Must follow the read directly, while the unit still stands at the bank line.
    MOD_READ::keep_record(MOD_READ::data().bank_record, s, unit);
    // A levee that is not defined gets UNSET whatever its elevation field held. This has to come
    // before the two copies below, which give the working elevations the same start value as the
    // input ones.
    if (!levee.L_DEFINED) levee.L_ELEV_IN = UNSET;
    if (!levee.R_DEFINED) levee.R_ELEV_IN = UNSET;
    levee.L_ELEV = levee.L_ELEV_IN;
    levee.R_ELEV = levee.R_ELEV_IN;
    flow_distribution = bool(distribution);

    // 5, 6. Obstructions and blocked ranges.
    const InputBlock ranges_block =
        at.block(" An error occured while reading the encroachment or clipping block information");
    m.XS_DEBRIS(s)(DEBRIS_FLAG) = 0;
    std::int32_t nranges = 0, ncurve = 0;
    L4 debris_given;
    input_read_items(ranges_block, unit, "(2I8,L8)", nranges, ncurve, debris_given);
    m.XS_DEBRIS(s)(DEBRIS_FLAG) = debris_given.word;
    if (nranges >= 1) {
        // Obstructions and blocked ranges come mixed in one list and a triple's kind is known only
        // from its top, so the total is held to the sum of both limits here and each kind to its
        // own limit as it is sorted.
        input_check_count(ranges_block, nranges, CLIP_MAX_RANGES + BLOCK_MAX,
                          "obstructions and blocked ranges in one section");
        std::vector<Real> triples(static_cast<std::size_t>(3 * nranges));
        rt::IoList list = rt::items(triples.data(), 3 * nranges);
        input_read(ranges_block, unit, "(9F8.0)", list);
        for (int i = 0; i < nranges; ++i) {
            // Range i, counted from 0, takes three values from 3 * i on: the second range is
            // triples 3, 4 and 5.
            const Real from = triples[3 * i], to = triples[3 * i + 1], top = triples[3 * i + 2];
            if (top > NO_TOP) {
                if (!blocked) blocked = std::make_unique<CLIP_LIST>();
                input_check_count(ranges_block, blocked->N + 1, CLIP_MAX_RANGES,
                                  "blocked ranges in one section");
                ++blocked->N;
                blocked->FROM(blocked->N) = from;
                blocked->TO(blocked->N) = to;
                blocked->PRESENT = true;
            } else {
                input_check_count(ranges_block, obstructions.COUNT + 1, BLOCK_MAX,
                                  "obstructions in one section");
                ++obstructions.COUNT;
                obstructions.FROM(obstructions.COUNT) = from;
                obstructions.TO(obstructions.COUNT) = to;
                obstructions.TOP(obstructions.COUNT) = top;
                obstructions.PRESENT = true;
            }
        }
    }

    // 7. Rating curve of the section.
    if (ncurve != 0) {
        const InputBlock block = at.block(
            " An error occured reading the inline rating curve information at a cross section");
        input_check_count(block, ncurve, XS_RATING_MAX, "points in a section rating curve");
        // Curve numbers are raised before use and start at 1, which leaves 0 in XS_RC_IDX free to
        // mean that the section has no curve. The number is checked before the table is touched.
        const int r = ++counts(RCNT::XS_RATING_USED);
        input_check_count(block, r, m.XS_RATING_TBL.size(), "section rating curves (XS_RATING)");
        m.XS_RC_IDX(s) = r;
        XsRatingRecord& curve = m.XS_RATING_TBL(r);
        curve.NPT = ncurve;
        input_read_items(block, unit, "(L8)", curve.LOWER_LIMIT);
        rt::IoList pairs;
        for (int i = 1; i <= ncurve; ++i) {
            pairs.add(curve.STAGE(i));
            pairs.add(curve.FLOW(i));
        }
        input_read(block, unit, "(5(2F8.0))", pairs);
        curve.PRESENT = true;
    } else {
        m.XS_RC_IDX(s) = 0;
    }

    // 8. Ineffective areas and the pilot-channel switch.
    const InputBlock ineffective_block =
        at.block(" An error occured while reading the ineffective flow information");
    std::int32_t nineffective = 0;
    input_read_items(ineffective_block, unit, "(I8,L8)", nineffective, pilot.PILOT_PRESENT);
    // Fills the whole list, so the slots beyond COUNT stay UNSET and not 0, which would be a valid
    // elevation.
    ineffective.ELEV.fill(UNSET);
    if (nineffective >= 1) {
        input_check_count(ineffective_block, nineffective, INEFF_MAX,
                          "ineffective areas in one section");
        ineffective.PRESENT = true;
        ineffective.COUNT = nineffective;
        // The format covers four items, so it starts again on a new line for each area: left,
        // right, elevation and the permanent switch.
        rt::IoList areas;
        for (int i = 1; i <= nineffective; ++i) {
            areas.add(ineffective.LEFT(i));
            areas.add(ineffective.RIGHT(i));
            areas.add(ineffective.ELEV(i));
            areas.add(ineffective.PERMANENT(i));
        }
        input_read(ineffective_block, unit, "(3F8.0,L8)", areas);
    }

    // 9. Flow-distribution request.
    if (flow_distribution) {
        const InputBlock block =
            at.block(" An error occured while reading the flow distribution information");
        const int d = ++counts(RCNT::Q_DIST_USED);
        input_check_count(block, d, m.QD_SET.extent2(), "flow-distribution sections (Q_DIST)");
        m.QD_SET(QD_SECTION, d) = s;
        std::int32_t nstations = 0, left = 0, channel = 0, right = 0;
        input_read_items(block, unit, "(4I8)", nstations, left, channel, right);
        // No stations means that the other three numbers of the line are slice counts; when
        // stations are given, those numbers are not used.
        if (nstations <= 0) {
            m.QD_SET(QD_MODE, d) = QD_SLICES;
            m.QD_SET(QD_START, d) = left;
            m.QD_SET(QD_COUNT, d) = channel;
            m.QD_SET(QD_RIGHT, d) = right;
        } else {
            input_check_count(block, nstations, QD_STA_MAX,
                              "flow-distribution stations in one section");
            // The next free slot of the shared station list, as with the n values: 6 stations from
            // slot 11 fill 11 to 16 and leave 17.
            const std::int32_t first = counts(RCNT::Q_DIST_STA_USED);
            input_check_count(block, first + nstations - 1, m.QD_STA.size(),
                              "flow-distribution stations of all sections (Q_DIST_STA)");
            m.QD_SET(QD_MODE, d) = QD_STATIONS;
            m.QD_SET(QD_START, d) = first;
            m.QD_SET(QD_COUNT, d) = nstations;
            counts(RCNT::Q_DIST_STA_USED) += nstations;
            rt::IoList list = rt::items(m.QD_STA, first, first + nstations - 1);
            input_read(block, unit, "(10F8.0)", list);
        }
    }

    // 10. Ice cover.
    if (ice_given) {
        const InputBlock block =
            at.block(" An error occured while reading the ice information at a cross section");
        input_read_items(block, unit, "(6F8.0)", ice.ICE_THICK(2), ice.ICE_THICK(3),
                         ice.ICE_THICK(4), ice.ICE_N(2), ice.ICE_N(3), ice.ICE_N(4));
        input_read_items(block, unit, "(5F8.0,2L8,F8.0,L8)", ice.ICE_SG, ice.JAM(1), ice.JAM(2),
                         ice.JAM(3), ice.JAM(4), ice.JAM_FLAG_1, ice.ICE_JAM, ice.JAM_REAL,
                         ice.JAM_FLAG_3);
        ice.SKIP_JAM = false;
        bool any = false;
        for (int sub = 1; sub <= 3; ++sub) {
            // Thicknesses were read into slots 2 to 4 while ICE_IN runs from 1 to 3, hence the
            // shift by one. A thickness of 1.5 sets the switch; 0, a negative value or one above
            // NO_ICE clears it.
            const Real t = ice.ICE_THICK(sub + 1);
            ice.ICE_IN(sub) = !(t > NO_ICE || t <= 0);
            any = any || bool(ice.ICE_IN(sub));
        }
        // An ice block in the file is not enough: if none of the three thicknesses counts as ice,
        // the section is stored as having none.
        ice.ICE_PRESENT = any;
    }

    // 11. Pier debris.
    if (debris_given) {
        const InputBlock block =
            at.block(" An error occured while reading pier debris at a cross section");
        const int b = ++counts(RCNT::DEBRIS_USED);
        input_check_count(block, b, m.DEBRIS_TBL.size(), "pier-debris records (DEBRIS)");
        m.XS_DEBRIS(s)(DEBRIS_INDEX) = b;
        DebrisRecord& debris = m.DEBRIS_TBL(b);
        debris.DEBRIS_PRESENT = true;
        input_read_items(block, unit, "(I8)", debris.NPIER);
        // The pier count is checked before the loop, since it indexes the fixed lists of the
        // debris record. Each pier has a line of its own.
        input_check_count(block, debris.NPIER, DEBRIS_MAX, "piers with debris in one section");
        for (int i = 1; i <= debris.NPIER; ++i)
            input_read_items(block, unit, "(4F8.0)", debris.CENTRE(i), debris.DEBRIS_VAL(i),
                             debris.HALF_WIDTH(i), debris.DEBRIS_ELEV(i));
    }

    // 12. Pilot channel.
    pilot.PILOT_USE_ALT = false;
    if (pilot.PILOT_PRESENT) {
        const InputBlock block =
            at.block(" An error occured while reading pilot channel at a cross section");
        input_read_items(block, unit, "(3F8.0)", pilot.PILOT_INVERT, pilot.PILOT_WIDTH,
                         pilot.PILOT_N);
        // No place is given because the value is not from a list; a message about a value that is
        // too high then names the record just read.
        check_n(block, unit, pilot.PILOT_N, 1);
    }

    // 13. Property-table parameters, only for the programs that build or use the tables.
    if (job.l(JC::GEOMETRY_ONLY) || job.l(JC::FLOW_FILE)) {
        // For other programs these three values stay zero, while the table switch read with the
        // point lists is stored in either case.
        input_read_items(at.block(" An error occured while reading the hydraulic table "
                                  "information at a cross section"),
                         unit, "(2F8.0,I8)", table.V1, table.V2, table.TABLE_NO);
        MOD_READ::keep_record(MOD_READ::data().table_record, s, unit);
    }

    // 14. The section's records.
    Fix1<LeveeRecord, 3> levees = m.XS_LEVEE(s);
    // Replaces entry 1 alone. The section's three entries are fetched, changed and put back so
    // that the other two keep what they held.
    levees(1) = levee;
    m.XS_LEVEE.put(s, levees);
    m.XS_INEFF.put(s, ineffective);
    m.XS_BLOCK.put(s, obstructions);
    // One shared empty list serves the sections without blocked ranges. Storing it, and not
    // skipping the store, clears ranges the slot may have held before.
    static const CLIP_LIST NONE{};
    m.XS_CLIP_OWN.put(s, blocked ? *blocked : NONE);
    m.XS_ICE.put(s, ice);
    m.XS_HYD_TBL(s) = table;
    m.XS_PILOT.put(s, pilot);
    m.XS_BANK_L(s) = bank_left;
    m.XS_BANK_R(s) = bank_right;
}
