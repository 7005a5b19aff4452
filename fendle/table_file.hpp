// The property-table file: everything the geometry preprocessor computed, in one little-endian
// byte stream without record markers, read back by the unsteady engine and, for its first
// blocks, by the time-series writer. Blocks in file order:
//
//   1  I4 10, I4 31, I4 2006 (identification)
//   2  R4 the run options' second value ("SE DIST")
//   3  I4 the tenth word of the first node of reach 1's node data (its friction method)
//   4  L4 metric run
//   5  I4 NXS
//   6  NXS property tables (100 + 28 NPTS bytes each)
//   7  I4 NREACH, I4 NROW
//   8  NREACH reach connections
//   9  NREACH x (A16 river, A16 reach)
//   10 I4 NSA, I4 NSA, 1..NSA
//   11 NSA storage areas (areas and volumes x 43560)
//   12 I4 NIB, I4 NCRV, NIB internal boundary conditions (1856 bytes), NCRV weir records (4060)
//   13 I4 0, NIB x I4 0
//   14 NROW x (ILEFT, IHIGH, IDIA, ROWGRP)
//   15 NGRP + PTR, NLIST + ICSP, IRIGHT, ROWPT (to the last point), SAROW
//   16 the rating-curve families
//   17 I4 NNODE and the four node maps
//   18 the storage areas' output descriptions
#pragma once

#include "fendle/property_table.hpp"
#include "runtime/array.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Fixed values of the file.
inline constexpr std::int32_t TABLE_FILE_ID[3] = {10, 31, 2006};
inline constexpr Real TABLE_MARKER = 9999;          // after each section's header texts
inline constexpr Real ACRE_FEET = 43560;            // storage-area areas and volumes
inline constexpr std::size_t PATHNAME_LENGTH = 511; // texts of the storage-area descriptions

// The bytes of the file, appended item by item and written to its unit.
class TableWriter {
public:
    TableWriter(int unit, std::string file) : unit_(unit), file_(std::move(file)) {}
    void i4(std::int32_t v);
    void r4(Real v); // a 4-byte real; 3.4e38 for a value that is not one
    void r8(Real v); // the 4-byte value widened to 8 bytes
    void l4(bool v);
    void text(std::string_view t, std::size_t n); // exactly n bytes, blank-padded
    void bytes(const unsigned char* p, std::size_t n);
    // Writes what is buffered; a failed write stops the run naming the file.
    void flush();
    std::int64_t size() const { return offset_ + static_cast<std::int64_t>(buf_.size()); }

private:
    void room(std::size_t n);
    int unit_;
    std::string file_;
    std::vector<unsigned char> buf_;
    std::int64_t offset_ = 0;
};

// Converts the letters a to z of TEXT to upper case in place.
void UPCASE(std::string& text);

// Writes blocks 1 to 18 on UNIT from its start.
void WTABLE(int unit, const JobControl& job, const Vec1<PropTableRecord>& tables,
            const Vec1<ReachRecord>& reaches, Vec1<RcFamilyRecord>& families);
void WRITE_IBC(TableWriter& w);
void WRITE_RC(TableWriter& w, int NFAM, Vec1<RcFamilyRecord>& families);
