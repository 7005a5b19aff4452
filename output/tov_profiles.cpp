/*
 * Writes one block's water-surface and flow profiles as paired data, river station against value.
 * TOV_WRITE_PROF_NORM walks the block's locations in groups that share a reach, loads each group's
 * stations into MOD_TOV.D1B, then reads one HDF column at a time into MOD_TOV.D1, first by time
 * row and then for the extremes. store_profile passes both buffers to TOV_WRITE_PROF_FILE, which
 * scales the values, puts them behind the stations and stores the pair. When bin_prof_on is set,
 * the same walk appends time labels to a byte stream that ends with a closing record.
 */
#include "output/tov_profiles.hpp"

#include "output/hdf_file.hpp"
#include "output/hdf_tree.hpp"
#include "output/mod_hdf.hpp"
#include "output/tov_export.hpp"

#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov.hpp"
#include "tovlib/tov.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int PROFILE_UNIT = 24;
constexpr std::size_t NAME_TEXT = 32;
// Nine date characters, a blank and four time characters make 14, so a full label fills the field
// exactly.
constexpr std::size_t LABEL_BYTES = 14;
constexpr double FEET_TO_METRES = 0.3048;
// The cube of 0.3048.
constexpr double CUBIC_FEET_TO_CUBIC_METRES = 0.028316846592;
constexpr const char* UNSTABLE = "Unsteady Solution Went Unstable";
// The summary profiles: the quantity (C part) and its unit, at each event (E part).
constexpr const char* QUANTITY[] = {"LOCATION-ELEV", "LOCATION-FLOW", "LOCATION-TIME"};
constexpr const char* UNIT[] = {"Feet", "CFS", "Hours"};
constexpr const char* EVENT[] = {"MAX STAGE", "MIN STAGE", "MAX FLOW"};

// Drops trailing blanks only; leading ones stay, which is why station_number strips them itself.
std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// Both sides are compared as eight-character texts; "METERS/S" fills them exactly.
bool units_are(std::string_view units, std::string_view what) {
    return Text<8>(units) == Text<8>(what);
}

// The binary profile file: a byte stream written from its start.
struct ProfileFile {
    bool on = false;
    std::int64_t offset = 0;
};

// Writes at f.offset and then moves it on by n, so successive calls leave no gap.
void put_bytes(ProfileFile& f, const void* bytes, std::size_t n) {
    if (rt::write_stream(PROFILE_UNIT, f.offset, bytes, n) != 0)
        mwr_fatal({"Error trying to write the binary profile file", rt::last_error()});
    f.offset += std::int64_t(n);
}

// The reach whose node range holds a node; 0 for none.
int reach_of(int node) {
    // Bounded by both the job's reach count and the array's size; the first reach that matches
    // wins.
    for (int r = 1; r <= MOD_HDF.job.i(JC::REACHES) && r <= MOD_DATA.REACH_S.size(); ++r) {
        const ReachRecord& reach = MOD_DATA.REACH_S(r);
        if (reach.first_node <= node && node <= reach.last_node) return r;
    }
    return 0;
}

// The four strings of the header's "Solution" attribute (blank when the run has none).
std::vector<std::string> solution_strings() {
    constexpr std::size_t TEXT = 512;
    std::vector<std::string> out(4, std::string(TEXT, ' '));
    const hid_t attr = MOD_HDF.solution_attr;
    if (attr <= 0) return out;
    const hid_t type = H5Tcopy(H5T_FORTRAN_S1);
    // H5T_FORTRAN_S1 describes a single character, so its copy is widened to the 512 of each
    // string.
    H5Tset_size(type, TEXT);
    std::string buffer(4 * TEXT, ' ');
    if (H5Aread(attr, type, buffer.data()) >= 0) out = HDFIO::unpack_texts(buffer, TEXT);
    H5Tclose(type);
    out.resize(4, std::string(TEXT, ' '));
    return out;
}

// Expects the group's m values in MOD_TOV.D1 and its m stations in the first half of MOD_TOV.D1B.
void store_profile(int m, const HdfBlock& k, std::string_view a, std::string_view c,
                   std::string_view e, std::string_view y_units) {
    Span1<R4> d1(MOD_TOV.D1);
    TOV_WRITE_PROF_FILE(m, d1, MOD_TOV.D1B, a, "", c, "", e, k.tov_f.view(), "Miles", y_units);
}

} // namespace

// The mark is cut only when the text ends in "*": "1250.5*" gives 1250.5 and "12*a*" gives 12, but
// "12*a" keeps its star and fails. value is left untouched on failure.
bool station_number(std::string_view station, float& value) {
    std::string s = trimmed(station);
    if (!s.empty() && s.back() == '*') s = s.substr(0, s.find('*'));
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    s = trimmed(s.substr(first));
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod must consume the whole text, so "12.5 A" is refused rather than read as 12.5.
    if (end == s.c_str() || *end != '\0') return false;
    value = float(v);
    return true;
}

