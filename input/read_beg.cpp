/*
 * Reads the opening blocks of a run's input from two units, geometry and flow, into the shared
 * MOD_DATA tables, the job record and the option records. READ_BEG calls one reader per block, and
 * since both units are read in sequence, the order of the calls is the order of the records.
 * Counts read from a record are checked before the loops they drive. Values that the run replaces
 * are reported through RUN_SUMMARY; REPORT_SUBSTITUTED_FLOWS, called on its own, does the same for
 * the flow entries.
 */
#include "input/read_beg.hpp"

#include "input/read_frame.hpp"
#include "shell/kaj_app.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/getters.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/run_summary.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// "SE DIST" of zero or less would let slope-break splitting place points on top of each other.
constexpr Real SE_DIST_FLOOR = static_cast<Real>(0.01);
// Boundary type whose values are followed by a rating curve.
constexpr int BOUNDARY_RATING_CURVE = 4;
// Room of the lists of the junction and adjustment records.
constexpr int FACTOR_POINTS = FACTOR_MAX;

using RUN_SUMMARY::value_text;

// A field the reading replaces by another value: said when the file gives it (not 0 or blank)
// and the value taken differs.
void say_replaced(int unit, long record, int first_column, std::string_view what, Real given,
                  Real taken, std::string_view why) {
    // The tolerance is relative to the value taken, so rounding is not reported: 100.00001 given
    // for 100 stays silent, 100.001 is said. A taken value of 0 leaves no tolerance, and any other
    // given value is then reported.
    if (given == 0 || std::abs(given - taken) <= 1e-6 * std::abs(taken)) return;
    RUN_SUMMARY::substituted(
        RUN_SUMMARY::record_place(record, first_column, first_column + 7, input_file_name(unit)),
        what, given, taken, why);
}

// The marker pair of the job record: any junction or reach marked, and at most one marked.
void mark_split_flow(JobControl& job) {
    // The single flag must be set first, because it looks at SPLIT_FLOW as the calls before left
    // it. The first mark finds false and sets single to true; the second finds true and sets it to
    // false, where it stays. This relies on read_junctions having cleared SPLIT_FLOW.
    job.set_l(JC::SPLIT_FLOW_SINGLE, !job.l(JC::SPLIT_FLOW));
    job.set_l(JC::SPLIT_FLOW, true);
}

