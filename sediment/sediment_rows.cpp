/*
 * Holds the sediment figures of one increment in two node-addressed tables until the HDF5 output
 * takes them. The tables are sized once from the output header, zeroed at the start of an
 * increment, filled section by section by the two packers, and handed over as column tables. A
 * table the header asks no room for has extent 0, and the packers then leave it alone.
 */
#include "sediment/sediment_rows.hpp"

#include "runtime/endian.hpp"
#include "sediment/sed_records.hpp"

#include <algorithm>

rt::ModuleStore<SedimentRows> SEDIMENT_ROWS;

void SEDIMENT_ROWS_INIT(const HdfHeader& header, int nodes) {
    SedimentRows& r = SEDIMENT_ROWS;
    // The packers address the rows by node number.
    const int columns = std::max({header.n_loc, nodes, 0});
    r.values.resize(std::max(header.n_sed_var, 0), columns);
    r.classes.resize(std::max(header.n_grain, 0), std::max(header.n_gr_var, 0),
                     std::max(header.n_gr_loc, columns));
}

void SEDIMENT_ROWS_CLEAR() {
    SedimentRows& r = SEDIMENT_ROWS;
    r.values.fill(0);
    r.classes.fill(0);
}

void SED_SEG_HDF_PACK(const SedXsRecord& xs) {
    Mat2<R4>& rows = SEDIMENT_ROWS.values;
    const int node = xs.node;
    // Both rows are written or neither: a node outside the table, or a table with fewer than two
    // variables, is skipped.
    if (node < 1 || node > rows.extent2() || rows.extent1() < 2) return;
    rows(1, node) = rt::to_file_real(xs.bed_low);
    rows(2, node) = rt::to_file_real(xs.bed_low - xs.bed_low_initial);
}

void SED_EXNER5_HDF_PACK(const SedXsRecord& xs) {
    SedimentRows& r = SEDIMENT_ROWS;
    const int node = xs.node;
    if (node >= 1 && node <= r.values.extent2() && r.values.extent1() >= 5) {
        r.values(3, node) = rt::to_file_real(xs.d50_cover);
        r.values(4, node) = rt::to_file_real(xs.d50_surface);
        r.values(5, node) = rt::to_file_real(xs.d50_inactive);
    }
    // The header may ask for fewer than five variables or fewer than NCLASS classes; with two
    // variables only out and change are stored.
    const int blocks = std::min<long>(5, r.classes.extent2());
    if (node < 1 || node > r.classes.extent3()) return;
    const int grains = std::min<long>(NCLASS, r.classes.extent1());
    for (int k = 1; k <= grains; ++k) {
        const R8 values[5] = {xs.out(k), xs.change(k), xs.cover(k), xs.prev_surface(k),
                              xs.prev_inactive(k)};
        for (int v = 1; v <= blocks; ++v) r.classes(k, v, node) = rt::to_file_real(values[v - 1]);
    }
}

HdfEngineValues sediment_output_values() {
    const SedimentRows& r = SEDIMENT_ROWS;
    HdfEngineValues v;
    v.sediment = SectionTable::of_columns(r.values);
    v.gradation = SectionTable::of_columns(r.classes);
    v.grain_classes = int(r.classes.extent1());
    return v;
}
