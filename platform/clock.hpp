// The one source of wall-clock time and sleeping. Tests fix the clock and make sleeps
// instant, so that dates, waits and retries are exact and fast.
#pragma once

#include <functional>

namespace plat {

// Local civil time, as the calendar and date-text routines read it.
struct LocalTime {
    int year = 0, month = 0, day = 0; // month 1-12, day 1-31
    int hour = 0, minute = 0, second = 0;
    int millisecond = 0;
};

LocalTime now_local();
// Seconds since an arbitrary fixed point, for elapsed-time measures.
double monotonic_seconds();
void sleep_milliseconds(long ms);

// Test hooks: a fixed clock (nullptr restores the system clock) and a sleep replacement
// (nullptr restores real sleeping).
void set_clock(std::function<LocalTime()> clock);
void set_sleeper(std::function<void(long)> sleeper);

} // namespace plat
