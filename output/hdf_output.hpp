// The HDF5 output of a run: its set-up at the job start, the schedule of the output blocks and
// the writing of every block that is due, and the closing of the file.
#pragma once

#include "shell/model/job_control.hpp"
#include "output/mod_hdf_output.hpp"

// Job-start set-up of the HDF5 output.
void JOBINIT_HDF(JobControl& job, HdfHeader& header);
// Per-time entries: the schedule test and the writing of every due block.
void HDF_IS_OB_WRITE(HdfHeader& header, Vec1<HdfBlock>& blocks, bool is_last);
void HDF_OUTPUT();
void HDF_OUTPUT2(HdfHeader& header, Vec1<HdfBlock>& blocks);
void HDF_SN_PACK(HdfHeader& header, HdfBlock& block);
// Closes the HDF5 results file when the output is on; nothing otherwise.
void CLOSE_HDF();
