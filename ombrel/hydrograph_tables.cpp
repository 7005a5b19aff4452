/*
 * Splits each step's flow between channel and overbank by conveyance to get velocities, and lays
 * out the stage, flow and velocity rows of a set for the listing. VELOCITY_HYD loads the property
 * table of a location once and VELOCITY then reads that table in memory, so the table must not
 * change between its steps. The three velocity arrays it fills go on to WRITE_VELOCITY_HYD for
 * storage and to WRITE_HY_TABLE for printing. The table writers and WFMACRO change the arrays they
 * are given, so a caller that needs the values afterwards must pass copies.
 */
#include "ombrel/hydrograph_tables.hpp"

#include "ombrel/files.hpp"
#include "ombrel/hydrograph_writer.hpp"
#include "ombrel/table_app.hpp"
#include "ombrel/utilities.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "xsection/ground_line.hpp"

#include <cmath>
#include <vector>

namespace ombrel {

namespace {
// Thirteen names of three letters, found at offset 3 * month: month 3 starts at 9 and gives "Mar".
// Months 0 and 12 both give "Dec".
constexpr std::string_view MONTHS = "DecJanFebMarAprMayJunJulAugSepOctNovDec";
// Keeps the overbank division defined where there is no overbank: with ko = 0 the channel share is
// 1, and the overbank velocity becomes 0 / 1e-20 = 0 instead of 0 / 0.
constexpr float OVERBANK_AREA_FLOOR = 1e-20f;

// Reads one column of the table in memory at stage z. A table of one row gives that row's value at
// any stage, and an empty one gives 0; only from two rows on is YIINT called.
Real table_value(int column, Real z) {
    using namespace PROPERTY_TABLE;
    Table& t = data().table;
    // These start afresh in each call, so no search position is carried from one stage or column
    // to the next.
    I4 k = 1, flag = 0;
    Real slope = 0;
    if (t.n < 2) return t.n == 1 ? t.value(1, column) : Real(0);
    return YIINT(z, Span1<const Real>(&t.stage(1), t.n),
                 Span1<const Real>(&t.value(1, column), t.n), t.n, k, slope, flag);
}

std::string row_text(int interval, float hours) {
    return elapsed_text(interval, hours);
}

// Writes one record for each inner list. A list may hold fewer texts than the format has fields,
// as the single "Elap" does under the nine-field heading.
void write_headings(const char* format, const std::vector<std::vector<std::string>>& rows) {
    for (const auto& row : rows) {
        rt::OutList list;
        for (const std::string& s : row) list.add(s);
        rt::write_formatted(UNIT::TABLES, format, list);
    }
}
} // namespace

// Both forms are 12 characters wide, so either fits the first column of the tables. At a 60-minute
// interval 1.5 hours reads 1.500; at 1440 minutes 48 hours reads 48.
std::string elapsed_text(int interval, float hours) {
    if (interval < 1440) return rt::format("(F12.3)", hours);
    return rt::format("(I12)", static_cast<std::int32_t>(std::lround(hours)));
}

// The minutes are rounded, not cut, because the hours are a float: 6.0833 gives 4.998 minutes,
// which must read 5. The two I2 fields then form " 6 5", and filling the blanks at positions 0 and
// 2 makes it "0605".
std::string time_of_day_text(float hours) {
    int h = static_cast<int>(hours);
    int minutes = static_cast<int>(std::lround(60.0 * (hours - h)));
    std::string text = rt::format("(I2,I2)", h, minutes);
    if (text.size() >= 4) {
        if (text[0] == ' ') text[0] = '0';
        if (text[2] == ' ') text[2] = '0';
    }
    return text;
}

// A month outside 0 to 12 gives three blanks, which keeps the width of the date column.
std::string_view month_abbreviation(int month) {
    if (month < 0 || month > 12) return "   ";
    return MONTHS.substr(static_cast<std::size_t>(3 * month), 3);
}

// Conveyance decides how the flow divides, and each share is divided by its own area. With areas
// 100 and 50, conveyances 3000 and 1000 and a flow of 800, the channel share is 0.75: channel 600
// / 100 = 6, overbank 200 / 50 = 4, average 800 / 150 = 5.33.
void VELOCITY(Real z, Real q, Real& channel, Real& overbank, Real& average) {
    using namespace PROPERTY_TABLE;
    const Real ac = table_value(CHANNEL_AREA, z);
    const Real ao = table_value(OVERBANK_AREA, z) + OVERBANK_AREA_FLOOR;
    const Real kc = table_value(CHANNEL_CONVEYANCE, z);
    const Real ko = table_value(OVERBANK_CONVEYANCE, z);
    const Real f = kc / (ko + kc);
    channel = f * q / ac;
    overbank = (1 - f) * q / ao;
    average = q / (ac + ao);
}

void VELOCITY_HYD(int location, const float* stages, const float* flows, float* channel,
                  float* overbank, float* average, int n) {
    // One load serves all the steps, since they belong to the same location.
    RTABLE(location);
    for (int i = 0; i < n; ++i) {
        Real c = 0, o = 0, a = 0;
        VELOCITY(stages[i], flows[i], c, o, a);
        channel[i] = static_cast<float>(c);
        overbank[i] = static_cast<float>(o);
        average[i] = static_cast<float>(a);
    }
}

void WRITE_VELOCITY_HYD(std::string_view pathname, float* channel, float* overbank, float* average,
                        int n, std::string_view type, std::string_view date, std::string_view time,
                        bool) {
    // A working copy: its C part is replaced three times while the caller's pathname stays as it
    // was.
    Text<511> path(pathname);
    int status = 0;
    INSERT_PN_PART(path, 'C', "CH VELOCITY", status);
    // The first insertion is the one that parses the caller's text, so a syntax error shows here;
    // the two later insertions start from the path formed by it.
    if (status != 0)
        stop_with_message(rt::format("(A,A,A)", "Error!  Syntax error in the Tov pathname,",
                                     std::string(Text<511>(pathname).trimmed()), "."),
                          "Error!  Invalid Tov pathname.");
    WRITE_HYDROGRAPH_TO_TOV(channel, n, path.view(), date, time, "", type);
    INSERT_PN_PART(path, 'C', "OB VELOCITY", status);
    WRITE_HYDROGRAPH_TO_TOV(overbank, n, path.view(), date, time, "", type);
    INSERT_PN_PART(path, 'C', "AVG VELOCITY", status);
    WRITE_HYDROGRAPH_TO_TOV(average, n, path.view(), date, time, "", type);
}

void WRITE_HY_TABLE(int interval, bool velocity, float offset, float factor, const float* times,
                    const float* stages, float* flows, const float* channel, const float* overbank,
                    const float* average, const std::int32_t* day, const float* time_of_day,
                    const std::int32_t* month, const std::int32_t* year, int n) {
    const bool listing = files().run.listing;
    const char* heading = "(A12,A11,A7,A8,A8,A12,A8,A8,A8)";
    if (listing) {
        for (int t = 1; t <= 3; ++t) WRCENT_ALL(UNIT::TABLES, HYDW::data().titles(t).view());
        WRITE_BLANK_LINES(UNIT::TABLES, 1);
        if (velocity)
            write_headings(
                heading,
                {{"Elap", " ", " ", " ", " ", " ", "Ch", "OB", "Avg"},
                 {"Time", " ", " ", "Elev", "Stage", "Flow", "Vel", "Vel", "Vel"},
                 {"Hours", "Date  ", "Time", "Feet", "Feet", "CFS", "FPS", "FPS", "FPS"},
                 {"*****", "****  ", "****", "****", "****", "*****", "***", "***", "***"}});
        else
            write_headings(heading, {{"Elap"},
                                     {"Time", " ", " ", "Elev", "Stage", "Flow"},
                                     {"Hours", "Date  ", "Time", "Feet", "Feet", "CFS"},
                                     {"*****", "****  ", "****", "****", "****", "*****"}});
    }
    // The caller's flows were multiplied by this factor for storage, so the division brings back
    // the run's own flows for the CFS column: 100 stored as 200 with a factor of 2 prints as 100.
    if (factor != 0.0f)
        for (int k = 0; k < n; ++k) flows[k] /= factor;
    if (!listing) return;
    for (int k = 0; k < n; ++k) {
        rt::OutList list;
        list.add(row_text(interval, times[k]));
        list.add(day[k]);
        list.add(month_abbreviation(month[k]));
        list.add(year[k]);
        list.add(time_of_day_text(time_of_day[k]));
        // The stages come in with the offset already taken off, so adding it gives the elevation:
        // stage 12 with offset 100 prints 112 and then 12.
        list.add(stages[k] + offset);
        list.add(stages[k]);
        list.add(flows[k]);
        if (velocity) {
            list.add(channel[k]);
            list.add(overbank[k]);
            list.add(average[k]);
        }
        // The field widths add up to the heading's columns: I4, A3 and I4 make the 11 of the date,
        // and 3X with A4 the 7 of the time. Without velocities the list ends at the flow.
        rt::write_formatted(UNIT::TABLES, "(A12,I4,A3,I4,3X,A4,2F8.2,F12.1,3F8.2)", list);
    }
}

void WRITE_SA_TABLE(int interval, float offset, float factor, const float* times,
                    const float* stages, float* flows, const std::int32_t* day,
                    const float* time_of_day, const std::int32_t* month, const std::int32_t* year,
                    int n) {
    const bool listing = files().run.listing;
    if (listing) {
        rt::write(UNIT::TABLES, "(/,/)");
        for (int t = 1; t <= 3; ++t) WRCENT(UNIT::TABLES, HYDW::data().titles(t).view(), 60);
        WRITE_BLANK_LINES(UNIT::TABLES, 1);
        write_headings("(A12,A11,A7,A8,A8,A12)",
                       {{"Elap", " ", " ", "Cell", "Cell", "Water"},
                        {"Time", " ", " ", "Elev", "Stage", "Flux"},
                        {"Hours", "Date  ", "Time", "Feet", "Feet", "CFS"},
                        {"*****", "****  ", "****", "****", "****", "*****"}});
    }
    // As in WRITE_HY_TABLE, this runs before the listing test, so the caller's flows are changed
    // even when nothing is printed.
    if (factor != 0.0f)
        for (int k = 0; k < n; ++k) flows[k] /= factor;
    if (!listing) return;
    for (int k = 0; k < n; ++k)
        rt::write(UNIT::TABLES, "(A12,I4,A3,I4,3X,A4,F8.2,F8.2,F12.1)",
                  row_text(interval, times[k]), day[k], std::string(month_abbreviation(month[k])),
                  year[k], time_of_day_text(time_of_day[k]), stages[k] + offset, stages[k],
                  flows[k]);
}

void WFMACRO(int set, float offset, float factor, float* flows, float* stages, int n) {
    if (offset != 0.0f)
        for (int k = 0; k < n; ++k) stages[k] -= offset;
    // Unchanged flows need a factor of 1 here, while an offset of 0 leaves the stages alone.
    for (int k = 0; k < n; ++k) flows[k] *= factor;
    // Sets count from 1, so set 3 fills records 5 and 6.
    WRITE_TABULAR_FILE_RECORD(2 * set - 1, Span1<const float>(stages, n), n);
    WRITE_TABULAR_FILE_RECORD(2 * set, Span1<const float>(flows, n), n);
}

} // namespace ombrel
