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

// Stops the run with the reader's lines at the first node length, section point or profile flow
// beyond its limit (or not a number).
void check_value_ranges(const JobControl& job);
