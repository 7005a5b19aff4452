/*
 * Carries the state of a run into a restart file and back, with a restart image between the
 * modules and the bytes. Writing collects the image, checks its values and then hands it to the
 * file writer. Reading loads the whole file, checks version, layout, model sizes and values in
 * that order, and only then fills the modules, with further count checks as each part is taken.
 * The scratch flag marks a repeated pass of the same run, which takes times and totals back as
 * they stood; without it the file is a hotstart, and the run keeps a time of its own into which
 * the file's times are moved.
 */
#include "unsteady/run/restart_run.hpp"

#include "runtime/units.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/rule_records.hpp"
#include "structures/rule_settings.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/result_images.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/step_state.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/section_properties.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {
// RDINTC looks for the scratch copy under this name, while RESTART_WRITE takes its name from the
// caller, so the two must agree.
constexpr std::string_view SCRATCH_RESTART_FILE = "SCRATCH.RESTART";

// Group 7 kinds 1 to 5 from the best set of result records.
template <class R, class Encode>
void put_records(std::vector<std::vector<unsigned char>>& out, const Vec1<R>& records, int n,
                 std::size_t bytes, Encode&& encode) {
    // Records left in the list by earlier use are dropped, so it holds the records of this call
    // alone.
    out.clear();
    // The smaller of n and the array size ends the loop: n = 5 with an array of 3 gives 3 images
    // and reads nothing past the end.
    for (int i = 1; i <= n && i <= records.size(); ++i) {
        // The image starts as zeros at the full record size, so bytes the encoder does not set
        // have a fixed value in the file.
        std::vector<unsigned char> image(bytes, 0);
        encode(records(i), image.data());
        out.push_back(std::move(image));
    }
}

// The index counts from 1. One outside the flag array gives false instead of a read past its end,
// so a record without a flag counts as not extrapolated.
bool extrapolated(int i) {
    const auto& ex = MOD_MISC::store().IB_EXTRAP;
    return i >= 1 && i <= ex.size() && bool(ex(i));
}

// Checks that the file holds as many records of a kind as the model has, each of its size.
void check_records(const std::vector<std::vector<unsigned char>>& in, const char* what, int n,
                   std::size_t bytes, const std::string& file) {
    // The callers index the images by the model's own count, so this equality has to be settled
    // before they touch the first one.
    if (static_cast<int>(in.size()) != n)
        STOP_ON_ERROR("Error!  The restart file " + file + " holds " + std::to_string(in.size()) +
                      " " + what + " records, but this model has " + std::to_string(n) + ".");
    // A longer record passes and its extra bytes are ignored. A shorter one must stop here,
    // because the decoders get a bare pointer and no length.
    for (const auto& image : in)
        if (image.size() < bytes)
            STOP_ON_ERROR("Error!  The restart file " + file + " cannot be read: a " + what +
                          " record is short.");
}

// The message lines of a failed check, listed; the stop writes them into the message file and
// ends the run.
[[noreturn]] void end_with(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size() && i < 20; ++i)
        MWR::line(static_cast<int>(i) + 1) = lines[i];
    MWR_L_ALL(static_cast<int>(lines.size()));
    // The lists built in this file open with an empty line, which makes the second line the one
    // that says what went wrong. A list with fewer than two lines falls back to the general text.
    STOP_ON_ERROR(lines.size() > 1 ? lines[1] : "Program execution halted");
}

// Loads the file into memory in one piece, so that the checks of version, layout and values can
// all run before any module is changed. The unit is closed again on success and on a failed read,
// and each failure ends the run.
std::vector<unsigned char> read_whole(int unit, const std::string& name, bool scratch) {
    rt::OpenOptions o;
    o.file = name;
    o.status = rt::OpenStatus::Old;
    o.access = rt::Access::Stream;
    o.form = rt::Form::Unformatted;
    if (rt::open_unit(unit, o) != 0) {
        if (scratch) STOP_ON_ERROR("STOP!  Unable to open file with initial conditions!");
        // The run cannot go on without its initial conditions: a failure, never a normal end.
        MWR::line(1) = "Could not find Restart File ";
        MWR::line(2) = "It may need to be recreated";
        MWR_LINE(2);
        STOP_ON_ERROR("Could not find Restart File " + name);
    }
    // With an error code the size query does not throw. If the size cannot be had, the buffer
    // stays empty, the read is skipped, and the empty buffer goes on to the caller's version
    // check.
    std::error_code ec;
    const auto size = std::filesystem::file_size(name, ec);
    std::vector<unsigned char> bytes(ec ? 0 : static_cast<std::size_t>(size));
    if (!bytes.empty() && rt::read_stream(unit, 0, bytes.data(), bytes.size()) != 0) {
        // The reason is fetched before the unit is closed, so that the close cannot replace it.
        const std::string why = rt::last_error();
        rt::close_unit(unit);
        STOP_ON_ERROR("Error!  The restart file " + name + " could not be read: " + why);
    }
    rt::close_unit(unit);
    return bytes;
}
} // namespace

