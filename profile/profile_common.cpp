/*
 * Answers whether a job's profiles are dated and writes its debug listing: each routine first
 * compares the job's log level with the level asked for, and the enter and exit banners pass
 * through the same line writer.
 */
#include "profile/profile_common.hpp"

#include "results/output_path.hpp"
#include "runtime/units.hpp"

#include <string>

bool profile_names_are_dates(const JobControl& job) {
    return dated_profiles(job);
}

bool debug_at(const JobControl& job, int level) {
    return job.i(JC::LOG_LEVEL) >= level;
}

void debug_line(const JobControl& job, int level, std::string_view text) {
    if (!debug_at(job, level)) return;
    // Listings never change a result: a log unit that cannot take the line loses it.
    rt::write_record_text(job.i(JC::LOG_UNIT), text);
}

void debug_enter(const JobControl& job, int level, std::string_view name,
                 std::string_view purpose) {
    // Tested here as well as in debug_line, so that a quiet run builds no banner strings.
    if (!debug_at(job, level)) return;
    debug_line(job, level, "**** " + std::string(name) + " ****");
    debug_line(job, level, purpose);
}

void debug_exit(const JobControl& job, int level, std::string_view name) {
    if (!debug_at(job, level)) return;
    debug_line(job, level, "**** EXIT " + std::string(name) + " ****");
}
