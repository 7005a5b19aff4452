// Connection-flow bookkeeping of the unsteady network: the state of every internal boundary at
// the start of the step (carried in the restart file), the connection-hydrograph scratch file
// that the results writer reads back in step with the node hydrographs, and the table of
// connection flows in the message file.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RestartImage;

inline constexpr std::size_t CONNECTION_STATE_BYTES = 36;
inline constexpr float CONNECTION_NO_VALUE = -901.0f;

// One connection state record: 36 bytes in memory order of the restart file.
struct ConnectionState {
    std::int32_t type_code = 0; // internal-boundary type code; 0 until first written
    Text<4> kind;               // two-character kind code, a padding blank, one unused byte
    std::int32_t first = 0;     // computation cross section, or minus a storage-area number
    float first_stage = 0;
    std::int32_t second = 0;
    float second_stage = 0;
    float c = CONNECTION_NO_VALUE; // -901.0 when given negative, and until first written
    float a = 0;
    float b = 0;
};

// Byte lengths of the records of one scratch.004 group.
namespace CON004 {
inline constexpr std::size_t CONNECTION = 36, INLINE = 24, GATE = 8, BREACH = 28, LATERAL = 112,
                             PUMP = 104, STORAGE = 984;
} // namespace CON004

namespace CONNECTION_UPDATE {
struct Module {
    bool allocated = false;
    std::int32_t n1 = 0; // connection state records (the internal boundaries)
    std::int32_t n2 = 0; // structure curve values counted by the output set-up
    Vec1<ConnectionState> state;
};
extern rt::ModuleStore<Module> data;
} // namespace CONNECTION_UPDATE

void DIM_CON_UPDATE(int n1, int n2);
// Record i of the connection state; the kind (2 inline, 3 lateral, ...) is not kept.
void CONNECTION_AT_TIMEN(int i, int type_code, std::string_view kind_code, int kind, int first,
                         Real first_stage, int second, Real second_stage, Real a, Real b, Real c);
// The 36 bytes of a connection state record as the restart file holds them, and back.
std::vector<unsigned char> connection_state_bytes(const ConnectionState& s);
ConnectionState connection_state_from_bytes(const unsigned char* p);
// The restart state: N1, N2 and the N1 records go into the image's connection group.
void WRITE_CON_UPDATE_FOR_IC(RestartImage& image);
// Reads the restart state back; a file whose record count differs from the model's internal
// boundaries stops the run naming the file.
void READ_CON_UPDATE_FOR_IC(const RestartImage& image, const std::string& file_name);

// The records of one scratch.004 group for the best set of result records, in file order.
std::vector<std::vector<unsigned char>> connection_group_records();
// Appends the group of the present results to scratch.004 (nothing when the model has no
// connections). The writer of the section records calls it with each record it writes, so the
// two files always hold the same output times.
void WRITE_CONNECTION_GROUP();
// Writes the connection report when the detailed output is on or the step took at least the
// report iteration threshold.
void REPORT_CONNECTIONS(std::int32_t iterations, float t, bool detailed_output);
