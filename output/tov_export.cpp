/*
 * Reads the stored times and values of the exported output blocks back out of HDF5 datasets and
 * stores them as regular time series in a work copy of the Tov file. For a block the name parts
 * are set first, then the times are read, which fix the first exported row and the start date and
 * time; the series writers depend on these. A series passes through the shared buffer MOD_TOV.D1:
 * it is read, converted in place and stored before the next one overwrites it. A failed store ends
 * the run before the copy can replace the file.
 */
#include "output/tov_export.hpp"

#include "output/hdf_file.hpp"
#include "output/hdf_tree.hpp"
#include "output/mod_hdf.hpp"
#include "output/tov_profiles.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "shell/kaj_app.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov.hpp"
#include "tovlib/tov.hpp"
#include "tovlib/work_copy.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TovExport MOD_TOV_EXPORT;

// The table is closed before the work copies are given up, because the open table is one of those
// copies. The state is blanked last, since the open flag and the table in it are needed for the
// close.
void tov_export_reset() {
    if (MOD_TOV_EXPORT.open) ZCLOSE(MOD_TOV_EXPORT.ifltab);
    TOVCOPY::give_up_work_copies();
    MOD_TOV_EXPORT = TovExport{};
}
namespace {
rt::ModuleReset registered{tov_export_reset};
}

namespace {

// Characters per string in the attributes that hold variable names and units.
constexpr std::size_t NAME_TEXT = 32;
constexpr std::size_t NODE_TEXT = 16;
constexpr double FEET_TO_METRES = 0.3048;
// The cube of 0.3048.
constexpr double CUBIC_FEET_TO_CUBIC_METRES = 0.028316846592;

// A value that is missing (3e34 or more, or not a number) is stored as the Tov missing value.
bool missing(float v) {
    // The NaN test has to be explicit: a comparison with NaN is false, so v >= 3e34f alone would
    // let it through as a value.
    return std::isnan(v) || v >= 3e34f;
}

// Takes off trailing blanks only; leading blanks stay, and a text of blanks becomes empty.
std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// The units of a series: the first 8 characters of the trimmed unit text.
std::string units_of(std::string_view unit) {
    std::string u = trimmed(unit);
    // "METERS/S" has exactly 8 characters, so the longest unit that is converted survives the cut.
    if (u.size() > 8) u.resize(8);
    return u;
}

// Units compared as 8-character blank-padded texts.
bool units_are(std::string_view units, std::string_view what) {
    return Text<8>(units) == Text<8>(what);
}

std::string pathname(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                     std::string_view e, std::string_view f) {
    // FORM_PATHNAME writes into a buffer of fixed length and reports the used length in n; the
    // path is then cut to it, and a negative n gives an empty path.
    std::string path(511, ' ');
    int n = 0;
    FORM_PATHNAME(a, b, c, d, e, f, path, n);
    path.resize(std::size_t(std::max(n, 0)));
    return path;
}

// Number of values of every series of the block: the stored times from the first exported one.
int series_length(const HdfBlock& k) {
    // With 100 stored times and first_row_t0 = 3, rows 3 to 99 are exported, which is 97 values.
    // The result is never negative, so it can be used as a row count.
    return std::max(k.stored_times - k.first_row_t0, 0);
}

// One series of `column` of a structure dataset [T, columns], read into D1 and stored.
void store_structure_series(const HdfSeries& s, int column, const HdfBlock& k, std::string_view a,
                            std::string_view b, std::string_view c, std::string_view unit,
                            std::string_view routine) {
    // The caller must have sized D1 for series_length(k) values beforehand. Columns are numbered
    // from 1 here and from 0 in the dataset, hence column - 1.
    const int n = series_length(k);
    Span1<R4> d1(MOD_TOV.D1);
    TOVX::read_column(s.dataset, s.space, {hsize_t(k.first_row_t0), hsize_t(column - 1)},
                      {hsize_t(n), 1}, d1, routine);
    const std::string path =
        pathname(a, b, c, k.export_date.view(), k.tov_e.view(), k.tov_f.view());
    TOV_WRITE_HYDRO_TO_FILE(d1, n, path, k.export_date.view(), k.export_time.view(), units_of(unit),
                            TOVX::DATA_TYPE);
}

// The strings come as a flat list of name and unit in turn: variable v has its name at 2 * v - 2
// and its unit at 2 * v - 1, so variable 3 uses elements 4 and 5.
std::vector<std::string> attribute_pairs(hid_t attr, std::string_view routine) {
    return HDFIO::read_string_attribute(attr, NAME_TEXT, routine);
}

} // namespace

