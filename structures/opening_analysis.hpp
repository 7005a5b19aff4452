// The opening analysis of culvert, bridge and multiple-opening nodes: the records one node
// computation works on and what it reads of the node's openings (their stations, the
// encroachments in force at the faces, the openings they block, the solver of each kind). The
// flow through the openings and the bounding section it produces are opening_solution.hpp's
// (included here for the callers of I_OPEN and I_BR), the split among several openings
// multiple_opening.hpp's and the output to the results file opening_output.hpp's.
#pragma once

#include "bridge/bridge_records.hpp"
#include "culvert/culvert_records.hpp"
#include "culvert/equal_energy.hpp"
#include "profile/network_fields.hpp"
#include "results/output_path.hpp"
#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"
#include "structures/opening_solution.hpp"

#include <vector>

// The station limits of the openings of one node: per opening its left and right station at
// face A (upstream) and at face B (downstream), with the lists of openings by kind.
inline constexpr int IB_OPENINGS = IB::OPENINGS_MAX;
namespace OPS {
inline constexpr int LEFT_A = 1;
inline constexpr int RIGHT_A = 2;
inline constexpr int LEFT_B = 3;
inline constexpr int RIGHT_B = 4;
} // namespace OPS
struct OpeningStations {
    Fix2<Real, 4, IB_OPENINGS> sta{}; // (OPS::*, opening)
    Fix1<std::int32_t, IB_OPENINGS> kind{};
    Fix1<std::int32_t, IB_OPENINGS> index_in_kind{};
    Fix1<std::int32_t, IB_OPENINGS> bridges{}, culverts{}, conveyance{}; // openings by kind
    std::int32_t n_open = 0, n_bridge = 0, n_culvert = 0, n_conveyance = 0;
    bool adjoin = true; // every opening's right stations are the next one's left stations
};

// The stations of the openings of IB between the faces' first and last stations: a single
// opening spans the faces; several keep their own stations, the outer ones clamped to the
// faces' ranges. Opening kinds 1 conveyance, 2 (or 9) culvert, 3 bridge.
void I_BEG_STATIONS(const IbRecord& ib, Real a_first, Real a_last, Real b_first, Real b_last,
                    OpeningStations& out);

// A station/elevation line cut to [LEFT, RIGHT]: the end points at the ground there (the
// higher elevation at a vertical step), the interior points between; HIGH and LOW of the cut.
void I_W_SE(const SE_LINE& line, Real LEFT, Real RIGHT, SE_LINE& cut, Real& HIGH, Real& LOW);

// Puts the encroachment stations LEFT and RIGHT into force in XS when GIVEN (a station at or
// beyond the markers is none); returns GIVEN.
bool PUT_ENCR(bool GIVEN, Real LEFT, Real RIGHT, XS_WORK& xs);

// The upstream section's encroachment stations from the downstream section's: the same
// distances from the middle of the bank stations, never inside the upstream banks. A missing
// side (-UNSET left, UNSET right) stays missing.
void ENCR_TRANSFER(Real ds_left, Real ds_right, Real ds_bank_l, Real ds_bank_r, Real us_bank_l,
                   Real us_bank_r, Real& us_left, Real& us_right);

// The encroachment stations XS has in force (-UNSET / UNSET for a side without one).
void ENCR_IN_FORCE(const XS_WORK& xs, Real& left, Real& right);

// Whether an opening is blocked by the encroachments at its faces: the limits in force at face
// A (AL, AR) and at face B (BL, BR) against the opening's stations at the faces.
bool CONVEYANCE_BLOCKED(Real AL, Real AR, Real BL, Real BR, Real left_a, Real right_a, Real left_b,
                        Real right_b);
// A culvert opening is blocked unless one barrel of one of its groups has its centre lines
// within the limits at both faces.
bool CULVERT_BLOCKED(Real AL, Real AR, Real BL, Real BR, const ClvBarrels& groups, int n_groups);

// Which solver an opening of the given kind goes to.
enum class OpeningSolver { CONVEYANCE, CULVERT, BRIDGE };
OpeningSolver opening_solver(int kind);

// The conveyance result record of a conveyance opening: the step summaries and water surfaces
// of its upstream section, face A and face B, the starting water surface at the downstream
// section, and the packed flags of the four sections.
struct ConveyanceResult {
    Fix1<SectionSummary, 3> ss{};
    Fix1<Real, 4> ws{};
    Fix1<FlagWords, 4> flags{};
};

