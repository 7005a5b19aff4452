#include "results/results_file.hpp"

#include "runtime/array.hpp"
#include "runtime/endian.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Record buffer

void ResultRecord::text(int n, std::string_view t) {
    rt::check_index("results-file text end", 4 * (n - 1) + static_cast<long>(t.size()), 0,
                    RESULTS_RECORD_BYTES);
    std::memcpy(at(n), t.data(), t.size());
}
std::string_view ResultRecord::get_text(int n, int length) const {
    rt::check_index("results-file text end", 4 * (n - 1) + length, 0, RESULTS_RECORD_BYTES);
    return {reinterpret_cast<const char*>(at(n)), static_cast<std::size_t>(length)};
}

// ---------------------------------------------------------------------------------------------
// Record arithmetic

std::int64_t RESULTS_BASE_RECORD(int nodes, int profiles) {
    return std::int64_t(profiles / RESULTS_NAMES_PER_RECORD) + nodes + RESULTS_BASE_MARGIN;
}

std::int64_t RESULTS_FIRST_RECORD(const JobControl& job, int offset) {
    return std::int64_t(job.i(JC::CURRENT_PROFILE) - 1) * job.i(JC::RECORDS_PER_PROFILE) +
           job.i(JC::FIRST_DATA_RECORD) + offset;
}

void locate_node(OutputBlock& loc, const JobControl& job, const NodeRecord& node) {
    set_ob_first(loc, RESULTS_FIRST_RECORD(job, node.result_offset));
    set_ob_prev_first(loc, RESULTS_FIRST_RECORD(job, node.prev_result_offset));
}

NodeOutputCall node_output_call(const JobControl& job, const NodeRecord& node, int section,
                                int kind) {
    NodeOutputCall c;
    U_OP(c.loc);
    U_OP_IB(c.kind);
    U_OP_C(c.ctrl);
    c.loc.lead(OB::SECTION) = section;
    locate_node(c.loc, job, node);
    c.kind.kind(kind) = true;
    return c;
}

int RESULTS_RECORDS_PER_PROFILE(int next_offset) {
    // Record 0 of a block is never written and offsets start at 1: the block holds records 0
    // to next_offset - 1.
    return next_offset;
}

// ---------------------------------------------------------------------------------------------
// Transfers

namespace {

[[noreturn]] void transfer_failed(const char* what, int unit, std::int64_t rec) {
    std::string name = rt::unit_file_name(unit);
    if (name.empty()) name = "(unit " + std::to_string(unit) + " is not open)";
    mwr_fatal(
        {std::string("Error ") + what + " the steady results file at record " + std::to_string(rec),
         name, rt::last_error()});
}

} // namespace

void results_write(int unit, std::int64_t rec, const ResultRecord& r) {
    if (rt::write_direct(unit, static_cast<long>(rec), r.b.data(), r.b.size()) != 0)
        transfer_failed("writing", unit, rec);
}

ResultRecord results_read(int unit, std::int64_t rec) {
    ResultRecord r;
    if (results_read_status(unit, rec, r) != 0) transfer_failed("reading", unit, rec);
    return r;
}

int results_read_status(int unit, std::int64_t rec, ResultRecord& r) {
    return rt::read_direct(unit, static_cast<long>(rec), r.b.data(), r.b.size());
}

// ---------------------------------------------------------------------------------------------
// A node's block in memory

ResultWindow::ResultWindow(int unit, std::int64_t first, int count)
    : unit_(unit), first_(first), count_(std::clamp(count, 0, MAX_RECORDS)) {}

int ResultWindow::slot(std::int64_t rec) const {
    return rec >= first_ && rec < first_ + count_ ? static_cast<int>(rec - first_) : -1;
}

ResultRecord ResultWindow::read(std::int64_t rec) {
    const int k = slot(rec);
    if (k < 0) return results_read(unit_, rec);
    if (!(valid_ & (1u << k))) load(k);
    ResultRecord r;
    r.b = records_[static_cast<std::size_t>(k)];
    return r;
}

void ResultWindow::write(std::int64_t rec, const ResultRecord& r) {
    const int k = slot(rec);
    if (k < 0) {
        results_write(unit_, rec, r);
        return;
    }
    records_[static_cast<std::size_t>(k)] = r.b;
    valid_ |= 1u << k;
    dirty_ |= 1u << k;
}