namespace TOVX {

std::string river_reach(std::string_view river, std::string_view reach) {
    return trimmed(river) + " " + trimmed(reach);
}

void date_and_time(R8 hours, Text<9>& date, Text<4>& time, R8& hour_of_day) {
    R8 h = hours + MOD_DATA.run_start_hour;
    int day = MOD_DATA.run_start_day;
    // Whole days past the first are carried into the date (the end of a day, 24.0, stays on
    // it); a time before the start of the day is carried back into the days before.
    int days = 0;
    if (h > 24.0)
        days = int(h / 24.0);
    else if (h < 0.0)
        days = int(std::floor(h / 24.0));
    if (days != 0) {
        h -= days * 24.0;
        // Counted from midday, so that the step never lands on a day's end.
        int minutes = 0;
        ADVANCE_BY_INTERVALS(1, 1, days, MOD_DATA.run_start_day, 720, day, minutes);
    }
    // The caller gets the hour with its fraction, while the time text below is rounded to whole
    // minutes.
    hour_of_day = h;
    int y = 0, m = 0, d = 0, n = 0, status = 0;
    DAYNUM_TO_YMD(day, y, m, d);
    date = "";
    YMD_TO_DATE_TEXT(y, m, d, 104, date, n, status);
    time = "";
    // Adding 0.5 rounds to the nearest minute: 1.9999 hours is 119.994 minutes and becomes 120,
    // where truncation alone would give 119.
    MINUTES_TO_TIME_TEXT(int(h * 60.0 + 0.5), time);
}

// Nodes count from 1 and dataset rows from 0. The four texts of the row are read in one go into 64
// characters and cut into slices of 16, which keep their padding; a caller that needs them trimmed
// does it itself.
void location_texts(int node, std::array<std::string, 4>& location, std::string_view routine) {
    const ModHdf& m = MOD_HDF;
    const std::string where = HDFIO::path_of(m.node_names);
    HDFIO::Scoped space(HDFIO::check_id(H5Dget_space(m.node_names), routine, where));
    HDFIO::select(space.get(), {hsize_t(node - 1), 0}, {1, 4}, routine, where);
    HDFIO::Scoped mem(HDFIO::memory_vector(4, routine));
    std::string buffer(4 * NODE_TEXT, ' ');
    HDFIO::read(m.node_names, m.node_names_type, mem.get(), space.get(), buffer.data(), routine);
    for (std::size_t i = 0; i < 4; ++i) location[i] = buffer.substr(i * NODE_TEXT, NODE_TEXT);
}

// start and count hold one entry per dimension of the dataset, and the selected block lands in
// values without gaps, in the file's order. HDF5 converts the stored type to native float during
// the read.
void read_column(hid_t dataset, hid_t space, const std::vector<hsize_t>& start,
                 const std::vector<hsize_t>& count, Span1<R4> values, std::string_view routine) {
    hsize_t n = 1;
    for (hsize_t c : count) n *= c;
    // An empty selection returns before any HDF5 call and leaves the buffer as it was.
    if (n == 0) return;
    // The check stops a read from running past the buffer. It needs a known extent, so for a span
    // without one the caller answers for the size.
    if (values.extent() != Span1<R4>::UNKNOWN && hsize_t(values.extent()) < n)
        mwr_fatal({std::string(HDFIO::USE_ERROR), "Subroutine " + std::string(routine),
                   "A series of " + std::to_string(n) + " values does not fit its buffer"});
    const std::string where = HDFIO::path_of(dataset);
    HDFIO::select(space, start, count, routine, where);
    HDFIO::Scoped mem(HDFIO::memory_vector(n, routine));
    HDFIO::read(dataset, H5T_NATIVE_FLOAT, mem.get(), space, values.data(), routine);
}

// Serves a failed open as well as a failed store. The message is shown first because the call
// after it ends the run.
void store_failure(std::string_view routine, std::string_view path, int status) {
    mwr_show({"ERROR trying to write to  Tov file", "Subroutine " + std::string(routine),
              "File: " + MOD_DATA.tov_file,
              "Record " + std::string(path) + ", status " + std::to_string(status)});
    KAJAPPFINISHED(false, std::string(64, ' '));
    // KAJAPPFINISHED with the failure flag does not return.
    std::abort();
}

} // namespace TOVX

