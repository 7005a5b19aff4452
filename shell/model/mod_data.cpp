/*
 * Sets the sizes of the model stores in MOD_DATA and allocates them. The counts pass through
 * adjust_size_record first, since MD_INIT sizes its arrays from them as they stand. Routines that
 * take a record number fill in the inner arrays of one record, so the array holding that record
 * must already be allocated. Where a count is kept beside an array, as for rule variables and
 * table variables, the two are changed together.
 */
#include "shell/model/mod_data.hpp"

#include "shell/mod_writ.hpp"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

rt::ModuleStore<ModData> MOD_DATA;

namespace {

// Turns a negative count into an empty store.
int at_least_0(int n) {
    return std::max(n, 0);
}

// Hands on MD_INIT as the routine name whichever routine here asks for the memory, so the store
// label is what tells the allocations apart.
template <class F> void allocate(const char* store, F&& f) {
    allocate_store(store, "MD_INIT", std::forward<F>(f));
}

template <class T> void alloc_vec(const char* store, Vec1<T>& v, int n) {
    allocate(store, [&] { v.assign(at_least_0(n)); });
}

} // namespace

void store_memory_stop(std::string_view store, std::string_view routine) {
    mwr_fatal({"Not enough memory for the model store " + std::string(store),
               "PROGRAM TERMINATED IN " + std::string(routine)});
}

// Turns the counts as read into array sizes. It must run once per set of counts, because the
// margins are added anew on each call: a second call would raise NXS by 20 in total.
void adjust_size_record(SizeRecord& s, JobControl& job, bool metric) {
    s.NXS += 10;
    s.SE += 200;
    job.i(JC::SIZES_READ) = 1;
    job.i(JC::RULE_SETS) = 0;
    s.RULE_CON = 1;
    s.TABLE_VAR = 1;
    // The job record takes these four counts before they are raised below, so it still says 0
    // tables where the array gets one unused record.
    job.i(JC::NADJ_FLOW_G) = s.NADJ_FLOW_G;
    job.i(JC::NADJ_FLOW_F) = s.NADJ_FLOW_F;
    job.i(JC::NADJ_SEAS_G) = s.NADJ_SEAS_G;
    job.i(JC::NADJ_SEAS_F) = s.NADJ_SEAS_F;
    for (std::int32_t* c :
         {&s.NADJ_FLOW_G, &s.NADJ_FLOW_F, &s.NADJ_SEAS_G, &s.NADJ_SEAS_F, &s.SED_REACH})
        if (*c < 2) *c = 1;
    // Taken before CLVRT is raised, so a model without culverts has no culvert-group records.
    s.CLVRT_GRP = s.CLVRT;
    // Gives a model without such elements one record, so that record 1 exists. A negative count is
    // not changed here; it becomes an empty array in MD_INIT.
    for (std::int32_t* c : {&s.SE,        &s.XSEC,       &s.NXS,       &s.XSEC_WITH_PIER, &s.MANN,
                            &s.RATING,    &s.PROF,       &s.Q_CHANGE,  &s.COEF,           &s.IB,
                            &s.BR,        &s.CLVRT,      &s.I_WEIR_I,  &s.L_WEIR_I,       &s.WEIR,
                            &s.XS_RATING, &s.STORE_AREA, &s.MANN_VERT, &s.SPEC,           &s.DEBRIS,
                            &s.REACH})
        if (*c == 0) *c = 1;
    // These get one entry more than counted, whatever the count: 0 becomes 1 and 3 becomes 4.
    for (std::int32_t* c : {&s.WS_CHANGE, &s.PROF_CURVE, &s.Q_DIST, &s.Q_DIST_STA, &s.ENCR})
        *c += 1;
    MOD_DATA.metric = metric;
    // The factors are 1 when the model is not metric, so code can multiply by them without testing
    // the units.
    MOD_DATA.area_factor = metric ? METRIC_AREA_FACTOR : Real(1);
    MOD_DATA.flow_factor = metric ? METRIC_FLOW_FACTOR : Real(1);
    MOD_DATA.length_factor = metric ? METRIC_LENGTH_FACTOR : Real(1);
}

// Takes its three counts from the caller but the number of profiles from the size record, which
// must be set by then.
void MD_INIT_REACH_J_WS(int nreach, int njunction, int nxs) {
    ModData& m = MOD_DATA;
    const int prof = at_least_0(m.size.PROF);
    allocate("REACH", [&] {
        m.REACH_S.assign(at_least_0(nreach), ReachRecord{});
        // The boundary values are arrays inside each reach, so they need sizing reach by reach,
        // with one entry per profile.
        for (ReachRecord& r : m.REACH_S) {
            r.us_bc_type.assign(prof, 0);
            r.us_bc_a.assign(prof, 0);
            r.us_bc_b.assign(prof, 0);
            r.ds_bc_type.assign(prof, 0);
            r.ds_bc_a.assign(prof, 0);
            r.ds_bc_b.assign(prof, 0);
        }
    });
    alloc_vec("JUNCTION", m.JUNC, njunction);
    alloc_vec("NXS", m.WS_PROF, nxs);
}

