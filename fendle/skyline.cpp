/*
 * Works out which entries of the unsteady network's matrix are stored and where each lies in one
 * packed vector. AMATRX numbers the rows reach by reach, then registers couplings through SKYIDX,
 * which only lengthens ILEFT and IHIGH in the shared PAVO_A_MATRIX store. SKYUP157 and SKY_UN_FLOW
 * stretch certain rows over another row's profile, and SKYDIA turns the final lengths into
 * diagonal positions and off-band lists. The order matters: widening copies the profile as it
 * stands, and positions hold only for the lengths they were summed from. The reach connections
 * must be filled before AMATRX runs.
 */
#include "fendle/skyline.hpp"

#include "fendle/ibc_convert.hpp"
#include "fendle/reach_connections.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_ibc.hpp"
#include "tablefile/ibc_records.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

rt::ModuleStore<PAVO_A_MATRIX::Store> PAVO_A_MATRIX::store;

using PAVO_A_MATRIX::store;

namespace {

void listing(int unit, std::string_view text) {
    if (unit >= 0 && rt::unit_is_open(unit)) rt::write_record_text(unit, text);
}

std::string ib_text(int k) {
    const IbcRec& r = PAVO_IBC::store().IBC_REC(k);
    return "the structure at river station " + std::string(r.STATION.trimmed()) + " (" +
           std::string(r.RIVER.trimmed()) + ", " + std::string(r.REACH.trimmed()) + ")";
}

// The row of storage area s; a storage area without one cannot be coupled.
int sa_row(int s, const std::string& who) {
    auto& m = store();
    const int row = (s >= 1 && s <= static_cast<int>(m.SAROW.size())) ? m.SAROW(s) : 0;
    if (row < 1)
        mwr_fatal({"Storage area " + std::to_string(s) + " is tied to no cross section of a reach:",
                   "the unsteady network has no equation for its stage.",
                   "It is connected to " + who});
    return row;
}

// Returns the stage column of section p, which callers also use as a row number: the continuity
// row of the interval from p to p + 1, or the downstream boundary row when p ends its reach.
int xs_row(int p, const std::string& who) {
    auto& m = store();
    const auto& c = PAVO_CONNECTIONS::store();
    if (p < 1 || p > c.NPT)
        mwr_fatal({"Cross section " + std::to_string(p) +
                       " is not a cross section of the network's reaches;",
                   "it is connected to " + who});
    return m.ROWPT(p);
}

// The top of every column (the first row its profile reaches, j - IHIGH(j)) in a tree of the
// least top over ranges of columns, so that the columns right of a row that reach up to it are
// found without looking at every column beyond it: a widening then costs the columns it finds.
class ColumnTops {
public:
    // Takes the IHIGH values of this moment. A SKYIDX call that lifts a column afterwards must be
    // followed by raise, as in widen, or reaching can miss that column. Leaves beyond NROW keep
    // the largest int, so no search enters them.
    ColumnTops() {
        const auto& m = store();
        while (leaves_ < m.NROW) leaves_ *= 2;
        least_.assign(2 * static_cast<std::size_t>(leaves_), std::numeric_limits<int>::max());
        for (int j = 1; j <= m.NROW; ++j) least_[leaf(j)] = j - m.IHIGH(j);
        for (std::size_t k = leaves_ - 1; k >= 1; --k)
            least_[k] = std::min(least_[2 * k], least_[2 * k + 1]);
    }
    // Calls f(j), j rising, for every column j >= c that reaches up to row c. F may raise the
    // column it is given.
    template <class F> void reaching(int c, const F& f) { visit(1, 1, leaves_, c, f); }
    // Column j now reaches up to row top.
    void raise(int j, int top) {
        // A node is never greater than its children, so once one holds top or less, the nodes over
        // it do too and the climb can stop.
        for (std::size_t k = leaf(j); k >= 1 && least_[k] > top; k /= 2) least_[k] = top;
    }

private:
    std::size_t leaf(int j) const { return static_cast<std::size_t>(leaves_) + j - 1; }
    template <class F> void visit(std::size_t k, int lo, int hi, int c, const F& f) {
        if (hi < c || least_[k] > c) return;
        if (lo == hi) {
            f(lo);
            return;
        }
        const int mid = lo + (hi - lo) / 2;
        // Left half first gives rising j. A raise made by f changes only its own column's leaf and
        // the nodes over it, so the ranges still to come are judged correctly.
        visit(2 * k, lo, mid, c, f);
        visit(2 * k + 1, mid + 1, hi, c, f);
    }
    int leaves_ = 1;
    std::vector<int> least_;
};

// Row u takes row c's profile: its left end and every column that reaches up to row c.
void widen(int u, int c, ColumnTops& tops) {
    auto& m = store();
    if (u < 1 || u > m.NROW || c < 1 || c > m.NROW) return;
    // Row c starts at column c - ILEFT(c). For u = 9, c = 10 and ILEFT(10) = 4 that is column 6,
    // so ILEFT(9) becomes at least 3.
    m.ILEFT(u) = std::max(m.ILEFT(u), u - (c - m.ILEFT(c)));
    // With u above c, every column found gets its top lifted to row u or higher. The tree is
    // updated at once because the next widen call searches the same one.
    tops.reaching(c, [&](int j) {
        SKYIDX(u, j);
        tops.raise(j, j - m.IHIGH(j));
    });
}

[[noreturn]] void table_full(std::string_view what) {
    mwr_fatal({"The network matrix of the unsteady engine does not fit its index arrays:",
               std::string(what)});
}

} // namespace