void TOV() {
    HdfHeader& header = MOD_HDF_OUTPUT.header;
    // Leaving before TOV_OPEN means that no work copy is made when the switch is off.
    if (!header.two_block) return;
    TOV_OPEN(MOD_DATA.tov_file);
    for (int b = 1; b <= header.n_block; ++b) {
        HdfBlock& k = MOD_HDF_OUTPUT.block(b);
        if (bool(k.tov_on)) TOV_WRITE(k, b);
    }
    // Reached only after the stores of the exported blocks have returned, since store_failure does
    // not come back; closing is what puts the copy in the file's place.
    TOV_CLOSE();
}

void TOV_OPEN(std::string_view file_name) {
    TovExport& x = MOD_TOV_EXPORT;
    const std::string_view name = file_name.substr(0, std::min<std::size_t>(file_name.size(), 511));
    std::string error;
    // The records go to the copy whose name is returned here; an error text that is not empty
    // means there is none to open.
    const std::string work = TOVCOPY::work_name(name, error);
    if (!error.empty())
        mwr_fatal({"ERROR trying to write to  Tov file", error.substr(0, MWR::LINE_LENGTH)});
    ZOPEN(x.ifltab, work, x.open_status);
    if (x.open_status != 0) TOVX::store_failure("TOV_OPEN", file_name, x.open_status);
    // Set only after a successful open, so that tov_export_reset closes nothing that was never
    // opened.
    x.open = true;
}

void TOV_CLOSE() {
    // The records reach the disk when the file is closed; then the file takes the updated copy.
    ZCLOSE(MOD_TOV_EXPORT.ifltab);
    // Cleared before the commit, so a reset that follows a failed commit does not close the table
    // a second time.
    MOD_TOV_EXPORT.open = false;
    std::string error;
    if (!TOVCOPY::commit_work_copies(error))
        mwr_fatal({"ERROR trying to write to  Tov file", error.substr(0, MWR::LINE_LENGTH)});
}

// Fills tov_e and tov_f of the block before any series is written, because every pathname built
// below takes them as its last two parts.
void TOV_WRITE(HdfBlock& k, int b) {
    TovExport& x = MOD_TOV_EXPORT;
    // The interval is turned into whole minutes and a remaining fraction is dropped: 0.25 becomes
    // 15.
    int minutes = int(k.interval * 60.0);
    int per_block = 0, direction = 2;
    INTERVAL_NAME_MINUTES(minutes, k.tov_e, per_block, direction);
    // The same variable passes the direction in and is kept after the call as the status.
    x.interval_status = direction;
    k.tov_f = MOD_DATA.short_id.substr(0, std::min<std::size_t>(MOD_DATA.short_id.size(), 8));
    TOV_WRITE_HYDRO(k, b);
    if (bool(k.tov_prof_on)) TOV_WRITE_PROF_NORM(k, b);
}

void TOV_WRITE_HYDRO(HdfBlock& k, int b) {
    // At least one element is allocated, even for a block with no row capacity.
    MTOV_INIT_DD1(std::max(k.row_capacity, 1));
    // Has to come first: it sets first_row_t0, export_date and export_time, from which the writers
    // below take the length, the start and the pathname of their series.
    TOV_WRITE_HYDRO_TIME(k, b, MOD_TOV.DD1);
    // A block that stored no time has no series to export.
    if (k.stored_times <= 0) return;
    TOV_WRITE_HYDRO_NORM(k, b);
    if (MOD_HDF.run.unsteady_run) TOV_WRITE_HYDRO_IB(k, b);
}

