// Everything a caller of the time-series database library uses: the file table, opening and
// closing, options and inquiries, lookup and record writing, regular time series and paired
// data, reading records back, and the calendar, date-text, interval and pathname utilities.
#pragma once

#include "tovlib/block_update.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/catalog.hpp"
#include "tovlib/compression.hpp"
#include "tovlib/compression_settings.hpp"
#include "tovlib/date_text.hpp"
#include "tovlib/intervals.hpp"
#include "tovlib/open_close.hpp"
#include "tovlib/paired_data.hpp"
#include "tovlib/parameters.hpp"
#include "tovlib/pathname.hpp"
#include "tovlib/record_read.hpp"
#include "tovlib/record_write.hpp"
#include "tovlib/regular_series.hpp"
#include "tovlib/text_utils.hpp"
#include "tovlib/tov_library.hpp"
