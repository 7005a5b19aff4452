/*
 * Allocates the output-block records, the segment maps and the value buffers of the HDF5 output,
 * all held in `MOD_HDF_OUTPUT`. The sizes of the blocks and buffers come from the counts in its
 * header, which must be set first. `MOD_HDF_OB_INIT` has to run before the procedures that take a
 * block number b, because they fill lists inside the records it makes.
 */
#include "output/mod_hdf_output.hpp"

#include "shell/model/mod_data.hpp"

#include <algorithm>

rt::ModuleStore<ModHdfOutput> MOD_HDF_OUTPUT;

namespace {
// Turns a negative count into 0, so that it gives an empty array.
int at_least_0(int n) {
    return std::max(n, 0);
}
HdfBlock& block(int b) {
    return MOD_HDF_OUTPUT.block(b);
}
} // namespace

// Replaces all block records, so lists made for an earlier set are lost. The two maps indexed by
// segment are also sized by the number of nodes, so segment numbers must not exceed `n_node`.
void MOD_HDF_OB_INIT(int n_node) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    const int n = at_least_0(n_node);
    h.block.assign(at_least_0(h.header.n_block), HdfBlock{});
    h.seg_start.assign(n, 0);
    h.seg_end.assign(n, 0);
    h.seg_us_node.assign(n, 0);
    h.seg_ds_node.assign(n, 0);
}

void MOD_HDF_OB_NODE_NORM_PT_INIT(int b, int n) {
    block(b).loc.assign(at_least_0(n), 0);
}
void MOD_HDF_OB_BR_PT_INIT(int b, int n) {
    block(b).br_list.assign(at_least_0(n), 0);
}
void MOD_HDF_OB_STORE_PT_INIT(int b, int n) {
    block(b).store_list.assign(at_least_0(n), 0);
}
void MOD_HDF_OB_LAT_PT_INIT(int b, int n) {
    block(b).lat_list.assign(at_least_0(n), 0);
}
void MOD_HDF_OB_I_WEIR_PT_INIT(int b, int n) {
    block(b).inline_list.assign(at_least_0(n), 0);
}
void MOD_HDF_OB_BR_INIT(int b, int n) {
    block(b).br_out.assign(at_least_0(n), HdfStructOut{});
}
void MOD_HDF_OB_LAT_INIT(int b, int n) {
    block(b).lat_out.assign(at_least_0(n), HdfStructOut{});
}
void MOD_HDF_OB_I_WEIR_INIT(int b, int n) {
    block(b).inline_out.assign(at_least_0(n), HdfStructOut{});
}
void MOD_HDF_OB_RULE_SET_INIT(int b, int n) {
    block(b).rule_sets.assign(at_least_0(n), HdfRuleSetOut{});
}

// Values are laid out variables by locations: 3 variables at 100 locations give 3 by 100. The name
// lists hold two texts for each variable, its name and its unit.
void MOD_HDF_SN_REAL_INIT() {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    const HdfHeader& hd = h.header;
    h.sn_values.resize(at_least_0(hd.n_sn_var), at_least_0(hd.n_loc));
    h.sn_names.resize(2, at_least_0(hd.n_sn_var));
    h.seg_names.resize(2, at_least_0(hd.n_seg_var));
}

void MOD_HDF_UN_REAL_INIT() {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    h.un_values.resize(at_least_0(h.header.n_un_var), at_least_0(h.header.n_loc));
    h.un_names.resize(2, at_least_0(h.header.n_un_var));
}

void MOD_HDF_SED_REAL_INIT() {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    h.sed_values.resize(at_least_0(h.header.n_sed_var), at_least_0(h.header.n_loc));
    h.sed_names.resize(2, at_least_0(h.header.n_sed_var));
}

// Gradation has its own location count, `n_gr_loc`, and a third dimension for the grain classes.
// The second index of the names starts at 0, so 5 variables give six pairs, 0 to 5.
void MOD_HDF_SED_GR_INIT() {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    const HdfHeader& hd = h.header;
    h.gr_values.resize(at_least_0(hd.n_grain), at_least_0(hd.n_gr_var), at_least_0(hd.n_gr_loc));
    h.gr_names.resize_bounds(1, 2, 0, at_least_0(hd.n_gr_var));
}
