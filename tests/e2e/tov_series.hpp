// The regular series a run stored in its Tov file, read through the test's own reader of the
// file's layout and keyed by where they are and what they hold, each value by its time in
// minutes from 01JAN2024 0000, the day every test run starts.
#pragma once

#include "tests/tovlib/tov_reader.hpp"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The months of the Tov date texts.
inline const char* const MONTHS[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
inline const std::chrono::sys_days RUN_START =
    std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::January, std::chrono::day{1}};

// Minutes from 01JAN2024 0000 to midnight of a Tov date text ("01JAN2024").
inline long minutes_of_date(const std::string& date) {
    unsigned month = 0;
    for (unsigned i = 0; i < 12; ++i)
        if (date.substr(2, 3) == MONTHS[i]) month = i + 1;
    using namespace std::chrono;
    const sys_days day =
        year_month_day{year{std::stoi(date.substr(5, 4))}, std::chrono::month{month},
                       std::chrono::day{unsigned(std::stoi(date.substr(0, 2)))}};
    return long((day - RUN_START).count()) * 1440;
}

// The parts of a pathname "/A/B/C/D/E/F/".
inline std::vector<std::string> parts_of(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 1;
    while (at < path.size()) {
        const std::size_t next = path.find('/', at);
        if (next == std::string::npos) break;
        parts.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    return parts;
}

// The regular series of the Tov file with E part `interval` (of `minutes` minutes), by their A,
// B, C and F parts ("/A/B/C//F/"): each value by its time in minutes from the run's start. A
// block's value i (from 0) stands at the end of its i+1-th interval after the block's date.
inline std::map<std::string, std::map<long, float>>
series_by_time(const tovtest::TovReader& tov, const std::string& interval, int minutes) {
    std::map<std::string, std::map<long, float>> out;
    for (const tovtest::Entry& e : tov.all_entries()) {
        const std::vector<std::string> p = parts_of(e.path);
        if (p.size() != 6 || p[4] != interval) continue;
        tovtest::Record r;
        tovtest::SeriesBlock b;
        if (!tov.record(e.path, r) || !tovtest::decode_block(r, b)) continue;
        std::map<long, float>& s = out["/" + p[0] + "/" + p[1] + "/" + p[2] + "//" + p[5] + "/"];
        const long first = minutes_of_date(p[3]);
        for (std::size_t i = 0; i < b.values.size(); ++i)
            s[first + long(i + 1) * minutes] = float(b.values[i]);
    }
    return out;
}

} // namespace e2e
