#include "results/reach_volumes.hpp"

#include "output/mod_hdf_output.hpp"
#include "results/results_file.hpp"
#include "results/steady_rows.hpp"
#include "runtime/direct_access.hpp"
#include "runtime/endian.hpp"
#include "shell/constants.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"

namespace {

// Square feet per acre as a double: the volume and surface sums divide in double precision
// before they are stored as 4-byte reals.
constexpr double ACRE_IN_SQUARE_FEET = SQUARE_FEET_PER_ACRE;

// A value read from the file that enters a sum: unset counts as 0.
Real or_zero(float v) {
    return within_markers(v) ? Real(v) : Real(0);
}

const WsProfRecord* regime_record(const RegimeRecords& regime, int section) {
    if (section < 1 || section > regime.size()) return nullptr;
    return &regime(section);
}

// Ice area of the parts of a section: the part of the stored ice values above the water, when
// the section has ice.
void ice_areas(const RegimeRecords& regime, int section, Fix1<Real, 3>& ice) {
    ice.fill(0);
    const WsProfRecord* r = regime_record(regime, section);
    if (!r || !word_is_true(r->i(WSP::ICE_FLAG))) return;
    const Real factor = r->r(WSP::ICE_FACTOR);
    for (int p = 1; p <= 3; ++p) {
        const Real v = r->r(WSP::ICE_AREA + p);
        if (below_unset(v) && below_unset(factor)) ice(p) = (1 - factor) * v;
    }
}

// Records 1-10 of the section whose block starts at F: those the walk reads and rewrites.
ResultWindow section_records(int unit, std::int64_t F) {
    return ResultWindow(unit, F + 1, 10);
}

// The values of a section that the walk needs, from its records 1 and 6 and its regime record.
// Record 1 also gives the reach lengths (weighted, left, channel, right).
ReachSection read_section(ResultWindow& records, std::int64_t F, const RegimeRecords& regime,
                          int section, Fix1<Real, 4>* lengths = nullptr) {
    const ResultRecord r1 = records.read(F + 1);
    const ResultRecord r6 = records.read(F + 6);
    ReachSection s;
    s.v_mean = or_zero(r1.get_r4(1));
    s.v_channel = or_zero(r1.get_r4(3));
    for (int p = 1; p <= 3; ++p) {
        s.area(p) = or_zero(r1.get_r4(5 + p));
        s.top_width(p) = or_zero(r6.get_r4(8 + p));
    }
    s.invert = r6.get_r4(13);
    ice_areas(regime, section, s.ice_area);
    if (lengths) {
        (*lengths)(1) = r1.get_r4(9);
        for (int p = 2; p <= 4; ++p) (*lengths)(p) = or_zero(r1.get_r4(8 + p));
    }
    return s;
}

// A total as the file reports it at the end of a reach: not above 0 means no value.
Real positive_or_unset(R4 v) {
    return v > 0 ? Real(v) : UNSET;
}

// Rewrites records 7 and 10 of a section with the running totals, keeping everything else.
void write_totals(ResultWindow& records, std::int64_t F, const ReachAccumulators& acc,
                  bool at_reach_end) {
    auto total = [&](R4 v) { return at_reach_end ? positive_or_unset(v) : Real(v); };
    ResultRecord r7 = records.read(F + 7);
    r7.r4(1, acc.time_mean);
    r7.r4(2, acc.time_channel);
    for (int p = 1; p <= 4; ++p) {
        r7.r4(2 + p, total(acc.volume(p)));
        r7.r4(10 + p, total(acc.surface(p)));
    }
    r7.r4(15, total(acc.length));
    r7.r4(16, acc.slope);
    records.write(F + 7, r7);
    ResultRecord r10 = records.read(F + 10);
    for (int p = 1; p <= 4; ++p) r10.r4(10 + p, total(acc.ice_volume(p)));
    records.write(F + 10, r10);
    // Records 8 and 9 go back as they are, so that records 7-10 reach the file in one transfer.
    records.write(F + 8, records.read(F + 8));
    records.write(F + 9, records.read(F + 9));
    records.flush();
}

void whole_section_sums(ReachAccumulators& acc) {
    acc.volume(1) = acc.volume(2) + acc.volume(3) + acc.volume(4);
    acc.surface(1) = acc.surface(2) + acc.surface(3) + acc.surface(4);
    acc.ice_volume(1) = acc.ice_volume(2) + acc.ice_volume(3) + acc.ice_volume(4);
}

// Values 7-22 of the node's segment row, when the run fills them and the node has one.
void pack_segment(const JobControl& job, int node, const ReachAccumulators& acc) {
    const ModHdfOutput& h = MOD_HDF_OUTPUT;
    if (!hdf_output_on() || !job.l(JC::STEADY_HDF)) return;
    if (node < 1 || node > h.seg_start.size()) return;
    const int seg = h.seg_start(node);
    Mat2<R4>& rows = STEADY_ROWS.segments;
    if (seg < 1 || seg > rows.extent2() || rows.extent1() < HDF_SEGMENT_ROW) return;
    OP_W_VOL_HDF_PACK_SEG(acc, Span1<R4>(rows.column(seg), rows.extent1()));
}

// The walk goes from section to section through records written a profile's worth of the file
// before: the records of a cross section it reaches two nodes on are asked of the processor
// while this one is summed, and that node's own record too.
void fetch_ahead(int unit, std::int64_t base, int node) {
    const ModData& m = MOD_DATA;
    if (node < m.NODE.lbound() || node > m.NODE.ubound()) return;
    const NodeRecord& ahead = m.NODE(node);
    if (node - 1 >= m.NODE.lbound()) __builtin_prefetch(&m.NODE(node - 1));
    if (ahead.type != NT::CROSS_SECTION) return;
    rt::prefetch_direct_run(unit, static_cast<long>(base + ahead.result_offset + 1), 10);
}

} // namespace

