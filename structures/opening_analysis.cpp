#include "structures/opening_analysis.hpp"

#include "shell/mod_writ.hpp"

#include <string>

void I_OPEN(int& node, JobControl&, NodeRecord& node_record, XS_HYD_STATE&, XS_HYD_STATE&,
            RegimeRecords&, MSG_FLAGS&) {
    mwr_fatal({"The opening analysis of culverts, bridges and multiple openings is not built "
               "yet: I_OPEN",
               "Structure node " + std::to_string(node) + " at river station " +
                   std::string(node_record.station.trimmed()) + " (node type " +
                   std::to_string(node_record.type) + ")"});
}
