/*
 * Turns the run-switch record into fixed-column text and reads such text back as list items in the
 * same order.
 */
#include "tablefile/run_switches.hpp"

#include "runtime/format_io.hpp"
#include "runtime/logical.hpp"

namespace TBL {

std::string run_switch_text(const RunSwitchRecord& r) {
    return rt::format("(L8,L8,I8,L8,I8)", r.write, r.floodway, r.points, r.listing, r.tov_level);
}

int read_run_switch_record(std::string_view text, RunSwitchRecord& r) {
    L4 write{}, floodway{}, listing{};
    const int status = rt::read_list_text(text, write, floodway, r.points, listing, r.tov_level);
    // The switches are assigned whatever the status, so callers test it first.
    r.write = bool(write);
    r.floodway = bool(floodway);
    r.listing = bool(listing);
    return status;
}

} // namespace TBL
