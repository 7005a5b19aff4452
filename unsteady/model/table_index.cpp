#include "unsteady/model/table_index.hpp"

namespace MOD_TABLE_INDEX {
namespace {
Store current;
}
Store& store() {
    return current;
}
void reset() {
    current = Store{};
}
} // namespace MOD_TABLE_INDEX