void TOV_WRITE_HYDRO_TIME(HdfBlock& k, int b, Vec1<R8>& times) {
    TOV_WRITE_HYDRO_TIME_HDF_GET(b, k.stored_times, times);
    if (k.stored_times <= 0) {
        k.first_row_t0 = 0;
        return;
    }
    // Times before the run's start (a warm-up) are never exported; when all are, the last is.
    int i = 0;
    while (times(i + 1) < 0 && i + 1 < k.stored_times) ++i;
    // Holds a row counted from 0, while times counts from 1. For times -2, -1, 0, 1 the search
    // stops at i = 2, so times(3) = 0 is the first one exported; for -3, -2, -1 it also stops at
    // 2, the last row.
    k.first_row_t0 = i;
    Text<9> date;
    Text<4> time;
    // The date and time texts start the series, and the exact hour is kept in export_start_hour.
    TOVX::date_and_time(times(i + 1), date, time, k.export_start_hour);
    k.export_date = date;
    k.export_time = time;
}

void TOV_WRITE_HYDRO_TIME_HDF_GET(int b, std::int32_t& count, Vec1<R8>& times) {
    constexpr std::string_view R = "TOV_WRITE_HYDRO_TIME_HDF_GET";
    const HdfBlockIds& ids = MOD_HDF.ob(b);
    // Ids of 0 or less mean that the attribute or dataset is not open, so they are tested before
    // HDF5 is given them.
    if (ids.steps_attr <= 0 || ids.time.dataset <= 0)
        HDFIO::fail(R, "the block's \"Time\" dataset, which only an unsteady run has");
    std::int32_t n = 0;
    HDFIO::check(H5Aread(ids.steps_attr, H5T_NATIVE_INT32, &n), R,
                 HDFIO::path_of(ids.time.dataset) + " attribute Number of actual Time Steps");
    // Keeps the count within the rows of the dataset, so the selection below cannot reach past its
    // end; a negative count becomes 0.
    n = std::clamp<std::int32_t>(n, 0, std::int32_t(ids.time.dims[0]));
    count = n;
    if (n == 0) return;
    // The array only grows, so elements past n may be left from an earlier block; count says how
    // many are valid.
    if (times.size() < n) times.resize(n);
    const std::string where = HDFIO::path_of(ids.time.dataset);
    HDFIO::select(ids.time.space, {0}, {hsize_t(n)}, R, where);
    HDFIO::Scoped mem(HDFIO::memory_vector(hsize_t(n), R));
    HDFIO::read(ids.time.dataset, H5T_NATIVE_DOUBLE, mem.get(), ids.time.space, times.data(), R);
}

void TOV_WRITE_HYDRO_TO_FILE(Span1<R4> values, int n, std::string_view path,
                             std::string_view start_date, std::string_view start_time,
                             std::string_view units, std::string_view data_type) {
    // The factor follows from the unit text alone: values labelled in metres or cubic metres are
    // taken as feet or cubic feet and scaled to match the label. With METERS 10 becomes 3.048,
    // with M3 100 becomes about 2.83, and other units leave the values unchanged.
    double factor = 1.0;
    if (units_are(units, "METERS") || units_are(units, "METERS/S")) factor = FEET_TO_METRES;
    if (units_are(units, "M3") || units_are(units, "M3/S")) factor = CUBIC_FEET_TO_CUBIC_METRES;
    for (int i = 1; i <= n; ++i) {
        float& v = values(i);
        // The missing test comes before the scaling: 3e34 times 0.3048 is about 9.1e33, which
        // would no longer count as missing. A value that already is the Tov missing value is not
        // scaled either.
        if (missing(v))
            v = TOVX::MISSING;
        else if (v != TOVX::MISSING && factor != 1.0)
            v = float(v * factor);
    }
    int status = 0;
    // The span now holds the converted values, so storing it a second time through this function
    // would scale them twice.
    STORE_REGULAR_TS(MOD_TOV_EXPORT.ifltab, path, start_date, start_time, n, values, units,
                     data_type, 0, status);
    if (status != 0) TOVX::store_failure("TOV_WRITE_HYDRO_TO_FILE", path, status);
}

// Cross sections.

