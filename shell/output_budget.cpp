/*
 * Adds up the bytes a run is expected to write and holds the sum against a limit. The check gets
 * that limit from the environment variable, parsed as whole megabytes, or from the default when it
 * is unset or empty. A sum above the limit ends in a fatal message, a large run is announced on
 * the console, and a small one passes silently. The limit is read before any comparison, so a
 * malformed variable stops even a tiny run.
 */
#include "shell/output_budget.hpp"

#include "shell/mod_writ.hpp"
#include "shell/model/store_size.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double ANNOUNCED_BYTES = 1024.0 * 1024 * 1024;
constexpr double ANNOUNCED_STEPS = 1.0e6;

std::string bytes_text(double bytes) {
    // Capped below 2^63 (about 9.22e18), because converting a larger double to int64 is undefined.
    return memory_text(static_cast<std::int64_t>(std::min(bytes, 9.0e18)));
}

std::string count_text(double n) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", std::min(n, 9.0e18));
    return b;
}

} // namespace

bool parse_megabytes(std::string_view text, std::int64_t& bytes) {
    // Fifteen digits at most keep the sum below 10^15, so the loop cannot overflow.
    if (text.empty() || text.size() > 15) return false;
    std::int64_t mb = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        mb = mb * 10 + (c - '0');
    }
    // Below 2^40 the shift by 20 stays under 2^60; 4096 gives 4294967296 bytes. On failure `bytes`
    // is left untouched.
    if (mb < 1 || mb >= (std::int64_t{1} << 40)) return false;
    bytes = mb << 20;
    return true;
}

bool environment_megabytes(std::string_view name, std::int64_t& bytes) {
    const char* text = std::getenv(std::string(name).c_str());
    if (text == nullptr || *text == '\0') return false;
    if (parse_megabytes(text, bytes)) return true;
    std::string shown(text);
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    mwr_fatal({"The environment variable " + std::string(name) + " is '" + shown + "':",
               "a limit is a whole number of megabytes above 0, such as 4096; unset it for the "
               "default."});
}

std::int64_t output_limit(std::string& source) {
    std::int64_t bytes = 0;
    if (environment_megabytes(OUTPUT_LIMIT_VARIABLE, bytes)) {
        source = std::string(OUTPUT_LIMIT_VARIABLE);
        return bytes;
    }
    source = "the default; " + std::string(OUTPUT_LIMIT_VARIABLE) + " sets another";
    return OUTPUT_LIMIT_DEFAULT_MB << 20;
}

void check_output_estimates(const std::vector<OutputEstimate>& files, double steps) {
    double total = 0;
    const OutputEstimate* largest = nullptr;
    for (const OutputEstimate& f : files) {
        total += f.bytes;
        // Strictly greater, so the first of equally large files is named.
        if (largest == nullptr || f.bytes > largest->bytes) largest = &f;
    }
    std::string source;
    const std::int64_t limit = output_limit(source);
    if (largest != nullptr && total > static_cast<double>(limit)) {
        mwr_fatal(
            {" The run would write about " + bytes_text(total) + ", more than the limit of " +
                 memory_text(limit) + " (" + source + ").",
             " The most goes to " + largest->file + ", about " + bytes_text(largest->bytes) + ":",
             " " + largest->driver + ".",
             " To run it all the same, set " + std::string(OUTPUT_LIMIT_VARIABLE) +
                 " to the megabytes to allow."});
    }
    // Exactly 1 GB is announced, exactly a million steps is not.
    if (total < ANNOUNCED_BYTES && steps <= ANNOUNCED_STEPS) return;
    std::string head = " This run will";
    if (steps > 0) head += " take " + count_text(steps) + " steps and";
    head += " write about " + bytes_text(total) + ":";
    std::vector<std::string> lines{head};
    for (const OutputEstimate& f : files)
        if (f.bytes >= total / 100)
            lines.push_back("   " + f.file + ", about " + bytes_text(f.bytes));
    // Lines beyond the message buffer's capacity are dropped; the buffer counts from 1, the vector
    // from 0.
    const int n = static_cast<int>(std::min<std::size_t>(lines.size(), MWR::BUFFER_LINES));
    for (int i = 1; i <= n; ++i) MWR::line(i) = lines[static_cast<std::size_t>(i - 1)];
    MWR_LINE(n);
}
