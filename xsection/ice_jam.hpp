// Ice jams: the thickness and roughness of a wide-river ice jam along runs of consecutive
// ice-jam sections, found by a force balance on the jam marched from section to section, with
// a local iteration at each section and a global iteration with the water-surface profile.
// Also the bookkeeping around it: the runs of jam sections of the network, fetching the next
// section of a run, the computed jam data restored into a fetched section and the top widths the
// jam equations use. The pass over the network's jams is ice_jam_pass.hpp's.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// The jam parameters of a section's ice record: friction angle of the jam material (degrees),
// porosity, stress ratio of the wall-friction term and the largest velocity under the jam;
// the switch that the ice n is given (not computed from the thickness) and the switch that the
// jam covers the whole section (otherwise the channel only).
namespace ICE_JAM_DATA {
inline constexpr int PHI = 1;
inline constexpr int POROSITY = 2;
inline constexpr int K1 = 3;
inline constexpr int VMAX = 4;
inline constexpr L4 IceRecord::*N_GIVEN = &IceRecord::JAM_FLAG_1;
inline constexpr L4 IceRecord::*WHOLE_SECTION = &IceRecord::JAM_FLAG_3;
} // namespace ICE_JAM_DATA

// Columns of the run table.
namespace ICE_RUN {
inline constexpr int FIRST = 1;
inline constexpr int LAST = 2;
inline constexpr int NEXT = 3;
inline constexpr int PREVIOUS = 4;
} // namespace ICE_RUN

// Takes the computed jam thicknesses and n values kept in the section's profile record into its
// ice record (when the jam has been computed), and sets the thickness of every subsection
// without ice to 0.
void ICE_GET(Vec1<WsProfRecord>& profile_records, XS_WORK& xs);
// Fetches node NODE into NODE_REC and XS, stepping on (up to node LAST) past nodes that are not
// cross sections or that the ice-jam computation passes over. Each step sets NEXT to the new
// node number plus one. False when no acceptable node lies up to LAST.
bool ICE_GET_NEXT_XS(I4& NODE, I4 LAST, NodeRecord& NODE_REC, XS_WORK& xs, I4& NEXT);
// The effective top widths of RES (whole, LOB, CH, ROB); with several ground lines the whole
// width is the span of the property slices and the channel width at most the bank distance.
void ICE_TW(const XS_WORK& xs, const XS_RESULT& res, Fix1<Real, 4>& WIDTHS);
// One pass of the ice-jam computation over the chain of runs that starts at run RUN.
void ICE_JAM(const Mat2<I4>& runs, I4 RUN, JobControl& job, XS_WORK& xs1, XS_WORK& xs2,
             XS_RESULT& res1, XS_RESULT& res2, Vec1<WsProfRecord>& profile_records, I4 PASS,
             L4& CONVERGED);

namespace MOD_ICE {
// What the jam computation keeps per cross section (indexed by the cross-section number).
struct SectionState {
    Fix1<Real, 4> initial{};  // the given (smallest) thicknesses
    Fix1<Real, 4> previous{}; // the thicknesses the last march computed, before relaxation
    Real depth_limit = 0;
    Real ws_previous = 0; // water surface of the previous pass
    char status = ' ';
    I4 velocity_limited = 0;
};
// The records a fetch of the model data fills beside the section (the step's tolerance and
// number of trials are read from the last fetch).
struct FetchRecords {
    StepControl step{};
    CritOptions crit{};
    CritResult crit_result{};
};
struct Store {
    Vec1<SectionState> sections; // allocated by the first pass of the run
    FetchRecords fetch{};
    bool allocated = false;
    I4 pass = 0; // pass counter of the profile
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_ICE
