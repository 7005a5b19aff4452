// When an unsteady run writes its outputs. Every writer asks here, with the time level it is at,
// so that the hydrograph records of the sections (scratch.001), the connection groups
// (scratch.004), the profiles (scratch.023) and the restart file agree whatever the computation
// interval and the output intervals, and the results writer reads back exactly what was
// written.
//
// Times are counted in whole computation steps from time 0 and compared in whole microseconds,
// never as 4-byte hours: a step that does not divide an output interval (7 s into 5 minutes)
// would otherwise meet the interval's multiples by the luck of rounding, differently in each
// writer.
#pragma once

#include <cstdint>

namespace OUTPUT_TIMES {

// The time T (hours) as whole microseconds, to the nearest.
std::int64_t microseconds(double hours);

// True when the step of STEP hours that ends at time T (hours, a whole number of steps from
// time 0) is a hydrograph record: when an output time of INTERVAL hours lies less than one step
// from T. Every output time is then either met exactly or enclosed by the records of the two
// steps around it, between which the results writer interpolates. An interval of 0 records every
// step; no time before 0 is recorded.
bool hydrograph_record_due(double T, double step, double interval);

// True when the step that ends at T is the first to reach an output time of INTERVAL hours: the
// output time lies in (T - STEP, T]. Profiles are written at these steps, once per output time.
bool first_step_reaching(double T, double step, double interval);

// True when the step that ends at T is the first to reach the single time AT (hours, as a 4-byte
// number: within its precision); false when AT is not positive.
bool first_step_reaching_time(double T, double step, double at);

// The time T (hours) of an output row as a reader of the row should find it. T comes as the sum
// of the steps taken, which drifts (1440 one-minute steps give 23.99999999999992 h): at a whole
// number of steps of STEP hours from time 0 it is that number times the step, divided once
// (24 h reads 24.0); anywhere else (a slice of a step, a warm-up step) it is the nearest whole
// microsecond. Either way the value is the closest double to a time the run can name.
double output_hours(double T, double step);

} // namespace OUTPUT_TIMES