// Allocates the stores whose sizes are known once the size record is adjusted. Breach,
// elevation-data, rule-set and table-variable stores have routines of their own, as their counts
// come from elsewhere or later.
void MD_INIT() {
    ModData& m = MOD_DATA;
    const SizeRecord& s = m.size;
    // Limited here once, because the matrices and inner arrays below take it directly and not
    // through alloc_vec.
    const int prof = at_least_0(s.PROF);
    m.cur_prof = 1;

    alloc_vec("NXS", m.XS_BANK_L, s.NXS);
    alloc_vec("NXS", m.XS_BANK_R, s.NXS);
    allocate("PROF_CURVE", [&] {
        m.OBS_WS.assign(at_least_0(s.PROF_CURVE), ObsWsRecord{});
        for (ObsWsRecord& o : m.OBS_WS) o.value.assign(prof, 0);
    });
    alloc_vec("CURVE_100", m.CURVE_100_TBL, s.CURVE_100);
    alloc_vec("SE", m.SE_STA, s.SE);
    alloc_vec("SE", m.SE_ELEV, s.SE);
    alloc_vec("MANN", m.MANN_STA, s.MANN);
    alloc_vec("MANN", m.MANN_N, s.MANN);
    // Points run along the first index and curves along the second, the layout GE_RTCRV reads its
    // tables in.
    allocate("RATING", [&] { m.RC_A.resize(RATING_POINTS, at_least_0(s.RATING)); });
    allocate("RATING", [&] { m.RC_B.resize(RATING_POINTS, at_least_0(s.RATING)); });
    allocate("Q_CHANGE", [&] { m.PROF_Q.resize(at_least_0(s.Q_CHANGE), prof); });
    allocate("COEF", [&] { m.COEF_CE.resize(at_least_0(s.COEF), 2); });
    allocate("WS_CHANGE", [&] { m.WS_CHG_VAL.resize(at_least_0(s.WS_CHANGE), prof); });
    alloc_vec("Q_DIST_STA", m.QD_STA, s.Q_DIST_STA);
    // The second index starts at 0 here, unlike that of WS_CHG_VAL: 3 profiles give columns 0 to 3
    // against 1 to 3. Loops over both tables must allow for the extra column.
    allocate("WS_CHANGE",
             [&] { m.WS_CHG_NODE.resize_bounds(1, at_least_0(s.WS_CHANGE), 0, prof); });
    // One column per entry, with the five rows that GET_Q_D reads.
    allocate("Q_DIST", [&] { m.QD_SET.resize(5, at_least_0(s.Q_DIST)); });
    alloc_vec("PROF", m.PROF_NQ, s.PROF);
    allocate("Q_CHANGE", [&] { m.PROF_Q_NODE.resize(at_least_0(s.Q_CHANGE), prof); });
    alloc_vec("COEF", m.COEF_NODE, s.COEF);
    alloc_vec("NXS", m.XS_SE_RANGE, s.NXS);
    alloc_vec("XSEC_WITH_PIER", m.PIER_SE_RANGE, s.XSEC_WITH_PIER);
    alloc_vec("NXS", m.XS_NLINE, s.NXS);
    alloc_vec("NXS", m.XS_MANN_RANGE, s.NXS);
    alloc_vec("RATING", m.RC_NPT, s.RATING);
    alloc_vec("NXS", m.XS_INIT_1, s.NXS);
    alloc_vec("NXS", m.XS_INIT_2, s.NXS);
    alloc_vec("NXS", m.XS_INIT_3, s.NXS);
    alloc_vec("NXS", m.XS_INIT_4, s.NXS);
    alloc_vec("NXS", m.XS_RC_IDX, s.NXS);
    // The node table: connection-end, pump-end and lateral-structure flags start false.
    alloc_vec("XSEC", m.NODE, s.XSEC);
    allocate("NXS", [&] { m.XS_LEVEE.assign(s.NXS); });
    allocate("NXS", [&] { m.XS_INEFF.assign(s.NXS); });
    allocate("NXS", [&] { m.XS_BLOCK.assign(s.NXS); });
    allocate("ENCR", [&] {
        m.ENCR_SET.assign(at_least_0(s.ENCR), EncrSetRecord{});
        // Each set holds two values, a method and a switch per profile, so a set is usable for a
        // profile number up to PROF.
        for (EncrSetRecord& e : m.ENCR_SET) {
            e.value.resize(2, prof);
            e.method.assign(prof, 0);
            e.active.assign(prof, L4{});
        }
    });
    allocate("NXS", [&] { m.XS_CLIP.assign(s.NXS); });
    alloc_vec("XSEC_WITH_PIER", m.PIER_CLIP, s.XSEC_WITH_PIER);
    // One pier-line record even without bridges with piers.
    alloc_vec("XSEC_WITH_PIER", m.PIER_LINE, std::max(s.XSEC_WITH_PIER, 1));
    allocate("NXS", [&] { m.XS_CLIP_OWN.assign(s.NXS); });
    allocate("NXS", [&] { m.XS_ICE.assign(s.NXS); });
    alloc_vec("MANN_VERT", m.MANN_VERT_TBL, s.MANN_VERT);
    alloc_vec("NXS", m.XS_HYD_TBL, s.NXS);
    alloc_vec("IB", m.IB_DATA, s.IB);
    alloc_vec("BR", m.BR_DATA, s.BR);
    alloc_vec("WEIR", m.WEIR_DATA, s.WEIR);
    alloc_vec("I_WEIR_I", m.IW_DATA, s.I_WEIR_I);
    alloc_vec("L_WEIR_I", m.LW_DATA, s.L_WEIR_I);
    alloc_vec("XS_RATING", m.XS_RATING_TBL, s.XS_RATING);
    // Can be empty while the barrel store below is not: a model with 0 culverts has 0 group
    // records but 1 barrel record.
    alloc_vec("CLVRT_GRP", m.CLV_GRP_DATA, s.CLVRT_GRP);
    alloc_vec("CLVRT", m.CLV_DATA, s.CLVRT);
    alloc_vec("CLVRT_SHAPE", m.CLV_SHAPE_DATA, s.CLVRT_SHAPE);
    alloc_vec("STORE_AREA", m.STO_DATA, s.STORE_AREA);
    alloc_vec("DEBRIS", m.DEBRIS_TBL, s.DEBRIS);
    alloc_vec("NXS", m.XS_DEBRIS, s.NXS);
    allocate("NXS", [&] { m.XS_PILOT.assign(s.NXS); });
    alloc_vec("PUMP_STN", m.PUMP_DATA, s.PUMP_STN);
    // One store serves both kinds of structure, so its size is the sum: 3 and 2 give 5. Each count
    // is limited before adding, so that a negative one cannot take room from the other.
    alloc_vec("IB", m.RC_FAMILY_DATA, at_least_0(s.IB) + at_least_0(s.I_WEIR_I));
    alloc_vec("XSEC", m.NODE_COMP, s.XSEC);
    alloc_vec("NADJ_FLOW_G", m.NADJ_FLOW_TBL_G, s.NADJ_FLOW_G);
    alloc_vec("NADJ_FLOW_F", m.NADJ_FLOW_TBL_F, s.NADJ_FLOW_F);
    alloc_vec("NADJ_SEAS_G", m.NADJ_SEAS_TBL_G, s.NADJ_SEAS_G);
    alloc_vec("NADJ_SEAS_F", m.NADJ_SEAS_TBL_F, s.NADJ_SEAS_F);
    alloc_vec("GATE", m.GATE_RC_DATA, s.GATE);
    alloc_vec("PUMP_RULE_SET", m.PUMP_RULE_SET_DATA, s.PUMP_RULE_SET);
    alloc_vec("PUMP_RULE", m.PUMP_RULE_DATA, s.PUMP_RULE);
    alloc_vec("NXS", m.XS_PROF_WS, s.NXS);
    alloc_vec("PROF", m.LW_OLD_Q, s.PROF);
    alloc_vec("RULE_VAR", m.RULE_VAR, RULE_VAR_START_CAPACITY);
    // Capacity and count describe RULE_VAR together; MD_VAR_GET_MISC_CHECK_MAX relies on both to
    // decide when to enlarge it.
    m.rule_var_capacity = RULE_VAR_START_CAPACITY;
    m.rule_var_count = 0;
}

