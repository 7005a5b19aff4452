/*
 * Prints the computed stages, flows and velocities of the locations, and the state of the storage
 * areas, to the message unit. W_DIAGNOSTICS decides whether the step is due, works out the date
 * and time to show, and passes them to write_locations before calling write_storage_areas. Values
 * are converted by the length and flow factors of the solver flags just before printing. Flags in
 * the module choose between a narrow and a wide flow format, with separate limits for switching up
 * and down so that the layout does not flicker.
 */
#include "unsteady/results/diagnostics.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/time_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

rt::ModuleStore<UN_DIAGNOSTICS::Module> UN_DIAGNOSTICS::data;

namespace {

constinit UN_DIAGNOSTICS::Module& module = UN_DIAGNOSTICS::data;

constexpr int UNIT = PAVO_UNIT::MESSAGE;
// Thirty cells make three columns of ten lines. A cell holds 8 + 10 + 9 + 7 = 34 characters padded
// to 36, and three cells with two gaps of 6 fill 120 columns, which is where most trailers start.
constexpr int CELLS = 30;
constexpr std::size_t CELL_WIDTH = 36;
// The time shown moves past midnight a moment early, so that 24:00 reads as the next day.
constexpr double SHOWN_TIME_ADVANCE = 6.94e-05;
// Lies below every absolute flow, so an empty set counts as narrow.
constexpr float NO_LARGEST = -3.0e38f;
// Flow-format thresholds: sections turn wide at 10000 and back below 1000; storage areas turn
// wide above 99990 and back below 10000.
constexpr float SECTION_WIDE = 10000.0f, SECTION_NARROW = 1000.0f;
constexpr float STORAGE_WIDE = 99990.0f, STORAGE_NARROW = 10000.0f;

struct Location {
    NodeRecord node{};
    int section = 0;
};

// A position without a valid node yields a default record, whose names are then compared like any
// others.
Location location_at(int position) {
    Location l;
    const int node = HY_KIRO::store().HY_NODE(position);
    if (node >= 1 && node <= MOD_DATA.NODE.size()) l.node = MOD_DATA.NODE(node);
    l.section = section_if_any(node);
    return l;
}

// Turns a missing section (index 0 or out of range) into the unset value instead of reading
// outside the array.
Real section_value(const Vec1<Real>& v, int k) {
    return k >= 1 && k <= v.size() ? v(k) : UNSET;
}

// The station without its trailing blanks, right-justified in 8 characters.
std::string station_text(const Text<8>& station) {
    // The text holds at most 8 characters, so the subtraction cannot wrap around.
    const std::string_view s = station.trimmed();
    return std::string(8 - s.size(), ' ') + std::string(s);
}

// Lines of a block of n cells: the cells run down the first column, then the second and third.
int lines_of(int n) {
    // The result times three is never less than n, so three columns hold every cell: 10 cells take
    // 4 lines (4, 4, 2), 14 take (14 + 2) / 3 = 5 (5, 5, 4), and 28 to 30 take 10.
    if (n <= 4) return n;
    if (n <= 12) return 4;
    if (n <= 27) return (n + 2) / 3;
    return 10;
}

void write_locations(const Text<8>& time_text, const RunCalendar& cur) {
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    const UN_SOLVER::Flags& f = UN_SOLVER::flags();
    const Real Fz = f.length_factor, Fq = f.flow_factor;
    const HY_KIRO::Store& hy = HY_KIRO::store();
    const int N = std::min<int>(hy.NHY, hy.HY_NODE.size());
    if (N < 1) return;
    int p = 1;
    Text<16> river, reach;
    bool new_reach = true, date_trailer = true;
    std::array<std::string, CELLS> cells;
    while (true) {
        if (new_reach) {
            const Location first = location_at(p);
            river = first.node.river;
            reach = first.node.reach_name;
            rt::write(UNIT, "(/,15X,A,1X,A)", river, reach);
            rt::write(UNIT, "(/,3('Riv. Station',5X,'Z',8X,'Q',6X,'V',8X))");
            date_trailer = true;
            new_reach = false;
        }
        cells.fill(std::string(CELL_WIDTH, ' '));
        // Becomes 0 once p has passed N, which gives the empty pass that ends the loop.
        const int window = std::clamp(N - p + 1, 0, CELLS);
        std::array<Location, CELLS> block;
        int n = 0;
        for (int k = 1; k <= window; ++k) {
            block[k - 1] = location_at(p + k - 1);
            // n ends as the last matching position in the window, not a count of matches, so the
            // locations of a reach are expected to stand together.
            if (block[k - 1].node.river == river && block[k - 1].node.reach_name == reach) n = k;
        }
        float largest = NO_LARGEST;
        for (int i = 0; i < n; ++i)
            largest =
                std::max<float>(largest, std::fabs(Fq * section_value(m.Q_N, block[i].section)));
        // A block peaking at 5000 keeps the format of the block before it. An empty pass falls
        // below the lower limit and returns to narrow, so wide carries over only between blocks of
        // one reach.
        if (largest >= SECTION_WIDE)
            module.wide_section_flow = true;
        else if (module.wide_section_flow && largest < SECTION_NARROW)
            module.wide_section_flow = false;
        const char* cell_format =
            module.wide_section_flow ? "(A,F10.2,F9.0,F7.2)" : "(A,F10.2,F9.2,F7.2)";
        for (int i = 0; i < n; ++i) {
            const int k = block[i].section;
            // Velocity is a length per time, so it takes the length factor.
            std::string cell = rt::format(
                cell_format, station_text(block[i].node.station), Fz * section_value(m.Z_N, k),
                Fq * section_value(m.Q_N, k), Fz * section_value(m.V_AVERAGE, k));
            cell.resize(CELL_WIDTH, ' ');
            cells[i] = cell;
        }
        const int v = lines_of(n);
        // Cells beyond n were filled with blanks, so short columns print as spaces.
        for (int j = 0; j < v; ++j)
            rt::write(UNIT, "(A,6X,A,6X,A)", cells[j], cells[j + v], cells[j + 2 * v]);
        p += n;
        // Nothing left under the current names: either all locations are done or a new heading is
        // needed. The pass after a heading matches at least its own first location, so the loop
        // moves on.
        if (n == 0) {
            if (p > N) return;
            new_reach = true;
            continue;
        }
        if (n < CELLS) continue;
        // Trailers follow full blocks only and alternate: date and time after the first block of a
        // reach, river and reach names after the second, and so on.
        if (date_trailer) {
            rt::write(UNIT, "(120X,I2,'/',I2,'/',I4)", cur.month, cur.day, cur.year);
            rt::write(UNIT, "(116X,A)", time_text);
        } else {
            rt::write(UNIT, "(120X,A)", river);
            rt::write(UNIT, "(120X,A)", reach);
        }
        date_trailer = !date_trailer;
    }
}

void write_storage_areas() {
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    const UN_SOLVER::Flags& f = UN_SOLVER::flags();
    const Real Fz = f.length_factor, Fq = f.flow_factor;
    const int S = std::min<int>(st.NSA, st.SA_Z_N.size());
    const auto& records = MOD_TOV_BEST.best.store;
    auto net_inflow = [&](int s) {
        return s <= records.size() ? records(s).v(TOV_STO::NET_INFLOW) : Real(0);
    };
    if (S >= 1) {
        rt::write(UNIT, "(/,/,T20,A,/)", "Storage Areas");
        rt::OutList heading;
        // One heading group for each column in use, at most three.
        for (int i = 0; i < std::min(S, 3); ++i) {
            heading.add("NAME");
            heading.add("ELEVATION");
            heading.add("NET Q");
        }
        rt::write_formatted(UNIT, "(3(A,11X,A,6X,A,4X))", heading);
    }
    float largest = NO_LARGEST;
    for (int s = 1; s <= S; ++s) largest = std::max<float>(largest, std::fabs(Fq * net_inflow(s)));
    // Between 10000 and 99990 the flag keeps its value, also from one call to the next: after a
    // peak of 120000 a net inflow of 50000 still prints wide. The upper limit sits just under
    // 99999.99, the largest number F8.2 can hold.
    if (module.wide_storage_flow && largest < STORAGE_NARROW)
        module.wide_storage_flow = false;
    else if (!module.wide_storage_flow && largest > STORAGE_WIDE)
        module.wide_storage_flow = true;
    rt::OutList rows;
    for (int s = 1; s <= S; ++s) {
        rows.add(std::string(st.SA_NAME(s).view().substr(0, 16)));
        rows.add(static_cast<float>(Fz * st.SA_Z_N(s)));
        rows.add(static_cast<float>(Fq * net_inflow(s)));
    }
    // The format describes three areas and is reused for further ones, so 7 areas give lines of 3,
    // 3 and 1.
    rt::write_formatted(
        UNIT, module.wide_storage_flow ? "(3(A16,F8.2,2X,F9.0,4X))" : "(3(A16,F8.2,3X,F8.2,4X))",
        rows);
}

} // namespace

