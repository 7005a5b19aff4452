// The names of the files of an unsteady run, derived from its two file arguments: the
// property-table file (the first argument) and the three-character extension of the flow-data
// file. Every derived name starts with the base, the first argument up to and including its
// last period.
#pragma once

#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "unsteady/model/file_names.hpp"

#include <string>
#include <string_view>
#include <vector>

// Fills MOD_UN_FILES from the two arguments.
void un_file_names(std::string_view table_argument, std::string_view flow_extension);

// Opens the crash marker in the working directory; a marker that cannot be created (a folder
// that cannot be written to) stops the run naming the folder and the system's reason.
void un_open_crash_marker();
// Opens every file of the run from the command line's two file arguments, writes the heading of
// the message file, sets the job's units and checks the input files' kinds and version records.
// The three input files (property tables, flow data, geometry) are opened as existing files
// before any other file but the message file is created, so that a missing one is named and
// leaves no empty files behind. The message file, the scratch files and the log are written
// under temporary names until the run has passed its start (un_start_passed): a start that fails
// leaves those of an earlier run as they were.
void OPENFILES(JobControl& job);
// The run has passed its start (the time loop begins): the files written under temporary names
// take their own, and from here on a stop keeps the files the run wrote.
void un_start_passed();
// The names of the files a run may create besides its message file and crash marker: the
// scratch files, the initial-conditions results, the computation-level binary, log, restart,
// profile and HDF5 files.
std::vector<std::string> un_output_files();
// After a run that stopped before its time loop: closes the units and removes the files it
// created (those absent when it started). Its message file is kept only where no message file
// was and the table file exists (it then says beside the model why the run did not start);
// otherwise the message file of the earlier run stays as it was, and the lines were shown. The
// crash marker stays, as after any stop.
void remove_files_of_failed_start();
