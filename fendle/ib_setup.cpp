#include "fendle/ib_setup.hpp"

#include "shell/mod_writ.hpp"

#include <string>

void HINTBND(int node, JobControl&, NodeRecord& node_record, StepControl&, Vec1<RcFamilyRecord>&,
             int, Vec1<WsProfRecord>&, MSG_FLAGS&) {
    mwr_fatal({"The rating curves of internal boundaries are not built yet",
               "Node " + std::to_string(node) + " at river station " +
                   std::string(node_record.station.trimmed())});
}
