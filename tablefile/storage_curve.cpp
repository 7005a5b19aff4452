/*
 * Checks an elevation-volume table in two stages, first that it has enough points and reaches
 * water, then that it rises from there, and words the first failure found as message lines.
 */
#include "tablefile/storage_curve.hpp"

#include <algorithm>
#include <cstdio>

namespace TBL {

namespace {

// Six significant digits: 1234.567 prints as 1234.57, so two close values can look equal in the
// message.
std::string g(double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", x);
    return b;
}

} // namespace

std::vector<std::string> storage_curve_fault(std::string_view name,
                                             std::span<const double> elevation,
                                             std::span<const double> volume) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const std::string area = "Storage area " + std::string(name);
    // Spans of unequal length are compared only over their common points, which keeps every index
    // below in range.
    const std::size_t n = std::min(elevation.size(), volume.size());
    std::size_t first = 0; // the first point that holds water
    while (first < n && !(volume[first] > 0)) ++first;
    if (n < 2 || first == n) {
        const std::string points = n == 1 ? "1 point" : std::to_string(n) + " points";
        return {area + ": its elevation-volume table gives it no surface:",
                "the table has " + points + (n >= 2 ? " and none of them holds water." : "."),
                "Without a plan area the area takes its surface from the table, which needs",
                "at least two points and must rise to where the area holds water."};
    }
    // Starts one point before the first water: volumes 0, 0, 5, 9 give first = 2, so the level
    // pair 0-1 is skipped and 1-2 and 2-3 are checked. The negated comparisons also reject NaN.
    for (std::size_t i = first == 0 ? 0 : first - 1; i + 1 < n; ++i)
        if (!(elevation[i + 1] > elevation[i]) || !(volume[i + 1] > volume[i]))
            return {area + ": its elevation-volume table does not rise",
                    "from elevation " + g(elevation[i]) + " (volume " + g(volume[i]) +
                        ") to elevation " + g(elevation[i + 1]) + " (volume " + g(volume[i + 1]) +
                        ").",
                    "Above its first point that holds water, each point of the table must lie "
                    "higher",
                    "and hold more water than the one before it."};
    return {};
}

} // namespace TBL
