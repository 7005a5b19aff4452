// Paired data: a table of NCURVE curves of a second variable over NORD ordinates of a first
// variable, stored whole as one record (type 200, 205 for 8-byte values) under its own
// pathname, and read back.
//
// Internal header, 3 x NCURVE + 11 words: NORD, NCURVE, IHORIZ (1 or 2), the units and type of
// the first and of the second variable (8 characters each, words 4-11), and a 12-character
// label per curve (words 12 + 3(i-1) .. 14 + 3(i-1), blank when no labels are stored). Data:
// the NORD x (NCURVE+1) values by columns (ordinates first), two words each for 8-byte values.
#pragma once

#include "runtime/span1.hpp"
#include "tovlib/tov_library.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TOVPD {
inline constexpr int TYPE = 200;
inline constexpr int DOUBLE_TYPE = 205;
inline constexpr int MAX_CURVES = 50;
inline constexpr int FIXED_HEADER_WORDS = 11;
inline constexpr int LABEL_CHARS = 12;
// Statuses of the store.
inline constexpr int NO_ORDINATES = -4;
inline constexpr int BAD_CURVE_COUNT = -5;
// Statuses of the retrieval.
inline constexpr int PARTLY_READ = 1;
inline constexpr int NOT_FOUND = -1;
inline constexpr int NOT_PAIRED_DATA = 20;
} // namespace TOVPD

// Stores the table (values, or the 8-byte dvalues when ldouble). Labels beyond those given are
// blank; with llabel off every label is blank. nuhead below 0 keeps the stored record's user
// header. iplan 1 writes only a new record, 2 only over an existing one. istat 0, -1, -2
// (refused by the plan or write protection), -4, -5, -10, -12, or the file's error status.
void ZSPD(Ifltab& ifltab, std::string_view cpath, int nord, int ncurve, int ihoriz,
          std::string_view c1unit, std::string_view c1type, std::string_view c2unit,
          std::string_view c2type, Span1<const float> values, Span1<const double> dvalues,
          bool ldouble, const std::vector<std::string>& clabel, bool llabel,
          Span1<std::int32_t> iuhead, int nuhead, int iplan, int& istat);
void STORE_PAIRED_DATA_FULL(Ifltab& ifltab, std::string_view cpath, int nord, int ncurve,
                            int ihoriz, std::string_view c1unit, std::string_view c1type,
                            std::string_view c2unit, std::string_view c2type,
                            Span1<const float> values, const std::vector<std::string>& clabel,
                            bool llabel, Span1<std::int32_t> iuhead, int nuhead, int iplan,
                            int& istat);
// The short list: the pathname's first npath characters, labels stored when nlabel is above 0,
// no user header. The arguments named unused are not read.
void STORE_PAIRED_DATA(Ifltab& ifltab, std::string_view cpath, int npath, int nord, int ncurve,
                       int ihoriz, std::string_view c1unit, std::string_view c2unit,
                       std::string_view c1type, std::string_view c2type,
                       const std::vector<std::string>& clabel, int unused1, int nlabel, int unused2,
                       int unused3, int unused4, Span1<const float> values, int unused5,
                       int unused6, int iplan, int& istat);

// Reads a paired-data record: nvals receives the number of values (the stored number when the
// width is kept, at most kvals when it is converted); label is set when a label is not blank.
// istat 0; 1 when the table does not fit kvals; -1 no such record; 20 not paired data; or the
// file's error status.
void ZRPD(Ifltab& ifltab, TextRef cpath, int& nord, int& ncurve, int& ihoriz, TextRef c1unit,
          TextRef c1type, TextRef c2unit, TextRef c2type, Span1<float> values,
          Span1<double> dvalues, bool ldouble, int kvals, int& nvals,
          std::vector<std::string>& clabel, int klabel, bool& label, Span1<std::int32_t> iuhead,
          int kuhead, int& nuhead, int& istat);
void RETRIEVE_PAIRED_DATA_FULL(Ifltab& ifltab, TextRef cpath, int& nord, int& ncurve, int& ihoriz,
                               TextRef c1unit, TextRef c1type, TextRef c2unit, TextRef c2type,
                               Span1<float> values, int kvals, int& nvals,
                               std::vector<std::string>& clabel, int klabel, bool& label,
                               Span1<std::int32_t> iuhead, int kuhead, int& nuhead, int& istat);
// The short list: cpath(1:npath), no user header; nlabel receives ncurve when the record has
// labels, else 0. The arguments named unused are not read.
void RETRIEVE_PAIRED_DATA(Ifltab& ifltab, std::string_view cpath, int npath, int& nord, int& ncurve,
                          int& ihoriz, TextRef c1unit, TextRef c2unit, TextRef c1type,
                          TextRef c2type, std::vector<std::string>& clabel, int klabel, int& nlabel,
                          int unused1, int unused2, int unused3, Span1<float> values, int kvals,
                          int& nvals, int& istat);
