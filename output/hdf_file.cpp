#include "output/hdf_file.hpp"
#include "output/hdf_output.hpp"
#include "output/hdf_tree.hpp"
#include "output/mod_hdf.hpp"

#include "platform/clock.hpp"
#include "runtime/endian.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_ibc.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/steady_program.hpp"
#include "tovlib/tov.hpp"

#include "platform/worker.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The library's own exit routine would close files at the very end of the process, where a
// close that fails (a full disk) crashes it: the program's end closes the file and the library
// itself instead (give_up_hdf_output, end_hdf_library). Set before anything starts the library.
[[maybe_unused]] const bool library_exit_routine_off = H5dont_atexit() >= 0;

// The output file from its creation to its close, shared by the worker (which creates and
// closes it) and the program's end (which closes what a run left open).
struct HdfLifetime {
    std::mutex mutex;
    hid_t file = -1;
    std::string partial;  // the name it is written under
    std::string name;     // the name it takes when it is closed whole
    bool started = false; // the library was started for the output
    bool usable = true;   // false once a close failed: the library must not be touched again
};
HdfLifetime& lifetime() {
    static HdfLifetime* l = new HdfLifetime; // never destroyed: used at the very end
    return *l;
}

// Closes the file and gives it its name; false, with `why`, when the close or the rename failed,
// and then the temporary file is removed.
bool close_whole(HdfLifetime& l, std::string& why) {
    const hid_t file = l.file;
    l.file = -1;
    if (H5Fclose(file) < 0) {
        // The library cannot be used safely after a failed close.
        l.usable = false;
        std::remove(l.partial.c_str());
        why = "The file could not be written whole";
        return false;
    }
    return rt::take_partial(l.partial, l.name, why) == 0;
}

// The end routine of the program. A run that finished normally keeps the file it left open;
// any other end gives it up. Then the library ends.
void end_hdf_library() {
    HdfLifetime& l = lifetime();
    if (plat::outcome() == plat::Outcome::Normal) {
        std::lock_guard lock(l.mutex);
        if (l.file >= 0) {
            H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
            std::string why;
            if (!close_whole(l, why))
                std::fprintf(stderr, "The HDF5 output file %s could not be written whole: %s\n",
                             l.name.c_str(), why.c_str());
        }
    }
    give_up_hdf_output();
    std::lock_guard lock(l.mutex);
    if (l.started && l.usable) H5close();
    l.started = false;
}

constexpr const char* PROGRAM_NAME = "River Hydraulics";
constexpr std::size_t HEADER_TEXT = 512;
constexpr std::size_t NODE_TEXT = 16;
constexpr std::size_t DESCRIPTION_TEXT = 64;
constexpr const char* CRASHED = "Unsteady Program Crashed";
// Raised whenever a reader of an older layout would misread the file.
constexpr std::string_view FILE_FORMAT_VERSION = "1.0";

