// The last word of an unsteady run in the HDF5 results file: the four texts of the header's
// "Solution" attribute, rewritten when the run sequence ends in order.
#pragma once

// Writes "Unsteady Program Exited Normally" and, when the solution failed, "Unsteady Solution
// Went Unstable", the date-and-time stamp of the last step and the failure time (hours).
void HDF_HEADER_FINAL(bool run_failed, float failure_time);
