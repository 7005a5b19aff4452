/*
 * Builds the reach connection table of the unsteady network: for each reach its range of
 * cross-section points and, at both ends, the reaches or storage area it meets. REACH_CONNECTIONS
 * drives the work: it sizes the shared store, records the ends from the reach and junction
 * records, reduces the junctions so that one reach carries the full list, then sets points and
 * weights from the reduced counts and lists the table. The order matters, because LUSCON and
 * LDSCON see only the entries within the current counts. Storage-area ends are also entered in
 * SA_TABLE.
 */
#include "fendle/reach_connections.hpp"

#include "fendle/ibc_convert.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"

#include <algorithm>
#include <new>
#include <vector>

rt::ModuleStore<PAVO_CONNECTIONS::Store> PAVO_CONNECTIONS::store;

using PAVO_CONNECTIONS::store;

namespace {

// Negative, so it cannot be mistaken for a reach number, which starts at 1.
constexpr int NOT_IN_A_REACH = -901;
constexpr std::size_t REACH_TEXT_LENGTH = 511;

// A negative or unopened unit drops the line silently, so callers need not test whether a listing
// is wanted.
void listing(int unit, std::string_view text) {
    if (unit >= 0 && rt::unit_is_open(unit)) rt::write_record_text(unit, text);
}

// An inconsistent junction: the line goes to the listing and to the message list.
[[noreturn]] void connection_error(int unit, std::string_view text, int r, int x) {
    listing(unit, rt::list_text(std::string(text)));
    mwr_fatal({std::string(text), "Reach " + std::to_string(r) + " lists reach " +
                                      std::to_string(x) + " at a junction, but reach " +
                                      std::to_string(x) + " does not list it"});
}

// The other reaches at junction J of reach r's end, in ascending reach order, with the node
// of each at the junction.
void junction_partners(const JunctionRecord& j, int r, std::vector<std::pair<int, int>>& out) {
    out.clear();
    for (int k = 1; k <= std::min(j.n_us, 5); ++k)
        if (j.us_reach(k) != r) out.push_back({j.us_reach(k), j.us_end_node(k)});
    for (int k = 1; k <= std::min(j.n_ds, 5); ++k)
        if (j.ds_reach(k) != r) out.push_back({j.ds_reach(k), j.ds_start_node(k)});
    // The ascending order is relied on later: the first partner is the lowest-numbered one, which
    // LFULLCONN compares with r and which is the one left after a reduction.
    std::sort(out.begin(), out.end());
}

// Gives 0 for a node outside the map instead of reading past its end.
int xs_of(const Vec1<std::int32_t>& map, int nnode, int node) {
    if (node < 1 || node > std::min(nnode, static_cast<int>(map.size()))) return 0;
    return map(node);
}

// A storage area's reach-end entry.
void storage_end(int s, int entry, int reach) {
    // Entries are added to what the table already holds and nothing here clears it, so a second
    // run on the same table would enter the reach ends twice.
    SA_TABLE::Store& t = SA_TABLE::store();
    if (s < 1 || s > SA_MAX)
        mwr_fatal({"Reach " + std::to_string(reach) + " ends in storage area " + std::to_string(s),
                   "; the storage-area connection table holds storage areas 1 to " +
                       std::to_string(SA_MAX)});
    if (t.SA_NCON(s) >= SA_ENTRIES)
        mwr_fatal({"Storage area " + std::to_string(s) + " (" +
                       std::string(t.SA_NAME(s).trimmed()) + ") has more than " +
                       std::to_string(SA_ENTRIES) + " reach ends",
                   "The unsteady network ties at most " + std::to_string(SA_ENTRIES) +
                       " reach ends to one storage area"});
    t.SA_NCON(s) += 1;
    // The sign tells the end and the size is the point: a reach ending at point 40 and another
    // starting at 41 give 40 and -41, and a highest point of 41.
    t.SA_CONPT(t.SA_NCON(s), s) = entry;
    t.SA_MAXPT(s) = std::max(t.SA_MAXPT(s), std::abs(entry));
    t.NSA = std::max(t.NSA, s);
}

// The connections of one junction end: at most four other reaches, the fifth entry being the
// reach's own end of a full junction.
void junction_end(const JunctionRecord& j, int r, bool upstream, const Vec1<std::int32_t>& map,
                  int nnode) {
    auto& s = store();
    std::vector<std::pair<int, int>> partners;
    junction_partners(j, r, partners);
    const int n = static_cast<int>(partners.size());
    // One column is held back because a full junction needs a further entry for the reach's own
    // end, at index count + 1.
    if (n > REACH_END_CONNECTIONS - 1)
        mwr_fatal({"Reach " + std::to_string(r) + " meets " + std::to_string(n) +
                       " other reaches at a junction",
                   "A reach end of the unsteady network connects to at most " +
                       std::to_string(REACH_END_CONNECTIONS - 1) + " other reaches"});
    for (int k = 1; k <= n; ++k) {
        const auto [reach, node] = partners[std::size_t(k - 1)];
        if (upstream) {
            s.IRCH_US(k, r) = reach;
            s.ICS_US(k, r) = xs_of(map, nnode, node);
            // Provisional: the point and weight are set again after the reductions, though an end
            // left with a single connection keeps weight 1.
            s.W_US(k, r) = 1;
        } else {
            s.IRCH_DS(k, r) = reach;
            s.ICS_DS(k, r) = xs_of(map, nnode, node);
            s.W_DS(k, r) = 1;
        }
    }
    (upstream ? s.NUCON(r) : s.NDCON(r)) = n;
}

void write_table(int unit) {
    if (unit < 0) return;
    const auto& s = store();
    auto list_text = [](const Mat2<std::int32_t>& a, int r, int n) {
        std::string t;
        for (int k = 1; k <= std::min(n, REACH_END_CONNECTIONS); ++k)
            t += rt::format("(I5)", a(k, r));
        // Five numbers of width 5 fill the column; padding shorter lists keeps the downstream
        // columns under their headings.
        t.resize(25, ' ');
        return t;
    };
    for (int r = 1; r <= s.NREACH; ++r) {
        listing(unit, rt::format("(4I8)", r, s.ICSU(r), s.ICSD(r), s.IUSTYP(r)) +
                          list_text(s.IRCH_US, r, s.NUCON(r)) + rt::format("(I8)", s.IDSTYP(r)) +
                          list_text(s.IRCH_DS, r, s.NDCON(r)));
        // The second line puts the connected points under the reach numbers of the first; 32
        // blanks stand for its four 8-wide fields and 8 for the downstream type.
        listing(unit, std::string(32, ' ') + list_text(s.ICS_US, r, s.NUCON(r)) +
                          std::string(8, ' ') + list_text(s.ICS_DS, r, s.NDCON(r)));
    }
}

} // namespace