// The job header, the computation options, the coefficient sets and the friction-slope record.
void read_job_and_options(SizeRecord& size, int geo, int flow, JobControl& job, SeFilterOptions& se,
                          FlowDistOptions& qd, StdStepOptions& ss) {
    ModData& m = MOD_DATA;
    const InputBlock format30{" An error occured while reading FORMAT 30 in READ_BEG"};

    L4 tables, subcritical, mixed, header_logical;
    // The logicals go through L4 locals because the job record takes them by set_l, while the
    // integers are read straight into it.
    input_read_items(format30, geo, "(3I8,3L8,3I8,L8)", job.i(JC::REACHES), job.i(JC::COEF_SETS),
                     job.i(JC::JUNCTIONS), tables, subcritical, mixed, job.i(JC::LOG_LEVEL_READ),
                     job.i(JC::NODES), job.i(JC::MAX_SPLIT_ITERATIONS), header_logical);
    input_check_iterations(format30, geo, job.i(JC::MAX_SPLIT_ITERATIONS),
                           "The split-flow iteration limit");
    job.set_l(JC::PROPERTY_TABLES, bool(tables));
    job.set_l(JC::SUBCRITICAL, bool(subcritical));
    job.set_l(JC::MIXED, bool(mixed));
    job.set_l(JC::JOB_HEADER_SWITCH, bool(header_logical));
    // These four counts drive loops over the tables further down, so each is held against the
    // extent of its own table before any of those loops runs.
    input_check_count(format30, job.i(JC::REACHES), m.REACH_S.size(), "reaches (REACH)");
    input_check_count(format30, job.i(JC::JUNCTIONS), m.JUNC.size(), "junctions (JUNCTION)");
    input_check_count(format30, job.i(JC::COEF_SETS), m.COEF_CE.extent1(),
                      "coefficient sets (COEF)");
    input_check_count(format30, job.i(JC::NODES), m.NODE.size(), "nodes (XSEC)");

    // With a flow file, the mixed logical at its head replaces the one just taken from the
    // geometry unit. The record must be consumed here, ahead of the profile count that follows it
    // on the same unit.
    if (job.l(JC::FLOW_FILE)) {
        input_read_items(format30, flow, "(L8)", mixed);
        job.set_l(JC::MIXED, bool(mixed));
    }
    // A geometry-only run takes nothing from the flow unit and works with one profile, for which
    // read_flow_block supplies a flow.
    if (job.l(JC::GEOMETRY_ONLY))
        job.i(JC::PROFILES) = 1;
    else
        input_read_items(format30, flow, "(I8)", job.i(JC::PROFILES));
    input_check_count(format30, job.i(JC::PROFILES), size.PROF, "profiles (PROF)");
    job.i(JC::LOG_LEVEL) = job.i(JC::LOG_LEVEL_READ);

    const InputBlock format40{" An error occured while reading FORMAT 40 in READ_BEG"};
    Real replaced = 0;
    // The eleventh field is read only to be compared: it lands in a local, and the residual that
    // the run uses is derived from field 6 below.
    input_read_items(format40, geo, "(2F8.0,L8,F8.0,I8,2F8.0,L8,F8.0,L8,F8.0)", se.S, se.D,
                     se.SUM_BY_SE, ss.A, ss.SSTEP_NTRIALS, ss.B, qd.C, qd.D, se.E, qd.F, replaced);
    input_check_iterations(format40, geo, ss.SSTEP_NTRIALS, "The standard step's trial limit");
    // The number passed is the field's first column. Fields are 8 columns wide, so field n starts
    // at 8(n - 1) + 1: field 4 at 25, field 6 at 41, field 7 at 49. A change to the format must be
    // carried into these numbers.
    input_check_tolerance(format40, geo, ss.A, 25, "The water-surface tolerance (field 4)",
                          "0 or blank: " + value_text(DEFAULT_WS_TOLERANCE));
    input_check_tolerance(format40, geo, ss.B, 41,
                          "The residual of a subcritical balance (field 6)",
                          "0 or blank: " + value_text(DEFAULT_RESIDUAL_SUB));
    input_check_tolerance(format40, geo, qd.C, 49, "The critical-depth tolerance (field 7)",
                          "0 or blank: " + value_text(DEFAULT_CRITICAL_TOLERANCE));
    // Taken before the coefficient records are read, so that the notes below point at the options
    // record.
    const long options_record = rt::unit_record_number(geo);
    qd.SUM_BY_SE = se.SUM_BY_SE;
    // A residual of 0.03 gives 0.01 here. A B of 0 leaves G at 0 as well, and the note below then
    // names DEFAULT_RESIDUAL_SUPER as the value taken.
    ss.G = ss.B / 3;
    ss.zeroed = 0;
    // The supercritical residual is always a third of the subcritical one.
    say_replaced(geo, options_record, 81, "the residual of a supercritical balance (field 11)",
                 replaced, ss.G > 0 ? ss.G : DEFAULT_RESIDUAL_SUPER,
                 "a third of the subcritical one (field 6)");
    // A blank (0) asks for the least distance; a negative one is a slip, and the run says what
    // it takes instead.
    if (se.D < 0)
        say_replaced(geo, options_record, 9, "SE DIST", se.D, SE_DIST_FLOOR, "the least distance");
    // This comes after the note, which needs the value as given: -2 is reported and becomes 0.01,
    // while 0 becomes 0.01 without a word.
    if (se.D <= 0) se.D = SE_DIST_FLOOR;

    const InputBlock coefficients{
        " An error occured while reading the expansion and contraction coefficients"};
    input_label(coefficients, geo);
    rt::IoList sets;
    // The list collects places to be filled, and the single read after the loop fills them. The
    // format holds three sets to a record, so seven sets take three records.
    for (int i = 1; i <= job.i(JC::COEF_SETS); ++i) {
        sets.add(m.COEF_CE(i, 1));
        sets.add(m.COEF_CE(i, 2));
        sets.add(m.COEF_NODE(i));
    }
    input_read(coefficients, geo, "(3(2F8.0,I8))", sets);

    const InputBlock friction{
        " An error occured while reading Friction type method or # levee breach"};
    L4 adjust_flow, adjust_season;
    // The two logicals say whether the geometry carries flow and seasonal roughness factors;
    // read_n_adjustments looks at them to decide whether its blocks are there to be read.
    input_read_items(friction, geo, "(I8,2F8.0,2L8,3F8.0)", m.friction_method, m.weir_default,
                     m.gate_default, adjust_flow, adjust_season, m.sim_weight, m.weir_default_work,
                     m.gate_default_work);
    job.set_l(JC::FLOW_FACTORS_G, bool(adjust_flow));
    job.set_l(JC::SEASONAL_G, bool(adjust_season));
    const long friction_record = rt::unit_record_number(geo);
    MOD_READ::data().friction_record = friction_record;
    // The inline exponents are always the lateral ones.
    say_replaced(geo, friction_record, 49, "the inline weir submergence exponent (field 7)",
                 m.weir_default_work, m.weir_default, "the weirs' exponent (field 2)");
    say_replaced(geo, friction_record, 57, "the inline gate submergence exponent (field 8)",
                 m.gate_default_work, m.gate_default, "the gates' exponent (field 3)");
    // The working exponents are overwritten only after both notes have compared them with the
    // values given in the file.
    m.weir_default_work = m.weir_default;
    m.gate_default_work = m.gate_default;
    // A post-processing run keeps the weight as read. In other runs a given 0.6 is reported and
    // replaced by 1, and a blank is replaced silently.
    if (!job.l(JC::POST_PROCESSOR)) {
        say_replaced(geo, friction_record, 41, "the network weight (field 6)", m.sim_weight, 1,
                     "as every run but a post-processing one takes it");
        m.sim_weight = 1;
    }
    // read_flow_block sets this from the flow unit. A geometry-only run leaves that function
    // before reaching the record, so it keeps the false set here.
    job.set_l(JC::SEASONAL_F, false);
}

