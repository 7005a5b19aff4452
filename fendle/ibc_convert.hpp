// The conversion of the model's structure nodes into internal boundary conditions of the
// unsteady network (PAVO_IBC), and the storage-area connection table that the structures,
// the reach connections and the matrix index fill.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"

#include <cstdint>

inline constexpr int SA_MAX = 500;    // storage areas of the connection table
inline constexpr int SA_ENTRIES = 10; // reach-end entries of one storage area

// SA_TABLE: per storage area its reach-end connections (+p: a reach ends at point p in the
// storage area, -p: a reach starts there), its name, its kind ("S" a row of its own, "I" none)
// and its highest connected cross-section point (0: none yet).
namespace SA_TABLE {
struct Store {
    std::int32_t NSA = 0; // highest storage-area number registered
    Fix1<std::int32_t, SA_MAX> SA_NCON{};
    Fix2<std::int32_t, SA_ENTRIES, SA_MAX> SA_CONPT{};
    Fix1<Text<16>, SA_MAX> SA_NAME{};
    Fix1<Text<1>, SA_MAX> SA_KIND{};
    Fix1<std::int32_t, SA_MAX> SA_MAXPT{};
};
extern rt::ModuleStore<Store> store;
} // namespace SA_TABLE

// Counters of the conversion: the last number given of each kind.
namespace MOD_CONVERT {
struct Store {
    std::int32_t families = 0;    // rating-curve families (NFAM)
    std::int32_t weirs = 0;       // weir records (NCRV)
    std::int32_t connections = 0; // storage-area connections
    std::int32_t pumps = 0;
    std::int32_t boundaries = 0;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_CONVERT

// Builds the internal boundary conditions of every structure node (node order), their weir
// records, and the structures' entries of SA_TABLE. The node maps of MOD_IBC must be built.
void KAJ_NODE_TO_PAVO_IBC(JobControl& job, Vec1<ReachRecord>& reaches);
// Registers the storage area of storage-area node NODE.
void STOR_CELL(int node);
