// What a run will write, estimated before it writes anything: each program adds the files it
// will write with their expected bytes and the setting that drives each, and the run stops
// before its first file is written when their total exceeds the limit a user gives (or the
// default), naming the file that takes the most and its setting. A size record written
// generously, a 19-year window at a one-minute step or a one-second profile interval on a long
// model otherwise ran for minutes and filled gigabytes of disk, and finished normally.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct OutputEstimate {
    std::string file;   // the file's name
    double bytes = 0;   // its expected size (the layout's bytes of what the settings ask for)
    std::string driver; // what drives its size, named as the input names it
};

// The limit of a run's output when the environment does not set one: 20 GB.
inline constexpr std::int64_t OUTPUT_LIMIT_DEFAULT_MB = 20480;
inline constexpr std::string_view OUTPUT_LIMIT_VARIABLE = "MODEL_OUTPUT_LIMIT_MB";

// Reads TEXT as a limit in megabytes: a whole number above 0 (and below 2^40), nothing around
// it. False for any other text.
bool parse_megabytes(std::string_view text, std::int64_t& bytes);
// The limit in bytes an environment variable gives in megabytes; false when it is not set (or
// set empty). A variable set to any other text than parse_megabytes takes stops the run naming
// it and its text: a limit the user meant to set is never ignored.
bool environment_megabytes(std::string_view name, std::int64_t& bytes);
// The limit of a run's output in bytes: MODEL_OUTPUT_LIMIT_MB megabytes when it is set, else
// OUTPUT_LIMIT_DEFAULT_MB. `source` names which, for the messages.
std::int64_t output_limit(std::string& source);

// The estimate of a run that will take STEPS steps (0 for a run without time steps), against
// the limit: above it the run stops with the lines naming the total, the limit, the largest
// file, its bytes and its driving setting, and how to allow it. A run of 1 GB or more, or of
// more than a million steps, is announced on the console with its files.
void check_output_estimates(const std::vector<OutputEstimate>& files, double steps = 0);
