/*
 * Builds the working cross section XS_WORK for one node and profile from the model's stores, and
 * sets the options the standard step needs beside it. GE_XS_SS finds the node's section, copies
 * the run's default step and critical-depth options, calls GE_XS_I and then picks the known
 * water-surface entry and the loss coefficients. GE_XS_I has GE_XS_I_SE_CLIP fill the point sets
 * first, because obstructions, ground extremes, widening, roughness and debris all work on those
 * lines afterwards. Factors for flow and season are only recorded in the section here; the
 * roughness values themselves are left as read. The order of the numbered steps therefore matters
 * when a step is moved or added.
 */
#include "shell/model/xs_build.hpp"

#include "shell/interpolation.hpp"
#include "shell/model/accessors.hpp"
#include "shell/program_hooks.hpp"
#include "shell/station_lines.hpp"
#include "shell/table_search.hpp"
#include "tovlib/calendar.hpp"

#include <algorithm>

rt::ModuleStore<XsBuildState> XS_BUILD_STATE;

namespace {

bool opening_type(int t) {
    return t == NT::CULVERT || t == NT::BRIDGE || t == NT::MULTIPLE_OPENING;
}

// Points first..last of the shared point stores into a line (at most its 750 points).
void copy_range(const ModData& md, int first, int last, SE_LINE& line) {
    // Both ends are inclusive: first 11 and last 14 give 4 points, while first 11 and last 10 give
    // 0 and leave the line empty.
    const int n = std::clamp(last - first + 1, 0, SE_MAX_POINTS);
    for (int k = 1; k <= n; ++k) {
        line.STA(k) = md.SE_STA(first + k - 1);
        line.ELEV(k) = md.SE_ELEV(first + k - 1);
    }
    line.N = n;
}

// Entries of the target beyond the new count keep their old contents, so a reader must go by N and
// not by the array's size.
void copy_line(const SeDataLine& from, SE_LINE& line) {
    const int n = std::clamp(from.N, 0, SE_MAX_POINTS);
    for (int k = 1; k <= n; ++k) {
        line.STA(k) = from.STA(k);
        line.ELEV(k) = from.ELEV(k);
    }
    line.N = n;
}

// Elevation of a line at a station, searching from the end (from_end) or the start.
Real line_elevation(const SE_LINE& l, Real x, bool from_end) {
    // Ground and lid lookups of the debris step share this one index, and the service receives it
    // along with the line.
    I4& k = XS_BUILD_STATE.debris_index;
    Real r1 = 0, y = 0, r3 = 0;
    bool exact = false;
    const PROGRAM_HOOKS::Services& sv = PROGRAM_HOOKS::services();
    (from_end ? sv.seintr_r : sv.seintr)(Span1<const Real>(l.STA), Span1<const Real>(l.ELEV), l.N,
                                         x, k, r1, y, r3, exact);
    return y;
}

// The first table of a flow-factor list (in list order) whose node range holds the node.
const FlowFactorTable* flow_table(const Vec1<FlowFactorTable>& list, int count, int node) {
    // The count comes from the job and the list has its own size; the smaller one bounds the loop.
    // Where node ranges overlap only the first table applies, unlike the seasonal tables, which
    // all multiply in.
    for (int k = 1; k <= std::min<long>(count, list.size()); ++k)
        if (list(k).NODE_FIRST <= node && node <= list(k).NODE_LAST) return &list(k);
    // The caller tests for null and then leaves the table's PRESENT flag false.
    return nullptr;
}

// Asks the processor for the bytes of a record of the model's stores ahead of their use.
template <class Store> void prefetch(const Store& store, long i) {
    // The first and last sections have a neighbour outside the store; that index is dropped here,
    // before the store is read.
    if (i < store.lbound() || i > store.ubound()) return;
    const auto& record = store(i);
    const char* p = reinterpret_cast<const char*>(&record);
    // One request per 64 bytes: a record of 200 bytes gets requests at offsets 0, 64, 128 and 192.
    // These are hints to the processor and change no result.
    for (std::size_t at = 0; at < sizeof(record); at += 64) __builtin_prefetch(p + at);
}

// The section records of the sections on either side of a section. A profile builds section
// after section in the order of the reach, and each build copies a few kilobytes from stores
// far apart in memory: fetched while this section is computed, they wait in the cache.
void prefetch_neighbours(const ModData& md, int xs_number) {
    // Both sides are fetched because the reach may be worked through in either direction.
    for (const int n : {xs_number - 1, xs_number + 1}) {
        prefetch(md.XS_SE_RANGE, n);
        prefetch(md.XS_MANN_RANGE, n);
        prefetch(md.XS_LEVEE, n);
        prefetch(md.XS_INEFF, n);
        prefetch(md.XS_BLOCK, n);
        prefetch(md.XS_ICE, n);
        prefetch(md.XS_HYD_TBL, n);
        prefetch(md.XS_PILOT, n);
    }
}

} // namespace