// The opening work record of one node computation.
struct OpeningWork {
    Fix1<XS_HYD_STATE, IB_OPENINGS> state{}; // the tailwater state each opening is solved from
    Fix1<Real, IB_OPENINGS> flow{};
    Fix1<Real, IB_OPENINGS> energy{}; // upstream energy of each opening's last solve
    Real node_q = 0;
    Real tw_eg = 0, tw_ws = 0;
    Real us_ws = 0;
    Real tol = 0;
    int trial_limit = 0;
    Real control_value = 0;
    int mode = 0; // headwater control of the upstream section
    Real us_channel_len = 0;
    int current = 0;
    OpeningStations op{};             // the openings as the record gives them
    Fix2<Real, 4, IB_OPENINGS> lim{}; // station limits in force (OPS::*, opening)
    Fix1<bool, IB_OPENINGS> compute{}, blocked{};
    Fix1<Real, IB_OPENINGS> min_elev{};
    Fix1<Real, IB_OPENINGS> crossing_min{}; // road-weir floor of each culvert opening
    // Encroachment stations (left, right; -UNSET / UNSET for a side without one) of the
    // upstream and the downstream section. Handled: the downstream section was encroached in a
    // subcritical pass and its stations are carried through the node.
    Fix1<Real, 2> encr_us{}, encr_ds{};
    bool encr_handled = false, encr_us_set = false, encr_ds_set = false;
    bool adjoin = true, adjoin_geometry = true;
    bool skip = false; // supercritical pass: the node stands at critical depth downstream
    bool dividing_limited = false;
    Real assumed_eg = 0;
    Real eg_upper = 0, eg_lower = 0;
};

// The records of one node computation.
namespace MOD_OPEN {
struct Store {
    // Section slots: 1 the upstream section, 2 and 3 working faces, 4 the downstream section,
    // 5 a spare; the copy array: 1 the upstream section as fetched, 2 face A, 3 face B.
    Fix1<XS_WORK, 5> xs{};
    Fix1<XS_RESULT, 5> res{};
    Fix1<CritResult, 5> crit{};
    Fix1<StepControl, 5> step{};
    Fix1<CritOptions, 5> crit_opt{};
    Fix1<XS_WORK, 3> cp{};
    XS_COMP comp{};
    XS_RESULT scratch{};
    IbRecord ib{};
    OpeningWork w{};
    IbResult out{};
    MSG_FLAGS open_flags{}, skip_flags{};
    CritResult skip_crit{};
    // Culvert openings (by index within kind).
    Fix1<CulvertCase, IB_OPENINGS> clv{};
    // Bridge openings (by index within kind) and the sections of the bridge solver.
    Fix1<BridgeResult, IB_OPENINGS> br_out{};
    Fix1<BridgeComp, IB_OPENINGS> br_comp{};
    Fix1<BridgeData, IB_OPENINGS> br_data{};
    Fix1<WeirRecord, IB_OPENINGS> br_weir{};
    Fix1<WeirResult, IB_OPENINGS> br_wres{};
    Fix1<Fix1<CritResult, 4>, IB_OPENINGS> br_crit{};
    TailwaterRecord br_tail{};
    Fix1<XS_WORK, 5> bxs{};
    Fix1<XS_WORK, 2> no_piers{};
    Fix1<XS_WORK, 2> approach_xs{};
    Fix1<XS_WORK, 5> second{};
    Fix1<XS_RESULT, 5> bres{};
    Fix1<CritResult, 2> approach_crit{};
    Fix1<NodeRecord, 2> approach_nodes{};
    // The contracted-opening method's exit section (two nodes below the bridge, in the bridge
    // solver's fifth section) and the number of nodes its approach section lies above the
    // bridge node (0: the method's sections are not fetched).
    NodeRecord exit_node{};
    int approach_offset = 0;
    // Conveyance openings (by index within kind) and the critical-depth records of their four
    // sections.
    Fix1<ConveyanceResult, IB_OPENINGS> conv{};
    Fix1<Fix1<CritResult, 4>, IB_OPENINGS> conv_crit{};
    // The method each bridge of the model chose in the first profile (by bridge record).
    std::vector<std::int32_t> bridge_method;
    // The multiple-opening split.
    Fix1<EqTable, IB_OPENINGS> table{};
    Fix1<Real, IB_OPENINGS> q_upper{}, q_lower{};
    Fix1<Real, IB_OPENINGS> best_flow{}, best_eg{};
    Real best_spread = 0;
    int iterations = 0;
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_OPEN
