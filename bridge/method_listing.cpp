/*
 * Writes the log listing of a bridge method, one row per section in the order of the walk, or the
 * two closing lines with the final choice.
 */
#include "bridge/method_listing.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"

#include <string>

void B_D_LOG(BridgeRecords& b, bool final_lines) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    const int lm = c.log_method;
    const int unit = job.i(JC::LOG_UNIT);
    auto line = [&](const std::string& text) { rt::write_record_text(unit, text); };
    if (final_lines) {
        line(rt::format("(A,A8,A,A13)", "final bridge method at ", b.nodes(2).station.str(), " is ",
                        method_name(lm)));
        line(rt::format("(A,F9.2,3X,F9.2)", "final upstream WSEL and EG for bridge is ",
                        final_ws(o, 1), lm >= 1 && lm <= BM::COUNT ? method_eg(o, lm) : UNSET));
        return;
    }
    if (lm < 1 || lm > 6) return;
    if (lm == BM::MOMENTUM && !out_flag(o, BR::MOMENTUM_DONE)) return;
    const SectionValues& ws = MOD_BRIDGE::store().slot(lm);
    // Methods 2, 3 and 4 have a single upstream answer, so only section 1 is listed.
    const bool one = lm == 2 || lm == 3 || lm == 4;
    const bool sub = subcritical(job);
    const int last = one ? 1 : (sub ? 1 : 4);
    // The section reached last tells whether the walk was completed; without a surface there,
    // nothing is listed.
    if (!below_unset(ws(last))) return;
    line("CROSS SEC  METHOD           WSEL     EG         Q-BRIDGE    Q-WEIR");
    // Weir flow is shown for method 1, and for method 4 only when WEIR_PRESENT is set; other rows
    // show 0.
    const Real qw =
        (lm == 1 || (lm == 4 && out_flag(o, BR::WEIR_PRESENT))) ? b.wres.R(WR::Q) : Real(0);
    auto row = [&](int s) {
        line(rt::format("(A8,3X,A13,2F9.2,4X,2F10.1)", node_of(b, s).station.str(), method_name(lm),
                        ws(s), b.res(s).S.EG, opening_q(o, lm), qw));
    };
    if (one) {
        row(1);
    } else if (sub) {
        for (int s = 4; s >= 1; --s) row(s);
    } else {
        for (int s = 1; s <= 4; ++s) row(s);
    }
}
