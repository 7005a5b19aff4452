#include "ombrel/floodway_tables.hpp"

#include "ombrel/table_app.hpp"

namespace ombrel {

void FWTAB(int, std::string_view, Ifltab&) {
    STOP_ON_ERROR("Error!  The floodway tables are not available in this version of the program.");
}

} // namespace ombrel
