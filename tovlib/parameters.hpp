// Library options and inquiries: ZSET changes one library-wide setting named by a 4-character
// flag ("MUNIT", "MLEVEL", "PRGN", the requests for the next open, the description of the next
// record written ...); ZINQIR answers one question about the library, an open file or the
// record last looked up.
#pragma once

#include "tovlib/tov_library.hpp"

#include <string_view>

void ZSET(std::string_view cflag, std::string_view cstr, int numb);
void ZINQIR(Ifltab& ifltab, std::string_view cflag, TextRef calpha, int& inumb);