// Lists the model's size counts in a fixed order. The writer stores the list and the reader builds
// it anew from its own model for the comparison, so a word is known by its position alone:
// changing the order changes which existing files fit a model.
Fix1<std::int32_t, RESTART_SIZE_WORDS> restart_size_words() {
    const SizeRecord& s = MOD_DATA.size;
    // These 36 counts fill words 7 to 42, after the six set by hand, so RESTART_SIZE_WORDS may not
    // be less than 42. A count added here needs that constant raised with it.
    const std::int32_t rest[] = {
        s.MANN_VERT, s.NADJ_FLOW_G, s.NADJ_FLOW_F, s.NADJ_SEAS_G,   s.NADJ_SEAS_F, s.RATING,
        s.REACH,     s.JUNCTION,    s.PROF,        s.Q_CHANGE,      s.COEF,        s.IB,
        s.BR,        s.CLVRT_GRP,   s.CLVRT,       s.CLVRT_SHAPE,   s.I_WEIR_I,    s.L_WEIR_I,
        s.WEIR,      s.WS_CHANGE,   s.XS_RATING,   s.STORE_AREA,    s.SPEC,        s.ENCR,
        s.Q_DIST,    s.Q_DIST_STA,  s.PROF_CURVE,  s.CURVE_100,     s.DEBRIS,      s.PUMP_STN,
        s.SED_REACH, s.GATE,        s.RULE_CON,    s.PUMP_RULE_SET, s.PUMP_RULE,   s.TABLE_VAR};
    Fix1<std::int32_t, RESTART_SIZE_WORDS> w{};
    w(1) = s.XSEC;
    w(2) = s.XSEC_WITH_PIER;
    w(3) = s.NXS;
    // Word 4 is 0 on the writing and the reading side alike, since both build their words here.
    w(4) = 0;
    w(5) = s.SE;
    w(6) = s.MANN;
    int k = 7;
    for (std::int32_t v : rest) w(k++) = v;
    return w;
}

// Gathers the present state into a new image; no file is touched here. The date is the caller's,
// while the times come from the time module and the clock. What is added here must also be taken
// back in restart_state_from_image or in one of the readers that RDINTC calls.
RestartImage restart_image_of_state(int year, int month, int day, bool scratch) {
    RestartImage im;
    im.size_record = restart_size_words();
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    im.theta = set.theta;
    im.theta_warmup = set.theta_warmup;
    im.scratch = scratch;
    const MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    im.t = tm.t;
    im.time_of_day = US_CLOCK::data().current.time_of_day;
    im.year = year;
    im.month = month;
    im.day = day;
    im.t_n = tm.t_n;
    im.t_n1 = tm.t_next;
    // Tells a reader that the file carries the two simulation times itself, so that t_n need not
    // stand in for them.
    im.has_sim_time = true;
    im.sim_n = tm.sim_n;
    im.sim_n1 = tm.sim_next;
    // The same index range puts the totals back in restart_state_from_image, though only for a
    // scratch restart.
    for (int k = 1; k <= RESTART_TOTALS; ++k) im.totals(k) = US_STATE::accounting_total(k);

    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    // The section arrays get exactly NXS entries, and RDINTC refuses a file whose number of stages
    // differs from that count.
    const int n = c.NXS;
    im.xs_stage.assign(n, 0);
    im.xs_flow.assign(n, 0);
    im.xs_station.assign(n, Text<8>());
    im.xs_label.assign(n, Text<42>());
    for (int k = 1; k <= n; ++k) {
        im.xs_stage(k) = c.Z_N8(k);
        // The flow is narrowed to R4 for the file, while the stage is taken from Z_N8, the array
        // that Z_N is derived from on reading.
        im.xs_flow(k) = static_cast<R4>(c.Q_N(k));
        // The label arrays may be shorter than the number of sections; sections beyond their end
        // keep the empty text assigned above.
        if (k <= c.station_label.size()) im.xs_station(k) = c.station_label(k);
        if (k <= c.label.size()) im.xs_label(k) = c.label(k);
    }
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    // A negative count is taken as no storage areas, so no array is sized with a negative number.
    // RDINTC limits the count in the same way before it decodes.
    const int ns = std::max(st.NSA, 0);
    im.sa_stage.assign(ns, 0);
    im.sa_volume.assign(ns, 0);
    im.sa_area.assign(ns, 0);
    im.sa_dz.assign(ns, 0);
    for (int s = 1; s <= ns; ++s) {
        im.sa_stage(s) = st.SA_Z_N8(s);
        im.sa_volume(s) = st.SA_VOLUME(s);
        im.sa_area(s) = st.SA_SURFACE(s);
        im.sa_dz(s) = st.SA_DZ(s);
    }
    WRITE_IBC_TOV(im);
    WRITE_CON_UPDATE_FOR_IC(im);
    write_rule_state(im);
    return im;
}

