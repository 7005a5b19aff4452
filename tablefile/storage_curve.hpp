// The check of a storage area's elevation-volume table that the geometry preprocessor makes when
// it reads the model and the unsteady program makes when it reads the property-table file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TBL {

// The first interval of an elevation-volume table that lies in the area's water yet does not
// rise: the 0-based index of its lower point, or -1 when the table is sound. Points that hold
// no water may lie level before the first that holds some (the area's bottom); from the interval
// that reaches the first water on, each point must lie higher and hold more than the one before,
// or the area has no surface (or a negative one) at the stages between them and its stage is
// left free in its continuity equation.
int storage_curve_fault(std::span<const double> elevation, std::span<const double> volume);

// The lines that stop a run on such an interval, naming the area and both points.
std::vector<std::string> storage_curve_message(std::string_view name, double z1, double v1,
                                               double z2, double v2);

} // namespace TBL
