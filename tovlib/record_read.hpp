// Reading records back: a whole record (its internal header, compression header, user header
// and data, each into an array of the caller's size), a record's user header and data in pieces
// over several calls, and the record type of a pathname. Words are returned as stored: nothing
// is uncompressed or converted here.
#pragma once

#include "tovlib/tov_library.hpp"

#include <cstdint>
#include <string_view>

// The three-letter name of a record type code ("RTS", "PD", ...); "UND" for a code not in use.
std::string_view RECORD_TYPE_NAME(int code);

// Reads the record: min(K, N) words of each part into its array; the N arguments receive the
// record's full lengths. iplan 2 keeps quiet about a record that does not exist.
void ZREADX(Ifltab& ifltab, TextRef cpath, std::int32_t* iihead, int kihead, int& nihead,
            std::int32_t* ichead, int kchead, int& nchead, std::int32_t* iuhead, int kuhead,
            int& nuhead, std::int32_t* idata, int kdata, int& ndata, int iplan, bool& lfound);
// Reads up to khead user-header words and kdata data words of the record; a later call with
// the same pathname goes on where this one stopped. nhead and ndata receive the words returned
// by this call; lend is set when all have been returned.
void ZRDBUF(Ifltab& ifltab, TextRef cpath, std::int32_t* ihead, int khead, int& nhead,
            std::int32_t* idata, int kdata, int& ndata, bool& lend, int iplan, bool& lfound);
// The record type of a pathname: the stored record's, or for a pathname not stored the type
// its parts imply (an E part naming a regular interval 100, an irregular one 110, one more for
// a D part beginning "TS-"). ndata receives the stored data length (0 when not found).
void ZDTYPE(Ifltab& ifltab, TextRef cpath, int& ndata, bool& lfound, TextRef cdtype, int& idtype);
