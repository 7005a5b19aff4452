// Little-endian encoders for the binary files: every file the system writes is little-endian
// whatever the host, and values are placed byte by byte, never by casting structs.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace rt {

inline void put_u32le(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline std::uint32_t get_u32le(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void put_i32le(unsigned char* p, std::int32_t v) {
    put_u32le(p, std::uint32_t(v));
}
inline std::int32_t get_i32le(const unsigned char* p) {
    return std::int32_t(get_u32le(p));
}
inline void put_f32le(unsigned char* p, float v) {
    put_u32le(p, std::bit_cast<std::uint32_t>(v));
}
inline float get_f32le(const unsigned char* p) {
    return std::bit_cast<float>(get_u32le(p));
}
inline void put_u64le(unsigned char* p, std::uint64_t v) {
    put_u32le(p, std::uint32_t(v));
    put_u32le(p + 4, std::uint32_t(v >> 32));
}
inline std::uint64_t get_u64le(const unsigned char* p) {
    return std::uint64_t(get_u32le(p)) | std::uint64_t(get_u32le(p + 4)) << 32;
}
inline void put_f64le(unsigned char* p, double v) {
    put_u64le(p, std::bit_cast<std::uint64_t>(v));
}
inline double get_f64le(const unsigned char* p) {
    return std::bit_cast<double>(get_u64le(p));
}

// Conversion of a computed value to a 4-byte real for a file: NaN and values at or above 1e38
// become the no-value marker 3.4e38; nothing becomes an infinity.
inline float to_file_real(double v) {
    if (v != v || v >= 1.0e38) return 3.4e38f;
    if (v < -3.4e38) return -3.4e38f;
    return static_cast<float>(v);
}

} // namespace rt
