/*
 * Prepares the model as read for the first profile. JOBINIT drives the steps in a fixed order: the
 * capacity check first, then the node maps and structure result sets, the node loop that fills
 * them, the cross sections, the reach ends, the junctions, and last the optional sediment,
 * hydrograph and HDF5 parts. The steps pass results to each other through shared stores, chiefly
 * MOD_DATA, MOD_IBC, MOD_TOV_BEST and MOD_UN_DATA, so an earlier step must have run before a later
 * one reads them. Storage-area links go through one routine that numbers them in the order they
 * are made. A link to a storage area that does not exist is only reported, while exceeded
 * capacities, near-zero culvert coefficients and unusable lateral inflows end the run.
 */
#include "steady/jobinit.hpp"

#include "culvert/inlet_control.hpp"
#include "output/hdf_file.hpp"
#include "output/mod_hdf_output.hpp"
#include "platform/worker.hpp"
#include "results/steady_rows.hpp"
#include "sediment/results_file.hpp"
#include "sediment/sediment_init.hpp"
#include "sediment/sediment_rows.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_ibc.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "xsection/section_services.hpp"

#include <algorithm>
#include <new>
#include <string>

namespace {

// Smallest coefficient Y a culvert may have after its coefficients are looked up.
constexpr Real CULVERT_Y_MIN = static_cast<Real>(0.01);

// Strips trailing blanks only, since the record texts may be padded; a text of blanks gives an
// empty string.
std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// The node's place for messages: river, reach and river station.
std::string node_location(const NodeRecord& n) {
    return " River: " + trimmed(n.river.view()) + "  Reach: " + trimmed(n.reach_name.view()) +
           "  RS: " + trimmed(n.station.view());
}

// A link whose storage-area number names no storage area is not made; the run goes on and the
// user is told which connection end was left unlinked.
int link_if_named(int area, int kind, int node, int ordinal, bool end, std::string_view label) {
    // Storage areas are numbered from 1, so zero, a negative number or one past the store is
    // refused here, before link_storage_area indexes the store with it. The caller then keeps slot
    // 0, which no real link can have because slots start at 1.
    if (area < 1 || area > MOD_DATA.STO_DATA.size()) {
        const NodeRecord& n = MOD_DATA.NODE(node);
        const std::string what = std::string(end ? "downstream" : "upstream") + " end at node " +
                                 std::to_string(node) + " names no storage area (number " +
                                 std::to_string(area) + "); it is not linked.";
        mwr_show({"The connection " + what, node_location(n)});
        return 0;
    }
    return link_storage_area(area, kind, node, ordinal, end, label);
}

// The station goes into the label with its padding, unlike in node_location, where it is trimmed
// for reading.
std::string rs_label(const char* prefix, const NodeRecord& n) {
    return std::string(prefix) + std::string(n.station.view());
}

} // namespace

int link_storage_area(int area, int kind, int node, int ordinal, bool end, std::string_view label) {
    StoRecord& s = MOD_DATA.STO_DATA(area);
    // Slots are handed out in call order, so the order of the linking steps in JOBINIT fixes the
    // numbering. If the node loop has linked a culvert and a pump to an area, NCON is 2 and a
    // reach end linked afterwards gets slot 3.
    const int slot = s.NCON + 1;
    // Tested before NCON is raised or the list is touched, so CON is not indexed past its
    // capacity.
    if (slot > NCON_STORE_MAX) {
        mwr_fatal({"The storage area " + std::string(s.name.view()),
                   "has too many connections.  Reduce the number of connections",
                   "to NCON_STORE_MAX."});
    }
    s.NCON = slot;
    StoConnection& c = s.CON(slot);
    c.kind = kind;
    c.node = node;
    c.ordinal = ordinal;
    c.end = end;
    c.label = Text<16>(label);
    return slot;
}