InputBlock profile_counts_block(int p) {
    InputBlock b{" An error occured while reading the number of discharges for profile"};
    b.number = p;
    return b;
}
InputBlock profile_flows_block(int p) {
    InputBlock b{" An error occured while reading the discharges for profile"};
    b.number = p;
    return b;
}

// The flow series of a sediment-transport run: one value per profile for each flow and
// lateral-inflow series.
void read_flow_series(int flow, int nprof) {
    // The counts in the first profile's header size the storage, so that header is read before
    // anything is allocated and the profile loop below reads headers from the second profile on.
    ModUnData& u = MOD_UN_DATA;
    u.hydro_flow = true;
    // The profile computation then takes the node flows from these series.
    MOD_V_Q.hydro_mode = true;
    std::int32_t nflow = 0, nlat = 0;
    input_read_items(profile_counts_block(1), flow, "(I8,I8,A16)", nflow, nlat,
                     MOD_PROFILE.name(1));
    // Each count serves as its own limit, since the series are allocated to fit and no fixed table
    // bounds them; a negative count is held against 0. Whether the memory is acceptable is asked
    // separately by check_store.
    input_check_count(profile_counts_block(1), nflow, nflow < 0 ? 0 : nflow, "flow series");
    input_check_count(profile_counts_block(1), nlat, nlat < 0 ? 0 : nlat, "lateral inflow series");
    // Each series keeps a record and a value per profile.
    auto check_store = [&](long count, std::size_t record, std::string_view what) {
        // The bytes of one series: its record plus one R8 per profile. The max keeps a negative
        // profile count from turning into a huge unsigned size.
        const std::size_t bytes = record + std::size_t(std::max(nprof, 0)) * sizeof(R8);
        // An empty result means that the series fit. Otherwise its first two lines become the
        // message of the stop, before any allocation is tried.
        const std::vector<std::string> why = store_limit_lines(count, bytes, what);
        if (!why.empty()) input_stop(profile_counts_block(1), why[0], why[1]);
    };
    check_store(nflow, sizeof(HydroRecord), "flow series");
    check_store(nlat, sizeof(LatHydroRecord), "lateral inflow series");
    // The counts go into the shared data ahead of MOD_SIZE_UN_ALLOC, which is passed none. The
    // per-series allocations follow it, because they address a series by its number.
    u.n_hydro = nflow;
    u.n_lat = nlat;
    MOD_SIZE_UN_ALLOC();
    for (int i = 1; i <= nflow; ++i) MOD_HYDRO_FLOW_ALLOC(i, nprof);
    for (int i = 1; i <= nlat; ++i) {
        MOD_HYDRO_LAT_ALLOC(i, nprof);
        // The flow records give node numbers only, so both ordinals start at -1.
        u.lat(i).us_ordinal = -1;
        u.lat(i).ds_ordinal = -1;
    }
    for (int p = 1; p <= nprof; ++p) {
        if (p >= 2) {
            // The counts of later profiles are read and dropped: the arrays were sized from the
            // first profile, and every profile must supply that same number of series.
            std::int32_t ignored1 = 0, ignored2 = 0;
            input_read_items(profile_counts_block(p), flow, "(I8,I8,A16)", ignored1, ignored2,
                             MOD_PROFILE.name(p));
        }
        if (nflow >= 1) {
            rt::IoList values;
            // The node number is repeated with each profile's value and read into the same field,
            // so the last profile's number is the one that remains. Five pairs fill a record;
            // seven series take two.
            for (int i = 1; i <= nflow; ++i) {
                values.add(u.hydro(i).flow(p));
                values.add(u.hydro(i).node);
            }
            input_read(profile_flows_block(p), flow, "(5(F8.0,I8))", values);
        }
        if (nlat >= 1) {
            rt::IoList values;
            // Lateral series carry two nodes each, upstream and downstream, and are read only
            // after all the flow series of the same profile.
            for (int i = 1; i <= nlat; ++i) {
                values.add(u.lat(i).flow(p));
                values.add(u.lat(i).us_node);
                values.add(u.lat(i).ds_node);
            }
            input_read(profile_flows_block(p), flow, "(5(F8.0,I8,I8))", values);
        }
    }
}