// Takes one of two routes. A pier section on a fixed bed gets its two lines ready-made from the
// pier ranges. Every other case starts from the section's own lines, and with a movable bed the
// first two are replaced, merged with the pier outline if asked, and clipped.
void GE_XS_I_SE_CLIP(const SizeRecord& /*size*/, int /*node*/, int xs_number, ModData& md, int pier,
                     bool pier_flag, bool movable_bed, XS_WORK& xs) {
    // Only the points in use are set: every reader of a line stops at its count.
    for (int k = 0; k <= 3; ++k) xs.PS(k).N = 0;
    copy_in_use(pier_flag ? md.PIER_CLIP(pier) : md.XS_CLIP(xs_number), xs.CLIP(1));
    copy_in_use(md.XS_CLIP_OWN(xs_number), xs.CLIP(2));
    // A section with only its own clip list has it moved to slot 1, the slot handed to LINECLIP
    // below. Slot 2 is then marked absent so that the same list is not present twice.
    if (bool(xs.CLIP(2).PRESENT) && !xs.CLIP(1).PRESENT) {
        copy_in_use(xs.CLIP(2), xs.CLIP(1));
        xs.CLIP(2).PRESENT = false;
    }
    xs.N_POINT_SETS = std::clamp(md.XS_NLINE(xs_number), 0, 3);
    if (pier_flag && !movable_bed) {
        const auto& r = md.PIER_SE_RANGE(pier);
        copy_range(md, r(1, 1), r(2, 1), xs.PS(1));
        copy_range(md, r(1, 2), r(2, 2), xs.PS(2));
    } else {
        const SeRangeRecord& r = md.XS_SE_RANGE(xs_number);
        for (int k = 1; k <= xs.N_POINT_SETS; ++k) copy_range(md, r(1, k), r(2, k), xs.PS(k));
        if (movable_bed) {
            const SeDataRecord& sed = md.SE_DATA(xs_number);
            for (int k = 1; k <= std::min({xs.N_POINT_SETS, 2, sed.NLINE}); ++k)
                copy_line(sed.LINE(k), xs.PS(k));
            // The pier outline goes in before the clipping, so the clip list acts on lines that
            // already contain the pier.
            if (pier_flag && xs.N_POINT_SETS >= 2) GE_XS_I_SE_PIER(md.PIER_LINE(pier), xs);
            if (xs.N_POINT_SETS >= 2) {
                LINECLIP(xs.PS(1), xs.PS(2), xs.CLIP(1));
                LINEHIGH(xs.PS(1), xs.PS(2), true, xs.PS(2));
            }
        }
    }
    // The computational line starts as the ground line (also for a pier section, whose lines
    // are neither merged nor clipped).
    copy_in_use(xs.PS(1), xs.PS(0));
}

// Merges the pier's first line into the ground line and its second into the lid line, in place.
// Both point sets must already be filled; the caller makes sure there are at least two.
void GE_XS_I_SE_PIER(const PierLineRecord& p, XS_WORK& xs) {
    SE_LINE pier_line;
    for (int line = 1; line <= 2; ++line) {
        // Three limits apply: the stored count, the room of the outline array and the room of a
        // line.
        const int n = std::clamp(std::min<int>(p.NPT(line), p.PTS.extent1()), 0, SE_MAX_POINTS);
        for (int k = 1; k <= n; ++k) {
            pier_line.STA(k) = p.PTS(k, 1, line);
            pier_line.ELEV(k) = p.PTS(k, 2, line);
        }
        pier_line.N = n;
        if (line == 1)
            LINEHIGH(xs.PS(1), pier_line, true, xs.PS(1));
        else
            LINEHIGH(xs.PS(2), pier_line, false, xs.PS(2));
    }
}

