/*
 * Takes one output time from the engine to the HDF5 results: the time goes into the shared header,
 * the schedule marks the blocks that are due, and each due block is packed from the engine's
 * tables and written. The value buffers belong to MOD_HDF_OUTPUT, not to a block, so a block must
 * be written before the next is packed.
 */
#include "output/hdf_output.hpp"

#include "output/hdf_file.hpp"
#include "shell/mod_writ.hpp"

#include <algorithm>
#include <string>
#include <vector>

void HDF_IS_OB_WRITE(HdfHeader& header, Vec1<HdfBlock>& blocks, bool is_last) {
    const R8 t = header.cur_time;
    for (int b = 1; b <= header.n_block; ++b) {
        HdfBlock& k = blocks(b);
        k.write_now = false;
        // The first match decides: every time, then the last time, then the schedule. A last time
        // without at_end can still write by schedule.
        if (bool(k.every_time))
            k.write_now = true;
        else if (is_last && bool(k.at_end))
            k.write_now = true;
        else if (k.start_time <= t && t <= k.end_time)
            // A time that arrives a little before the scheduled one still writes.
            k.write_now = k.next_time <= t + 0.0001;
        if (bool(k.write_now)) {
            k.last_time = t;
            // Counted from the time written, not the time scheduled: with interval 1 and next_time
            // 2, a write at 1.99995 sets 2.99995.
            k.next_time = t + k.interval;
        }
    }
}

void HDF_PACK(const SectionTable& table, const HdfBlock& k, int n_var,
              Span1<const std::int32_t> variables, Mat2<R4>& buffer) {
    // Clears what an earlier block left, since rows and columns beyond this block's counts are not
    // filled below.
    std::fill_n(buffer.data(), buffer.size(), R4(0));
    const int rows = std::min<int>(n_var, buffer.extent1());
    const int columns = std::min<int>(k.n_loc, buffer.extent2());
    // The block's variables looked up once, its locations' sections once each.
    std::vector<const SectionSeries*> series(std::size_t(std::max(rows, 0)));
    for (int j = 1; j <= rows; ++j) series[std::size_t(j - 1)] = table.variable(variables(j));
    for (int c = 1; c <= columns; ++c) {
        const long s = table.section(k.loc(c));
        R4* to = buffer.column(c);
        for (int j = 1; j <= rows; ++j)
            to[j - 1] = SectionTable::at_section(series[std::size_t(j - 1)], s);
    }
}

namespace {

// The engine gives no values of a kind that a block of the run writes.
[[noreturn]] void not_given(const HdfBlock& k, const char* kind) {
    mwr_fatal({std::string("This run computes no ") + kind + " values for the HDF5 output",
               "Output block " + std::string(k.name.trimmed()) + " asks for them"});
}

// Hands the table back so that the check can stand inside a call's arguments; a table not given
// ends the run before any value is read.
const SectionTable& asked(const SectionTable& table, const HdfBlock& k, const char* kind) {
    if (!table.given()) not_given(k, kind);
    return table;
}

// Grain classes first_class .. last_class of the block's gradation variables, the class fastest.
void pack_gradation(const HdfEngineValues& values, const HdfBlock& k, Mat3<R4>& buffer) {
    std::fill_n(buffer.data(), buffer.size(), R4(0));
    const SectionTable& t = asked(values.gradation, k, "sediment gradation");
    for (int c = 1; c <= k.n_loc; ++c) {
        const int node = k.loc(c);
        for (int j = 1; j <= k.n_gr_var; ++j) {
            const int v = k.gr_var(j);
            // The table numbers its series class by class within each variable: with 5 grain
            // classes, variable 2 and class 3 give series 8. Buffer rows start at 1 for
            // first_class.
            for (int g = k.first_class; g <= k.last_class; ++g)
                buffer(g - k.first_class + 1, j, c) =
                    t.value((v - 1) * values.grain_classes + g, node);
        }
    }
}

// Every value buffer the block writes, from the engine's tables.
void pack_block(const HdfEngineValues& values, HdfBlock& k) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    if (bool(k.sn_on) && bool(k.sn_values_on)) {
        HDF_PACK(asked(values.sections, k, "steady"), k, k.n_sn_var,
                 Span1<const std::int32_t>(k.sn_var), h.sn_values);
        // The segment rows are written whole from the engine's table (HDF_SN_WRITE).
        if (bool(k.seg_on)) asked(values.segments, k, "steady segment");
    }
    if (bool(k.sed_on)) {
        if (bool(k.sed_values_on))
            HDF_PACK(asked(values.sediment, k, "sediment"), k, k.n_sed_var,
                     Span1<const std::int32_t>(k.sed_var), h.sed_values);
        if (bool(k.gr_on)) pack_gradation(values, k, h.gr_values);
    }
    if (bool(k.un_on) && bool(k.un_values_on))
        HDF_PACK(asked(values.unsteady, k, "unsteady"), k, k.n_un_var,
                 Span1<const std::int32_t>(k.un_var), h.un_values);
}

} // namespace

void HDF_OUTPUT_TIME(const HdfOutputTime& at, const HdfEngineValues& values) {
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    HdfHeader& header = h.header;
    header.cur_time = at.hours;
    header.date_time = at.date_time;
    HDF_IS_OB_WRITE(header, h.block, at.last);
    // The schedule above advances even with the output off; only packing and writing are skipped.
    if (!h.on) return;
    for (int b = 1; b <= header.n_block; ++b) {
        HdfBlock& k = h.block(b);
        // Called at each output time, before the test of write_now, so it also sees times the
        // block does not write.
        HDF_OUTPUT2_MAX_TIME(k, b);
        if (!k.write_now) continue;
        pack_block(values, k);
        HDF_WRITE(header, k, b, values);
    }
}
