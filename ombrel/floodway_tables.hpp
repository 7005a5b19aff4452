// The floodway tables: the encroachments of FWENC.DAT against the maximum water surfaces that
// the run stored, as a paged report (OUT.FW) and a comma-separated table (FWENC.CSV).
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"
#include "tovlib/tov_library.hpp"

#include <string_view>

namespace ombrel {

void FWTAB(int points, std::string_view title, Ifltab& ifltab);

} // namespace ombrel