// Local civil time as ISO 8601 ("2024-03-05T14:07:09").
std::string iso_8601(const plat::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// Name lists: (name, unit). The leading blank of " Ice Volume" belongs to the name.
struct NameUnit {
    const char* name;
    const char* unit;
};
constexpr NameUnit STEADY_NAMES[] = {
    {"WSEL", "Feet"},
    {"Q", "cfs"},
    {"EG", "Feet"},
    {"Crit WS", "Feet"},
    {"Crit EG", "Feet"},
    {"EG Slope", "Feet/Feet"},
    {"Vel Total", "Feet/Sec"},
    {"Alpha", ""},
    {"Flow Left", "cfs"},
    {"Flow Channel", "cfs"},
    {"Flow Right", "cfs"},
    {"Avg Vel Left", "Feet/Sec"},
    {"Avg Vel Channel", "Feet/Sec"},
    {"Avg Vel Right", "Feet/Sec"},
    {"Hydr Depth Left", "Feet"},
    {"Hydr Depth Channel", "Feet"},
    {"Hydr Depth Right", "Feet"},
    {"Conv Left", "cfs"},
    {"Conv Channel", "cfs"},
    {"Conv Right", "cfs"},
    {"Wetted Per Left", "Feet"},
    {"Wetted Per Channel", "Feet"},
    {"Wetted Per Right", "Feet"},
    {"Wt n-Val Left", ""},
    {"Wt n-Val Channel", ""},
    {"Wt n-Val Right", ""},
    {"Flow Area Left", "sq Feet"},
    {"Flow Area Channel", "sq Feet"},
    {"Flow Area Right", "sq Feet"},
    {"Area Left", "sq Feet"},
    {"Area Channel", "sq Feet"},
    {"Area Right", "sq Feet"},
    {"Top Width Left", "Feet"},
    {"Top Width Channel", "Feet"},
    {"Top Width Right", "Feet"},
};
constexpr NameUnit SEGMENT_NAMES[] = {
    {"Length Wtd", "Feet"},
    {"C & E Loss", "Feet"},
    {"Frctn Loss", "Feet"},
    {"Frctn Slope", "Feet/Feet"},
    {"Frctn Slp Md", ""},
    {"Std Stp Case", ""},
    {"Volume", "Acre-Feet"},
    {"Vol Left", "Acre-Feet"},
    {"Vol Chan", "Acre-Feet"},
    {"Vol Right", "Acre-Feet"},
    {"Trvl Time Avg", "Hours"},
    {"Trvl Time Chan", "Hours"},
    {"Surface Area", "Acre"},
    {"Surface Area Left", "Acre"},
    {"Surface Area Ch", "Acre"},
    {"Surface Area Right", "Acre"},
    {"Culm Channel Length", "Feet"},
    {"Channel Slope", "Feet/Feet"},
    {" Ice Volume", "Cubic Feet"},
    {"Ice Vol Left", "Cubic Feet"},
    {"Ice Vol Chan", "Cubic Feet"},
    {"Ice Vol Right", "Cubic Feet"},
};
constexpr NameUnit UNSTEADY_NAMES[] = {{"Stage", "Feet"}, {"Flow", "CFS"}};
constexpr NameUnit SEDIMENT_NAMES[] = {
    {"XS Bottom", "Feet"},          {"XS Bottom Delta", "Feet"},     {"D_50 Cover Layer", "Feet"},
    {"D_50 Surface Layer", "Feet"}, {"D_50 Inactive Layer", "Feet"},
};
// Entry 0 names the class dimension.
constexpr NameUnit GRADATION_NAMES[] = {
    {"1 TO 20", ""},         {"Mass Out", "Tons/Day"},  {"Bed Delta", "Feet"},
    {"Cover Layer", "Tons"}, {"Surface Layer", "Tons"}, {"Inactive Layer", "Tons"},
};

constexpr int STEADY_VARIABLES = 40;
constexpr int STEADY_SELECTED = 34; // "WSEL" to "Top Width Channel"
constexpr int SEGMENT_VARIABLES = 22;
constexpr int UNSTEADY_VARIABLES = 2;
constexpr int SEDIMENT_VARIABLES = 10;
constexpr int SEDIMENT_SELECTED = 5;
constexpr int GRAIN_CLASSES = 20;
constexpr int GRADATION_VARIABLES = 5;
constexpr int UNSTEADY_ROWS = 50;   // rows of the single unsteady block without a known window
constexpr int ROW_MARGIN = 20;      // rows beyond the output times of an unsteady window
constexpr R8 OPEN_END_HOURS = 1e34; // end time of a block that writes to the end of the run

template <std::size_t N>
void fill_names(Mat2<Text<32>>& list, const NameUnit (&names)[N], int first_index = 1) {
    for (std::size_t i = 0; i < N; ++i) {
        const int k = first_index + int(i);
        if (k > list.ubound2()) break;
        list(1, k) = names[i].name;
        list(2, k) = names[i].unit;
    }
}

// Every node of type 1 (cross section), in node order.
std::vector<int> cross_section_nodes(const JobControl& job) {
    std::vector<int> out;
    for (int n = 1; n <= job.i(JC::NODES) && n <= MOD_DATA.NODE.size(); ++n)
        if (MOD_DATA.NODE(n).type == NT::CROSS_SECTION) out.push_back(n);
    return out;
}

void set_locations(HdfBlock& k, int b, const std::vector<int>& nodes) {
    MOD_HDF_OB_NODE_NORM_PT_INIT(b, int(nodes.size()));
    for (std::size_t i = 0; i < nodes.size(); ++i) k.loc(long(i) + 1) = nodes[i];
    k.n_loc = int(nodes.size());
}

void numbered_list(Vec1<std::int32_t>& list, int n) {
    for (int i = 1; i <= n; ++i) list(i) = i;
}

// Rows of a block that writes every `interval` hours through the simulation window: its output
// times, the first one at the start, and a margin for times before the start.
int window_rows(R8 interval_hours) {
    const ModUnData& u = MOD_UN_DATA;
    if (!(interval_hours > 0)) return UNSTEADY_ROWS;
    int day = 0, status = 0;
    for (const auto& [date, time] : {std::pair(u.sim_start_date.view(), u.sim_start_time.view()),
                                     std::pair(u.sim_end_date.view(), u.sim_end_time.view())}) {
        DATE_TEXT_TO_DAYNUM(date, day, status);
        if (status != 0 || TIME_TEXT_TO_MINUTES(time) < 0)
            mwr_fatal({"The simulation window of the HDF5 output is not a date and time",
                       "Start \"" + std::string(u.sim_start_date.trimmed()) + " " +
                           std::string(u.sim_start_time.trimmed()) + "\", end \"" +
                           std::string(u.sim_end_date.trimmed()) + " " +
                           std::string(u.sim_end_time.trimmed()) + "\""});
    }
    int count = 0;
    INTERVALS_BETWEEN(interval_hours * SECONDS_PER_HOUR, u.sim_start_date.view(),
                      u.sim_start_time.view(), u.sim_end_date.view(), u.sim_end_time.view(), count);
    return std::max(count, 0) + 1 + ROW_MARGIN;
}

void sediment_setup(HdfHeader& header, HdfBlock& k, int b, const JobControl& job) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    std::vector<int> nodes = cross_section_nodes(job);
    set_locations(k, b, nodes);
    k.se_on = true;
    k.sed_on = true;
    k.sed_values_on = true;
    header.n_sed_var = SEDIMENT_VARIABLES;
    MOD_HDF_SED_REAL_INIT();
    k.n_sed_var = SEDIMENT_SELECTED;
    k.sed_n_loc = header.n_loc;
    for (int j = 1; j <= SEDIMENT_VARIABLES; ++j) k.sed_var(j) = j;
    fill_names(h.sed_names, SEDIMENT_NAMES);
    k.gr_on = true;
    header.n_grain = GRAIN_CLASSES;
    header.n_gr_loc = k.n_loc;
    header.n_gr_var = GRADATION_VARIABLES;
    MOD_HDF_SED_GR_INIT();
    fill_names(h.gr_names, GRADATION_NAMES, 0);
    k.n_grain = GRAIN_CLASSES;
    k.n_gr_loc = k.n_loc;
    k.n_gr_var = GRADATION_VARIABLES;
    k.first_class = 1;
    k.last_class = GRAIN_CLASSES;
    for (int j = 1; j <= GRADATION_VARIABLES; ++j) k.gr_var(j) = j;
    // The time base of the export of a sediment run.
    MOD_DATA.run_start_day = YMD_TO_DAYNUM(2000, 1, 1);
    MOD_DATA.run_start_hour = 0.0;
}

