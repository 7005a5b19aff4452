/*
 * Ends the run on a bad index: the message comes first, then the unit flush, because abort runs no
 * destructors.
 */
#include "runtime/array.hpp"

#include "runtime/unit_table.hpp"

#include <cstdio>
#include <cstdlib>

namespace rt {

void bounds_failure(const char* what, long index, long lo, long hi) {
    std::fprintf(stderr, "Run-time error: %s index %ld outside bounds %ld:%ld\n", what, index, lo,
                 hi);
    std::fflush(stderr);
    detail::flush_units_before_abort();
    std::abort();
}

} // namespace rt
