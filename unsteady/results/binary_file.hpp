// The computation-level binary file of an unsteady run (unit 70): a self-describing header that
// names every variable and every location, then one block per computation step with the state of
// the whole network and the iteration measures of the step (with the extended switch also the
// terms and coefficients of the reach equations of every section pair).
//
// The file is a sequence of 4-byte slots numbered from 1 (slot n starts at byte 4 (n - 1)),
// little-endian, without record markers. A record starts at the next free slot and takes whole
// slots, zero-filled after its last byte. Header records start with a 32-character name. Slots
// 9 and 18 hold -9999.0 until the first and second step blocks give them the slot of the first
// block and the block length plus 1 (integers).
#pragma once

#include "runtime/module_store.hpp"

#include "runtime/real.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace COMP_BINARY {
inline constexpr int SLOT_BYTES = 4;
inline constexpr int NAME_LENGTH = 32;
inline constexpr std::int64_t FIRST_BLOCK_SLOT = 9; // header record 1's value
inline constexpr std::int64_t BLOCK_STEP_SLOT = 18; // header record 2's value
inline constexpr float PLACEHOLDER = -9999.0f;
inline constexpr int OVERALL_SLOTS = 13;
inline constexpr int SA_SLOTS = 3;
inline constexpr int XS_SLOTS = 5;
inline constexpr int XS_EXTENDED_SLOTS = 20;

// The values of one section that the extended record of a pair needs: the properties at the
// section's end-of-step stage and flow and what is derived from them.
struct SectionTerms {
    Real Q = 0, Z = 0;
    Real Kc = 0, Kf = 0, dKc = 0, dKf = 0, Ac = 0, Af = 0, Bc = 0, Bf = 0, Bs = 0, Tf = 0;
    Real K = 0, phi = 1, A = 0, B = 0, dK = 0, beta = 1, V = 0, Sf = 0, Fr = 0;
};

struct Module {
    std::int64_t next_slot = 1;   // the slot after the last slot written
    std::int64_t first_block = 0; // slot of the first step block
    bool first_call = true, second_call = true;
    bool stopped = false; // the run failed: no further blocks
    // The previous section, never reset: its values stand in where a section's own cannot be
    // formed (no conveyance, no channel area), across reaches and steps.
    SectionTerms previous{};
    Real pair_Sf = 0; // friction slope of the last pair
    std::vector<unsigned char> buffer;
};
extern rt::ModuleStore<Module> data;

// Slots taken by one step block.
std::int64_t block_slots(int storage_areas, int sections, bool extended);
} // namespace COMP_BINARY

// Writes the header of the file (nothing when the computation-level output is off) and keeps
// the minimum elevation of every computation point for the depths of the step blocks.
void write_binary_header();
// Appends the block of the step just computed. `last_iteration` is the last iteration of the
// step (from 0), `iteration_used` the iteration kept, for the step in force (seconds).
void QW_WRITE_TO_BIN(float t, std::int32_t last_iteration, std::int32_t iteration_used,
                     float step_in_force_seconds);
