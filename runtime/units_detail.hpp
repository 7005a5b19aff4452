// What the formatted layer needs of the unit table beyond its public calls: the thread's error
// text and a description of a unit for messages.
#pragma once

#include <string>

namespace rt::detail {

void set_last_error(std::string message);
// "unit 15 (file 'model.g01')", "unit 6 (standard error)" or "unit 9 (not open)".
std::string unit_label(int unit);

} // namespace rt::detail
