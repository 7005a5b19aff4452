// The annual maxima: the yearly maximum stages and flows of OUT.AMX, ranked, listed with their
// exceedance probabilities and stored as probability curves in a second Tov file.
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"
#include "tovlib/tov_library.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel {

namespace AMAX {
inline constexpr int LOCATION_BYTES = 44; // name of 12 characters and eight 4-byte words
inline constexpr int NAME_LENGTH = 12;

// A location record of a year block.
struct Location {
    Text<NAME_LENGTH> name;
    float stage = 0, flow_at_stage = 0;
    std::int32_t stage_date = 0;
    float flow = 0, stage_at_flow = 0;
    std::int32_t flow_date = 0;
};

struct Group {
    std::int32_t first = 0, last = 0;
    Text<511> text;
};

struct Module {
    Text<64> title_1, title_2;
    Text<511> file_name; // the annual-maximum Tov file
    std::int32_t nloc = 0, ngrp = 0, nsel = 0, nrec = 0;
    bool water_year = false;
    std::vector<std::int32_t> selected; // 1..NSEL at [0..NSEL-1]
    std::vector<Group> groups;
    Ifltab ifltab{};
    bool opened = false; // the annual-maximum Tov file was opened by the first header read
};
Module& data();
} // namespace AMAX

// The step: ranked tables in the listing (when `tables`) and the probability curves.
void ANNUAL_MAXIMUM(bool tables);
void READ_AM_HEADER();
void ECHO_ANNUAL_MAXIMUM();
void ANNUAL_MAXIMUM_TO_TOV();
// Ranks of the N values (the largest has rank 1) as plotting positions r / (N + 1).
void PLOTTING_POSITIONS(std::vector<int>& index, std::vector<float>& positions,
                        const std::vector<float>& values, int n);
// An index (1-based entries) that orders the values ascending.
void INDEX_HEAPSORT(std::vector<int>& index, const std::vector<float>& values, int n);
void HEAP_SIFT_DOWN(std::vector<int>& index, const std::vector<float>& values, int n, int& start,
                    int last);
void CHECK_INDEX_SORT(const std::vector<int>& index, const std::vector<float>& values, int n);

} // namespace ombrel