// Compares what the reader counted with what the size records made room for. It has to come first
// in JOBINIT, because the later steps index the stores by these counts.
void JOBINIT_TOTAL_CHECK(JobControl& job) {
    const ModData& m = MOD_DATA;
    const SizeRecord& s = m.size;
    const ReadCounter& r = m.read;
    struct Item {
        const char* name;
        long count;
        long bound;
    };
    // SE and MANN are allowed one more than their size: with SE = 500, a count of 501 passes and
    // 502 fails. The other counts must not exceed their size. The L suffix makes the sum a long,
    // matching the bound field.
    const Item items[] = {
        {"SE", r(RCNT::SE_USED), s.SE + 1L},
        {"XSEC", job.i(JC::NODES), s.XSEC},
        {"XSEC_WITH_PIER", r(RCNT::PIER_XS_USED), s.XSEC_WITH_PIER},
        {"MANN", r(RCNT::MANN_USED), s.MANN + 1L},
        {"IB", r(RCNT::IB_USED), s.IB},
        {"CLVRT", r(RCNT::CLVRT_USED), s.CLVRT},
        {"BR", r(RCNT::BR_USED), s.BR},
        {"WEIR", r(RCNT::WEIR_USED), s.WEIR},
        {"I_WEIR_I", r(RCNT::I_WEIR_USED), s.I_WEIR_I},
        {"L_WEIR_I", r(RCNT::L_WEIR_USED), s.L_WEIR_I},
        {"NXS", r(RCNT::NXS_USED), s.NXS},
        {"REACH", job.i(JC::REACHES), s.REACH},
        {"JUNCTION", job.i(JC::JUNCTIONS), s.JUNCTION},
        {"PROF", job.i(JC::PROFILES), s.PROF},
        {"COEF", job.i(JC::COEF_SETS), s.COEF},
        {"Q_DIST", r(RCNT::Q_DIST_USED), s.Q_DIST},
        {"Q_DIST_STA", r(RCNT::Q_DIST_STA_USED), s.Q_DIST_STA},
    };
    const char* failing = nullptr;
    // The scan does not stop at the first failure, so when several counts are too large the
    // message names the last one in table order.
    for (const Item& i : items)
        if (i.count > i.bound) failing = i.name;
    if (failing == nullptr) return;
    mwr_fatal({"GUI DID NOT ALLOCATE ARRAYS LARGE ENOUGH", failing,
               "THIS PROBLEM OFTEN OCCURS DUE TO INCOMPLETE OR INCORRECT",
               "GEOMETRIC INPUT DATA.  MOST OFTEN THE PROBLEM DEALS WITH",
               "BAD BRIDGE OR CULVERT DATA.", "", "PROGRAM TERMINATED IN JOBINIT"});
}

void JOBINIT_WSPROF(JobControl& job, const Vec1<WsProfRecord>& source, Vec1<WsProfRecord>& target) {
    // The smallest of the three limits wins, so neither store is indexed past its end; a count of
    // 40 with a target of 30 copies 30 records. A count of zero or less copies nothing.
    const long n =
        std::min({static_cast<long>(job.i(JC::XS_SLOTS_USED)), source.size(), target.size()});
    for (long k = 1; k <= n; ++k) target(k) = source(k);
}

