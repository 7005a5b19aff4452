// The restart file: a binary snapshot of an unsteady run at one time step, in eight groups
// (version, model-size record, weighting factors, time and date, accounting totals, cross
// sections and storage areas, structure records, connection-flow state), a ninth, the levee
// breaches' clocks, and a tenth, the operation rules' state, appended after them,
// little-endian, without record markers. The image below holds every item of the file; the run's
// writer fills it from the model state and its reader puts it back.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int RESTART_SIZE_WORDS = 45;
inline constexpr int RESTART_TOTALS = 5;
inline constexpr int RESTART_RECORD_KINDS = 8;
// Bytes of one record of each structure kind of group 7, in file order: internal boundaries,
// inline structures, lateral structures, storage areas, pump stations, gate groups, levee
// breaches, navigation dams.
inline constexpr std::size_t RESTART_RECORD_BYTES[RESTART_RECORD_KINDS] = {36,  240, 2320, 984,
                                                                           104, 136, 612,  920};
inline constexpr int RESTART_KIND_GATE = 6;
inline constexpr int RESTART_KIND_BREACH = 7;
inline constexpr int RESTART_KIND_NAV_DAM = 8;
inline constexpr std::size_t RESTART_CONNECTION_BYTES = 36;
inline constexpr std::size_t RESTART_XS_ENTRY = 62;
inline constexpr std::size_t RESTART_SA_ENTRY = 20;
// Offsets of the groups that lie at fixed places.
inline constexpr std::size_t RESTART_AT_SIZE = 64, RESTART_AT_THETA = 244, RESTART_AT_TIME = 256,
                             RESTART_AT_TOTALS = 296, RESTART_AT_NODES = 316;
// Fields of the levee-breach and navigation-dam records that a hotstart moves into its own time.
namespace BREACH_AT {
inline constexpr std::size_t START = 4, THRESHOLD = 24, FULL = 36, LAST_EVAL = 120, BEGUN = 564,
                             EXCEEDING = 592;
// Start and end of the later move of the bottom (UNSET while not set).
inline constexpr std::size_t SECOND_START = 112, SECOND_END = 116;
} // namespace BREACH_AT
namespace NAV_DAM_AT {
inline constexpr std::size_t NEXT_ACTION = 632, ACTION_END = 636;
}

// One row of a rule set as the restart file carries it: its value, its logical value and the
// values of its operands, raw (x) and transformed (y), of its last evaluation.
struct RestartRuleRow {
    R8 value = 0;
    std::int32_t logical = 0;
    std::array<R8, 4> y{}, x{};
    bool operator==(const RestartRuleRow&) const = default;
};
// A rule set's rows and its structure's settings (reals) with their switches (words).
struct RestartRuleSet {
    std::vector<RestartRuleRow> rows;
    std::vector<R8> settings;
    std::vector<std::int32_t> switches;
    bool operator==(const RestartRuleSet&) const = default;
};

struct RestartImage {
    Fix1<std::int32_t, RESTART_SIZE_WORDS> size_record{};
    R4 theta = 0, theta_warmup = 0;
    L4 scratch{};
    R4 t = 0;           // hours from the start of the simulation
    R8 time_of_day = 0; // hours
    std::int32_t year = 0, month = 0, day = 0;
    R8 t_n = 0, t_n1 = 0;
    Fix1<R4, RESTART_TOTALS> totals{};
    // Group 6: per cross section, and per storage area of the model (no count in the file).
    Vec1<R8> xs_stage;
    Vec1<R4> xs_flow;
    Vec1<Text<8>> xs_station;
    Vec1<Text<42>> xs_label;
    Vec1<R8> sa_stage;
    Vec1<R4> sa_volume, sa_area, sa_dz;
    // Group 7: the records of each kind as byte images of their fixed sizes.
    std::array<std::vector<std::vector<unsigned char>>, RESTART_RECORD_KINDS> records;
    // Group 8.
    std::int32_t n_components = 0;
    std::vector<std::vector<unsigned char>> connections;
    // Group 9: each levee breach's clock (seconds, 8-byte reals; `LeveeBreachRecord::clock`),
    // which the breach records' fixed images have no word for. Written after group 8, where a
    // reader of a file without it finds the end of the file: such a file (written before the
    // group was added) reads with no clocks.
    bool has_breach_clocks = false;
    std::vector<R8> breach_clocks;
    // Group 10, after group 9: what the operation rules carry from one step to the next. Each
    // rule set's rows keep their values between runs (a row may read another row's value of
    // the previous step, or its own, as a counter does), its structure keeps the settings the
    // rules gave it until they write them again, and the look-back variables read their
    // history. A file written before the group was added ends after group 9 and reads
    // without it.
    bool has_rule_state = false;
    std::vector<RestartRuleSet> rule_sets;
    std::vector<R8> lookback_time;                // newest first, simulation time (hours)
    std::vector<std::vector<R8>> lookback_values; // per look-back variable, as the times
    // The levels t_n and t_{n+1} of group 4 in simulation time (`MOD_US_TIME::sim_n`), after
    // the look-back history. A file written before they were carried ends after the history
    // and reads without them: its history times are the writing run's own, and so are t_n and
    // t_{n+1}, which then stand in for them.
    bool has_sim_time = false;
    R8 sim_n = 0, sim_n1 = 0;
};