// Stores the operation rules and the look-back history without keys: set k of the model becomes
// entry k - 1 of the list, and read_rule_state pairs them by that position again.
void write_rule_state(RestartImage& im) {
    const ModData& m = MOD_DATA;
    im.has_rule_state = true;
    im.rule_sets.clear();
    for (int k = 1; k <= m.RULE_SET.size(); ++k) {
        const RuleSet& set = m.RULE_SET(k);
        RestartRuleSet& s = im.rule_sets.emplace_back();
        // The row count is held within the stored rows: a count of 12 with 10 rows gives 10. The
        // reader limits its own count in the same way, so the two agree for the same model.
        const int rows = std::clamp<int>(set.row_count, 0, set.rows.size());
        for (int i = 1; i <= rows; ++i) {
            const RuleRow& row = set.rows(i);
            RestartRuleRow& r = s.rows.emplace_back();
            r.value = row.value;
            r.logical = row.result.word;
            for (int j = 1; j <= RULE_OPERANDS; ++j) {
                // Operands count from 1 in the rule row and from 0 in the image, so operand(1)
                // goes to y[0] and base(1) to x[0].
                r.y[std::size_t(j - 1)] = row.operand(j);
                r.x[std::size_t(j - 1)] = row.base(j);
            }
        }
        // A set beyond the end of RULE_CON_DATA has rows but no settings; its lists stay empty,
        // and the reader skips the set at the same point.
        if (k > m.RULE_CON_DATA.size()) continue;
        const RuleCon& rc = m.RULE_CON_DATA(k);
        for (int j = 1; j <= rc.R.size(); ++j) s.settings.push_back(rc.R(j));
        // The switches form one flat list: the iw settings, the lw settings, then the gates one
        // after another with the word index running fastest. The reader takes them back with a
        // single running index, so both loops must change together.
        for (int j = 1; j <= RULE_CON_IW_SETTINGS; ++j) s.switches.push_back(rc.F.iw_settings(j));
        for (int j = 1; j <= RULE_CON_LW_SETTINGS; ++j) s.switches.push_back(rc.F.lw_settings(j));
        for (int g = 1; g <= RCS::GATES_MAX; ++g)
            for (int w = 1; w <= RULE_CON_GATE_WORDS; ++w) s.switches.push_back(rc.F.gate(w, g));
    }
    const ModUnData& u = MOD_UN_DATA;
    const int n = std::clamp<int>(u.lookback_count, 0, u.lookback_time.size());
    im.lookback_time.clear();
    im.lookback_values.clear();
    for (int k = 1; k <= n; ++k) im.lookback_time.push_back(u.lookback_time(k));
    for (int i = 1; i <= u.lookback_var.size(); ++i) {
        auto& v = im.lookback_values.emplace_back();
        const Vec1<R8>& values = u.lookback_var(i).value;
        // A variable with fewer values than there are times is filled up with 0, so each list has
        // exactly n entries.
        for (int k = 1; k <= n; ++k) v.push_back(k <= values.size() ? values(k) : 0);
    }
}

