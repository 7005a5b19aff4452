// The steady results file: a direct-access file of 64-byte little-endian records on unit 8,
// holding a header, the node index, the profile names and, per profile, one block of records
// per node. This header gives the record buffer the writers fill value by value, the record
// arithmetic, the checked transfers and the header writer OP_HEAD.
//
// Values are numbered 1 to 16 within a record (value n occupies bytes 4(n-1) to 4n-1). A
// record is always written whole; a writer starts from a zeroed buffer, so the values it does
// not set are zero bytes, and a record that is read, changed and rewritten keeps the exact bit
// patterns of the values it does not change.
#pragma once

#include "results/output_records.hpp"
#include "runtime/array.hpp"
#include "runtime/endian.hpp"
#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/run_summary.hpp"

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr int RESULTS_UNIT = 8;
inline constexpr int RESULTS_RECORD_BYTES = 64;
inline constexpr int RESULTS_VALUES = 16;
// Version stamped in the header record.
inline constexpr float RESULTS_FILE_VERSION = 4.0f;
// Records pre-filled after the last profile's block.
inline constexpr int RESULTS_PREFILL_TAIL = 20;
// The base record lies this many records beyond the node index and the profile names.
inline constexpr int RESULTS_BASE_MARGIN = 24;
// Profile names per profile-name record.
inline constexpr int RESULTS_NAMES_PER_RECORD = 4;
// Bit pattern of the no-value marker UNSET as a 4-byte real.
inline constexpr std::uint32_t RESULTS_UNSET_BITS = 0x7F7FC99Eu;

// One 64-byte record. A new buffer is all zero bytes.
struct ResultRecord {
    std::array<unsigned char, RESULTS_RECORD_BYTES> b{};

    // Value n as a 4-byte integer, a 4-byte real (the computed value rounded; NaN and unset
    // values become the marker, rt::to_file_real), a logical (-1 / 0) or raw bits. A section's
    // writers set some two hundred values: these are inline.
    void i4(int n, std::int32_t v) { rt::put_i32le(at(n), v); }
    void r4(int n, Real v) { rt::put_f32le(at(n), rt::to_file_real(static_cast<double>(v))); }
    void l4(int n, bool v) { rt::put_i32le(at(n), v ? -1 : 0); }
    void bits(int n, std::uint32_t v) { rt::put_u32le(at(n), v); }
    // Unset values n..m.
    void unset(int n, int m) {
        for (int k = n; k <= m; ++k) bits(k, RESULTS_UNSET_BITS);
    }
    // A text of any length from value n on (blank-padded as it stands).
    void text(int n, std::string_view t);

    std::int32_t get_i4(int n) const { return rt::get_i32le(at(n)); }
    float get_r4(int n) const { return rt::get_f32le(at(n)); }
    bool get_l4(int n) const { return (rt::get_i32le(at(n)) & 1) != 0; }
    std::uint32_t get_bits(int n) const { return rt::get_u32le(at(n)); }
    std::string_view get_text(int n, int length) const;

private:
    unsigned char* at(int n) {
        rt::check_index("results-file value", n, 1, RESULTS_VALUES);
        return b.data() + 4 * (n - 1);
    }
    const unsigned char* at(int n) const {
        rt::check_index("results-file value", n, 1, RESULTS_VALUES);
        return b.data() + 4 * (n - 1);
    }
};

// Record arithmetic. The base record B = profiles / 4 + nodes + 24; record k of the node block
// at offset o in profile p is (p - 1) R + B + o + k.
std::int64_t RESULTS_BASE_RECORD(int nodes, int profiles);
// Record 0 of the node block at `offset` in the job's current profile.
std::int64_t RESULTS_FIRST_RECORD(const JobControl& job, int offset);
// Points LOC at NODE's block: record 0 of it in the job's current profile and in the previous
// one.
void locate_node(OutputBlock& loc, const JobControl& job, const NodeRecord& node);
// The records of one output call for a structure or storage area at NODE: the location of its
// block, with SECTION as the section whose regime record it keeps, the output kind KIND and no
// output control switch set.
struct NodeOutputCall {
    OutputBlock loc;
    OutputKind kind;
    OutputControl ctrl;
};
NodeOutputCall node_output_call(const JobControl& job, const NodeRecord& node, int section,
                                int kind);
// Records per profile: the block ends after the last node's own records. `next_offset` is the
// offset that would follow the last node (its offset plus the records it needs).
int RESULTS_RECORDS_PER_PROFILE(int next_offset);

// Checked transfers on the results unit: a failure ends the run with a message naming the
// file and the record.
void results_write(int unit, std::int64_t rec, const ResultRecord& r);
ResultRecord results_read(int unit, std::int64_t rec);
// A read that reports its status instead (0 on success).
int results_read_status(int unit, std::int64_t rec, ResultRecord& r);

// Writes the header records of the steady results file on unit 8 and fills its data records
// with the no-value marker.
void OP_HEAD(OutputBlock& switches, JobControl& job, Vec1<ReachRecord>& reaches);

// Records of one node's block held in memory while a writer reads and rewrites them one by one
// (a section's writer makes some twenty transfers on its twelve records): the block's records
// come from the file in one transfer when one of them is first read, and those written reach
// the unit in one transfer at flush(). Records outside the block pass straight through. The
// block's records must not be transferred otherwise between the first use and flush(), and
// flush() must come before anything else reads them.
class ResultWindow {
public:
    static constexpr int MAX_RECORDS = 16;
    ResultWindow(int unit, std::int64_t first, int count);
    ResultRecord read(std::int64_t rec);
    void write(std::int64_t rec, const ResultRecord& r);
    void flush();

private:
    int slot(std::int64_t rec) const; // index in the block, or -1 outside it
    void load(int slot);

    int unit_;
    std::int64_t first_;
    int count_;
    std::uint32_t valid_ = 0; // slots whose record is in memory as the file would give it
    std::uint32_t dirty_ = 0; // slots written since the last flush
    // The records' bytes; a slot holds a record only once it is valid (a window is made for
    // every section written, so the slots are not cleared beforehand).
    using Bytes = std::array<unsigned char, RESULTS_RECORD_BYTES>;
    std::array<Bytes, MAX_RECORDS> records_;
};

// A flag set packed into the eight flag words, and back (the words are not changed).
void pack_flag_words(const MSG_FLAGS& flags, FlagWords& words);
void unpack_flag_words(const FlagWords& words, MSG_FLAGS& flags);
// The eight flag words as values 8-15 of a record, and back.
void put_flag_words(ResultRecord& r, const FlagWords& words);
FlagWords get_flag_words(const ResultRecord& r);

// OP_HEAD (op_head.hpp) writes the pre-fill, the header, the title, the node index and the
// profile names; the output block carries the total record count of the file.

// The flags the results file on `unit` holds: those of record 0 of every node's block in every
// profile that a computation wrote (a record left at the no-value is no flag; a lateral
// structure's block, whose record 0 is laid out otherwise, and a storage area's, whose flag
// words are zero, add none). Reads the file's header and index as a reader of its layout would.
RUN_SUMMARY::Counts RESULTS_FILE_FLAGS(int unit);
