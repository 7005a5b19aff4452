// Records of one call of the results-file output: where the node's records go (output
// location), what kind of node it is (output kind), what the call writes (output control),
// the derived values computed for a cross section and the pair of consecutive sections'
// values that the step values are formed from.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"

#include <cstdint>

// Output location record. Record numbers are 64-bit.
struct OutputLocation {
    std::int32_t SECTION = 0;    // the node's section number (its section regime record)
    std::int64_t FIRST = 0;      // record 0 of the node's block in the current profile
    std::int64_t PREV_FIRST = 0; // record 0 of the previous section's block
    std::int64_t SPARE_4 = 0;    // the header call: total record count of the file
    L4 HEADER{};                 // set only in the header call
    L4 REREAD{};                 // take the previous section's values from the file
    std::int32_t SPARE_7 = 0;
    L4 NO_PREV_UPDATE{}; // never rewrite records of the previous section
    std::int32_t SPARE_9 = 0;
    L4 HOLD{}; // the stored subcritical answer stands; only supercritical extras are added
};

// Output kind record: at most one is set; none means a cross section.
namespace OKIND {
inline constexpr int CULVERT = 1;
inline constexpr int BRIDGE = 2;
inline constexpr int INLINE = 3;
inline constexpr int LATERAL = 4;
inline constexpr int LATERAL_RATING = 5; // never set by a caller
inline constexpr int MULTIPLE_OPENING = 6;
inline constexpr int STORAGE = 7;
inline constexpr int PUMP = 8;
inline constexpr int WORDS = 8;
} // namespace OKIND
struct OutputKind {
    Fix1<L4, OKIND::WORDS> W{};
    bool operator()(int k) const { return bool(W(k)); }
    void set(int k, bool v = true) { W(k) = v; }
    bool none() const {
        for (const L4& l : W)
            if (bool(l)) return false;
        return true;
    }
};

// Output control record: sixteen logicals, words 0 to 15.
namespace OC {
inline constexpr int OWN_LENGTHS = 0;     // the step's reach lengths go into this node's record 1
inline constexpr int STORE_LENGTHS = 1;   // reach lengths are stored at all
inline constexpr int KEEP_LENGTHS = 2;    // record 1 keeps the lengths already stored in it
inline constexpr int LENGTHS_ONLY = 3;    // only the reach lengths of record 1 are updated
inline constexpr int PARTIAL = 4;         // derived values only; stop after the common updates
inline constexpr int STEP_HERE = 5;       // subcritical pass: step values into records 7, 8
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
inline constexpr int WORDS = 16;
} // namespace OC
struct OutputControl {
    L4 w[OC::WORDS]{};
    bool operator()(int word) const {
        rt::check_index("output control word", word, 0, OC::WORDS - 1);
        return bool(w[word]);
    }
    void set(int word, bool v = true) {
        rt::check_index("output control word", word, 0, OC::WORDS - 1);
        w[word] = v;
    }
};

// Derived values of a cross section (reset by U_MISC_O before every use). Parts are numbered
// 1 whole section, 2 left overbank, 3 channel, 4 right overbank.
struct DerivedValues {
    Real END_L = 0, OPEN_L = 0; // left end station, first open station
    Real END_R = 0, OPEN_R = 0; // right end station, last open station
    Real FRICTION_METHOD = 0;
    Real BANK_ELEV_L = 0, BANK_ELEV_R = 0; // ground at the bank stations
    Fix1<Real, 4> LEN{};                   // weighted, left, channel, right reach lengths
    Fix1<Real, 4> N{};                     // weighted Manning n
    Real FRICTION_SLOPE = 0;               // (node flow / total conveyance)^2
    Real K_RATIO = 0;                      // conveyance ratio of the step
    Fix1<Real, 4> AREA{};                  // areas including ineffective parts
    Real INEFF_ELEV_L = 0, INEFF_ELEV_R = 0;
    Real SF_CONTROL = 0, SF_OTHER = 0, WS_OTHER = 0;
    Fix1<Real, 4> TW{};  // total, left, channel, right top width
    Fix1<Real, 4> TW2{}; // the second set: left, channel, right, whole section
    Fix1<Real, 4> HYD_RADIUS{};
    Real HYD_RADIUS_23 = 0; // whole section, to the power 2/3
    Fix1<Real, 4> ICE_SUM{};
    Fix1<Real, 4> ICE{};
    Fix1<Real, 4> HYD_DEPTH{};
    Fix1<Real, 4> SHEAR{};
    Fix1<Real, 4> POWER{};
    Fix1<Real, 4> Q_PERCENT{};
    Real COND_VALUE = 0;
    Real DWS_STEP = 0, DEG_STEP = 0;   // water-surface and energy change of the step
    Real DWS_PROF1 = 0, DEG_PROF1 = 0; // changes since profile 1
    Fix1<Real, 4> FURTHER{};           // four further section values (third: channel invert)
    Real CENTRE_STA = 0;
    Real ENCR_WIDTH = 0;
    Real WS_FROUDE = 0; // Froude-adjusted water surface
    Real OBS_WS = 0, OBS_REF = 0;
    Real LEVEE_FB_L = 0, LEVEE_FB_R = 0;
    Real BANK_FB_L = 0, BANK_FB_R = 0;
    Fix1<std::int32_t, 2> ERR{}; // the second is always 0
    Fix1<std::int32_t, 4> WARN{};
    Fix1<std::int32_t, 2> NOTE{};
    L4 COND_VALID{};
    L4 QD_FLAG{};
};

// Conveyance, water surface and energy of the previous and the current section of a pass.
struct StepPair {
    Real K_PREV = 0, K_CUR = 0;
    Real WS_PREV = 0, WS_CUR = 0;
    Real EG_PREV = 0, EG_CUR = 0;
};

// Resets before an output call.
void U_OP(OutputLocation& loc);
void U_OP_C(OutputControl& ctrl);
void U_OP_IB(OutputKind& kind);
// Sets the values that are computed only under conditions to 3.4e38 and the flag words and
// the two logicals to 0; the other values keep theirs.
void U_MISC_O(DerivedValues& d);