// Puts the rule state of a file into the model, whose rule sets must already be in place, since
// their number and rows are compared with the file's. An image without rule state leaves the rules
// and the look-back history as they are.
void read_rule_state(const RestartImage& im, const std::string& file) {
    if (!im.has_rule_state) return;
    ModData& m = MOD_DATA;
    // The stop does not return, so the code after each check may rely on what it tested.
    auto refuse = [&](const std::string& what) {
        STOP_ON_ERROR("Error!  The restart file " + file + " holds " + what + ".");
    };
    if (static_cast<int>(im.rule_sets.size()) != m.RULE_SET.size())
        refuse(std::to_string(im.rule_sets.size()) + " operation rule sets, but this model has " +
               std::to_string(m.RULE_SET.size()));
    for (int k = 1; k <= m.RULE_SET.size(); ++k) {
        RuleSet& set = m.RULE_SET(k);
        const RestartRuleSet& s = im.rule_sets[std::size_t(k - 1)];
        const int rows = std::clamp<int>(set.row_count, 0, set.rows.size());
        // The comparison is with the rows in use and not with the size of the row array, because
        // only the rows in use were written.
        if (static_cast<int>(s.rows.size()) != rows)
            refuse(std::to_string(s.rows.size()) + " rows of operation rule set " +
                   std::to_string(k) + ", which has " + std::to_string(rows) + " in this model");
        for (int i = 1; i <= rows; ++i) {
            RuleRow& row = set.rows(i);
            const RestartRuleRow& r = s.rows[std::size_t(i - 1)];
            row.value = static_cast<Real>(r.value);
            row.result = L4::from_word(r.logical);
            for (int j = 1; j <= RULE_OPERANDS; ++j) {
                row.operand(j) = static_cast<Real>(r.y[std::size_t(j - 1)]);
                row.base(j) = static_cast<Real>(r.x[std::size_t(j - 1)]);
            }
        }
        if (k > m.RULE_CON_DATA.size()) continue;
        RuleCon& rc = m.RULE_CON_DATA(k);
        // This is the number of switches the writer stores for one set. Demanding exactly that
        // many keeps the running index below inside the list.
        const std::size_t words =
            RULE_CON_IW_SETTINGS + RULE_CON_LW_SETTINGS + RCS::GATES_MAX * RULE_CON_GATE_WORDS;
        if (static_cast<int>(s.settings.size()) != rc.R.size() || s.switches.size() != words)
            refuse("settings of operation rule set " + std::to_string(k) +
                   " that do not fit its structure");
        for (int j = 1; j <= rc.R.size(); ++j)
            rc.R(j) = static_cast<Real>(s.settings[std::size_t(j - 1)]);
        // The index runs on through all the loops below, whose order is that of write_rule_state.
        std::size_t at = 0;
        for (int j = 1; j <= RULE_CON_IW_SETTINGS; ++j) rc.F.iw_settings(j) = s.switches[at++];
        for (int j = 1; j <= RULE_CON_LW_SETTINGS; ++j) rc.F.lw_settings(j) = s.switches[at++];
        for (int g = 1; g <= RCS::GATES_MAX; ++g)
            for (int w = 1; w <= RULE_CON_GATE_WORDS; ++w) rc.F.gate(w, g) = s.switches[at++];
    }
    // The look-back history, its times in simulation time, which the run continues (a file
    // written before the simulation time was carried holds its writer's own times, and its
    // t_n stands in for the simulation time of the step it was written at).
    ModUnData& u = MOD_UN_DATA;
    const int n = static_cast<int>(im.lookback_time.size());
    // A file without look-back times leaves the present history and its count untouched.
    if (n == 0) return;
    if (static_cast<int>(im.lookback_values.size()) != u.lookback_var.size())
        refuse("the look-back history of " + std::to_string(im.lookback_values.size()) +
               " rule variables, but this model has " + std::to_string(u.lookback_var.size()));
    // The time array grows only if it is too small, and it must do so first, because the value
    // arrays below are sized from it.
    if (u.lookback_time.size() < n) MOD_LOOKBACK_TIME_ALLOC(n);
    for (int k = 1; k <= n; ++k) u.lookback_time(k) = im.lookback_time[std::size_t(k - 1)];
    for (int i = 1; i <= u.lookback_var.size(); ++i) {
        if (u.lookback_var(i).value.size() < u.lookback_time.size())
            MOD_LOOKBACK_VAR_VAL_ALLOC(i, u.lookback_time.size());
        const auto& v = im.lookback_values[std::size_t(i - 1)];
        // All n entries are set, so nothing of an earlier history remains among them: a list of 3
        // values with n = 5 gives 0 for entries 4 and 5.
        for (int k = 1; k <= n; ++k)
            u.lookback_var(i).value(k) = k <= int(v.size()) ? v[std::size_t(k - 1)] : 0;
    }
    // Entries beyond n in a larger array are left as they were; the count keeps write_rule_state
    // from taking them as history.
    u.lookback_count = n;
}

