#include "ombrel/annual_maxima.hpp"

#include "ombrel/table_app.hpp"

namespace ombrel {

void ANNUAL_MAXIMUM(bool) {
    STOP_ON_ERROR("Error!  The annual maxima are not available in this version of the program.");
}

} // namespace ombrel
