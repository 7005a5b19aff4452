// The command line of the test tools that write models (make_examples, make_long_reach, ...):
// help is answered and an option is refused before a tool writes anything, so that "--help"
// is never taken for the name of a file to write.
#pragma once

#include <cstdio>
#include <string_view>

namespace tool_usage {

// Looks at arguments 1 .. last (all of them by default): -h or --help writes the usage to
// standard output, any other argument starting with '-' is refused with the usage on standard
// error. Returns the exit status the tool ends with (0 after help, 2 after a refusal), or -1
// when the tool goes on.
inline int answer(int argc, char** argv, std::string_view usage, int last = -1) {
    if (last < 0 || last >= argc) last = argc - 1;
    for (int i = 1; i <= last; ++i) {
        const std::string_view a = argv[i];
        if (a == "-h" || a == "--help") {
            std::printf("usage: %.*s\n", static_cast<int>(usage.size()), usage.data());
            return 0;
        }
        if (a.size() > 1 && a.front() == '-') {
            std::fprintf(stderr, "unknown option \"%s\"\nusage: %.*s\n", argv[i],
                         static_cast<int>(usage.size()), usage.data());
            return 2;
        }
    }
    return -1;
}

} // namespace tool_usage