// Finds the two dated entries around the run date, interpolates between them and multiplies the
// result into SEASON_FACTOR. Entries must be in date order within the year, since the search stops
// at the first later one.
void GE_XS_MANN_ADJ_SEAS(const JobControl& job, int node, int count, Vec1<SeasonTable>& list,
                         XS_WORK& xs) {
    for (int t = 1; t <= std::min<long>(count, list.size()); ++t) {
        SeasonTable& tbl = list(t);
        if (node < tbl.NODE_FIRST || node > tbl.NODE_LAST) continue;
        // Set before the date is checked, so a section with a seasonal table is marked even when
        // no factor can be worked out.
        xs.SEASONAL = true;
        const int year = job.i(JC::RUN_YEAR), month = job.i(JC::RUN_MONTH);
        if (job.l(JC::GEOMETRY_ONLY) || month <= 0) continue;
        const int n = std::clamp(tbl.NPT, 0, FACTOR_MAX);
        // A table without entries has no factor to give: it leaves the multiplier as it is.
        if (n == 0) continue;
        const int J = YMD_TO_DAYNUM(year, month, job.i(JC::RUN_DAY));
        int G = 0;
        for (int e = 1; e <= n; ++e) {
            // Day numbers depend on the run year, so they are worked out anew on each call rather
            // than reused.
            tbl.DAYNUM(e) = YMD_TO_DAYNUM(year, tbl.MONTH(e), tbl.DAY(e));
            // The comparison is strict: an entry dated on the run day itself becomes the earlier
            // entry H, not G.
            if (G == 0 && tbl.DAYNUM(e) > J) G = e;
        }
        int H = 0;
        int jh = 0, jg = 0;
        // With entries on 1 March and 1 November and a run date of 1 December, no entry is later.
        // H becomes 2 and G 1, and the date lies 30 days into a span of 120 (121 if that February
        // has 29 days). A table with one entry gets H and G both 1, hence the same factor at both
        // ends.
        if (G == 0) {
            // After the last entry: towards the first entry of the next year.
            H = n;
            G = 1;
            jh = tbl.DAYNUM(n);
            jg = YMD_TO_DAYNUM(year + 1, tbl.MONTH(1), tbl.DAY(1));
        } else if (G == 1) {
            // Before the first entry: from the last entry of the year before.
            H = n;
            jh = YMD_TO_DAYNUM(year - 1, tbl.MONTH(n), tbl.DAY(n));
            jg = tbl.DAYNUM(1);
        } else {
            H = G - 1;
            jh = tbl.DAYNUM(H);
            jg = tbl.DAYNUM(G);
        }
        Real factor = 1;
        // Dates go in as days after entry H. For entries on 1 April and 1 October and a run date
        // of 1 July, the span is 183 and the position 91.
        INTRPT(0, static_cast<Real>(jg - jh), static_cast<Real>(J - jh), tbl.F(H), tbl.F(G),
               factor);
        // Overlapping tables compound: factors 1.1 and 1.2 give 1.32. The caller must set
        // SEASON_FACTOR to 1 before the first table.
        xs.SEASON_FACTOR *= factor;
    }
}