// Every array is reset to zero or blanks, so earlier connections are lost. A negative count gives
// empty arrays, and loops up to NREACH then do nothing.
void ALLOCATE_PAVO_CONNECTIONS(int nreach) {
    auto& s = store();
    const int n = std::max(nreach, 0);
    try {
        s.NREACH = nreach;
        for (Vec1<std::int32_t>* v : {&s.ICSU, &s.ICSD, &s.IUSTYP, &s.IDSTYP, &s.NUCON, &s.NDCON})
            v->assign(n, 0);
        for (Mat2<std::int32_t>* m : {&s.IRCH_US, &s.IRCH_DS, &s.ICS_US, &s.ICS_DS})
            m->resize(REACH_END_CONNECTIONS, n, 0);
        s.W_US.resize(REACH_END_CONNECTIONS, n, 0);
        s.W_DS.resize(REACH_END_CONNECTIONS, n, 0);
        s.reach_text.assign(n, std::string(REACH_TEXT_LENGTH, ' '));
    } catch (const std::bad_alloc&) {
        mwr_fatal(
            {"Unable to allocate the reach connections of " + std::to_string(nreach) + " reaches"});
    }
}

// Whether reach a is among the counted upstream connections of reach b. Entries beyond NUCON(b)
// stay in the array after a reduction but no longer match.
bool LUSCON(int a, int b) {
    const auto& s = store();
    for (int k = 1; k <= std::min(s.NUCON(b), REACH_END_CONNECTIONS); ++k)
        if (s.IRCH_US(k, b) == a) return true;
    return false;
}