void W_DIAGNOSTICS(float t, std::int32_t iterations) {
    const UN_SOLVER::Flags& f = UN_SOLVER::flags();
    if (f.run_failed || !rt::unit_is_open(UNIT)) return;
    // One hundredth of the step, in hours: a step of 300 seconds gives 300 * 0.01 / 3600, about
    // 0.00083.
    const Real tolerance = step_in_force().seconds * Real(0.01) / SECONDS_PER_HOUR;
    // Any one reason is enough: many iterations, detailed output switched on, or a time that
    // matches the interval within the tolerance.
    const bool due = iterations >= MOD_UN_SETTINGS::store().diag_iterations || f.detailed_now ||
                     LRICLOSE(t, module.interval, tolerance);
    if (!due) return;
    // The stages and flows are those at the end of the step, so the date and time shown are
    // those of that time level (the run's calendar moves on only after the output), moved on a
    // moment so that a step ending at midnight shows the next day at 00:00, date and time alike.
    RunCalendar shown = calendar_at(MOD_US_TIME::data().cal_next);
    Text<8> time_text;
    if (t < 0) {
        time_text = " 0:00:00";
    } else {
        // Moves the calendar before the time text is made, so date and time come from the same
        // moment. At t = 0 the starting time is shown unchanged, and before it a fixed text is
        // used.
        if (t > 0) DDATE(SHOWN_TIME_ADVANCE, shown);
        HOURS_TO_CH_H_M_S(static_cast<Real>(shown.time_of_day), time_text);
    }
    rt::write(UNIT,
              "(/,T7,'COMPUTED STAGES AND DISCHARGES AT T = ',F11.4,' HOURS - ',I2,'/',I2,'/',I4,"
              "' AT TIME  ',A)",
              t, shown.month, shown.day, shown.year, time_text);
    write_locations(time_text, shown);
    write_storage_areas();
}
