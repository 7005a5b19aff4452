// The steady program's run sequence: the worker routine KIRO and its steps, from the crash
// marker through opening the files, reading and preparing the model and the computation to
// the end of the log, the closing of the files and the finish text.
#pragma once

#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"
#include "shell/steady_program.hpp"

#include <string>
#include <string_view>

// Output file names derived from the input file's name. The names are formed from the last
// path component only and placed in the input file's directory: base = the component up to and
// including its last dot (the whole component and a dot when it has none), tail = the two
// characters after the first character of the extension.
struct SteadyNames {
    std::string results;      // base "O" tail
    std::string output;       // base "P" tail ".SN" (".UN" with a separate flow-data file)
    std::string tov;          // output ".TOV"
    std::string hdf;          // output ".HDF5"
    std::string project;      // base "prj"
    std::string sed_capacity; // base "SedCap" tail
    std::string sed;          // base "sed" tail, or "hyd" without a sediment transport analysis
    std::string log;          // base "LOG"
};
SteadyNames steady_names(std::string_view input, bool flow_file, bool steady_flag,
                         bool sediment_transport);

// The records the worker hands from step to step, kept for the run.
struct KiroState {
    JobControl job{}; // the master copy of the job-control record
    bool log_flag = false;
    Text<80> title;
    Text<80> description;
    Text<16> profile_name;
    Text<12> text12;
    Text<8> station;
    NodeRecord node{};   // node work record
    OutputBlock op{};    // output block switches
    XS_WORK xs{};        // the run's section work record
    XS_RESULT results{}; // second work area
    MSG_FLAGS flags{};   // output work record
    std::string input_file;
    SteadyNames names;
};
KiroState& kiro_state(); // a registered module store

void KIRO();
void KIROOPEN(JobControl& job);
void KIROREAL(JobControl& job);
void KIROREAL2(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
               Vec1<JunctionRecord>& junctions, Vec1<WsProfRecord>& profile_records);
void FILE_CLOSE();
void RTABLE();
