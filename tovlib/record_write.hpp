// Record writing: the catalog entry, information block and space of a new or rewritten record,
// the general record writer that brackets them with the file's lock, and time-pattern series.
#pragma once

#include "tovlib/tov_library.hpp"

#include <cstdint>
#include <string_view>

// Catalog entry, information block and space of a new record (after a ZCHECK that did not
// find it); the caller writes the headers and data at the addresses of the information block.
void ZNWRIT(Ifltab& ifltab, std::string_view cpath, int npath, int nihead, int nchead, int nuhead,
            int ndata);
// Information block, entry and space of a found record with new lengths; it moves to the end
// of the file when it grows.
void ZOWRIT(Ifltab& ifltab, std::string_view cpath, int npath, int nihead, int nchead, int nuhead,
            int ndata);

// Writes a record: internal header, compression header, user header (a negative nuhead keeps
// the stored one, read back into iuhead) and data. iplan 0 writes in any case, 1 only a new
// record, 2 only over an existing one. istat 0; -1 not there with plan 2; -2 there with plan 1
// or write protection; -10 invalid pathname; -11 no data; -12 read-only file; otherwise the
// file's error status.
void ZWRITX(Ifltab& ifltab, TextRef cpath, int npath, const std::int32_t* iihead, int nihead,
            const std::int32_t* ichead, int nchead, std::int32_t* iuhead, int nuhead,
            const std::int32_t* idata, int ndata, int itype, int iplan, int& istat, bool& found);
// A time-pattern series (record type 101) with its units and type texts.
void STORE_TIME_PATTERN(Ifltab& ifltab, TextRef cpath, const std::int32_t* idata, int ndata,
                        std::string_view cunits, std::string_view ctype, std::int32_t* iuhead,
                        int nuhead, int iplan, int& istat);