void TOV_WRITE_PROF_NORM(HdfBlock& k, int b) {
    constexpr std::string_view R = "TOV_WRITE_PROF_NORM_HDF_GET_INFO";
    const HdfBlockIds& ids = MOD_HDF.ob(b);
    ProfileFile blf;
    if (bool(k.bin_prof_on)) {
        rt::OpenOptions o;
        o.file = MOD_DATA.blf_file;
        o.status = rt::OpenStatus::Replace;
        o.access = rt::Access::Stream;
        o.form = rt::Form::Unformatted;
        if (rt::open_unit(PROFILE_UNIT, o) != 0)
            mwr_fatal({"Error trying to write the binary profile file", rt::last_error()});
        blf.on = true;
    }
    const int n_var = std::min(k.n_un_var, 2);
    const std::vector<std::string> pairs = HDFIO::read_string_attribute(ids.un.attr, NAME_TEXT, R);
    // A block that stored no time has no profiles and no extremes to store; its binary
    // profile file still gets its closing record.
    int p0 = k.stored_times > 0 ? 1 : k.n_loc + 1;
    while (p0 <= k.n_loc) {
        // The point group: the entries from p0 on whose nodes lie in the reach of entry p0's
        // node; an entry whose node lies in no reach is a group of its own.
        const int r = reach_of(k.loc(p0));
        // p1 ends at the last matching entry and the group is everything from p0 to p1, because
        // one HDF selection reads it as a contiguous run.
        int p1 = p0;
        if (r > 0) {
            const ReachRecord& reach = MOD_DATA.REACH_S(r);
            for (int p = p0; p <= k.n_loc; ++p)
                if (reach.first_node <= k.loc(p) && k.loc(p) <= reach.last_node) p1 = p;
        }
        const NodeRecord& first = MOD_DATA.NODE(k.loc(p0));
        const std::string a = TOVX::river_reach(first.river.view(), first.reach_name.view());
        const int m = p1 - p0 + 1;
        // Room for stations and values together: with m = 3, stations take 1 to 3 and
        // TOV_WRITE_PROF_FILE fills 4 to 6.
        MTOV_INIT_D1B(2 * m);
        for (int j = 1; j <= m; ++j) {
            const NodeRecord& n = MOD_DATA.NODE(k.loc(p0 + j - 1));
            float x = 0;
            if (!station_number(n.station.view(), x))
                mwr_fatal({"The river station of a profile location is not a number",
                           "River " + trimmed(n.river.view()) + ", reach " +
                               trimmed(n.reach_name.view()) + ", station \"" +
                               trimmed(n.station.view()) + "\""});
            MOD_TOV.D1B(j) = x;
        }
        MTOV_INIT_D1(m);
        // first_row_t0 counts from 0 and t from 1: a first row of 1 starts at t = 2, which is read
        // at HDF offset 1.
        for (int t = k.first_row_t0 + 1; t <= k.stored_times; ++t) {
            std::string label;
            for (int v = 1; v <= n_var; ++v) {
                // One profile of variable v at time row t.
                constexpr std::string_view RV = "TOV_WRITE_PROF_NORM_VAR_HDF_GET";
                Span1<R4> d1(MOD_TOV.D1);
                // Selects row t, locations p0 to p1 and variable v; the dataset is ordered time,
                // location, variable.
                TOVX::read_column(ids.un.dataset, ids.un.space,
                                  {hsize_t(t - 1), hsize_t(p0 - 1), hsize_t(v - 1)},
                                  {1, hsize_t(m), 1}, d1, RV);
                R8 hour = 0;
                const std::string where = HDFIO::path_of(ids.time.dataset);
                HDFIO::select(ids.time.space, {hsize_t(t - 1)}, {1}, RV, where);
                HDFIO::read(ids.time.dataset, H5T_NATIVE_DOUBLE, MOD_HDF.shared_mem_space,
                            ids.time.space, &hour, RV);
                Text<9> date;
                Text<4> time;
                R8 hour_of_day = 0;
                TOVX::date_and_time(hour, date, time, hour_of_day);
                // The hour depends on t alone, so each variable builds the same text, and the one
                // left after the loop serves the binary file.
                label = std::string(date.trimmed()) + " " + std::string(time.trimmed());
                // Names and units alternate in pairs: variable 1 uses entries 0 and 1, variable 2
                // entries 2 and 3.
                const std::string name = trimmed(pairs[std::size_t(2 * v - 2)]);
                std::string y_units = trimmed(pairs[std::size_t(2 * v - 1)]);
                if (y_units.size() > 8) y_units.resize(8);
                // Only "Stage" is renamed; "Flow", for example, gives "LOCATION-Flow".
                const std::string c = name == "Stage" ? "LOCATION-ELEV" : "LOCATION-" + name;
                store_profile(m, k, a, c, label, y_units);
            }
            if (blf.on) {
                std::string l = label;
                l.resize(LABEL_BYTES, ' ');
                put_bytes(blf, l.data(), LABEL_BYTES);
            }
        }
        // The summary: stage, flow and time at the maximum stage, the minimum stage and the
        // maximum flow (the minimum flow is not stored).
        for (int q = 1; q <= 3; ++q)
            for (int j = 1; j <= 4; ++j) {
                Span1<R4> d1(MOD_TOV.D1);
                // Here the location comes first, then the event j, then the quantity q, unlike the
                // time-row dataset.
                TOVX::read_column(ids.max_min.dataset, ids.max_min.space,
                                  {hsize_t(p0 - 1), hsize_t(j - 1), hsize_t(q - 1)},
                                  {hsize_t(m), 1, 1}, d1, "TOV_WRITE_PROF_NORM_MAX_MIN_HDF_GET");
                // Twelve columns are read per group and nine stored. The test also keeps j inside
                // EVENT, which has three entries.
                if (j <= 3) store_profile(m, k, a, QUANTITY[q - 1], EVENT[j - 1], UNIT[q - 1]);
            }
        p0 = p1 + 1;
    }
    if (blf.on) {
        const std::vector<std::string> solution = solution_strings();
        // Padded to the width of a label, so the end mark occupies the same 14 bytes a further
        // label would.
        std::string done = "DONE";
        done.resize(LABEL_BYTES, ' ');
        put_bytes(blf, done.data(), LABEL_BYTES);
        // 0 is written only for an exact match with the unstable text; other texts, a blank one
        // included, give -1.
        const std::int32_t stable = trimmed(solution[1]) == UNSTABLE ? 0 : -1;
        put_bytes(blf, &stable, sizeof stable);
        // Only the first 32 characters of the fourth string count, and a blank text is written as
        // 0.0.
        const std::string t = trimmed(solution[3].substr(0, 32));
        const double closing =
            t.find_first_not_of(' ') == std::string::npos ? 0.0 : std::strtod(t.c_str(), nullptr);
        put_bytes(blf, &closing, sizeof closing);
        if (rt::close_unit(PROFILE_UNIT) != 0)
            mwr_fatal({"Error trying to write the binary profile file", rt::last_error()});
    }
}

