// Called by: Hooks from steady/steady_run.cpp, input/, structures/ and shell/program_hooks.cpp;
// Services from shell/model/, xsection/ice_jam.cpp and sediment/ (docs/architecture.md, the map).
// Routines that the shared code calls by name and that a program replaces with its own: the
// shared code keeps calling RTABLE, READ_UN, ICOND_RTC and UN_GATE_OPEN, and a program that has
// its own version installs it here before its run starts. An entry left empty keeps the steady
// program's version (which does nothing, or reads nothing).
//
// One table for every program, so that a further program binds its versions the same way
// instead of defining a second routine of the same name.
#pragma once

#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"
#include "shell/output_budget.hpp"

#include <cstdint>
#include <vector>

struct RuleCon;

namespace PROGRAM_HOOKS {

struct Hooks {
    // The property tables of the geometry preprocessor, read after the model (RTABLE).
    void (*rtable)() = nullptr;
    // The unsteady-flow records of a flow-data file of its own (READ_UN).
    void (*read_un)(JobControl& job) = nullptr;
    // The headwater of a structure from its rating curves in initial conditions (ICOND_RTC).
    void (*icond_rtc)(const JobControl& job, int node, const NodeRecord& structure,
                      const XS_HYD_STATE& tailwater, Real& headwater) = nullptr;
    // The gate openings of an inline or lateral structure at the current time (UN_GATE_OPEN).
    void (*un_gate_open_iw)(int request, IwRecord& structure, int n_gate, Real& result) = nullptr;
    void (*un_gate_open_lw)(int request, LwRecord& structure, int n_gate, Real& result) = nullptr;
    // The simulation's date and hour, and a node's current flow and stage, for the triggers of
    // pump rules (RP_UN_GET_DATE_TRIG, RP_UN_GET_Q_WSEL_TRIG).
    void (*rp_date_trig)(int& year, int& month, int& day, Real& hour) = nullptr;
    void (*rp_q_wsel_trig)(int node, Real& flow, Real& stage) = nullptr;
    // What a rule run set for a gate group of its structure, for the unsteady gate operation.
    void (*rule_gate_put)(const RuleCon& rc, int group) = nullptr;
    // Bytes a program keeps beside the model for every cross-section slot (the geometry
    // preprocessor's property tables), counted when the size records are checked against the
    // memory the run may take.
    std::int64_t section_bytes = 0;
    // The files a program writes beside the results file of the reading phase, with their
    // expected bytes, and the steps its run will take, for the estimate of the run's output
    // before anything is written; none: the steady program's HDF5 file.
    void (*output_estimates)(const JobControl& job, std::vector<OutputEstimate>& files,
                             double& steps) = nullptr;
};

// A registered module store: rt::reset_all_modules() gives back the steady program's versions.
Hooks& data();

// The routines of higher folders that the code below them calls. The folders link in their
// layer order, so a lower folder never names a higher routine: it calls it through this table,
// which every program (and every test program) fills once at its start with
// install_engine_services() (profile/passes/engine_services.hpp). The entries belong to the
// program, not to a run: rt::reset_all_modules() leaves them. An entry not installed stops the run
// with a message instead of calling nothing.
struct Services {
    // The model's section build and getters: the ground line at a station (SEINTR, from the
    // left; SEINTR_R, from the right), the lowest ground between two stations (SE_ELMIN), the
    // section cut to a window (I_XS_CH), the flow-distribution stations (Q_D_STA), the ice of
    // the profile records (ICE_GET) and the encroachment blocks (ENCR_SE).
    void (*seintr)(Span1<const Real> STA, Span1<const Real> ELEV, I4 N, Real X, I4& K, Real& XNEXT,
                   Real& Z, Real& ZNEXT, bool& EXACT);
    void (*seintr_r)(Span1<const Real> STA, Span1<const Real> ELEV, I4 N, Real X, I4& K,
                     Real& XNEXT, Real& Z, Real& ZNEXT, bool& EXACT);
    void (*se_elmin)(XS_WORK& xs, Real LEFT, Real RIGHT, ElevSummary& SUMMARY, bool& FLAG);
    void (*i_xs_ch)(XS_WORK& xs, Real LEFT_1, Real RIGHT_1, Real LEFT_2, Real RIGHT_2,
                    bool USE_WINDOW_1, bool USE_WINDOW_2);
    void (*q_d_sta)(Real LEFT_BANK, Real RIGHT_BANK, XS_WORK& xs);
    void (*ice_get)(Vec1<WsProfRecord>& profile_records, XS_WORK& xs);
    void (*encr_se)(BlockRecord& blocks, XS_WORK& xs);
    // The getters' gate-rule openings: rule table variable TABLE_VAR at INPUT (R_TABLE_GET).
    void (*r_table_get)(JobControl& job, Real input, Span1<Real> OUT, int table_var);
    // The ice jam's friction slope of a node's step, read back from the results file (O_ICE).
    void (*o_ice)(const JobControl& job, const NodeRecord& node, Real& result);
    // The movable-bed analysis runs the profile loop at every time step (PROFILE).
    void (*profile)(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
                    Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& results,
                    Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags);

    Services(); // every entry stops the run until it is installed
};
Services& services();

} // namespace PROGRAM_HOOKS

// The gate-operation hook of the unsteady program: sets the gate openings for the current time
// and returns the smallest remaining value over the gate groups (UNSET when none).
void UN_GATE_OPEN(int request, IwRecord& structure, int n_gate, Real& result);
void UN_GATE_OPEN(int request, LwRecord& structure, int n_gate, Real& result);
