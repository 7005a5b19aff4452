#include "tablefile/storage_curve.hpp"

#include <algorithm>
#include <cstdio>

namespace TBL {

int storage_curve_fault(std::span<const double> elevation, std::span<const double> volume) {
    const std::size_t n = std::min(elevation.size(), volume.size());
    std::size_t first = 0; // the first point that holds water
    while (first < n && !(volume[first] > 0)) ++first;
    for (std::size_t i = first == 0 ? 0 : first - 1; i + 1 < n; ++i)
        if (!(elevation[i + 1] > elevation[i]) || !(volume[i + 1] > volume[i]))
            return static_cast<int>(i);
    return -1;
}

std::vector<std::string> storage_curve_message(std::string_view name, double z1, double v1,
                                               double z2, double v2) {
    auto g = [](double x) {
        char b[32];
        std::snprintf(b, sizeof b, "%.6g", x);
        return std::string(b);
    };
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return {"Storage area " + std::string(name) + ": its elevation-volume table does not rise",
            "from elevation " + g(z1) + " (volume " + g(v1) + ") to elevation " + g(z2) +
                " (volume " + g(v2) + ").",
            "Above its first point that holds water, each point of the table must lie higher",
            "and hold more water than the one before it."};
}

} // namespace TBL
