// The layout of the property-table file, known here once for its writer (fendle/table_file) and
// its two readers (the unsteady engine's table reader and the results writer): a little-endian
// byte stream without record markers. Blocks in file order:
//
//   1  I4 10, I4 31, I4 2006 (identification)
//   2  R4 the run options' second value ("SE DIST")
//   3  I4 the tenth word of the first node of reach 1's node data (its friction method); both
//      readers take these 4 bytes as a real and use them for nothing
//   4  L4 metric run
//   5  I4 NXS
//   6  NXS section records (SECTION_FIXED_BYTES + SECTION_POINT_BYTES x NPTS bytes each)
//   7  I4 NREACH, I4 NROW
//   8  NREACH reach connections
//   9  NREACH x (A16 river, A16 reach)
//   10 I4 NSA, I4 NSA, 1..NSA
//   11 NSA storage areas (the model's acres and acre-feet times SQUARE_FEET_PER_ACRE, in metric
//      and US runs alike)
//   12 I4 NIB, I4 NCRV, NIB internal boundary conditions (1856 bytes), NCRV weir records (4060)
//   13 I4 0, NIB x I4 0
//   14 NROW x (ILEFT, IHIGH, IDIA, ROWGRP)
//   15 NGRP + PTR, NLIST + ICSP, IRIGHT, ROWPT (to the last point), SAROW
//   16 the rating-curve families
//   17 I4 NNODE and the four node maps
//   18 the storage areas' output descriptions
//
// Blocks 1-5 (the file header) and the section records of block 6 are read by both readers, so
// their decoding lives here too; each reader reads the bytes and reports a short or damaged
// file in its own program's words.
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string>

namespace TBL {

// Blocks 1 to 5.
inline constexpr std::int32_t FILE_ID[3] = {10, 31, 2006};
inline constexpr int HEADER_BYTES = 28; // three I4, R4, I4, L4, I4 NXS

// A section record of block 6: I4 NPTS, A8 station, A32 text, R4 marker, the header reals,
// NPTS points of POINT_VALUES reals, R4 minimum overbank elevation, I4 flow-roughness table,
// I4 seasonal-roughness table, R4 loss for positive flow, R4 loss for negative flow.
inline constexpr float MARKER = 9999; // after each section's texts
inline constexpr int STATION_LENGTH = 8;
inline constexpr int TEXT_LENGTH = 32;
inline constexpr int POINTS_MIN = 1; // what the writer makes of a section
inline constexpr int POINTS_MAX = 120;
// The header reals, in file order.
inline constexpr int MIN_ELEVATION = 1; // minimum elevation for flow
inline constexpr int START_ELEVATION = 2;
inline constexpr int PILOT_TOP = 3; // unset when the table does not start at a pilot channel
inline constexpr int SLOT_WIDTH = 4;
inline constexpr int LAST_USEFUL = 5; // unset for an open section
inline constexpr int INCREMENT = 6;
inline constexpr int CHANNEL_LENGTH = 7;
inline constexpr int OVERBANK_LENGTH = 8;
inline constexpr int HEADER_REALS = 8;
// The values of a point, in file order.
inline constexpr int CHANNEL_AREA = 1;
inline constexpr int OVERBANK_AREA = 2; // left + right overbank
inline constexpr int STORAGE_AREA = 3;
inline constexpr int CHANNEL_CONVEYANCE = 4;
inline constexpr int OVERBANK_CONVEYANCE = 5; // left + right overbank
inline constexpr int TOP_WIDTH = 6;
inline constexpr int ALPHA = 7;
inline constexpr int POINT_VALUES = 7;
inline constexpr int SECTION_FIXED_BYTES =
    4 + STATION_LENGTH + TEXT_LENGTH + 4 + 4 * HEADER_REALS + 4 + 4 + 4 + 4 + 4;
inline constexpr int SECTION_POINT_BYTES = 4 * POINT_VALUES;
static_assert(SECTION_FIXED_BYTES == 100 && SECTION_POINT_BYTES == 28);
constexpr int section_bytes(int npts) {
    return SECTION_FIXED_BYTES + SECTION_POINT_BYTES * npts;
}

// Block 9 and the storage-area names of block 11.
inline constexpr int NAME_LENGTH = 16;
inline constexpr int SA_CONNECTIONS_MAX = 10; // reach-end entries of one storage area
inline constexpr int SA_CURVE_POINTS_MAX = 100;
// Block 16: the limits of a rating-curve family, and the three groups of four zeros and a marker
// after each family's values.
inline constexpr int FREE_POINTS_MAX = 120;
inline constexpr int CURVES_MAX = 60;
inline constexpr int CURVE_POINTS_MAX = 250;
inline constexpr int FAMILY_TAIL_GROUPS = 3;
inline constexpr int FAMILY_TAIL_ZEROS = 4;
// Block 18: texts of the storage-area descriptions.
inline constexpr int PATHNAME_LENGTH = 511;

} // namespace TBL

// Blocks 1 to 5 as written.
struct TableFileHeader {
    Fix1<std::int32_t, 3> id{};
    float run_option = 0;            // block 2
    std::int32_t node_word = 0;      // block 3, as the writer wrote it
    std::int32_t metric_word = 0;    // block 4, a logical word (true = -1)
    std::int32_t sections = 0;       // block 5, NXS
    float node_word_as_real() const; // block 3 as the readers take it
};
// Why the unsteady engine cannot look a section's properties up in its table, which it addresses
// by one division by the stage step and interpolates between two rows: "has 1 rows with a stage
// step of 1.000000: at least 2 rows and a positive step are needed"; empty when it can. The
// preprocessor asks it of every table before it writes the file, the engine of every table read.
namespace TBL {
std::string section_table_fault(std::int32_t npts, float increment);
}

// Decodes TBL::HEADER_BYTES bytes.
void decode_table_header(const unsigned char* bytes, TableFileHeader& h);

// A section record of block 6 as written.
struct SectionRecord {
    std::int32_t npts = 0;
    Text<TBL::STATION_LENGTH> station;
    Text<TBL::TEXT_LENGTH> text;
    float marker = 0;
    Fix1<float, TBL::HEADER_REALS> header{};
    Fix2<float, TBL::POINTS_MAX, TBL::POINT_VALUES> value{}; // (point, value)
    float min_ob_elev = 0;
    std::int32_t flow_table = 0, season_table = 0;
    float loss_positive = 0, loss_negative = 0;
};
// The NPTS at the start of a section record (its first 4 bytes). A reader checks it against
// what it can hold before it reads the rest of the record.
std::int32_t decode_section_points(const unsigned char* bytes);
// Decodes the TBL::section_bytes(npts) - 4 bytes of a section record that follow its NPTS,
// for an NPTS in 0..TBL::POINTS_MAX; false (and nothing decoded) for any other NPTS.
bool decode_section_body(const unsigned char* bytes, std::int32_t npts, SectionRecord& r);