// Fills the record lists of an image: the first five kinds from the best set of results, then the
// gate groups, breaches and navigation dams from the structure module. READ_IBC_TOV expects the
// same kinds at the same places.
void WRITE_IBC_TOV(RestartImage& im) {
    const ModTovBest& tov = MOD_TOV_BEST;
    const TovSet& best = tov.best;
    put_records(im.records[0], best.summary, tov.n_summary, SUMMARY_RECORD_BYTES,
                [i = 0](const TovSummary& r, unsigned char* b) mutable {
                    // The encoder is given no index, so it counts its own calls. This holds
                    // because put_records calls one encoder object once per record, from record 1
                    // upward.
                    ++i;
                    summary_record_encode(r, bool(r.observed), extrapolated(i), b);
                });
    put_records(im.records[1], best.inl, tov.n_inline, INLINE_RECORD_BYTES, inline_record_encode);
    put_records(im.records[2], best.lat, tov.n_lateral, LATERAL_RECORD_BYTES,
                lateral_record_encode);
    put_records(im.records[3], best.store, tov.n_store, STORE_RECORD_BYTES, store_record_encode);
    put_records(im.records[4], best.pump, tov.n_pump, PUMP_RECORD_BYTES, pump_record_encode);
    // The kinds after the fifth are emptied before three of them are filled below. Done
    // afterwards, this would empty the gate, breach and dam lists again.
    for (int k = 5; k < RESTART_RECORD_KINDS; ++k) im.records[static_cast<std::size_t>(k)].clear();
    const auto& st = MOD_UN_STRUCT::store();
    // The kind constants count from 1 and the array of lists from 0, hence the - 1 here and below.
    put_records(im.records[RESTART_KIND_GATE - 1], st.group, st.group.size(), GATE_RECORD_BYTES,
                gate_record_encode);
    put_records(im.records[RESTART_KIND_BREACH - 1], st.breach, st.breach.size(),
                BREACH_RECORD_BYTES, breach_record_encode);
    // The clocks travel beside the breach records, one for each breach in the same order, because
    // the reader pairs them by index.
    im.has_breach_clocks = true;
    im.breach_clocks.clear();
    for (int i = 1; i <= st.breach.size(); ++i) im.breach_clocks.push_back(st.breach(i).clock);
    put_records(im.records[RESTART_KIND_NAV_DAM - 1], st.dam, st.dam.size(), NAV_DAM_RECORD_BYTES,
                nav_dam_record_encode);
}

