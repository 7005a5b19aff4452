// Cross-section services the model data calls (through the service table of
// shell/program_hooks.hpp) and the job set-up: the job-start preparation of a section, ground
// extremes, widening to a window, ice results, line interpolation and flow-distribution
// stations. The routines are declared in the headers of their groups.
#pragma once

#include "runtime/array.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/clipping.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/ice_jam.hpp"
#include "xsection/section_setup.hpp"
#include "xsection/slice_breaks.hpp"
