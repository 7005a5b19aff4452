// The floodway tables: the encroachments of FWENC.DAT against the maximum water surfaces that
// the run stored, as a paged report (OUT.FW) and a comma-separated table (FWENC.CSV).
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "tovlib/tov_library.hpp"

#include <string>
#include <string_view>

namespace ombrel {

namespace FLOODWAY {
inline constexpr int EF_VALUES = 11;
inline constexpr int DF_VALUES = 8;
inline constexpr int PAGE_LINES = 48; // rows of a page end when the line count exceeds this
inline constexpr int HEAD_LINES = 7;  // the line count after a page head
inline constexpr std::string_view B_PART = "MAX W S";
inline constexpr std::string_view C_PART = "LOCATION-ELEV";
inline constexpr std::string_view FOOTER = " DF = Density Floodway; EF = Encroached Floodway.";
} // namespace FLOODWAY

void FWTAB(int points, std::string_view title, Ifltab& ifltab);
// The maximum water-surface profile of a reach, its stations ascending; n receives the number of
// points (the arrays are sized to the record).
void READ_ZFLOODWAY(Ifltab& ifltab, std::string_view reach_title, std::string_view run_title,
                    int reach, Vec1<Real>& stations, Vec1<Real>& surfaces, int& n);
// True when the pathname is stored in the Tov file; its data size and type name.
bool LPATHNAME_EXISTS(Ifltab& ifltab, std::string_view pathname, int& ndata, std::string& type);

} // namespace ombrel
