// Test support: the profile arrays of MOD_CCOMP built from a set of entries that may be
// non-zero, the way the geometry preprocessor builds them: left widths and column heights
// from the entries, diagonal positions chained row after row, every row's contiguous band of
// a chosen width, and the in-profile columns beyond it listed per row.
#pragma once

#include "unsteady/solver/skyline.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace sky_test {

using Entries = std::set<std::pair<int, int>>;

// Allocates and fills the index arrays of an n-row system with the given entries (the
// diagonal is always part of it) and row bands of `band` columns right of the diagonal (a
// band below 0: each row's own, up to its last entry, as the preprocessor makes them).
inline void build_profile(int n, const Entries& entries, int band, int nxs = 0, int nsa = 0) {
    MOD_CCOMP::store.reset();
    MD_CCOMP_INIT_NCS(nxs, nxs, nsa);
    MD_CCOMP_INIT_NROW(n);
    auto& m = MOD_CCOMP::store();
    for (auto [i, j] : entries) {
        if (j < i) m.LEFT_WIDTH(i) = std::max(m.LEFT_WIDTH(i), i - j);
        if (j > i) m.COLUMN_HEIGHT(j) = std::max(m.COLUMN_HEIGHT(j), j - i);
    }
    m.DIAG(1) = 1;
    for (int k = 1; k < n; ++k)
        m.DIAG(k + 1) = m.DIAG(k) + m.LEFT_WIDTH(k) + m.COLUMN_HEIGHT(k + 1) + 1;
    std::vector<int> starts, columns;
    std::vector<int> own(static_cast<std::size_t>(n) + 1, 0);
    for (auto [i, j] : entries)
        if (j > i) own[i] = std::max(own[i], j - i);
    for (int i = 1; i <= n; ++i) {
        m.RIGHT_EXTENT(i) = std::min(band < 0 ? own[i] : band, n - i);
        m.ROW_LIST(i) = i;
        starts.push_back(static_cast<int>(columns.size()) + 1);
        for (int j = i + m.RIGHT_EXTENT(i) + 1; j <= n; ++j)
            if (j - i <= m.COLUMN_HEIGHT(j)) columns.push_back(j);
    }
    starts.push_back(static_cast<int>(columns.size()) + 1);
    MD_CCOMP_INIT_NCIDX(static_cast<int>(starts.size()));
    MD_CCOMP_INIT_NCSP(static_cast<int>(columns.size()));
    for (int l = 1; l <= static_cast<int>(starts.size()); ++l) m.LIST_START(l) = starts[l - 1];
    for (int q = 1; q <= static_cast<int>(columns.size()); ++q) m.LIST_COLUMN(q) = columns[q - 1];
    MD_CCOMP_INIT_NSA(nsa);
    MD_CCOMP_INIT_B(n);
    MD_CCOMP_INIT_NSKY(m.DIAG(n) + m.LEFT_WIDTH(n));
}

} // namespace sky_test