void TOV_WRITE_HYDRO_NORM(HdfBlock& k, int b) {
    const int n = series_length(k);
    // One allocation serves the whole block, because each of its series has the same length n.
    MTOV_INIT_D1(std::max(n, 1));
    int n_var = 0, n_gr = 0;
    // An unsteady run takes precedence over a sediment run, and grain classes are exported only
    // for the latter. With neither, both counts stay 0 and the function returns below.
    if (MOD_HDF.run.unsteady_run) {
        n_var = k.n_un_var;
    } else if (MOD_HDF.run.sediment_run) {
        n_var = k.n_sed_var;
        n_gr = k.n_gr_var;
    }
    if (n_var == 0 && n_gr == 0) return;
    TovExport& x = MOD_TOV_EXPORT;
    std::vector<std::string> names, gr_names;
    for (int p = 1; p <= k.n_loc; ++p) {
        // The geometry is looked up by the node number k.loc(p), while the value datasets are
        // indexed by p, the position in the block's list. Mixing the two up would pair values with
        // the wrong location.
        TOV_WRITE_HYDRO_NORM_HDF_GET(b, k.loc(p), x.location, n_var, names, n_gr, gr_names);
        const std::string a = TOVX::river_reach(x.location[0], x.location[1]);
        for (int v = 1; v <= n_var; ++v) {
            Span1<R4> d1(MOD_TOV.D1);
            TOV_WRITE_HYDRO_NORM_VAR_HDF_GET(b, p, v, k.stored_times, n, d1);
            const std::string path = pathname(a, x.location[2], names[std::size_t(2 * v - 2)],
                                              k.export_date.view(), k.tov_e.view(), k.tov_f.view());
            TOV_WRITE_HYDRO_TO_FILE(d1, n, path, k.export_date.view(), k.export_time.view(),
                                    units_of(names[std::size_t(2 * v - 1)]), TOVX::DATA_TYPE);
        }
        for (int g = 1; g <= n_gr; ++g)
            for (int c = k.first_class; c <= k.last_class; ++c) {
                Span1<R4> d1(MOD_TOV.D1);
                TOV_WRITE_HYDRO_NORM_LY_VAR_HDF_GET(b, p, g, c, k.stored_times, n, d1);
                // The class number is appended so that the classes of one variable get different
                // pathnames. The I2 format right-justifies it and trimmed leaves leading blanks,
                // so class 3 follows the name after two blanks and class 12 after one.
                const std::string cpart = trimmed(gr_names[std::size_t(2 * g - 2)]) + " " +
                                          trimmed(rt::format("(I2)", c));
                const std::string path = pathname(a, x.location[2], cpart, k.export_date.view(),
                                                  k.tov_e.view(), k.tov_f.view());
                TOV_WRITE_HYDRO_TO_FILE(d1, n, path, k.export_date.view(), k.export_time.view(),
                                        units_of(gr_names[std::size_t(2 * g - 1)]),
                                        TOVX::DATA_TYPE);
            }
    }
}

void TOV_WRITE_HYDRO_NORM_HDF_GET(int b, int node, std::array<std::string, 4>& location, int n_var,
                                  std::vector<std::string>& names, int n_gr,
                                  std::vector<std::string>& gr_names) {
    constexpr std::string_view R = "TOV_WRITE_HYDRO_NORM_HDF_GET";
    const HdfBlockIds& ids = MOD_HDF.ob(b);
    TOVX::location_texts(node, location, R);
    const hid_t attr = MOD_HDF.run.unsteady_run ? ids.un.attr : ids.sed.attr;
    names = attribute_pairs(attr, R);
    // Forces exactly one name and one unit per variable: missing ones become empty texts, which
    // keeps the caller's indexes up to 2 * n_var - 1 in range.
    names.resize(std::size_t(2 * std::max(n_var, 0)));
    if (n_gr > 0) {
        gr_names = attribute_pairs(ids.gr.attr, R);
        // Holds one pair more than n_gr: for 3 variables there are 8 strings, of which the caller
        // reads elements 0 to 5.
        gr_names.resize(std::size_t(2 * (n_gr + 1)));
    }
}

void TOV_WRITE_HYDRO_NORM_VAR_HDF_GET(int b, int p, int v, int stored, int n, Span1<R4> values) {
    const HdfBlockIds& ids = MOD_HDF.ob(b);
    const HdfSeries* s = MOD_HDF.run.unsteady_run   ? &ids.un
                         : MOD_HDF.run.sediment_run ? &ids.sed
                                                    : nullptr;
    // Without either kind of run the buffer is left untouched; TOV_WRITE_HYDRO_NORM has returned
    // by then, as it has no variables.
    if (s == nullptr) return;
    // The series are the last n stored rows, so stored - n is first_row_t0 again: 100 stored and
    // 97 exported start at row 3.
    TOVX::read_column(s->dataset, s->space, {hsize_t(stored - n), hsize_t(p - 1), hsize_t(v - 1)},
                      {hsize_t(n), 1, 1}, values, "TOV_WRITE_HYDRO_NORM_VAR_HDF_GET");
}

