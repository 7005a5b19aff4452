// MOD_IBC: the internal-boundary node maps. From a node to its cross-section ordinal, its
// internal-boundary number and its structure-table number, and from a section ordinal back to
// its node. Built once per run by IBC_TO_NODE at job start; read-only afterwards.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "shell/model/job_control.hpp"

#include <cstdint>

struct ModIbc {
    Vec1<std::int32_t> node_to_xs;    // section ordinal of a node (last one before a structure)
    Vec1<std::int32_t> xs_to_node;    // node of the k-th cross-section node
    Vec1<std::int32_t> node_to_ib;    // internal-boundary number of a structure node
    Vec1<std::int32_t> node_to_table; // structure-table number
    std::int32_t n_ib = 0;            // number of internal boundaries
    std::int32_t n_xs = 0;            // number of cross-section nodes
    std::int32_t n_table = 0;         // number of structure-table nodes
};
extern rt::ModuleStore<ModIbc> MOD_IBC;

void ALLOCATE_IBC_TO_NODE(int n);
void IBC_TO_NODE(JobControl& job);
