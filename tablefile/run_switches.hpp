// The run-switch record, the first record of scratch.023, that the unsteady program writes for
// the results writer: the write-results switch, the floodway-table switch, the number of
// computation cross sections, the listing switch and the Tov message level, in the fixed columns
// "(L8,L8,I8,L8,I8)", which the results writer reads as free-format items. Both sides go through
// these two routines, so that the writer can read back what it wrote as its reader will.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TBL {

struct RunSwitchRecord {
    bool write = false;
    bool floodway = false;
    std::int32_t points = 0;
    bool listing = false;
    std::int32_t tov_level = 0;
};

// The record's text as the unsteady program writes it.
std::string run_switch_text(const RunSwitchRecord& r);
// The results writer's reading of the record's text: 0, or the run time's status of a record
// that does not read (a value whose digits fill its field joins the field before it).
int read_run_switch_record(std::string_view text, RunSwitchRecord& r);

} // namespace TBL