// Scales m values into the second half of locations, whose first half already holds the stations,
// and stores both halves as one record of 2 * m numbers. The caller's values stay as they are.
void TOV_WRITE_PROF_FILE(int m, Span1<R4> values, Vec1<R4>& locations, std::string_view a,
                         std::string_view b, std::string_view c, std::string_view d,
                         std::string_view e, std::string_view f, std::string_view x_units,
                         std::string_view y_units) {
    // The factor depends on the y unit alone: "METERS" turns 10 into 3.048, while "Feet" and "CFS"
    // match neither test and keep 1.
    double factor = 1.0;
    if (units_are(y_units, "METERS") || units_are(y_units, "METERS/S")) factor = FEET_TO_METRES;
    if (units_are(y_units, "M3") || units_are(y_units, "M3/S")) factor = CUBIC_FEET_TO_CUBIC_METRES;
    if (locations.size() < 2 * m)
        mwr_fatal({"Subroutine TOV_WRITE_PROF_FILE",
                   "The profile of " + std::to_string(m) + " points does not fit its buffer"});
    // The product is formed in double and rounded once to float; a factor of 1 copies the value
    // unchanged.
    for (int i = 1; i <= m; ++i)
        locations(m + i) = factor == 1.0 ? values(i) : float(values(i) * factor);
    // FORM_PATHNAME fills this blank buffer and reports the used length in n, to which the path is
    // then cut.
    std::string path(511, ' ');
    int n = 0;
    FORM_PATHNAME(a, b, c, d, e, f, path, n);
    path.resize(std::size_t(std::max(n, 0)));
    int status = 0;
    STORE_PAIRED_DATA(MOD_TOV_EXPORT.ifltab, path, n, m, 1, 1, x_units, y_units, "UNT", "UNT", {""},
                      1, 0, 0, 0, 0, Span1<const R4>(locations.data(), 2 * m), 2 * m, 0, 0, status);
    if (status != 0) TOVX::store_failure("TOV_WRITE_PROF_FILE", path, status);
}