// Profiles and their flows, the two logicals that close the flow block and the water-surface
// change locations.
void read_flow_block(SizeRecord& size, int flow, JobControl& job) {
    ModData& m = MOD_DATA;
    const int nprof = job.i(JC::PROFILES);
    if (job.l(JC::GEOMETRY_ONLY)) {
        // Stands in for the flow block: one profile with one entry, a flow of 1 at node 1, so that
        // later code finds a filled table.
        m.PROF_NQ(1) = 1;
        m.PROF_Q(1, 1) = 1;
        m.PROF_Q_NODE(1, 1) = 1;
        // No water-surface change entries are read: the first marks the end of the list.
        if (size.WS_CHANGE >= 1) m.WS_CHG_NODE(1, 0) = size.NXS + 1;
        return;
    }
    input_label(profile_counts_block(1), flow);
    if (!job.l(JC::FLOW_FILE)) MOD_SIZE_UN_INIT();
    if (job.l(JC::SEDIMENT_TRANSPORT)) {
        read_flow_series(flow, nprof);
    } else {
        // The header has the same layout as that of a flow series, but its second count is not
        // used. The first is checked against Q_CHANGE before it drives the pairs, which index
        // PROF_Q up to that number.
        for (int p = 1; p <= nprof; ++p) {
            std::int32_t ignored = 0;
            input_read_items(profile_counts_block(p), flow, "(I8,I8,A16)", m.PROF_NQ(p), ignored,
                             MOD_PROFILE.name(p));
            input_check_count(profile_counts_block(p), m.PROF_NQ(p), size.Q_CHANGE,
                              "flow changes in one profile (Q_CHANGE)");
            rt::IoList pairs;
            for (int i = 1; i <= m.PROF_NQ(p); ++i) {
                pairs.add(m.PROF_Q(i, p));
                pairs.add(m.PROF_Q_NODE(i, p));
            }
            input_read(profile_flows_block(p), flow, "(5(F8.0,I8))", pairs);
        }
    }

    const InputBlock flow_end{
        " An error occured while reading Friction type method or # levee breach"};
    input_label(flow_end, flow);
    L4 factors_flow, factors_season;
    input_read_items(flow_end, flow, "(2L8)", factors_flow, factors_season);
    job.set_l(JC::FLOW_FACTORS_F, bool(factors_flow));
    job.set_l(JC::SEASONAL_F, bool(factors_season));

    // WS_CHANGE is one more than the number of entries: 3 means that two are read and the third
    // slot takes the end mark.
    const int w = size.WS_CHANGE;
    if (w >= 2) {
        const InputBlock change{" An error occured while reading a water surface change method"};
        input_label(change, flow);
        for (int i = 1; i <= w - 1; ++i) {
            input_read_items(change, flow, "(I8)", m.WS_CHG_NODE(i, 0));
            rt::IoList pairs;
            // Column 0 holds the entry's node and columns 1 to PROF its integer and value for each
            // profile. The loop runs over size.PROF, not the job's profile count, so the file must
            // hold pairs for that many; with 6, two records per entry.
            for (int p = 1; p <= size.PROF; ++p) {
                pairs.add(m.WS_CHG_NODE(i, p));
                pairs.add(m.WS_CHG_VAL(i, p));
            }
            input_read(change, flow, "(5(I8,F8.0))", pairs);
        }
        // The entry after the last one marks the end of the list.
        m.WS_CHG_NODE(w, 0) = size.NXS + 1;
    }
}

// Reach numbers (and lengths) of one side of a junction.
// Every reach named must be one of the model's.
void read_junction_side(const InputBlock& block, int geo, int nreach, std::int32_t n, L4& several,
                        Fix1<std::int32_t, 5>& reach, JunctionRecord& j) {
    // A side with fewer than two reaches has a record with a reach number alone, without a length.
    // That record is read even for a count of 0, and its number must still name a reach of the
    // model.
    if (n < 2) {
        several = false;
        input_read_items(block, geo, "(I8)", reach(1));
        input_check_reference(block, reach(1), nreach, "a reach of the junction", "reaches");
        return;
    }
    // The array holds five reaches, which is also what one record of five pairs can carry. The
    // check must precede the loop, which would otherwise run past the array.
    input_check_count(block, n, reach.size(), "reaches on one side of a junction");
    several = true;
    rt::IoList pairs;
    for (int i = 1; i <= n; ++i) {
        pairs.add(reach(i));
        pairs.add(j.length(i));
    }
    input_read(block, geo, "(5(I8,F8.0))", pairs);
    for (int i = 1; i <= n; ++i)
        input_check_reference(block, reach(i), nreach, "a reach of the junction", "reaches");
}

