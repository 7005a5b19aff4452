// The geometry preprocessor's link to the calling user interface and its variant of the
// message-line module: the fields it reports (river, reach, station, node type, the curve
// counter and stage of the current internal boundary, one progress bar, the message list),
// the node and curve progress, and the window layer's program variant.
//
// Progress weights: every node counts 1, every rating-curve family to compute 1000. The family
// builders move the bar inside their family's 1000 units with PFPROG_IB_SET.
#pragma once

#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string_view>

struct ProgramVariant;

// The preprocessor's variant of the window layer (class "GezoPROC", worker GEZO).
ProgramVariant fendle_variant();

// Binds the fields to the caller's controls, or creates them in the program's own window.
void KAJAPPINITIALIZE_GEZO();
void KAJAPPSETIB(std::string_view text);
void KAJAPPSETIBOPER(std::string_view text);

namespace MWR_GEZO {
struct Module {
    std::int32_t ib = 0, ibop = 0; // handles of the "ib=" and "ibop=" fields
    std::int32_t nodes = 0;        // N: nodes of the model
    std::int32_t to_do = 0;        // P: rating-curve families to compute
    std::int32_t done = 0;         // D: families computed so far
    Text<32> node_type;
    Text<80> counter, stage; // the curve counter and stage texts last sent
};
Module& data(); // a registered module store
// Installs the preprocessor's entries in the shared message module (node progress instead of
// profile progress; the profile and sediment entries do nothing).
void install();
// The node-type text of the status field (blank for types without one).
std::string_view node_type_text(int node_type);
} // namespace MWR_GEZO

void MWR_SET_GEZO(int node_count);
void NUM_FRC_TO_DO_SET(int n);
void NUM_FRC_DONE_SET();
// Node progress: node sequence number k of the model's nodes.
void MWR_STND_GEZO(std::string_view river, std::string_view reach, std::string_view station, int k,
                   int node_type, std::string_view node_name);
// Progress inside the current family: node k, fraction b (0..1) of the family done.
void PFPROG_IB_SET(int k, Real b);
// Curve progress: NF free-flow points, NS submerged curves, IF the current free-flow point,
// IS the current submerged curve (0 while the free-flow curve is computed).
void MWR_FC(int ignored_1, int NF, int NS, int ignored_2, int IF, int IS);
