// Values that no river has: the reader checks the model's elevations, stations and flows once
// they are all read, so that a typo ("-9e9" for an elevation) stops the run with lines naming
// the river, reach, station and value instead of computing a water surface of 1e12 ft.
#pragma once

#include "shell/model/job_control.hpp"

// The largest magnitude of an elevation or station of a section point and of the lengths from a
// node to the next (feet, or metres in a metric model), and of a flow (cfs or m3/s) that the
// reader takes.
inline constexpr double INPUT_ELEVATION_LIMIT = 1.0e6;
inline constexpr double INPUT_FLOW_LIMIT = 1.0e9;
// The largest magnitude of a river station: the longest river runs some 6,700 km, 2.2e7 ft.
inline constexpr double RIVER_STATION_LIMIT = 2.5e7;
// The largest Manning n the reader takes (the densest growth lies near 0.2; values up to 1 stand
// for flow through buildings), and the largest roughness height (feet or metres) where a section
// gives heights instead of n values.
inline constexpr double MANNING_N_MAX = 1.0;
inline constexpr double ROUGHNESS_HEIGHT_MAX = 100.0;

// Stops the run with the reader's lines at the first node length, section point or profile flow
// beyond its limit (or not a number), at a negative length to the next node, at a length not
// given (unset) where the next node needs it, at a river station beyond
// RIVER_STATION_LIMIT, and at river stations that do not fall from a reach's upstream end to
// its downstream end (two nodes of a reach at one station included). A bank station beyond
// the ends of its section, which the section set-up moves to the end, is said in one line.
void check_value_ranges(const JobControl& job);
