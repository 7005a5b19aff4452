// The records of one call of the results-file output, as the output path names their fields:
// where the node's records go (the output block), what kind of node it is (output kind), what
// the call writes (output control), the derived values computed for a cross section
// (MiscOutput) and the pair of consecutive sections' values that the step values come from.
// The records themselves and their resets are the model data's (result_records.hpp).
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "shell/model/result_records.hpp"

#include <cstdint>

// Output block: four leading words and eight switches.
namespace OB {
// Leading words.
inline constexpr int SECTION = 1;    // the node's section number (its section regime record)
inline constexpr int FIRST = 2;      // record 0 of the node's block in the current profile
inline constexpr int PREV_FIRST = 3; // record 0 of the previous section's block
inline constexpr int TOTAL = 4;      // the header call: total record count of the file
// Switches.
inline constexpr int HEADER = 1;         // set in the header call
inline constexpr int REREAD = 2;         // take the previous section's values from the file
inline constexpr int NO_PREV_UPDATE = 4; // never rewrite records of the previous section
inline constexpr int HOLD = 6; // the stored subcritical answer stands; only extras are added
} // namespace OB

// Record numbers of the output block (stored as 4-byte words).
std::int64_t ob_first(const OutputBlock& b);
std::int64_t ob_prev_first(const OutputBlock& b);
void set_ob_first(OutputBlock& b, std::int64_t rec);
void set_ob_prev_first(OutputBlock& b, std::int64_t rec);
inline bool ob(const OutputBlock& b, int sw) {
    return bool(b.sw(sw));
}

// Output kinds: at most one is set; none means a cross section.
namespace OKIND {
inline constexpr int CULVERT = 1;
inline constexpr int BRIDGE = 2;
inline constexpr int INLINE = 3;
inline constexpr int LATERAL = 4;
inline constexpr int LATERAL_RATING = 5; // never set by a caller
inline constexpr int MULTIPLE_OPENING = 6;
inline constexpr int STORAGE = 7;
inline constexpr int PUMP = 8;
} // namespace OKIND
inline bool kind_is(const OutputKind& k, int kind) {
    return bool(k.kind(kind));
}
inline bool kind_none(const OutputKind& k) {
    for (const L4& l : k.kind)
        if (bool(l)) return false;
    return true;
}

// Output control words 0 to 15.
namespace OC {
inline constexpr int OWN_LENGTHS = 0;     // the step's reach lengths go into this node's record 1
inline constexpr int STORE_LENGTHS = 1;   // reach lengths are stored at all
inline constexpr int KEEP_LENGTHS = 2;    // record 1 keeps the lengths already stored in it
inline constexpr int LENGTHS_ONLY = 3;    // only the reach lengths of record 1 are updated
inline constexpr int PARTIAL = 4;         // derived values only; stop after the common updates
inline constexpr int STEP_HERE = 5;       // subcritical pass: step values into records 7 and 8
inline constexpr int STEP_PREVIOUS = 6;   // supercritical pass: into the previous section's
inline constexpr int TOP_WIDTHS_ONLY = 7; // record 6 gets only the top widths
inline constexpr int FRESH_STEP_RECORDS = 8; // records 7 and 8 with the step values unset
inline constexpr int SURFACE_ONLY = 9;       // only the water surface and energy
inline constexpr int NO_RECORDS = 10;        // the call writes nothing
inline constexpr int OWN_SPECIFIC_FORCE = 11;
inline constexpr int FIRST_RECORD_ONLY = 12;
inline constexpr int FLOW_DISTRIBUTION = 13; // the 21 flow-distribution records
inline constexpr int NO_DRY_CHANNEL_WARNING = 14;
inline constexpr int NO_DERIVED = 15;
} // namespace OC
inline bool ctl(const OutputControl& c, int word) {
    return bool(c.sw(word + 1));
}
inline void set_ctl(OutputControl& c, int word, bool v = true) {
    c.sw(word + 1) = v;
}

// Derived values of a cross section: positions of the reals of MiscOutput. Parts are 1 whole
// section, 2 left overbank, 3 channel, 4 right overbank; a four-part value starts at its
// position. Reals 35-37 are not used by the output.
namespace MISC {
inline constexpr int END_L = 1;  // left end station
inline constexpr int OPEN_L = 2; // first open station
inline constexpr int END_R = 3;  // right end station
inline constexpr int OPEN_R = 4; // last open station
inline constexpr int FRICTION_METHOD = 5;
inline constexpr int BANK_ELEV_L = 6; // ground elevation at the bank stations
inline constexpr int BANK_ELEV_R = 7;
inline constexpr int LEN = 8;             // 8-11: weighted, left, channel, right reach lengths
inline constexpr int N = 12;              // 12-15: weighted Manning n
inline constexpr int FRICTION_SLOPE = 16; // (node flow / total conveyance)^2
inline constexpr int K_RATIO = 17;        // conveyance ratio of the step
inline constexpr int AREA = 18;           // 18-21: areas including ineffective parts
inline constexpr int SF_CONTROL = 22;     // specific force of the controlling answer
inline constexpr int SF_OTHER = 23;
inline constexpr int WS_OTHER = 24; // water surface of the other answer
inline constexpr int INEFF_ELEV_L = 25;
inline constexpr int INEFF_ELEV_R = 26;
inline constexpr int TW = 27;         // 27-30: total, left, channel, right top width
inline constexpr int TW2 = 31;        // 31-34: the second set: left, channel, right, whole
inline constexpr int HYD_RADIUS = 38; // 38-41
inline constexpr int HYD_RADIUS_23 = 42;
inline constexpr int ICE_SUM = 43;   // 43-46
inline constexpr int ICE = 47;       // 47-50
inline constexpr int HYD_DEPTH = 51; // 51-54
inline constexpr int SHEAR = 55;     // 55-58
inline constexpr int POWER = 59;     // 59-62
inline constexpr int Q_PERCENT = 63; // 63-66
inline constexpr int COND_VALUE = 67;
inline constexpr int DWS_STEP = 68; // water-surface and energy change of the step
inline constexpr int DEG_STEP = 69;
inline constexpr int DWS_PROF1 = 70; // changes since profile 1
inline constexpr int DEG_PROF1 = 71;
inline constexpr int FURTHER = 72; // 72-75: four further section values (third: invert)
inline constexpr int CENTRE_STA = 76;
inline constexpr int ENCR_WIDTH = 77;
inline constexpr int WS_FROUDE = 78; // Froude-adjusted water surface
inline constexpr int OBS_WS = 79;
inline constexpr int OBS_REF = 80;
inline constexpr int LEVEE_FB_L = 81;
inline constexpr int LEVEE_FB_R = 82;
inline constexpr int BANK_FB_L = 83;
inline constexpr int BANK_FB_R = 84;
// Logicals after the note words.
inline constexpr int COND_VALID = 1;
inline constexpr int QD_FLAG = 2;
} // namespace MISC

// The derived flag words in the results file's order.
FlagWords misc_flag_words(const MiscOutput& d);

// Conveyance, water surface and energy of the previous and the current section of a pass.
struct StepPair {
    Real K_PREV = 0, K_CUR = 0;
    Real WS_PREV = 0, WS_CUR = 0;
    Real EG_PREV = 0, EG_CUR = 0;
};