void TOV_WRITE_HYDRO_NORM_LY_VAR_HDF_GET(int b, int p, int g, int k, int stored, int n,
                                         Span1<R4> values) {
    const HdfSeries& s = MOD_HDF.ob(b).gr;
    // The dataset has a fourth dimension for the grain class; the row start is found as for the
    // other variables.
    TOVX::read_column(s.dataset, s.space,
                      {hsize_t(stored - n), hsize_t(p - 1), hsize_t(g - 1), hsize_t(k - 1)},
                      {hsize_t(n), 1, 1, 1}, values, "TOV_WRITE_HYDRO_NORM_LY_VAR_HDF_GET");
}

// Structures and storage areas.

void TOV_WRITE_HYDRO_IB(HdfBlock& k, int b) {
    TOV_WRITE_HYDRO_STORE(k, b);
    TOV_WRITE_HYDRO_LAT_A(k, b);
    TOV_WRITE_HYDRO_I_WEIR_A(k, b);
}

void TOV_WRITE_HYDRO_STORE(HdfBlock& k, int b) {
    constexpr std::string_view R = "TOV_WRITE_HYDRO_STORE_HDF_GET";
    const HdfBlockIds& ids = MOD_HDF.ob(b);
    // Sized once before the loop, since variables and connections of every storage area share the
    // block's series length.
    MTOV_INIT_D1(std::max(series_length(k), 1));
    for (int s = 1; s <= ids.store.size(); ++s) {
        const HdfStoreIds& st = ids.store(s);
        TOVX::location_texts(k.store_list(s), MOD_TOV_EXPORT.location, R);
        // A storage area is named by its node name under a fixed first part, not by river, reach
        // and station.
        const std::string bpart = MOD_TOV_EXPORT.location[3];
        const std::vector<std::string> vars = attribute_pairs(st.vars.attr, R);
        const std::vector<std::string> conn =
            st.n_conn > 0 ? attribute_pairs(st.conn.attr, R) : std::vector<std::string>{};
        // Bounded by the variable count and by the strings actually read, because element 2 * v -
        // 1 must exist: 6 strings allow v up to 3.
        for (int v = 1; v <= ids.n_store_var && 2 * v <= int(vars.size()); ++v)
            store_structure_series(st.vars, v, k, "STORAGE AREA", bpart, vars[2 * v - 2],
                                   vars[2 * v - 1], "TOV_WRITE_HYDRO_STORE_VAR_HDF_GET");
        for (int c = 1; c <= st.n_conn && 2 * c <= int(conn.size()); ++c)
            store_structure_series(st.conn, c, k, "STORAGE AREA", bpart, conn[2 * c - 2],
                                   conn[2 * c - 1], "TOV_WRITE_HYDRO_STORE_CON_HDF_GET");
    }
}