bool LDSCON(int a, int b) {
    const auto& s = store();
    for (int k = 1; k <= std::min(s.NDCON(b), REACH_END_CONNECTIONS); ++k)
        if (s.IRCH_DS(k, b) == a) return true;
    return false;
}

// True if reach r is to carry the full list of its junction: it has more than one partner, is the
// lowest-numbered reach there, and no partner has been reduced yet. The test r <= list[0] is
// enough because the list is ascending.
bool LFULLCONN(int r, const std::int32_t* list, int n) {
    if (!(n > 1 && list[0] != 0 && r <= list[0])) return false;
    const auto& s = store();
    for (int k = 0; k < n; ++k) {
        // The partner may meet r with either of its ends, so the count is taken from the end that
        // lists r.
        const int x = list[k];
        int c = 0;
        if (LUSCON(r, x))
            c = s.NUCON(x);
        else if (LDSCON(r, x))
            c = s.NDCON(x);
        else
            connection_error(0, "CONNECTION ERROR", r, x);
        if (c == 1) return false;
    }
    return true;
}

// Cuts the partners of a full junction down to one connection. Their lists are ascending and r is
// the lowest reach, so the entry that remains is r itself.
void CONNECTION_EQ(int r, const std::int32_t* list, int n) {
    // The list may be the reach's own connections, which the reductions do not touch.
    const std::vector<std::int32_t> copy(list, list + n);
    if (!LFULLCONN(r, copy.data(), n)) return;
    auto& s = store();
    for (int x : copy) {
        if (LUSCON(r, x))
            s.NUCON(x) = 1;
        else if (LDSCON(r, x))
            s.NDCON(x) = 1;
        else
            connection_error(0, "CONNECTION ERROR", r, x);
    }
}

// Goes through the reaches in ascending order, so the lowest reach of a junction reduces the
// others before their types are chosen. Where reaches 1 and 2 end and 3 starts, reach 1 keeps two
// connections and gets downstream type 5, reach 2 gets downstream type 6 and reach 3 upstream type
// 3.
void EQ_FOR_FULL_CONNECTIONS() {
    auto& s = store();
    for (int r = 1; r <= s.NREACH; ++r) {
        // External ends hold 0 and storage areas a negative number, so both keep the type they
        // have.
        if (s.IRCH_US(1, r) > 0) {
            CONNECTION_EQ(r, &s.IRCH_US(1, r), s.NUCON(r));
            s.IUSTYP(r) = s.NUCON(r) > 1 ? 2 : 3;
        }
        if (s.IRCH_DS(1, r) > 0) {
            CONNECTION_EQ(r, &s.IRCH_DS(1, r), s.NDCON(r));
            s.IDSTYP(r) = s.NDCON(r) > 1 ? 5 : 6;
        }
    }
}

// Returns the first reach whose point range, both ends included, holds p.
int ICS_IN_REACH(int p) {
    const auto& s = store();
    for (int r = 1; r <= s.NREACH; ++r)
        if (s.ICSU(r) <= p && p <= s.ICSD(r)) return r;
    return NOT_IN_A_REACH;
}