void read_junctions(int geo, JobControl& job, Vec1<JunctionRecord>& junctions) {
    // The starting state for mark_split_flow: nothing marked, and so at most one. It is set even
    // without junctions, because read_reaches may still mark an upstream storage area. Running
    // this after read_reaches would wipe such marks.
    job.set_l(JC::SPLIT_FLOW, false);
    job.set_l(JC::SPLIT_FLOW_SINGLE, true);
    const int njunctions = job.i(JC::JUNCTIONS);
    if (njunctions < 1) return;
    InputBlock header{" An error occured while reading header information for junction #"};
    InputBlock connect{
        " An error occured while reading reach connecting information for junction #"};
    InputBlock momentum{" An error occured while reading momentum information for junction #"};
    InputBlock lengths{" An error occured while reading length information for junction #"};
    input_label(header, geo);
    for (int k = 1; k <= njunctions; ++k) {
        // The four blocks share the junction's number, so a message from any of them names the
        // junction being read.
        header.number = connect.number = momentum.number = lengths.number = k;
        JunctionRecord& j = junctions(k);
        j.split_flow = false;
        input_read_items(header, geo, "(L8,2I8,L8,F8.0)", j.momentum, j.n_us, j.n_ds, j.split_flow,
                         j.header_real);
        if (j.split_flow) mark_split_flow(job);
        input_check_tolerance(header, geo, j.header_real, 33, "The split's energy tolerance",
                              "0 or blank: the energies must agree");
        const int nreach = job.i(JC::REACHES);
        read_junction_side(connect, geo, nreach, j.n_us, j.several_us, j.us_reach, j);
        read_junction_side(connect, geo, nreach, j.n_ds, j.several_ds, j.ds_reach, j);
        if (j.momentum) {
            // This record exists only for a junction that uses momentum; reading it for the others
            // would take their length record instead.
            input_read_items(momentum, geo, "(I8,2L8,2F8.0)", j.momentum_i, j.momentum_flags(1),
                             j.momentum_flags(2), j.momentum_r(1), j.momentum_r(2));
            input_check_tolerance(momentum, geo, j.momentum_r(1), 25,
                                  "The water-surface tolerance of the momentum solution",
                                  "0 or blank: the standard step's");
            input_check_tolerance(momentum, geo, j.momentum_r(2), 33,
                                  "The relative momentum tolerance",
                                  "0 or blank: " + value_text(DEFAULT_MOMENTUM_TOLERANCE));
            // Several reaches on one side are accepted, so 3 upstream and 1 downstream passes,
            // while 2 and 2 ends the run.
            if (j.n_us >= 2 && j.n_ds >= 2) {
                mwr_show({"The momentum method may not be used for for junctions with both "
                          "multiple upstream",
                          "and downstream reaches", "SUBROUTINE READ_BEG"});
                KAJAPPFINISHED(false, "");
                // Should the finish return, the run still stops here.
                MWR_L_ALL(0);
            }
        }
        // Read for every junction, one triple per reach position.
        const int m = std::max(0, std::max(j.n_us, j.n_ds));
        // The longer side sets the number of triples: 3 upstream and 1 downstream give three, or
        // nine values in one record. A fourth would start a second record.
        rt::IoList triples;
        for (int i = 1; i <= m; ++i) {
            triples.add(j.reserved_r(JUNC_LIST::MOMENTUM_1 + i));
            triples.add(j.reserved_r(JUNC_LIST::MOMENTUM_2 + i));
            triples.add(j.reserved_r(JUNC_LIST::MOMENTUM_3 + i));
        }
        input_read(lengths, geo, "(3(3F8.0))", triples);
        // Both derived lists are cleared over their whole length first, so positions beyond the
        // side's reach count hold 0.
        for (int i = 1; i <= JUNC_LIST::LENGTH; ++i) {
            j.reserved_r(JUNC_LIST::DERIVED_US + i) = 0;
            j.reserved_r(JUNC_LIST::DERIVED_DS + i) = 0;
        }
        // Copies the second value of each triple, and only for a side with two reaches or more; a
        // side with a single reach keeps its zeros. With 3 upstream and 1 downstream, DERIVED_US
        // gets three values and DERIVED_DS none.
        for (int i = 1; i <= j.n_us && j.n_us >= 2; ++i)
            j.reserved_r(JUNC_LIST::DERIVED_US + i) = j.reserved_r(JUNC_LIST::MOMENTUM_2 + i);
        for (int i = 1; i <= j.n_ds && j.n_ds >= 2; ++i)
            j.reserved_r(JUNC_LIST::DERIVED_DS + i) = j.reserved_r(JUNC_LIST::MOMENTUM_2 + i);
    }
}

// The per-profile boundary records of an external reach end, with its rating curve after the
// first record of type 4.
void read_boundary(const InputBlock& block, int flow, int nprof, Vec1<std::int32_t>& type,
                   Vec1<Real>& value_a, Vec1<Real>& value_b, std::int32_t& rating) {
    ModData& m = MOD_DATA;
    bool curve_read = false;
    for (int p = 1; p <= nprof; ++p) {
        // The record gives value_b before value_a. The order of the arguments here follows the
        // file, not the parameter list.
        input_read_items(block, flow, "(I8,2F8.0)", type(p), value_b(p), value_a(p));
        // Later profiles of type 4 at the same end carry no curve of their own. Dropping the flag
        // would make the reader take the next boundary record for a point count.
        if (type(p) != BOUNDARY_RATING_CURVE || curve_read) continue;
        curve_read = true;
        std::int32_t n = 0;
        input_read_items(block, flow, "(I8)", n);
        input_check_count(block, n, m.RC_A.extent1(), "points in a boundary rating curve");
        // The counter is shared by all reaches and both of their ends, so curves are numbered
        // through the whole model in the order they are read. The next number is checked before it
        // is taken.
        std::int32_t& tables = MOD_READ::data().rating_tables;
        input_check_count(block, tables + 1, m.RC_NPT.size(), "boundary rating curves (RATING)");
        // The caller's number is set only when a curve is read; without a type 4 record it is left
        // as it was.
        rating = ++tables;
        m.RC_NPT(rating) = n;
        // All values of RC_A come first and then all of RC_B, each list beginning on its own
        // record. Twelve points therefore take two records for each, four in all.
        rt::IoList first = rt::items(m.RC_A.column(rating), n);
        input_read(block, flow, "(10F8.0)", first);
        rt::IoList second = rt::items(m.RC_B.column(rating), n);
        input_read(block, flow, "(10F8.0)", second);
    }
}