// Takes the structure records first and the result records after them. Gate groups and dams must
// match the model by identity, while the other kinds are checked for count and size only and
// matched by position.
void READ_IBC_TOV(const RestartImage& im, const std::string& file, bool scratch) {
    auto& st = MOD_UN_STRUCT::store();
    // The gate groups and navigation dams continue from the file's state; what their control
    // records say comes from this run's flow data. Each record must be the one of the same
    // structure, group or dam.
    const auto& gate_images = im.records[RESTART_KIND_GATE - 1];
    check_records(gate_images, "gate-group", st.group.size(), GATE_RECORD_BYTES, file);
    for (int i = 1; i <= st.group.size(); ++i) {
        const unsigned char* b = gate_images[std::size_t(i - 1)].data();
        int node = 0, group = 0;
        gate_record_identity(b, node, group);
        GateGroupRecord& g = st.group(i);
        // The identity is read from the raw bytes and compared before the decode changes g, so the
        // message can still name the model's own group.
        if (node != g.structure_node || group != g.group_in_structure)
            STOP_ON_ERROR("Error!  The restart file " + file + " holds gate group " +
                          std::to_string(group) + " of the structure at node " +
                          std::to_string(node) + " where this model has gate group " +
                          std::to_string(g.group_in_structure) + " of the structure at node " +
                          std::to_string(g.structure_node) + ".");
        gate_record_decode(b, g);
    }
    const auto& dam_images = im.records[RESTART_KIND_NAV_DAM - 1];
    check_records(dam_images, "navigation-dam", st.dam.size(), NAV_DAM_RECORD_BYTES, file);
    for (int i = 1; i <= st.dam.size(); ++i) {
        // The image is const and the time shift works on the bytes themselves, so it is given a
        // copy.
        std::vector<unsigned char> b = dam_images[std::size_t(i - 1)];
        int node = 0, sets = 0;
        nav_dam_record_identity(b.data(), node, sets);
        NavDamRecord& d = st.dam(i);
        if (node != d.node || sets != d.n_control)
            STOP_ON_ERROR("Error!  The restart file " + file +
                          " holds the navigation dam at node " + std::to_string(node) + " with " +
                          std::to_string(sets) +
                          " parameter sets where this model has the dam at node " +
                          std::to_string(d.node) + " with " + std::to_string(d.n_control) + ".");
        // The shift has to come before the decode, which takes the times as it finds them. A
        // scratch restart needs none, because it gets its old clock back as well.
        if (!scratch) restart_nav_dam_into_own_time(b, im.t);
        nav_dam_record_decode(b.data(), d);
    }
    // A hotstart: a breach that had begun continues from the file, its times moved into this
    // run's and its clock the file's; one whose stage stood above its duration threshold keeps
    // counting the time above it; any other keeps the model's record. A file written before
    // the clocks were carried gives each breach the clock its moved times imply (to the
    // rounding of 4-byte hours): the time from its start, or from the threshold, to its last
    // update. A scratch restart takes every breach whole, as it stood: the run that reads it
    // wrote it, and its own records hold where its previous pass left them (a breach begun
    // after the file was written would otherwise stand begun from the start of the next pass).
    auto& breaches = st.breach;
    const auto& breach_images = im.records[RESTART_KIND_BREACH - 1];
    check_records(breach_images, "levee-breach", breaches.size(), BREACH_RECORD_BYTES, file);
    if (im.has_breach_clocks && static_cast<int>(im.breach_clocks.size()) != breaches.size())
        STOP_ON_ERROR("Error!  The restart file " + file + " holds " +
                      std::to_string(im.breach_clocks.size()) +
                      " levee-breach clocks, but this model has " +
                      std::to_string(breaches.size()) + " breaches.");
    for (int i = 1; i <= breaches.size(); ++i) {
        std::vector<unsigned char> b = breach_images[std::size_t(i - 1)];
        LeveeBreachRecord f;
        // This first decode keeps the file's own times. The clock below is a difference of two of
        // them, so neither may be shifted without the other.
        breach_record_decode(b.data(), f);
        // Without stored clocks the hours are turned into seconds: a started breach with
        // start_time 12.0 and last_time 12.5 gets 0.5 h, or 1800 s. One that has not started is
        // measured from exceed_start instead.
        const double clock =
            im.has_breach_clocks
                ? im.breach_clocks[std::size_t(i - 1)]
                : (double(f.last_time) - (f.started ? f.start_time : f.exceed_start)) *
                      SECONDS_PER_HOUR;
        LeveeBreachRecord& r = breaches(i);
        if (scratch) {
            f.clock = clock;
            r = f;
            continue;
        }
        // The result says whether the breach is taken from the file at all; on false the model's
        // record r stays as it is.
        if (!restart_breach_into_own_time(b, im.t)) continue;
        // The second decode brings the shifted times into f. The clock is set after it, so that
        // the decode cannot overwrite it.
        breach_record_decode(b.data(), f);
        f.clock = clock;
        if (bool(f.started)) {
            r = f;
        } else {
            // Only the threshold state and the clock are taken here, so the rest of the record
            // remains that of this run.
            r.exceeding = true;
            r.exceed_start = f.exceed_start;
            r.clock = f.clock;
        }
    }
    ModTovBest& tov = MOD_TOV_BEST;
    // All five lists are checked before the first is decoded, so a list that does not fit stops
    // the run with the best set still unchanged.
    check_records(im.records[0], "internal-boundary", tov.n_summary, SUMMARY_RECORD_BYTES, file);
    check_records(im.records[1], "inline-structure", tov.n_inline, INLINE_RECORD_BYTES, file);
    check_records(im.records[2], "lateral-structure", tov.n_lateral, LATERAL_RECORD_BYTES, file);
    check_records(im.records[3], "storage-area", tov.n_store, STORE_RECORD_BYTES, file);
    check_records(im.records[4], "pump-station", tov.n_pump, PUMP_RECORD_BYTES, file);
    // The file's records become the best set, and the previous and current sets start from it.
    auto image = [&](int kind, int i) {
        // The kind counts from 0 and the record from 1, so image(0, 1) is the first summary
        // record.
        return im.records[std::size_t(kind)][std::size_t(i - 1)].data();
    };
    TovSet& best = tov.best;
    for (int i = 1; i <= tov.n_summary; ++i) summary_record_decode(image(0, i), best.summary(i));
    for (int i = 1; i <= tov.n_inline; ++i) inline_record_decode(image(1, i), best.inl(i));
    for (int i = 1; i <= tov.n_lateral; ++i) lateral_record_decode(image(2, i), best.lat(i));
    for (int i = 1; i <= tov.n_store; ++i) store_record_decode(image(3, i), best.store(i));
    for (int i = 1; i <= tov.n_pump; ++i) pump_record_decode(image(4, i), best.pump(i));
    // The copies wait until every list of the best set is decoded, so the three sets start out
    // equal.
    tov.prev.summary = best.summary;
    tov.prev.inl = best.inl;
    tov.prev.lat = best.lat;
    tov.prev.store = best.store;
    tov.prev.pump = best.pump;
    tov.cur.summary = best.summary;
    tov.cur.inl = best.inl;
    tov.cur.lat = best.lat;
    tov.cur.store = best.store;
    tov.cur.pump = best.pump;
}