void unsteady_block_variables(HdfBlock& k) {
    k.un_on = true;
    k.un_values_on = true;
    k.un_struct_on = false;
    k.n_un_var = UNSTEADY_VARIABLES;
    k.un_var(1) = 1;
    k.un_var(2) = 2;
}

void unsteady_setup(HdfHeader& header, const JobControl& job) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    const ModUnData& u = MOD_UN_DATA;
    HdfBlock& k1 = h.block(1);
    const std::vector<int> all = cross_section_nodes(job);
    // The single block writes at every output call of the run: its rows are the output times
    // of the simulation window at the computation interval, when that is known.
    // Every computation step, the warm-up steps before the window among them.
    k1.row_capacity = u.computation_interval > 0 ? window_rows(u.computation_interval) +
                                                       std::max(u.warmup_rows - ROW_MARGIN, 0)
                                                 : UNSTEADY_ROWS;
    h.row_capacity_value = k1.row_capacity;
    unsteady_block_variables(k1);
    header.n_un_var = UNSTEADY_VARIABLES;
    MOD_HDF_UN_REAL_INIT();
    fill_names(h.un_names, UNSTEADY_NAMES);
    const bool two = bool(header.two_block);
    if (two) k1.tov_on = true;
    if (!k1.tov_on) {
        set_locations(k1, 1, all);
        k1.non_time_on = true;
        k1.maxmin_on = true;
    }
    if (two) {
        HdfBlock& k2 = h.block(2);
        k2.bin_prof_on = true;
        std::vector<int> hydro;
        for (int i = 1; i <= u.hydro_output_nodes.size(); ++i)
            hydro.push_back(u.hydro_output_nodes(i));
        set_locations(k1, 1, hydro);
        k1.interval = u.hydro_interval;
        k1.non_time_on = false;
        k1.maxmin_on = false;
        k1.every_time = false;
        k1.next_time = 0;
        k1.start_time = 0;
        k1.end_time = OPEN_END_HOURS;
        k1.tov_prof_on = false;
        k1.row_capacity = window_rows(u.hydro_interval);

        k2.interval = u.detail_interval;
        k2.next_time = 0;
        k2.start_time = 0;
        k2.end_time = OPEN_END_HOURS;
        k2.row_capacity = window_rows(u.detail_interval);
        h.row_capacity_value = k2.row_capacity;
        k2.rows_written = 0;
        k2.name = "Output Block #2";
        k2.every_time = false;
        k2.sn_on = false;
        k2.sed_on = false;
        k2.type_on = false;
        unsteady_block_variables(k2);
        k2.tov_on = true;
        k2.rules_on = false;
        k2.tov_prof_on = true;
        k2.maxmin_on = true;
        set_locations(k2, 2, all);
        k2.non_time_on = true;
    }
    const int n_rule = job.i(JC::RULE_SETS);
    if (n_rule > 0) {
        k1.rules_on = true;
        MOD_HDF_OB_RULE_SET_INIT(1, n_rule);
        k1.n_rule_set = n_rule;
        for (int i = 1; i <= n_rule; ++i) {
            const int rows = i <= MOD_DATA.RULE_SET.size() ? MOD_DATA.RULE_SET(i).row_count : 0;
            k1.rule_sets(i) = HdfRuleSetOut{rows, i};
        }
    }
}

