// The boundary-condition records of the unsteady flow data: reach-end hydrographs, rating curves
// and normal depth, internal-boundary hydrographs, groundwater boundaries, the flow split and the
// lateral inflows. Every series is read point by point (pairs ten reals to a line, triplets nine
// to a line, one ignored line for an empty series) and starts with its cursor at 2, its first
// point as its current value and the switches of what it applies.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The most passes the ungaged-inflow estimation may be given: each is a run of the whole
// simulation, and an estimate that has not settled in a hundred does not settle.
inline constexpr int UNGAGED_PASSES_MAX = 100;

void READ_HYDRO(int unit, JobControl& job);
// The ungaged-inflow estimation data.
void READ_ZQB(int unit, JobControl& job);
// The node of the ORDINAL-th cross-section node of the model (the way the flow data names the
// sections of a groundwater boundary); 0 when there is none.
int cross_section_node(int ordinal);
// Marks every cross-section node of each groundwater boundary's range with the boundary's
// number; SPAN receives the largest range (in nodes).
void HYDRO_GROUND_INIT(int& span);
// What a column of a series holds. Its values are checked as they are read: stages within
// +/-1e6 and flows within +/-1e9 (the geometry reader's limits), fractions from 0 to 1, gate
// openings not below 0 (unset: no opening given); times, and the stages of a rating
// curve, the first column, ascend (equal values make a step).
enum class SeriesValue { TIME, STAGE, FLOW, FRACTION, OPENING };
// Why a value of kind KIND is refused ("is beyond +/-1000000, where no river's stage lies"), or
// "" when it is allowed: the checks of a series' columns, and of single stages read elsewhere.
std::string series_value_fault(SeriesValue kind, R8 v);
// A series as the messages name it: the block of the flow data that holds it, what it is ("the
// flow hydrograph of the upstream end at river station 5000 of Big River Main") and its columns.
struct SeriesName {
    std::string_view block;
    std::string name;
    std::array<SeriesValue, 3> columns{SeriesValue::TIME, SeriesValue::FLOW, SeriesValue::FLOW};
};
// A series of N points of WIDTH values each (2: pairs ten values to a record, 3: triplets nine)
// into the columns given; a value its column does not allow stops the run naming its record,
// columns, point and series.
void read_series(const SeriesName& series, int unit, int n, int width, Vec1<R8>& c1, Vec1<R8>& c2,
                 Vec1<R8>* c3);
// "at river station 2400 of Cottonwood River Main" (the node's river, reach and station); the
// node's number when the model has no such node.
std::string node_place(int node);
// Every boundary series of the flow data that the run applies must cover the run's window, from
// its time 0 to its end: the run stops naming the first that begins after time 0 or ends before
// the end (a series continues along its first or last interval there, which gave negative
// inflows once a hydrograph had fallen). A series of one point holds its value.
void check_series_cover(int unit);
// Every boundary record of the flow data has a structure of the model to take it: an
// internal-boundary hydrograph an inline structure or flow boundary at its node (one to a node),
// a groundwater boundary cross sections of its own, the flow split a flow-split lateral
// structure, a lateral inflow a storage area or a section (a uniform one a range with a channel
// length). A record none takes stops the run, before its first step, naming the record and why:
// it would be read and never applied.
void check_boundary_takers(int unit);
// An inline structure held to a hydrograph for the whole run takes the hydrograph's rows in
// place of its own equations: gate operations, a navigation dam, a breach or operation rules
// the flow data give for it would never be applied, and stop the run naming the hydrograph
// (after the rule sets are read). A hydrograph linked to an ungaged area leaves the structure
// its own equations in the passes that apply the estimate, and is let be.
void check_driven_structures(int unit);
