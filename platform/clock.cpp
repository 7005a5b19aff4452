/*
 * Supplies local time, elapsed time and sleeping, with replaceable hooks for the first and last.
 * One mutex guards both hooks and stays locked while a hook runs, so a hook must not call
 * now_local, sleep_milliseconds or either setter.
 */
#include "platform/clock.hpp"

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace plat {

namespace {
std::mutex hook_mutex;
std::function<LocalTime()> clock_hook;
std::function<void(long)> sleep_hook;
} // namespace

LocalTime now_local() {
    {
        std::lock_guard lock(hook_mutex);
        if (clock_hook) return clock_hook();
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    // Taken from the same reading as the seconds, so the two agree even when a second has just
    // turned over.
    lt.millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    return lt;
}

double monotonic_seconds() {
    using namespace std::chrono;
    // A steady clock, so differences stay valid when the system time is changed.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_milliseconds(long ms) {
    {
        std::lock_guard lock(hook_mutex);
        // The hook receives zero and negative waits too, which a real sleep skips.
        if (sleep_hook) {
            sleep_hook(ms);
            return;
        }
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void set_clock(std::function<LocalTime()> clock) {
    std::lock_guard lock(hook_mutex);
    clock_hook = std::move(clock);
}

void set_sleeper(std::function<void(long)> sleeper) {
    std::lock_guard lock(hook_mutex);
    sleep_hook = std::move(sleeper);
}

} // namespace plat
