// Writing the property-table file: everything the geometry preprocessor computed, in the
// layout of fendle/table_layout.hpp, read back by the unsteady engine and, for its first blocks,
// by the time-series writer.
#pragma once

#include "fendle/property_table.hpp"
#include "runtime/array.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"
#include "tablefile/table_layout.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the file, appended item by item and written to its unit; a writer made without
// a unit keeps them (the bytes of a record kept for the file).
class TableWriter {
public:
    TableWriter(int unit, std::string file) : unit_(unit), file_(std::move(file)) {}
    TableWriter() = default;
    // The bytes kept by a writer without a unit, which then holds none.
    std::vector<unsigned char> take() { return std::move(buf_); }
    void i4(std::int32_t v);
    void r4(Real v); // a 4-byte real; UNSET for a value that is not one
    void r8(Real v); // the 4-byte value widened to 8 bytes
    void l4(bool v);
    void text(std::string_view t, std::size_t n); // exactly n bytes, blank-padded
    void bytes(const unsigned char* p, std::size_t n);
    // Writes what is buffered; a failed write stops the run naming the file.
    void flush();
    std::int64_t size() const { return offset_ + static_cast<std::int64_t>(buf_.size()); }

private:
    void room(std::size_t n);
    int unit_ = -1;
    std::string file_;
    std::vector<unsigned char> buf_;
    std::int64_t offset_ = 0;
};

// The property tables of the cross sections as the file holds them: each table is encoded when
// it is computed and kept in the bytes its record takes in the file (TBL::section_bytes of its
// points, some 600 bytes for 20 points, against the 6 kB of a table sized for the most
// points), so that the tables of a long model take the memory of its file.
class SectionTables {
public:
    // The memory a section's table may take: its record with the most points and its keeping.
    static constexpr std::int64_t MOST_BYTES =
        TBL::section_bytes(TBL::POINTS_MAX) + 2 * static_cast<std::int64_t>(sizeof(void*)) +
        static_cast<std::int64_t>(sizeof(std::vector<unsigned char>));
    // N sections, none of them computed.
    void assign(long n);
    long size() const { return static_cast<long>(records_.size()); }
    // The table of section K (1..size()), replacing one kept before.
    void put(long k, const PropTableRecord& table);
    // The record of section K; a section never computed has the record of an empty table.
    void write(TableWriter& w, long k) const;

private:
    std::vector<std::vector<unsigned char>> records_; // empty: never computed
};

// Converts the letters a to z of TEXT to upper case in place.
void UPCASE(std::string& text);

// Writes blocks 1 to 18 on UNIT from its start.
void WTABLE(int unit, const JobControl& job, const SectionTables& tables,
            const Vec1<ReachRecord>& reaches, Vec1<RcFamilyRecord>& families);
void WRITE_IBC(TableWriter& w);
void WRITE_RC(TableWriter& w, int NFAM, Vec1<RcFamilyRecord>& families);
