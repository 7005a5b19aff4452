// The clock of the benchmark scripts (not a test): runs a program once in a directory and prints
// its wall time in seconds and its peak resident memory in kilobytes.
//
// The time is taken from just before the program's process is made to just after it has ended,
// so that it holds the program's start and end and nothing of the script around it: timing from
// the shell, with the clock read by two more processes, added some 5-9 ms of their own start
// and end to every run on a virtual machine.
//
// Usage: time_run DIRECTORY PROGRAM [ARGUMENT...]
//        prints "seconds kilobytes status"; the program's output is discarded. The program runs
//        in DIRECTORY, so a relative PROGRAM is found from there (status 127: not found).
#include "tests/support/tool_usage.hpp"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    constexpr const char* USAGE = "time_run DIRECTORY PROGRAM [ARGUMENT...]";
    // The program's own arguments may be anything.
    if (const int status = tool_usage::answer(argc, argv, USAGE, 2); status >= 0) return status;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s\n", USAGE);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "time_run: cannot start %s: %s\n", argv[2], std::strerror(errno));
        return 2;
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (::chdir(argv[1]) != 0) ::_exit(126);
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) {
            std::fprintf(stderr, "time_run: lost %s: %s\n", argv[2], std::strerror(errno));
            return 2;
        }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %ld %d\n", took.count(), usage.ru_maxrss, code);
    return 0;
}
