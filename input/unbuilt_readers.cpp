// The node kinds whose readers are not built yet. A model that holds such a node stops with a
// message naming the node and what is missing, instead of being read wrongly. The end-of-reading
// steps that complete structures have nothing to do in a model without structures; one that
// has such nodes stops the same way.
#include "input/node_readers.hpp"

#include "input/read_frame.hpp"
#include "shell/model/mod_data.hpp"

#include <string>

namespace {

[[noreturn]] void not_built(const Text<16>& location, const Text<8>& station, std::string_view what,
                            int type) {
    InputBlock block;
    block.form = MessageForm::Node;
    const std::string text = " The input reader for " + std::string(what) + " is not built yet";
    block.text = text;
    block.station = station.view();
    block.location = location.view();
    input_stop(block, " Nodes of type " + std::to_string(type) + " cannot be read until it is");
}

// The first node of one of the given types, 0 when there is none.
int first_node_of(int nnodes, std::initializer_list<int> types) {
    for (int k = 1; k <= nnodes; ++k)
        for (int t : types)
            if (MOD_DATA.NODE(k).type == t) return k;
    return 0;
}

[[noreturn]] void not_built_at(int k, std::string_view what) {
    const NodeRecord& node = MOD_DATA.NODE(k);
    not_built(node.station.blank() ? node.node_name : node.reach_name, node.station, what,
              node.type);
}

} // namespace

void READ_IB(JobControl&, const Text<16>& location, const Text<8>& station, SizeRecord&, int, int,
             NodeRecord& node, ReadCounter&) {
    not_built(location, station, "culverts, bridges and multiple openings", node.type);
}

void READ_WI(JobControl&, const Text<16>& location, const Text<8>& station, NodeRecord& node,
             SizeRecord&, int, int, ReadCounter&) {
    not_built(location, station, "inline structures", node.type);
}

void READ_WL(JobControl&, const Text<16>& location, const Text<8>& station, SizeRecord&,
             NodeRecord& node, int, int, ReadCounter&) {
    not_built(location, station, "lateral structures", node.type);
}

void READ_PUMP(JobControl&, const Text<16>& location, const Text<8>& station, NodeRecord& node, int,
               int, int, ReadCounter&) {
    not_built(location, station, "pump stations", node.type);
}

void READ_SED(JobControl&, SizeRecord&, int) {
    InputBlock block{" The input reader for sediment data is not built yet"};
    input_stop(block, " Sediment runs cannot be read until it is");
}

void READ_END_BREACHES(JobControl& job, SizeRecord&, int nnodes) {
    // A breach belongs to an inline, culvert or lateral structure; without such nodes there is
    // nothing to attach.
    if (job.i(JC::LEVEE_BREACHES) < 1) return;
    if (const int k = first_node_of(nnodes, {2, 5, 6, 9, 10, 11}))
        not_built_at(k, "levee breaches of structures");
}

void READ_END_LINKS(JobControl&, SizeRecord&, int nnodes, ReadCounter&) {
    if (const int k = first_node_of(nnodes, {6, 9, 10, 11}))
        not_built_at(k, "lateral structures and hydraulic connections");
}

void READ_END_PUMPS(JobControl&, SizeRecord&, int nnodes) {
    if (const int k = first_node_of(nnodes, {12})) not_built_at(k, "pump stations");
}
