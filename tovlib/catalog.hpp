// The catalog of a Tov file: the pathname hash, the hash table (dynamic files) or computed bin
// addresses (stable files), the pathname bins with one entry per record, and the information
// block of each record; lookup, bin allocation, the information block read back and the tags
// of new records (record_write.hpp creates and rewrites records).
//
// A bin entry (NW + 11 words, NW the pathname's word count) holds: status, NPATH, the pathname,
// the information-block address, user-header length, data length, logical data length, record
// type, tag (2 words), hash code, 0. An information block (NW + 28 words) holds: -9753, status,
// NPATH, pathname, 2 reserved words, data address, data length, logical data length, write
// count, program name, date, time, tag, type, series word, quality flag, the addresses and
// lengths of the internal, compression and user headers, precision, 0.
#pragma once

#include "tovlib/tov_library.hpp"

#include <cstdint>
#include <string_view>

namespace TOVCAT {
// Offsets within a bin entry at position J (word J + offset), NW the pathname's word count.
inline int entry_info(int nw) {
    return nw + 2;
}
inline int entry_uhead(int nw) {
    return nw + 3;
}
inline int entry_data(int nw) {
    return nw + 4;
}
inline int entry_logical(int nw) {
    return nw + 5;
}
inline int entry_type(int nw) {
    return nw + 6;
}
inline int entry_tag(int nw) {
    return nw + 7;
}
inline int entry_hash(int nw) {
    return nw + 9;
}
inline int entry_words(int nw) {
    return nw + 11;
}
// Words of an information block (from 1).
inline constexpr int INFO_FLAG_WORD = 1;
inline constexpr int INFO_STATUS = 2;
inline constexpr int INFO_NPATH = 3;
inline constexpr int INFO_PATH = 4;
inline int info_reserved(int nw) {
    return nw + 4;
}
inline int info_data_address(int nw) {
    return nw + 6;
}
inline int info_data_length(int nw) {
    return nw + 7;
}
inline int info_logical(int nw) {
    return nw + 8;
}
inline int info_version(int nw) {
    return nw + 9;
}
inline int info_program(int nw) {
    return nw + 10;
}
inline int info_date(int nw) {
    return nw + 12;
}
inline int info_time(int nw) {
    return nw + 14;
}
inline int info_tag(int nw) {
    return nw + 16;
}
inline int info_type(int nw) {
    return nw + 18;
}
inline int info_series(int nw) {
    return nw + 19;
}
inline int info_quality(int nw) {
    return nw + 20;
}
inline int info_ihead_address(int nw) {
    return nw + 21;
}
inline int info_ihead_length(int nw) {
    return nw + 22;
}
inline int info_chead_address(int nw) {
    return nw + 23;
}
inline int info_chead_length(int nw) {
    return nw + 24;
}
inline int info_uhead_address(int nw) {
    return nw + 25;
}
inline int info_uhead_length(int nw) {
    return nw + 26;
}
inline int info_precision(int nw) {
    return nw + 27;
}
inline int info_words(int nw) {
    return nw + 28;
}
// Entry and block statuses.
inline constexpr int CURRENT = 1;
inline constexpr int CURRENT_LONG = 11;
inline constexpr int SUPERSEDED = -1; // also the entry status "chain continues"
// Error-status values of the lookup and the catalog writers.
inline constexpr int STATUS_PATH_TOO_LONG = 340;
inline constexpr int STATUS_FILE_FULL = 350;
// The word count of a pathname of npath characters.
inline int path_words(int npath) {
    return (npath - 1) / TOVFMT::CHARS_PER_WORD + 1;
}
} // namespace TOVCAT

// The hash code 1..nhash of cpath(1:npath).
void ZHASH(std::string_view cpath, int npath, int nhash, int& ihash);
// Looks cpath(1:npath) up (correcting lower-case letters and control characters in the
// caller's text); found tells whether a current record exists, with its user-header and data
// lengths. The bin and entry it ends on stay current for ZNWRIT and ZOWRIT.
void ZCHECK(Ifltab& ifltab, TextRef cpath, int npath, int& nuhead, int& ndata, bool& found);
// Adds a bin to the chain of the pathname last looked up and makes it the current bin.
void ZNWBIN(Ifltab& ifltab);
// Looks the pathname up and reads its information block into the library's block buffer;
// istat 0, -1 (no such record, or a damaged block), or 3 (reserved field set).
void ZRDINF(Ifltab& ifltab, TextRef cpath, int& nuhead, int& ndata, int& istat);
// The tag of a new record when its writer gave none.
void MAKE_TAG(Ifltab& ifltab, std::string_view cpath, TextRef ctag);