void MD_INIT_LEVEE_BREACH(int n) {
    alloc_vec("LB_DATA", MOD_DATA.LB_DATA, n);
}

// First of three steps: the records, then the lines of a record, then the points of a line. Each
// step indexes what the one before has allocated.
void MD_INIT_SE_DATA(int n) {
    alloc_vec("SE_DATA", MOD_DATA.SE_DATA, n);
}

void MD_INIT_SE_DATA_LINE(int i, int n) {
    SeDataRecord& r = MOD_DATA.SE_DATA(i);
    alloc_vec("SE_DATA", r.LINE, n);
    r.NLINE = n;
}

// Stations and elevations get the same length, so one index and the one count N serve both.
void MD_INIT_SE_DATA_POINTS(int i, int j, int n) {
    SeDataLine& l = MOD_DATA.SE_DATA(i).LINE(j);
    alloc_vec("SE_DATA", l.STA, n);
    alloc_vec("SE_DATA", l.ELEV, n);
    l.N = n;
}

void MD_PIER_LINE(int i, int n) {
    PierLineRecord& p = MOD_DATA.PIER_LINE(i);
    allocate("PIER_LINE", [&] { p.PTS.resize(at_least_0(n), 2, 2); });
}

// The table has a row per entry of A and a column per entry of B: m = 4 and k = 6 give 4 B values,
// 6 A values and a 6 by 4 table.
void MD_INIT_GATE_RATING_CURVE(int i, int m, int k) {
    GateRcRecord& g = MOD_DATA.GATE_RC_DATA(i);
    alloc_vec("GATE", g.B, m);
    alloc_vec("GATE", g.A, k);
    allocate("GATE", [&] { g.TBL.resize(at_least_0(k), at_least_0(m)); });
}

