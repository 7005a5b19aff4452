// The memory the model's stores will take, computed from the size records before anything is
// allocated, and the limit a run may use. A size record that asks for more than the machine can
// give is refused while it is read, instead of growing the process until the system kills it.
#pragma once

#include "shell/model/network_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the stores that one size (or the product of two sizes) scales.
struct StoreNeed {
    std::string_view size;    // name of the size, as the size records name it
    std::string_view by = {}; // a second size that multiplies it, or empty
    std::int64_t bytes = 0;
};

// Every store that MD_INIT_REACH_J_WS, MD_INIT, MS_INIT, MSP_INIT and MD_PROF_INIT allocate,
// from the adjusted size record, plus `per_section_bytes` for every cross-section slot (stores a
// program keeps beside the model). One entry per size or product of sizes.
std::vector<StoreNeed> model_store_needs(const SizeRecord& s, std::int64_t per_section_bytes = 0);

// The memory the model's stores may take: MODEL_MEMORY_LIMIT_MB megabytes when that environment
// variable is set, otherwise half the physical memory. `source` tells which, for the message that
// refuses a model. A variable set to anything but a whole number of megabytes above 0 stops the
// run naming it.
std::int64_t model_memory_limit(std::string& source);

// A byte count for messages: "512 bytes", "3.2 MB", "38.2 GB".
std::string memory_text(std::int64_t bytes);
