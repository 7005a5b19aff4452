// Compression of the blocks of regular time series: the compression header (five tagged
// sections C, D, S, R and E, a file format fixed byte by byte) and the three codings that its
// scheme combines: repeats (a bit map marks values equal to the one before; only the others
// are kept), differences (each value rounded to a decimal resolution and stored as a 1- or
// 2-byte count of steps above a base) and significant digits (a 16-bit code of mantissa and
// decimal exponent).
//
// Header and data are arrays of 4-byte words; byte n of an array is character n of it as
// GET_BYTE and PUT_BYTE address it (byte (n-1) mod 4 of word (n-1)/4+1 of a little-endian word,
// the other way round while the library's byte-order flag is set). All arithmetic on values is
// done in 4-byte reals, rounding halves away from zero.
#pragma once

#include "runtime/span1.hpp"

#include <cstdint>

namespace TOVCOMP {
// Scheme bits: the codings a scheme applies.
inline constexpr int REPEAT = 1;
inline constexpr int DELTA = 2;
inline constexpr int SIGDIGIT = 4;
inline constexpr int MAX_SCHEME = 5;
// Bytes of the header: the format version that follows every section letter, the section
// letters, and the fixed lengths of sections C, D and S and of section R without a bit map.
inline constexpr int FORMAT_VERSION = 16;
inline constexpr int SECTION_C = 'C', SECTION_D = 'D', SECTION_S = 'S', SECTION_R = 'R',
                     SECTION_E = 'E';
inline constexpr int LENGTH_C = 8, LENGTH_D = 13, LENGTH_S = 4, LENGTH_R = 7;
inline constexpr int BASE_BYTES = 4;
inline constexpr int PRECISION_OFFSET = 10;
// Words of a header without a bit map; the bit map starts at its last word.
inline constexpr int FIXED_HEADER_WORDS = 9;
inline constexpr int BITS_PER_MAP_WORD = 32;
// Values that the difference coding stores as missing, and the value they come back as.
inline constexpr float MISSING = -901.0f;
inline constexpr float MISSING_TOO = -902.0f;
// Magnitudes from this on are refused by the difference coding.
inline constexpr float LARGEST_DIFFERENCE_VALUE = 1.0e12f;
inline constexpr int MIN_PRECISION = -6, MAX_PRECISION = 6;
// Special significant-digit codes.
inline constexpr int CODE_ZERO = 1001;
inline constexpr int CODE_TINY = 1002; // 1003 negative
inline constexpr int CODE_HUGE = 1004; // 1005 negative
inline constexpr float TINY_VALUE = 1.0e-37f;
inline constexpr float HUGE_VALUE = 1.0e37f;

// Statuses of the coder.
inline constexpr int TOO_MANY_VALUES = -1101;
inline constexpr int NO_VALUE = -1102;
inline constexpr int BAD_PRECISION = -1103;
inline constexpr int RANGE_TOO_WIDE = -1104;
inline constexpr int BASE_TOO_HIGH = -1105;
inline constexpr int NO_ROOM_FOR_CODES = -1106;
inline constexpr int VALUE_TOO_LARGE = -1108;
inline constexpr int FEWER_THAN_ONE = -1301;
inline constexpr int NO_ROOM = -1302;
inline constexpr int BAD_SCHEME = -1303;
inline constexpr int NO_ROOM_FOR_HEADER = -1304;
inline constexpr int SIGDIGIT_NO_ROOM = -1503;
inline constexpr int SIGDIGIT_NOT_A_NUMBER = -1504;
// Statuses of the decoder: a damaged or foreign header or data.
inline constexpr int HEADER_MISSING = -1601;
inline constexpr int HEADER_VERSION = -1602;
inline constexpr int HEADER_SECTIONS = -1603;
inline constexpr int HEADER_SCHEME = -1701;
inline constexpr int HEADER_COUNT = -1703;
inline constexpr int HEADER_NO_D = -1704;
inline constexpr int HEADER_COUNT_TOO_LARGE = -1705;
inline constexpr int DATA_BEYOND_ROOM = -1706;
inline constexpr int DELTA_SIZE = -2001;
inline constexpr int DELTA_NO_VALUE = -2002;
inline constexpr int DELTA_PRECISION = -2003;
inline constexpr int DELTA_START = -2004;
inline constexpr int DELTA_SHORT_DATA = -2005;
inline constexpr int FIRST_BELOW_ONE = -2101;
inline constexpr int FIRST_NOT_ONE = -2102;
inline constexpr int REPEAT_NO_KEPT = -2201;
inline constexpr int REPEAT_NO_MAP = -2202;
inline constexpr int REPEAT_NO_VALUE = -2203;
inline constexpr int REPEAT_SHORT_MAP = -2204;
inline constexpr int REPEAT_SHORT_DATA = -2205;
inline constexpr int SIGDIGIT_NO_VALUE = -2301;
inline constexpr int SIGDIGIT_START = -2302;
inline constexpr int SIGDIGIT_SHORT_DATA = -2303;
} // namespace TOVCOMP