void ResultWindow::load(int k) {
    static_assert(sizeof(Bytes) == RESULTS_RECORD_BYTES);
    const std::uint32_t all = count_ >= 32 ? ~0u : (1u << count_) - 1;
    long failed = 0;
    // The file's records go straight into the slots when none is held yet; otherwise beside
    // them, so that the records written meanwhile stay.
    std::array<Bytes, MAX_RECORDS> file;
    Bytes* into = valid_ == 0 ? records_.data() : file.data();
    if (rt::read_direct_run(unit_, static_cast<long>(first_), count_, into, RESULTS_RECORD_BYTES,
                            failed) == 0) {
        if (into == file.data())
            for (int j = 0; j < count_; ++j)
                if (!(valid_ & (1u << j))) records_[std::size_t(j)] = file[std::size_t(j)];
        valid_ = all;
        return;
    }
    // Some record of the block cannot be read: the record asked for is read on its own, after
    // the records written so far, and a failure ends the run naming it, as a transfer of that
    // record alone would.
    flush();
    records_[static_cast<std::size_t>(k)] = results_read(unit_, first_ + k).b;
    valid_ |= 1u << k;
}

void ResultWindow::flush() {
    static_assert(sizeof(ResultRecord) == RESULTS_RECORD_BYTES);
    for (int k = 0; k < count_;) {
        if (!(dirty_ & (1u << k))) {
            ++k;
            continue;
        }
        int end = k;
        while (end < count_ && (dirty_ & (1u << end))) ++end;
        long failed = 0;
        if (rt::write_direct_run(unit_, static_cast<long>(first_ + k), end - k,
                                 &records_[static_cast<std::size_t>(k)], RESULTS_RECORD_BYTES,
                                 failed) != 0)
            transfer_failed("writing", unit_, failed);
        k = end;
    }
    dirty_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Flag words

void pack_flag_words(const MSG_FLAGS& flags, FlagWords& words) {
    I4 err = 0;
    Fix1<I4, N_WARNING_WORDS> warn;
    Fix1<I4, N_NOTE_WORDS> note;
    F_PACK(flags, err, warn, note);
    words(FW::ERROR) = err;
    words(FW::ERROR_2) = 0;
    words(FW::WARN_1) = warn(1);
    words(FW::WARN_31) = warn(2);
    words(FW::NOTE_1) = note(1);
    words(FW::NOTE_31) = note(2);
    words(FW::WARN_61) = warn(3);
    words(FW::WARN_91) = warn(4);
}

void unpack_flag_words(const FlagWords& words, MSG_FLAGS& flags) {
    // The unpacking consumes the words it is given: it works on copies.
    I4 err = words(FW::ERROR);
    Fix1<I4, N_WARNING_WORDS> warn;
    Fix1<I4, N_NOTE_WORDS> note;
    warn(1) = words(FW::WARN_1);
    warn(2) = words(FW::WARN_31);
    warn(3) = words(FW::WARN_61);
    warn(4) = words(FW::WARN_91);
    note(1) = words(FW::NOTE_1);
    note(2) = words(FW::NOTE_31);
    F_UNPACK(flags, err, warn, note);
}

void put_flag_words(ResultRecord& r, const FlagWords& words) {
    for (int k = 1; k <= FW::WORDS; ++k) r.i4(7 + k, words(k));
}

FlagWords get_flag_words(const ResultRecord& r) {
    FlagWords w;
    for (int k = 1; k <= FW::WORDS; ++k) w(k) = r.get_i4(7 + k);
    return w;
}

// ---------------------------------------------------------------------------------------------
// Header

namespace {

// Index record of a node: its first record in profile 1, station, reach name, type, river
// name and node name.
ResultRecord index_record(std::int64_t base, const NodeRecord& node, const Text<8>& station,
                          const Text<16>& reach, const Text<16>& river) {
    ResultRecord r;
    r.i4(1, static_cast<std::int32_t>(base + node.result_offset));
    r.text(2, station.view());
    r.text(4, reach.view());
    r.i4(8, node.type);
    r.text(9, river.view());
    r.text(13, node.node_name.view());
    return r;
}

// The node index (records 3 to nodes + 2), put together in memory and written in runs of
// consecutive records; a record never put keeps the pre-fill.
class NodeIndex {
public:
    NodeIndex(int unit, int nodes)
        : unit_(unit), records_(std::size_t(std::max(nodes, 0))),
          made_(std::size_t(std::max(nodes, 0)), false) {}
    void put(int node, const ResultRecord& r) {
        if (node < 1 || node > int(records_.size())) {
            results_write(unit_, std::int64_t(node) + 2, r);
            return;
        }
        records_[std::size_t(node - 1)] = r;
        made_[std::size_t(node - 1)] = true;
    }
    void write() const {
        static_assert(sizeof(ResultRecord) == RESULTS_RECORD_BYTES);
        const std::size_t n = records_.size();
        for (std::size_t i = 0; i < n;) {
            if (!made_[i]) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < n && made_[end]) ++end;
            long failed = 0;
            if (rt::write_direct_run(unit_, long(i) + 3, long(end - i), &records_[i],
                                     RESULTS_RECORD_BYTES, failed) != 0)
                transfer_failed("writing", unit_, failed);
            i = end;
        }
    }

private:
    int unit_;
    rt::StoreVector<ResultRecord> records_;
    std::vector<bool> made_;
};

} // namespace

