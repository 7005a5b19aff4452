// Velocity hydrographs of the cross-section sets, from their stages and flows and the property
// table of the output location, and the readable tables of a set in the listing.
#pragma once

#include "runtime/real.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel {

// Channel, overbank and average velocity at stage z and flow q in the table in memory.
void VELOCITY(Real z, Real q, Real& channel, Real& overbank, Real& average);
// RTABLE(location), then VELOCITY for each of the n steps.
void VELOCITY_HYD(int location, const float* stages, const float* flows, float* channel,
                  float* overbank, float* average, int n);
// The three velocity series under the C parts "CH VELOCITY", "OB VELOCITY", "AVG VELOCITY".
void WRITE_VELOCITY_HYD(std::string_view pathname, float* channel, float* overbank, float* average,
                        int n, std::string_view type, std::string_view date, std::string_view time,
                        bool metric);
// The table of a cross-section set (and of a storage-area set). The flows are divided by the
// factor in place when it is not 0; the lines go to the listing only with the listing switch.
void WRITE_HY_TABLE(int interval, bool velocity, float offset, float factor, const float* times,
                    const float* stages, float* flows, const float* channel, const float* overbank,
                    const float* average, const std::int32_t* day, const float* time_of_day,
                    const std::int32_t* month, const std::int32_t* year, int n);
void WRITE_SA_TABLE(int interval, float offset, float factor, const float* times,
                    const float* stages, float* flows, const std::int32_t* day,
                    const float* time_of_day, const std::int32_t* month, const std::int32_t* year,
                    int n);
// A set's stages and flows as records 2r - 1 and 2r of the tabular file (the offset is taken
// off the stages, the flows are multiplied by the factor, both in place).
void WFMACRO(int set, float offset, float factor, float* flows, float* stages, int n);

// The texts of a table row: the elapsed time (F12.3, or whole hours as I12 for an interval of a
// day or more), the time of day as hhmm, and the three-letter month.
std::string elapsed_text(int interval, float hours);
std::string time_of_day_text(float hours);
std::string_view month_abbreviation(int month);

} // namespace ombrel
