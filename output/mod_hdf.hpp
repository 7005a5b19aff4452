// MOD_HDF: the open HDF5 results file and the identifiers of everything created in it, kept
// for the whole run so that the row writers, the restart and the Tov export address datasets
// directly; and the thin layer through which every HDF5 call of the output goes.
//
// Identifiers are HDF5's 64-bit hid_t; 0 means "not created". Dimensions are held in the order
// the C library takes them, slowest-varying first, which is also the order in which the file's
// shapes are written down ([rows, locations, variables]).
//
// Every identifier the builders create is registered with the module, and CLOSE_HDF releases
// them all before it closes the file, so the file is complete on disk when the run ends.
#pragma once

#include "runtime/array.hpp"
#include "shell/model/job_control.hpp"

#include <hdf5.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// A dataset with its file dataspace, its dimensions, the memory dataspace through which a row
// is handed over, and one attribute with its dataspace, dimensions and string type.
struct HdfSeries {
    hid_t dataset = 0;
    hid_t space = 0;
    std::array<hsize_t, 4> dims{};
    int rank = 0;
    hid_t mem_space = 0;
    hid_t attr = 0;
    hid_t attr_space = 0;
    std::array<hsize_t, 2> attr_dims{};
    hid_t attr_type = 0;
};

// One station-elevation dataset of a location of a sediment block.
struct HdfStationElev {
    hid_t dataset = 0;
    hid_t space = 0;
    std::array<hsize_t, 3> dims{};
    hid_t mem_space = 0;
    std::int32_t n_point = 0; // points of the section at creation, plus the end marker
};

struct HdfBridgeIds {
    HdfSeries xs;   // "Cross Section Variables"
    HdfSeries vars; // "Bridge Variables"
    hid_t group = 0;
    std::int32_t n_var = 0; // bridge variables (3)
};

struct HdfStoreIds {
    HdfSeries vars; // "Storage Area Variables"
    HdfSeries conn; // "Connectors to Storage Area"
    hid_t group = 0;
    std::int32_t n_conn = 0; // connectors written (0 when connector output is off)
};

struct HdfLateralIds {
    Vec1<HdfSeries> gate, culvert;
    HdfSeries per_xs;        // "Hydraulics per Cross Section"
    hid_t xs_attr = 0;       // its "Cross Sections" attribute
    hid_t xs_attr_space = 0; // and that attribute's dataspace and type
    hid_t xs_attr_type = 0;
    HdfSeries breach; // "Levee Breaching"
    HdfSeries vars;   // "Lateral Structure Variables"
    hid_t group = 0, gate_group = 0, culvert_group = 0;
    // What the builder decided for the writers and the export.
    std::int32_t n_var = 0, n_gate = 0, n_culvert = 0, n_xs = 0;
    bool gate_on = false, culvert_on = false, breach_on = false;
};

struct HdfInlineIds {
    Vec1<HdfSeries> gate;
    HdfSeries breach; // "Levee Breaching"
    HdfSeries vars;   // "Inline Structure Variables"
    hid_t group = 0, gate_group = 0;
    std::int32_t n_var = 0, n_gate = 0;
    bool gate_on = false, breach_on = false;
};

struct HdfRuleSetIds {
    HdfSeries ops; // "Rule Operations" with its "Rule Output Variables" attribute
    hid_t group = 0;
    std::int32_t n_row = 0;
};

