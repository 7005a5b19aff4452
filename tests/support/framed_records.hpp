// Sequential unformatted records as the programs' scratch and exchange files frame them, written
// for the tests from the layout alone: each record's bytes between two copies of its length, a
// 4-byte little-endian integer; integers, 4-byte reals and logicals (-1 true, 0 false) little
// endian, texts blank-padded to their length.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace framed {

// The bytes of one record.
struct Bytes {
    std::vector<unsigned char> b;
    Bytes& i4(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
        return *this;
    }
    Bytes& r4(float v) {
        std::uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        return i4(static_cast<std::int32_t>(u));
    }
    Bytes& l4(bool v) { return i4(v ? -1 : 0); }
    Bytes& text(const std::string& s, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            b.push_back(static_cast<unsigned char>(k < s.size() ? s[k] : ' '));
        return *this;
    }
};

// Appends the records to a file (created when absent).
inline void append_records(const std::string& file, const std::vector<Bytes>& records) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    for (const Bytes& r : records) {
        Bytes length;
        length.i4(static_cast<std::int32_t>(r.b.size()));
        out.write(reinterpret_cast<const char*>(length.b.data()), 4);
        out.write(reinterpret_cast<const char*>(r.b.data()),
                  static_cast<std::streamsize>(r.b.size()));
        out.write(reinterpret_cast<const char*>(length.b.data()), 4);
    }
}

} // namespace framed