// Puts the weights, times, section values and storage values of an image into the modules. It
// makes no checks itself: the image must have passed those of RDINTC. Both theta values come from
// the file in either mode and replace the ones this run was set up with.
void restart_state_from_image(const RestartImage& im, bool scratch) {
    MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    set.theta = im.theta;
    set.theta_warmup = im.theta_warmup;
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    if (scratch) {
        tm.t = im.t;
        US_CLOCK::data().current.time_of_day = im.time_of_day;
        RunCalendar& start = US_RUN::data().start;
        start.year = im.year;
        start.month = im.month;
        start.day = im.day;
        tm.t_n = im.t_n;
        // The float copies are set from the same values as the full times, so that code using
        // either sees the same moment.
        tm.t_n4 = static_cast<float>(im.t_n);
        tm.t_next = im.t_n1;
        tm.t_next4 = static_cast<float>(im.t_n1);
        tm.sim_n = im.sim_n;
        tm.sim_next = im.sim_n1;
        for (int k = 1; k <= RESTART_TOTALS; ++k) US_STATE::accounting_total(k) = im.totals(k);
    } else {
        // This run's time 0 is the end of the step the file was written at.
        tm.sim_origin = im.sim_n;
    }
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    // The loop runs over the image's own count, which RDINTC has found equal to NXS, so the
    // section arrays are long enough.
    for (int k = 1; k <= static_cast<int>(im.xs_stage.size()); ++k) {
        c.Z_N8(k) = im.xs_stage(k);
        // Z_N and Z_N8 hold one stage in two precisions and must be set together; code reading the
        // one would otherwise see a stage the other does not have.
        c.Z_N(k) = static_cast<Real>(im.xs_stage(k));
        c.Q_N(k) = im.xs_flow(k);
        if (k <= c.station_label.size()) c.station_label(k) = im.xs_station(k);
        if (k <= c.label.size()) c.label(k) = im.xs_label(k);
    }
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    // The areas were decoded with this model's own count, and here too the stage is set in both of
    // its forms.
    for (int s = 1; s <= static_cast<int>(im.sa_stage.size()); ++s) {
        st.SA_Z_N8(s) = im.sa_stage(s);
        st.SA_Z_N(s) = static_cast<R4>(im.sa_stage(s));
        st.SA_VOLUME(s) = im.sa_volume(s);
        st.SA_SURFACE(s) = im.sa_area(s);
        st.SA_DZ(s) = im.sa_dz(s);
    }
}

