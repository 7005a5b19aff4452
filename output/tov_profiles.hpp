// Tov profiles: water-surface and flow profiles along each reach as paired data (location
// against value) at every exported time, the summary profiles of the block's maxima and
// minima, and the binary profile file of date-time labels with its closing record.
#pragma once

#include "output/mod_hdf_output.hpp"
#include "runtime/span1.hpp"

#include <string_view>

// The profiles of block b, and the binary profile file.
void TOV_WRITE_PROF_NORM(HdfBlock& block, int b);
void TOV_WRITE_PROF_FILE(int m, Span1<R4> values, Vec1<R4>& locations, std::string_view a,
                         std::string_view b, std::string_view c, std::string_view d,
                         std::string_view e, std::string_view f, std::string_view x_units,
                         std::string_view y_units);
// A river-station text as a number: a trailing "*" mark and what follows its first "*" are
// dropped; false when the rest does not read as a number.
bool station_number(std::string_view station, float& value);
