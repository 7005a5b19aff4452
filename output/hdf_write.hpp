// Writing the HDF5 results file at output times: the row-capacity guard, the row dispatcher,
// the time row, the row writers of section, segment, sediment, unsteady, structure and
// rule-set values, and the rewinding of the blocks when an unsteady run restarts from an
// earlier time.
#pragma once

#include "output/mod_hdf_output.hpp"
#include "output/section_values.hpp"
#include "runtime/span1.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/rule_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"

using rt::Span1;

// Before a block that is due writes: a block whose rows ran out grows (an unsteady block) or
// is no longer due, which it says once (the fixed rows of a steady or sediment block).
void HDF_OUTPUT2_MAX_TIME(HdfBlock& block, int b);
// The rows of a block that is due: its time row and every kind of row it writes, the value
// buffers already packed (HDF_OUTPUT_TIME); the maxima and minima table is read from the
// engine's extremes.
void HDF_WRITE(const HdfHeader& header, HdfBlock& block, int b, const HdfEngineValues& values);
void HDF_WRITE_TIME(const HdfHeader& header, HdfBlock& block, int b);

// Row writers, of block b's datasets at the block's row of this output time.
void HDF_SN_WRITE(const HdfBlock& block, int b, const SectionTable& segments);
void HDF_SN_WRITE_REAL(const Mat2<R4>& values, const HdfBlock& block, int b);
// The segment row, every variable of every segment, from the engine's table.
void HDF_SN_WRITE_REAL_SEG(const SectionTable& segments, const HdfBlock& block, int b);
void HDF_SED_WRITE(const HdfBlock& block, int b);
void HDF_SED_WRITE_REAL(const Mat2<R4>& values, const HdfBlock& block, int b);
void HDF_SED_WRITE_GR(const Mat3<R4>& values, const HdfBlock& block, int b);
void HDF_SED_WRITE_SE(Mat2<R4>& buffer, const HdfBlock& block, int b);
// The raw section record of section 1, written and read back.
void HDF_TYPE_WRITE(int b);
void HDF_TYPE_WRITE2(int b, const XS_WORK& xs, XS_WORK& xs_read);
void HDF_UN_WRITE(const HdfBlock& block, int b, const SectionTable& extremes);
void HDF_UN_WRITE_REAL(const Mat2<R4>& values, const HdfBlock& block, int b);
void HDF_UN_WRITE_NON_TIME(const HdfBlock& block, int b, const SectionTable& extremes);
// The block's maxima and minima table, whole, in one write: at each output time of a block of
// profile times, at the end of the run for a block that writes every step.
void HDF_UN_WRITE_NT_MAX_MIN(const HdfBlock& block, int b, const SectionTable& extremes);
// Writes the table of the n locations, [location][event][quantity] (4 events, 3 quantities).
void HDF_UN_WRITE_NT_MAX_MIN_FILE(int b, int n, Span1<const R4> table);

// Structures and rule sets, from the best set of MOD_TOV_BEST and the rule rows; `scratch` is
// the row being made.
void HDF_WRITE_IB(const HdfBlock& block, int b);
void HDF_WRITE_STORE(const HdfBlock& block, int b);
void HDF_WRITE_STORE_FILE(const HdfBlock& block, int b, const TovStore& result, int s,
                          Span1<R4> scratch);
void HDF_WRITE_LAT(const HdfBlock& block, int b);
void HDF_WRITE_LAT_FILE(const HdfBlock& block, int b, const TovLateral& result, int k,
                        const LwRecord& lateral, Span1<R4> scratch, Mat2<R4>& pairs);
void HDF_WRITE_I_WEIR(const HdfBlock& block, int b);
void HDF_WRITE_I_WEIR_FILE(const HdfBlock& block, int b, const TovInline& result, int k,
                           const IwRecord& structure, Span1<R4> scratch);
void HDF_WRITE_RULES(const HdfBlock& block, int b);
void HDF_WRITE_RULE_SET(const HdfBlock& block, int b, int v, int rows,
                        const Vec1<RuleRow>& rule_rows, Mat2<R4>& scratch);

// The end of an unsteady run's output, before the export reads the file: the maxima and
// minima tables that waited for their final values are written, and every dataset of rows is
// cut to the rows written (its "Number of actual Time Steps").
void HDF_UN_FINISH(const HdfEngineValues& values);

// Restart: every block keeps the rows at or before the restart time (hours).
void HDF_RESTART(R8 restart_time);
void HDF_RESTART_TIME(HdfBlock& block, R8 restart_time, int b, Vec1<R8>& times);
// First position i (1-based) of the ascending table with x <= X(i): N + 1 above every entry,
// the first of equal entries; exact when X(i) = x. i passes in a starting hint.
void FINDCT_D(Span1<const R8> X, int n, R8 x, int& i, bool& exact);