// Visits nodes 1 up to the last node of the last reach, tying each structure to its result slots
// and storage areas. Nodes numbered beyond that reach's end are not visited. It needs MOD_IBC's
// node map and the allocated result sets, so both are prepared before JOBINIT calls it.
void JOBINIT_NODE_LOOP(JobControl& job, Vec1<ReachRecord>& reaches) {
    ModData& m = MOD_DATA;
    const int nreach = std::min<long>(job.i(JC::REACHES), reaches.size());
    if (nreach < 1) return;
    const int last = std::min<long>(reaches(nreach).last_node, m.NODE.size());
    ModTovBest& tov = MOD_TOV_BEST;
    for (int n = 1; n <= last; ++n) {
        const NodeRecord& node = m.NODE(n);
        const int kind = node.kind_index;
        // 1: result slots of the structure.
        const int b = n <= MOD_IBC.node_to_ib.size() ? MOD_IBC.node_to_ib(n) : 0;
        // A node without a structure has b = 0 and is skipped, as is a number beyond the allocated
        // summaries.
        if (b >= 1 && b <= tov.n_summary) {
            // The three sets get the same identification, so it holds whichever of them is read
            // later.
            for (TovSet* set : {&tov.cur, &tov.best, &tov.prev}) {
                TovSummary& s = set->summary(b);
                s.node_type = node.type;
                s.node = n;
                s.kind_ordinal = kind;
                // Besides the summary, the type's own record gets the structure number b, giving a
                // way back from the ordinal within a type to the summary. The ordinal is checked
                // against each type's count before it is used as an index.
                if ((node.type == NT::INLINE || node.type == NT::CONN_INLINE) && kind >= 1 &&
                    kind <= tov.n_inline)
                    set->inl(kind).ib_number = b;
                else if (node.type == NT::LATERAL && kind >= 1 && kind <= tov.n_lateral)
                    set->lat(kind).ib_number = b;
                else if (node.type == NT::PUMP && kind >= 1 && kind <= tov.n_pump)
                    set->pump(kind).ib_number = b;
            }
        }
        // 2: culverts of culvert, multiple-opening and culvert-crossing nodes.
        if (node.type == NT::CULVERT || node.type == NT::MULTIPLE_OPENING ||
            node.type == NT::CONN_CULVERT) {
            const IbFields& ib = m.IB_DATA(node.opening).F;
            // Only a multiple-opening node can have several culvert groups, and its count is held
            // within 0 to IB_MAX_OPENINGS. The other two types use opening 1 whatever the count
            // says.
            const int openings = node.type == NT::MULTIPLE_OPENING
                                     ? std::clamp(ib.n_culvert, 0, IB_MAX_OPENINGS)
                                     : 1;
            for (int k = 1; k <= openings; ++k) {
                ClvGrpRecord& group = m.CLV_GRP_DATA(ib.culvert(k));
                ClvGrpFields& g = group.F;
                // A group without culverts keeps this value as its lowest invert.
                Real lowest = UNSET;
                // The group's culverts are consecutive: first_group = 4 and n_group = 3 cover
                // culverts 4, 5 and 6.
                for (int c = g.first_group; c < g.first_group + g.n_group; ++c) {
                    ClvRecord& culvert = m.CLV_DATA(c);
                    // The look-up must precede the test, which judges the Y it leaves in the
                    // record. A Y of 0.005 ends the run, with the culvert, station and reach
                    // named.
                    C_COEFF(culvert);
                    if (culvert.F.Y < CULVERT_Y_MIN) {
                        mwr_fatal({" CULVERT COEFFICIENTS FOR " +
                                       std::string(culvert.F.name.view()) + " ARE ZERO",
                                   " CHECK CHART AND SCALE NUMBER.",
                                   std::string(node.station.view()) + " " +
                                       std::string(node.reach_name.view())});
                    }
                    // The higher end of a barrel is the level water must pass, so each culvert
                    // counts with its higher invert and the group takes the lowest of these.
                    // Inverts 10.0/9.5 and 9.8/9.9 give 10.0 and 9.9, hence 9.9.
                    lowest = std::min(lowest, std::max(culvert.F.inv_us, culvert.F.inv_ds));
                }
                g.lowest_invert.fill(lowest);
                // Leaves only the linking out; the coefficients and lowest invert above are needed
                // by a group with or without a connection.
                if (!g.conn_switch) continue;
                // The links are made from a work copy of the connection block; the slots they
                // hand out are kept in the group's own block, where the culvert computation
                // looks for them.
                ClvConnBlock work{};
                C_SC_PK(g.conn, work);
                // The ordinal passed on is the culvert group's number rather than the node's kind
                // index, so the groups of a multiple-opening node stay distinct in the storage
                // area's list.
                if (word_is_true(work.W(CONN::US_SWITCH)))
                    g.conn.W(CONN::US_SLOT) =
                        link_if_named(work.W(CONN::US_STORAGE), CONN_KIND::CULVERT, n,
                                      ib.culvert(k), false, node.node_name.view());
                if (word_is_true(work.W(CONN::DS_SWITCH)))
                    g.conn.W(CONN::DS_SLOT) =
                        link_if_named(work.W(CONN::DS_STORAGE), CONN_KIND::CULVERT, n,
                                      ib.culvert(k), true, node.node_name.view());
            }
        }
        // 3: both ends of an inline hydraulic connection.
        if (node.type == NT::CONN_INLINE || node.type == NT::CONN_INLINE_11) {
            // An end that is a cross section has no storage area to link.
            IwFields& w = m.IW_DATA(kind).F;
            if (bool(w.us_is_storage))
                w.us_slot = link_if_named(w.us_storage, CONN_KIND::INLINE, n, kind, false,
                                          node.node_name.view());
            if (bool(w.ds_is_storage))
                w.ds_slot = link_if_named(w.ds_storage, CONN_KIND::INLINE, n, kind, true,
                                          node.node_name.view());
        }
        // A navigation dam's gate openings follow the opening its control settles on.
        if ((node.type == NT::INLINE || node.type == NT::CONN_INLINE) &&
            word_is_true(m.IW_DATA(kind).W(IW::W_NAV_SWITCH)))
            m.IW_DATA(kind).F.gate_from_work = true;
        // 4: a lateral structure flowing into a storage area.
        if (node.type == NT::LATERAL) {
            LwFields& l = m.LW_DATA(kind).F;
            // The structure itself stands upstream, so a lateral has one possible link, made with
            // the downstream end flag.
            if (bool(l.storage_switch))
                l.slot = link_if_named(l.storage, CONN_KIND::LATERAL, n, kind, true,
                                       rs_label("LS ", node));
        }
        // 5: the two storage-area ends of a pump station.
        if (node.type == NT::PUMP) {
            PumpFields& p = m.PUMP_DATA(kind).F;
            for (int j = 1; j <= 2; ++j)
                if (bool(p.storage_switch(j)))
                    p.slot(j) = link_if_named(p.storage(j), CONN_KIND::PUMP, n, kind, true,
                                              node.node_name.view());
        }
    }
}

