/*
 * One table translates between interval names and minutes, and also supplies the values per block.
 * The direction argument picks the way on entry and carries the outcome on return, so a caller
 * must set it again before each call. When nothing matches, the other arguments stay unchanged.
 */
#include "tovlib/intervals.hpp"

#include <array>
#include <string_view>

namespace {

// Regular intervals have positive minutes; irregular blocks have a negative code and 0 values per
// block.
struct IntervalEntry {
    std::string_view name;
    int minutes;
    // For 1HOUR, 744 is 31 days of 24 values; for 12MIN, 120 is one day, 1440 / 12.
    int values_per_block;
};

// Regular intervals from the longest to the shortest, then the irregular block names.
constexpr std::array<IntervalEntry, TOVINT::ENTRIES> INTERVALS = {{
    {"1YEAR", 525600, 100},    {"1MON", 43200, 120},  {"SEMI-MONTH", 21600, 240},
    {"TRI-MONTH", 14400, 360}, {"1WEEK", 10080, 522}, {"1DAY", 1440, 366},
    {"12HOUR", 720, 62},       {"8HOUR", 480, 93},    {"6HOUR", 360, 124},
    {"4HOUR", 240, 186},       {"3HOUR", 180, 248},   {"2HOUR", 120, 372},
    {"1HOUR", 60, 744},        {"30MIN", 30, 1488},   {"20MIN", 20, 2232},
    {"15MIN", 15, 2976},       {"12MIN", 12, 120},    {"10MIN", 10, 144},
    {"6MIN", 6, 240},          {"5MIN", 5, 288},      {"4MIN", 4, 360},
    {"3MIN", 3, 480},          {"2MIN", 2, 720},      {"1MIN", 1, 1440},
    {"IR-CENTURY", -5, 0},     {"IR-DECADE", -4, 0},  {"IR-YEAR", -3, 0},
    {"IR-MONTH", -2, 0},       {"IR-DAY", -1, 0},
}};

} // namespace

int INTERVAL_NAME_MINUTES(int& minutes, TextRef name, int& values_per_block, int& direction) {
    if (direction == 1) {
        direction = -1;
        if (name.len() < 4) return 0;
        const std::string_view key = name.view().substr(0, 4);
        // IR-DECADE and IR-DAY share their first four characters: those two are told apart by
        // their whole names.
        const bool whole_name = key == "IR-D";
        const std::string_view whole =
            name.view().substr(0, static_cast<std::size_t>(TRIMMED_LENGTH(name.view())));
        for (std::size_t i = 0; i < INTERVALS.size(); ++i) {
            const IntervalEntry& e = INTERVALS[i];
            if (whole_name ? e.name != whole : e.name.substr(0, 4) != key) continue;
            minutes = e.minutes;
            values_per_block = e.values_per_block;
            // The position in the table decides the kind, so regular entries must stay in front
            // and REGULAR_ENTRIES must match their number.
            direction = i < TOVINT::REGULAR_ENTRIES ? 0 : 1;
            return 0;
        }
        return 0;
    }
    if (direction == 2) {
        direction = -1;
        // Irregular entries are left out, so a code such as -2 gives no name back.
        for (std::size_t i = 0; i < TOVINT::REGULAR_ENTRIES; ++i) {
            if (INTERVALS[i].minutes != minutes) continue;
            name.assign(INTERVALS[i].name);
            values_per_block = INTERVALS[i].values_per_block;
            direction = 0;
            return 0;
        }
        return 0;
    }
    direction = -1;
    return 0;
}
