/*
 * Defines the time-state store and turns a time level's date and time into a full run calendar.
 */
#include "unsteady/model/time_state.hpp"

rt::ModuleStore<MOD_US_TIME::Module> MOD_US_TIME::data;

RunCalendar calendar_at(const LevelCalendar& level) {
    RunCalendar c = US_CLOCK::data().current;
    c.year = level.year;
    c.month = level.month;
    c.day = level.day;
    c.day_of_year = level.day_of_year;
    c.time_of_day = level.time_of_day;
    return c;
}
