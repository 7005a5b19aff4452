// Runs a piece of a test in a forked child process, for what only a process can show: its exit
// status, a signal sent to it, a trap that ends it. The child's standard output and standard
// error are captured; the parent can wait for the child to say it is ready. A sanitizer's
// report in the child's standard error fails the test, whatever the child's exit status.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_child {

// The descriptor a child writes its ready byte to.
inline int ready_fd = -1;

// Called in the child when the parent may act on it.
inline void signal_ready() {
    if (ready_fd >= 0) {
        const char c = 'r';
        [[maybe_unused]] ssize_t n = write(ready_fd, &c, 1);
    }
}

struct Result {
    bool exited = false; // ended by _exit/exit (status valid)
    int status = -1;
    int signal = 0; // ended by this signal
    bool timed_out = false;
    std::string out, err;
    double seconds = 0; // from the start of wait() to the child's end
    pid_t pid = 0;      // the child's process id
    // The child's peak resident memory in kilobytes. A child that runs a program counts it from
    // its start as a copy of the test process, so the figure is at least what the test process
    // held then.
    long peak_kb = 0;
};

class Child {
public:
    // body() runs in the child; its return value is the child's exit status.
    template <class F> explicit Child(F body) {
        int out[2], err[2], ready[2];
        if (pipe(out) != 0 || pipe(err) != 0 || pipe(ready) != 0) std::abort();
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            close(ready[0]);
            close(out[1]);
            close(err[1]);
            ready_fd = ready[1];
            const int status = body();
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(status);
        }
        close(out[1]);
        close(err[1]);
        close(ready[1]);
        out_ = out[0];
        err_ = err[0];
        ready_ = ready[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_, ready_})
            if (fd >= 0) close(fd);
    }

    pid_t pid() const { return pid_; }

    // True once the child has called signal_ready() within the timeout.
    bool wait_ready(double timeout_seconds) {
        pollfd p{ready_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout_seconds * 1000)) <= 0) return false;
        char c;
        return read(ready_, &c, 1) == 1;
    }

    void send(int sig) { kill(pid_, sig); }

    // Collects the output and waits for the end; a child still running at the timeout is killed.
    Result wait(double timeout_seconds) {
        Result r;
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::duration<double>(timeout_seconds);
        bool out_open = true, err_open = true;
        while (out_open || err_open) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                r.timed_out = true;
                kill(pid_, SIGKILL);
                break;
            }
            pollfd p[2] = {{out_open ? out_ : -1, POLLIN, 0}, {err_open ? err_ : -1, POLLIN, 0}};
            if (poll(p, 2, static_cast<int>(left)) < 0) continue;
            char buffer[4096];
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    (i == 0 ? out_open : err_open) = false;
                } else {
                    (i == 0 ? r.out : r.err).append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        int status = 0;
        rusage usage{};
        while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        r.peak_kb = usage.ru_maxrss;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (WIFEXITED(status)) {
            r.exited = true;
            r.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            r.signal = WTERMSIG(status);
        }
        // A test may only look at the exit status, which a report shares with a clean error.
        for (const char* mark :
             {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: "})
            if (r.err.find(mark) != std::string::npos)
                ADD_FAILURE() << "a sanitizer reported in child process " << pid_ << ":\n"
                              << r.err;
        return r;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1, ready_ = -1;
    bool reaped_ = false;
};

} // namespace test_child
