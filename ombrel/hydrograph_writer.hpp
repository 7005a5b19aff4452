// The hydrograph writer: the stage and flow hydrographs of the output cross sections and
// storage areas (scratch.001 with the plot definitions of scratch.012) and the hydrographs of
// the connections (scratch.004 with the plot definitions of scratch.003), sampled at the even
// output interval and stored as regular time series in the Tov file.
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"
#include "tovlib/text_utils.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// The header record of scratch.001, in file order.
struct HydrographHeader {
    std::int32_t interval = 0; // output interval in minutes
    std::int32_t duration = 0; // simulation duration in minutes
    std::int32_t nset = 0;     // cross-section hydrograph sets in scratch.012
    std::int32_t item_4 = 0;
    std::int32_t item_5 = 0, item_6 = 0;
    std::int32_t nval = 0; // values in each time record
    std::int32_t item_8 = 0;
    std::int32_t nhy = 0; // value columns kept
    bool tables = false;
    bool velocity = false;
    float flow_factor = 1;
    bool item_13 = false;
    bool annual_maximum = false;
    bool metric = false;
};
inline constexpr int HEADER_BYTES = 60;
// The five time items before the values of a time record.
inline constexpr int TIME_ITEM_BYTES = 20;

// A time record of scratch.001.
struct TimeRecord {
    float time = 0; // elapsed hours
    std::int32_t day = 0;
    float time_of_day = 0; // hours
    std::int32_t month = 0, year = 0;
    Vec1<float> values; // 1..NVAL
};

// The writer's state, kept for the pump-station writer and the tests.
namespace HYDW {
inline constexpr int CONNECTION_VALUES = 50; // values a connection holds to start with
inline constexpr int STORAGE_AREA_VALUES = 4;
inline constexpr int MAX_SET_HYDROGRAPHS = 6;
inline constexpr float MISSING = -901.0f;

struct Module {
    HydrographHeader header;
    std::int32_t nt = 0;   // steps of the window: duration / interval + 2
    std::int32_t nout = 0; // steps sampled
    std::int32_t n1 = 0, n2 = 0;
    Text<64> e_part;              // the interval name
    Text<9> start_date, end_date; // the window
    Text<4> start_time, end_time;
    bool window = false; // the window is known (at least one step sampled)
    Mat2<float> node;    // NT x NHY sampled values of the scratch.001 columns
    // Values per connection in the buffers below; grows when a connection reports more.
    std::int32_t capacity = 0;
    Mat3<float> connection;        // NT x capacity x (N1 + N2) sampled connection values
    Mat2<float> current, previous; // capacity x (N1 + N2) buffers of READ_IBC_TOV
    Vec1<std::int32_t> counts;     // values per connection, 1..N1
    std::int32_t groups_read = 0;  // groups of scratch.004 read so far
    Vec1<float> step_time, time_of_day;
    Vec1<std::int32_t> day, month, year;
    Vec1<float> channel_velocity, overbank_velocity, average_velocity;
    Fix1<Text<255>, 3> titles; // the three titles of the set being written
    Text<2> last_code;         // code of the last plot-definition record read
    Text<64> macro_b_part;     // the B part kept by PLIVOR_MACRO_FILE
};
Module& data();
// Makes room for n values per connection, keeping what the buffers hold.
void ensure_capacity(int n);
} // namespace HYDW

// Stores every hydrograph of the run; returns the annual-maximum switch of scratch.001.
void WRITE_HYDROGRAPHS_TO_TOV(bool plot_macro, bool& annual_maximum);
// Samples scratch.001 (and scratch.004) at the output interval into the node and connection
// arrays of the writer's module. The writer passes false as the debug switch.
void READ_TS_AT_EVEN_INTERVAL(bool debug, int interval, int nt, int nhy, int nval, int& nout);
// The time window of the stored series, from the first sampled step and NOUT.
void TIMWDW(int interval, bool plot_macro, int nout);
// Reads one group of scratch.004 into the current connection buffer (the previous one takes
// what the current one held).
void READ_IBC_TOV();

// Replaces part `letter` ("A" to "F") of the pathname; status 0, -1 for another letter (the
// pathname is then formed again unchanged), or the splitter's status.
void INSERT_PN_PART(TextRef pathname, char letter, std::string_view part, int& status);
void GET_PN_PART(TextRef part, std::string_view pathname, char letter, int& status);
// Subtracts the offset from a stage series ("/STAGE/" in the pathname) or multiplies a flow
// series ("/FLOW/") by a positive factor.
void ADJUST_STAGE_AND_FLOW(std::string_view pathname, float* values, int n, float offset,
                           float factor);
// Converts by the units, marks values that cannot be stored as missing and stores the series
// from the window's start; the values are changed in place.
void WRITE_HYDROGRAPH_TO_TOV(float* values, int n, std::string_view pathname, std::string_view date,
                             std::string_view time, std::string_view units, std::string_view type);
void PLIVOR_MACRO_FILE(std::string_view pathname);
void GRENUM_MACRO_FILE();

} // namespace ombrel