// Collects the state, checks it and writes it, in that order. The date is passed through to the
// image, and the last argument to the file writer is true only for a restart file that is not the
// scratch copy.
void RESTART_WRITE(int unit, std::string_view name, int year, int month, int day, bool scratch) {
    const RestartImage im = restart_image_of_state(year, month, day, scratch);
    // The state is checked as the reader checks a file before it takes a value of it: a value
    // the reader would refuse stops the run here, and no file is written that no run can read.
    if (const std::string fault = restart_value_fault(im); !fault.empty()) {
        // The first line is empty because end_with takes its stop text from the second.
        std::vector<std::string> lines{"", "Error!  The restart file " + std::string(name) +
                                               " would hold a value no run reads:"};
        // The fault text is cut at its line breaks: two faults with one break between them give
        // two message lines. When no further break is found, the rest is taken whole and the loop
        // ends.
        for (std::size_t from = 0, nl = 0; nl != std::string::npos; from = nl + 1) {
            nl = fault.find('\n', from);
            lines.push_back(fault.substr(from, nl == std::string::npos ? nl : nl - from));
        }
        lines.emplace_back("It was not written; a restart file of that name stays as it was.");
        // This does not return, so the write below is reached only by a state without a fault.
        end_with(lines);
    }
    // The restart file of the run takes its name at the run's end: a run killed or failed
    // after its restart time leaves the restart file of the run before it beside that run's
    // other results. The scratch copy is read back by this same run.
    restart_write_file(unit, std::string(name), im, !scratch);
}

// Starts a run, or a further pass of it, from a restart file. The module arrays must already have
// this model's sizes, since the file is compared with them and its values are stored into them. A
// file that fails a check ends the run.
void RDINTC(bool scratch) {
    const std::string name = scratch ? std::string(SCRATCH_RESTART_FILE)
                                     : std::string(MOD_UN_SETTINGS::store().ic_file_name.trimmed());
    const std::vector<unsigned char> bytes = read_whole(PAVO_UNIT::RESTART, name, scratch);
    // The version is tested on the raw bytes, so a file of another version is turned away before
    // the decoder sees it.
    if (!restart_version_matches(bytes)) end_with(restart_version_lines());
    RestartImage im;
    const int ns = std::max(MOD_STORAGE::store().NSA, 0);
    // An empty text means that the decode succeeded; otherwise it holds the reason. The model's
    // number of storage areas is handed in from outside.
    const std::string why = restart_decode(bytes, ns, im);
    if (!why.empty())
        STOP_ON_ERROR("Error!  The restart file " + name + " cannot be read: " + why + ".");
    // Besides the three size words, a file must fit the arrays of this model: its sections,
    // its structure records and its connections.
    if (!restart_model_matches(im, restart_size_words()) ||
        static_cast<int>(im.xs_stage.size()) != MOD_CCOMP::store().NXS)
        end_with(restart_model_lines());
    // A value the model does not allow (a damaged byte) stops the run naming the item: taken,
    // it was stored in the results as if the run had computed it.
    if (const std::string fault = restart_value_fault(im); !fault.empty()) {
        // The file name stands on a line of its own here, and the faults follow it, cut at line
        // breaks as in RESTART_WRITE.
        std::vector<std::string> lines{"",
                                       "Error!  A value of the restart file no run writes:", name};
        for (std::size_t from = 0, nl = 0; nl != std::string::npos; from = nl + 1) {
            nl = fault.find('\n', from);
            lines.push_back(fault.substr(from, nl == std::string::npos ? nl : nl - from));
        }
        lines.emplace_back("Program execution halted");
        end_with(lines);
    }
    // From here on the modules are changed, which is why the checks of the file as a whole come
    // first. The records, connections and rules still make checks of their own; the times and
    // stages, which have none left, follow last.
    READ_IBC_TOV(im, name, scratch);
    READ_CON_UPDATE_FOR_IC(im, name);
    read_rule_state(im, name);
    restart_state_from_image(im, scratch);
    if (!scratch) {
        message_line("");
        message_line("");
        message_line(" Initial conditions read from the file " + name + ".");
    }
    // The run goes on from a restored state, so the warm-up count is cleared in the settings and
    // in the time module; clearing one would leave the two at odds.
    MOD_UN_SETTINGS::store().warmup_steps = 0;
    MOD_US_TIME::data().n_warm = 0;
    // The starting volume comes last, once the stages and storage volumes of the file are in
    // place. It is taken for a scratch pass as well as for a hotstart.
    if (bool(MOD_UN_SETTINGS::store().volume_accounting)) STARTING_VOLUME();
}
