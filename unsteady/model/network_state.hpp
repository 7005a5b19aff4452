// MOD_CCOMP: the network system of the unsteady solver and its per-section work vectors.
//
// Unknowns and rows: for computation cross section k with r = XS_ROW(k), column r - 1 is the
// flow change and column r the stage change of k; the first section's row r - 1 is its reach's
// upstream boundary row, row r the continuity and r + 1 the momentum row of the pair
// (k, k + 1), and the last section's row r its reach's downstream boundary row. Storage area
// s has row and column SA_ROW(s).
//
// Skyline layout: entry (i, j) lies at SKY(DIAG(m) + (i - j)) with m = max(i, j); an entry
// below the diagonal exists when i - j <= LEFT_WIDTH(i), above it when j - i <=
// COLUMN_HEIGHT(j); every other entry is a structural zero. Row i's contiguous band right of
// the diagonal ends at column i + RIGHT_EXTENT(i); the columns beyond it that can hold a
// non-zero are listed in LIST_COLUMN(LIST_START(l) .. LIST_START(l + 1) - 1), l = ROW_LIST(i).
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"

#include <concepts>
#include <cstdint>
#include <string>

namespace MOD_CCOMP {
// An entry of a row right of its diagonal: its column and its position in SKY (0 for a
// structural zero).
struct RightEntry {
    std::int32_t column = 0, place = 0;
};
// A step of the reduction of row i: row k's multiple taken from it. `place` is the position of
// entry (i, k) (the multiplier's numerator); its updates are REDUCE_UPDATE(first .. end - 1).
struct ReducePivot {
    std::int32_t k = 0, place = 0, first = 0, end = 0;
};
// One update of the reduction: entry (i, j) at position `to` takes the multiple of entry (k, j)
// at position `from`.
struct ReduceUpdate {
    std::int32_t from = 0, to = 0;
};
struct Store {
    // Counts.
    std::int32_t N = 0;    // rows and columns
    std::int32_t NSKY = 0; // length of SKY
    std::int32_t NXS = 0;  // computation cross sections
    std::int32_t NXM = 0;  // cross sections of the model data
    std::int32_t NSA = 0;  // storage areas
    std::int32_t NLS = 0;  // entries of LIST_START
    std::int32_t NLC = 0;  // entries of LIST_COLUMN

    // The system.
    Vec1<Real> SKY, RHS, SOLUTION;
    Vec1<std::int32_t> LEFT_WIDTH, COLUMN_HEIGHT, RIGHT_EXTENT, DIAG, ROW_LIST;
    Vec1<std::int32_t> LIST_START, LIST_COLUMN;
    Vec1<std::int32_t> XS_ROW, SA_ROW;
    // Every row's entries right of its diagonal, worked out once from the index arrays for the
    // reduction and the back substitution: row i's band columns (up to RIGHT_EXTENT, within
    // the system) in RIGHT_PART(RIGHT_START(i) .. RIGHT_LISTED(i) - 1), then its listed columns
    // up to RIGHT_START(i + 1) - 1. Emptied when the index arrays are sized again.
    Vec1<RightEntry> RIGHT_PART;
    Vec1<std::int32_t> RIGHT_START, RIGHT_LISTED;
    // The reduction's steps worked out from these for rows up to reduce_last: row i's pivots in
    // REDUCE_PIVOT(REDUCE_START(i) .. REDUCE_START(i + 1) - 1), in the order of k. Emptied with
    // the right parts.
    Vec1<ReducePivot> REDUCE_PIVOT;
    Vec1<ReduceUpdate> REDUCE_UPDATE;
    Vec1<std::int32_t> REDUCE_START;
    std::int32_t reduce_last = 0;

    // Per computation section (NXS).
    Vec1<Real> Z_N, DZ, Q_N, DQ;
    Vec1<R8> Z_N8; // the stage kept in 8 bytes
    Vec1<Real> DZ_CORR, DQ_CORR, DZ_CORR_MIN, DQ_CORR_MIN;
    Vec1<Real> DZ_MIN, DQ_MIN;
    Vec1<Real> DZ_MIN_PREV, DQ_MIN_PREV, DZ_CORR_MIN_PREV, DQ_CORR_MIN_PREV;
    Vec1<Real> DQ_ERROR; // continuity-error volume of each pair (UPDATE_DQ_ERROR)

