// Runs a built program as a user would: in a directory of its own, with its arguments, its
// standard output and error captured. Every end-to-end test starts programs through here.
#pragma once

#include "tests/support/child_process.hpp"
#include "tests/support/model_writer.hpp"

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_run {

namespace fs = std::filesystem;

// Numbers the run directories of one test process.
inline std::atomic<int> run_counter{0};

// An empty directory under the system's temporary directory, unique to this process and run
// (`<tag>_<pid>_<n>`), removed with the object.
class RunDir {
public:
    explicit RunDir(const std::string& tag)
        : path_(fs::temp_directory_path() /
                (tag + "_" + std::to_string(getpid()) + "_" + std::to_string(++run_counter))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    RunDir(const RunDir&) = delete;
    RunDir& operator=(const RunDir&) = delete;
    ~RunDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Runs `program` with `args` in `dir` (its working directory) and waits at most `seconds`.
inline test_child::Result run_program(const std::string& program, const fs::path& dir,
                                      std::vector<std::string> args, double seconds = 120.0) {
    args.insert(args.begin(), program);
    test_child::Child child([&] {
        if (chdir(dir.c_str()) != 0) return 126;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        return 127;
    });
    test_child::Result result = child.wait(seconds);
    result.pid = child.pid();
    return result;
}

// Writes the model as `model.g01` in `dir` and runs the program on it, followed by `extra`
// arguments (a second argument turns the floating-point traps on).
inline test_child::Result run_model(const std::string& program, const RunDir& dir,
                                    const fixture::Model& m, std::vector<std::string> extra = {}) {
    if (!fixture::write_file(m, (dir / "model.g01").string())) {
        test_child::Result failed;
        failed.err = "the model could not be written in " + dir.path().string();
        return failed;
    }
    extra.insert(extra.begin(), "model.g01");
    return run_program(program, dir.path(), std::move(extra));
}

} // namespace test_run
