#include "unsteady/model/output_times.hpp"

#include <cmath>

namespace OUTPUT_TIMES {

namespace {
constexpr double MICROSECONDS_PER_HOUR = 3.6e9;

// T (hours) as the whole number of steps it lies from time 0, times the step, in microseconds:
// the drift that the sum of many steps leaves in T does not count.
std::int64_t level(double T, std::int64_t step) {
    const double steps = std::round(T * MICROSECONDS_PER_HOUR / static_cast<double>(step));
    return static_cast<std::int64_t>(steps) * step;
}
} // namespace

std::int64_t microseconds(double hours) {
    return std::llround(hours * MICROSECONDS_PER_HOUR);
}

bool hydrograph_record_due(double T, double step, double interval) {
    if (T < 0) return false;
    const std::int64_t p = microseconds(interval);
    const std::int64_t d = microseconds(step);
    if (p <= 0 || d <= 0) return true;
    const std::int64_t r = level(T, d) % p;
    return r < d || p - r < d;
}

bool first_step_reaching(double T, double step, double interval) {
    if (T < 0) return false;
    const std::int64_t p = microseconds(interval);
    const std::int64_t d = microseconds(step);
    if (p <= 0 || d <= 0) return true;
    return level(T, d) % p < d;
}

bool first_step_reaching_time(double T, double step, double at) {
    // AT comes as a 4-byte number of hours, which holds 45 s as 45.0000007 s: a step that ends
    // within two units of its last place short of AT reaches it.
    const std::int64_t a =
        microseconds(at) - std::llround(std::fabs(at) * MICROSECONDS_PER_HOUR * 0x1p-22) - 1;
    const std::int64_t d = microseconds(step);
    if (!(at > 0) || T < 0) return false;
    if (d <= 0) return true;
    const std::int64_t t = level(T, d);
    return t - d < a && a <= t;
}

double output_hours(double T, double step) {
    const std::int64_t d = microseconds(step);
    const double t = T * MICROSECONDS_PER_HOUR;
    if (T >= 0 && d > 0) {
        const std::int64_t on_steps = level(T, d);
        // A slice of a step lies a hundred thousandth of the step from its ends at the least;
        // the drift of the summed steps stays far below that.
        if (std::fabs(t - static_cast<double>(on_steps)) <= 1e-6 * static_cast<double>(d))
            return static_cast<double>(on_steps) / MICROSECONDS_PER_HOUR;
    }
    return static_cast<double>(microseconds(T)) / MICROSECONDS_PER_HOUR;
}

} // namespace OUTPUT_TIMES
