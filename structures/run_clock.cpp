#include "structures/run_clock.hpp"

namespace MOD_RUN_CLOCK {
namespace {
Store the_store;
}
Store& store() {
    return the_store;
}
void reset() {
    the_store = Store{};
}
} // namespace MOD_RUN_CLOCK
