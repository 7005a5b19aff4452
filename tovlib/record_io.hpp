// Word reading and writing of an open Tov file through the pool of six record buffers that all
// open files of the process share (locking.hpp locks a file shared by several processes).
//
// Callers address a file as one array of 4-byte words from address 1; the pool moves whole
// 512-byte slots. Errors that no status can carry go to REPORT_LIBRARY_ERROR.
#pragma once

#include "tovlib/tov_library.hpp"

#include <cstdint>

// Copies count words from file address `address` into words; save keeps the buffers read in
// the pool.
void ZGTREC(Ifltab& ifltab, std::int32_t* words, int count, int address, bool save);
// Copies count words from words to the file at `address`. A negative count fills: -1 fills
// |words[0]| zero words (and sets words[0] to 0), -n fills n words with words[0].
void ZPTREC(Ifltab& ifltab, std::int32_t* words, int count, int address, bool save);
// Writes out the modified buffers and releases those numbered from first_buffer (0 means 1).
void ZBDUMP(Ifltab& ifltab, int first_buffer);
// One slot between the file and a buffer; status 0, an error number, or -1 for a short
// transfer. nwords words are byte-reversed when swap is set.
void PHYSICAL_WRITE(int handle, int record, const std::int32_t* buffer, int nwords, int swap,
                    int& status, int& spare);
void PHYSICAL_READ(int handle, int record, std::int32_t* buffer, int nwords, int swap, int& status,
                   int& spare);
// Reads the permanent section into file-table words 36..104.
void ZRDPRM(Ifltab& ifltab, bool save);