// The larger of two bounds sizes the arrays: n = 1000 gives nrowmax = 22000 and L = 67000, and
// above n = 6500 the bound 5n + 500 takes over. The zeros matter: ILEFT and IHIGH grow from 0
// through max, and a SAROW of 0 means that the storage area has no row.
void ALLOCATE_A_MATRIX(int n, int m, int nreach) {
    auto& a = store();
    const long nrowmax = std::max(2L * n + 20000, 5L * n + 500);
    const long L = 3 * nrowmax + 1000;
    try {
        for (Vec1<std::int32_t>* v : {&a.ILEFT, &a.IRIGHT, &a.IHIGH, &a.IDIA, &a.PTR, &a.ROWGRP})
            v->assign(L, 0);
        a.ICSP.assign(4 * L + 1000, 0);
        a.ROWPT.assign(nrowmax, 0);
        a.SAROW.assign(std::max(m + SAROW_MIN, 5 * m + 50), 0);
        a.per_reach.assign(std::max(nreach, 0), 0);
    } catch (const std::bad_alloc&) {
        mwr_fatal({"Unable to allocate the index arrays of the network matrix for " +
                   std::to_string(n) + " points"});
    }
    a.NROW = a.NGRP = a.NLIST = 0;
}

// Lengthens the profile just enough to hold (i, j), so couplings may come in any order and more
// than once. (5, 2) makes ILEFT(5) at least 3, (2, 5) makes IHIGH(5) at least 3, and a diagonal
// entry changes nothing. NROW must be set first.
void SKYIDX(int i, int j) {
    auto& m = store();
    if (i < 1 || j < 1 || i > m.NROW || j > m.NROW)
        mwr_fatal({"A coupling of the network matrix at row " + std::to_string(i) + ", column " +
                       std::to_string(j),
                   "lies outside its " + std::to_string(m.NROW) + " rows"});
    if (j < i)
        m.ILEFT(i) = std::max(m.ILEFT(i), i - j);
    else
        m.IHIGH(j) = std::max(m.IHIGH(j), j - i);
}