void MD_INIT_RULE_SET(int n) {
    alloc_vec("RULE_SET", MOD_DATA.RULE_SET, n);
}

// The set's row_count must be filled in before the call, as it sizes the rows.
void MD_INIT_RULE_SET_RULE(int i) {
    RuleSet& set = MOD_DATA.RULE_SET(i);
    RuleRow row{};
    // The rows start with -1 here, not with the 0 that an empty row would have.
    row.var_link = -1;
    allocate("RULE_SET", [&] { set.rows.assign(at_least_0(set.row_count), row); });
}

// Takes its count from the size record, where adjust_size_record puts 1; a larger number has to be
// stored there before this call.
void MD_INIT_RULE_CON() {
    alloc_vec("RULE_CON", MOD_DATA.RULE_CON_DATA, MOD_DATA.size.RULE_CON);
}

void MD_INIT_TABLE_VAR(int n) {
    // Keeps the size record in step with the array, replacing the 1 set by adjust_size_record.
    MOD_DATA.size.TABLE_VAR = n;
    alloc_vec("TABLE_VAR", MOD_DATA.TABLE_VAR_DATA, n);
}

void MD_INIT_TABLE_VAR_DIM(int i) {
    ModData& m = MOD_DATA;
    TableVar& t = m.TABLE_VAR_DATA(i);
    // An unused dimension counts as 1, so the table is still a full block: 5, 3 and 0 give 5 by 3
    // by 1, which is 15 values.
    const int d1 = std::max(t.d1, 1), d2 = std::max(t.d2, 1), d3 = std::max(t.d3, 1);
    m.table_dims(1) = d1;
    m.table_dims(2) = d2;
    m.table_dims(3) = d3;
    allocate("TABLE_VAR", [&] {
        t.values.resize(d1, d2, d3);
        t.axis1.assign(d1, 0);
        t.axis2.assign(d2, 0);
        t.axis3.assign(d3, 0);
    });
    // The raised dimensions go back into the record, so that loops over them match the arrays.
    t.d1 = d1;
    t.d2 = d2;
    t.d3 = d3;
}

void MD_VAR_GET_MISC_CHECK_MAX() {
    ModData& m = MOD_DATA;
    // Returns while at least three slots are free. With a capacity of 100, a count of 97 passes
    // and 98 enlarges the store.
    if (m.rule_var_count + 2 < m.rule_var_capacity) return;
    const int cap = m.rule_var_capacity;
    // Grows by half, but by no less than 20 and no more than 200: a capacity of 30 gains 20, 100
    // gains 50 and 1000 gains 200.
    const int grow = std::min(std::max(cap / 2, 20), 200);
    // The records read so far keep their positions and contents; the new room starts empty.
    allocate("RULE_VAR", [&] { m.RULE_VAR.resize(cap + grow, RuleVar{}); });
    // Starts just after the last record in use, so the unused slots of the old room are cleared
    // along with the new ones.
    for (int k = m.rule_var_count + 1; k <= cap + grow; ++k) m.RULE_VAR(k) = RuleVar{};
    m.rule_var_capacity = cap + grow;
}

// Sizes the rules of one pump rule set; MD_INIT has to have allocated the sets before.
void MD_INIT_RULE_PUMP_CON_RULE_PUMP(int i, int n) {
    alloc_vec("PUMP_RULE_SET", MOD_DATA.PUMP_RULE_SET_DATA(i).rules, n);
}
