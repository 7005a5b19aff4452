/*
 * Loads a whole file into memory once and answers questions about it from those bytes. word()
 * turns a word address into a byte position, and the other lookups are built on it: a pathname is
 * hashed, its chain of bins is walked to an entry, the entry leads to the information block, and
 * that gives the addresses of the four parts that record() collects. The free decode functions
 * then turn those raw words into numbers and texts without touching the file again. After
 * construction the bytes are not changed, so lookups may come in any order.
 */
#include "tov_reader.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tovtest {

// Binary mode keeps the bytes from being translated. A file that can't be opened leaves data_
// empty, and the first word() call then throws.
TovReader::TovReader(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The last 4 bytes of each 512-byte slot are stepped over: address 127 is at byte 504, and address
// 128 is word 1 of slot 2, at byte 512. Addresses start at 1.
std::int32_t TovReader::word(long address) const {
    const long slot = (address - 1) / 127 + 1;
    const long w = address - (slot - 1) * 127;
    const std::size_t at = static_cast<std::size_t>((slot - 1) * 512 + (w - 1) * 4);
    if (at + 4 > data_.size()) throw std::out_of_range("word beyond the file");
    // Joining the bytes by shifts gives the same value whatever the byte order of the host; the
    // unsigned type lets the fourth byte reach the top bit.
    const std::uint32_t u = std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8 |
                            std::uint32_t(data_[at + 2]) << 16 | std::uint32_t(data_[at + 3]) << 24;
    return static_cast<std::int32_t>(u);
}

// Going through word() for each character lets a text run over a slot boundary without picking up
// the unused bytes. Blanks and NULs in the file are kept.
std::string TovReader::text(long address, int nchars) const {
    std::string s;
    for (int k = 0; k < nchars; ++k) {
        const std::uint32_t w = static_cast<std::uint32_t>(word(address + k / 4));
        s += static_cast<char>((w >> (8 * (k % 4))) & 0xFF);
    }
    return s;
}

// A count of 0 reads nothing, so an absent part of a record may have any address.
std::vector<std::int32_t> TovReader::words(long address, int n) const {
    std::vector<std::int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(word(address + i));
    return v;
}

// The group width is the smallest from 9 to 14 bits whose power of two reaches nhash, so 1000
// gives 10 bits. For "A" and nhash 100 the width is 9, the one group is 010000010 = 130, and 130 %
// 100 + 1 = 31.
int TovReader::hash(const std::string& path, int nhash) {
    int nbits = 9;
    while (nbits < 14 && (1 << nbits) < nhash) ++nbits;
    std::string bits;
    // The 16 zero bits complete the last group, which lacks at most 13. The unsigned char keeps
    // characters above 127 from turning negative.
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

// With word 16 equal to 1 the address is looked up in the table, where code 1 is at word 70.
// Otherwise it is calculated: the first bins stand at equal distances of perm(19) words from
// perm(20).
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
    // The pathname is padded to whole words, so 5 characters take 2 words. All later fields are
    // found relative to nw.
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
    // The guard ends the walk if damaged links form a circle.
    for (int guard = 0; bin != 0 && guard < 100000; ++guard) {
        int j = 1;
        while (j <= 125) {
            const int status = word(bin + j - 1);
            // 0 ends the whole chain, while -1 ends this bin and sends the walk to the link in
            // word 126. Both are tested before entry_at(), since no entry follows such a mark.
            if (status == 0) return false;
            if (status == -1) break;
            Entry e = entry_at(bin, j);
            if ((status == 1 || status == 11) && e.path == path) {
                entry = e;
                return true;
            }
            // An entry takes its pathname words plus 11 others: 20 characters give 5 + 11 = 16.
            // Entries with other statuses are stepped over in the same way.
            j += (static_cast<int>(e.path.size()) - 1) / 4 + 1 + 11;
        }
        // The bin ran out without a -1 mark, so its link is not followed.
        if (j > 125) return false;
        bin = word(bin + 125);
    }
    return false;
}

// Makes the same walk as find(), but a 0 status ends just the chain of one hash code and the loop
// goes on with the next. The result is ordered by hash code, then by place in the chain.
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
            // next stays false after a 0 status and after a bin that ran out, so only a -1 mark
            // leads on.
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
    // The pathname ends at word nw + 3 of the block. The numbers below use w() with positions from
    // 1, while the texts take plain addresses, one less: program at a + nw + 9 is word nw + 10,
    // right after version.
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

namespace tovtest {

// On false r is untouched, because find() writes the entry only on a match. An address or length
// that leads past the file makes word() throw instead.
bool TovReader::record(const std::string& path, Record& r) const {
    if (!find(path, r.entry)) return false;
    r.info = info(r.entry.info);
    r.ihead = words(r.info.ihead_address, r.info.ihead_length);
    r.chead = words(r.info.chead_address, r.info.chead_length);
    r.uhead = words(r.info.uhead_address, r.info.uhead_length);
    r.data = words(r.info.data_address, r.info.data_length);
    return true;
}

// The result is 0 to 255, never negative. For n = 6 it is the second byte of the second word. at()
// throws when n lies beyond the array.
int word_byte(const std::vector<std::int32_t>& words, int n) {
    const auto w = static_cast<std::uint32_t>(words.at(static_cast<std::size_t>((n - 1) / 4)));
    return static_cast<int>((w >> (8 * ((n - 1) % 4))) & 0xFF);
}

namespace {

float float_of(std::int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The low word goes first because a little-endian host keeps a double that way; memcpy then takes
// over the bits unchanged.
double double_of(std::int32_t low, std::int32_t high) {
    const std::int32_t pair[2] = {low, high};
    double d;
    std::memcpy(&d, pair, 8);
    return d;
}

// first_word counts from 1, so word 2 starts at byte 5.
std::string words_to_text(const std::vector<std::int32_t>& words, int first_word, int nchars) {
    std::string s;
    for (int k = 0; k < nchars; ++k)
        s += static_cast<char>(word_byte(words, (first_word - 1) * 4 + k + 1));
    return s;
}

} // namespace

bool decode_compressed(const std::vector<std::int32_t>& header,
                       const std::vector<std::int32_t>& data, std::vector<double>& values,
                       std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const int nbytes = 4 * static_cast<int>(header.size());
    // Reading outside the header gives -1, which equals no tag, so a walk that leaves the header
    // ends in a failure and not in an exception.
    auto b = [&](int n) { return n >= 1 && n <= nbytes ? word_byte(header, n) : -1; };
    if (b(2) != 16) return fail("format byte");
    int pos = 1;
    const std::string tags = "CDSRE";
    // The walk confirms that the five sections follow each other by their own lengths. The R
    // length has two bytes, at pos + 2 and pos + 4: 44 and 1 make 300. The fields used below are
    // then read at fixed positions.
    for (char tag : tags) {
        if (b(pos) != tag) return fail(std::string("section ") + tag);
        if (tag == 'E') break;
        int length = b(pos + 2);
        if (tag == 'R') length += 256 * b(pos + 4);
        pos += length;
    }
    const int method = b(4);
    std::int32_t nvals = 0;
    for (int k = 0; k < 4; ++k) nvals |= b(5 + k) << (8 * k);
    if (method < 1 || method > 5 || nvals < 1) return fail("method or count");
    // Method is a sum of bits, so 3 is repeats with differences and 5 is repeats with digits. The
    // limit of 5 rules out differences and digits together.
    const bool repeats = method & 1, differences = method & 2, digits = method & 4;
    // The bit map: bit i in header byte 32 + (i-1)/8 + 1.
    auto bit = [&](int i) { return (b(32 + (i - 1) / 8 + 1) >> ((i - 1) % 8)) & 1; };
    // m is the number of values really stored. A 0 bit marks a stored value, a 1 bit a repeat of
    // the one before; value 10 has bit 1 of header byte 34.
    int m = nvals;
    if (repeats) {
        m = 0;
        for (int i = 1; i <= nvals; ++i)
            if (bit(i) == 0) ++m;
    }
    std::vector<double> kept;
    const int dbytes = 4 * static_cast<int>(data.size());
    if (differences) {
        const int w = b(12), precision = b(13) - 10;
        std::int32_t base_bits = 0;
        for (int k = 0; k < 4; ++k) base_bits |= b(16 + k) << (8 * k);
        const float base = float_of(base_bits);
        // Checked before the loop, so short data gives a reason instead of an exception from
        // word_byte().
        if (w * m > dbytes) return fail("codes beyond the data");
        for (int i = 1; i <= m; ++i) {
            long code = 0;
            bool missing = true;
            // The low byte is stored first, so the code is built from the top byte down. Bytes 44
            // and 1 make 300; with precision -2 and base 10 the value is 13. A code with all bytes
            // 255 means missing, -901.
            for (int k = w - 1; k >= 0; --k) {
                const int byte = word_byte(data, w * (i - 1) + 1 + k);
                missing = missing && byte == 255;
                code = code * 256 + byte;
            }
            kept.push_back(missing ? -901.0 : code * std::pow(10.0, precision) + base);
        }
    } else if (digits) {
        if (2 * m > dbytes) return fail("codes beyond the data");
        for (int i = 1; i <= m; ++i) {
            const int c = word_byte(data, 2 * i - 1) + 256 * word_byte(data, 2 * i);
            double v = 0.0;
            // These five codes are taken out first, since by the general rule 1001 would read as
            // 1001 * 10^-15.
            if (c == 1001)
                v = 0.0;
            else if (c == 1002)
                v = 1.0e-37;
            else if (c == 1003)
                v = -1.0e-37;
            else if (c == 1004)
                v = 1.0e37;
            else if (c == 1005)
                v = -1.0e37;
            else {
                // The low 10 bits are the digits and the rest is the exponent plus 15, with 32
                // more for a negative value: 15483 = 15 * 1024 + 123 gives 123, and 48251 = 47 *
                // 1024 + 123 gives -123.
                int e = c / 1024;
                const bool negative = e > 32;
                if (negative) e -= 32;
                v = (c % 1024) * std::pow(10.0, e - 15);
                if (negative) v = -v;
            }
            kept.push_back(v);
        }
    } else {
        if (m > static_cast<int>(data.size())) return fail("kept values beyond the data");
        for (int i = 0; i < m; ++i) kept.push_back(float_of(data[static_cast<std::size_t>(i)]));
    }
    // The caller's values are first changed here, so every failure above leaves them as they were.
    values.clear();
    if (!repeats) {
        values = kept;
        return true;
    }
    std::size_t j = 0;
    for (int i = 1; i <= nvals; ++i) {
        // The first value has nothing before it to repeat, so it is taken from kept whatever its
        // bit. Bits 0 1 1 0 0 with kept a, b, c give a, a, a, b, c.
        if (i == 1 || bit(i) == 0) {
            if (i > 1) ++j;
            values.push_back(kept.at(j));
        } else {
            values.push_back(values.back());
        }
    }
    return true;
}

bool decode_block(const Record& r, SeriesBlock& block, std::string* why) {
    if (r.ihead.size() != 6) {
        if (why) *why = "internal header length";
        return false;
    }
    block.offset = r.ihead[0];
    block.units = words_to_text(r.ihead, 2, 8);
    block.type = words_to_text(r.ihead, 4, 8);
    block.zone = r.ihead[5];
    block.method = r.info.series;
    block.values.clear();
    block.flags.clear();
    const int k = r.info.logical;
    if (r.info.series != 0) {
        if (!decode_compressed(r.chead, r.data, block.values, why)) return false;
        // The count in the compression header has to agree with the logical length of the
        // information block.
        return static_cast<int>(block.values.size()) == k;
    }
    const bool is_double = r.info.type == 105;
    const bool flags = r.info.quality > 0;
    // For 24 values with flags this is 48 words for type float and 72 for double. The exact match
    // keeps the indexes below within the data.
    const std::size_t need = static_cast<std::size_t>(k) * (is_double ? 2 : 1) + (flags ? k : 0);
    if (r.data.size() != need) {
        if (why) *why = "data length";
        return false;
    }
    for (int p = 1; p <= k; ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (is_double) {
            block.values.push_back(double_of(r.data[2 * i - 2], r.data[2 * i - 1]));
            // The flags follow all the values: with k = 3, value 2 is in data[2] and data[3], and
            // its flag in data[7].
            if (flags) block.flags.push_back(r.data[2 * static_cast<std::size_t>(k) + i - 1]);
        } else if (flags) {
            block.values.push_back(float_of(r.data[2 * i - 2]));
            block.flags.push_back(r.data[2 * i - 1]);
        } else {
            block.values.push_back(float_of(r.data[i - 1]));
        }
    }
    return true;
}

bool decode_paired(const Record& r, PairedRecord& p) {
    // Three numbers and four texts of two words each make the 11 words that must be there; labels
    // may be absent.
    if (r.ihead.size() < 11) return false;
    p.nord = r.ihead[0];
    p.ncurve = r.ihead[1];
    p.ihoriz = r.ihead[2];
    p.units1 = words_to_text(r.ihead, 4, 8);
    p.type1 = words_to_text(r.ihead, 6, 8);
    p.units2 = words_to_text(r.ihead, 8, 8);
    p.type2 = words_to_text(r.ihead, 10, 8);
    p.labels.clear();
    // Label i needs three words, the last being 14 + 3 * (i - 1). A header of 17 words therefore
    // gives two labels, even when ncurve is larger.
    for (int i = 1; i <= p.ncurve && static_cast<int>(r.ihead.size()) >= 14 + 3 * (i - 1); ++i)
        p.labels.push_back(words_to_text(r.ihead, 12 + 3 * (i - 1), 12));
    p.values.clear();
    // There is one column more than there are curves: 10 rows and 2 curves make 30 values, or 60
    // words for type 205. Values stay in file order.
    const std::size_t n = static_cast<std::size_t>(p.nord) * static_cast<std::size_t>(p.ncurve + 1);
    const bool is_double = r.info.type == 205;
    if (r.data.size() != n * (is_double ? 2 : 1)) return false;
    for (std::size_t i = 0; i < n; ++i)
        p.values.push_back(is_double ? double_of(r.data[2 * i], r.data[2 * i + 1])
                                     : float_of(r.data[i]));
    return true;
}

} // namespace tovtest