// Each reach has a header, then its upstream end, then its downstream end. An inner end is read
// from the geometry unit, an external one from the flow unit, and in a geometry-only run an
// external end reads nothing. The node ranges are turned into each node's reach and river once all
// the reaches are in.
void read_reaches(int geo, int flow, JobControl& job, Vec1<ReachRecord>& reaches) {
    ModData& m = MOD_DATA;
    const int nprof = job.i(JC::PROFILES);
    const bool flow_data = !job.l(JC::GEOMETRY_ONLY);
    InputBlock header{"An error occured reading header information for reach "};
    input_label(header, geo);
    for (int r = 1; r <= job.i(JC::REACHES); ++r) {
        ReachRecord& reach = reaches(r);
        header.number = r;
        input_read_items(header, geo, "(2L8,2I8,8X,A16,2L8)", reach.us_external, reach.ds_external,
                         reach.first_node, reach.last_node, reach.river, reach.us_is_storage,
                         reach.ds_is_storage);
        reach.split_flow = false;
        reach.cleared = 0;
        // The steps of a reach run from its first node to its last: it needs two nodes at least,
        // within the node table.
        const std::string runs = " The reach runs from node " + std::to_string(reach.first_node) +
                                 " to node " + std::to_string(reach.last_node);
        // A range from 5 to 5 is refused and 5 to 6 passes. Together with the next test this
        // ensures 1 <= first < last <= the table size, which the loop over the nodes at the end
        // relies on.
        if (long{reach.last_node} - reach.first_node < 1)
            input_stop(header, runs + "; a reach needs at least two nodes");
        if (reach.first_node < 1 || reach.last_node > m.NODE.size())
            input_stop(header, runs + "; the node table has room for " +
                                   std::to_string(m.NODE.size()) + " (XSEC)");

        InputBlock connection{" An error occured reading internal boundary information for reach "};
        connection.name = reach.river.view();
        InputBlock boundary{"An error occured reading external boundary information for reach "};
        boundary.name = reach.river.view();

        // The junction or storage area at an inner end must be one of the model's.
        const int njunctions = job.i(JC::JUNCTIONS);
        const int nstorage = m.STO_DATA.size();
        if (!reach.us_external) {
            if (reach.us_is_storage) {
                // Only a storage area at the upstream end has a split logical in its record; the
                // downstream one below has just the number.
                input_read_items(connection, geo, "(I8,L8)", reach.us_storage, reach.split_flow);
                input_check_reference(connection, reach.us_storage, nstorage,
                                      "the storage area upstream", "storage areas (STORE_AREA)");
                if (reach.split_flow) mark_split_flow(job);
            } else {
                input_read_items(connection, geo, "(I8)", reach.us_junction);
                input_check_reference(connection, reach.us_junction, njunctions,
                                      "the junction upstream", "junctions");
            }
        } else if (flow_data) {
            read_boundary(boundary, flow, nprof, reach.us_bc_type, reach.us_bc_a, reach.us_bc_b,
                          reach.us_rating);
        }
        if (!reach.ds_external) {
            if (reach.ds_is_storage) {
                input_read_items(connection, geo, "(I8)", reach.ds_storage);
                input_check_reference(connection, reach.ds_storage, nstorage,
                                      "the storage area downstream", "storage areas (STORE_AREA)");
            } else {
                input_read_items(connection, geo, "(I8)", reach.ds_junction);
                input_check_reference(connection, reach.ds_junction, njunctions,
                                      "the junction downstream", "junctions");
            }
        } else if (flow_data) {
            read_boundary(boundary, flow, nprof, reach.ds_bc_type, reach.ds_bc_a, reach.ds_bc_b,
                          reach.ds_rating);
        }
    }

    // Every node belongs to the reach whose node range holds it, or to none.
    for (int k = 1; k <= job.i(JC::NODES); ++k) {
        // Clearing first leaves reach 0 and a blank river on a node that no range covers. If two
        // ranges share a node, the later reach keeps it.
        m.NODE(k).reach = 0;
        m.NODE(k).river = Text<16>();
    }
    for (int r = 1; r <= job.i(JC::REACHES); ++r)
        for (int k = reaches(r).first_node; k <= reaches(r).last_node; ++k) {
            m.NODE(k).reach = r;
            m.NODE(k).river = reaches(r).river;
        }
}

void read_encroachments(SizeRecord& size, int geo) {
    ModData& m = MOD_DATA;
    // ENCR counts one more than the sets in the file: 1 means none and no label to read, 3 means
    // two sets.
    if (size.ENCR < 2) return;
    const InputBlock block{" An error occured while reading encroachment information"};
    input_label(block, geo);
    for (int i = 1; i <= size.ENCR - 1; ++i) {
        EncrSetRecord& e = m.ENCR_SET(i);
        input_read_items(block, geo, "(I8,L8,2F8.0)", e.start_node, e.flag, e.r(1), e.r(2));
        rt::IoList triples;
        // One triple for each of size.PROF profiles, three to a record, so four profiles take two
        // records per set.
        for (int p = 1; p <= size.PROF; ++p) {
            triples.add(e.method(p));
            triples.add(e.value(1, p));
            triples.add(e.value(2, p));
        }
        input_read(block, geo, "(3(I8,2F8.0))", triples);
        // A method of 1 or more switches the profile on. Lower values leave the flag as it was
        // instead of clearing it.
        for (int p = 1; p <= size.PROF; ++p)
            if (e.method(p) >= 1) e.active(p) = true;
    }
}