namespace {

// The variables, gate groups, culvert groups and breach of one structure, stored in that order.
void store_structure(const HdfBlock& k, int node, std::string_view kind, const HdfSeries& vars,
                     int n_var, const Vec1<HdfSeries>& gates, const Text<12>* gate_names,
                     const Vec1<HdfSeries>& culverts, const std::vector<Text<12>>& culvert_names,
                     const HdfSeries* breach, std::string_view reader, std::string_view gate_reader,
                     std::string_view culvert_reader, std::string_view breach_reader) {
    // The order of the names must match the order of the groups, as both are walked with the same
    // index. gate_names is a bare pointer, so the caller has to supply at least gates.size()
    // names.
    TovExport& x = MOD_TOV_EXPORT;
    TOVX::location_texts(node, x.location, reader);
    const std::string a = TOVX::river_reach(x.location[0], x.location[1]);
    const std::string station = trimmed(x.location[2]);
    // Identifies the structure in the pathname; the group name is added for gates and culverts, so
    // that equal variable names of two groups do not collide.
    const std::string b_struct = station + " " + std::string(kind);
    const std::vector<std::string> pairs = attribute_pairs(vars.attr, reader);
    for (int v = 1; v <= n_var && 2 * v <= int(pairs.size()); ++v)
        store_structure_series(vars, v, k, a, b_struct, pairs[2 * v - 2], pairs[2 * v - 1], reader);
    for (int g = 1; g <= gates.size(); ++g) {
        const std::string bpart = b_struct + " " + std::string(gate_names[g - 1].trimmed());
        // A gate group has two exported columns, so its attribute has to hold at least four
        // strings.
        for (int v = 1; v <= 2; ++v) {
            const std::vector<std::string> gp = attribute_pairs(gates(g).attr, gate_reader);
            store_structure_series(gates(g), v, k, a, bpart, gp[2 * v - 2], gp[2 * v - 1],
                                   gate_reader);
        }
    }
    for (int c = 1; c <= culverts.size(); ++c) {
        const std::string bpart = b_struct + " " + std::string(culvert_names[c - 1].trimmed());
        const std::vector<std::string> cp = attribute_pairs(culverts(c).attr, culvert_reader);
        // Only the first column of a culvert group is exported, with the first name and unit pair.
        store_structure_series(culverts(c), 1, k, a, bpart, cp[0], cp[1], culvert_reader);
    }
    if (breach != nullptr)
        for (int v = 1; v <= 7; ++v) {
            const std::vector<std::string> bp = attribute_pairs(breach->attr, breach_reader);
            // Breach series share the second pathname part with the structure's own variables; the
            // prefix keeps a variable of the same name from landing on the same path.
            store_structure_series(*breach, v, k, a, b_struct, "Breach " + trimmed(bp[2 * v - 2]),
                                   bp[2 * v - 1], breach_reader);
        }
}

} // namespace

void TOV_WRITE_HYDRO_LAT_A(HdfBlock& k, int b) {
    const HdfBlockIds& ids = MOD_HDF.ob(b);
    for (int i = 1; i <= ids.lat.size(); ++i) {
        MTOV_INIT_D1(std::max(series_length(k), 1));
        const HdfLateralIds& s = ids.lat(i);
        // The HDF5 ids are found by the position i in the block, the structure record by the
        // number the block's list holds at that position.
        const LwRecord& w = MOD_DATA.LW_DATA(k.lat_list(i));
        // Copies of the names in group order; they live until store_structure returns, which the
        // pointer passed to it relies on.
        std::vector<Text<12>> gate_names, culvert_names;
        for (int g = 1; g <= s.n_gate; ++g) gate_names.push_back(w.F.gate(g).name);
        for (int c = 1; c <= s.n_culvert; ++c) culvert_names.push_back(w.F.culvert(c).F.name);
        // A null breach pointer makes store_structure skip the breach columns.
        store_structure(k, w.F.node, "LAT STRUCT", s.vars, s.n_var, s.gate, gate_names.data(),
                        s.culvert, culvert_names, s.breach_on ? &s.breach : nullptr,
                        "TOV_WRITE_HYDRO_LAT_HDF_GET", "TOV_WRITE_HYDRO_LAT_GATE_HDF_GET",
                        "TOV_WRITE_HYDRO_LAT_CUV_HDF_GET", "TOV_WRITE_HYDRO_LAT_BREACH_HDF_GET");
    }
}

void TOV_WRITE_HYDRO_I_WEIR_A(HdfBlock& k, int b) {
    const HdfBlockIds& ids = MOD_HDF.ob(b);
    // Inline structures have no culvert groups here: the empty list keeps the culvert loop from
    // running, so the empty names and reader text passed with it are not used.
    const Vec1<HdfSeries> none;
    for (int i = 1; i <= ids.inl.size(); ++i) {
        MTOV_INIT_D1(std::max(series_length(k), 1));
        const HdfInlineIds& s = ids.inl(i);
        const IwRecord& w = MOD_DATA.IW_DATA(k.inline_list(i));
        std::vector<Text<12>> gate_names;
        for (int g = 1; g <= s.n_gate; ++g) gate_names.push_back(w.F.gate(g).name);
        store_structure(k, w.F.node, "INL STRUCT", s.vars, s.n_var, s.gate, gate_names.data(), none,
                        {}, s.breach_on ? &s.breach : nullptr, "TOV_WRITE_HYDRO_I_WEIR_HDF_GET",
                        "TOV_WRITE_HYDRO_I_WEIR_GATE_HDF_GET", "",
                        "TOV_WRITE_HYDRO_I_WEIR_BREACH_HDF_GET");
    }
}