// Identifiers of everything created for one output block.
struct HdfBlockIds {
    HdfSeries time; // "Profile Names", "Profile Dates" or "Time"; attribute "Variables"
    hid_t steps_attr = 0, steps_space = 0; // "Number of actual Time Steps"
    hid_t stamp = 0, stamp_type = 0;       // "Time Date Stamp"
    std::int32_t stamp_length = 0;
    HdfSeries node_indices;
    hid_t nodes_group = 0, nodes_xs_group = 0;
    HdfSeries sn;  // steady section values
    HdfSeries seg; // segment values
    hid_t steady_group = 0, profiles_group = 0, profiles_xs_group = 0;
    HdfSeries sed; // sediment section values
    HdfSeries gr;  // gradation values
    Vec1<HdfStationElev> se;
    hid_t sed_group = 0, se_group = 0;
    HdfSeries un; // unsteady section values
    HdfSeries max_min;
    hid_t summary_group = 0, summary_xs_group = 0, unsteady_group = 0, series_group = 0,
          series_xs_group = 0;
    HdfSeries type; // "Derived Type"
    hid_t type_type = 0;
    Vec1<HdfBridgeIds> br;
    Vec1<HdfStoreIds> store;
    Vec1<HdfLateralIds> lat;
    Vec1<HdfInlineIds> inl;
    std::int32_t n_store_var = 0; // storage-area variables of the block (2 or 6)
    hid_t struct_parent = 0, br_group = 0, store_group = 0, lat_group = 0, inline_group = 0;
    Vec1<HdfRuleSetIds> rule;
    hid_t rule_parent = 0, rule_group = 0;
    hid_t block_group = 0, geometry_group = 0;
    bool full_reported = false; // the message that the block is full has been shown
    bool grows = false;         // its datasets of rows grow when the rows run out
    bool max_min_due = false;   // its maxima and minima table waits for the end of the run
};

// Run-kind switches of the job as the output set-up saw them.
struct HdfRunKind {
    bool steady_run = false;   // a steady-flow run
    bool steady_hdf = false;   // the steady profile's rows are written
    bool unsteady_run = false; // an unsteady-flow run
    bool post_process = false; // a post-processing run
    bool geometry = false;     // a geometry-preprocessor run
    bool sediment_run = false; // a sediment transport run
    bool sediment_capacity = false;
};

struct ModHdf {
    hid_t file = 0;
    std::string file_name; // the results file as created
    hid_t header_group = 0, info_attr = 0, solution_attr = 0, geometry_group = 0;
    hid_t geo_nodes = 0, geo_nodes_xs = 0, geo_reaches = 0;
    hid_t node_names = 0, node_names_type = 0; // "River Reach Station Name Type"
    hid_t node_length = 0, seg_indices = 0, reach_bounds = 0;
    hid_t output_blocks = 0;
    hid_t shared_mem_space = 0; // one element, selected
    Vec1<HdfBlockIds> ob;
    JobControl job{}; // the job-control record as the set-up saw it
    HdfRunKind run;
    // Every identifier created for the run, released by CLOSE_HDF.
    std::vector<hid_t> kept;
    // The search hint of the restart, kept between calls.
    std::int32_t restart_hint = 0;
    // The station-elevation row of a section: (station, elevation) pairs and the end marker.
    Mat2<float> se_buffer;
};
extern ModHdf MOD_HDF;
// Releases whatever is open and returns the module to its start state (a registered module
// reset: rt::reset_all_modules() calls it).
void mod_hdf_reset();

// Allocation procedures: each element starts from an all-zero record.
void MOD_HDF_OB_HDF_INIT(int n);
void MOD_HDF_OB_SED_SE_HDF_INIT(int b, int n);
void MOD_HDF_OB_BR_HDF_INIT(int b, int n);
void MOD_HDF_OB_STORE_HDF_INIT(int b, int n);
void MOD_HDF_OB_LAT_HDF_INIT(int b, int n);
void MOD_HDF_OB_LAT_GATE_HDF_INIT(int b, int k, int n);
void MOD_HDF_OB_LAT_CUV_HDF_INIT(int b, int k, int n);
void MOD_HDF_OB_I_WEIR_HDF_INIT(int b, int n);
void MOD_HDF_OB_I_WEIR_GATE_HDF_INIT(int b, int k, int n);
void MOD_HDF_OB_RULE_SET_HDF_INIT(int b, int n);
// The shared one-element memory dataspace, created anew with its element selected.
void MOD_HDF_INIT();

