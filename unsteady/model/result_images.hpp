// The structure result records of the restart file: each record kind of the best set as the
// file holds it, a fixed number of 4-byte words (reals, integers and logicals in the order of
// the record's word numbers), and the record from it. The words that the job initialisation
// sets (the internal-boundary number of a record, the node of a connection) are written but
// not read back: the model's own values stand.
#pragma once

#include "shell/model/mod_tov_best.hpp"

#include <cstddef>

inline constexpr std::size_t SUMMARY_RECORD_BYTES = 36, INLINE_RECORD_BYTES = 240,
                             LATERAL_RECORD_BYTES = 2320, STORE_RECORD_BYTES = 984,
                             PUMP_RECORD_BYTES = 104;

// `observed` and `extrapolated` are words 8 and 9 of a connection record, which the record in
// memory does not keep.
void summary_record_encode(const TovSummary& r, bool observed, bool extrapolated,
                           unsigned char* bytes);
void summary_record_decode(const unsigned char* bytes, TovSummary& r);
void inline_record_encode(const TovInline& r, unsigned char* bytes);
void inline_record_decode(const unsigned char* bytes, TovInline& r);
void lateral_record_encode(const TovLateral& r, unsigned char* bytes);
void lateral_record_decode(const unsigned char* bytes, TovLateral& r);
void store_record_encode(const TovStore& r, unsigned char* bytes);
void store_record_decode(const unsigned char* bytes, TovStore& r);
void pump_record_encode(const TovPump& r, unsigned char* bytes);
void pump_record_decode(const unsigned char* bytes, TovPump& r);

// The first real of a record image of kind 1 to 5 (internal boundary, inline, lateral, storage
// area, pump station) that no run writes: not finite, or beyond `limit` in magnitude (a stage or
// a gate opening beyond RESTART_SIZE_LIMIT) while below the no-value marker's UNSET_LIMIT. Its byte
// offset in the image, or -1 when every real is sound.
long result_record_bad_real(int kind, const unsigned char* bytes, double limit);
// The first count of such an image that its store cannot hold (the gate groups of an inline or
// lateral record, the pump groups of a pump station's and the pumps each group runs): its byte
// offset, or -1.
long result_record_bad_count(int kind, const unsigned char* bytes);
