/*
 * Turns the scratch files of a run into regular time series in the Tov file. The time records of
 * scratch.001 are sampled at an even interval into the arrays of the HYDW module, and the plot
 * definitions of scratch.012 and scratch.003 then say which sampled columns are stored under which
 * pathnames. The structure results of scratch.004 are read in step with scratch.001, one group
 * after each time record, and this pairing must hold or values land at the wrong times. Sampling
 * comes first, because the time window is taken from its first step and its step count. The units
 * are read in sequence, so each definition must be consumed to its last record before the next one
 * starts.
 */
#include "ombrel/hydrograph_writer.hpp"

#include "ombrel/files.hpp"
#include "ombrel/hydrograph_tables.hpp"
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
#include <new>

namespace ombrel {

namespace HYDW {
namespace {
rt::LazyModuleStore<Module> module;
} // namespace
Module& data() {
    return module();
}
// Enlarges the value dimension of the three connection arrays and keeps what they hold; they never
// shrink, and new cells start as MISSING. The column counts n1 and n2 and the step count nt must
// be set first. With a capacity of 0 nothing is copied.
void ensure_capacity(int n) {
    Module& m = data();
    if (n <= m.capacity) return;
    // The extents are kept at 1 or more below, so a run without connections still gets arrays that
    // can be addressed.
    const int columns = m.n1 + m.n2;
    const int nt = std::max(m.nt, 1);
    Mat3<float> connection;
    Mat2<float> current, previous;
    connection.resize(nt, n, std::max(columns, 1), MISSING);
    current.resize(n, std::max(columns, 1), MISSING);
    previous.resize(n, std::max(columns, 1), MISSING);
    for (int j = 1; j <= columns; ++j)
        for (int v = 1; v <= m.capacity; ++v) {
            current(v, j) = m.current(v, j);
            previous(v, j) = m.previous(v, j);
            for (int k = 1; k <= nt; ++k) connection(k, v, j) = m.connection(k, v, j);
        }
    // The module is touched only after all three new arrays are allocated and filled, so a failed
    // allocation leaves the old arrays and their capacity in agreement.
    m.connection = std::move(connection);
    m.current = std::move(current);
    m.previous = std::move(previous);
    m.capacity = n;
}
} // namespace HYDW

namespace {

using HYDW::MISSING;

// Feet to metres; the next constant is cubic feet to cubic metres, which is 0.3048 cubed.
constexpr float STAGE_FACTOR = 0.3048f;
constexpr float FLOW_FACTOR = 0.028316848f;
constexpr float NO_VALUE_LIMIT = 3e34f;

// A value the run did not compute: the no-value, or what stands for one (not a number, or
// beyond the limit the stored series keep).
bool no_value(float v) {
    // Not-a-number needs its own test because every ordered comparison with it is false, so the
    // limit test alone would let it pass. The absolute value makes large negative numbers count as
    // no-values too.
    return v == MISSING || std::isnan(v) || std::fabs(v) >= NO_VALUE_LIMIT;
}

// Node types of the connections in scratch.004.
namespace NODE_TYPE {
inline constexpr int INLINE = 5;
inline constexpr int LATERAL = 6;
inline constexpr int SA_CONNECTION = 9;
inline constexpr int INLINE_AS_CONNECTION = 10;
inline constexpr int CONNECTION_11 = 11;
inline constexpr int PUMP_STATION = 12;
} // namespace NODE_TYPE

// Bytes of the scratch.004 records as they are read.
inline constexpr int CONNECTION_BYTES = 32; // the first 8 of the record's 9 words
inline constexpr int INLINE_BYTES = 24;     // words 48..53 of the inline record
inline constexpr int GATE_BYTES = 8;
inline constexpr int BREACH_BYTES = 28;   // words 41..47
inline constexpr int LATERAL_BYTES = 112; // words 48..75 of the lateral record
// 26 words: the three totals, the pump flows in words 5 to 14, the count in word 16 and the
// numbers of pumps on in words 17 to 26.
inline constexpr int PUMP_BYTES = 104;
inline constexpr int STORAGE_AREA_BYTES = 984;
// The lateral block holds the flows of at most 12 culvert groups (words 56..67).
inline constexpr int MAX_CULVERT_GROUPS = 12;
// Pump 10 reads word 26, the last one in the pump record, so a larger limit would read past the
// block.
inline constexpr int MAX_PUMPS = 10;

// Words of the result records.
namespace WORD {
inline constexpr int BREACH_FIRST = 41;
inline constexpr int BOTTOM_WIDTH = 41, TOP_ELEVATION = 42, BOTTOM_ELEVATION = 43;
inline constexpr int LEFT_SLOPE = 44, RIGHT_SLOPE = 45, PIPING_FLOW = 46, PIPING_SWITCH = 47;
inline constexpr int TOTAL_FLOW = 48;
// From here on inline and lateral blocks give different meanings to the same word numbers: word 50
// is the upstream stage in one and the downstream flow in the other. A constant may only be used
// with the block of its own kind.
inline constexpr int INLINE_WEIR_FLOW = 49, STAGE_UP = 50, STAGE_DOWN = 51;
inline constexpr int INLINE_GATES = 52, INLINE_BREACH = 53;
inline constexpr int LATERAL_FLOW_UP = 49, LATERAL_FLOW_DOWN = 50, LATERAL_WEIR_FLOW = 53;
inline constexpr int CULVERT_FLOW = 55, CULVERT_GROUP_FIRST = 56;
inline constexpr int HW_UP = 68, HW_DOWN = 69, TAILWATER = 72;
inline constexpr int LATERAL_GATES = 73, LATERAL_CULVERTS = 74, LATERAL_BREACH = 75;
inline constexpr int PUMP_TOTAL = 1, PUMP_HW = 2, PUMP_TW = 3, PUMP_FLOW_BEFORE_FIRST = 4;
inline constexpr int PUMP_COUNT = 16, PUMP_ON_BEFORE_FIRST = 16;
inline constexpr int SA_STAGE = 241, SA_NET = 242, SA_IN = 243, SA_OUT = 244;
inline constexpr int CONNECTION_UP = 1, CONNECTION_DOWN = 2, CONNECTION_FLOW = 3;
inline constexpr int CONNECTION_NODE_TYPE = 5;
} // namespace WORD

// The words of one record as read, addressed by their word numbers in the result record.
class Words {
public:
    // A block keeps the number of its first word, and the accessors subtract it: in Words(48, 112)
    // word 75 lies at byte (75 - 48) * 4 = 108. The word asked for must lie inside the block, as
    // the accessors do not check it.
    Words(int first, int bytes) : first_(first), b_(static_cast<std::size_t>(bytes)) {}
    unsigned char* data() { return b_.data(); }
    std::size_t bytes() const { return b_.size(); }
    float r(int w) const { return rt::get_f32le(&b_[static_cast<std::size_t>(w - first_) * 4]); }
    std::int32_t i(int w) const {
        return rt::get_i32le(&b_[static_cast<std::size_t>(w - first_) * 4]);
    }
    // The lowest bit alone decides, so 1 and -1 both read as true and 2 as false.
    bool l(int w) const { return (i(w) & 1) != 0; }

private:
    int first_;
    std::vector<unsigned char> b_;
};

// Reads the next record of scratch.004 into the block, or stops the run. The column j counts the
// connections first and then the storage areas, and the group in the message is groups_read + 1
// because a group is counted only when it is complete.
void read_004(Words& w, const char* what, int j) {
    HYDW::Module& m = HYDW::data();
    const int status = rt::read_unformatted(UNIT::SCRATCH_004, w.data(), w.bytes());
    if (status == 0) return;
    const std::string why = status == rt::IOSTAT_END ? "the file ends" : rt::last_error();
    stop_with_message("Error!  Unable to read the " + std::string(what) + " of connection " +
                          std::to_string(j) + " in group " + std::to_string(m.groups_read + 1) +
                          " of the connection hydrograph file " +
                          std::string(FILE_NAME::SCRATCH_004) + ": " + why + ".",
                      "Error reading the connection hydrograph file " +
                          std::string(FILE_NAME::SCRATCH_004) + "!");
}

// The breach values 5 or 6 of a structure, placed after value `at`.
int put_breach(std::vector<float>& v, const Words& b) {
    v.push_back(b.r(WORD::BOTTOM_WIDTH));
    // The elevations are placed bottom first, although the record holds the top in word 42 and the
    // bottom in word 43.
    v.push_back(b.r(WORD::BOTTOM_ELEVATION));
    v.push_back(b.r(WORD::TOP_ELEVATION));
    v.push_back(b.r(WORD::LEFT_SLOPE));
    v.push_back(b.r(WORD::RIGHT_SLOPE));
    // The piping flow is placed in any case and counted only when piping is on.
    v.push_back(b.r(WORD::PIPING_FLOW));
    return b.l(WORD::PIPING_SWITCH) ? 6 : 5;
}

// The gate groups of a structure: their sum, then flow and opening per group.
void put_gates(std::vector<float>& v, int G, int j) {
    // The pairs are held back because the sum must stand before them and is known only after the
    // last group is read. Two groups with flows 100 and 50 and openings 2 and 1 give 150, 100, 2,
    // 50, 1, which is 2G + 1 values.
    std::vector<float> pairs;
    float sum = 0.0f;
    for (int g = 1; g <= G; ++g) {
        Words gate(1, GATE_BYTES);
        read_004(gate, "gate group", j);
        sum += gate.r(1);
        pairs.push_back(gate.r(1));
        pairs.push_back(gate.r(2));
    }
    v.push_back(sum);
    v.insert(v.end(), pairs.begin(), pairs.end());
}

// A count read from scratch.004 that would index past the records' storage.
void check_count(int value, int limit, const char* what, int j) {
    // Zero is allowed, and a negative count is rejected like one that is too large. The callers
    // test before the count drives any loop.
    if (value >= 0 && value <= limit) return;
    stop_with_message("Error!  Connection " + std::to_string(j) + " of the connection hydrograph " +
                          "file " + std::string(FILE_NAME::SCRATCH_004) + " gives " +
                          std::to_string(value) + " " + what + "; at most " +
                          std::to_string(limit) + " are possible.",
                      "Error reading the connection hydrograph file " +
                          std::string(FILE_NAME::SCRATCH_004) + "!");
}

// Reads one record of scratch.001 into the time record; the record's status.
int read_time_record(TimeRecord& r, int nval) {
    // The record is five 4-byte items, time, day, time of day, month and year, followed by nval
    // floats from TIME_ITEM_BYTES on.
    std::vector<unsigned char> b(static_cast<std::size_t>(TIME_ITEM_BYTES + 4 * nval));
    const int status = rt::read_unformatted(UNIT::SCRATCH_001, b.data(), b.size());
    // Leaving here keeps r as it was, since the bytes went into a local buffer.
    if (status != 0) return status;
    r.time = rt::get_f32le(&b[0]);
    r.day = rt::get_i32le(&b[4]);
    r.time_of_day = rt::get_f32le(&b[8]);
    r.month = rt::get_i32le(&b[12]);
    r.year = rt::get_i32le(&b[16]);
    r.values.resize(nval);
    for (int i = 1; i <= nval; ++i)
        r.values(i) = rt::get_f32le(&b[static_cast<std::size_t>(TIME_ITEM_BYTES + 4 * (i - 1))]);
    return 0;
}

[[noreturn]] void scratch_001_error() {
    // The error text is fetched before the listing writes below, which go through the same
    // runtime.
    const std::string detail = rt::last_error();
    if (rt::unit_is_open(UNIT::LISTING)) {
        WRITE_BLANK_LINES(UNIT::LISTING, 1);
        WRITE_WRAPPED(UNIT::LISTING, detail, 80);
    }
    STOP_ON_ERROR("Error reading the hydrograph file IF1!", detail);
}

// Values of a connection column: its count for a connection, 4 for a storage area.
int column_count(int j) {
    const HYDW::Module& m = HYDW::data();
    if (j > m.n1) return HYDW::STORAGE_AREA_VALUES;
    // The count can be one less than the values put in the column, because a piping flow that is
    // off is stored but not counted. Such a value is not sampled, and its series stays MISSING.
    return std::min(m.counts(j), m.capacity);
}

// A plot definition as this writer reads it: a cross-section set of scratch.012 or a group of
// scratch.003.
struct Definition {
    Text<2> kind;
    std::int32_t number = 0, item_2 = 0, pages = 0;
    L4 more{};
    float offset = 0, factor = 0;
    std::int32_t nh = 0;
    std::vector<std::int32_t> columns;
    std::vector<Text<511>> path;
    std::vector<Text<8>> units, type;
};

[[noreturn]] void definition_error(int set) {
    HYDW::Module& m = HYDW::data();
    // The message names last_code, which points to the place in the file because read_coded
    // changes it only after a good read.
    const std::string detail = rt::last_error();
    stop_with_message(rt::format("(A,A,I5,A,A,A)",
                                 "Error!  An error occured reading the plot definition file ",
                                 "for hydrograph set number", set,
                                 ".  The last record correctly read is ", m.last_code, ".") +
                          "  " + detail,
                      "Error!  An error occured reading the plot definition file.");
}

// One coded record of a plot definition; any failure is the plot-definition error of the set.
template <class... Args> void read_coded(int unit, std::string_view format, int set, Args&&... a) {
    Text<2> code;
    if (rt::read(unit, format, code, std::forward<Args>(a)...) != 0) definition_error(set);
    // Set only after success. Besides serving the error message, it is how the two definition
    // readers learn the kind of a set from its first record.
    HYDW::data().last_code = code;
}

// The records shared by both files from the titles on; `structure` for scratch.003 (a code-only
// adjustment record, no offset and factor).
void read_definition_body(int unit, int set, bool structure, Definition& d) {
    // The titles go to the module and not to the definition, since the table writers read them
    // there; each definition replaces those of the one before.
    for (int t = 1; t <= 3; ++t) read_coded(unit, "(A2,1X,A)", set, HYDW::data().titles(t));
    if (structure) {
        // The record must still be read to keep the place in the file; the offset and factor of
        // the definition stay 0.
        read_coded(unit, "(A2)", set);
    } else {
        read_coded(unit, "(A2,8F10.0)", set, d.offset, d.factor);
    }
    read_coded(unit, "(A2,I10)", set, d.nh);
    // Tested before the count sizes the vectors below. The limit after it applies to cross-section
    // sets only, as a structure can have many more values.
    if (d.nh < 0) definition_error(set);
    if (!structure && d.nh > HYDW::MAX_SET_HYDROGRAPHS)
        stop_with_message(rt::format("(A,I5,A)", "Error!  Number of hydrographs to write", d.nh,
                                     ", to Tov is greater than six."),
                          "Error!  Too many hydrographs to write to Tov.");
    d.columns.assign(static_cast<std::size_t>(d.nh), 0);
    if (d.nh > 0) {
        read_coded(unit, "(A2,8I10)", set, rt::items(d.columns.data(), d.nh));
    } else {
        // Without hydrographs the column record is still there and carries only its code, so it
        // has to be consumed.
        read_coded(unit, "(A2)", set);
    }
    // Each hydrograph has three records in a fixed order, its path, units and type, and the three
    // vectors share one index.
    d.path.assign(static_cast<std::size_t>(d.nh), Text<511>());
    d.units.assign(static_cast<std::size_t>(d.nh), Text<8>());
    d.type.assign(static_cast<std::size_t>(d.nh), Text<8>());
    for (int i = 0; i < d.nh; ++i) {
        read_coded(unit, "(A2,1X,A)", set, d.path[static_cast<std::size_t>(i)]);
        read_coded(unit, "(A2,1X,A)", set, d.units[static_cast<std::size_t>(i)]);
        read_coded(unit, "(A2,1X,A)", set, d.type[static_cast<std::size_t>(i)]);
    }
}

void read_xs_set(int set, Definition& d) {
    const int unit = UNIT::SCRATCH_012;
    read_coded(unit, "(A2,I10)", set, d.number);
    // Taken at once, because the next coded record replaces last_code.
    d.kind = HYDW::data().last_code;
    read_definition_body(unit, set, false, d);
    std::int32_t nx = 0;
    Text<2> code;
    // The count of extra texts is written "(A2,I10)" with its code "NO".
    if (rt::read(unit, "(A2,I10)", code, nx) != 0 || nx < 0) definition_error(set);
    HYDW::data().last_code = code;
    Text<511> text;
    // The extra texts are read and dropped, so that the next set begins at its own first record.
    for (int i = 0; i < nx; ++i) read_coded(unit, "(A2,1X,A)", set, text);
}

void read_connection_group(int set, Definition& d) {
    const int unit = UNIT::SCRATCH_003;
    read_coded(unit, "(A2,3I10,L4)", set, d.number, d.item_2, d.pages, d.more);
    d.kind = HYDW::data().last_code;
    // As a structure group this has no offset and factor, and its hydrographs are stored as they
    // were sampled.
    read_definition_body(unit, set, true, d);
}

// The E part comes from the output interval and is set once by the driver, before any definition
// is read. A pathname that cannot be parsed stops the run.
void insert_e_part(Text<511>& path, int set) {
    const HYDW::Module& m = HYDW::data();
    int status = 0;
    INSERT_PN_PART(path, 'E', m.e_part.view(), status);
    if (status != 0)
        stop_with_message(rt::format("(A,A,A,A,A,I5,A)", "Error!  Unable insert the E part, ",
                                     std::string(m.e_part.trimmed()), " into the Tov pathname ",
                                     std::string(path.trimmed()),
                                     ".  The current hydrograph set is number ", set, "."),
                          "Error!  Invalid Tov pathname.");
}

[[noreturn]] void invalid_interval(int interval) {
    stop_with_message(rt::format("(A,I8,A,A,A)", "Error!  Invalid Tov time interval,", interval,
                                 " minutes, for regualar time series output.  ",
                                 "Check the TABOUT parameter in the JOB CONTROL record of the ",
                                 "Boundary Condition File."),
                      "Error!  Invalid Tov time interval for RTS output.");
}

void set_status(int k, std::string_view of, int total) {
    KAJAPPSETSTATUS(rt::format("(A,I5,A,I5)", "Writing Hydrograph", k, of, total));
}

// The hydrographs of one group of a connection, its values from `first` on.
void store_connection_group(int j, const Definition& d, int first, int set) {
    // Hydrograph i of the group takes value first + i of column j, so the order of the pathnames
    // must follow the order in which READ_IBC_TOV places the values.
    HYDW::Module& m = HYDW::data();
    std::vector<float> series(static_cast<std::size_t>(std::max(m.nout, 1)));
    for (int i = 0; i < d.nh; ++i) {
        const int v = first + i;
        Text<511> path = d.path[static_cast<std::size_t>(i)];
        insert_e_part(path, set);
        // The series is filled again for each hydrograph because storing it changes the values in
        // place; the sampled array stays as it is. A value number beyond the capacity gives a
        // series of MISSING.
        for (int k = 1; k <= m.nout; ++k)
            series[static_cast<std::size_t>(k - 1)] =
                v <= m.capacity ? m.connection(k, v, j) : MISSING;
        WRITE_HYDROGRAPH_TO_TOV(series.data(), m.nout, path.view(), m.start_date.view(),
                                m.start_time.view(), d.units[static_cast<std::size_t>(i)].view(),
                                d.type[static_cast<std::size_t>(i)].view());
    }
}

} // namespace

// Drives the whole job: header and sizes, allocation, sampling, time window and E part, then the
// cross-section sets, and last the connections and storage areas. The module's arrays are rebuilt
// on each call.
void WRITE_HYDROGRAPHS_TO_TOV(bool plot_macro, bool& annual_maximum) {
    HYDW::Module& m = HYDW::data();
    const bool listing = files().run.listing;
    HydrographHeader& h = m.header;

    rt::rewind_unit(UNIT::SCRATCH_001);
    {
        Words w(1, HEADER_BYTES);
        const int status = rt::read_unformatted(UNIT::SCRATCH_001, w.data(), w.bytes());
        if (status != 0)
            stop_with_message("Error!  Unable to read the header record of the hydrograph file " +
                                  std::string(FILE_NAME::SCRATCH_001) + ": " +
                                  (status == rt::IOSTAT_END ? std::string("the file is empty")
                                                            : rt::last_error()) +
                                  ".",
                              "Error reading the hydrograph file IF1!");
        h.interval = w.i(1);
        h.duration = w.i(2);
        h.nset = w.i(3);
        h.item_4 = w.i(4);
        h.item_5 = w.i(5);
        h.item_6 = w.i(6);
        h.nval = w.i(7);
        h.item_8 = w.i(8);
        h.nhy = w.i(9);
        h.tables = w.l(10);
        h.velocity = w.l(11);
        h.flow_factor = w.r(12);
        h.item_13 = w.l(13);
        h.annual_maximum = w.l(14);
        h.metric = w.l(15);
    }
    // Handed back before anything can end the call, so it is set even when the run has no output
    // times.
    annual_maximum = h.annual_maximum;
    rt::rewind_unit(UNIT::SCRATCH_012);
    {
        // The first record is only tested and passed over. The unit now stands at record 2, where
        // the location count is read further down.
        std::string first;
        if (rt::read_record_text(UNIT::SCRATCH_012, first) != 0) definition_error(1);
    }
    rt::rewind_unit(UNIT::SCRATCH_003);
    rt::rewind_unit(UNIT::SCRATCH_004);
    // These two counts fix the number of columns, so they must be known before the arrays are
    // allocated and before scratch.004 is read.
    if (rt::read_list(UNIT::SCRATCH_003, m.n1, m.n2) != 0 || m.n1 < 0 || m.n2 < 0)
        stop_with_message("Error!  Unable to read the numbers of connections from " +
                              std::string(FILE_NAME::SCRATCH_003) + ".  " + rt::last_error(),
                          "Error!  An error occured reading the plot definition file.");

    // The header's sizes decide the working arrays: a header that is not one of this system's
    // must not size them, and an interval of 0 has no steps to sample.
    if (h.interval <= 0) invalid_interval(h.interval);
    if (h.duration < 0 || h.nval < 0 || h.nhy < 0 || h.nset < 0)
        stop_with_message("Error!  The header of the hydrograph file " +
                              std::string(FILE_NAME::SCRATCH_001) + " gives a duration of " +
                              std::to_string(h.duration) + " minutes, " + std::to_string(h.nval) +
                              " values per record and " + std::to_string(h.nset) + " sets.",
                          "Error reading the hydrograph file IF1!");
    // An upper bound on the steps: 1440 minutes at 60 give 26, that is 25 steps from hour 0 to
    // hour 24 and one to spare. Sampling reports how many were really filled.
    m.nt = h.duration / h.interval + 2;
    // The larger of the two counts, so each value of a record has a column. Columns beyond nval
    // stay MISSING.
    const int nhy = std::max(h.nhy, h.nval);
    bool allocated = true;
    try {
        m.node.resize(m.nt, std::max(nhy, 1), MISSING);
        // Makes ensure_capacity allocate afresh and copy nothing from an earlier call, whose sizes
        // may differ.
        m.capacity = 0;
        m.connection = Mat3<float>();
        m.current = Mat2<float>();
        m.previous = Mat2<float>();
        HYDW::ensure_capacity(HYDW::CONNECTION_VALUES);
        m.counts.assign(std::max(m.n1, 1), 0);
        m.groups_read = 0;
        for (Vec1<float>* v : {&m.step_time, &m.time_of_day, &m.channel_velocity,
                               &m.overbank_velocity, &m.average_velocity})
            v->assign(m.nt, 0.0f);
        for (Vec1<std::int32_t>* v : {&m.day, &m.month, &m.year}) v->assign(m.nt, 0);
    } catch (const std::bad_alloc&) {
        // Remembered instead of stopping here, so that the sizes asked for can be listed before
        // the run ends.
        allocated = false;
    }
    if (listing) {
        rt::write(UNIT::LISTING, "(/,A,/)",
                  allocated ? " Memory allocated for:"
                            : " Unable to allocate memory allocated for:");
        rt::write(UNIT::LISTING, "(A,I6)", " Number of hydrograph ordinates ==>  ", m.nt);
        rt::write(UNIT::LISTING, "(A,I6,/)", " Number of hydrographs ==>  ", h.nhy);
    }
    if (!allocated) STOP_ON_ERROR("Error!  Unable to allocate sufficient memory for hydrographs!");

    READ_TS_AT_EVEN_INTERVAL(false, h.interval, m.nt, nhy, h.nval, m.nout);
    if (m.nout == 0) {
        // An unsteady run that ended before its first output time leaves no values to store.
        rt::write(UNIT::LISTING, "(/,A)",
                  "No hydrograph output times were found in " +
                      std::string(FILE_NAME::SCRATCH_001) + "; no hydrographs were stored.");
        m.window = false;
        return;
    }
    // Must follow the sampling, as the window starts at the date stored for step 1.
    TIMWDW(h.interval, plot_macro, m.nout);

    {
        int minutes = h.interval, per_block = 0, direction = 2;
        // Gives the name of the interval for the E part of all the pathnames. The direction goes
        // in as 2 and must come back as 0; anything else ends the run.
        INTERVAL_NAME_MINUTES(minutes, m.e_part, per_block, direction);
        if (direction != 0) invalid_interval(h.interval);
    }

    // Record 2: the output locations and their tables in the table file.
    {
        std::int32_t nloc = 0;
        if (rt::read_list(UNIT::SCRATCH_012, nloc) != 0 || nloc < 0) definition_error(1);
        // The count and the numbers may share a record: read them again as one list.
        rt::rewind_unit(UNIT::SCRATCH_012);
        std::string skip;
        rt::read_record_text(UNIT::SCRATCH_012, skip);
        Vec1<std::int32_t>& map = PROPERTY_TABLE::data().location_table;
        // At least one element, so that map(1) can be addressed when there are no locations.
        map.assign(std::max(nloc, 1), 0);
        if (rt::read_list(UNIT::SCRATCH_012, nloc, rt::items(&map(1), nloc)) != 0)
            definition_error(1);
    }

    const int total = h.nset + m.n1 + m.n2;
    std::vector<float> stages, flows;
    for (int k = 1; k <= h.nset; ++k) {
        set_status(k, "  of ", total);
        Definition d;
        read_xs_set(k, d);
        // A set without a factor of its own takes the one in the header. The result is also what
        // the tables divide out again.
        if (d.factor == 0.0f) d.factor = h.flow_factor;
        // The column numbers index the sampled array directly, so they are tested before the first
        // use.
        for (std::int32_t c : d.columns)
            if (c < 1 || c > nhy)
                stop_with_message("Error!  Hydrograph set number " + std::to_string(k) +
                                      " names value column " + std::to_string(c) +
                                      "; the records of " + std::string(FILE_NAME::SCRATCH_001) +
                                      " hold columns 1 to " + std::to_string(nhy) + ".",
                                  "Error!  An error occured reading the plot definition file.");
        // Copies the column of hydrograph i, or gives MISSING when the set has no such hydrograph.
        // It reads the array as it stands at the call: the run's values before the adjustment
        // below, the adjusted ones after it.
        auto column = [&](int i, std::vector<float>& out) {
            out.assign(static_cast<std::size_t>(std::max(m.nout, 1)), MISSING);
            if (i > d.nh) return;
            const int c = d.columns[static_cast<std::size_t>(i - 1)];
            for (int s = 1; s <= m.nout; ++s) out[static_cast<std::size_t>(s - 1)] = m.node(s, c);
        };
        // Kind HV always asks for velocities, kind HY only when the header does.
        const bool velocity = d.kind == "HV" || (d.kind == "HY" && h.velocity);
        // Hydrograph 1 is taken as the stage and 2 as the flow. This must come before the
        // adjustment, because the property table is entered with the unadjusted stage: with an
        // offset of 100, a surface of 112 would otherwise be looked up as 12.
        if (velocity && d.nh >= 2) {
            column(1, stages);
            column(2, flows);
            VELOCITY_HYD(d.number, stages.data(), flows.data(), &m.channel_velocity(1),
                         &m.overbank_velocity(1), &m.average_velocity(1), m.nout);
        }
        for (int i = 1; i <= d.nh; ++i) {
            Text<511>& path = d.path[static_cast<std::size_t>(i - 1)];
            // The path is changed inside the definition, so the velocity series and the macro call
            // below get the E part as well.
            insert_e_part(path, k);
            const int c = d.columns[static_cast<std::size_t>(i - 1)];
            std::vector<float> series;
            column(i, series);
            // The adjusted values go back into the array before the series is stored, because
            // storing may turn them into metric units. The tables therefore keep feet and CFS.
            ADJUST_STAGE_AND_FLOW(path.view(), series.data(), m.nout, d.offset, d.factor);
            // The tables show the adjusted stages and flows.
            for (int s = 1; s <= m.nout; ++s)
                m.node(s, c) = series[static_cast<std::size_t>(s - 1)];
            WRITE_HYDROGRAPH_TO_TOV(series.data(), m.nout, path.view(), m.start_date.view(),
                                    m.start_time.view(),
                                    d.units[static_cast<std::size_t>(i - 1)].view(),
                                    d.type[static_cast<std::size_t>(i - 1)].view());
        }
        if (velocity && d.nh >= 2)
            WRITE_VELOCITY_HYD(d.path[0].view(), &m.channel_velocity(1), &m.overbank_velocity(1),
                               &m.average_velocity(1), m.nout, d.type[0].view(),
                               m.start_date.view(), m.start_time.view(), h.metric);
        // The columns are fetched once more to get the adjusted values. They are copies, so the
        // division by the factor in the table writers does not reach the array.
        if (h.tables && d.nh >= 2) {
            column(1, stages);
            column(2, flows);
            if (d.kind == "HY" || d.kind == "HV")
                WRITE_HY_TABLE(h.interval, velocity, d.offset, d.factor, &m.step_time(1),
                               stages.data(), flows.data(), &m.channel_velocity(1),
                               &m.overbank_velocity(1), &m.average_velocity(1), &m.day(1),
                               &m.time_of_day(1), &m.month(1), &m.year(1), m.nout);
            else if (d.kind == "SA")
                WRITE_SA_TABLE(h.interval, d.offset, d.factor, &m.step_time(1), stages.data(),
                               flows.data(), &m.day(1), &m.time_of_day(1), &m.month(1), &m.year(1),
                               m.nout);
        }
        if (plot_macro && d.nh >= 1)
            PLIVOR_MACRO_FILE(d.path[0].view());
        else
            GRENUM_MACRO_FILE();
    }

    // Reading the two counts again only moves the unit to the first group; the loops use the
    // counts held in the module.
    rt::rewind_unit(UNIT::SCRATCH_003);
    std::int32_t n1 = 0, n2 = 0;
    if (rt::read_list(UNIT::SCRATCH_003, n1, n2) != 0) definition_error(h.nset + 1);
    for (int j = 1; j <= m.n1 + m.n2; ++j) {
        const int set = h.nset + j;
        set_status(set, "  of", total);
        Definition first;
        read_connection_group(set, first);
        store_connection_group(j, first, 1, set);
        int next = 1 + first.nh;
        // The number of groups still to come. Pages of 0 or 1 without the switch give none, 3
        // pages give 2, and 1 page with the switch gives 1.
        const int groups = std::max(first.pages, 1) - 1 + (bool(first.more) ? 1 : 0);
        for (int g = 1; g <= groups; ++g) {
            Definition d;
            read_connection_group(set, d);
            store_connection_group(j, d, next, set);
            // The groups of one connection share a single run of values: after groups of 9 and 6
            // hydrographs the next starts at value 16.
            next += d.nh;
        }
    }
}

// Steps through the even times and holds the two records around each one. A step that falls on a
// record takes it unchanged, and one between two records is interpolated. The count nout is the
// number of steps up to the end of the records, and 0 when there are none.
void READ_TS_AT_EVEN_INTERVAL(bool debug, int interval, int nt, int nhy, int nval, int& nout) {
    HYDW::Module& m = HYDW::data();
    const int columns = m.n1 + m.n2;
    TimeRecord previous, current;
    nout = 0;
    int status = read_time_record(previous, nval);
    if (status == rt::IOSTAT_END) return;
    if (status != 0) scratch_001_error();
    // Each time record read is followed by one group of scratch.004. READ_IBC_TOV moves the
    // module's current values to previous, which keeps them in line with the two local records.
    READ_IBC_TOV();
    status = read_time_record(current, nval);
    if (status == 0) {
        READ_IBC_TOV();
    } else if (status == rt::IOSTAT_END) {
        // A single output time: it is the only step that can be sampled.
        current = previous;
    } else {
        scratch_001_error();
    }
    bool at_end = status == rt::IOSTAT_END;

    const int start_day = YMD_TO_DAYNUM(previous.year, previous.month, previous.day);
    const int start_minute = static_cast<int>(std::lround(60.0 * previous.time_of_day));
    // Whole minutes from here on: step times are sums of integers and do not drift as repeated
    // float additions would.
    const int first_minute = static_cast<int>(std::lround(60.0 * previous.time));
    const int values = std::min(nhy, nval);

    for (int k = 1; k <= nt; ++k) {
        // With a first minute of 0 and an interval of 15, step 4 is at minute 45, or 0.75 hours.
        const int t = (k - 1) * interval + first_minute;
        const float th = static_cast<float>(t) / 60.0f;
        bool ended = false;
        // Moves on until the current record is at or after the step. Several records are passed
        // when the output is finer than the interval, and none when it is coarser.
        while (th > current.time) {
            if (at_end) {
                ended = true;
                break;
            }
            previous = current;
            status = read_time_record(current, nval);
            if (status == rt::IOSTAT_END) {
                ended = true;
                at_end = true;
                current = previous;
                break;
            }
            if (status != 0) scratch_001_error();
            READ_IBC_TOV();
        }
        if (ended) {
            // The step lies beyond the last record, so only the steps before it count. With
            // records up to hour 24 and an interval of 60, step 26 ends here and nout is 25.
            nout = k - 1;
            return;
        }
        // The buffer must belong to the same time as the record: current with current, previous
        // with previous.
        auto copy_record = [&](const TimeRecord& r, const Mat2<float>& buffer) {
            m.step_time(k) = r.time;
            m.day(k) = r.day;
            m.time_of_day(k) = r.time_of_day;
            m.month(k) = r.month;
            m.year(k) = r.year;
            for (int i = 1; i <= values; ++i) m.node(k, i) = r.values(i);
            for (int j = 1; j <= columns; ++j)
                for (int v = 1; v <= column_count(j); ++v) m.connection(k, v, j) = buffer(v, j);
        };
        // An exact match takes the stored values and date as they are, without rounding from
        // weights.
        if (th == current.time) {
            copy_record(current, m.current);
        } else if (th == previous.time) {
            // Step 1 can come this way: its time is that of the first record, while the current
            // record is already the second.
            copy_record(previous, m.previous);
        } else {
            const float tp = previous.time, tc = current.time;
            // These weights take the previous record whole when both records have the same time,
            // which would otherwise divide by 0. For records at hours 1 and 2 and a step at 1.25,
            // wc is 0.25 and wp 0.75, so 100 followed by 200 gives 125.
            float wc = 0.0f, wp = 1.0f;
            if (tc - tp > 0.0f) {
                wc = (th - tp) / (tc - tp);
                wp = (tc - th) / (tc - tp);
            }
            // A value next to one that was not computed (a run that went unstable stores the
            // no-value from then on) has no value either.
            auto blend = [&](float c, float p) {
                // Only a neighbour with a weight above 0 takes part, so a no-value on the side
                // that is not used does not void the step.
                const bool none = (wc > 0.0f && no_value(c)) || (wp > 0.0f && no_value(p));
                return none ? MISSING : wc * c + wp * p;
            };
            m.step_time(k) = wc * tc + wp * tp;
            for (int i = 1; i <= values; ++i)
                m.node(k, i) = blend(current.values(i), previous.values(i));
            for (int j = 1; j <= columns; ++j)
                for (int v = 1; v <= column_count(j); ++v)
                    m.connection(k, v, j) = blend(m.current(v, j), m.previous(v, j));
            // The date of the step: the first record's date moved on by the minutes since it.
            int day = 0, minute = 0;
            ADVANCE_BY_INTERVALS(t - first_minute, 0, 1, start_day, start_minute, day, minute);
            NORMALIZE_DAY_MINUTES(day, minute, day, minute);
            // Minute 1440 of a day is the same moment as minute 0 of the next, and is stored in
            // the second form: day 10 at 1440 becomes day 11 at 0.
            if (minute == 1440) {
                ++day;
                minute = 0;
            }
            m.time_of_day(k) = static_cast<float>(minute) / 60.0f;
            int y = 0, mo = 0, d = 0;
            DAYNUM_TO_YMD(day, y, mo, d);
            m.year(k) = y;
            m.month(k) = mo;
            m.day(k) = d;
        }
    }
    // Reached when the records last through all the steps.
    nout = nt;
    if (debug && files().run.listing) {
        rt::write(UNIT::LISTING, "(/,/,A10,A15)", "Index", "Time  ");
        for (int k = 1; k <= nout; ++k) {
            rt::OutList list;
            list.add(k);
            list.add(m.step_time(k));
            list.add(m.day(k));
            list.add(m.month(k));
            list.add(m.year(k));
            list.add(m.time_of_day(k));
            // At most ten values, to match the ten value fields of the format.
            for (int i = 1; i <= std::min(values, 10); ++i) list.add(m.node(k, i));
            rt::write_formatted(UNIT::LISTING, "(I10,F15.4,I3,'/',I2,'/',I4,F7.3,10F9.2)", list);
        }
    }
}

// Forms the start and end of the stored series from step 1 and the number of steps, so nout must
// be at least 1. The start texts made here are the ones written with each hydrograph.
void TIMWDW(int interval, bool plot_macro, int nout) {
    HYDW::Module& m = HYDW::data();
    int nchars = 0, status = 0;
    YMD_TO_DATE_TEXT(m.year(1), m.month(1), m.day(1), 104, m.start_date, nchars, status);
    int start_day = 0;
    DATE_TEXT_TO_DAYNUM(m.start_date.view(), start_day, status);
    const int start_minute = static_cast<int>(std::lround(60.0 * m.time_of_day(1)));
    int end_day = 0, end_minute = 0;
    // The last step lies nout - 1 intervals after the first: 25 steps of 60 minutes span 24 hours.
    ADVANCE_BY_INTERVALS(interval, 0, nout - 1, start_day, start_minute, end_day, end_minute);
    DAYNUM_TO_DATE_TEXT(end_day, 104, m.end_date, nchars);
    MINUTES_TO_TIME_TEXT(start_minute, m.start_time);
    MINUTES_TO_TIME_TEXT(end_minute, m.end_time);
    m.window = true;
    const std::string text = "Time Window:  " + std::string(m.start_date.view()) + " " +
                             std::string(m.start_time.view()) + " " +
                             std::string(m.end_date.view()) + " " + std::string(m.end_time.view());
    if (plot_macro)
        rt::format("('TI',5(1X,A))", std::string("Time Window:  "), m.start_date, m.start_time,
                   m.end_date, m.end_time);
    rt::write(UNIT::LISTING, "(/,1X,A)", text);
}

// Reads one complete group, the n1 connections and then the n2 storage areas, and places the
// values in the order in which the definitions name them.
void READ_IBC_TOV() {
    HYDW::Module& m = HYDW::data();
    std::vector<float> v;
    for (int j = 1; j <= m.n1; ++j) {
        Words c(1, CONNECTION_BYTES);
        read_004(c, "connection record", j);
        // The node type says which records follow the connection record. Exactly those must be
        // read, or the rest of scratch.004 is out of step.
        const int T = c.i(WORD::CONNECTION_NODE_TYPE);
        v.clear();
        int n = 0;
        if (T == NODE_TYPE::INLINE || T == NODE_TYPE::INLINE_AS_CONNECTION) {
            Words b(WORD::TOTAL_FLOW, INLINE_BYTES);
            read_004(b, "inline structure block", j);
            const int G = b.i(WORD::INLINE_GATES);
            check_count(G, 20, "gate groups", j);
            v = {b.r(WORD::TOTAL_FLOW), b.r(WORD::STAGE_UP), b.r(WORD::STAGE_DOWN),
                 b.r(WORD::INLINE_WEIR_FLOW)};
            if (G >= 1) put_gates(v, G, j);
            // Four values, and with gates the sum and two for each group: 2 groups give 4 + 1 + 4
            // = 9.
            n = G <= 0 ? 4 : 2 * G + 5;
            if (b.l(WORD::INLINE_BREACH)) {
                Words br(WORD::BREACH_FIRST, BREACH_BYTES);
                read_004(br, "breach block", j);
                n += put_breach(v, br);
            }
        } else if (T == NODE_TYPE::LATERAL) {
            Words b(WORD::TOTAL_FLOW, LATERAL_BYTES);
            read_004(b, "lateral structure block", j);
            const int G = b.i(WORD::LATERAL_GATES);
            check_count(G, 20, "gate groups", j);
            // Clamped and not rejected: the culvert flows lie inside the block already read, so
            // this count does not decide how many records follow.
            const int C = std::clamp(b.i(WORD::LATERAL_CULVERTS), 0, MAX_CULVERT_GROUPS);
            v = {b.r(WORD::TOTAL_FLOW),        b.r(WORD::HW_UP),
                 b.r(WORD::HW_DOWN),           b.r(WORD::LATERAL_FLOW_UP),
                 b.r(WORD::LATERAL_FLOW_DOWN), b.r(WORD::TAILWATER),
                 b.r(WORD::LATERAL_WEIR_FLOW)};
            if (G >= 1) put_gates(v, G, j);
            // Seven values, or 2G + 8 with gates. With 2 gate groups and 3 culvert groups the
            // column has 12 values and then 4 more, the culvert total and its three parts.
            n = G <= 0 ? 7 : 2 * G + 8;
            if (C >= 1) {
                v.push_back(b.r(WORD::CULVERT_FLOW));
                for (int g = 0; g < C; ++g) v.push_back(b.r(WORD::CULVERT_GROUP_FIRST + g));
                n += C + 1;
            }
            if (b.l(WORD::LATERAL_BREACH)) {
                Words br(WORD::BREACH_FIRST, BREACH_BYTES);
                read_004(br, "breach block", j);
                n += put_breach(v, br);
            }
        } else if (T == NODE_TYPE::PUMP_STATION) {
            Words b(1, PUMP_BYTES);
            read_004(b, "pump-station record", j);
            const int P = b.i(WORD::PUMP_COUNT);
            check_count(P, MAX_PUMPS, "pumps", j);
            v = {b.r(WORD::PUMP_TOTAL), b.r(WORD::PUMP_HW), b.r(WORD::PUMP_TW)};
            for (int p = 1; p <= P; ++p) {
                // Flow and number of pumps on alternate in the column but lie apart in the record:
                // pump 1 takes words 5 and 17, pump 2 words 6 and 18.
                v.push_back(b.r(WORD::PUMP_FLOW_BEFORE_FIRST + p));
                v.push_back(static_cast<float>(b.i(WORD::PUMP_ON_BEFORE_FIRST + p)));
            }
            n = 3 + 2 * P;
        } else if (T == NODE_TYPE::SA_CONNECTION || T == NODE_TYPE::CONNECTION_11) {
            v = {c.r(WORD::CONNECTION_FLOW), c.r(WORD::CONNECTION_UP), c.r(WORD::CONNECTION_DOWN)};
            n = 3;
        } else {
            // Other node types have no values here. Their count stays at the 0 set by the driver,
            // so their series are MISSING throughout.
            continue;
        }
        // Sized by the values placed, not by the count, because an uncounted piping flow is stored
        // too. It comes before the shift since it may replace the arrays.
        HYDW::ensure_capacity(static_cast<int>(v.size()));
        m.counts(j) = n;
        // The shift must precede the store below, or both records would hold the new values.
        for (int i = 1; i <= n; ++i) m.previous(i, j) = m.current(i, j);
        for (std::size_t i = 0; i < v.size(); ++i) m.current(static_cast<long>(i) + 1, j) = v[i];
    }
    for (int s = 1; s <= m.n2; ++s) {
        const int j = m.n1 + s;
        for (int i = 1; i <= HYDW::STORAGE_AREA_VALUES; ++i) m.previous(i, j) = m.current(i, j);
        Words b(1, STORAGE_AREA_BYTES);
        read_004(b, "storage-area record", j);
        // The net flow comes first and the stage second, although the record has the stage before
        // it.
        m.current(1, j) = b.r(WORD::SA_NET);
        m.current(2, j) = b.r(WORD::SA_STAGE);
        m.current(3, j) = b.r(WORD::SA_IN);
        m.current(4, j) = b.r(WORD::SA_OUT);
    }
    // Counted last, so a failed read inside the group is reported under that group's number.
    ++m.groups_read;
}

// Splits the pathname into its six parts, replaces one and forms it again. A pathname that cannot
// be split is left as it was with the status of the split; a letter outside A to F gives status
// -1.
void INSERT_PN_PART(TextRef pathname, char letter, std::string_view part, int& status) {
    Fix1<Text<64>, 6> parts;
    Fix1<int, 6> lengths{};
    PATHNAME_PARTS(parts(1), lengths(1), parts(2), lengths(2), parts(3), lengths(3), parts(4),
                   lengths(4), parts(5), lengths(5), parts(6), lengths(6), pathname.view(),
                   TRIMMED_LENGTH(pathname.view()), status);
    if (status != 0) return;
    const int index = letter >= 'A' && letter <= 'F' ? letter - 'A' + 1 : 0;
    if (index == 0)
        status = -1;
    else
        parts(index) = part;
    int npath = 0;
    std::string formed(511, ' ');
    FORM_PATHNAME(parts(1).view(), parts(2).view(), parts(3).view(), parts(4).view(),
                  parts(5).view(), parts(6).view(), formed, npath);
    // The text formed sits in a blank-filled buffer of 511 characters, and npath is the length in
    // use; a negative length gives an empty pathname.
    pathname.assign(formed.substr(0, static_cast<std::size_t>(std::max(npath, 0))));
}

void GET_PN_PART(TextRef part, std::string_view pathname, char letter, int& status) {
    Fix1<Text<64>, 6> parts;
    Fix1<int, 6> lengths{};
    PATHNAME_PARTS(parts(1), lengths(1), parts(2), lengths(2), parts(3), lengths(3), parts(4),
                   lengths(4), parts(5), lengths(5), parts(6), lengths(6), pathname,
                   TRIMMED_LENGTH(pathname), status);
    // Cleared before the status is tested, so a failure never leaves an old text in the part.
    part.assign("");
    if (status != 0) return;
    const int index = letter >= 'A' && letter <= 'F' ? letter - 'A' + 1 : 0;
    if (index == 0) {
        status = -1;
        return;
    }
    part.assign(parts(index).view());
}

void ADJUST_STAGE_AND_FLOW(std::string_view pathname, float* values, int n, float offset,
                           float factor) {
    // The no-value stays what it is.
    if (offset != 0.0f && pathname.find("/STAGE/") != std::string_view::npos) {
        for (int i = 0; i < n; ++i)
            if (!no_value(values[i])) values[i] -= offset;
    } else if (factor > 0.0f && pathname.find("/FLOW/") != std::string_view::npos) {
        for (int i = 0; i < n; ++i)
            if (!no_value(values[i])) values[i] *= factor;
    }
}

// Works on the caller's array: no-values become MISSING and metric units are applied in place, so
// 10 feet come back as 3.048 with METERS. A caller that still needs feet or CFS must keep its own
// copy.
void WRITE_HYDROGRAPH_TO_TOV(float* values, int n, std::string_view pathname, std::string_view date,
                             std::string_view time, std::string_view units, std::string_view type) {
    // Eight characters hold the longest name compared below, METERS/S.
    const Text<8> u(units);
    float factor = 0.0f;
    if (u == "METERS" || u == "METERS/S")
        factor = STAGE_FACTOR;
    else if (u == "M3" || u == "M3/S")
        factor = FLOW_FACTOR;
    for (int i = 0; i < n; ++i) {
        float& x = values[i];
        // No-values are settled before the scaling, since multiplying one would bring it below the
        // limit and make it look like a result.
        if (std::isnan(x) || x >= NO_VALUE_LIMIT)
            x = MISSING;
        else if (factor != 0.0f && x != MISSING)
            x *= factor;
    }
    FilesModule& f = files();
    int status = 0;
    const std::string path(Text<511>(pathname).trimmed());
    STORE_REGULAR_TS(f.ifltab, path, date, time, n, Span1<const float>(values, n), units, type, 0,
                     status);
    if (status != 0) {
        stop_with_message(rt::format("(A,A,A,A,A,A,A,I8,A)",
                                     "Error!  Unable to write regular time series pathname, ", path,
                                     " to Tov.  Starting date and time is", date, " at ", time,
                                     ".  Number of values is", n, "."),
                          "Error!  Unable to write RTS pathname to Tov.");
    }
    if (f.run.listing && !HYDW::data().header.tables)
        rt::write(UNIT::LISTING, "(1X,A,A)", "Wrote:  ", path);
}

void PLIVOR_MACRO_FILE(std::string_view pathname) {
    Text<64> b;
    int status = 0;
    // The status needs no test, because a failure leaves the part blank and blank is then what the
    // module keeps.
    GET_PN_PART(b, pathname, 'B', status);
    REMOVE_BLANKS(b);
    HYDW::data().macro_b_part = b;
}

void GRENUM_MACRO_FILE() {}

} // namespace ombrel
