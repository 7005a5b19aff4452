// The computational cross section XS_WORK and the records of one property computation:
// the section computation switches XS_COMP, the hydraulic state XS_HYD_STATE and the section
// result record XS_RESULT.
//
// XS_WORK is rebuilt from the model data on every request (GE_XS_I); nothing in it carries from
// one request to the next. Subsections are indexed 1 whole section, 2 left overbank,
// 3 channel, 4 right overbank.
#pragma once

#include "shell/model/network_records.hpp"
#include "shell/model/xs_records.hpp"

#include <cstdint>

// Ground-extreme record ("elevation summary") of a section, filled by ELMN_SAV.
struct ElevSummary {
    Fix1<Real, 3> LOWEST{};    // lowest natural ground of point sets 1-3 (set 1 capped by the
                               // pilot-channel invert)
    Real CH_LOWEST = 0;        // the channel's lowest natural ground
    Fix1<Real, 3> HIGHEST{};   // highest ground of point sets 1-3
    Real HIGHEST_ALL = 0;      // highest over all sets
    Real WET_LOW_COPY = 0;     // copy of WET_LOW_A(1)
    Fix1<Real, 3> WET_LOW_A{}; // lowest effective elevation of point sets 1-3
    Fix1<Real, 3> WET_LOW_B{}; // the same before the ice
    Fix1<Real, 5> EFFECTIVE{}; // overall, LOB, CH, ROB, both overbanks
    Real LOWEST_NATURAL = 0;
    Real PILOT_TOP = 0;
    Real CRIT_FLOOR = 0;
    Fix1<Real, 5> LEVEE_ONLY{};
};

struct XS_WORK {
    // Point sets 0-3, in this order: the computational line (base point set 0), the ground line
    // (working point set 1), the lid line (point set 2) and the third line (point set 3).
    SE_LINE ps[4]{};
    SE_LINE& PS(int k) {
        rt::check_index("point set", k, 0, 3);
        return ps[k];
    }
    const SE_LINE& PS(int k) const {
        rt::check_index("point set", k, 0, 3);
        return ps[k];
    }

    // Roughness block.
    MannVertRecord VERT{};               // vertical roughness table (valid with N_VERTICAL)
    Fix1<Real, FACTOR_MAX> X_A{}, X_B{}; // flow-factor abscissas (flows), tables A and B
    Fix1<Real, FACTOR_MAX> F_A{}, F_B{}; // flow-factor values
    std::int32_t NPT_A = 0, NPT_B = 0;
    L4 PRESENT_A{}, PRESENT_B{};
    Real SEASON_FACTOR = 1;        // seasonal roughness multiplier
    Fix1<Real, MANN_MAX> STA_N{};  // stations where the roughness changes
    Fix1<Real, MANN_MAX> N{};      // roughness values in use
    Fix1<Real, MANN_MAX> N_BASE{}; // values as built
    Fix1<Real, MANN_MAX> STA_N_SAVE{};
    Fix1<Real, MANN_MAX> N_SAVE{};
    std::int32_t NN = 0;
    std::int32_t NN_SAVE = 0;
    L4 N_HORIZONTAL{}; // conveyance-break switches of the section set-up
    L4 N_COMPOSITE_CH{};
    L4 HEIGHTS{}; // the values are roughness heights (saved copy valid)
    L4 N_VERTICAL{};
    L4 ADJUST{}; // a flow-factor table is in force
    L4 SEASONAL{};

    LeveeRecord LEVEE{};

    // Encroachment settings of the current profile.
    Fix1<Real, 6> VALUE{};        // left station, right station, first target, second
                                  // target, method-3 value, method-2 value
    Fix1<Real, 2> ENCR_R{};       // the encroachment set's two reals
    Real ENCR_TOL1 = 0;           // 0.01
    Real ENCR_TOL2 = 0;           // 0.001
    std::int32_t ENCR_TRIALS = 0; // 20
    std::int32_t METHOD = 0;
    std::int32_t ENCR_INT = 0; // the encroachment set's integer
    L4 ENCR_ACTIVE{};          // encroached in this profile
    L4 ENCR_ANY{};             // some profile encroaches this section