// Ties each junction to the end nodes of its reaches, tells each reach its position at the
// junction, and picks the main stem. A second pass then joins the result records across the
// junctions.
void JOBINIT_JUNCTION(JobControl& job, JobControl& store_job, Vec1<ReachRecord>& reaches,
                      Vec1<JunctionRecord>& junctions, Vec1<NodeRecord>& nodes) {
    // The copy holds the job as it stands at this call; later changes to job do not reach it.
    store_job = job;
    const int nj = std::min<long>(job.i(JC::JUNCTIONS), junctions.size());
    auto valid = [&](int r) { return r >= 1 && r <= reaches.size(); };
    for (int j = 1; j <= nj; ++j) {
        JunctionRecord& J = junctions(j);
        J.main_stem.fill(0);
        J.cleared_2 = 0;
        J.set_flag = true;
        // Each side is limited to five reaches, which bounds the loops over the reach lists below.
        const int nu = std::clamp(J.n_us, 0, 5), nd = std::clamp(J.n_ds, 0, 5);
        if (bool(J.several_us)) {
            for (int k = 1; k <= nu; ++k) {
                const int r = J.us_reach(k);
                if (!valid(r)) continue;
                J.us_end_node(k) = reaches(r).last_node;
                reaches(r).ds_junction_pos = k;
                // The main stem is the pair of reaches, one on each side, that carry the same
                // river name. With upstream reaches 1 (river A) and 2 (river B) and downstream
                // reach 3 (river A), it becomes {1, 3}. If several pairs match, the last one found
                // stays; if none does, it stays at zero.
                for (int d = 1; d <= nd; ++d)
                    if (valid(J.ds_reach(d)) && reaches(J.ds_reach(d)).river == reaches(r).river)
                        J.main_stem = {r, J.ds_reach(d)};
            }
        } else if (valid(J.us_reach(1))) {
            J.us_end_node(1) = reaches(J.us_reach(1)).last_node;
            reaches(J.us_reach(1)).ds_junction_pos = 1;
        }
        // The same work seen from the downstream side. When both sides have several reaches, a
        // match found here replaces the pair chosen above.
        if (bool(J.several_ds)) {
            for (int k = 1; k <= nd; ++k) {
                const int d = J.ds_reach(k);
                if (!valid(d)) continue;
                J.ds_start_node(k) = reaches(d).first_node;
                reaches(d).us_junction_pos = k;
                for (int u = 1; u <= nu; ++u)
                    if (valid(J.us_reach(u)) && reaches(J.us_reach(u)).river == reaches(d).river)
                        J.main_stem = {J.us_reach(u), d};
            }
        } else if (valid(J.ds_reach(1))) {
            J.ds_start_node(1) = reaches(J.ds_reach(1)).first_node;
            reaches(J.ds_reach(1)).us_junction_pos = 1;
        }
    }
    for (int j = 1; j <= nj; ++j) {
        const JunctionRecord& J = junctions(j);
        if (J.n_ds < 1) continue;
        // The first upstream reach stands for the whole upstream side. If its last node is 10 and
        // the downstream reaches start at nodes 21 and 31, both of those get node 10's result
        // offset as their previous one.
        const int up = J.us_end_node(1);
        if (up < 1 || up > nodes.size()) continue;
        for (int k = 1; k <= std::min(J.n_ds, 5); ++k) {
            const int d = J.ds_reach(k);
            if (!valid(d)) continue;
            const int first = reaches(d).first_node;
            if (first >= 1 && first <= nodes.size())
                nodes(first).prev_result_offset = nodes(up).result_offset;
        }
    }
}