void read_observed(SizeRecord& size, int geo) {
    ModData& m = MOD_DATA;
    // As with the encroachments, the size is one more than the number of entries, and a size of 1
    // means that the block and its label are absent.
    if (size.PROF_CURVE < 2) return;
    const InputBlock block{" An error occured while reading observed WSEL information"};
    input_label(block, geo);
    int tables = 0;
    for (int i = 1; i <= size.PROF_CURVE - 1; ++i) {
        ObsWsRecord& o = m.OBS_WS(i);
        input_read_items(block, geo, "(I8,F8.0,L8)", o.node, o.ref_value, o.table);
        // The logical decides what follows: a point count with stage and flow pairs, or one value
        // per profile. Curves are numbered by their own counter, so entry 4 may well hold curve 2.
        if (o.table) {
            input_check_count(block, tables + 1, m.CURVE_100_TBL.size(),
                              "observed water-surface curves (CURVE_100)");
            o.curve = ++tables;
            Curve100Record& c = m.CURVE_100_TBL(o.curve);
            std::int32_t n = 0;
            input_read_items(block, geo, "(I8)", n);
            input_check_count(block, n, CURVE_100_MAX, "points in an observed water-surface curve");
            // The count is stored as a real in the curve record, so it is read into an integer
            // first and checked against CURVE_100_MAX before the points are listed.
            c.NPT = static_cast<Real>(n);
            rt::IoList pairs;
            for (int k = 1; k <= n; ++k) {
                pairs.add(c.STAGE(k));
                pairs.add(c.FLOW(k));
            }
            input_read(block, geo, "(10F8.0)", pairs);
        } else {
            rt::IoList values = rt::items(o.value, 1, size.PROF);
            input_read(block, geo, "(10F8.0)", values);
        }
    }
}

// A group of flow roughness-factor tables: node range, point count and the (flow, factor)
// pairs of each.
void read_flow_factor_tables(const InputBlock& block, int unit, int count,
                             Vec1<FlowFactorTable>& tables) {
    // Two limits apply: the number of tables against the room in the array, then each table's
    // point count against FACTOR_POINTS. The pairs follow five to a record, so a table of 12
    // points takes three.
    input_check_count(block, count, tables.size(), "roughness factor tables");
    for (int i = 1; i <= count; ++i) {
        FlowFactorTable& t = tables(i);
        input_read_items(block, unit, "(3I8)", t.NODE_FIRST, t.NODE_LAST, t.NPT);
        input_check_count(block, t.NPT, FACTOR_POINTS, "points in a roughness factor table");
        rt::IoList pairs;
        for (int k = 1; k <= t.NPT; ++k) {
            pairs.add(t.X(k));
            pairs.add(t.F(k));
        }
        input_read(block, unit, "(10F8.0)", pairs);
    }
}

// A group of seasonal roughness-factor tables: node range, point count and one (month, day,
// factor) triple per record.
void read_season_tables(const InputBlock& block, int unit, int count, Vec1<SeasonTable>& tables) {
    // The checks match those of the flow tables, but the format holds a single triple, so a table
    // of 12 points takes twelve records.
    input_check_count(block, count, tables.size(), "seasonal roughness factor tables");
    for (int i = 1; i <= count; ++i) {
        SeasonTable& t = tables(i);
        input_read_items(block, unit, "(3I8)", t.NODE_FIRST, t.NODE_LAST, t.NPT);
        input_check_count(block, t.NPT, FACTOR_POINTS, "points in a seasonal factor table");
        rt::IoList triples;
        for (int k = 1; k <= t.NPT; ++k) {
            triples.add(t.MONTH(k));
            triples.add(t.DAY(k));
            triples.add(t.F(k));
        }
        input_read(block, unit, "(2I8,F8.0)", triples);
    }
}

void read_n_adjustments(int geo, int flow, JobControl& job) {
    ModData& m = MOD_DATA;
    // Either logical brings in the whole block, and both groups are then read by their counts,
    // flow tables before seasonal ones. A count of 0 passes over its group.
    if (!job.l(JC::FLOW_FACTORS_G) && !job.l(JC::SEASONAL_G)) return;
    const InputBlock block{" An error occured reading the mannings adjustment information"};
    input_label(block, geo);
    read_flow_factor_tables(block, geo, job.i(JC::NADJ_FLOW_G), m.NADJ_FLOW_TBL_G);
    read_season_tables(block, geo, job.i(JC::NADJ_SEAS_G), m.NADJ_SEAS_TBL_G);
    // The flow unit repeats the same block with its own counts and tables; a geometry-only run has
    // no flow data and stops short of it.
    if (job.l(JC::GEOMETRY_ONLY)) return;
    input_label(block, flow);
    read_flow_factor_tables(block, flow, job.i(JC::NADJ_FLOW_F), m.NADJ_FLOW_TBL_F);
    read_season_tables(block, flow, job.i(JC::NADJ_SEAS_F), m.NADJ_SEAS_TBL_F);
}

