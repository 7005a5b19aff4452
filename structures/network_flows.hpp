// What the settling of the node flows between the passes of a profile needs to know of the
// structures that move water between nodes: the exchange of a lateral structure with the
// nodes it takes water from and delivers to, and a pump station's nodes and current flow. The
// structure computations fill them from their own records (LW_EXCHANGE, PUMP_EXCHANGE).
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/model/structure_records.hpp"

#include <cstdint>

// Nodes a lateral structure exchanges water with, on each side.
inline constexpr int LATERAL_EXCHANGE_NODES = 100;

struct LateralExchange {
    bool flow_exists = false;    // the structure carries flow
    bool receiving_side = false; // it delivers into a node of the network
    bool multi_node = false;     // it delivers along a list of nodes
    std::int32_t receiving_node = 0;
    Real total_flow = 0;
    // The nodes it takes water from, with the flow taken at each.
    std::int32_t n_take = 0;
    Fix1<std::int32_t, LATERAL_EXCHANGE_NODES> take_node{};
    Fix1<Real, LATERAL_EXCHANGE_NODES> take_flow{};
    // The listed exchange nodes of a multi-node structure, with the flow per listed node.
    std::int32_t n_list = 0;
    Fix1<std::int32_t, LATERAL_EXCHANGE_NODES> list_node{};
    Fix1<Real, LATERAL_EXCHANGE_NODES> list_flow{};
};

struct PumpExchange {
    bool active = false;
    std::int32_t from_node = 0;
    std::int32_t to_node = 0;
    Real flow = 0; // current flow
};
