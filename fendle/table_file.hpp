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