// Fills the section step by step, each step free to use what the earlier ones left. The pier flag
// only selects the geometry; the remaining records are read by section number either way.
void GE_XS_I(const SizeRecord& size, int node, int xs_number, int prof, int nprof, ModData& md,
             int& pier, bool pier_flag, XS_WORK& xs, Vec1<WsProfRecord>& profile_records) {
    const JobControl& job = md.job;
    const NodeRecord& nd = md.NODE(node);
    // 1-3.
    U_XS_I(xs);
    const int nodes = std::min<long>(job.i(JC::NODES), md.NODE.size());
    // Neighbours are looked at only for interior nodes, which keeps node - 1 and node + 1 inside
    // the list. The first and last nodes go by their own type.
    xs.NEXT_TO_OPENING =
        opening_type(nd.type) ||
        (node > 1 && node < nodes &&
         (opening_type(md.NODE(node - 1).type) || opening_type(md.NODE(node + 1).type)));
    xs.XS_NUMBER = xs_number;
    // 4-6: geometry.
    const bool movable = bool(md.movable_bed) &&
                         (nd.type == NT::CROSS_SECTION || nd.type == NT::BRIDGE) &&
                         xs_number <= md.SE_DATA.size();
    // The number is passed by reference, so a caller that starts with 0 holds 1 afterwards.
    if (pier < 1) pier = 1;
    GE_XS_I_SE_CLIP(size, node, xs_number, md, pier, pier_flag, movable, xs);
    // 7.
    xs.LEFT_BANK = md.XS_BANK_L(xs_number);
    xs.RIGHT_BANK = md.XS_BANK_R(xs_number);
    // 8: observed water surface.
    xs.OBS_WS = UNSET;
    xs.OBS_REF = UNSET;
    xs.CURVE_EXCEEDED = false;
    // The size is one more than the number of entries: 4 means three entries.
    if (size.PROF_CURVE > 1) {
        int match = 0;
        // The loop runs to the end, so the last entry for a node wins over earlier ones.
        for (int e = 1; e <= std::min<long>(size.PROF_CURVE - 1, md.OBS_WS.size()); ++e)
            if (md.OBS_WS(e).node == node) match = e;
        if (match > 0) {
            const ObsWsRecord& o = md.OBS_WS(match);
            xs.OBS_REF = o.ref_value;
            if (bool(o.table)) {
                NodeRecord here;
                MD_NODE(node, here);
                if (o.curve >= 1 && o.curve <= md.CURVE_100_TBL.size()) {
                    const Curve100Record& c = md.CURVE_100_TBL(o.curve);
                    const int n = std::clamp(static_cast<int>(c.NPT), 0, CURVE_100_MAX);
                    // A flow above the curve's last point is not extrapolated: the observed
                    // surface stays UNSET and CURVE_EXCEEDED tells why. This relies on flows that
                    // rise along the curve.
                    if (n >= 1 && c.FLOW(n) < here.flow) {
                        xs.CURVE_EXCEEDED = true;
                    } else if (n >= 1) {
                        I4 k = 0;
                        Real ws = UNSET;
                        ARAY_INT(Span1<const Real>(c.FLOW), Span1<const Real>(c.STAGE), n,
                                 here.flow, k, ws);
                        xs.OBS_WS = ws;
                    }
                }
            } else {
                xs.OBS_WS = o.value(prof);
            }
        }
    }
    // 9: encroachment settings.
    xs.ENCR_ACTIVE = false;
    xs.ENCR_ANY = false;
    if (size.ENCR > 1) {
        int match = 0;
        // Searching backwards finds the set in force when start nodes ascend: with starts 2, 10
        // and 25, node 12 takes the second set. A node before the first start gets none.
        for (int e = std::min<long>(size.ENCR - 1, md.ENCR_SET.size()); e >= 1; --e)
            if (md.ENCR_SET(e).start_node <= node) {
                match = e;
                break;
            }
        if (match > 0) {
            const EncrSetRecord& e = md.ENCR_SET(match);
            const bool steady_first =
                !job.l(JC::FLOW_FILE) && !job.l(JC::POST_PROCESSOR) && prof == 1;
            // ENCR_ANY is set in this branch only. It tells the first profile that some profile
            // has a method here, while ENCR_ACTIVE stays false.
            if (steady_first) {
                // The first profile of a steady analysis is never encroached.
                for (int p = 1; p <= std::min<long>(nprof, e.method.size()); ++p)
                    if (e.method(p) > 0) xs.ENCR_ANY = true;
            } else {
                xs.ENCR_R = e.r;
                xs.ENCR_INT = e.ival;
                xs.METHOD = e.method(prof);
                xs.ENCR_ACTIVE = e.active(prof);
                const Real v1 = e.value(1, prof), v2 = e.value(2, prof);
                // The two input values are spread over the slots that the different methods read,
                // so the first lands in 1, 3, 5 and 6 and the second in 2 and 4.
                xs.VALUE(1) = v1;
                xs.VALUE(2) = v2;
                xs.VALUE(3) = v1;
                xs.VALUE(4) = v2;
                xs.VALUE(5) = v1;
                xs.VALUE(6) = v1;
                xs.ENCR_TOL1 = ENCR_TOLERANCE_1;
                xs.ENCR_TOL2 = ENCR_TOLERANCE_2;
                xs.ENCR_TRIALS = ENCR_TRIAL_LIMIT;
            }
        }
    }
    // 10: section records.
    xs.N_POINT_SETS = std::clamp(md.XS_NLINE(xs_number), 0, 3);
    xs.LEVEE = md.XS_LEVEE(xs_number)(1);
    xs.INEFF = md.XS_INEFF(xs_number);
    xs.BLOCK = md.XS_BLOCK(xs_number);
    xs.SE_OPT = md.SE_OPT;
    xs.PILOT = md.XS_PILOT(xs_number);
    // Only the section's copy is switched off; the stored pilot record keeps its flag.
    if (nd.type == NT::CULVERT) xs.PILOT.PILOT_PRESENT = false;
    xs.ICE = md.XS_ICE(xs_number);
    PROGRAM_HOOKS::services().ice_get(profile_records, xs);
    xs.HYD_TBL = md.XS_HYD_TBL(xs_number);
    xs.LEFT_BANK = md.XS_BANK_L(xs_number);
    xs.RIGHT_BANK = md.XS_BANK_R(xs_number);
    xs.SIMPLE = L4::from_word(md.XS_INIT_3(xs_number));
    xs.TABLE_PRESENT = false;
    xs.TABLE_OUT = false;
    // 11: encroachment blocks.
    if (bool(xs.BLOCK.PRESENT)) {
        PROGRAM_HOOKS::services().encr_se(xs.BLOCK, xs);
        // The ground line takes over the computational line as the service left it, so both agree
        // for the steps that follow.
        xs.PS(1) = xs.PS(0);
    }
    // 12: method-1 encroachment stations.
    xs.BLOCK.IN_EFFECT = false;
    // The record was copied whole from the store, so its method-1 fields are cleared before they
    // are set for this profile.
    xs.BLOCK.LEFT_SET = false;
    xs.BLOCK.RIGHT_SET = false;
    xs.BLOCK.STA_L = UNSET;
    xs.BLOCK.STA_R = UNSET;
    if (bool(xs.ENCR_ACTIVE) && xs.METHOD == 1) {
        xs.BLOCK.IN_EFFECT = true;
        xs.BLOCK.STA_L = xs.VALUE(1);
        xs.BLOCK.STA_R = xs.VALUE(2);
        // Each side is judged on its own value, which allows an encroachment on one side only.
        xs.BLOCK.LEFT_SET = below_unset(xs.BLOCK.STA_L);
        xs.BLOCK.RIGHT_SET = below_unset(xs.BLOCK.STA_R);
    }
    prefetch_neighbours(md, xs_number);
    // 13.
    ELMN_SAV(xs);
    // 14: widening to the third line.
    if (nd.type == NT::CROSS_SECTION && xs.N_POINT_SETS == 3 && xs.PS(0).N >= 1 &&
        xs.PS(3).N >= 1) {
        const SE_LINE& c = xs.PS(0);
        const SE_LINE& t = xs.PS(3);
        const Real t_first = t.STA(1), t_last = t.STA(t.N);
        // Called when the computational line falls short of the third line at either end. A line
        // from 100 to 500 against a third line from 80 to 500 qualifies; equal ends do not. The
        // first two limits are held within the banks: with banks at 150 and 400 they are 150 and
        // 400.
        if (c.STA(1) > t_first || c.STA(c.N) < t_last)
            PROGRAM_HOOKS::services().i_xs_ch(xs, std::max(t_first, xs.LEFT_BANK),
                                              std::min(t_last, xs.RIGHT_BANK), t_first, t_last,
                                              true, true);
    }
    // 15: roughness.
    const MannRangeRecord& mr = md.XS_MANN_RANGE(xs_number);
    // A count of 0 leaves no break points, and the shared roughness stores are not read.
    xs.NN = std::clamp(mr(MANN_RANGE::COUNT), 0, MANN_MAX);
    for (int k = 1; k <= xs.NN; ++k) {
        xs.STA_N(k) = md.MANN_STA(mr(MANN_RANGE::FIRST) + k - 1);
        xs.N(k) = md.MANN_N(mr(MANN_RANGE::FIRST) + k - 1);
    }
    if (xs.NN == 1) {
        // A single value is doubled so that it spans the section: the second break point sits at
        // the last station of the computational line. It must come after the widening step, which
        // may move that end.
        xs.NN = 2;
        xs.N(2) = xs.N(1);
        xs.STA_N(2) = xs.PS(0).N >= 1 ? xs.PS(0).STA(xs.PS(0).N) : xs.STA_N(1);
    }
    if (mr(MANN_RANGE::HEIGHTS) == 1) {
        xs.HEIGHTS = true;
        // Taken after the doubling above, so the saved heights hold the same break points as the
        // values in use.
        xs.STA_N_SAVE = xs.STA_N;
        xs.N_SAVE = xs.N;
        xs.NN_SAVE = xs.NN;
    } else {
        xs.HEIGHTS = false;
    }
    if (mr(MANN_RANGE::VERT_TBL) > 0) {
        xs.N_VERTICAL = true;
        xs.VERT = md.MANN_VERT_TBL(mr(MANN_RANGE::VERT_TBL));
    } else {
        xs.N_VERTICAL = false;
    }
    xs.N_BASE = xs.N;
    xs.N_HORIZONTAL = L4::from_word(md.XS_INIT_1(xs_number));
    xs.N_COMPOSITE_CH = L4::from_word(md.XS_INIT_2(xs_number));
    xs.ADJUST = false;
    xs.PRESENT_A = false;
    xs.PRESENT_B = false;
    // Tables A and B are looked up separately, and both can be in force at a node. ADJUST is true
    // if at least one is.
    if (job.l(JC::FLOW_FACTORS_G) && job.i(JC::NADJ_FLOW_G) > 0) {
        if (const FlowFactorTable* t =
                flow_table(md.NADJ_FLOW_TBL_G, job.i(JC::NADJ_FLOW_G), node)) {
            xs.PRESENT_A = true;
            xs.ADJUST = true;
            xs.NPT_A = t->NPT;
            xs.X_A = t->X;
            xs.F_A = t->F;
        }
    }
    if (job.l(JC::FLOW_FACTORS_F) && job.i(JC::NADJ_FLOW_F) > 0) {
        if (const FlowFactorTable* t =
                flow_table(md.NADJ_FLOW_TBL_F, job.i(JC::NADJ_FLOW_F), node)) {
            xs.PRESENT_B = true;
            xs.ADJUST = true;
            xs.NPT_B = t->NPT;
            xs.X_B = t->X;
            xs.F_B = t->F;
        }
    }
    xs.SEASONAL = false;
    // Reset once for both lists below, as each call multiplies into it.
    xs.SEASON_FACTOR = 1;
    if (job.l(JC::SEASONAL_G))
        GE_XS_MANN_ADJ_SEAS(job, node, job.i(JC::NADJ_SEAS_G), md.NADJ_SEAS_TBL_G, xs);
    if (job.l(JC::SEASONAL_F))
        GE_XS_MANN_ADJ_SEAS(job, node, job.i(JC::NADJ_SEAS_F), md.NADJ_SEAS_TBL_F, xs);
    // 16.
    xs.BANKS_MOVED = L4::from_word(md.XS_INIT_4(xs_number));
    // 17: internal rating curve.
    const int rc = md.XS_RC_IDX(xs_number);
    // Index 0 stands for no curve. Only the flag is cleared then, so the other fields must not be
    // read without it.
    if (rc == 0)
        xs.RATING.PRESENT = false;
    else
        xs.RATING = md.XS_RATING_TBL(rc);
    // 18: pier debris.
    const int debris = md.XS_DEBRIS(xs_number)(1);
    if (debris > 0 && xs.PS(0).N >= 1) {
        xs.DEBRIS = md.DEBRIS_TBL(debris);
        const SE_LINE& c = xs.PS(0);
        // High enough that the first pier's debris floor replaces it. With no piers it stays, and
        // LOWEST_DEBRIS keeps this start value.
        Real lowest = DEBRIS_FLOOR_START;
        const int n = std::clamp(xs.DEBRIS.NPIER, 0, DEBRIS_MAX);
        for (int i = 1; i <= n; ++i) {
            // Each edge lies a full debris width from the pier, held within the section.
            const Real left = std::max(c.STA(1), xs.DEBRIS.CENTRE(i) - xs.DEBRIS.HALF_WIDTH(i));
            // For a pier at 100 with a half width of 15 in a section from 90 to 300, the edges are
            // 90 and 115.
            const Real right = std::min(c.STA(c.N), xs.DEBRIS.CENTRE(i) + xs.DEBRIS.HALF_WIDTH(i));
            Real el = line_elevation(c, left, true);
            Real er = line_elevation(c, right, false);
            // Where a lid line exists, each edge takes the higher of ground and lid.
            if (xs.N_POINT_SETS >= 2 && xs.PS(2).N >= 1) {
                el = std::max(el, line_elevation(xs.PS(2), left, true));
                er = std::max(er, line_elevation(xs.PS(2), right, false));
            }
            // One value serves both edges: 12.0 on the left and 10.5 on the right give 12.0.
            xs.DEBRIS.GROUND_AT_EDGES(i) = std::max(el, er);
            lowest = std::min(lowest, xs.DEBRIS.DEBRIS_ELEV(i));
        }
        xs.DEBRIS.LOWEST_DEBRIS = lowest;
    }
    // 19: flow distribution.
    xs.QD_REQUESTED = false;
    // Comes last, since it is handed the bank stations and writes into the finished section.
    if (size.Q_DIST > 1)
        GET_Q_D(size, xs_number, xs.LEFT_BANK, xs.RIGHT_BANK, xs, md.QD_SET, md.QD_STA);
}

