// The HDF5 output at an output time: one call schedules the blocks and writes every block that
// is due, with the values the engine hands over for the time.
#pragma once

#include "output/mod_hdf_output.hpp"
#include "output/section_values.hpp"
#include "runtime/span1.hpp"

#include <string_view>

// An output time: the simulation time in hours, whether it is the run's last output time (a
// block written at the end writes then) and, in a dated run, its "ddMMMyyyy hh:mm:ss".
struct HdfOutputTime {
    R8 hours = 0;
    bool last = false;
    std::string_view date_time{};
};

// The one call of an engine at an output time. Each block is tested against its schedule; a
// block that is due takes the locations and variables it writes from `values` and writes its
// rows. With the HDF5 output switch off the schedule alone is kept.
void HDF_OUTPUT_TIME(const HdfOutputTime& at, const HdfEngineValues& values);

// The schedule test of the blocks at header.cur_time (HDF_OUTPUT_TIME applies it).
void HDF_IS_OB_WRITE(HdfHeader& header, Vec1<HdfBlock>& blocks, bool is_last);

// Fills the value buffer `buffer` (variables by locations) of a block from one table: column c
// for the block's location c, row j for the block's j-th variable, variables(j) of the table.
// The rest of the buffer is zero.
void HDF_PACK(const SectionTable& table, const HdfBlock& block, int n_var,
              Span1<const std::int32_t> variables, Mat2<R4>& buffer);
