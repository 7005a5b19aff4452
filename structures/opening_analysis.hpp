// The opening analysis of culvert, bridge and multiple-opening nodes: the flow through one or
// more openings between two internal cross sections and the bounding section it produces.
#pragma once

#include "results/output_path.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"

// Solves opening node NODE from the KNOWN state; the state of the bounding section it places
// goes into KNOWN (and FRESH), and NODE is left on that section.
void I_OPEN(int& node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
            XS_HYD_STATE& fresh, RegimeRecords& regime, MSG_FLAGS& flags);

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
// beyond 3e38 in magnitude is none); returns GIVEN.
bool PUT_ENCR(bool GIVEN, Real LEFT, Real RIGHT, XS_WORK& xs);

// The upstream section's encroachment stations from the downstream section's: the same
// distances from the middle of the bank stations, never inside the upstream banks. A missing
// side (-3.4e38 left, 3.4e38 right) stays missing.
void ENCR_TRANSFER(Real ds_left, Real ds_right, Real ds_bank_l, Real ds_bank_r, Real us_bank_l,
                   Real us_bank_r, Real& us_left, Real& us_right);