bool hdf_output_on() {
    return bool(MOD_HDF_OUTPUT.on);
}

void OP_W_VOL(int unit, int profile, JobControl& job, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions, RegimeRecords& regime) {
    const std::int64_t base =
        std::int64_t(profile - 1) * job.i(JC::RECORDS_PER_PROFILE) + job.i(JC::FIRST_DATA_RECORD);
    for (int r = 1; r <= job.i(JC::REACHES); ++r) {
        const ReachRecord& reach = reaches(r);
        ReachAccumulators acc;
        ReachSection prev;
        OP_W_V_B(job, unit, base, reach.last_node, r, reaches, junctions, regime, acc, prev);

        for (int n = reach.last_node - 1; n >= reach.first_node; --n) {
            if (n - 2 >= reach.first_node) fetch_ahead(unit, base, n - 2);
            NodeRecord node;
            MD_NODE(n, node);
            const std::int64_t F = base + node.result_offset;
            // A cross section is one section; a bridge contributes its two bounding sections,
            // the downstream one first.
            struct At {
                std::int64_t first;
                int section;
            } sections[2];
            int count = 0;
            if (node.type == NT::CROSS_SECTION) {
                sections[count++] = {F, node.xs_slot};
            } else if (node.type == NT::BRIDGE) {
                sections[count++] = {F + 16, node.xs_slot + 1};
                sections[count++] = {F + 4, node.xs_slot};
            }
            for (int k = 0; k < count; ++k) {
                const std::int64_t Fs = sections[k].first;
                Fix1<Real, 4> len;
                ResultWindow records = section_records(unit, Fs);
                const ReachSection cur =
                    read_section(records, Fs, regime, sections[k].section, &len);
                const Real channel = len(3);
                if (!(len(1) > 0) || !below_unset(len(1))) len(1) = channel;

                for (int p = 1; p <= 3; ++p) {
                    const Real L = len(p + 1);
                    acc.volume(p + 1) += static_cast<R4>((cur.area(p) + prev.area(p)) * L / 2 *
                                                         CUBIC_FEET_TO_ACRE_FEET);
                    acc.surface(p + 1) += static_cast<R4>((cur.top_width(p) + prev.top_width(p)) *
                                                          L / 2 / ACRE_IN_SQUARE_FEET);
                    if (cur.ice_area(p) != 0 && prev.ice_area(p) != 0)
                        acc.ice_volume(p + 1) +=
                            static_cast<R4>((cur.ice_area(p) + prev.ice_area(p)) * L / 2);
                }
                whole_section_sums(acc);
                acc.length += static_cast<R4>(channel);
                if (below_unset(cur.invert) && below_unset(prev.invert) && channel > 0)
                    acc.slope = static_cast<R4>((cur.invert - prev.invert) / channel);

                const Real v = (cur.v_mean + prev.v_mean) / 2;
                if (v > SMALL_VELOCITY)
                    acc.time_mean += static_cast<R4>(len(1) / (v * SECONDS_PER_HOUR));
                const Real vc = (cur.v_channel + prev.v_channel) / 2;
                if (vc > SMALL_VELOCITY)
                    acc.time_channel += static_cast<R4>(channel / (vc * SECONDS_PER_HOUR));

                write_totals(records, Fs, acc, false);
                pack_segment(job, n, acc);
                prev = cur;
            }
        }
    }
}

