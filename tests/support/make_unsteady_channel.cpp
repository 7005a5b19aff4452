// Writes the unsteady model of the benchmark: a long prismatic channel of N sections 100 ft
// apart (the prismatic example's trapezoid on a 0.001 slope), run for some minutes (one hour
// unless told) at a one-second step, a flow hydrograph rising from 1000 to 3000 cfs in the
// first hour upstream and normal depth downstream; with "hdf5" the run writes its HDF5 file.
// Usage: make_unsteady_channel <geometry file> <flow-data file> [sections [minutes [hdf5]]]
//        (default 5000 sections, 60 minutes, no HDF5 file)
#include "tests/support/example_models.hpp"
#include "tests/support/tool_usage.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    constexpr const char* USAGE =
        "make_unsteady_channel <geometry> <flow data> [sections [minutes [hdf5]]]";
    if (const int status = tool_usage::answer(argc, argv, USAGE); status >= 0) return status;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s\n", USAGE);
        return 2;
    }
    const int sections = argc > 3 ? std::atoi(argv[3]) : 5000;
    const int minutes = argc > 4 ? std::atoi(argv[4]) : 60;
    const bool hdf5 = argc > 5 && std::strcmp(argv[5], "hdf5") == 0;
    if (sections < 2 || minutes < 1 || minutes > 24 * 60) {
        std::fprintf(stderr, "at least two sections, from 1 to 1440 minutes\n");
        return 2;
    }
    if (!fixture::write_file(examples::long_channel(sections, minutes, hdf5), argv[1], argv[2])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