void OP_HEAD(OutputBlock& switches, JobControl& job, Vec1<ReachRecord>& reaches) {
    const int unit = RESULTS_UNIT;
    const int nodes = job.i(JC::NODES);
    const int profiles = job.i(JC::PROFILES);
    const int nreach = job.i(JC::REACHES);
    const std::int64_t base = job.i(JC::FIRST_DATA_RECORD);

    // Every record up to the tail of the last profile block reads as "no value" until a
    // writer reaches it.
    ResultRecord fill;
    fill.unset(1, RESULTS_VALUES);
    const std::int64_t last = std::int64_t(switches.lead(OB::TOTAL)) + RESULTS_PREFILL_TAIL;
    if (rt::fill_direct(unit, 1, static_cast<long>(last), fill.b.data(), fill.b.size()) != 0)
        transfer_failed("writing", unit, 1);

    ResultRecord h;
    h.i4(1, nodes);
    h.i4(2, profiles);
    h.i4(3, nreach);
    h.i4(4, job.i(JC::RECORDS_PER_PROFILE));
    h.text(5, Text<12>().view());
    h.r4(8, static_cast<Real>(RESULTS_FILE_VERSION));
    results_write(unit, 1, h);

    ResultRecord title;
    title.text(1, MOD_DATA.title.view());
    results_write(unit, 2, title);

    const Text<8> blank8;
    const Text<16> blank16;
    const int first_in_reaches = nreach >= 1 ? reaches(1).first_node : nodes + 1;
    NodeRecord node;
    NodeIndex index(unit, nodes);
    for (int i = 1; i <= std::min(first_in_reaches - 1, nodes); ++i) {
        MD_NODE(i, node);
        index.put(i, index_record(base, node, blank8, blank16, blank16));
    }
    for (int r = 1; r <= nreach; ++r) {
        ReachRecord& reach = reaches(r);
        for (int i = reach.first_node; i <= reach.last_node; ++i) {
            MD_NODE(i, node);
            index.put(i, index_record(base, node, node.station, node.reach_name, reach.river));
        }
        // Later output reads the reach name in the reach record.
        if (reach.last_node >= reach.first_node) reach.reach_name = node.reach_name;
    }
    index.write();

    // Profile names, four to a record, from the record after the node index. When the count
    // is a multiple of four the last record of the series has no name and keeps its pre-fill.
    const int nrec = profiles / RESULTS_NAMES_PER_RECORD + 1;
    for (int j = 1; j <= nrec; ++j) {
        const int first = RESULTS_NAMES_PER_RECORD * (j - 1) + 1;
        if (first > profiles) break;
        ResultRecord r;
        for (int k = 0; k < RESULTS_NAMES_PER_RECORD && first + k <= profiles; ++k)
            r.text(1 + 4 * k, MOD_PROFILE.name(first + k).view());
        results_write(unit, std::int64_t(nodes) + 2 + j, r);
    }
}

RUN_SUMMARY::Counts RESULTS_FILE_FLAGS(int unit) {
    RUN_SUMMARY::Counts total;
    ResultRecord head;
    if (results_read_status(unit, 1, head) != 0) return total;
    const int nodes = head.get_i4(1), profiles = head.get_i4(2), per_profile = head.get_i4(4);
    // The first record of each node whose block carries flags, from the index.
    std::vector<std::int64_t> firsts;
    for (int i = 1; i <= nodes; ++i) {
        ResultRecord index;
        if (results_read_status(unit, i + 2, index) != 0) break;
        // The index record: I4 first record, A8 station, A16 reach, I4 node type (value 8).
        const int type = index.get_i4(8);
        if (type == NT::LATERAL || type == NT::STORAGE_AREA || type == NT::COUNTED) continue;
        firsts.push_back(index.get_i4(1));
    }
    // A profile's records at a time, in the order they lie in the file, so that each part of
    // the file is fetched once; the last profile first, whose records the unit still holds in
    // memory when the run ends.
    for (int p = profiles; p >= 1; --p) {
        const std::int64_t profile_offset = std::int64_t(p - 1) * per_profile;
        for (const std::int64_t first : firsts) {
            ResultRecord r;
            if (results_read_status(unit, first + profile_offset, r) != 0) continue;
            // A record the computation of the profile did not reach holds the no-value.
            if (r.get_bits(1) == RESULTS_UNSET_BITS) continue;
            const RUN_SUMMARY::Counts c = RUN_SUMMARY::count_words(
                r.get_bits(8), {r.get_bits(10), r.get_bits(11), r.get_bits(14), r.get_bits(15)},
                {r.get_bits(12), r.get_bits(13)});
            total.errors += c.errors;
            total.warnings += c.warnings;
            total.notes += c.notes;
        }
    }
    return total;
}
