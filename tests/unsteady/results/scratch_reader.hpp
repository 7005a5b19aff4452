// Test support: the scratch files of an unsteady run opened on their units in a directory of
// the test's own, and readers written from the file layouts: text records as lines,
// unformatted records with their 4-byte length before and after, little-endian words.
#pragma once

#include "runtime/units.hpp"
#include "unsteady/results/output_definitions.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace scratch_test {

namespace fs = std::filesystem;

// One directory per process: the tests of a program run in parallel processes of their own.
inline fs::path dir() {
    static const fs::path d =
        fs::current_path() / ("unsteady_results_scratch_" + std::to_string(::getpid()));
    return d;
}

inline void open_all() {
    fs::create_directories(dir());
    auto open = [](int unit, const char* name, rt::Form form) {
        rt::OpenOptions o;
        o.file = (dir() / name).string();
        o.status = rt::OpenStatus::Replace;
        o.form = form;
        ASSERT_EQ(rt::open_unit(unit, o), 0) << rt::last_error();
    };
    open(UN_SCRATCH::PATHNAMES, "scratch.012", rt::Form::Formatted);
    open(UN_SCRATCH::PLOT_DEFS, "scratch.003", rt::Form::Formatted);
    open(UN_SCRATCH::HYDROGRAPHS, "scratch.001", rt::Form::Unformatted);
    open(UN_SCRATCH::PROFILES, "scratch.023", rt::Form::Formatted);
    open(2000, "scratch.004", rt::Form::Unformatted);
    open(16, "messages.txt", rt::Form::Formatted);
}

inline void close_all() {
    for (int u : {UN_SCRATCH::PATHNAMES, UN_SCRATCH::PLOT_DEFS, UN_SCRATCH::HYDROGRAPHS,
                  UN_SCRATCH::PROFILES, 16, 2000})
        rt::close_unit(u);
}

// Closes the files and removes the directory (the end of a test).
inline void remove_all() {
    close_all();
    std::error_code ec;
    fs::remove_all(dir(), ec);
}

inline std::vector<std::string> lines(const char* name) {
    std::ifstream in(dir() / name);
    std::vector<std::string> out;
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

inline std::vector<double> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    std::string tok;
    while (in >> tok) {
        for (char& c : tok)
            if (c == ',') c = ' ';
        v.push_back(std::stod(tok));
    }
    return v;
}

// The unformatted records of a file: each a byte count, the bytes, the count again.
inline std::vector<std::vector<unsigned char>> records(const char* name) {
    std::ifstream in(dir() / name, std::ios::binary);
    std::vector<unsigned char> all((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    std::vector<std::vector<unsigned char>> out;
    std::size_t at = 0;
    auto word = [&](std::size_t p) {
        return std::uint32_t(all[p]) | std::uint32_t(all[p + 1]) << 8 |
               std::uint32_t(all[p + 2]) << 16 | std::uint32_t(all[p + 3]) << 24;
    };
    while (at + 8 <= all.size()) {
        const std::uint32_t n = word(at);
        EXPECT_LE(at + 8 + n, all.size());
        if (at + 8 + n > all.size()) break;
        out.emplace_back(all.begin() + long(at + 4), all.begin() + long(at + 4 + n));
        EXPECT_EQ(word(at + 4 + n), n) << "trailing length of record " << out.size();
        at += 8 + n;
    }
    EXPECT_EQ(at, all.size());
    return out;
}
inline std::int32_t i4(const std::vector<unsigned char>& r, int word) {
    const std::size_t p = 4 * std::size_t(word - 1);
    return std::int32_t(std::uint32_t(r[p]) | std::uint32_t(r[p + 1]) << 8 |
                        std::uint32_t(r[p + 2]) << 16 | std::uint32_t(r[p + 3]) << 24);
}
inline float r4(const std::vector<unsigned char>& r, int word) {
    const std::int32_t w = i4(r, word);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

} // namespace scratch_test