void read_levee_breaches(int geo, JobControl& job) {
    ModData& m = MOD_DATA;
    if (!job.l(JC::POST_PROCESSOR)) return;
    const InputBlock block{" An error occured while reading the levee breach information"};
    input_label(block, geo);
    // A reference into the job record, so the count read here is at once the one the rest of the
    // run sees. A run that does not post-process leaves it untouched.
    std::int32_t& nbreach = job.i(JC::LEVEE_BREACHES);
    input_read_items(block, geo, "(I8)", nbreach);
    input_check_count(block, nbreach, nbreach < 0 ? 0 : nbreach, "levee breaches");
    if (nbreach < 1) return;
    // Both stores must be made before the loop, which takes references into each of them: one
    // record per breach for the fixed data and one for the per-profile values.
    MD_INIT_LEVEE_BREACH(nbreach);
    MD_PROF_LEVEE_BREACH_INIT(nbreach);
    const int nprof = job.i(JC::PROFILES);
    for (int b = 1; b <= nbreach; ++b) {
        LbRecord& lb = m.LB_DATA(b);
        LbProfRecord& per_profile = MOD_PROFILE.lb(b);
        input_read_items(block, geo, "(I8,2F8.0)", lb.node, lb.r1, lb.r2);
        lb.number = b;
        for (int p = 1; p <= nprof; ++p) {
            input_read_items(block, geo, "(5F8.0,L8)", per_profile.value(1)(p),
                             per_profile.value(2)(p), per_profile.value(3)(p),
                             per_profile.value(4)(p), per_profile.value(5)(p),
                             per_profile.flag(1)(p));
            lb.r1_copy = lb.r1;
            lb.given = true;
            // Unset and unordered values leave the breach inactive.
            const Real start = per_profile.value(1)(p);
            // The second flag is derived, not read: a start of 12.5 gives true, while 0, -1 and
            // 3.4e38 give false. A NaN fails both comparisons and gives false too.
            per_profile.flag(2)(p) = start > 0 && start < static_cast<Real>(3.0e38);
        }
    }
}

} // namespace

void READ_BEG(SizeRecord& size, int geometry_unit, int flow_unit, JobControl& job,
              Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
              SeFilterOptions& se_options, FlowDistOptions& qd_options,
              StdStepOptions& ss_options) {
    // This must come first: it sets the counts and switches that steer every reader below. The
    // junctions must precede the reaches, since they reset the split-flow marks to which the
    // reaches add.
    read_job_and_options(size, geometry_unit, flow_unit, job, se_options, qd_options, ss_options);
    read_flow_block(size, flow_unit, job);
    read_junctions(geometry_unit, job, junctions);
    read_reaches(geometry_unit, flow_unit, job, reaches);
    read_encroachments(size, geometry_unit);
    read_observed(size, geometry_unit);
    read_n_adjustments(geometry_unit, flow_unit, job);
    read_levee_breaches(geometry_unit, job);
}

// Reports the flow entries that flow_floor would change, without changing them in PROF_Q. It names
// the node by river, reach and station, so it belongs after the node records have been read;
// READ_BEG itself fills in only the river.
void REPORT_SUBSTITUTED_FLOWS(const JobControl& job) {
    // A post-processing run takes flows as given; a run without profiles (the property tables)
    // or with flow series (a sediment transport) has no flow entries.
    if (job.l(JC::GEOMETRY_ONLY) || job.l(JC::POST_PROCESSOR) || job.l(JC::SEDIMENT_TRANSPORT))
        return;
    const ModData& m = MOD_DATA;
    // Trims the blanks on both sides of a fixed-width name; an all-blank name becomes an empty
    // string.
    auto name = [](std::string_view t) {
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        return std::string(t);
    };
    for (int p = 1; p <= job.i(JC::PROFILES); ++p)
        for (int i = 1; i <= m.PROF_NQ(p); ++i) {
            const Real given = m.PROF_Q(i, p);
            const Real taken = flow_floor(given, given);
            // The comparison is exact, so a flow that comes back unaltered is silent and any other
            // result is reported.
            if (taken == given) continue;
            const int k = m.PROF_Q_NODE(i, p);
            std::string node = "node " + std::to_string(k);
            // The node numbers of flow entries are not checked when they are read, so one outside
            // the table is reported by its number alone instead of being looked up.
            if (k >= 1 && k <= m.NODE.size()) {
                const NodeRecord& n = m.NODE(k);
                node += " (" + name(n.river.view()) + " " + name(n.reach_name.view()) + " " +
                        name(n.station.view()) + ")";
            }
            RUN_SUMMARY::substituted("profile " + std::to_string(p) + " (" +
                                         name(MOD_PROFILE.name(p).view()) + "), " + node,
                                     "the flow", given, taken);
        }
}
