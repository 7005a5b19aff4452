// The unsteady records that end the flow-data file (unit 39), read in one pass and one fixed
// order: header, control parameters, output intervals, time window and switches; the gate,
// breach and boundary-condition blocks; time slicing; output locations; operation rules; and
// the keyword options. Records are fixed-column lines: 8-column integer, real and switch fields,
// labelled records with their value from column 27, skipped records of any content.
//
// A line that does not fit its fields, or an early end of the file, stops the run with a
// message naming the file, the record and its text.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"

#include <string>

inline constexpr int FLOW_DATA_UNIT = 39;
inline constexpr int MESSAGE_UNIT = 16;
inline constexpr int BINARY_UNIT = 70;

// The plausible range of the elevation and storage-area elevation tolerances (feet, or metres
// in a metric model): a step converges when its largest stage change is within them, so a
// tolerance of 10 ft accepted steps whose water did not balance (a volume error of 300 %), and
// one below what a 4-byte stage resolves can never be met.
inline constexpr float TOLERANCE_MIN = 1.0e-6f, TOLERANCE_MAX = 1.0f;
// The range of the structure stability factors, which scale a structure's flow derivatives in
// the network's equations: below 1 they would sharpen them, and far above they freeze the
// structure's flow from one iteration to the next so that the step never settles.
inline constexpr float STABILITY_MIN = 1.0f, STABILITY_MAX = 10.0f;

// An interval text ("1HOUR", "30 SEC", "2WEEK") in hours, the text upper-cased in place:
// -901 when its number cannot be read.
void INTERVAL_TEXT_HOURS(std::string& text, R8& hours);
// The same with a stricter number reading: -1.0 stands for the number when it cannot be read.
R4 INTERVAL_HOURS(std::string& text);

namespace UNSTEADY_DATA {
// The whole unsteady part of the flow data, in file order.
void READ_UN(JobControl& job);
} // namespace UNSTEADY_DATA
// Header, control parameters, intervals, time window, output and initial-condition switches;
// UNIT becomes the flow-data unit.
void READ_UN_BEG(JobControl& job, int& unit);
// The time window "start-date start-time  end-date end-time" of 80 characters.
void RDTWDW(const std::string& text80, JobControl& job);
void READ_TIME_SLICING(int unit, JobControl& job);
void READ_UN_CUSTOM(int unit, JobControl& job);
// The operation rules: the counts, then per rule set its structure node, its row count and its
// rows (read by the shared rule reader).
void READ_UN_RULES(int unit, JobControl& job);
// The gate, navigation-dam and breach readers are declared in un_structure_input.hpp, the
// boundary and ungaged-inflow readers in un_boundaries.hpp.
// The hydrograph output locations: their count, then the node numbers ten to a line.
void READ_HYDRO_LOCATIONS(int unit, JobControl& job);