    // Per model cross section (NXM).
    Vec1<Text<42>> label;        // river, reach and station separated by single blanks
    Vec1<Text<8>> station_label; // the river station alone
    Vec1<Real> DXE;              // effective length from the section to the next
    Vec1<Real> V_AVERAGE;        // the mean velocity at the weighted state
    Vec1<Real> INV_NODE;         // lowest stage a section may take
    Vec1<Real> Z_MAX, Q_AT_Z_MAX, T_Z_MAX;
    Vec1<Real> Q_MAX, Z_AT_Q_MAX, T_Q_MAX;
    Vec1<Real> Z_MIN, Q_AT_Z_MIN, T_Z_MIN;
    Vec1<Real> Q_MIN, Z_AT_Q_MIN, T_Q_MIN;
    Vec1<Real> V_MAX;

    // Per storage area (NSA).
    Vec1<Real> SA_Z_MAX;
    Vec1<Real> SA_DZ, SA_DZ_CORR, SA_DZ_CORR_MIN, SA_DZ_MIN;

    // The unrealistic-value report, kept for the whole run.
    std::int32_t report_count = 0;
    Text<80> last_report_location;
    bool usb457_latch = false;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_CCOMP

// A pass over the sections reads its stores directly once they are known to hold the sections
// it visits: each store is checked for entry n (the last visited) once for the pass.
template <class... S> void check_extent(long n, const S&... stores) {
    if (n >= 1) ((void)stores(n), ...);
}

// Allocators, in the order the table reader calls them.
void MD_CCOMP_INIT_NCS(int nxm, int nxs, int nsa);
// The running extremes of the sections back to their starting values (none taken yet).
void MD_CCOMP_CLEAR_EXTREMES();
// The sections' current stages and flows at time T taken into their running extremes.
void MD_CCOMP_TAKE_EXTREMES(Real t);
void MD_CCOMP_INIT_NROW(int n);
// LIST_START with NLS and LIST_COLUMN with NLC entries (the counts the reader stored).
void MD_CCOMP_INIT_NCIDX(int nls);
void MD_CCOMP_INIT_NCSP(int nlc);
void MD_CCOMP_INIT_NSA(int nsa);
void MD_CCOMP_INIT_B(int n);
void MD_CCOMP_INIT_NSKY(int nsky);
// The flow-error correction arrays for N sections.
void MD_DQ_ERROR_FIX_INIT(int n);

// "Cross Section " followed by the river (16), reach (16) and station (8) of section k, from
// its label.
std::string section_location(int k);

// The section of the unsteady network a model node stands for, from the property tables' node
// map (a structure node stands for the last section before it). One rule for a node without
// one (outside the map, or mapped to no section of the network):
// - section_if_any gives 0, for the callers to whom such a node is legitimate (a storage area
//   where a section or a storage area may stand, a location that is simply not reported);
// - section_of stops the run naming the node and the caller's TASK ("and it is TASK."), for
//   the callers that cannot go on without a section. TASK is a text, or a callable that makes
//   it (called only for the message).
int section_if_any(int node);
[[noreturn]] void no_section_stop(int node, const std::string& task);
inline int section_of(int node, const char* task) {
    const int k = section_if_any(node);
    if (k < 1) no_section_stop(node, task);
    return k;
}
template <class Task>
    requires std::invocable<const Task&>
int section_of(int node, const Task& task) {
    const int k = section_if_any(node);
    if (k < 1) no_section_stop(node, task());
    return k;
}
// The section of hydrograph output location I (HY_KIRO::HY_NODE(i)); the reader lets in only
// sections, and one that is not stops the output that needs it.
int hydrograph_section(int i);

// The weighted value of the implicit scheme, VALUE + THETA * CHANGE, in this width: the
// stores' queries below, and the passes over the plain arrays (which count from 0) with
// theta taken once.
inline Real weighted(Real value, Real change, Real theta) {
    return value + theta * change;
}
// Section k's stage and flow at the weighting factor theta between the step's start and the
// current iterate: Z_N(k) + theta * DZ(k) and Q_N(k) + theta * DQ(k).
inline Real weighted_stage(int k) {
    const auto& m = MOD_CCOMP::store();
    return weighted(m.Z_N(k), m.DZ(k), MOD_UN_SETTINGS::store().theta);
}
inline Real weighted_flow(int k) {
    const auto& m = MOD_CCOMP::store();
    return weighted(m.Q_N(k), m.DQ(k), MOD_UN_SETTINGS::store().theta);
}
// Storage area s's weighted stage, SA_Z_N(s) + theta * SA_DZ(s) (its 4-byte stores taken in
// this width).
inline Real weighted_storage_stage(int s) {
    const auto& st = MOD_STORAGE::store();
    return weighted(st.SA_Z_N(s), st.SA_DZ(s), MOD_UN_SETTINGS::store().theta);
}
