// A reader of the computation-level binary file of an unsteady run, written from its layout:
// 4-byte slots numbered from 1 at byte 4 (n - 1), little-endian, records padded with zeros to
// whole slots, header records led by a 32-character name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace binary_test {

// The file as slots.
struct SlotFile {
    std::vector<unsigned char> b;
    explicit SlotFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    long slots() const { return long(b.size() / 4); }
    std::size_t at(long slot) const { return std::size_t(4 * (slot - 1)); }
    std::int32_t i4(long slot) const {
        const std::size_t p = at(slot);
        return std::int32_t(std::uint32_t(b[p]) | std::uint32_t(b[p + 1]) << 8 |
                            std::uint32_t(b[p + 2]) << 16 | std::uint32_t(b[p + 3]) << 24);
    }
    float r4(long slot) const {
        const std::int32_t w = i4(slot);
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    double r8(long slot) const {
        const std::uint64_t lo = std::uint32_t(i4(slot)), hi = std::uint32_t(i4(slot + 1));
        const std::uint64_t w = lo | hi << 32;
        double d;
        std::memcpy(&d, &w, 8);
        return d;
    }
    std::string text(long slot, int n) const {
        return std::string(b.begin() + long(at(slot)), b.begin() + long(at(slot)) + n);
    }
};

// Reads the header records one after the other: every record starts with a 32-character name
// and takes ceil(bytes / 4) slots.
struct HeaderReader {
    const SlotFile& f;
    long slot = 1;
    static std::string name32(const std::string& n) {
        std::string s = n;
        s.resize(32, ' ');
        return s;
    }
    // Expects a record named `name` of `bytes` bytes; returns its first slot after the name.
    long record(const std::string& name, int bytes) {
        EXPECT_EQ(f.text(slot, 32), name32(name)) << "at slot " << slot;
        const long values = slot + 8;
        slot += (bytes + 3) / 4;
        return values;
    }
    std::int32_t integer(const std::string& name) { return f.i4(record(name, 36)); }
    std::string unit(const std::string& name) { return f.text(record(name, 64), 32); }
};

} // namespace binary_test
