// Tunnel sections of an unsteady run: computation sections whose conduit is one of the
// arch-culvert shapes of the shape table. The flow data name the table's file and the
// sections (model node, rise, span, Manning's n, slot width); at the start of the run each
// such section's property table is rebuilt from the shape: rows every quarter foot (or finer
// for a tall conduit) from the invert up to the crown, where the section's lid is, and the
// narrow slot above the lid carries the pressure when the conduit flows full. At the end of
// the run the storage of every tunnel section is reported in the message file.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "unsteady/solver/structure_helpers.hpp"

#include <string>
#include <vector>

namespace MOD_TUNNEL {
struct Section {
    int node = 0; // model node of the section
    Real rise = 0, span = 0, n = 0, slot = 0;
    int k = 0; // its computation section, once the tables are built
};
struct Store {
    std::string arch_file; // the shape table's file, as the flow data give it
    std::vector<Section> sections;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_TUNNEL

// Reads an arch-culvert shape table from a text file: the number of shapes, then per shape a
// line with its rise, span and row count followed by its rows (depth, area, wetted perimeter
// and the two further values). Returns a message naming the file and the line of the first
// fault, or an empty text; the table's own checks are ARCH_TABLE::check's.
std::string read_arch_table(const std::string& path, ARCH_TABLE::Table& table);

// Installs the shape table the flow data name and rebuilds the property tables of the tunnel
// sections. A tunnel section without a table stops the run saying so, as does a table that
// cannot be read or a section that is not one of the network's.
void TUNNEL_TABLES();

// The tunnel storage of section k at its stage at the start of the step: the conduit's flow
// area (at most the full area: the slot above the crown holds no water of the conduit) and the
// volume the section stands for.
void tunnel_storage(int k, Real& area, Real& volume);

// The message file's table of the tunnel sections at the end of the run: stage, flow, flow
// area and storage of each, and their total storage.
void TUNNEL_STORAGE_REPORT(int unit);
