// What the formatted layer needs of the unit table beyond its public calls: the thread's error
// text and a description of a unit for messages.
#pragma once

#include <string>

namespace rt::detail {

void set_last_error(std::string message);
// "unit 15 (file 'model.g01')", "unit 6 (standard error)" or "unit 9 (not open)".
std::string unit_label(int unit);
// Before the process ends on a fault of the program: the records the units hold in memory are
// written, as a run that wrote them at once would have left them. Skipped when the table is
// busy (the fault may have come from inside it).
void flush_units_before_abort();

} // namespace rt::detail