void structure_setup(HdfHeader& header, const JobControl& job) {
    HdfBlock& k = MOD_HDF_OUTPUT.block(1);
    const int n_br = job.i(JC::BRIDGES_READ);
    if (n_br > 0 && !MOD_HDF.run.unsteady_run) {
        MOD_HDF_OB_BR_INIT(1, n_br);
        MOD_HDF_OB_BR_PT_INIT(1, n_br);
        k.n_br = n_br;
        k.un_struct_on = k.sn_struct_on = k.br_on = true;
        numbered_list(k.br_list, n_br);
        for (int i = 1; i <= n_br; ++i) {
            HdfStructOut& o = k.br_out(i);
            o.n_var = std::min(header.n_sn_var, 40);
            for (int j = 1; j <= o.n_var; ++j) o.var(j) = j;
            o.n_loc = 8;
            o.seg_on = false;
        }
    }
    const int n_store = job.i(JC::STORAGE_READ);
    if (n_store > 0) {
        MOD_HDF_OB_STORE_PT_INIT(1, n_store);
        k.n_store = n_store;
        k.un_struct_on = k.sn_struct_on = k.store_on = true;
        k.store_opt(1) = k.store_opt(2) = true;
        numbered_list(k.store_list, n_store);
    }
    const int n_lat = job.i(JC::LATERAL_READ);
    if (n_lat > 0) {
        MOD_HDF_OB_LAT_INIT(1, n_lat);
        MOD_HDF_OB_LAT_PT_INIT(1, n_lat);
        k.n_lat = n_lat;
        k.un_struct_on = k.sn_struct_on = k.lat_on = true;
        for (int i = 1; i <= 4; ++i) k.lat_opt(i) = true;
        numbered_list(k.lat_list, n_lat);
    }
    const int n_inline = job.i(JC::INLINE_READ);
    if (n_inline > 0) {
        MOD_HDF_OB_I_WEIR_INIT(1, n_inline);
        MOD_HDF_OB_I_WEIR_PT_INIT(1, n_inline);
        k.n_inline = n_inline;
        k.un_struct_on = k.sn_struct_on = k.inline_on = true;
        k.inline_opt = true;
        numbered_list(k.inline_list, n_inline);
    }
}