// What a compression header says.
struct CompressionHeader {
    int scheme = 0;
    int nvals = 0;
    int kept = 0;       // values kept by the repeat coding (the 0 bits of the map)
    int size = 0;       // bytes per difference or significant-digit code
    int size_asked = 0; // the code width the coder was asked for
    int precision = 0;
    bool base_supplied = false;
    float base = 0.0f;
};

// Codes nvals values by the scheme into the header and the data. With the difference coding
// and base_supplied off, base receives the base used; delta_size is the code width asked for
// (0, 1 or 2) and receives the width used. Status 0 or a negative code; after a failure
// neither array may be used.
void COMPRESS_VALUES(Span1<const float> values, int nvals, int scheme, float& base,
                     bool base_supplied, int& delta_size, int precision, Span1<std::int32_t> data,
                     int& data_words, int data_dim, Span1<std::int32_t> header, int& header_words,
                     int header_dim, int& status);
// Rebuilds the values of a header and its compressed data; nvals receives their number. first
// is the first value wanted and must be 1.
void UNCOMPRESS_VALUES(Span1<float> values, int values_dim, int first, int& nvals,
                       Span1<const std::int32_t> data, int data_words, int data_dim,
                       Span1<const std::int32_t> header, int header_dim, int& status);

// The stages of the two drivers.
// Bytes 1..33 of the header of a block without repeat coding; header_words receives 9.
void WRITE_COMPRESSION_HEADER(Span1<std::int32_t> header, int scheme, int nvals, int size,
                              int precision, bool base_supplied, float base, int& header_words);
void CHECK_COMPRESSION_HEADER(Span1<const std::int32_t> header, int header_dim, int& status);
void READ_COMPRESSION_HEADER(Span1<const std::int32_t> header, int header_dim, CompressionHeader& h,
                             int& status);
// Kept values of the repeat coding into kept(1..m), bits of the map into the header's bit map.
void REPEAT_COMPRESS(Span1<const float> values, int nvals, Span1<float> kept, int& m,
                     Span1<std::int32_t> map);
void REPEAT_EXPAND(Span1<const float> kept, int m, Span1<const std::int32_t> map, int map_dim,
                   int nvals, Span1<float> values, int& status);
// Difference codes of the n values into the data from byte 1.
void DELTA_COMPRESS(Span1<const float> values, int n, int precision, float& base,
                    bool& base_supplied, int& size, Span1<std::int32_t> data, int data_dim,
                    int& data_words, int& status);
void DELTA_EXPAND(Span1<const std::int32_t> data, int data_words, int start_byte, int n, int size,
                  int precision, float base, Span1<float> values, int& status);
void SIGDIGIT_COMPRESS(Span1<const float> values, int n, Span1<std::int32_t> data, int data_dim,
                       int& data_words, int& status);
void SIGDIGIT_EXPAND(Span1<const std::int32_t> data, int data_words, int start_byte, int n,
                     Span1<float> values, int& status);
// The 16-bit code of one value; -1 for a value that is not a number.
int SIGDIGIT_ENCODE(float value);
// The value of a code; false (value unchanged) for a code below 1024 that means nothing.
bool SIGDIGIT_DECODE(int code, float& value);
// Bit i (from 1) of a byte-packed bit map: read into bit, or written from it.
void BITMAP_BIT(Span1<std::int32_t> map, int i, int& bit, bool read);
int BITMAP_BIT(Span1<const std::int32_t> map, int i);
// True when bit k (0..31) of the word is set; false for k of 32 or more.
bool BIT_TEST(std::int32_t word, int k);
