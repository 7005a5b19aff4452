// A reader of the steady results file written from its layout: 64-byte records of
// little-endian 4-byte values; record 1 the header (nodes, profiles, reaches, records per
// profile), records 3 .. n + 2 the node index (first record of the node's block in profile 1,
// river station, reach name, node type, river name, node name); record k of a node's block in
// profile p at first + (p - 1) x R + k.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace results_test {

struct NodeIndex {
    std::int64_t first = 0;
    std::string station, reach, river, name;
    int type = 0;
};

class ResultsFile {
public:
    explicit ResultsFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes_.size() < 2 * 64) return;
        nodes = i4(1, 1);
        profiles = i4(1, 2);
        reaches = i4(1, 3);
        per_profile = i4(1, 4);
        for (int i = 1; i <= nodes; ++i) {
            NodeIndex n;
            n.first = i4(i + 2, 1);
            n.station = text(i + 2, 4, 8);
            n.reach = text(i + 2, 12, 16);
            n.type = i4(i + 2, 8);
            n.river = text(i + 2, 32, 16);
            n.name = text(i + 2, 48, 16);
            index.push_back(n);
        }
    }
    bool ok() const { return bytes_.size() >= 2 * 64 && nodes > 0; }
    std::size_t records() const { return bytes_.size() / 64; }

    // Value v (1..16) of record `rec` (1-based).
    std::uint32_t word(std::int64_t rec, int v) const {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(at(rec, v));
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    }
    std::int32_t i4(std::int64_t rec, int v) const { return std::int32_t(word(rec, v)); }
    float r4(std::int64_t rec, int v) const {
        const std::uint32_t w = word(rec, v);
        float x = 0;
        std::memcpy(&x, &w, 4);
        return x;
    }
    std::string text(std::int64_t rec, int byte, int n) const {
        const std::size_t off = std::size_t(rec - 1) * 64 + std::size_t(byte);
        if (off + std::size_t(n) > bytes_.size()) return {};
        std::string s(bytes_.data() + off, std::size_t(n));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // Record k of node `node` (1-based) in profile p.
    std::int64_t record(int node, int profile, int k) const {
        return index.at(std::size_t(node - 1)).first + std::int64_t(profile - 1) * per_profile + k;
    }
    // Cross-section values of a node in a profile.
    float ws(int node, int p) const { return r4(record(node, p, 2), 1); }
    float eg(int node, int p) const { return r4(record(node, p, 2), 2); }
    float flow(int node, int p) const { return r4(record(node, p, 2), 5); }
    float crit_ws(int node, int p) const { return r4(record(node, p, 4), 1); }
    int trials(int node, int p) const { return int(r4(record(node, p, 3), 9)); }
    int outcome(int node, int p) const { return int(r4(record(node, p, 3), 10)); }
    // Warning n and note n of a node's record 0 (words 10-11, 14-15 and 12-13).
    bool warning(int node, int p, int n) const {
        static const int words[] = {10, 11, 14, 15};
        return bit(record(node, p, 0), words[(n - 1) / 30], (n - 1) % 30 + 1);
    }
    bool note(int node, int p, int n) const {
        return bit(record(node, p, 0), 12 + (n - 1) / 30, (n - 1) % 30 + 1);
    }
    bool error(int node, int p, int n) const { return bit(record(node, p, 0), 8, n); }
    // The value never written: 3.4e38 (0x7F7FC99E).
    static bool unset(float v) { return v >= 1e38f; }

    int nodes = 0, profiles = 0, reaches = 0, per_profile = 0;
    std::vector<NodeIndex> index;

private:
    const char* at(std::int64_t rec, int v) const {
        static const char zero[4] = {0, 0, 0, 0};
        const std::size_t off = std::size_t(rec - 1) * 64 + std::size_t(v - 1) * 4;
        if (rec < 1 || off + 4 > bytes_.size()) return zero;
        return bytes_.data() + off;
    }
    bool bit(std::int64_t rec, int word, int b) const {
        return ((std::uint32_t(i4(rec, word)) >> b) & 1u) != 0;
    }
    std::vector<char> bytes_;
};

} // namespace results_test
