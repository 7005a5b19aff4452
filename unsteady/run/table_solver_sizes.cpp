#include "shell/mod_writ.hpp"
#include "unsteady/run/table_reader.hpp"

// The network solver's storage is sized from the matrix index once the solver is part of the
// program; until then a run cannot go on past the table file.
void RTABLE_SIZE_SOLVER() {
    mwr_fatal({"The unsteady network solver is not built: its matrix storage cannot be sized",
               "from the property-table file."});
}
