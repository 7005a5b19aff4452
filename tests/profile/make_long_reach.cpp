// Writes the benchmark models of the profile computation: one long reach and a number of
// profiles. "natural" sections have irregular ground with overbanks and three n values;
// "prismatic" sections are one trapezoidal channel (100 ft bottom, side slopes 2:1) on a
// 0.001 slope.
// Usage: make_long_reach <model path> [sections] [profiles] [natural|prismatic] [tolerance]
//        (defaults: 2000 sections, 10 profiles, natural, a water-surface tolerance of 0.01 ft)
#include "tests/support/model_writer.hpp"
#include "tests/support/tool_usage.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A repeatable irregularity in [-1, 1] for section k, point i.
double wobble(int k, int i) {
    // The fractional part of a large multiple of a sine lies in [0, 1), for negative products too
    // because floor rounds down; doubling and subtracting 1 spreads it over [-1, 1). The value
    // depends on k and i alone, so the same arguments give the same ground.
    const double x = std::sin(12.9898 * k + 78.233 * i) * 43758.5453;
    return 2 * (x - std::floor(x)) - 1;
}

void natural_reach(fixture::Model& m, fixture::Reach& r, int count, int profiles) {
    const double spacing = 100, slope = 0.0008;
    m.title = "Long natural reach, " + std::to_string(count) + " sections";
    r.reach = "Natural";
    for (int p = 1; p <= profiles; ++p) {
        // Flows grow with the square of the profile number: 750 for p = 1, 1500 for p = 2 and
        // 25500 for p = 10. The leading 500.0 keeps the division by 2 in floating point.
        const double q = 500.0 * p * p / 2 + 500;
        m.profiles.push_back({"PF " + std::to_string(p), {{q, 1}}});
        // Each end gets one boundary entry per profile, pushed in the same order as the profiles.
        r.upstream.boundary.push_back(fixture::normal_depth(slope));
        r.downstream.boundary.push_back(fixture::normal_depth(slope));
    }
    for (int k = 0; k < count; ++k) {
        // The last section has its bed at 100 and each one upstream is 0.08 higher, so the first
        // of 2000 sections is at 259.92.
        const double bed = 100 + (count - 1 - k) * spacing * slope;
        // Left overbank, channel (banks at 300 and 420), right overbank.
        std::vector<fixture::Point> pts;
        const double xs[] = {0,   60,  140, 220, 300, 320, 345, 360,
                             375, 395, 420, 500, 580, 660, 740};
        const double zs[] = {14, 11, 9.5, 9, 8.5, 4, 1, 0, 0.5, 3.5, 8.5, 9, 10, 12, 15};
        // Point 7, the channel bottom, is left unshifted. Its neighbours stand 1 and 0.5 above it
        // and move by at most 0.4, so it stays the lowest point and the bed slope stays exact.
        for (int i = 0; i < 15; ++i)
            pts.push_back({xs[i], bed + zs[i] + 0.4 * wobble(k, i) * (i == 7 ? 0 : 1)});
        // The last section has no next section downstream, so its lengths are zero.
        const double len = k == count - 1 ? 0 : spacing;
        const std::string station = std::to_string((count - 1 - k) * int(spacing));
        // The n values change at 300 and 420, which are also the bank stations and points of xs;
        // move them together.
        r.nodes.push_back(fixture::section(station, {len * 1.1, len, len * 0.9}, pts,
                                           {{0, 0.06}, {300, 0.035}, {420, 0.07}}, 300, 420));
    }
}

void prismatic_reach(fixture::Model& m, fixture::Reach& r, int count, int profiles) {
    const double spacing = 100, slope = 0.001;
    m.title = "Long prismatic reach, " + std::to_string(count) + " sections";
    r.reach = "Prismatic";
    for (int p = 1; p <= profiles; ++p) {
        m.profiles.push_back({"PF " + std::to_string(p), {{500.0 * p, 1}}});
        r.upstream.boundary.push_back(fixture::normal_depth(slope));
        r.downstream.boundary.push_back(fixture::normal_depth(slope));
    }
    for (int k = 0; k < count; ++k) {
        // Beds step by 0.1, so rounding to hundredths only removes floating-point residue and
        // leaves the slope unchanged.
        const double bed = 100 + std::round((count - 1 - k) * spacing * slope * 100) / 100;
        const std::vector<fixture::Point> pts = {
            {0, bed + 12}, {24, bed}, {124, bed}, {148, bed + 12}};
        const double len = k == count - 1 ? 0 : spacing;
        const std::string station = std::to_string((count - 1 - k) * int(spacing));
        // Banks at 0 and 148 make the whole trapezoid channel, with a single n value.
        r.nodes.push_back(fixture::section(station, {len, len, len}, pts, {{0, 0.035}}, 0, 148));
    }
}

} // namespace

int main(int argc, char** argv) {
    constexpr const char* USAGE =
        "make_long_reach <model path> [sections] [profiles] [natural|prismatic] [tolerance]";
    // A negative status means there was nothing to answer and the run goes on.
    if (const int status = tool_usage::answer(argc, argv, USAGE); status >= 0) return status;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s\n", USAGE);
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int profiles = argc > 3 ? std::atoi(argv[3]) : 10;
    const std::string kind = argc > 4 ? argv[4] : "natural";
    const double tolerance = argc > 5 ? std::atof(argv[5]) : 0.01;
    // Text that atoi or atof cannot read becomes 0 and is refused here. The negated form of the
    // tolerance test also refuses NaN.
    if (count < 2 || profiles < 1 || (kind != "natural" && kind != "prismatic") ||
        !(tolerance > 0 && tolerance <= 1)) {
        std::fprintf(stderr, "make_long_reach: at least 2 sections and 1 profile, a kind of "
                             "natural or prismatic, and a tolerance above 0 and at most 1 ft\n");
        return 2;
    }
    fixture::Model m;
    m.options.a = tolerance;
    m.options.b = 0.3;
    m.options.c = 0.01;
    m.options.ntrials = 20;
    // r refers to the element inside m, so the builders fill the model in place.
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Long River";
    r.upstream.external = r.downstream.external = true;
    if (kind == "natural")
        natural_reach(m, r, count, profiles);
    else
        prismatic_reach(m, r, count, profiles);
    if (!fixture::write_file(m, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
