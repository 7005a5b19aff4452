// Reach volume records: after the passes of a profile every reach is walked from its
// downstream end to its upstream end, accumulating volumes, surface areas, ice volumes, the
// channel length and travel times, whose running totals go into records 7 and 10 of each cross
// section. The HDF5 row packers fill the steady section and segment rows of MOD_HDF_OUTPUT.
#pragma once

#include "results/output_path.hpp"
#include "results/output_records.hpp"
#include "runtime/real.hpp"
#include "runtime/span1.hpp"

// Running totals of one reach (4-byte reals). Parts are 1 whole section, 2 left overbank,
// 3 channel, 4 right overbank.
struct ReachAccumulators {
    R4 time_mean = 0;         // travel time by mean velocity, hours
    R4 time_channel = 0;      // travel time by channel velocity, hours
    Fix1<R4, 4> volume{};     // acre-feet
    Fix1<R4, 4> surface{};    // acres
    Fix1<R4, 4> ice_volume{}; // cubic feet
    R4 length = 0;            // cumulative channel length
    R4 slope = 0;             // channel slope
};

// Values of the previous section of the walk.
struct ReachSection {
    Real v_mean = 0, v_channel = 0;
    Fix1<Real, 3> area{}, top_width{}, ice_area{}; // left, channel, right
    Real invert = 0;
};

// Cubic feet to acre-feet.
inline constexpr double CUBIC_FEET_TO_ACRE_FEET = 2.295684113865932e-5;
// Mean velocities at or below this add no travel time.
inline constexpr double SMALL_VELOCITY = 0.0001;
// Values of a steady section row and of a segment row.
inline constexpr int HDF_SECTION_ROW = 40;
inline constexpr int HDF_SEGMENT_ROW = 22;

void OP_W_VOL(int unit, int profile, JobControl& job, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions, RegimeRecords& regime);
// Starting values of one reach at its last section; fills `start` with that section's values.
void OP_W_V_B(JobControl& job, int unit, std::int64_t base, int last_node, int reach,
              Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions, RegimeRecords& regime,
              ReachAccumulators& acc, ReachSection& start);

// True when the run fills the steady HDF5 rows.
bool hdf_output_on();

// A cross section's section row (values 1-35) and, when the pass has a segment row for the
// node, values 1-5 of it. Sub- and supercritical segment lists are indexed by node number.
void OP_W_XS_HDF_PACK(const OutputControl& ctrl, const NodeRecord& node, const JobControl& job,
                      const XS_RESULT& res, const SectionSummary& ss, const CritResult& crit,
                      const MiscOutput& d, Mat2<R4>& section_rows, Mat2<R4>& segment_rows,
                      const Vec1<std::int32_t>& sub_list, const Vec1<std::int32_t>& super_list);
void OP_HDF_PACK_REAL(const OutputControl& ctrl, const XS_RESULT& res, const CritResult& crit,
                      const MiscOutput& d, Span1<R4> row);
// The values of a section row that its hydraulic state alone gives: water surface, flows,
// energy, velocities, alpha, conveyances, wetted perimeters and flow areas. The others stay.
void OP_HDF_PACK_STATE(const XS_RESULT& res, Span1<R4> row);
void OP_HDF_PACK_SEG(const OutputControl& ctrl, const NodeRecord& node, const JobControl& job,
                     const XS_RESULT& res, const SectionSummary& ss, const CritResult& crit,
                     const MiscOutput& d, Span1<R4> row);
void OP_W_VOL_HDF_PACK_SEG(const ReachAccumulators& acc, Span1<R4> row);