// Segments: a reach's nodes in order, a new segment at every node that is not a lateral
// structure (lateral structures lie inside the segment around them). Numbers run on across
// reaches.
void number_segments(HdfHeader& header, const JobControl& job) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    int seg = 0;
    const int nodes = h.seg_start.size();
    for (int r = 1; r <= job.i(JC::REACHES) && r <= MOD_DATA.REACH_S.size(); ++r) {
        const ReachRecord& reach = MOD_DATA.REACH_S(r);
        const int first = reach.first_node, last = std::min(reach.last_node, nodes);
        if (first < 1 || first > nodes) continue;
        int upstream = first;
        h.seg_end(first) = 0;
        for (int n = first + 1; n <= last; ++n) {
            if (MOD_DATA.NODE(n).type == NT::LATERAL) continue;
            ++seg;
            h.seg_start(upstream) = seg;
            h.seg_end(n) = seg;
            h.seg_us_node(seg) = upstream;
            h.seg_ds_node(seg) = n;
            upstream = n;
        }
    }
    header.n_seg = seg;
}

} // namespace

HdfRunKind hdf_run_kind(const JobControl& job) {
    HdfRunKind k;
    k.steady_run = job.l(JC::STEADY_ANALYSIS) || job.l(JC::STEADY_HDF);
    k.steady_hdf = job.l(JC::STEADY_HDF);
    // Only the unsteady program reads its flow data from a file of their own. Its job set-up
    // runs with field 53 set when the run starts from the backwater of its model and clear
    // when it starts from a hotstart file, so field 53 does not tell the run kind.
    k.unsteady_run = job.l(JC::FLOW_FILE) && !job.l(JC::POST_PROCESSOR);
    k.post_process = job.l(JC::POST_PROCESSOR);
    k.geometry = job.l(JC::GEOMETRY_ONLY);
    k.sediment_run = job.l(JC::SEDIMENT_TRANSPORT);
    k.sediment_capacity = job.l(JC::SEDIMENT);
    return k;
}

std::string_view hdf_node_type_text(int type) {
    switch (type) {
    case NT::CROSS_SECTION:
        return "Cross Section";
    case NT::CULVERT:
        return "Culvert";
    case NT::BRIDGE:
        return "Bridge";
    case NT::MULTIPLE_OPENING:
        return "Multiple Opening";
    case NT::INLINE:
        return "Inline Struct";
    case NT::LATERAL:
        return "Lateral Struct";
    case NT::COUNTED:
        return "Stage Flow Node";
    case NT::STORAGE_AREA:
        return "Storage Area";
    case NT::CONN_CULVERT:
    case NT::CONN_INLINE:
    case NT::CONN_INLINE_11:
        return "SA Connector";
    default:
        return "";
    }
}

std::string hdf_structure_name(int node) {
    const NodeRecord& n = MOD_DATA.NODE(node);
    std::string s = std::string(n.river.trimmed()) + " " + std::string(n.reach_name.trimmed()) +
                    " " + std::string(n.station.trimmed());
    if (s.size() > 64) s.resize(64);
    return s;
}

namespace {

// The library's start for the output (with l.mutex held): false when the library may not be
// used. The program's end ends it.
bool start_library(HdfLifetime& l) {
    if (!l.usable) return false;
    plat::at_program_end(end_hdf_library);
    l.started = true;
    // Our own messages name the routine, the file and the object; the library's printout of its
    // error stack would only repeat them.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return H5open() >= 0;
}

} // namespace

void start_hdf_library() {
    HdfLifetime& l = lifetime();
    std::lock_guard lock(l.mutex);
    start_library(l);
}

