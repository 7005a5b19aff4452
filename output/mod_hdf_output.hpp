// MOD_HDF_OUTPUT: the output-block records and header of the HDF5 results file, the segment
// maps, the value buffers of the rows written at an output time and the variable name lists.
// The engines keep their own values (results/steady_rows.hpp, sediment/sediment_rows.hpp, the
// unsteady solver's stores) and hand views of them over at each output time.
//
// Only a run whose HDF5 output switch is on writes the file (the steady program turns it on
// for its runs, the unsteady program's input for its own); with the switch off the job set-up
// only makes the steady buffers exist and the per-profile entries write nothing.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"

#include <cstdint>

// Output-block header: handed to every HDF routine.
struct HdfHeader {
    R8 cur_time = 0; // simulation time (hours) of the current output call
    std::int32_t n_block = 0;
    std::int32_t n_loc = 0;     // cross-section nodes: columns of the section buffers
    std::int32_t n_seg = 0;     // reach segments
    std::int32_t n_xs = 0;      // columns of the steady staging buffer
    std::int32_t n_sn_var = 0;  // steady variables
    std::int32_t n_seg_var = 0; // segment variables
    std::int32_t n_un_var = 0;  // unsteady variables
    std::int32_t n_sed_var = 0; // sediment variables
    std::int32_t n_grain = 0;   // grain classes
    std::int32_t n_gr_var = 0;  // gradation variables
    std::int32_t n_gr_loc = 0;  // gradation locations
    L4 two_block{};
    L4 date_stamp{};
    L4 date_stamp_num{};
    Text<18> date_time{};
};

// Per-structure output selection of a block (bridges, laterals, inline structures).
struct HdfStructOut {
    std::int32_t n_var = 0;
    Fix1<std::int32_t, 40> var{};
    std::int32_t n_loc = 0;
    std::int32_t n_seg = 0;
    L4 seg_on{};
    L4 values_on{};
};
struct HdfRuleSetOut {
    std::int32_t rows = 0;
    std::int32_t number = 0;
};

// Output-block record. A new record starts all zero.
struct HdfBlock {
    std::int32_t rows_written = 0;
    std::int32_t row_capacity = 0;
    std::int32_t stored_times = 0;
    std::int32_t first_row_t0 = 0;
    R8 last_time = 0, next_time = 0, start_time = 0, end_time = 0, interval = 0;
    R8 export_start_hour = 0;
    L4 every_time{}, at_end{}, write_now{};
    Text<9> export_date;
    Text<4> export_time;
    Vec1<std::int32_t> loc; // node numbers of the block's section values
    Vec1<std::int32_t> br_list, store_list, lat_list, inline_list;
    std::int32_t n_loc = 0;
    std::int32_t n_br = 0, n_store = 0, n_lat = 0, n_inline = 0;
    std::int32_t n_sn_var = 0;
    Fix1<std::int32_t, 40> sn_var{};
    std::int32_t sn_n_loc = 0;
    std::int32_t n_seg = 0;
    L4 seg_on{}, sn_values_on{}, sn_struct_on{};
    std::int32_t n_sed_var = 0;
    Fix1<std::int32_t, 40> sed_var{};
    std::int32_t sed_n_loc = 0;
    std::int32_t n_grain = 0, n_gr_var = 0, n_gr_loc = 0;
    std::int32_t first_class = 0, last_class = 0;
    Fix1<std::int32_t, 5> gr_var{};
    L4 sed_values_on{}, gr_on{}, se_on{};
    std::int32_t n_un_var = 0;
    Fix1<std::int32_t, 2> un_var{};
    L4 maxmin_on{}, un_values_on{}, non_time_on{}, un_struct_on{}, rules_on{};
    Vec1<HdfStructOut> br_out;
    Fix1<L4, 2> store_opt{};
    Fix1<L4, 4> lat_opt{};
    L4 inline_opt{};
    Vec1<HdfStructOut> lat_out, inline_out;
    L4 br_on{}, store_on{}, lat_on{}, inline_on{};
    Vec1<HdfRuleSetOut> rule_sets;
    std::int32_t n_rule_set = 0;
    L4 sn_on{}, sed_on{}, un_on{}, type_on{};
    L4 tov_on{}, tov_prof_on{}, bin_prof_on{};
    Text<32> name;
    Text<8> tov_e, tov_f;
};

struct ModHdfOutput {
    L4 on{}; // the HDF5 output switch
    HdfHeader header{};
    Vec1<HdfBlock> block;
    // Segment maps: per node the segment that starts and that ends there; per segment its
    // upstream and downstream node.
    Vec1<std::int32_t> seg_start, seg_end, seg_us_node, seg_ds_node;
    // The value buffers of a block's rows (4-byte reals, variables by locations), packed from
    // what the engine hands over at an output time, and the name lists (name, unit).
    Mat2<R4> sn_values;
    Mat2<R4> seg_values; // made when an engine's segment rows are not in the row's layout
    Mat2<Text<32>> sn_names, seg_names;
    Mat2<R4> un_values;
    Mat2<Text<32>> un_names;
    Mat2<R4> sed_values;
    Mat2<Text<32>> sed_names;
    Mat3<R4> gr_values;
    Mat2<Text<32>> gr_names;             // second index from 0
    std::int32_t row_capacity_value = 0; // kept between calls of JOBINIT_HDF
};
extern rt::ModuleStore<ModHdfOutput> MOD_HDF_OUTPUT;

void MOD_HDF_OB_INIT(int n_node);
void MOD_HDF_OB_NODE_NORM_PT_INIT(int b, int n);
void MOD_HDF_OB_BR_PT_INIT(int b, int n);
void MOD_HDF_OB_STORE_PT_INIT(int b, int n);
void MOD_HDF_OB_LAT_PT_INIT(int b, int n);
void MOD_HDF_OB_I_WEIR_PT_INIT(int b, int n);
void MOD_HDF_OB_BR_INIT(int b, int n);
void MOD_HDF_OB_LAT_INIT(int b, int n);
void MOD_HDF_OB_I_WEIR_INIT(int b, int n);
void MOD_HDF_OB_RULE_SET_INIT(int b, int n);
void MOD_HDF_SN_REAL_INIT();
void MOD_HDF_UN_REAL_INIT();
void MOD_HDF_SED_REAL_INIT();
void MOD_HDF_SED_GR_INIT();