// Prepares one standard-step computation: section, step options and critical-depth options. The
// defaults are copied first because the fields set afterwards overwrite them.
void GE_XS_SS(const SizeRecord& size, const JobControl& job, int node, int prof, ModData& md,
              XS_WORK& xs, StepControl& step, CritOptions& crit, CritResult& crit_result,
              Vec1<WsProfRecord>& profile_records) {
    const int xs_number = md.NODE(node).xs_slot;
    step = md.STEP_OPT;
    crit = md.CRIT_OPT;
    crit.TABLE_ENTRY = xs_number;
    crit.FLOW_DATA = !job.l(JC::GEOMETRY_ONLY);
    U_CRIT_O(crit_result);
    GE_XS_I(size, node, xs_number, prof, job.i(JC::PROFILES), md, XS_BUILD_STATE.ss_pier, false, xs,
            profile_records);
    // Water-surface change entry: column 0 holds the node, column p the method of profile p.
    step.KNOWN_TYPE = 0;
    if (size.WS_CHANGE > 1) {
        // The entries end at the reader's end mark (the first entry of a run that reads no
        // flow data), so a large WS_CHANGE costs no time per section.
        const int end = size.NXS + 1;
        int a = 0, b = 0;
        for (int e = 1; e <= md.WS_CHG_NODE.extent1() && md.WS_CHG_NODE(e, 0) != end; ++e) {
            // For both nodes the last matching entry counts.
            if (md.WS_CHG_NODE(e, 0) == node) a = e;
            if (md.WS_CHG_NODE(e, 0) == node - 1) b = e;
        }
        const int ma = a > 0 ? md.WS_CHG_NODE(a, prof) : 0;
        const int mb = b > 0 ? md.WS_CHG_NODE(b, prof) : 0;
        int chosen = 0;
        // A subcritical run takes the node's own entry whatever its method. Otherwise an entry of
        // node - 1 with method 1, 2 or 4 comes first, and the node's own entry counts only with
        // method 3.
        if (job.l(JC::SUBCRITICAL))
            chosen = a;
        else if (mb == 1 || mb == 2 || mb == 4)
            chosen = b;
        else if (ma == 3)
            chosen = a;
        // Without an entry KNOWN_TYPE stays 0 and KNOWN_VALUE keeps the default copied above.
        if (chosen > 0) {
            step.KNOWN_VALUE = md.WS_CHG_VAL(chosen, prof);
            step.KNOWN_TYPE = md.WS_CHG_NODE(chosen, prof);
        }
    }
    // Contraction and expansion coefficients of the set in force at the node.
    I4& k = XS_BUILD_STATE.coef_index;
    bool exact = false;
    const int ncoef = std::min<long>(job.i(JC::COEF_SETS), md.COEF_NODE.size());
    FINDCT_I(Span1<const I4>(md.COEF_NODE), ncoef, node, k, exact);
    // On an exact hit at k = 2, a subcritical run uses set 2 and any other run set 1, so the
    // direction decides which side of a change applies.
    int kk = (exact && job.l(JC::SUBCRITICAL)) ? k : k - 1;
    // A k of 1 without an exact hit gives 0 and is raised to 1. The upper bound is at least 1
    // because std::clamp needs its limits in order, even for an empty table.
    kk = std::clamp(kk, 1, std::max<int>(1, md.COEF_CE.extent1()));
    // With an empty table the coefficients copied from STEP_OPT remain.
    if (md.COEF_CE.extent1() >= 1) {
        step.COEF_CONTR = md.COEF_CE(kk, 1);
        step.COEF_EXP = md.COEF_CE(kk, 2);
    }
    step.FRICTION_METHOD = md.friction_method;
}
