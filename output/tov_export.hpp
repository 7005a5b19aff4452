// The export of an unsteady run's results into a Tov file: at the end of the run every exported
// output block is read back from the HDF5 results file and stored as regular time series (one
// per location, structure, storage area and variable) and, for blocks with profiles, as paired
// data (location against value) and the binary profile file.
#pragma once

#include "output/mod_hdf.hpp"
#include "output/mod_hdf_output.hpp"
#include "runtime/span1.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/structure_records.hpp"
#include "tovlib/tov_library.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

using rt::Span1;

// Module data of the export.
struct TovExport {
    Ifltab ifltab{};
    int open_status = 0;
    int interval_status = 0;
    bool open = false;
    // River, reach, station and node name of the current location (16 characters each).
    std::array<std::string, 4> location;
};
extern TovExport MOD_TOV_EXPORT;
// Closes the file held open and returns the module to its start state (a registered module
// reset: rt::reset_all_modules() calls it).
void tov_export_reset();

// Export driver: only with the two-block switch on.
void TOV();
// The file is updated in a copy beside it (tovlib/work_copy) that TOV_CLOSE gives the file's
// name once every record is stored: a run that stops half way leaves the file as it was, and
// the copy is removed at any other end.
void TOV_OPEN(std::string_view file_name);
void TOV_CLOSE();
void TOV_WRITE(HdfBlock& block, int b);
void TOV_WRITE_HYDRO(HdfBlock& block, int b);
// The stored times of block b into `times` and where the export's series start: the first
// time at or after the run's start.
void TOV_WRITE_HYDRO_TIME(HdfBlock& block, int b, Vec1<R8>& times);
// The stored times of block b: the count from "Number of actual Time Steps" and the first
// count elements of "Time".
void TOV_WRITE_HYDRO_TIME_HDF_GET(int b, std::int32_t& count, Vec1<R8>& times);
// Stores one regular series (values changed in place: missing values and unit conversions).
void TOV_WRITE_HYDRO_TO_FILE(Span1<R4> values, int n, std::string_view pathname,
                             std::string_view start_date, std::string_view start_time,
                             std::string_view units, std::string_view data_type);

// Cross sections.
void TOV_WRITE_HYDRO_NORM(HdfBlock& block, int b);
void TOV_WRITE_HYDRO_NORM_HDF_GET(int b, int node, std::array<std::string, 4>& location, int n_var,
                                  std::vector<std::string>& names, int n_gr_var,
                                  std::vector<std::string>& gr_names);
void TOV_WRITE_HYDRO_NORM_VAR_HDF_GET(int b, int p, int v, int stored, int n, Span1<R4> values);
void TOV_WRITE_HYDRO_NORM_LY_VAR_HDF_GET(int b, int p, int g, int k, int stored, int n,
                                         Span1<R4> values);

// Structures and storage areas.
void TOV_WRITE_HYDRO_IB(HdfBlock& block, int b);
void TOV_WRITE_HYDRO_STORE(HdfBlock& block, int b);
void TOV_WRITE_HYDRO_LAT_A(HdfBlock& block, int b);
void TOV_WRITE_HYDRO_I_WEIR_A(HdfBlock& block, int b);

// Export texts shared by the export's parts.
namespace TOVX {
inline constexpr std::string_view DATA_TYPE = "INST-VAL";
inline constexpr float MISSING = -901.0f;
// A of a location: its trimmed river, one blank, its trimmed reach.
std::string river_reach(std::string_view river, std::string_view reach);
// The date (style 104) and hhmm time of an hour counted from the run start.
void date_and_time(R8 hours, Text<9>& date, Text<4>& time, R8& hour_of_day);
// The location texts of a node, read from the header's geometry.
void location_texts(int node, std::array<std::string, 4>& location, std::string_view routine);
// Reads n values of a series: rows first .. first + n - 1 of column `column` of a dataset of
// shape [T, columns] (or [T, locations, variables] with `location`).
void read_column(hid_t dataset, hid_t space, const std::vector<hsize_t>& start,
                 const std::vector<hsize_t>& count, Span1<R4> values, std::string_view routine);
// Stops the run after a failed store into the Tov file.
[[noreturn]] void store_failure(std::string_view routine, std::string_view pathname, int status);
} // namespace TOVX
