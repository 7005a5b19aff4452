// The run clock of the unsteady program: the computation interval and the step in force, the
// calendar date that goes with the simulation time, the day of the year, hours split into
// hours, minutes and seconds or written as "0930", the run's elapsed wall-clock time, and the
// framed title at the head of the message file.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

// The version text written into the message-file title and the restart files.
inline constexpr const char* PAVO_VERSION = "Version 4.0 Beta";

// A calendar date with its time of day: the current calendar of the run, and the one of each
// time level.
struct RunCalendar {
    std::int32_t year = 0, month = 0, day = 0;
    std::int32_t day_of_year = 0;
    double time_of_day = 0; // hours after midnight
    Text<9> date_text;      // the date in style 104 (15MAR2006)
};

// The length of a step: hours, and seconds as the equations take them (the hours times 3600 in
// 4 bytes, worked out once, so that every reader takes the same seconds).
struct StepLength {
    double hours = 0;
    float seconds = 0;
};

namespace US_CLOCK {
struct Module {
    RunCalendar current;   // calendar of the last solved time level
    float start_clock = 0; // seconds after midnight at the start of the run
    // The computation interval of the flow data (hours): the whole step of the run, in which
    // its output times and restart times are reckoned. Taken once the flow data are read.
    double computation_interval = 0;
    // The step in force: the step being solved, and the last one solved until the next is
    // taken (a warm-up step, a whole step or a slice of one). The structures, storage areas,
    // reaches, boundaries, volume accounting and output all read it here; only the time step
    // takes a step.
    StepLength step_in_force;
    double previous_step_hours = 0; // the step in force of the solution before (0: none)
};
extern rt::ModuleStore<Module> data;
} // namespace US_CLOCK

inline double computation_interval() {
    return US_CLOCK::data().computation_interval;
}
inline const StepLength& step_in_force() {
    return US_CLOCK::data().step_in_force;
}
// The step of HOURS becomes the step in force; the one in force before becomes the previous.
void TAKE_STEP(double hours);
// The computation interval from the run settings, once the flow data are read.
void CLOCK_FROM_SETTINGS();

// Advances a calendar by dt hours (shorter than a day): past 24 hours plus a small allowance
// the date moves one day on and the date text is rebuilt.
void DDATE(double dt, std::int32_t& day, double& time_of_day, std::int32_t& month,
           std::int32_t& year, std::int32_t& day_of_year, Text<9>& date_text);
void DDATE(double dt, RunCalendar& c);
// The day of the year of the current calendar's date.
void YRDAY();
// The day of the year (1 on January 1) of a date.
std::int32_t day_of_year(std::int32_t year, std::int32_t month, std::int32_t day);
// Decimal hours as whole hours, minutes and seconds (a value a little below a whole second
// rounds up to it).
void HOURS_TO_H_M_S(double hours, std::int32_t& h, std::int32_t& m, std::int32_t& s);
// Decimal hours as a 4-character military time ("0930" for 9.5).
void HOURS_TO_MIL(float hours, Text<4>& text);
// Seconds after midnight by the clock (hundredths dropped).
float XTIME();
void STTIME();
// Writes the elapsed time since STTIME into the message file; returns the seconds written.
float ELTIME();
// The elapsed seconds between two clock readings of one run (a start after the end means
// midnight passed).
float elapsed_seconds(float start, float now);
// The framed title of the message file, written to `unit`.
void BANNER(int unit);
void DLMSGBOX(int unit, const Text<36>& version, const Text<7>& date, const Text<8>& time);
