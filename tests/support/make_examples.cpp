// Writes the example models into the examples folder of the repository given as the only
// argument (default: the current directory).
#include "tests/support/example_models.hpp"
#include "tests/support/tool_usage.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Writes one example (its flow data too, when `flow` is not empty); a folder that cannot be made
// or a file that cannot be written is named with the system's reason, and the others go on.
bool write_example(const fixture::Model& model, const std::filesystem::path& path,
                   const std::filesystem::path& flow) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "make_examples: cannot make the folder %s: %s\n",
                     path.parent_path().c_str(), ec.message().c_str());
        return false;
    }
    if (!fixture::write_file(model, path.string(), flow.string())) {
        std::fprintf(stderr, "make_examples: cannot write %s in the folder %s\n", path.c_str(),
                     path.parent_path().c_str());
        return false;
    }
    if (flow.empty())
        std::printf("wrote %s\n", path.c_str());
    else
        std::printf("wrote %s and %s\n", path.c_str(), flow.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (const int status =
            tool_usage::answer(argc, argv,
                               "make_examples [repository root]   (writes its examples/ folder; "
                               "default: the current directory)");
        status >= 0)
        return status;
    const std::filesystem::path root = argc > 1 ? argv[1] : ".";
    int status = 0;
    std::vector<examples::Example> list = examples::all();
    for (examples::Example& e : examples::sediment_examples()) list.push_back(std::move(e));
    for (examples::Example& e : examples::geometry_examples()) list.push_back(std::move(e));
    for (const examples::Example& e : examples::unsteady_examples())
        if (!write_example(e.model, root / e.path, root / examples::flow_path(e.path))) status = 1;
    for (const examples::Example& e : list)
        if (!write_example(e.model, root / e.path, {})) status = 1;
    return status;
}