void OP_W_V_B(JobControl& job, int unit, std::int64_t base, int last_node, int reach,
              Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions, RegimeRecords& regime,
              ReachAccumulators& acc, ReachSection& start) {
    NodeRecord last;
    MD_NODE(last_node, last);
    const std::int64_t F = base + last.result_offset;
    ResultWindow last_records = section_records(unit, F);
    const ReachSection s = read_section(last_records, F, regime, last.xs_slot);
    acc = ReachAccumulators{};
    const ReachRecord& rr = reaches(reach);

    if (bool(rr.ds_external) || bool(rr.ds_is_storage) || rr.ds_junction < 1) {
        acc.slope = static_cast<R4>(UNSET);
    } else {
        const JunctionRecord& J = junctions(rr.ds_junction);
        const int W = J.n_ds;
        // Link lengths are given for the side of the junction that has several reaches.
        const Real us_link =
            J.n_us >= 2 && rr.ds_junction_pos >= 1 ? J.length(rr.ds_junction_pos) : Real(0);
        Real time_mean = 0, time_channel = 0, q_mean = 0, q_channel = 0;
        for (int j = 1; j <= W; ++j) {
            const Real L = us_link + (W >= 2 ? J.length(j) : Real(0));
            const int first = reaches(J.ds_reach(j)).first_node;
            NodeRecord fn;
            MD_NODE(first, fn);
            const std::int64_t Fj = base + fn.result_offset;
            ResultWindow first_records = section_records(unit, Fj);
            const Real q = or_zero(first_records.read(Fj + 2).get_r4(5));
            const ReachSection d = read_section(first_records, Fj, regime, fn.xs_slot);

            for (int p = 1; p <= 3; ++p) {
                acc.volume(p + 1) +=
                    static_cast<R4>((s.area(p) + d.area(p)) * L / 2 / (W * ACRE_IN_SQUARE_FEET));
                acc.surface(p + 1) += static_cast<R4>((s.top_width(p) + d.top_width(p)) * L / 2 /
                                                      (W * ACRE_IN_SQUARE_FEET));
                if (s.ice_area(p) > 0 && d.ice_area(p) > 0)
                    acc.ice_volume(p + 1) +=
                        static_cast<R4>((s.ice_area(p) + d.ice_area(p)) * L / 2 / W);
            }
            acc.length += static_cast<R4>(L / W);
            if (below_unset(s.invert) && below_unset(d.invert) && L > 0)
                acc.slope = static_cast<R4>((s.invert - d.invert) / L);
            // Crossing times weighted by the flow each reach carries; a pair of sections
            // without velocity adds no time.
            const Real v = (s.v_mean + d.v_mean) / 2;
            if (v > SMALL_VELOCITY) {
                time_mean += q * L / (v * SECONDS_PER_HOUR);
                q_mean += q;
            }
            const Real vc = (s.v_channel + d.v_channel) / 2;
            if (vc > SMALL_VELOCITY) {
                time_channel += q * L / (vc * SECONDS_PER_HOUR);
                q_channel += q;
            }
        }
        acc.time_mean = q_mean != 0 ? static_cast<R4>(time_mean / q_mean) : R4(0);
        acc.time_channel = q_channel != 0 ? static_cast<R4>(time_channel / q_channel) : R4(0);
        whole_section_sums(acc);
    }

    write_totals(last_records, F, acc, true);
    pack_segment(job, last_node, acc);
    start = s;
}

