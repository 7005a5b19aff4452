// Formatted and list-directed text I/O, driven by edit descriptors as the input and output
// formats of the system are written: "(3I8,2L8,7I8)", "(10F8.0)", "(1X,A16,T30,F10.2)".
//
// Supported: A[w], Iw[.m], Fw.d, Ew.d[Ee], ESw.d[Ee], Dw.d, Gw.d[Ee], Lw, nX, Tn, TLn, TRn,
// /, :, quoted literals ('..' and ".."), I0 and F0.d on output, repeat counts on descriptors
// and parenthesised groups, and format reversion (when the list outlasts the format, the next
// record starts at the last parenthesised group, or at the whole format when it has none).
// Output stops at the first data descriptor or colon reached after the last item.
//
// Reads: each statement starts at a new record, and a statement with no items still consumes
// one; blanks in numeric fields are ignored and an all-blank field is zero; an explicit decimal
// point overrides the ".d"; an exponent may follow as E, D or a bare sign ("1.5+3"); a short
// record reads as padded with blanks; L takes T/t or F/f after an optional period (blank is
// false). Writes: a value that does not fit its field is written as asterisks; decimal
// rounding is to nearest with ties away from zero.
//
// Items are passed as arguments: scalars (any integer type, float, double, L4, bool),
// texts (Text<N>, std::string for A on read gives the field width, char buffers through
// rt::chars), and runs of consecutive values (rt::items, rt::values).
//
// Failures return a positive status with last_error() naming the unit or internal text, the
// record, the columns and the record's text (see units.hpp for the codes); end of file is
// IOSTAT_END. A format that cannot be parsed, or an item its descriptor cannot transfer, is
// IOSTAT_FORMAT or IOSTAT_ITEM_TYPE; rt::format(), which has no status to return, ends the
// run on those with a run-time error line.
#pragma once

#include "runtime/format_read.hpp"
#include "runtime/format_write.hpp"
#include "runtime/io_lists.hpp"