namespace {
[[noreturn]] void lateral_inflow_error(const LatHydroRecord& r, const char* reason) {
    // The node number may itself be the bad input, so it is clamped for the location look-up,
    // while the message text shows the number as given.
    const NodeRecord& n = MOD_DATA.NODE(std::clamp<int>(r.us_node, 1, MOD_DATA.NODE.size()));
    mwr_fatal({"The uniform lateral inflow starting at node " + std::to_string(r.us_node) +
                   " cannot be distributed:",
               reason, node_location(n), "PROGRAM TERMINATED IN JOBINIT"});
}

// Gives 0 for a node outside the map, which the callers take as no cross section.
int section_ordinal(int node) {
    if (node < 1 || node > MOD_IBC.node_to_xs.size()) return 0;
    return MOD_IBC.node_to_xs(node);
}
} // namespace

// Finds the cross-section ordinals of the hydrographs and turns each uniform lateral inflow into
// weights along its reach, in proportion to the distance between sections.
void JOBINIT_HYDRO(JobControl& job) {
    ModUnData& u = MOD_UN_DATA;
    for (HydroRecord& h : u.hydro) h.xs_ordinal = section_ordinal(h.node);
    for (int i = 1; i <= u.lat.size(); ++i) {
        LatHydroRecord& r = u.lat(i);
        int U = 0;
        if (r.us_node >= 1 && r.us_node <= MOD_DATA.NODE.size() &&
            MOD_DATA.NODE(r.us_node).type == NT::CROSS_SECTION)
            U = section_ordinal(r.us_node);
        r.us_ordinal = U;
        r.has_ds = r.ds_node >= 1;
        // An inflow without a downstream node enters at one place and needs no weights, so the
        // checks below, including the one on U, do not apply to it.
        if (!r.has_ds) continue;
        const int D = section_ordinal(r.ds_node);
        r.ds_ordinal = D;
        if (U < 1) lateral_inflow_error(r, "its upstream node is not a cross section.");
        // A downstream node outside the section map has D = 0 and is caught here too, since U is
        // at least 1 by now.
        if (D < U) lateral_inflow_error(r, "its downstream node lies above its upstream node.");
        // Both end sections count: ordinals 5 to 8 give M = 4 sections with three lengths between
        // them.
        const int M = D - U + 1;
        // The weights must have their length before they are filled.
        MOD_HYDRO_LAT_ALLOC_LENGTH(i, M);
        r.weight.fill(0);
        r.n_weight = M;
        R8 L = 0;
        // The length from section k to the next is stored at k + 1, so the first weight stays 0.
        // Lengths of 100, 300 and 100 add up to 500 and end as weights 0, 0.2, 0.6 and 0.2.
        for (int k = 1; k <= M - 1; ++k) {
            const NodeRecord& b = MOD_DATA.NODE(MOD_IBC.xs_to_node(U + k - 1));
            R8 h = bool(r.first_length) ? b.reach_len(1) : b.reach_len(3);
            // With a flow file the mean of the two lengths replaces whichever one first_length
            // chose.
            if (job.l(JC::FLOW_FILE)) h = (R8(b.reach_len(1)) + R8(b.reach_len(3))) / 2;
            r.weight(k + 1) = h;
            L += h;
        }
        r.total_length = L;
        // Written as a negation so that a sum that is not a number is refused as well. The same
        // node at both ends gives M = 1, no lengths and a zero sum, and also stops here, before
        // the division.
        if (!(L > 0))
            lateral_inflow_error(r, "the reach lengths between its nodes add up to zero.");
        for (int k = 1; k <= M; ++k) r.weight(k) /= L;
    }
}