void OP_W_XS_HDF_PACK(const OutputControl& ctrl, const NodeRecord& node, const JobControl& job,
                      const XS_RESULT& res, const SectionSummary& ss, const CritResult& crit,
                      const MiscOutput& d, Mat2<R4>& section_rows, Mat2<R4>& segment_rows,
                      const Vec1<std::int32_t>& sub_list, const Vec1<std::int32_t>& super_list) {
    if (node.type != NT::CROSS_SECTION || !hdf_output_on()) return;
    const int sec = node.xs_slot;
    if (sec >= 1 && sec <= section_rows.extent2() && section_rows.extent1() >= HDF_SECTION_ROW)
        OP_HDF_PACK_REAL(ctrl, res, crit, d,
                         Span1<R4>(section_rows.column(sec), section_rows.extent1()));

    // The step whose lengths and losses the summary holds: in a supercritical pass the one
    // that ends at this node, in a subcritical pass the one that starts there.
    int seg = 0;
    const int n = node.number;
    if (ctl(ctrl, OC::STEP_PREVIOUS)) {
        if (n >= 1 && n <= super_list.size()) seg = super_list(n);
    } else if (ctl(ctrl, OC::STEP_HERE)) {
        if (n >= 1 && n <= sub_list.size()) seg = sub_list(n);
    }
    if (seg >= 1 && seg <= segment_rows.extent2() && segment_rows.extent1() >= HDF_SEGMENT_ROW)
        OP_HDF_PACK_SEG(ctrl, node, job, res, ss, crit, d,
                        Span1<R4>(segment_rows.column(seg), segment_rows.extent1()));
}

void OP_HDF_PACK_STATE(const XS_RESULT& res, Span1<R4> row) {
    const XS_HYD_STATE& s = res.S;
    auto put = [&](int i, Real v) { row(i) = rt::to_file_real(static_cast<double>(v)); };
    put(1, s.WSEL);
    put(2, s.Q(1));
    put(3, s.EG);
    put(7, s.V(1));
    put(8, s.ALPHA);
    for (int p = 2; p <= 4; ++p) {
        put(7 + p, s.Q(p));
        put(10 + p, s.V(p));
        put(16 + p, s.K(p));
        put(19 + p, s.WP(p));
        put(25 + p, s.A(p));
    }
}

void OP_HDF_PACK_REAL(const OutputControl& ctrl, const XS_RESULT& res, const CritResult& crit,
                      const MiscOutput& d, Span1<R4> row) {
    if (!ctl(ctrl, OC::STEP_HERE) && !ctl(ctrl, OC::STEP_PREVIOUS)) return;
    OP_HDF_PACK_STATE(res, row);
    auto put = [&](int i, Real v) { row(i) = rt::to_file_real(static_cast<double>(v)); };
    put(4, crit.WS);
    put(5, crit.EG);
    put(6, d.R(MISC::FRICTION_SLOPE));
    for (int p = 2; p <= 4; ++p) {
        put(13 + p, d.R(MISC::HYD_DEPTH + p - 1));
        put(22 + p, d.R(MISC::N + p - 1));
        put(28 + p, d.R(MISC::AREA + p - 1));
        put(31 + p, d.R(MISC::TW + p - 1));
    }
}

void OP_HDF_PACK_SEG(const OutputControl& /*ctrl*/, const NodeRecord& /*node*/,
                     const JobControl& /*job*/, const XS_RESULT& /*res*/, const SectionSummary& ss,
                     const CritResult& /*crit*/, const MiscOutput& /*d*/, Span1<R4> row) {
    auto put = [&](int i, Real v) { row(i) = rt::to_file_real(static_cast<double>(v)); };
    put(1, ss.len_weighted);
    put(2, ss.ce_loss);
    put(3, ss.friction_loss);
    put(4, ss.friction_slope);
    put(5, Real(ss.friction_method));
}

void OP_W_VOL_HDF_PACK_SEG(const ReachAccumulators& acc, Span1<R4> row) {
    // The segment variables are named "Std Stp Case" (6), "Volume" .. "Vol Right" (7-10),
    // "Trvl Time Avg", "Trvl Time Chan", "Surface Area" .. "Surface Area Right" (13-16),
    // "Culm Channel Length", "Channel Slope", " Ice Volume" .. "Ice Vol Right" (19-22): each
    // value goes under its own name. No computation gives the step case; it stays unset. Sums
    // that overflowed (or could not be formed) are written as the unset value.
    auto put = [&](int i, R4 v) { row(i) = rt::to_file_real(static_cast<double>(v)); };
    for (int p = 1; p <= 4; ++p) {
        put(6 + p, acc.volume(p));
        put(12 + p, acc.surface(p));
        put(18 + p, acc.ice_volume(p));
    }
    put(11, acc.time_mean);
    put(12, acc.time_channel);
    put(17, acc.length);
    put(18, acc.slope);
}