// REACHES must hold at least NREACH records, and MAP must already give the cross-section point of
// each node, since the point ranges and storage entries come from it.
void REACH_CONNECTIONS(int unit, const Vec1<ReachRecord>& reaches, int nreach,
                       const Vec1<JunctionRecord>& junctions, int nj, int npt,
                       const Vec1<std::int32_t>& map, int nnode) {
    listing(unit, "     REACH CONNECTION TABLE");
    listing(unit, "");
    listing(unit, rt::format("(4A8,A25,A8,A25)", "REACH", "ICSU", "ICSD", "IUSTYP", "NUCON | IRCH ",
                             "IDSTYP", "NDCON | IRCH "));
    listing(unit, std::string(90, '*'));
    ALLOCATE_PAVO_CONNECTIONS(nreach);
    auto& s = store();
    s.NPT = npt;
    auto junction = [&](int j, int r) -> const JunctionRecord& {
        if (j < 1 || j > std::min(nj, static_cast<int>(junctions.size())))
            mwr_fatal({"Reach " + std::to_string(r) + " ends at junction " + std::to_string(j) +
                       ", which the model does not have"});
        return junctions(j);
    };
    for (int r = 1; r <= nreach; ++r) {
        const ReachRecord& rr = reaches(r);
        // The range is set before the ends are handled, because the storage-area entries below use
        // ICSU and ICSD.
        s.ICSU(r) = xs_of(map, nnode, rr.first_node);
        s.ICSD(r) = xs_of(map, nnode, rr.last_node);
        if (bool(rr.us_external)) {
            s.NUCON(r) = 0;
        } else if (bool(rr.us_is_storage)) {
            s.IUSTYP(r) = 5;
            s.NUCON(r) = 1;
            // The storage area goes in negated so that it cannot match a reach number; the point
            // entry then holds the storage-area number, not a cross section.
            s.IRCH_US(1, r) = -rr.us_storage;
            s.ICS_US(1, r) = rr.us_storage;
            storage_end(rr.us_storage, -s.ICSU(r), r);
        } else {
            junction_end(junction(rr.us_junction, r), r, true, map, nnode);
        }
        if (bool(rr.ds_external)) {
            s.NDCON(r) = 0;
        } else if (bool(rr.ds_is_storage)) {
            s.IDSTYP(r) = 7;
            s.NDCON(r) = 1;
            s.IRCH_DS(1, r) = -rr.ds_storage;
            s.ICS_DS(1, r) = rr.ds_storage;
            storage_end(rr.ds_storage, s.ICSD(r), r);
        } else {
            junction_end(junction(rr.ds_junction, r), r, false, map, nnode);
        }
    }

    // Must come after all reaches have their lists, since a reduction looks up r in the lists of
    // its partners, whichever number they have.
    EQ_FOR_FULL_CONNECTIONS();

    // The connected point is the partner's end that lists r: its first point if it starts at the
    // junction, its last if it ends there.
    for (int r = 1; r <= nreach; ++r) {
        if (s.IUSTYP(r) == 2 || s.IUSTYP(r) == 3) {
            for (int j = 1; j <= s.NUCON(r); ++j) {
                const int x = s.IRCH_US(j, r);
                if (LUSCON(r, x)) {
                    s.ICS_US(j, r) = s.ICSU(x);
                    // At a full junction the weight is the sign of the flow into it: -1 for a
                    // reach that starts there and takes flow away, 1 for one that ends there.
                    if (s.IUSTYP(r) == 2) s.W_US(j, r) = -1;
                } else if (LDSCON(r, x)) {
                    s.ICS_US(j, r) = s.ICSD(x);
                    if (s.IUSTYP(r) == 2) s.W_US(j, r) = 1;
                } else {
                    connection_error(unit, "CONNECTION ERROR", r, x);
                }
            }
            if (s.IUSTYP(r) == 2) {
                // The reach's own end follows its partners, beyond the count, and is negative
                // because the reach starts at this junction.
                s.W_US(s.NUCON(r) + 1, r) = -1;
                s.ICS_US(s.NUCON(r) + 1, r) = s.ICSU(r);
            }
        }
        if (s.IDSTYP(r) == 5 || s.IDSTYP(r) == 6) {
            for (int j = 1; j <= s.NDCON(r); ++j) {
                const int x = s.IRCH_DS(j, r);
                if (LUSCON(r, x)) {
                    s.ICS_DS(j, r) = s.ICSU(x);
                    if (s.IDSTYP(r) == 5) s.W_DS(j, r) = -1;
                } else if (LDSCON(r, x)) {
                    s.ICS_DS(j, r) = s.ICSD(x);
                    if (s.IDSTYP(r) == 5) s.W_DS(j, r) = 1;
                } else {
                    connection_error(unit, "ERROR IN DOWNSTREAM BOUNDARY CONNECTIONS", r, x);
                }
            }
            if (s.IDSTYP(r) == 5) {
                // Here the reach ends at the junction and its own weight is positive. For reach 1
                // meeting reach 2, which also ends there, and reach 3, which starts there, the
                // weights are 1, -1 and, in the third entry, 1 for reach 1 itself.
                s.W_DS(s.NDCON(r) + 1, r) = 1;
                s.ICS_DS(s.NDCON(r) + 1, r) = s.ICSD(r);
            }
        }
    }
    // Listed last, so the table shows the reduced counts and final points; the own-end entry lies
    // beyond the count and is not printed.
    write_table(unit);
}
