#include "unsteady/model/structure_state.hpp"

namespace MOD_UN_STRUCT {
namespace {
Store current;
} // namespace
Store& store() {
    return current;
}
void reset() {
    current = Store{};
}
} // namespace MOD_UN_STRUCT