// The layer over the HDF5 C library. Every call's status is checked; a failure stops the run
// with the lines of the failing routine, the file and the object it was handling.
namespace HDFIO {
inline constexpr std::string_view USE_ERROR = "HDF_ERROR trying to use HDF output file";

// The failure exit: "HDF_ERROR trying to use HDF output file", "Subroutine " + routine, the
// file, the object and the library's own reason.
[[noreturn]] void fail(std::string_view routine, std::string_view object);
// The name HDF5 is given: the text without trailing blanks and non-printing characters.
std::string name_of(std::string_view text);
// Path of an object in the file ("/Header/Geometry"), for messages.
std::string path_of(hid_t id);
// The path of `name` under `parent`, for messages.
std::string child_path(hid_t parent, std::string_view name);

// Keeps an identifier for the closing of the file.
hid_t keep(hid_t id);
// Releases an identifier at once (temporaries of the readers).
void release(hid_t id);
// A temporary identifier released when it goes out of scope.
class Scoped {
public:
    explicit Scoped(hid_t id = 0) : id_(id) {}
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    ~Scoped() { release(id_); }
    hid_t get() const { return id_; }

private:
    hid_t id_;
};

// Checked calls; the routine and the object name the failure.
hid_t check_id(hid_t id, std::string_view routine, std::string_view object);
void check(herr_t status, std::string_view routine, std::string_view object);

hid_t make_group(hid_t parent, std::string_view name, std::string_view routine);
// A fixed-size dataspace of the given shape (slowest first).
hid_t make_space(const std::vector<hsize_t>& dims, std::string_view routine,
                 std::string_view object);
// The dataspace of a dataset of rows (the first dimension one row per output time). In an
// unsteady run, whose number of output times time slicing makes unknown, the rows may grow and
// are cut to the rows written at the end (the dataset is then chunked, `set_rows`); otherwise
// it is fixed as `make_space` makes it.
hid_t make_row_space(const std::vector<hsize_t>& dims, std::string_view routine,
                     std::string_view object);
// Gives a dataset of rows made on a growing dataspace `rows` rows, more or fewer than it has
// (nothing for another).
void set_rows(HdfSeries& s, hsize_t rows, std::string_view routine);
// A fixed-length string type of n characters, blank-filled.
hid_t make_string_type(std::size_t n, std::string_view routine);
hid_t make_dataset(hid_t parent, std::string_view name, hid_t type, hid_t space,
                   std::string_view routine, hid_t dcpl = H5P_DEFAULT);
// Selects the block start/count (slowest first) of a dataspace.
void select(hid_t space, const std::vector<hsize_t>& start, const std::vector<hsize_t>& count,
            std::string_view routine, std::string_view object);
void write(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, const void* buffer,
           std::string_view routine);
void read(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, void* buffer,
          std::string_view routine);
// Texts packed into a buffer of n characters each, blank-filled and cut to n.
std::string pack_texts(const std::vector<std::string>& texts, std::size_t n);
// The same packing made text by text as they are added, for long lists (a text per node) that
// need not be held as strings first. The buffer is a store (runtime/store_memory.hpp) made
// blank for `count` texts at once, so that a text only copies its characters.
class TextPack {
public:
    TextPack(std::size_t n, std::size_t count) : n_(n), buffer_(n * count, ' ') {}
    void add(std::string_view text) {
        if (used_ + n_ > buffer_.size()) buffer_.resize(used_ + n_, ' ');
        const std::size_t k = std::min(n_, text.size());
        if (k > 0) std::memcpy(buffer_.data() + used_, text.data(), k);
        used_ += n_;
    }
    std::string_view buffer() const { return {buffer_.data(), used_}; }

private:
    std::size_t n_;
    std::size_t used_ = 0;
    rt::StoreVector<char> buffer_;
};
// Texts of n characters each out of a buffer, trailing blanks kept.
std::vector<std::string> unpack_texts(const std::string& buffer, std::size_t n);
// A string attribute of the given shape on an object, written with the texts (row by row,
// blank-filled to n); the attribute, its dataspace and type go into the series' attribute
// fields when a series is given.
hid_t string_attribute(hid_t object, std::string_view name, const std::vector<hsize_t>& dims,
                       std::size_t n, const std::vector<std::string>& texts,
                       std::string_view routine, HdfSeries* series = nullptr);
// An integer attribute of one element, written with its value.
hid_t int_attribute(hid_t object, std::string_view name, std::int32_t value, hid_t& space,
                    std::string_view routine);
// Reads a string attribute of an object whole: its texts of n characters.
std::vector<std::string> read_string_attribute(hid_t attr, std::size_t n, std::string_view routine);
// A memory dataspace of n elements, all selected (a temporary).
hid_t memory_vector(hsize_t n, std::string_view routine);
} // namespace HDFIO
