// Test programs find the repository's files through TEST_SOURCE_DIR, which CTest sets. A test
// program run by hand gets the source directory it was built from instead, unless the
// environment names another.
#include <cstdlib>

namespace {
const bool source_dir_known = [] {
    ::setenv("TEST_SOURCE_DIR", TEST_SOURCE_DIR_BUILT, 0);
    return true;
}();
} // namespace