// U is both the boundary row and the flow column of the reach's first section, so u + 1 is that
// section's stage. IRIGHT is the width of the band right of the diagonal; SKYDIA lists the stored
// columns beyond it. Types 0, 5 and 7 register nothing here, as SKYUP157 widens their rows later.
void SKYUPB(int u, int r) {
    auto& m = store();
    const auto& c = PAVO_CONNECTIONS::store();
    m.IRIGHT(u) = 1;
    switch (c.IUSTYP(r)) {
    case 1:
        SKYIDX(u, u);
        break;
    case 2:
        SKYIDX(u, u);
        // Continuity sums flows, hence the - 1 from stage to flow column. The reach's own end,
        // entry NUCON + 1, is not visited because its flow is column u, registered above.
        for (int j = 1; j <= c.NUCON(r); ++j) SKYIDX(u, m.ROWPT(c.ICS_US(j, r)) - 1);
        break;
    case 3:
        SKYIDX(u, u + 1);
        SKYIDX(u, m.ROWPT(c.ICS_US(1, r)));
        break;
    case 4:
        for (int j = u; j <= u + 3; ++j) SKYIDX(u, j);
        m.IRIGHT(u) = 3;
        break;
    case 6:
        listing(0, rt::list_text(std::string("ILLEGAL UPSTREAM BOUNDARY")));
        mwr_fatal({"ILLEGAL UPSTREAM BOUNDARY", "Reach " + std::to_string(r)});
    default:
        break;
    }
}

// D is the boundary row and the stage column of the reach's last section, so d - 1 is its flow.
// For type 7 only IRIGHT is set here; AMATRX registers storage-area couplings from SA_CONPT.
void SKYDB(int d, int r) {
    auto& m = store();
    const auto& c = PAVO_CONNECTIONS::store();
    m.IRIGHT(d) = 2;
    const int t = c.IDSTYP(r);
    if (t == 5) {
        SKYIDX(d, d - 1);
        for (int j = 1; j <= c.NDCON(r); ++j) SKYIDX(d, m.ROWPT(c.ICS_DS(j, r)) - 1);
    } else if (t == 6) {
        SKYIDX(d, d);
        SKYIDX(d, m.ROWPT(c.ICS_DS(1, r)));
    } else if (t >= 0 && t <= 4) {
        // These ends tie only the section's own flow and stage, so nothing lies right of the
        // diagonal.
        SKYIDX(d, d - 1);
        SKYIDX(d, d);
        m.IRIGHT(d) = 0;
    }
}

// For types 0 and 5 the boundary row takes the profile of the row just below it; for type 7 that
// of the storage area's row, which can lie far down the matrix. Run it after the couplings are
// registered, since ones added later would not be copied.
void SKYUP157() {
    auto& m = store();
    const auto& c = PAVO_CONNECTIONS::store();
    ColumnTops tops;
    for (int r = 1; r <= c.NREACH; ++r) {
        const int t = c.IUSTYP(r);
        if (t != 0 && t != 5 && t != 7) continue;
        const int u = m.ROWPT(c.ICSU(r)) - 1;
        const int col =
            t == 7 ? sa_row(c.ICS_US(1, r), "reach " + std::to_string(r)) : m.ROWPT(c.ICSU(r));
        widen(u, col, tops);
    }
}

// Row u is the momentum row of the interval that starts at UP_POINT2, and it takes the profile of
// the row below. With ROWPT = 4, row 5 takes the profile of row 6.
void SKY_UN_FLOW() {
    auto& m = store();
    const PAVO_IBC::Store& ib = PAVO_IBC::store();
    ColumnTops tops;
    for (int k = 1; k <= ib.NIB; ++k) {
        const IbcRec& r = ib.IBC_REC(k);
        if (r.IBTYPE != IBT::FLOW_BOUNDARY) continue;
        const int u = xs_row(r.UP_POINT2, ib_text(k)) + 1;
        widen(u, u + 1, tops);
    }
    (void)m;
}

