#include "tov_reader.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tovtest {

TovReader::TovReader(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int32_t TovReader::word(long address) const {
    const long slot = (address - 1) / 127 + 1;
    const long w = address - (slot - 1) * 127;
    const std::size_t at = static_cast<std::size_t>((slot - 1) * 512 + (w - 1) * 4);
    if (at + 4 > data_.size()) throw std::out_of_range("word beyond the file");
    const std::uint32_t u = std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8 |
                            std::uint32_t(data_[at + 2]) << 16 | std::uint32_t(data_[at + 3]) << 24;
    return static_cast<std::int32_t>(u);
}

std::string TovReader::text(long address, int nchars) const {
    std::string s;
    for (int k = 0; k < nchars; ++k) {
        const std::uint32_t w = static_cast<std::uint32_t>(word(address + k / 4));
        s += static_cast<char>((w >> (8 * (k % 4))) & 0xFF);
    }
    return s;
}

std::vector<std::int32_t> TovReader::words(long address, int n) const {
    std::vector<std::int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(word(address + i));
    return v;
}

int TovReader::hash(const std::string& path, int nhash) {
    int nbits = 9;
    while (nbits < 14 && (1 << nbits) < nhash) ++nbits;
    std::string bits;
    for (unsigned char c : path + std::string(2, '\0'))
        for (int b = 7; b >= 0; --b) bits += ((c >> b) & 1) ? '1' : '0';
    const int groups = (8 * static_cast<int>(path.size()) + nbits - 1) / nbits;
    long acc = 0;
    for (int g = 0; g < groups; ++g)
        acc ^= std::stol(
            bits.substr(static_cast<std::size_t>(g * nbits), static_cast<std::size_t>(nbits)),
            nullptr, 2);
    return static_cast<int>(acc % nhash) + 1;
}

int TovReader::first_bin(int h) const {
    if (perm(16) == 1) return word(69 + h);
    return perm(20) + (h - 1) * perm(19);
}

Entry TovReader::entry_at(int bin_address, int j) const {
    Entry e;
    e.bin_address = bin_address;
    e.position = j;
    const long a = bin_address + j - 1;
    e.status = word(a);
    const int npath = word(a + 1);
    const int nw = (npath - 1) / 4 + 1;
    e.path = text(a + 2, npath);
    e.info = word(a + nw + 2);
    e.uhead = word(a + nw + 3);
    e.data = word(a + nw + 4);
    e.logical = word(a + nw + 5);
    e.type = word(a + nw + 6);
    e.tag = text(a + nw + 7, 8);
    e.hash = word(a + nw + 9);
    return e;
}

bool TovReader::find(const std::string& path, Entry& entry) const {
    const int h = hash(path, perm(15));
    int bin = first_bin(h);
    for (int guard = 0; bin != 0 && guard < 100000; ++guard) {
        int j = 1;
        while (j <= 125) {
            const int status = word(bin + j - 1);
            if (status == 0) return false;
            if (status == -1) break;
            Entry e = entry_at(bin, j);
            if ((status == 1 || status == 11) && e.path == path) {
                entry = e;
                return true;
            }
            j += (static_cast<int>(e.path.size()) - 1) / 4 + 1 + 11;
        }
        if (j > 125) return false;
        bin = word(bin + 125);
    }
    return false;
}

std::vector<Entry> TovReader::all_entries() const {
    std::vector<Entry> out;
    for (int h = 1; h <= perm(15); ++h) {
        int bin = first_bin(h);
        for (int guard = 0; bin != 0 && guard < 100000; ++guard) {
            int j = 1;
            bool next = false;
            while (j <= 125) {
                const int status = word(bin + j - 1);
                if (status == 0) break;
                if (status == -1) {
                    next = true;
                    break;
                }
                Entry e = entry_at(bin, j);
                if (status == 1 || status == 11) out.push_back(e);
                j += (static_cast<int>(e.path.size()) - 1) / 4 + 1 + 11;
            }
            bin = next ? word(bin + 125) : 0;
        }
    }
    return out;
}

InfoBlock TovReader::info(int a) const {
    InfoBlock b;
    b.flag = word(a);
    b.status = word(a + 1);
    const int npath = word(a + 2);
    const int nw = (npath - 1) / 4 + 1;
    b.path = text(a + 3, npath);
    // Word k of the block is at a + k - 1.
    auto w = [&](int k) { return word(a + k - 1); };
    b.data_address = w(nw + 6);
    b.data_length = w(nw + 7);
    b.logical = w(nw + 8);
    b.version = w(nw + 9);
    b.program = text(a + nw + 9, 6);
    b.date = text(a + nw + 11, 7);
    b.time = text(a + nw + 13, 8);
    b.tag = text(a + nw + 15, 8);
    b.type = w(nw + 18);
    b.series = w(nw + 19);
    b.quality = w(nw + 20);
    b.ihead_address = w(nw + 21);
    b.ihead_length = w(nw + 22);
    b.chead_address = w(nw + 23);
    b.chead_length = w(nw + 24);
    b.uhead_address = w(nw + 25);
    b.uhead_length = w(nw + 26);
    b.precision = w(nw + 27);
    return b;
}

} // namespace tovtest