void OPEN_HDF(JobControl&) {
    ModHdf& m = MOD_HDF;
    if (!MOD_HDF_OUTPUT.on) return;
    give_up_hdf_output();
    m.file_name = HDFIO::name_of(MOD_DATA.hdf_file);
    HdfLifetime& l = lifetime();
    hid_t file = -1;
    {
        std::lock_guard lock(l.mutex);
        if (start_library(l) && !m.file_name.empty()) {
            const std::string partial = rt::partial_name(m.file_name);
            const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
            if (fapl >= 0 && H5Pset_fclose_degree(fapl, H5F_CLOSE_STRONG) >= 0)
                file = H5Fcreate(partial.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
            if (fapl >= 0) H5Pclose(fapl);
            if (file >= 0) {
                l.file = file;
                l.partial = partial;
                l.name = m.file_name;
            } else {
                // A create that failed half way leaves the library unsafe to end.
                l.usable = false;
                std::remove(partial.c_str());
            }
        }
    }
    if (file < 0)
        mwr_fatal({"HDF_ERROR trying to create or use HDF output file: " +
                       m.file_name.substr(0, std::min<std::size_t>(m.file_name.size(), 49)),
                   "Check the properties/attributes/permissions of the file",
                   "Or try closing and reopening Kaj"});
    m.file = file;
}

void give_up_hdf_output() {
    HdfLifetime& l = lifetime();
    std::lock_guard lock(l.mutex);
    if (l.file < 0) return;
    // The library's printout of a failed close would say nothing the run's message does not;
    // the setting belongs to the calling thread. A strong close also closes every object of
    // the file that is still open.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    if (H5Fclose(l.file) < 0) l.usable = false;
    l.file = -1;
    std::remove(l.partial.c_str());
}

void HDF_HEADER(HdfHeader& header) {
    constexpr std::string_view R = "HDF_HEADER";
    ModHdf& m = MOD_HDF;
    m.header_group = HDFIO::make_group(m.file, "Header", R);
    std::vector<std::string> info(22);
    info[0] = "Program Name";
    info[1] = PROGRAM_NAME;
    info[2] = "Program Version";
    info[3] = std::string(KIRO_VERSION);
    info[4] = "Project File Name";
    info[5] = MOD_DATA.project_file.substr(0, 511);
    info[6] = "Type of Run";
    const HdfRunKind& k = m.run;
    info[7] = k.unsteady_run        ? "Unsteady Flow Analysis"
              : k.geometry          ? "Geometry Preprocessor"
              : k.post_process      ? "Steady Flow Post Processor"
              : k.sediment_run      ? "Quasi-Steady Sediment Transport Analysis"
              : k.sediment_capacity ? "Sediment Potential"
              : k.steady_run        ? "Steady Flow Analysis"
                                    : "";
    info[8] = "Date & Time of File Run Execution";
    Text<7> date;
    Text<8> time;
    CURRENT_DATE_TIME_TEXT(date, time);
    info[9] = date.str() + " at " + time.str();
    if (k.unsteady_run) {
        const ModUnData& u = MOD_UN_DATA;
        info[10] = "Project Title";
        info[11] = MOD_DATA.project_title.substr(0, 511);
        info[12] = "Plan Title";
        info[13] = MOD_DATA.plan_title.substr(0, 511);
        info[14] = "Short ID";
        info[15] = MOD_DATA.short_id.substr(0, 511);
        info[16] = "Starting Date & Time";
        info[17] = u.sim_start_text.str();
        info[18] = "Ending Date & Time";
        info[19] = u.sim_end_text.str();
    }
    m.info_attr =
        HDFIO::string_attribute(m.header_group, "Information", {11, 2}, HEADER_TEXT, info, R);
    // For readers: the layout's version, and the run's time in a form every tool reads.
    HDFIO::string_attribute(m.header_group, "File Format Version", {1}, FILE_FORMAT_VERSION.size(),
                            {std::string(FILE_FORMAT_VERSION)}, R);
    const std::string iso = iso_8601(plat::now_local());
    HDFIO::string_attribute(m.header_group, "Run Date Time ISO 8601", {1}, iso.size(), {iso}, R);
    if (k.unsteady_run)
        m.solution_attr =
            HDFIO::string_attribute(m.header_group, "Solution", {4}, HEADER_TEXT, {CRASHED}, R);
    HDF_HD_GEO(header);
}

void HDF_HD_GEO(HdfHeader& header) {
    constexpr std::string_view R = "HDF_HD_GEO";
    ModHdf& m = MOD_HDF;
    const ModHdfOutput& h = MOD_HDF_OUTPUT;
    const JobControl& job = m.job;
    m.geometry_group = HDFIO::make_group(m.header_group, "Geometry", R);
    m.geo_nodes = HDFIO::make_group(m.geometry_group, "Nodes", R);

    const int nodes = MOD_DATA.NODE.size();
    const int n_node = std::clamp(job.i(JC::NODES), 0, nodes);
    m.node_names_type = HDFIO::make_string_type(NODE_TEXT, R);
    const hid_t name_space = HDFIO::make_space({hsize_t(n_node), 5}, R, "River Reach Station");
    m.node_names = HDFIO::make_dataset(m.geo_nodes, "River Reach Station Name Type",
                                       m.node_names_type, name_space, R);
    const hid_t length_space = HDFIO::make_space({hsize_t(n_node)}, R, "Length");
    m.node_length = HDFIO::make_dataset(m.geo_nodes, "Length", H5T_NATIVE_FLOAT, length_space, R);
    HDFIO::TextPack names(NODE_TEXT, 5 * std::size_t(n_node));
    std::vector<float> lengths;
    lengths.reserve(std::size_t(n_node));
    for (int n = 1; n <= n_node; ++n) {
        const NodeRecord& node = MOD_DATA.NODE(n);
        names.add(node.river.view());
        names.add(node.reach_name.view());
        names.add(node.station.view());
        names.add(node.node_name.view());
        names.add(hdf_node_type_text(node.type));
        lengths.push_back(rt::to_file_real(node.reach_len(2)));
    }
    if (n_node > 0) {
        HDFIO::write(m.node_names, m.node_names_type, H5S_ALL, H5S_ALL, names.buffer().data(), R);
        HDFIO::write(m.node_length, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, lengths.data(), R);
    }

    m.geo_nodes_xs = HDFIO::make_group(m.geo_nodes, "Cross Sections", R);
    const int n_seg = header.n_seg;
    const hid_t seg_space = HDFIO::make_space({hsize_t(n_seg), 2}, R, "Segment Indices");
    m.seg_indices =
        HDFIO::make_dataset(m.geo_nodes_xs, "Segment Indices", H5T_NATIVE_INT32, seg_space, R);
    std::vector<std::int32_t> seg;
    for (int s = 1; s <= n_seg; ++s) {
        seg.push_back(h.seg_us_node(s));
        seg.push_back(h.seg_ds_node(s));
    }
    if (n_seg > 0) HDFIO::write(m.seg_indices, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, seg.data(), R);

    m.geo_reaches = HDFIO::make_group(m.geometry_group, "Reaches", R);
    const int n_reach = std::clamp(job.i(JC::REACHES), 0, int(MOD_DATA.REACH_S.size()));
    const hid_t reach_space = HDFIO::make_space({hsize_t(n_reach), 6}, R, "Reach Boundaries");
    m.reach_bounds =
        HDFIO::make_dataset(m.geo_reaches, "Reach Boundaries", H5T_NATIVE_INT32, reach_space, R);
    std::vector<std::int32_t> bounds;
    for (int r = 1; r <= n_reach; ++r) {
        const ReachRecord& reach = MOD_DATA.REACH_S(r);
        const bool us_storage = bool(reach.us_is_storage), ds_storage = bool(reach.ds_is_storage);
        bounds.push_back(reach.first_node);
        bounds.push_back(reach.last_node);
        bounds.push_back(!reach.us_external && !us_storage ? reach.us_junction : 0);
        bounds.push_back(!reach.ds_external && !ds_storage ? reach.ds_junction : 0);
        bounds.push_back(us_storage ? reach.us_storage : 0);
        bounds.push_back(ds_storage ? reach.ds_storage : 0);
    }
    if (n_reach > 0)
        HDFIO::write(m.reach_bounds, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, bounds.data(), R);
    HDFIO::string_attribute(m.reach_bounds, "Description", {6}, DESCRIPTION_TEXT,
                            {"Upstream Node Pointer", "Downstream Node Pointer",
                             "Upstream Junction Pointer", "Downstream Junction Pointer",
                             "Upstream Storage Pointer", "Downstream Storage Pointer"},
                            R);
}

void CLOSE_HDF() {
    ModHdf& m = MOD_HDF;
    if (!MOD_HDF_OUTPUT.on || m.file <= 0) return;
    for (auto it = m.kept.rbegin(); it != m.kept.rend(); ++it) HDFIO::release(*it);
    m.kept.clear();
    const hid_t file = m.file;
    m.file = 0;
    // Closed whole, the file takes its name; a close that fails (a full disk) removes it, and
    // the library, which cannot be used safely after that, is left alone until the end.
    std::string failure;
    {
        HdfLifetime& l = lifetime();
        std::lock_guard lock(l.mutex);
        if (l.file == file) {
            close_whole(l, failure);
        } else if (H5Fclose(file) < 0) {
            failure = "The file could not be written whole";
        }
    }
    if (!failure.empty())
        mwr_fatal({"HDF_ERROR trying to close HDF output file:", "File: " + m.file_name,
                   failure.substr(0, MWR::LINE_LENGTH)});
    const std::string name = m.file_name;
    m = ModHdf{};
    m.file_name = name;
}

void JOBINIT_HDF_SN(JobControl& job, HdfHeader& header, HdfBlock& k) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    set_locations(k, 1, cross_section_nodes(job));
    k.sn_on = true;
    k.sn_values_on = true;
    k.sn_struct_on = false;
    k.seg_on = header.n_seg > 0;
    header.n_sn_var = STEADY_VARIABLES;
    header.n_seg_var = SEGMENT_VARIABLES;
    MOD_HDF_SN_REAL_INIT();
    k.sn_n_loc = k.n_loc;
    k.n_seg = header.n_seg;
    k.n_sn_var = STEADY_SELECTED;
    for (int j = 1; j <= STEADY_VARIABLES; ++j) k.sn_var(j) = j;
    fill_names(h.sn_names, STEADY_NAMES);
    fill_names(h.seg_names, SEGMENT_NAMES);
}