void SKYDIA(int unit) {
    auto& m = store();
    const int nrow = m.NROW;
    if (nrow >= 1) m.IDIA(1) = 1;
    // Between two diagonals lie the ILEFT(k) entries of row k, then the IHIGH(k + 1) entries of
    // column k + 1. With ILEFT(1) = 0 and IHIGH(2) = 1, IDIA(2) is 3 and entry (1, 2) lies at 2.
    for (int k = 1; k < nrow; ++k) m.IDIA(k + 1) = m.IDIA(k) + m.ILEFT(k) + m.IHIGH(k + 1) + 1;

    // Row i's entries right of its band are the columns j > i + IRIGHT(i) whose profile reaches
    // up to it (j - IHIGH(j) <= i). A column reaches the rows from its top down to the row above
    // its diagonal, so the rows are swept once with the columns open at each row: a column opens
    // at its top row and closes at its own, and every column is handled twice instead of looked
    // at from every row above it (which grew with the square of the model).
    std::vector<std::int32_t> opens_first(static_cast<std::size_t>(nrow) + 2, 0);
    std::vector<std::int32_t> opens_next(static_cast<std::size_t>(nrow) + 1, 0);
    for (int j = nrow; j >= 1; --j) { // pushed in falling order: each row's list rises
        const int top = std::max(1, j - m.IHIGH(j));
        if (top >= j) continue;
        opens_next[static_cast<std::size_t>(j)] = opens_first[static_cast<std::size_t>(top)];
        opens_first[static_cast<std::size_t>(top)] = j;
    }
    std::vector<std::int32_t> open; // the columns open at the row, rising
    int stored = 0;
    m.NGRP = 0;
    for (int i = 1; i <= nrow; ++i) {
        // The list is sorted and columns before i have closed, so column i can only stand at the
        // front.
        if (!open.empty() && open.front() == i) open.erase(open.begin());
        for (int j = opens_first[static_cast<std::size_t>(i)]; j != 0;
             j = opens_next[static_cast<std::size_t>(j)])
            open.insert(std::upper_bound(open.begin(), open.end(), j), j);
        // Columns up to i + IRIGHT(i) belong to the band. For i = 4, IRIGHT(4) = 2 and open
        // columns 5, 6, 9 and 12, the off-band list is 9, 12.
        const auto first = std::upper_bound(open.begin(), open.end(), i + m.IRIGHT(i));
        const long count = open.end() - first;
        if (count > OFF_BAND_MAX)
            table_full("row " + std::to_string(i) + " couples to more than " +
                       std::to_string(OFF_BAND_MAX) + " columns beyond its band");
        // The previous row's list is the last group's.
        const bool as_previous = i > 1 && stored - m.PTR(m.NGRP) + 1 == count &&
                                 std::equal(first, open.end(), m.ICSP.data() + m.PTR(m.NGRP) - 1);
        // Only the previous list is compared, so equal lists with a different one between them are
        // stored twice. Neighbouring rows with empty lists share a group.
        if (as_previous) {
            m.ROWGRP(i) = m.NGRP;
        } else {
            ++m.NGRP;
            m.PTR(m.NGRP) = stored + 1;
            m.ROWGRP(i) = m.NGRP;
            if (stored + count > m.ICSP.size())
                table_full("the off-band column lists need more than " +
                           std::to_string(m.ICSP.size()) + " entries");
            for (auto j = first; j != open.end(); ++j) m.ICSP(++stored) = *j;
        }
    }
    // The closing entry lets PTR(g + 1) - 1 end the last group like any other; NGRP and NLIST
    // therefore finish one above their true counts.
    ++m.NGRP;
    m.NLIST = stored + 1;
    m.PTR(m.NGRP) = m.NLIST;

    if (unit < 0) return;
    listing(unit, "SKYLINE STORAGE");
    listing(unit, rt::format("(6A8)", "ROW", "IDIA", "ILEFT", "IHIGH", "ICIDX", "ICSP"));
    for (int i = 1; i <= nrow; ++i) {
        const int g = m.ROWGRP(i);
        std::string line = rt::format("(5I8)", i, m.IDIA(i), m.ILEFT(i), m.IHIGH(i), m.PTR(g));
        for (int q = m.PTR(g); q < m.PTR(g + 1); ++q) line += rt::format("(I8)", m.ICSP(q));
        listing(unit, line);
    }
}

// The last stored entry is the leftmost one of the last row, ILEFT(NROW) places after its
// diagonal.
long skyline_length() {
    const auto& m = store();
    return m.NROW >= 1 ? long(m.IDIA(m.NROW)) + m.ILEFT(m.NROW) : 0;
}

long skyline_position(int i, int j) {
    const auto& m = store();
    if (i < 1 || j < 1 || i > m.NROW || j > m.NROW) return 0;
    if (j >= i) return j - i <= m.IHIGH(j) ? long(m.IDIA(j)) - (j - i) : 0;
    return i - j <= m.ILEFT(i) ? long(m.IDIA(i)) + (i - j) : 0;
}

