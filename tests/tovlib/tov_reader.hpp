// An independent reader of Tov files for the tests, written from the file layout alone: it
// reads the file's bytes and never calls the library.
//
// Layout: 512-byte slots of 127 little-endian words (bytes 509-512 unused); word address a is
// in slot (a-1)/127+1 at word a-(slot-1)*127; text is 4 characters a word in byte order; the
// permanent section is words 1-69; a dynamic file's hash table is words 70..69+H; a bin is 127
// words with entries (status, NPATH, pathname, info address, user-header length, data length,
// logical length, type, tag x2, hash, 0), the chain link in word 126; an information block is
// -9753, status, NPATH, pathname, then 28 words of description.
//
// Records: the information block gives the address and length of the internal header, the
// compression header, the user header and the data. A block of a regular series (type 100,
// 105 for 8-byte values) has a 6-word internal header (offset, units x2, type x2, time zone) and
// K values, two words each for 8-byte values (low word first), with a flag word per value either
// interleaved (4-byte values) or after all values (8-byte values); a compressed block (method
// 1..5 in the block's method word) has a header of sections C, D, S, R, E and the codes. Paired
// data (type 200, 205): NORD, NCURVE, IHORIZ, four 8-character texts and a 12-character label per
// curve, then NORD x (NCURVE+1) values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tovtest {

struct Entry {
    int status = 0;
    std::string path;
    int info = 0, uhead = 0, data = 0, logical = 0, type = 0, hash = 0;
    std::string tag;
    int bin_address = 0, position = 0;
};

struct InfoBlock {
    int flag = 0, status = 0;
    std::string path;
    int data_address = 0, data_length = 0, logical = 0, version = 0;
    std::string program, date, time, tag;
    int type = 0, series = 0, quality = 0;
    int ihead_address = 0, ihead_length = 0, chead_address = 0, chead_length = 0;
    int uhead_address = 0, uhead_length = 0, precision = 0;
};

// A record's four parts, read by its pathname.
struct Record {
    Entry entry;
    InfoBlock info;
    std::vector<std::int32_t> ihead, chead, uhead, data;
};

// A regular-series block as the layout gives it.
struct SeriesBlock {
    int offset = 0, zone = 0, method = 0;
    std::string units, type;
    std::vector<double> values;
    std::vector<int> flags; // empty when the block keeps none
};

struct PairedRecord {
    int nord = 0, ncurve = 0, ihoriz = 0;
    std::string units1, type1, units2, type2;
    std::vector<std::string> labels; // as many as the header holds
    std::vector<double> values;
};

// Byte n (from 1) of a word array: byte (n-1) mod 4 of the little-endian word (n-1)/4+1.
int word_byte(const std::vector<std::int32_t>& words, int n);
// Decodes a compression header and its codes from the byte layout alone; false (with the reason)
// for a header that does not follow it.
bool decode_compressed(const std::vector<std::int32_t>& header,
                       const std::vector<std::int32_t>& data, std::vector<double>& values,
                       std::string* why = nullptr);
bool decode_block(const Record& record, SeriesBlock& block, std::string* why = nullptr);
bool decode_paired(const Record& record, PairedRecord& paired);

class TovReader {
public:
    explicit TovReader(const std::string& file);
    std::size_t bytes() const { return data_.size(); }
    std::int32_t word(long address) const;
    std::string text(long address, int nchars) const;
    std::int32_t perm(int w) const { return word(w); }
    // The byte at a file offset.
    unsigned char byte(std::size_t offset) const { return data_.at(offset); }
    // The hash code by the rule of the format: XOR of NBITS-bit groups of the pathname's bit
    // string (most significant bit first) followed by two zero bytes, mod H, plus 1.
    static int hash(const std::string& path, int nhash);
    // The first bin of a hash code (0 when it has none).
    int first_bin(int hash_code) const;
    // Walks the chain of a pathname's hash code; the entry with that pathname and status 1 or
    // 11, if any.
    bool find(const std::string& path, Entry& entry) const;
    // Every current entry of the catalog, by walking every hash code's chain.
    std::vector<Entry> all_entries() const;
    InfoBlock info(int address) const;
    std::vector<std::int32_t> words(long address, int n) const;
    // The current record of a pathname with its four parts.
    bool record(const std::string& path, Record& r) const;

private:
    Entry entry_at(int bin_address, int j) const;
    std::vector<unsigned char> data_;
};

} // namespace tovtest