// The bytes of the whole file.
std::vector<unsigned char> restart_encode(const RestartImage& image);
// Reads BYTES back for a model with N_STORAGE storage areas; "" on success, else why the file
// cannot be read (it ends early, or a count exceeds LIMIT).
std::string restart_decode(const std::vector<unsigned char>& bytes, int n_storage,
                           RestartImage& image, int limit = 10000000);
// Byte offsets of the reals of a connection record of group 8 (its two stages and its three
// state values).
inline constexpr std::size_t RESTART_CONNECTION_REALS[] = {12, 20, 24, 28, 32};
// The largest magnitude of a structure value, a flow or a record's real that a run writes (the
// no-value marker, UNSET_LIMIT and above, aside), of a time in hours and of a volume in acre-feet
// or cubic feet: a file with one beyond them was damaged after it was written.
inline constexpr double RESTART_VALUE_LIMIT = 1.0e9, RESTART_HOURS_LIMIT = 1.0e7,
                        RESTART_VOLUME_LIMIT = 1.0e15;
// A real of a record image that no run writes: not finite, or beyond `limit` in magnitude while
// below the no-value marker (UNSET_LIMIT and above).
inline bool restart_real_unwritten(double v, double limit) {
    const double a = std::fabs(v);
    return !std::isfinite(v) || (a > limit && a < 1.0e38);
}
// The fastest mean velocity of a section's flow that a run may hold, feet or metres a second
// (rivers in flood run at a tenth of it): a cross section's flow beyond it through the largest
// area the section has at its stage was damaged after it was written.
inline constexpr double RESTART_VELOCITY_LIMIT = 100;
// The largest magnitude of a gate group's or a breach's real (openings, rates, widths, slopes,
// elevations, hours).
inline constexpr double RESTART_SIZE_LIMIT = 1.0e6;
// The first stored value of a restart file that this model does not allow: not finite, beyond
// its limit, a weighting factor outside 0.5 to 1, a date that is none, a stage outside its
// cross section's (or storage area's) elevations by more than ten times their height (100 ft
// at least), or a cross section's flow beyond what its largest area at its stage carries at
// RESTART_VELOCITY_LIMIT.
// The sections and storage areas are the model's (MOD_CXS, MOD_STORAGE). "" when every value is
// sound, else the item (its group, record and place) and why.
std::string restart_value_fault(const RestartImage& image);
// The version text of group 1 equals the program's own, trailing blanks aside.
bool restart_version_matches(const std::vector<unsigned char>& bytes);
// Words 1, 5 and 6 of the two model-size records agree.
bool restart_model_matches(const RestartImage& image,
                           const Fix1<std::int32_t, RESTART_SIZE_WORDS>& current);
// A breach record read from a hotstart: when the breach had begun, or its stage stood above
// its duration threshold, its start, threshold and full-size times, and the set times of the
// later move of its bottom, move back by ORIGIN, the time at which the file was written (the
// hotstart run's time 0), and its last-evaluation time becomes -1.0e38; returns whether it had
// begun or was exceeding its threshold (any other breach keeps the model's own record). The
// last-evaluation time is the start of the step that ended at ORIGIN: taken as the origin, the
// breach would lag the run by a step.
bool restart_breach_into_own_time(std::vector<unsigned char>& record, float origin);
// A navigation-dam record read from a restart file: its next decision and next check times
// move back by ORIGIN, so that a scheduled dam keeps its clock times in the run that reads the
// file (set to 0, its next decision would come at once and its schedule would shift).
void restart_nav_dam_into_own_time(std::vector<unsigned char>& record, float origin);
// The message lines of the two mismatches.
std::vector<std::string> restart_version_lines();
std::vector<std::string> restart_model_lines();
// Writes the file whole on UNIT, replacing what the file held, and closes it; a file that cannot
// be written stops the run naming it. With UNTIL_CLOSED the file is written whole under its
// temporary name and the unit stays open: the file takes its name when the unit is closed (at
// the run's normal end), and a run that fails or is killed before leaves an earlier file of the
// name as it was.
void restart_write_file(int unit, const std::string& name, const RestartImage& image,
                        bool until_closed = false);