void AMATRX(int unit) {
    const auto& c = PAVO_CONNECTIONS::store();
    SA_TABLE::Store& sa = SA_TABLE::store();
    const PAVO_IBC::Store& ib = PAVO_IBC::store();
    // With 0 for the storage areas, SAROW gets SAROW_MIN = 500 entries; a higher-numbered area
    // that needs a row ends in table_full.
    ALLOCATE_A_MATRIX(c.NPT + 10, 0, c.NREACH);
    auto& m = store();

    // Numbering.
    int nrow = 0;
    for (int r = 1; r <= c.NREACH; ++r) {
        // Sections 1 to 3 in reach 1 get ROWPT 2, 4 and 6 and fill rows 1 to 6. A storage area
        // placed in that reach then takes row 7, and reach 2 starts at row 8.
        nrow += 1;
        for (int p = c.ICSU(r); p <= c.ICSD(r) - 1; ++p) {
            m.ROWPT(p) = nrow + 1;
            nrow += 2;
        }
        nrow += 1;
        if (c.ICSD(r) >= 1) m.ROWPT(c.ICSD(r)) = nrow;
        for (int k = 1; k <= sa.NSA; ++k)
            if (c.ICSU(r) <= sa.SA_MAXPT(k) && sa.SA_MAXPT(k) <= c.ICSD(r)) {
                nrow += 1;
                if (k > static_cast<int>(m.SAROW.size()))
                    table_full("storage area " + std::to_string(k) + " beyond the " +
                               std::to_string(m.SAROW.size()) + " storage-area rows");
                m.SAROW(k) = nrow;
            }
    }
    if (nrow > static_cast<int>(m.ILEFT.size()))
        table_full(std::to_string(nrow) + " rows for arrays of " + std::to_string(m.ILEFT.size()));
    m.NROW = nrow;

    // Interval rows: continuity then momentum, each on both sections' flow and stage.
    for (int r = 1; r <= c.NREACH; ++r)
        for (int p = c.ICSU(r); p <= c.ICSD(r) - 1; ++p) {
            const int row = m.ROWPT(p);
            // Columns row - 1 to row + 2 are flow and stage at p, then flow and stage at p + 1.
            // Both rows end at row + 2, hence the band widths 2 and 1.
            for (int q = row; q <= row + 1; ++q)
                for (int j = row - 1; j <= row + 2; ++j) SKYIDX(q, j);
            m.IRIGHT(row) = 2;
            m.IRIGHT(row + 1) = 1;
        }

    // Boundary rows.
    for (int r = 1; r <= c.NREACH; ++r) {
        SKYUPB(m.ROWPT(c.ICSU(r)) - 1, r);
        SKYDB(m.ROWPT(c.ICSD(r)), r);
    }

    // Lateral structures.
    const auto lw_record = std::make_unique<LwRecord>(); // large; kept off the stack
    LwRecord& lw = *lw_record;
    for (int k = 1; k <= ib.NIB; ++k) {
        const IbcRec& rec = ib.IBC_REC(k);
        if (rec.IBTYPE != IBT::LATERAL) continue;
        WeirRecord weir;
        MD_LAT_W(rec.STRUCT, lw, weir);
        const std::string who = ib_text(k);
        const bool into_node = !bool(lw.F.storage_switch) && word_is_true(lw.W(LW::W_TW_REACH));
        const bool by_pairs = into_node && !word_is_true(lw.W(LW::W_TW_SINGLE));
        // A and b are stage columns at the start of two intervals, and + 2 is the stage of the
        // next section. Both rows of a's interval take b's stages, but only the first row of b's
        // interval takes a's.
        auto couple = [](int a, int b) {
            SKYIDX(a, b);
            SKYIDX(a, b + 2);
            SKYIDX(a + 1, b);
            SKYIDX(a + 1, b + 2);
            SKYIDX(b, a);
            SKYIDX(b, a + 2);
        };
        if (!by_pairs) {
            const int n_listed = std::min<int>(lw.W(LW::W_HW_N), LW::SECTIONS_MAX);
            // The listed sections bound one interval fewer than their number, and each interval is
            // coupled through the rows of its first section. A negative RECEIVER is a storage
            // area, a positive one a cross section, and 0 couples nothing.
            for (int e = 1; e <= n_listed - 1; ++e) {
                const int a = xs_row(MOD_IBC.node_to_xs(lw.W(LW::W_HW_NODE + e - 1)), who);
                if (rec.RECEIVER < 0) {
                    const int b = sa_row(-rec.RECEIVER, who);
                    SKYIDX(a, b);
                    SKYIDX(a + 1, b);
                    SKYIDX(b, a);
                    SKYIDX(b, a + 2);
                } else if (rec.RECEIVER > 0) {
                    couple(a, xs_row(rec.RECEIVER, who));
                }
            }
        } else {
            const int pairs = std::min<int>(lw.W(LW::W_SEGMENT_N) - 1, LW::SEGMENTS_MAX);
            for (int q = 1; q <= pairs - 1; ++q) {
                const int x = MOD_IBC.node_to_xs(lw.W(LW::W_SEG_HW_NODE + q - 1));
                const int y = MOD_IBC.node_to_xs(lw.W(LW::W_SEG_TW_NODE + q - 1));
                // A pair takes the rows of the sections before its two sections.
                if (x <= 1 || y <= 1)
                    mwr_fatal({"The lateral structure at river station " +
                                   std::string(rec.STATION.trimmed()) + " (" +
                                   std::string(rec.RIVER.trimmed()) + ", " +
                                   std::string(rec.REACH.trimmed()) + ")",
                               "pairs the network's first cross section with the receiving "
                               "reach: the network",
                               "has no section before it to take the structure's rows"});
                couple(xs_row(x - 1, who), xs_row(y - 1, who));
            }
        }
    }

    // Structures between storage areas, or from a cross section into one.
    for (int k = 1; k <= ib.NIB; ++k) {
        const IbcRec& rec = ib.IBC_REC(k);
        const int t = rec.IBTYPE;
        const bool sa_kind = t == 8 || t == 9 || (t >= 11 && t <= 15) || t == 30;
        if (!sa_kind || rec.RECEIVER >= 0) continue;
        const std::string who = ib_text(k);
        const int col = sa_row(-rec.RECEIVER, who);
        // A negative UP_POINT2 is a storage area, and the two areas take each other's column.
        // Otherwise both rows of the section's interval take the receiving area's column, and that
        // area's row takes the stages at both ends of the interval.
        if (rec.UP_POINT2 < 0) {
            const int a = sa_row(-rec.UP_POINT2, who);
            SKYIDX(a, col);
            SKYIDX(col, a);
        } else {
            const int a = xs_row(rec.UP_POINT2, who);
            SKYIDX(a, col);
            SKYIDX(a + 1, col);
            SKYIDX(col, a);
            SKYIDX(col, a + 2);
        }
    }

    // Storage areas.
    for (int k = 1; k <= sa.NSA; ++k) {
        // A negative SA_MAXPT gives the area no row of its own. It shares the stage column of that
        // section, so sa_row, as called from SKYUP157, then returns the section's row.
        if (sa.SA_MAXPT(k) < 0) {
            sa.SA_KIND(k) = "I";
            m.SAROW(k) = m.ROWPT(-sa.SA_MAXPT(k));
            continue;
        }
        if (sa.SA_MAXPT(k) == 0) continue; // connected to nothing: no row
        sa.SA_KIND(k) = "S";
        const int g = sa_row(k, "storage area " + std::to_string(k));
        SKYIDX(g, g);
        m.IRIGHT(g) = 0;
        for (int j = 1; j <= sa.SA_NCON(k); ++j) {
            const int e = sa.SA_CONPT(j, k);
            // A is the section's flow column. The sign of e picks the row that takes the area's
            // stage: a + 1, the downstream boundary row of a reach's last section, or a, the
            // upstream boundary row of its first.
            const int a = xs_row(std::abs(e), "storage area " + std::to_string(k)) - 1;
            SKYIDX(g, a);
            if (e > 0) SKYIDX(a + 1, g);
            if (e < 0) SKYIDX(a, g);
        }
    }

    SKYUP157();
    SKY_UN_FLOW();
    SKYDIA(unit);
}
