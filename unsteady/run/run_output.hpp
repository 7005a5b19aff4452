// The unsteady run's output, estimated before anything is written (from the model's sections,
// hydrograph locations and structures and the run settings): the steps of the window and the
// warm-up, and the bytes of the HDF5 file, the computation-level binary file and the scratch
// files of the profiles and hydrographs that the results writer stores. The estimates follow
// the files' layouts (docs/formats.md); each names the setting that drives it.
#pragma once

#include "shell/model/job_control.hpp"
#include "shell/output_budget.hpp"

#include <vector>

void unsteady_output_estimates(const JobControl& job, std::vector<OutputEstimate>& files,
                               double& steps);
