#include "output/hdf_output.hpp"

#include "output/hdf_file.hpp"
#include "shell/model/mod_data.hpp"

#include <algorithm>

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
        for (int j = 1; j <= k.n_sn_var; ++j) to[j - 1] = h.sn_staging(k.sn_var(j), s);
    }
}
