// Sizing and filling of the network solver's storage from the matrix index of the property-table
// file. The index is checked before the solver addresses anything through it: a damaged file
// must stop the run with a message, never lead the elimination outside its arrays.
#include "unsteady/solver/solver_sizes.hpp"

#include "shell/mod_writ.hpp"
#include "tablefile/table_layout.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/table_index.hpp"
#include "unsteady/model/unsteady_modules.hpp"

#include <algorithm>
#include <string>

namespace {

[[noreturn]] void bad_index(const std::string& what) {
    mwr_fatal({"The matrix index of the property-table file is not consistent:", what,
               "Run the geometry preprocessor again to rebuild the file."});
}

} // namespace

// Each array group is sized before it is filled, and the copies are checked afterwards, because
// filling only copies the numbers and does not yet address the matrix through them.
void RTABLE_SIZE_SOLVER() {
    const MOD_TABLE_INDEX::Store& t = MOD_TABLE_INDEX::store();
    const int nxs = MOD_CXS::store().NXS;
    const int nsa = MOD_STORAGE::store().NSA;
    const int nxm = std::max(nxs, MOD_CXS::store().NJ);
    MD_CCOMP_INIT_NCS(nxm, nxs, nsa);
    MD_CCOMP_INIT_NROW(t.NROW);
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= t.NROW; ++k) {
        m.LEFT_WIDTH(k) = t.ILEFT(k);
        m.COLUMN_HEIGHT(k) = t.IHIGH(k);
        m.DIAG(k) = t.IDIA(k);
        m.ROW_LIST(k) = t.ROWGRP(k);
        m.RIGHT_EXTENT(k) = t.IRIGHT(k);
    }
    MD_CCOMP_INIT_NCIDX(t.NGRP);
    // The starts are NGRP in number but bound only NGRP - 1 lists, since list l ends just before
    // the start of list l + 1.
    for (int g = 1; g <= t.NGRP; ++g) m.LIST_START(g) = t.PTR(g);
    MD_CCOMP_INIT_NCSP(t.NLIST);
    for (int q = 1; q <= t.NLIST; ++q) m.LIST_COLUMN(q) = t.ICSP(q);
    MD_CCOMP_INIT_NSA(nsa);
    for (int s = 1; s <= nsa; ++s) m.SA_ROW(s) = t.SAROW(s);
    // Stops at the smaller of the two counts, as the row check further down does.
    for (int p = 1; p <= std::min(t.NPT, nxs); ++p) m.XS_ROW(p) = t.ROWPT(p);
    MD_CCOMP_INIT_B(t.NB);
    MD_CCOMP_INIT_NSKY(t.NSKY);

    const int n = t.NROW;
    if (t.NB > n)
        bad_index("its highest row " + std::to_string(t.NB) + " exceeds its " + std::to_string(n) +
                  " rows");
    for (int k = 1; k <= n; ++k) {
        // Row k reaches left to column k - LEFT_WIDTH(k) and column k up to row k -
        // COLUMN_HEIGHT(k), so both must stay below k to remain at 1 or more. RIGHT_EXTENT needs
        // no upper limit here because build_right_parts cuts it off at the last column.
        if (m.LEFT_WIDTH(k) < 0 || m.LEFT_WIDTH(k) >= k || m.COLUMN_HEIGHT(k) < 0 ||
            m.COLUMN_HEIGHT(k) >= k || m.RIGHT_EXTENT(k) < 0)
            bad_index("row " + std::to_string(k) + " has a profile outside the matrix");
        // Block k holds column k above the diagonal, the diagonal, then row k to its left, and
        // must start after block k - 1 ends. With row 1 at DIAG 1 and no width, a row 2 of height
        // 1 and width 1 at DIAG 3 fills 2 to 4 and passes; at DIAG 2 it would start at 1 and
        // overlap.
        if (m.DIAG(k) - m.COLUMN_HEIGHT(k) < 1 || m.DIAG(k) + m.LEFT_WIDTH(k) > m.NSKY ||
            (k > 1 && m.DIAG(k) - m.COLUMN_HEIGHT(k) <= m.DIAG(k - 1) + m.LEFT_WIDTH(k - 1)))
            bad_index("row " + std::to_string(k) + " lies outside the skyline vector of " +
                      std::to_string(m.NSKY) + " entries");
        // This must come before the starts are read, as both l and l + 1 index LIST_START.
        const int l = m.ROW_LIST(k);
        if (l < 1 || l >= t.NGRP)
            bad_index("row " + std::to_string(k) + " names list " + std::to_string(l) + " of " +
                      std::to_string(std::max(t.NGRP - 1, 0)));
        // Equal starts are accepted and mean an empty list: 4 and 4 make the loop below run from 4
        // to 3, that is, not at all.
        if (m.LIST_START(l) < 1 || m.LIST_START(l + 1) < m.LIST_START(l) ||
            m.LIST_START(l + 1) - 1 > t.NLIST)
            bad_index("list " + std::to_string(l) + " lies outside the list columns");
        // The reduction takes listed columns as entries right of the diagonal, so each must exceed
        // k.
        for (int q = m.LIST_START(l); q <= m.LIST_START(l + 1) - 1; ++q)
            if (m.LIST_COLUMN(q) <= k || m.LIST_COLUMN(q) > n)
                bad_index("row " + std::to_string(k) + " lists column " +
                          std::to_string(m.LIST_COLUMN(q)));
    }
    // The property tables are addressed by one division and interpolated between two rows.
    const auto& x = MOD_CXS::store();
    // An empty text means the table is accepted; otherwise it becomes the reason in the stop
    // message.
    for (int k = 1; k <= nxs; ++k)
        if (const std::string why = TBL::section_table_fault(x.XS_NPTS(k), x.XS_DZ(k));
            !why.empty())
            mwr_fatal({"The property table of cross section " + std::to_string(k) +
                           " (river station " + std::to_string(x.XS_STATION(k)) + ")",
                       why + ".", "Run the geometry preprocessor again to rebuild the file."});
    // The least row is 2 because a section also owns the flow row just before its stage row.
    for (int p = 1; p <= std::min(t.NPT, nxs); ++p)
        if (m.XS_ROW(p) < 2 || m.XS_ROW(p) > n)
            bad_index("cross section " + std::to_string(p) + " has row " +
                      std::to_string(m.XS_ROW(p)));
    // Unlike a section, a storage area may have row 0.
    for (int s = 1; s <= nsa; ++s)
        if (m.SA_ROW(s) < 0 || m.SA_ROW(s) > n)
            bad_index("storage area " + std::to_string(s) + " has row " +
                      std::to_string(m.SA_ROW(s)));
}
