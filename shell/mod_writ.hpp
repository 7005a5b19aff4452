// MOD_WRIT: the message-line buffer, the run status with its progress fractions, and the
// fatal-error exit MWR_L_ALL that every subsystem uses.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace MWR {
inline constexpr int BUFFER_LINES = 20;
inline constexpr int LINE_LENGTH = 100;
// The message buffer: error paths fill lines 1..n, then call MWR_LINE(n) or MWR_L_ALL(n).
Text<LINE_LENGTH>& line(int i);

// The status entries of a program whose display differs from the steady program's (the
// geometry preprocessor shows node and curve progress, not profiles). A program installs its
// own node-progress routine in `stnd`; with `profile_status` off the profile and sediment
// entries (MWR_SET, MWR_NTRL, MWR_SET_SED_TIME, MWR_SET_SED_TIME_TOTAL) do nothing and
// MWR_DESCR only keeps its text. The shared code keeps calling the MWR_* entries by name.
struct Variant {
    void (*stnd)(std::string_view river, std::string_view reach, std::string_view station, int k,
                 int node_type, std::string_view node_name) = nullptr;
    bool profile_status = true;
};

// The module's stores: the message buffer and the run status.
struct Module {
    Variant variant; // the steady program's entries unless a program installs its own
    Fix1<Text<LINE_LENGTH>, BUFFER_LINES> lines;
    std::int32_t profiles = 0;        // number of profiles
    std::int32_t current_profile = 0; // current profile number
    std::int32_t nodes = 0;           // number of nodes of the profile
    Text<16> profile_name;
    Text<12> text12; // kept with the profile status, not used further
    Text<80> description;
    bool reverse = false;      // the pass runs from the last node to the first
    bool two_pass = false;     // a reverse pass then a forward pass make up the profile
    bool pass_scaling = false; // fractions are scaled by the trial number
    bool complete = false;     // the profile is complete: fraction 1
    Real pass_weight = 0;      // weight of the trial scaling (3 once scaling was asked for)
    std::int32_t trial = 0;
    Real simulation_weight = 0;
    Real profile_fraction = 0;    // greatest profile fraction of the profile
    Real simulation_fraction = 0; // greatest simulation fraction
    Real last_profile_sent = -1;  // the fractions last sent to the progress fields
    Real last_simulation_sent = -1;
    Text<32> node_type;
    bool sediment_run = false;            // set by the sediment data initialisation
    bool hydraulic_recomputation = false; // set by the sediment run around a profile recomputation
    Real sediment_total_time = 0;
    Real sediment_time_1 = 0, sediment_time_2 = 0; // stored, not used here
    Real increment_start = 0, increment_end = 0;   // times of the current sediment increment
};
Module& data();
} // namespace MWR

void MWR_SET(int nprof, int cur, int nnodes, Real weight, std::string_view text12,
             std::string_view profile_name, bool reverse, bool twopass, bool pass1, bool pass2,
             bool complete);
void MWR_NTRL(int trial);
void MWR_DESCR(std::string_view description);
// The run context a floating-point trap names: "<what> river station S, reach R, river V,
// profile P" (the profile only when above 0). MWR_STND sets it for every node it shows.
void set_node_context(std::string_view what, std::string_view river, std::string_view reach,
                      std::string_view station, int profile);
void MWR_STND(std::string_view river, std::string_view reach, std::string_view station, int k,
              int node_type, std::string_view node_name);
void MWR_LINE(int n);
[[noreturn]] void MWR_L_ALL(int n);
void MWR_TOP(std::string_view text);
void MWR_SET_SED_TIME_TOTAL(Real time);
void MWR_SET_SED_TIME(Real t1, Real t2, Real start, Real end);
void LOG_SET(int code, JobControl& job);
void HOURS_TO_CH_H_M_S(Real hours, Text<8>& text);
[[noreturn]] void S_STOP(JobControl& job, int code);

// Fills message lines 1..n with the given texts (each blank-padded) and shows them. A text
// longer than a line goes on over the next lines, broken at blanks; the buffer's 20 lines are
// the most.
void mwr_show(std::initializer_list<std::string_view> lines);
// Fills message lines 1..n with the given texts and takes the fatal exit MWR_L_ALL(n).
[[noreturn]] void mwr_fatal(std::initializer_list<std::string_view> lines);