namespace {
void jobinit_hdf(JobControl& job, HdfHeader& header);
}

void JOBINIT_HDF(JobControl& job, HdfHeader& header) {
    // The buffers are sized by the model: a model too large for the memory stops the run.
    try {
        jobinit_hdf(job, header);
    } catch (const std::bad_alloc&) {
        mwr_fatal(
            {"Not enough memory for the HDF5 output buffers", "PROGRAM TERMINATED IN JOBINIT_HDF"});
    }
}

namespace {
void jobinit_hdf(JobControl& job, HdfHeader& header) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    if (!h.on) {
        // Without the file only the steady section buffers are made to exist, with one steady
        // variable, and no segment buffer: nothing packs or reads them while the switch is off.
        // Every buffer stays linear in the model (one sized by the sections twice over would
        // take 10 GB at 50,000 sections).
        const int nodes = job.i(JC::NODES);
        header.n_block = 1;
        MOD_HDF_OB_INIT(nodes);
        MOD_HDF_OB_NODE_NORM_PT_INIT(1, nodes);
        header.n_loc = nodes;
        header.n_sn_var = 1;
        header.n_xs = job.i(JC::XS_SLOTS_USED);
        header.n_seg = 0;
        header.n_seg_var = 1;
        MOD_HDF_SN_REAL_INIT();
        return;
    }
    ModHdf& m = MOD_HDF;
    m.job = job;
    m.run = hdf_run_kind(job);
    OPEN_HDF(job);
    // The section buffers have a column per cross-section node.
    header.n_loc = std::max<int>(MOD_IBC.n_xs, int(cross_section_nodes(job).size()));
    header.n_xs = job.i(JC::XS_SLOTS_USED);
    if (m.run.steady_run) h.row_capacity_value = job.i(JC::PROFILES);
    header.n_block = bool(header.two_block) ? 2 : 1;
    MOD_HDF_OB_INIT(job.i(JC::NODES));
    number_segments(header, job);

    HdfBlock& k = h.block(1);
    k.row_capacity = h.row_capacity_value;
    k.rows_written = 0;
    k.name = "Output Block #1";
    k.every_time = true;
    k.sn_on = k.sed_on = k.un_on = k.type_on = false;
    k.tov_on = k.tov_prof_on = k.bin_prof_on = false;
    k.rules_on = false;

    if (m.run.steady_hdf)
        JOBINIT_HDF_SN(job, header, k);
    else if (m.run.sediment_run)
        sediment_setup(header, k, 1, job);
    else if (m.run.unsteady_run)
        unsteady_setup(header, job);
    structure_setup(header, job);
    HDF_OPEN(header);
}
} // namespace
