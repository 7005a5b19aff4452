// The output times of an unsteady run, for steps and intervals that divide each other and for
// those that do not, against a search over whole seconds: every output time of the run must be
// met by a record or lie between the records of two consecutive steps (so the results writer
// can interpolate it), no record may lie a step or more from every output time, and profiles and
// the restart file are written once, at the first step that reaches their time.
#include "unsteady/model/output_times.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

constexpr double SECONDS_PER_HOUR = 3600.0;

// Steps and intervals in whole seconds, as the flow data give them.
struct Setting {
    std::int64_t step, interval;
};

const Setting SETTINGS[] = {
    {5, 60},   {10, 300},  {20, 900},   {30, 3600},   {45, 60},      {7, 300},  {300, 3600},
    {60, 300}, {120, 900}, {60, 900},   {1, 60},      {3600, 60},    {70, 300}, {86400, 3600},
    {45, 900}, {13, 3600}, {600, 1800}, {900, 86400}, {3600, 86400}, {40, 60},  {1800, 3600},
};

// The steps (whole numbers of steps from time 0) at which each function says to write, over a
// run of RUN seconds.
template <class F> std::set<std::int64_t> written(const Setting& s, std::int64_t run, F due) {
    std::set<std::int64_t> steps;
    // The time as the time loop has it: a sum of steps in hours, drift included.
    double t = 0;
    for (std::int64_t n = 0; n * s.step <= run; ++n) {
        if (due(t)) steps.insert(n);
        t += static_cast<double>(s.step) / SECONDS_PER_HOUR;
    }
    return steps;
}

TEST(OutputTimes, EveryOutputTimeIsMetOrEnclosedAndNoRecordIsFarFromOne) {
    for (const Setting& s : SETTINGS) {
        const std::int64_t run = std::max<std::int64_t>(4 * s.interval, 20 * s.step);
        const double step = s.step / SECONDS_PER_HOUR, interval = s.interval / SECONDS_PER_HOUR;
        const std::set<std::int64_t> records = written(s, run, [&](double t) {
            return OUTPUT_TIMES::hydrograph_record_due(t, step, interval);
        });
        for (std::int64_t o = 0; o <= run - s.step; o += s.interval) {
            const std::int64_t before = o / s.step, after = (o + s.step - 1) / s.step;
            EXPECT_TRUE(records.count(before) && records.count(after))
                << "step " << s.step << " s, interval " << s.interval << " s: output time " << o
                << " s is not enclosed";
        }
        for (std::int64_t n : records) {
            bool near = false;
            for (std::int64_t o = 0; o <= run + s.interval; o += s.interval)
                near = near || (o > (n - 1) * s.step && o < (n + 1) * s.step);
            EXPECT_TRUE(near) << "step " << s.step << " s, interval " << s.interval
                              << " s: record at step " << n << " is a step or more from every "
                              << "output time";
        }
    }
}

TEST(OutputTimes, ProfilesAreWrittenOnceAtTheFirstStepReachingTheirTime) {
    for (const Setting& s : SETTINGS) {
        const std::int64_t run = std::max<std::int64_t>(4 * s.interval, 20 * s.step);
        const double step = s.step / SECONDS_PER_HOUR, interval = s.interval / SECONDS_PER_HOUR;
        const std::set<std::int64_t> profiles = written(
            s, run, [&](double t) { return OUTPUT_TIMES::first_step_reaching(t, step, interval); });
        std::set<std::int64_t> expected;
        for (std::int64_t o = 0; o <= run; o += s.interval) {
            const std::int64_t first = (o + s.step - 1) / s.step;
            if (first * s.step <= run) expected.insert(first);
        }
        EXPECT_EQ(profiles, expected) << "step " << s.step << " s, interval " << s.interval;
    }
}

TEST(OutputTimes, TheRestartFileIsWrittenByTheFirstStepReachingItsTime) {
    struct Case {
        std::int64_t step, at; // seconds
        std::int64_t expected; // steps from time 0; -1: none
    };
    const Case cases[] = {
        {60, 43200, 720}, {7, 43200, 6172}, {7200, 3600, 1}, {3600, 3600, 1},
        {45, 45, 1},      {60, 0, -1},      {60, -60, -1},
    };
    for (const Case& c : cases) {
        const double step = c.step / SECONDS_PER_HOUR;
        // The restart time comes from the flow data as a 4-byte number of hours.
        const double at = static_cast<float>(c.at / SECONDS_PER_HOUR);
        const std::set<std::int64_t> due = written({c.step, 1}, 8 * 43200, [&](double t) {
            return OUTPUT_TIMES::first_step_reaching_time(t, step, at);
        });
        const std::set<std::int64_t> expected =
            c.expected < 0 ? std::set<std::int64_t>{} : std::set<std::int64_t>{c.expected};
        EXPECT_EQ(due, expected) << "step " << c.step << " s, restart at " << c.at << " s";
    }
}

TEST(OutputTimes, NoOutputBeforeTimeZeroAndEveryStepWithoutAnInterval) {
    EXPECT_FALSE(OUTPUT_TIMES::hydrograph_record_due(-0.25, 0.25, 1.0));
    EXPECT_FALSE(OUTPUT_TIMES::first_step_reaching(-1.0, 0.25, 1.0));
    EXPECT_TRUE(OUTPUT_TIMES::hydrograph_record_due(0.0, 0.25, 1.0));
    for (double t : {0.0, 0.3, 7.25})
        EXPECT_TRUE(OUTPUT_TIMES::hydrograph_record_due(t, 1.0 / 60, 0.0)) << t;
}

} // namespace