    IneffRecord INEFF{};
    BlockRecord BLOCK{};
    SeFilterOptions SE_OPT{}; // slope-break settings (the run's section options)

    // Clip lists: 1 the structure clip list, 2 the section's own clip list.
    Fix1<CLIP_LIST, 2> CLIP{};

    // Flow-distribution record.
    Fix1<Real, QD_STA_MAX> QD_STA{};
    std::int32_t QD_N = 0;             // station count
    Fix1<std::int32_t, 3> QD_SLICES{}; // slices of LOB, CH, ROB
    std::int32_t QD_INT = 0;           // set to 0 at every fetch
    L4 QD_WHOLE{};
    L4 QD_REQUESTED{}; // flow distribution requested

    DebrisRecord DEBRIS{};
    IceRecord ICE{};
    HydTblRecord HYD_TBL{};
    ElevSummary ELEV{};
    XsRatingRecord RATING{};
    PilotRecord PILOT{};

    Real LEFT_BANK = 0;
    Real RIGHT_BANK = 0;
    Real OBS_WS = 0;  // observed water surface of the current profile
    Real OBS_REF = 0; // observed reference value

    std::int32_t N_POINT_SETS = 0; // line count, 1 to 3
    std::int32_t XS_NUMBER = 0;
    std::int32_t TABLE_NO = 0;
    L4 SIMPLE{};          // first value of the section set-up (simple critical)
    L4 BANKS_MOVED{};     // second value of the section set-up
    L4 NEXT_TO_OPENING{}; // node at or next to a culvert, bridge or multiple opening
    L4 TABLE_PRESENT{};   // property-computation switches, cleared by the build
    L4 TABLE_OUT{};
    L4 CURVE_EXCEEDED{}; // observed rating curve exceeded

    // Switches of the profile computation. The standard step sets NO_MULTI_SOLUTION on its
    // working copies so that nothing nested searches for several solutions again; the others
    // are set by the structure computations for the sections they hand to the step.
    L4 NO_MULTI_SOLUTION{};           // no search for several solutions of the standard step
    L4 NO_RESTART{};                  // the supercritical search does not restart at this section
    L4 NO_CRIT_ADJUST{};              // the checks keep the chosen critical depth as it is
    std::int32_t CRIT_CANDIDATES = 0; // critical depths known to exist (2 or more: compute first)
};

// Section computation switches of one property computation (cleared by U_XS_C).
struct XS_COMP {
    Fix1<Real, 2> BREAK_STA{};
    Real FIXED_ALPHA = 0;
    Real FIXED_BETA = 0;
    Fix1<Real, 4> WS_ICE{};
    Real BANK_L = 0;
    Real BANK_R = 0;
    std::int32_t MODE = 0;
    std::int32_t GOVERNING_SET = 0;
    L4 BREAK_AT_STA{};
    L4 NO_CHANNEL_BREAK{};
    L4 FLOW_DISTRIBUTION{};
    L4 USE_FIXED_COEF{};
    L4 ICE_VARIES{};
    L4 NO_TABLE{};
};

// Hydraulic state of a section at one water surface: 36 reals.
struct XS_HYD_STATE {
    Real WSEL = 0;
    Real EG = 0;
    Real DEPTH_MAX = 0;
    Real HV = 0;
    Fix1<Real, 4> Q{};
    Fix1<Real, 4> A{};
    Fix1<Real, 4> WP{};
    Fix1<Real, 4> K{};
    Fix1<Real, 4> V{};
    Fix1<Real, 4> N{};
    Fix1<Real, 4> TW{};
    Real ALPHA = 0;
    Real BETA = 0;
    Real FROUDE = 0;
    Real FROUDE_CH = 0;
};
static_assert(sizeof(XS_HYD_STATE) == 36 * sizeof(Real));

inline constexpr int SLICE_MAX = 750;
inline constexpr int QD_SLICE_MAX = 600;

