// Plot definitions of an unsteady run: which hydrographs the results writer stores under which
// Tov pathnames. Cross-section hydrographs go to scratch.012 (WR_HY, HPLOTD,
// GRAPH_DEFINITION); structures and storage areas to scratch.003 (SPPLOTD, TITLE2, SA_CON,
// GRAPH_DEFINITION3); HPLOTD ends with the header record of scratch.001.
//
// Texts of the "(A2,1X,A)" records are written without their trailing blanks.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Units of the scratch files (the run's own unit numbers).
namespace UN_SCRATCH {
inline constexpr int PATHNAMES = 12;     // scratch.012
inline constexpr int PLOT_DEFS = 33;     // scratch.003
inline constexpr int HYDROGRAPHS = 1000; // scratch.001
inline constexpr int PROFILES = 23;      // scratch.023
} // namespace UN_SCRATCH

// One curve of a plot definition.
struct PlotCurve {
    std::string pathname;
    std::string units; // 8 characters when written
    std::string type;  // 8 characters when written
};

// Work data of the definitions, kept in the module for the one call of each run.
namespace UN_PLOT_DEFS {
struct Store {
    std::int32_t xs_curves = 0;         // cross-section curves written to scratch.012
    std::int32_t structure_defs = 0;    // structure definitions counted by SPPLOTD
    std::int32_t structure_values = 0;  // structure curve values counted by SPPLOTD
    std::int32_t sequence = 0;          // definition sequence number of scratch.003
    std::int32_t last_curve = 0;        // last curve number of scratch.003
    std::int32_t unexplained_parts = 0; // parts no weir, gate or culvert accounts for
    Text<511> title_2;                  // title line 2 of the current definition
};
extern rt::ModuleStore<Store> store;
} // namespace UN_PLOT_DEFS

// UN_PLOT_COUNTS::Hooks called by: the structure and storage-area definitions of
// output_definitions.cpp.
// Counts of a structure's own record that its part definitions need. The run reads them from
// the model data; tests put their own in place.
namespace UN_PLOT_COUNTS {
struct Hooks {
    int (*inline_gate_groups)(int structure) = nullptr;
    int (*lateral_gate_groups)(int structure) = nullptr;
    // Name of the pump station's node and its pump-group names.
    void (*pump_station)(int structure, int node, std::string& name,
                         std::vector<std::string>& groups) = nullptr;
    // The 16-character name of storage area s's model record.
    std::string (*storage_name)(int s) = nullptr;
    static Hooks start(); // the model-data readers
};
extern rt::ModuleStore<Hooks> hooks;
} // namespace UN_PLOT_COUNTS

// Records 1 and 2 of scratch.012: the Tov output file name and the hydrograph locations.
void WR_HY();
// The cross-section definitions, then SPPLOTD, then the header record of scratch.001.
void HPLOTD(std::string_view plan_short_id);
// One cross-section plot definition on scratch.012.
void GRAPH_DEFINITION(std::string_view code, int location, int section,
                      const std::string (&titles)[3], float stage_offset, float flow_factor,
                      int first, int last, const std::vector<PlotCurve>& curves,
                      const std::vector<std::string>& extra);
// Writes the text roughly centred in a field of `width` characters.
void WRCENT(int unit, std::string_view text, int width);

// The structure and storage-area definitions of scratch.003; returns the two counts.
void SPPLOTD(std::string_view title_3, std::int32_t& structure_defs, std::int32_t& structure_values,
             bool metric);
// Title line 2 of part J of internal boundary k whose first location is `location`.
std::string TITLE2(int k, int location, int J);
// Short label of a storage area: its name, or "SA#" and its number when the name is long.
Text<14> SA_CON(std::string_view name, int number);
// One structure or storage-area definition on scratch.003.
void GRAPH_DEFINITION3(std::string_view code, int sequence, int number, int parts, bool breach,
                       const std::string (&titles)[3], int first, int last,
                       const std::vector<PlotCurve>& curves);
