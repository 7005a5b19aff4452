
/*
 * Turns the ice-jam switches of the cross sections into a table of runs and drives one jam pass
 * over that table. ICE_NUM goes first, because its count sizes the table that ICE_ARAY fills and
 * links across junctions; ICE then hands the head of each unsettled chain to ICE_JAM. The two
 * scans read nodes through the shared fetch records of MOD_ICE::store, and ICE keeps its pass
 * counter and per-section state in the same store.
 */
#include "xsection/ice_jam_pass.hpp"

#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "xsection/ice_jam.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

void ICE_NUM(Vec1<ReachRecord>& reaches, JobControl& job, XS_WORK& xs, I4& COUNT,
             Vec1<WsProfRecord>& profile_records) {
    COUNT = 0;
    MOD_ICE::FetchRecords& f = MOD_ICE::store().fetch;
    NodeRecord node;
    const long nreach = std::min<long>(job.i(JC::REACHES), reaches.ubound());
    for (long r = 1; r <= nreach; ++r) {
        // A run never crosses a reach boundary, so the flag starts over here; jam sections on both
        // sides of a junction count as two runs.
        bool in_run = false;
        for (I4 n = reaches(r).first_node; n >= 1 && n <= reaches(r).last_node; ++n) {
            MD_XS_SS(n, node, xs, f.step, f.crit, f.crit_result);
            const bool jam = node.type == NT::CROSS_SECTION && bool(xs.ICE.ICE_JAM);
            if (jam) {
                const long k = xs.XS_NUMBER;
                // A section number outside the profile records only skips the storing; the section
                // still counts towards its run.
                if (k >= profile_records.lbound() && k <= profile_records.ubound()) {
                    for (int j = 1; j <= 4; ++j) {
                        profile_records(k).r(WSP::ICE_THICK + j - 1) = xs.ICE.ICE_THICK(j);
                        profile_records(k).r(WSP::ICE_N + j - 1) = xs.ICE.ICE_N(j);
                    }
                }
                if (!in_run) ++COUNT;
            }
            // A node that is not a cross section ends the run too: jams at nodes 3, 4 and 6 with
            // such a node at 5 make two runs.
            in_run = jam;
        }
    }
}

void ICE_ARAY(Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions, Mat2<I4>& runs, I4 COUNT,
              XS_WORK& xs) {
    MOD_ICE::FetchRecords& f = MOD_ICE::store().fetch;
    NodeRecord node;
    const long rows = std::min<long>(COUNT, runs.ubound1());
    for (long r = 1; r <= rows; ++r)
        for (int c = 1; c <= 4; ++c) runs(r, c) = 0;
    // Runs that reach the end of their reach, with that reach.
    std::vector<std::pair<long, long>> at_reach_end;
    long run = 0;
    const long nreach = reaches.ubound();
    for (long r = 1; r <= nreach; ++r) {
        const I4 first = reaches(r).first_node, last = reaches(r).last_node;
        bool previous_jam = false;
        for (I4 n = first; n >= 1 && n <= last; ++n) {
            MD_XS_SS(n, node, xs, f.step, f.crit, f.crit_result);
            const bool jam = node.type == NT::CROSS_SECTION && bool(xs.ICE.ICE_JAM);
            // A jam that starts on the last node of its reach gets no row here, though ICE_NUM
            // counts it; the spare row stays zero and ICE passes over it.
            if (jam && n != last && !previous_jam) {
                if (run >= rows) break; // no row for it: the table was sized from the count
                ++run;
                runs(run, ICE_RUN::FIRST) = n;
                runs(run, ICE_RUN::NEXT) = 0;
            } else if (!jam && previous_jam && run >= 1) {
                // The run is closed one node late: with jams at 5, 6 and 7, reading node 8 sets
                // LAST to 7.
                runs(run, ICE_RUN::LAST) = n - 1;
            } else if (n == last && jam && previous_jam && run >= 1) {
                runs(run, ICE_RUN::LAST) = n;
                at_reach_end.push_back({run, r});
            }
            previous_jam = jam;
        }
    }
    for (long r = 1; r <= rows; ++r) runs(r, ICE_RUN::PREVIOUS) = 0;
    for (const auto& [r, reach] : at_reach_end) {
        const ReachRecord& R = reaches(reach);
        if (R.ds_external || R.ds_is_storage) continue;
        const long j = R.ds_junction;
        if (j < junctions.lbound() || j > junctions.ubound()) continue;
        const JunctionRecord& J = junctions(j);
        // Runs are linked only from main_stem(1) to main_stem(2) of the junction; a run on any
        // other entering reach stays unlinked.
        if (J.main_stem(1) != reach) continue;
        const long out = J.main_stem(2);
        if (out < reaches.lbound() || out > reaches.ubound()) continue;
        long next = 0;
        // The link needs a run that begins on the very first node of the outgoing reach; a jam
        // starting further down keeps PREVIOUS at 0 and is marched by itself.
        for (long k = 1; k <= run; ++k)
            if (runs(k, ICE_RUN::FIRST) == reaches(out).first_node) next = k;
        if (next == 0 || next == r) continue;
        runs(r, ICE_RUN::NEXT) = static_cast<I4>(next);
        runs(next, ICE_RUN::PREVIOUS) = static_cast<I4>(r);
    }
}

void ICE(Mat2<I4>& runs, I4 COUNT, JobControl& job, XS_WORK& xs1, XS_WORK& xs2, XS_RESULT& res1,
         XS_RESULT& res2, Vec1<WsProfRecord>& profile_records, bool FIRST_CALL, Vec1<L4>& converged,
         bool& ALL_CONVERGED) {
    MOD_ICE::Store& S = MOD_ICE::store();
    if (!S.allocated) {
        S.sections.resize(std::max(job.i(JC::XS_SLOTS_USED), 0));
        S.allocated = true;
    }
    const long nruns = std::min<long>({COUNT, runs.ubound1(), converged.ubound()});
    if (FIRST_CALL) {
        for (long r = 1; r <= converged.ubound(); ++r) converged(r) = false;
        S.pass = 1;
    } else {
        ++S.pass;
    }
    // Stays true when no chain is left to march, so an empty run table counts as settled.
    ALL_CONVERGED = true;
    std::string text = " Ice jam calculations, iteration ";
    std::string counter = rt::format("(I4)", S.pass);
    counter.resize(10, ' ');
    text += counter;
    text.resize(80, ' ');
    MWR_DESCR(text);
    for (long r = 1; r <= nruns; ++r) {
        // Only the head of a chain is started, since ICE_JAM takes the linked runs with it. The
        // flags of linked runs therefore do not enter ALL_CONVERGED, and a settled head is not
        // marched again.
        if (converged(r) || runs(r, ICE_RUN::PREVIOUS) != 0 || runs(r, ICE_RUN::FIRST) < 1)
            continue;
        ICE_JAM(runs, static_cast<I4>(r), job, xs1, xs2, res1, res2, profile_records, S.pass,
                converged(r));
        if (!converged(r)) ALL_CONVERGED = false;
        MD_WSPRF(profile_records);
    }
}
