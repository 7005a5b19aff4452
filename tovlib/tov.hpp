// Everything a caller of the time-series database library uses: the file table, opening and
// closing, options and inquiries, lookup and record writing, and the calendar, date-text,
// interval and pathname utilities.
#pragma once

#include "tovlib/calendar.hpp"
#include "tovlib/catalog.hpp"
#include "tovlib/date_text.hpp"
#include "tovlib/intervals.hpp"
#include "tovlib/open_close.hpp"
#include "tovlib/parameters.hpp"
#include "tovlib/pathname.hpp"
#include "tovlib/text_utils.hpp"
#include "tovlib/tov_library.hpp"
