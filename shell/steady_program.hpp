// The steady program's version text, crash marker and units: the shared writers (the HDF5
// header, the sediment capacity file, the preprocessor's banner) name them too, so they live
// below the run sequence.
#pragma once

#include <string_view>

// The program's version text.
inline constexpr std::string_view KIRO_VERSION = "Version 4.0 Beta";
// The crash marker, in the current directory; only a normal end deletes it.
inline constexpr std::string_view CRASH_MARKER = "Steady_CRASHED";

// Units of a steady run.
namespace KIRO_UNIT {
inline constexpr int RESULTS = 8;
inline constexpr int LOG = 9;
inline constexpr int INPUT = 15;
inline constexpr int MARKER = 33;
inline constexpr int SED_CAPACITY = 49;
inline constexpr int UNIT_50 = 50;
inline constexpr int SED_RESULTS = 70;
inline constexpr int UNIT_71 = 71;
} // namespace KIRO_UNIT