// Section result record.
struct XS_RESULT {
    XS_HYD_STATE S{};
    // Totals part (reals 37 to 76).
    Fix1<Real, 4> A_TOTAL{};
    Fix1<Real, 4> TW_EFF{};
    Fix1<Real, 4> TW_TOTAL{};
    Fix1<Real, 4> N_COMP{};
    Fix1<Real, 4> PILOT_ONLY{};
    Fix1<Real, 4> ICE_AREA{};
    Real N_CHANNEL = 0;
    Real X_LEFT_WET = 0;
    Real X_RIGHT_WET = 0;
    Fix1<Real, 3> SPEC_FORCE{};
    Real MOMENT_EFF = 0;
    Real MOMENT_TOTAL = 0;
    Real LOWEST_GROUND = 0;
    Real CH_LOWEST = 0;
    Real LOWEST_NATURAL = 0;
    Real PILOT_TOP = 0;
    Real PILOT_WEIGHT = 0;
    Real MEAN_BED_REF = 0;
    Fix1<Real, 2> R75{};
    L4 N_COMPOSITE_CH{};
    L4 COMPOSITE_IN_RANGE{};
    L4 LEFT_WALL{};
    L4 RIGHT_WALL{};
    L4 MULTI_WET{};
    L4 PILOT_USED{};
    // Conveyance-slice table.
    Fix1<Real, SLICE_MAX> CS_XL{}, CS_XR{}, CS_A{}, CS_WP{}, CS_K{};
    std::int32_t CS_N = 0;
    // Property-slice table.
    Fix1<Real, SLICE_MAX> XL{}, XR{}, A_EFF{}, A_TOT{}, WP_EFF{}, WP_TOT{}, M_EFF{}, M_TOT{},
        ELEV_INEFF{};
    std::int32_t PS_N = 0;
    L4 SEVERAL_STRETCHES{};
    L4 SKIP_WIDTH{};
    Fix1<L4, SLICE_MAX> MARK{}, MARK2{}, INEFF{}, INEFF_ALL{}, INEFF_ABOVE{};
    // Flow-distribution output.
    Fix1<Real, QD_STA_MAX> QD_STA{};
    Fix1<Real, QD_SLICE_MAX> QD_FRACTION{}, QD_Q{}, QD_A{}, QD_WP{}, QD_A_TOT{}, QD_WP_TOT{},
        QD_K{}, QD_DEPTH{}, QD_V{};
    std::int32_t QD_N = 0;
    L4 QD_PRESENT{};
    std::int32_t ENCR_INT = 0; // copied from the encroachment settings
    // Encroachment stations in effect and bank stations.
    Fix1<Real, 2> ENCR_STA{};
    L4 ENCR_STA_IN_EFFECT{};
    Real BANK_L = 0;
    Real BANK_R = 0;
    // Ice copy.
    Fix1<Real, 4> ICE_THICK{};
    Fix1<Real, 4> WS_ICE{};
    L4 ICE_PRESENT{};
    L4 FAILED{}; // the computation cannot be done
    // Values the results file reports beside the computed properties: the observed water
    // surface and the observed entry's value (copied by the section output from XS_WORK), the
    // conditional section value with its validity, the obstructions-in-force switch, and the
    // encroachment record of the section as the encroachment routines leave it (stations,
    // in-force switch and bank stations are the fields above).
    Real OBS_WS = 0;
    Real OBS_REF = 0;
    Real COND_VALUE = 0;
    L4 COND_VALID{};
    L4 OBSTR_ACTIVE{};
    Fix1<Real, 2> ENCR_K_RED{};  // left and right conveyance reduction, percent
    Fix1<Real, 2> ENCR_DIST{};   // centre station to the left / right encroachment station
    Fix1<Real, 2> ENCR_OFFSET{}; // left and right offsets
    Fix1<Real, 2> ENCR_INPUT{};  // the method's two input values
    std::int32_t ENCR_METHOD = 0;
    L4 ENCR_IN_USE{}; // the section's encroachment is in use (copied from XS_WORK)
    // The marks (MARK, MARK2, INEFF) may be set up to the larger of PS_N and this slice: a count
    // that falls leaves the marks beyond it, and the record's reset clears only that far.
    std::int32_t MARKS_END = 0;
};

// Before the slice count of a record falls or is set anew (see MARKS_END).
inline void note_slice_marks(XS_RESULT& r) {
    if (r.PS_N > r.MARKS_END) r.MARKS_END = r.PS_N;
}