// Sets up the groundwater connections in the three result sets and marks the reaches they touch.
// JOBINIT calls it only when there is at least one connection.
void JOBINIT_GW(JobControl& job, Vec1<ReachRecord>& reaches) {
    MOD_DATA.groundwater = true;
    job.set_l(JC::SPLIT_FLOW, true);
    ModTovBest& tov = MOD_TOV_BEST;
    for (int k = 1; k <= tov.n_ground; ++k) {
        const GroundRecord& def = MOD_UN_DATA.ground(k);
        for (TovSet* set : {&tov.cur, &tov.best, &tov.prev}) {
            TovGround& g = set->ground(k);
            g.series.fill(0);
            g.ordinal = k;
            g.node = def.node;
            // Both indexes are included: first 3 and last 7 give 5.
            g.n_index = def.last_index - def.first_index + 1;
        }
        if (def.node >= 1 && def.node <= MOD_DATA.NODE.size()) {
            const int r = MOD_DATA.NODE(def.node).reach;
            if (r >= 1 && r <= reaches.size()) reaches(r).flags(REACH_FLAG_GROUNDWATER) = 1;
        }
    }
}

void JOBINIT(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
             XS_WORK& xs, XS_RESULT& results, Vec1<WsProfRecord>& profile_records) {
    ModData& m = MOD_DATA;
    plat::set_run_context("while setting up the job");
    JOBINIT_TOTAL_CHECK(job);
    m.cur_prof = 1;
    m.CRIT_OPT.FLOW_DATA = false;
    JOBINIT_WSPROF(job, profile_records, m.XS_PROF_WS);
    // From here on the slot count is the reader's own; the profile copy above still used the count
    // the job came with.
    job.i(JC::XS_SLOTS_USED) = m.read(RCNT::NXS_USED);
    job.i(JC::PIER_SECTIONS_USED) = m.read(RCNT::PIER_XS_USED);
    // Must come before the steps that read MOD_IBC: n_ib sizes the next call, the node loop uses
    // node_to_ib, and JOBINIT_HYDRO uses the section maps.
    IBC_TO_NODE(job);
    // Allocates the result sets that the groundwater set-up and the node loop write into.
    MOD_TOV_ALLOC(MOD_IBC.n_ib, m.read(RCNT::I_WEIR_USED), m.read(RCNT::L_WEIR_USED),
                  job.i(JC::STORAGE_READ), m.read(RCNT::PUMP_USED));
    if (MOD_TOV_BEST.n_ground >= 1) JOBINIT_GW(job, reaches);
    JOBINIT_NODE_LOOP(job, reaches);
    // Cross sections: the levee record as read serves all three station-elevation sets.
    const int nxs = std::min<long>(job.i(JC::XS_SLOTS_USED), m.XS_NLINE.size());
    for (int s = 1; s <= nxs; ++s) {
        // Worked on copies and stored back, so that sections with equal records keep sharing
        // them.
        Fix1<LeveeRecord, 3> lev = m.XS_LEVEE(s);
        lev(2) = lev(1);
        lev(3) = lev(1);
        IceRecord ice = m.XS_ICE(s);
        const MannRangeRecord& mr = m.XS_MANN_RANGE(s);
        // At most three lines are set up, the number of levee entries held in lev.
        for (int w = 1; w <= std::min(m.XS_NLINE(s), 3); ++w) {
            const SeRangeRecord& r = m.XS_SE_RANGE(s);
            // The flags are loaded from their stored words before each call and written back after
            // it, so a section's second line starts from what its first line left.
            L4 horizontal = L4::from_word(m.XS_INIT_1(s));
            L4 composite = L4::from_word(m.XS_INIT_2(s));
            L4 simple = L4::from_word(m.XS_INIT_3(s));
            L4 moved = L4::from_word(m.XS_INIT_4(s));
            // The range holds first and last positions, both included, so the count needs the + 1:
            // 101 to 140 is 40 points.
            XSINIT(job, r(1, w), r(2, w) - r(1, w) + 1, Span1<const Real>(m.SE_STA),
                   Span1<const Real>(m.SE_ELEV), bool(m.XS_CLIP(s).PRESENT), w, 1,
                   mr(MANN_RANGE::FIRST), mr(MANN_RANGE::COUNT), Span1<const Real>(m.MANN_STA),
                   horizontal, composite, m.SE_OPT.S, lev(w), m.XS_INEFF(s), ice, m.XS_BANK_L(s),
                   m.XS_BANK_R(s), moved, simple);
            m.XS_INIT_1(s) = horizontal.word;
            m.XS_INIT_2(s) = composite.word;
            m.XS_INIT_3(s) = simple.word;
            m.XS_INIT_4(s) = moved.word;
        }
        m.XS_LEVEE.put(s, lev);
        m.XS_ICE.put(s, ice);
    }
    // Reach ends at storage areas, after all node links.
    auto node_ok = [&](int n) { return n >= 1 && n <= m.NODE.size(); };
    for (int r = 1; r <= std::min<long>(job.i(JC::REACHES), reaches.size()); ++r) {
        ReachRecord& R = reaches(r);
        // A reach with an end node outside the store is passed over, because the links and labels
        // below read that node's record.
        if (!node_ok(R.first_node) || !node_ok(R.last_node)) continue;
        if (bool(R.us_is_storage)) {
            const NodeRecord& n = m.NODE(R.first_node);
            R.us_conn_slot = link_if_named(R.us_storage, CONN_KIND::REACH_END, R.first_node,
                                           n.kind_index, false, rs_label("RS ", n));
        }
        if (bool(R.ds_is_storage)) {
            const NodeRecord& n = m.NODE(R.last_node);
            R.ds_conn_slot = link_if_named(R.ds_storage, CONN_KIND::REACH_END, R.last_node,
                                           n.kind_index, true, rs_label("RS ", n));
        }
    }
    // The critical-depth options: no table set-up, not quiet, the parabolic search's trial
    // limit twice the standard step's.
    m.CRIT_OPT.TABLE_INIT = false;
    m.CRIT_OPT.QUIET = false;
    m.CRIT_OPT.PARABOLIC_LIMIT = 2 * m.SS_OPT.SSTEP_NTRIALS;
    // By now the new slot counts and the groundwater set-up's split-flow flag are in job, so the
    // model's copy receives them.
    JOBINIT_JUNCTION(job, m.job, reaches, junctions, m.NODE);
    // Sediment transport needs an entry for each section slot; a run without it gets a single
    // entry, or none from here when it uses a flow file.
    if (job.l(JC::SEDIMENT_TRANSPORT))
        MD_INIT_SE_DATA(job.i(JC::XS_SLOTS_USED));
    else if (!job.l(JC::FLOW_FILE))
        MD_INIT_SE_DATA(1);
    if (SED_RESULTS.on) JOBINIT_SED_QW(MOD_SED);
    if (bool(MOD_UN_DATA.hydro_flow)) JOBINIT_HYDRO(job);
    if (job.l(JC::SEDIMENT)) SED_DATA_INIT(job, MOD_SED, xs, results);
    if (job.l(JC::STEADY_HDF) || job.l(JC::FLOW_FILE)) {
        HdfHeader& header = MOD_HDF_OUTPUT.header;
        // The header is set up before the row set-ups below, which work on it.
        JOBINIT_HDF(job, header);
        // The engines' own rows of the output, as its set-up asks for them.
        try {
            // Running out of memory in these two calls is turned into a message that ends the run,
            // instead of an exception leaving JOBINIT.
            STEADY_ROWS_INIT(header);
            SEDIMENT_ROWS_INIT(header, job.i(JC::NODES));
        } catch (const std::bad_alloc&) {
            mwr_fatal(
                {"Not enough memory for the HDF5 output buffers", "PROGRAM TERMINATED IN JOBINIT"});
        }
    }
}
