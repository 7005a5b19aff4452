// Writes the example models into the examples folder of the repository given as the only
// argument (default: the current directory).
#include "tests/support/example_models.hpp"
#include "tests/support/tool_usage.hpp"

#include <cstdio>
#include <filesystem>
#include <vector>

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
    for (const examples::Example& e : examples::unsteady_examples()) {
        const std::filesystem::path path = root / e.path;
        const std::filesystem::path flow = root / examples::flow_path(e.path);
        std::filesystem::create_directories(path.parent_path());
        if (!fixture::write_file(e.model, path.string(), flow.string())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            status = 1;
        } else {
            std::printf("wrote %s and %s\n", path.c_str(), flow.c_str());
        }
    }
    for (const examples::Example& e : list) {
        const std::filesystem::path path = root / e.path;
        std::filesystem::create_directories(path.parent_path());
        if (!fixture::write_file(e.model, path.string())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            status = 1;
        } else {
            std::printf("wrote %s\n", path.c_str());
        }
    }
    return status;
}
