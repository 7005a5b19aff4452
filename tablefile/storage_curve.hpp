// The check of a storage area's elevation-volume table that the geometry preprocessor makes when
// it reads the model and the unsteady program makes when it reads the property-table file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TBL {

// Why an area that takes its surface from its elevation-volume table (it gives no plan area)
// cannot take it from this one: the four lines that stop the run, naming the area, or none when
// the table is sound. The table must have at least two points and reach water; points that
// hold no water may lie level before the first that holds some (the area's bottom); from the
// interval that reaches the first water on, each point must lie higher and hold more than the
// one before. Otherwise the area has no surface (or a negative one) at some stages and its
// stage is left free in its continuity equation.
std::vector<std::string> storage_curve_fault(std::string_view name,
                                             std::span<const double> elevation,
                                             std::span<const double> volume);

} // namespace TBL
