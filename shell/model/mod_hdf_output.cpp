/*
 * Sizes the HDF5 output buffers, decides which output blocks are due and packs their values for
 * writing. The header's counts must be set before the allocation routines run, and MOD_HDF_OB_INIT
 * must come before the routines that size one block's lists. At an output time HDF_IS_OB_WRITE
 * marks the due blocks; HDF_OUTPUT2 then packs each marked block and passes it to HDF_WRITE. The
 * blocks share the value buffers, so one block is written before the next is packed.
 */
#include "shell/model/mod_hdf_output.hpp"

#include "output/hdf_file.hpp"
#include "shell/model/mod_data.hpp"

#include <algorithm>

ModHdfOutput MOD_HDF_OUTPUT;

void mod_hdf_output_reset() {
    MOD_HDF_OUTPUT = ModHdfOutput{};
}

namespace {
int at_least_0(int n) {
    return std::max(n, 0);
}
HdfBlock& block(int b) {
    return MOD_HDF_OUTPUT.block(b);
}
} // namespace

void MOD_HDF_OB_INIT(int n_node) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    const int n = at_least_0(n_node);
    // Every block is replaced by a fresh record, which drops lists sized earlier, so the per-block
    // routines must run after this one.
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

void MOD_HDF_SN_REAL_INIT() {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    const HdfHeader& hd = h.header;
    // Staging has a column per cross-section slot, the packed values a column per output location.
    h.sn_staging.resize(at_least_0(hd.n_sn_var), at_least_0(hd.n_xs));
    h.sn_values.resize(at_least_0(hd.n_sn_var), at_least_0(hd.n_loc));
    h.seg_values.resize(at_least_0(hd.n_seg_var), at_least_0(hd.n_seg));
    h.sn_names.resize(2, at_least_0(hd.n_sn_var));
    h.seg_names.resize(2, at_least_0(hd.n_seg_var));
}

void MOD_HDF_UN_REAL_INIT() {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    h.un_values.resize(at_least_0(h.header.n_un_var), at_least_0(h.header.n_loc));
    h.un_names.resize(2, at_least_0(h.header.n_un_var));
}

// The sediment packers address the staging buffers by node number, so they have a column per
// node (at least one per location).
static int staging_columns() {
    // The node count comes from the length of seg_start, so MOD_HDF_OB_INIT must have run; 40
    // nodes and 12 locations give 40 columns.
    return std::max(at_least_0(MOD_HDF_OUTPUT.header.n_loc), int(MOD_HDF_OUTPUT.seg_start.size()));
}

void MOD_HDF_SED_REAL_INIT() {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    h.sed_staging.resize(at_least_0(h.header.n_sed_var), staging_columns());
    h.sed_values.resize(at_least_0(h.header.n_sed_var), at_least_0(h.header.n_loc));
    h.sed_names.resize(2, at_least_0(h.header.n_sed_var));
}

void MOD_HDF_SED_GR_INIT() {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    const HdfHeader& hd = h.header;
    h.gr_staging.resize(at_least_0(hd.n_grain), at_least_0(hd.n_gr_var),
                        std::max(at_least_0(hd.n_gr_loc), staging_columns()));
    h.gr_values.resize(at_least_0(hd.n_grain), at_least_0(hd.n_gr_var), at_least_0(hd.n_gr_loc));
    // The second index starts at 0, giving one name column more than there are variables.
    h.gr_names.resize_bounds(1, 2, 0, at_least_0(hd.n_gr_var));
}

// On the last call a block with at_end set writes even outside its time window; without at_end,
// the window and next_time still decide.
void HDF_IS_OB_WRITE(HdfHeader& header, Vec1<HdfBlock>& blocks, bool is_last) {
    const R8 t = header.cur_time;
    for (int b = 1; b <= header.n_block; ++b) {
        HdfBlock& k = blocks(b);
        k.write_now = false;
        if (bool(k.every_time))
            k.write_now = true;
        else if (is_last && bool(k.at_end))
            k.write_now = true;
        else if (k.start_time <= t && t <= k.end_time)
            // A time that arrives a little before the scheduled one still writes.
            k.write_now = k.next_time <= t + 0.0001;
        if (bool(k.write_now)) {
            k.last_time = t;
            // Counted from the actual time, not the scheduled one: with next_time 2 and interval
            // 1, a call at 1.99995 writes and sets next_time to 2.99995.
            k.next_time = t + k.interval;
        }
    }
}

void HDF_OUTPUT() {
    HDF_OUTPUT2(MOD_HDF_OUTPUT.header, MOD_HDF_OUTPUT.block);
}

void HDF_OUTPUT2(HdfHeader& header, Vec1<HdfBlock>& blocks) {
    if (!MOD_HDF_OUTPUT.on) return;
    for (int b = 1; b <= header.n_block; ++b) {
        HdfBlock& k = blocks(b);
        // Runs for each block, due or not, because it stands ahead of the write test.
        HDF_OUTPUT2_MAX_TIME(header, k, b);
        if (!k.write_now) continue;
        if (bool(k.sn_on)) HDF_SN_PACK(header, k);
        if (bool(k.sed_on)) HDF_SED_PACK(header, k);
        if (bool(k.un_on)) HDF_UN_PACK(header, k);
        HDF_WRITE(header, k, b);
    }
}

void HDF_SN_PACK(HdfHeader& header, HdfBlock& k) {
    if (!k.sn_values_on) return;
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    // Column by column (a profile packs every section): a column's last row is checked, and
    // its rows are then set in place.
    if (header.n_sn_var >= 1) {
        // Clears the header's full extent, since a block with fewer variables or locations would
        // otherwise keep values packed for an earlier block.
        for (int c = 1; c <= header.n_loc; ++c) {
            (void)h.sn_values(header.n_sn_var, c);
            std::fill_n(h.sn_values.column(c), header.n_sn_var, R4(0));
        }
    }
    if (k.n_sn_var < 1) return;
    for (int c = 1; c <= k.n_loc; ++c) {
        const int s = MOD_DATA.NODE(k.loc(c)).xs_slot;
        (void)h.sn_values(k.n_sn_var, c);
        R4* to = h.sn_values.column(c);
        // Packs the selected variables closely: with sn_var holding 3 and 7, rows 1 and 2 take
        // staging rows 3 and 7 of the section's slot.
        for (int j = 1; j <= k.n_sn_var; ++j) to[j - 1] = h.sn_staging(k.sn_var(j), s);
    }
}
