#include "unsteady/model/file_names.hpp"

namespace MOD_UN_FILES {
namespace {
Store current;
}
Store& store() {
    return current;
}
void reset() {
    current = Store{};
}
} // namespace MOD_UN_FILES
