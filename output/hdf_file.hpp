// The HDF5 results file: its creation, its "Header" group with the run's description and the
// network geometry, its closing, and the job-start set-up of the output blocks.
//
// The file exists only in a run whose HDF5 output switch (MOD_HDF_OUTPUT.on) is on: the steady
// program turns it on for every steady run; the unsteady program's input turns it on.
#pragma once

#include "output/hdf_write.hpp"
#include "output/mod_hdf_output.hpp"
#include "shell/model/job_control.hpp"

#include <string>
#include <string_view>

// Creates the results file when the HDF5 output switch is on. It is written under a temporary
// name beside it (rt::partial_name) and takes its own name when CLOSE_HDF has closed it whole;
// until then a file of that name from an earlier run stays as it was.
void OPEN_HDF(JobControl& job);
// Starts the HDF5 library ahead of OPEN_HDF, on the calling thread. The library's start takes
// over a millisecond; the steady program makes it on its window thread while the worker reads
// the model. Only OPEN_HDF and what follows it call the library, and OPEN_HDF waits for a start
// in progress, so nothing else may call the library while this runs.
void start_hdf_library();
// Closes the file a run left open without taking it as results: the temporary file is removed.
// The program's end does this whatever the way the run ended (tests call it between runs).
void give_up_hdf_output();
// The "Header" group: "Information", "Solution" (unsteady runs) and the geometry.
void HDF_HEADER(HdfHeader& header);
void HDF_HD_GEO(HdfHeader& header);

// The run-kind switches of the job-control record that the output reads (the record kept in
// MOD_HDF, output/mod_hdf.hpp).
struct HdfRunKind;
HdfRunKind hdf_run_kind(const JobControl& job);

// Job-start set-up of the HDF5 output: the blocks, their locations and variables, the value
// buffers and, with the switch on, the file and its tree.
void JOBINIT_HDF(JobControl& job, HdfHeader& header);
// The steady set-up of block 1 (its location list, variables and name lists).
void JOBINIT_HDF_SN(JobControl& job, HdfHeader& header, HdfBlock& block);
// Closes the HDF5 results file when the output is on; nothing otherwise.
void CLOSE_HDF();

// Node-type text of the geometry datasets (blank for a type without one).
std::string_view hdf_node_type_text(int type);
// "RIVER REACH STATION" of a node: the three texts without trailing blanks, one blank apart.
std::string hdf_structure_name(int node);
