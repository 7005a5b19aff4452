/*
 * Writes the table of control parameters to the message file, one labelled row at a time in a
 * fixed order. Most values come straight from the run settings; the time step comes from
 * computation_interval and the tolerances are scaled by the solver's factors. The last row reads
 * the matrix layout, so that must be set up before the call if the length is to be shown.
 */
#include "unsteady/results/job_summary.hpp"

#include "runtime/format_io.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <string>

namespace {
// Indexed directly by friction_option, so the order of the texts is part of what each option
// number means.
constexpr const char* FRICTION_METHODS[5] = {
    "Program Selects", "Average Conveyance", "Average Friction Slope",
    "Geometric Mean Friction Slope", "Harmonic Mean Friction Slope"};
} // namespace

void WRJOB() {
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    const UN_SOLVER::Flags& f = UN_SOLVER::flags();
    const int u = PAVO_UNIT::MESSAGE;
    Text<10> restart;
    // A restart time of 0 leaves the text blank, so its row appears without a number.
    if (s.restart_time != 0) restart = Text<10>(rt::format("(F10.4)", s.restart_time));

    // The tab stops and widths work together: F7.2 from column 64, F10.4 from 63, F10.3 from 62
    // and F8.3 from 64 all put the decimal point in column 68, and I7 from 62 ends there. Changing
    // a width needs a matching change of its tab stop.
    const char* F4 = "(1X,A,' ==> ',T64,F7.2)";
    const char* F7 = "(1X,A,' ==> ',T63,F10.4)";
    const char* F12 = "(1X,A,' ==> ',T62,F10.3)";
    const char* F22 = "(1X,A,' ==> ',T64,F8.3)";
    const char* F27 = "(1X,A,' ==> ',T62,I7)";
    std::string yes_no;
    int n = 0;

    rt::write(u, "(/,/,18X,A,/)", "Unsteady Flow Control Parameters");
    rt::write(u, "(1X,A,' ==> ',T66,I2,'/',I2,'/',I4,' AT ',F5.2)", "Starting Date and Time",
              s.start_month, s.start_day, s.start_year, static_cast<float>(s.start_hour));
    CYESNO(yes_no, n, bool(s.detail_switch));
    rt::write(u, "(1X,A,' ==> ',T67,A3)", "Print Detailed Output", yes_no);
    rt::write(u, F4, "Implicit Weighting Factor, THETA", s.theta);
    rt::write(u, F4, "Implicit Weighting Factor during warmup, THETA WARMUP", s.theta_warmup);
    rt::write_list(u);
    const float interval = static_cast<float>(computation_interval());
    rt::write(u, F7, "Computational Time Step in Hours", interval);
    // The warmup step is shown no longer than the normal step: 0.5 against an interval of 0.1
    // prints 0.1.
    rt::write(u, F7, "Computational Time Step during Initialization in Hours",
              std::min(s.warmup_dt, interval));
    rt::write_list(u);
    rt::write(u, F7, "Time Increment for Writing Hydrographs in Hours ",
              static_cast<float>(s.hydro_interval));
    rt::write(u, F4, "Time Interval Between Instantaneous Profiles in Hours",
              static_cast<float>(s.profile_interval));
    rt::write(u, F12, "Time to Stop Computations in Hours", s.end_of_run);
    rt::write(u, "(1X,A,T62,A)", "Time in Hours to write Restart File", restart);
    rt::write_list(u);
    rt::write(u, F4, "Lateral Structure Flow Stability Factor", s.lateral_stability);
    rt::write(u, F4, "Lateral Weir Submergence Integration Exponent", s.lateral_weir_exponent);
    rt::write(u, F4, "Lateral Gate Submergence Integration Exponent", s.lateral_gate_exponent);
    rt::write(u, F4, "Inline Structure Stability Factor", s.inline_stability);
    rt::write(u, F4, "Inline Weir Submergence Integration Exponent", s.inline_weir_exponent);
    rt::write(u, F4, "Inline Gate Submergence Integration Exponent", s.inline_gate_exponent);
    rt::write_list(u);
    // Only the printed tolerances are multiplied by the length factor; the settings themselves
    // stay as they are.
    rt::write(u, F22, "Elevation Tolerance", s.z_tolerance * f.length_factor);
    rt::write(u, F22, "Storage Cell Elevation Tolerance", s.sa_z_tolerance * f.length_factor);
    // An unset tolerance means that the flow test is off; the row then says No and the value row
    // is left out.
    const bool flow_test = below_unset(s.q_tolerance);
    rt::write(u, "(1X,A,' ==> ',T67,A)", "Use Flow Tolerance", Text<10>(flow_test ? "Yes" : "No"));
    if (flow_test) rt::write(u, F12, "Flow Tolerance", s.q_tolerance * f.flow_factor);
    rt::write_list(u);
    rt::write(u, F27, "Maximum Number of Iterations", s.max_iterations);
    rt::write(u, F27, "Number of Initialization Time Steps", s.warmup_steps);
    CYESNO(yes_no, n, bool(s.ic_switch));
    rt::write(u, "(1X,A,' ==> ',T67,A3)", "Initial Conditions File will be read", yes_no);
    // An option outside 0..4 cannot come from the input reader; its text stays blank.
    Text<40> method;
    if (s.friction_option >= 0 && s.friction_option <= 4)
        method = Text<40>(FRICTION_METHODS[s.friction_option]);
    rt::write_list(u);
    rt::write(u, "(1X,A,T64,A)", "Reach Friction Slope ==> ", method);
    rt::write_list(u);
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    // The last diagonal position plus the width of that row gives the length: 120 and 4 give 124.
    // With c.N below 1 there is no last entry to read, and 0 is printed.
    const int skyline = c.N >= 1 ? c.DIAG(c.N) + c.LEFT_WIDTH(c.N) : 0;
    rt::write(u, "(/,1X,A,I7)", "The required length of the skyline vector for this problem is",
              skyline);
}
