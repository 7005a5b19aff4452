#include "shell/mod_writ.hpp"

#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_app.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace MWR {

namespace {
rt::ModuleStore<Module> module;

// A fraction is sent only when it has grown by this much since the last one sent.
constexpr Real PROGRESS_STEP = static_cast<Real>(0.0025);
// The forward pass of a two-pass profile fills its last third.
constexpr Real FORWARD_PASS_START = static_cast<Real>(0.666667);
constexpr Real TRIAL_PASS_WEIGHT = 3;
// A sediment increment: the hydraulic recomputation fills its first quarter.
constexpr Real SEDIMENT_HYDRAULIC_SHARE = static_cast<Real>(0.25);

// The greater of two reals; b is taken only when it compares greater.
Real greater(Real a, Real b) {
    return b > a ? b : a;
}

// Lines 1..n of the buffer, n kept within the buffer.
int lines_in_buffer(int n) {
    return std::min(n, BUFFER_LINES);
}

// A text longer than a line (a file's path with the run-time's description of a failed read)
// goes on over the next lines, broken at a blank where there is one, so nothing of it is cut.
int fill_lines(std::initializer_list<std::string_view> lines) {
    int n = 0;
    for (std::string_view text : lines) {
        do {
            if (n == BUFFER_LINES) return n;
            std::size_t end = text.size();
            if (end > LINE_LENGTH) {
                end = text.rfind(' ', LINE_LENGTH);
                if (end == std::string_view::npos || end == 0) end = LINE_LENGTH;
            }
            module.lines(++n) = text.substr(0, end);
            text.remove_prefix(end);
            while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        } while (!text.empty());
    }
    return n;
}
} // namespace

Text<LINE_LENGTH>& line(int i) {
    return module.lines(i);
}

Module& data() {
    return module;
}

} // namespace MWR

using MWR::module;

void MWR_SET(int nprof, int cur, int nnodes, Real weight, std::string_view text12,
             std::string_view profile_name, bool reverse, bool twopass, bool pass1, bool pass2,
             bool complete) {
    if (!module.variant.profile_status) return;
    if (weight < 0) {
        // A negative weight only marks the simulation fraction as not applicable.
        module.simulation_fraction = -1;
        module.simulation_weight = weight;
        return;
    }
    // A new profile's bar starts again from its first fraction, however far the last one got.
    if (cur != module.current_profile) module.last_profile_sent = -1;
    module.profiles = nprof;
    module.current_profile = cur;
    module.nodes = nnodes;
    module.text12 = text12;
    module.profile_name = profile_name;
    module.reverse = reverse;
    module.two_pass = twopass;
    module.complete = complete;
    module.pass_scaling = pass1 || pass2;
    if (module.pass_scaling) module.pass_weight = MWR::TRIAL_PASS_WEIGHT;
    module.profile_fraction = 0;
    if (cur == 1) module.simulation_fraction = 0;
    module.simulation_weight = weight;
    if (complete) {
        // The profile is done and no node follows to show it: both bars show its end now.
        module.profile_fraction = 1;
        module.last_profile_sent = 1;
        KAJAPPSETPFPROGRESS(module.profile_fraction);
        // A sediment run measures its simulation by its own times, at its nodes.
        if (module.sediment_run) return;
        const Real x = nprof > 0 ? static_cast<Real>(cur) / static_cast<Real>(nprof) : 0;
        const Real m = MWR::greater(module.simulation_fraction * weight, x);
        module.simulation_fraction = MWR::greater(m, module.simulation_fraction);
        const Real sim = m * weight;
        // The end of a profile is shown however little it adds to the last fraction sent.
        if (!(sim <= module.last_simulation_sent)) {
            module.last_simulation_sent = sim;
            KAJAPPSETSIMPROGRESS(sim);
        }
    }
}

void MWR_NTRL(int trial) {
    if (!module.variant.profile_status) return;
    module.trial = trial;
}

void MWR_DESCR(std::string_view description) {
    module.description = description;
    if (!module.variant.profile_status) return;
    KAJAPPSETPROFILE(module.profile_name.view());
    KAJAPPSETPROFILEOPERATION(module.description.view());
    KAJAPPSETSIMULATION(module.current_profile, module.profiles);
    if (module.profile_fraction >= 1) {
        KAJAPPSETPFPROGRESS(module.profile_fraction);
        // The next profile's first fraction is then sent whatever it is.
        module.last_profile_sent = -1;
    }
    if (std::abs(module.simulation_fraction) >= 1) KAJAPPSETSIMPROGRESS(module.simulation_fraction);
}

void MWR_STND(std::string_view river, std::string_view reach, std::string_view station, int k,
              int node_type, std::string_view node_name) {
    set_node_context("at", river, reach, station, module.current_profile);
    if (module.variant.stnd) {
        module.variant.stnd(river, reach, station, k, node_type, node_name);
        return;
    }
    const Real n = static_cast<Real>(module.nodes);
    const Real kr = static_cast<Real>(k);

    // Profile fraction from the node's position; a profile without nodes shows 0.
    Real f = 0;
    if (module.nodes > 0) {
        if (!module.reverse && !module.two_pass)
            f = kr / n;
        else if (module.reverse && !module.two_pass)
            f = (n - kr + 1) / n;
        else if (module.reverse && module.two_pass)
            f = (n - kr + 1) / (static_cast<Real>(1.5) * n);
        else
            f = kr / (3 * n) + MWR::FORWARD_PASS_START;
    }

    // Trial scaling: trial t fills (t-1)/(t-1+W) to t/(t+W) of the profile.
    if (module.complete) {
        f = 1;
    } else if (module.pass_scaling) {
        const Real nt = static_cast<Real>(module.trial);
        const Real w = module.pass_weight;
        const Real q1 = nt + w > 0 ? nt / (nt + w) : 0;
        const Real q0 = nt + w >= 2 ? (nt - 1) / (nt - 1 + w) : 0;
        f = q0 + f * (q1 - q0);
    }

    Real s = 0;
    if (module.sediment_run) {
        f = module.hydraulic_recomputation
                ? MWR::SEDIMENT_HYDRAULIC_SHARE * f
                : MWR::SEDIMENT_HYDRAULIC_SHARE + (1 - MWR::SEDIMENT_HYDRAULIC_SHARE) * f;
        const Real t0 = module.increment_start;
        const Real t1 = module.increment_end;
        const Real x =
            module.sediment_total_time > 0 ? (t0 + (t1 - t0) * f) / module.sediment_total_time : 0;
        s = MWR::greater(x, module.simulation_fraction);
        module.simulation_fraction = s;
    } else {
        const Real g = module.simulation_weight;
        const Real x = module.profiles > 0 ? (static_cast<Real>(module.current_profile) - 1 + f) /
                                                 static_cast<Real>(module.profiles)
                                           : 0;
        const Real m = MWR::greater(module.simulation_fraction * g, x);
        s = m * g;
        module.simulation_fraction = MWR::greater(m, module.simulation_fraction);
    }
    module.profile_fraction = MWR::greater(f, module.profile_fraction);

    // Thinned: a fraction goes out once it has grown by the step since the last one sent. A
    // fraction that is not a number compares false and is sent.
    auto due = [](Real fraction, Real& last_sent) {
        if (fraction - last_sent < MWR::PROGRESS_STEP) return false;
        last_sent = fraction;
        return true;
    };
    const bool profile_due = due(f, module.last_profile_sent);
    const bool simulation_due = due(s, module.last_simulation_sent);
    if (!KAJAPP::node_status_shown()) {
        // No one sees the node's status (a stand-alone run whose status block is not drawn, a
        // caller who gave none of its keys): its texts are not made, the thinned fractions keep
        // their course as though they had been sent, and a terminated worker still ends here.
        plat::leave_if_terminated();
        return;
    }

    module.node_type = "";
    switch (node_type) {
    case 1:
        module.node_type = "Cross Section";
        break;
    case 2:
        module.node_type = "Culvert";
        break;
    case 3:
        module.node_type = "Bridge";
        break;
    case 4:
        module.node_type = "Multiple Opening";
        break;
    case 5:
        module.node_type = "Inline Weir";
        break;
    case 8:
        module.node_type = "Storage Area";
        break;
    case 9:
    case 10:
    case 11:
        module.node_type = "Hydraulic Connection";
        break;
    default:
        break;
    }
    KAJAPPSETNODETYPE(module.node_type.view());

    if (profile_due) KAJAPPSETPFPROGRESS(f);
    if (simulation_due) KAJAPPSETSIMPROGRESS(s);

    KAJAPPSETPROFILE(module.profile_name.view());
    KAJAPPSETPROFILEOPERATION(module.description.view());
    KAJAPPSETSIMULATION(module.current_profile, module.profiles);
    KAJAPPSETRIVER(Text<16>(river).view());
    KAJAPPSETREACH(Text<16>(reach).view());
    KAJAPPSETRS(Text<8>(station).view());
}

void MWR_LINE(int n) {
    KAJAPPLINES(MWR::lines_in_buffer(n), module.lines.data());
}

void set_node_context(std::string_view what, std::string_view river, std::string_view reach,
                      std::string_view station, int profile) {
    auto trimmed = [](std::string_view t) {
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        return t;
    };
    // Set at every node the run shows: the pieces are put together by hand, without a
    // formatted print. A text longer than the buffer is cut, and then names no profile.
    char text[200];
    constexpr std::size_t room = sizeof text - 1;
    std::size_t n = 0;
    bool cut = false;
    auto put = [&](std::string_view piece) {
        const std::size_t k = std::min(piece.size(), room - n);
        std::memcpy(text + n, piece.data(), k);
        n += k;
        cut = cut || k < piece.size();
    };
    put(what);
    put(" river station ");
    put(trimmed(station));
    put(", reach ");
    put(trimmed(reach));
    put(", river ");
    put(trimmed(river));
    if (profile > 0 && !cut) {
        char number[16];
        const auto end = std::to_chars(number, number + sizeof number, profile).ptr;
        put(", profile ");
        put(std::string_view(number, std::size_t(end - number)));
    }
    plat::set_run_context(std::string_view(text, n));
}

void MWR_L_ALL(int n) {
    KAJAPPERROR(MWR::lines_in_buffer(n), module.lines.data());
}

void MWR_TOP(std::string_view) {}

void MWR_SET_SED_TIME_TOTAL(Real time) {
    if (!module.variant.profile_status) return;
    module.sediment_total_time = time;
}

void MWR_SET_SED_TIME(Real t1, Real t2, Real start, Real end) {
    if (!module.variant.profile_status) return;
    module.sediment_time_1 = t1;
    module.sediment_time_2 = t2;
    module.increment_start = start;
    module.increment_end = end;
}

void LOG_SET(int code, JobControl& job) {
    if (code < 100) {
        job.i(JC::LOG_LEVEL) = code;
        return;
    }
    // profile * 100 + level: a level for one profile only.
    const int profile = code / 100;
    if (job.i(JC::CURRENT_PROFILE) == profile) job.i(JC::LOG_LEVEL) = code - 100 * profile;
}

namespace {

// An integer in a two-character field with a leading zero in place of a leading blank;
// asterisks when it does not fit.
void two_digits(long v, char* out) {
    if (v > 99 || v < -9) {
        out[0] = out[1] = '*';
        return;
    }
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%2ld", v);
    out[0] = buffer[0] == ' ' ? '0' : buffer[0];
    out[1] = buffer[1];
}

} // namespace

void HOURS_TO_CH_H_M_S(Real hours, Text<8>& text) {
    // The small addition turns a time just below a whole hour into that hour.
    const Real t = hours + static_cast<Real>(0.0001);
    if (!std::isfinite(t)) {
        text = "**:**:**";
        return;
    }
    const Real whole_hours = std::trunc(t);
    const Real r = (t - whole_hours) * 60;
    const Real whole_minutes = std::trunc(r);
    // Hours beyond the field show as asterisks; keep them out of integer range issues.
    long h = std::fabs(whole_hours) < 1000 ? static_cast<long>(whole_hours) : 1000;
    long m = static_cast<long>(whole_minutes);
    long s = static_cast<long>(std::trunc((r - whole_minutes) * 60));
    if (s == 60) {
        s = 0;
        ++m;
        if (m == 60) {
            m = 0;
            ++h;
        }
    }
    char out[8];
    two_digits(h, out);
    out[2] = ':';
    two_digits(m, out + 3);
    out[5] = ':';
    two_digits(s, out + 6);
    text = std::string_view(out, 8);
}

namespace {

// The message lines of the structure-coefficient stops, codes 2 to 8. Texts that the log joins
// to the next line end with the blank that separates them.
struct CoefficientStop {
    int lines;
    std::array<std::string_view, 5> text;
    // Log records: line numbers, 0 standing for four blanks between two texts.
    std::vector<std::vector<int>> records;
    int empty_lines_after;
};

const std::array<CoefficientStop, 7> COEFFICIENT_STOPS = {{
    {3,
     {"COEFFICIENT FOR WEIR FLOW IS UNDEFINED -- ", "WEIR CALCULATIONS CANNOT BE PERFORMED",
      "PROGRAM ABORTED"},
     {{1}, {2}, {3}},
     2},
    {3,
     {"PIER COEFFICIENT FOR YARNELL METHOD IS UNDEFINED", "YARNELL METHOD CANNOT BE PERFORMED",
      "PROGRAM ABORTED"},
     {{1, 0, 2}, {3}},
     2},
    {4,
     {"PIER DRAG COEFFICIENT FOR MOMENTUM METHOD IS ", "UNDEFINED",
      "THE DRAG COEFFICIENT IS REQUIRED FOR THE MOMENTUM METHOD",
      "IT IS ALSO REQUIRED FOR CLASS B FLOW"},
     {{1, 2}, {3, 0, 4}},
     1},
    {3,
     {"YARNELL METHOD HAS BEEN SELECTED", "HOWEVER, THE BRIDGE HAS NO PIERS", "PROGRAM ABORTED"},
     {{1, 0, 2, 0, 3}},
     2},
    {3,
     {"FULL PRESSURE ORIFICE COEFFICIENT IS ", "UNDEFINED",
      "ORIFICE COEFFICIENT IS REQUIRED FOR PRESSURE FLOW"},
     {{1, 2}, {3}},
     2},
    {5,
     {"SLUICE ORIFICE COEFFICIENT IS ", "UNDEFINED",
      "ORIFICE COEFFICIENT IS REQUIRED FOR PRESSURE FLOW",
      "EITHER THE COEFFICIENT MUST BE DEFINED, OR", "THE SLUICE TABLE SHOULD BE TURNED ON"},
     {{1, 2}, {3}, {4}, {5}},
     1},
    {3,
     {"SLOPE CONVEYANCE STARTING METHOD HAS BEEN ", "CHOOSEN",
      "HOWEVER, THE SLOPE HAS NOT BEEN DEFINED"},
     {{1, 2}, {3}},
     2},
}};

constexpr std::string_view LOG_INDENT = "    ";

// The log is the job's log unit; when it is not open the lines are dropped, never written to
// a file of their own.
void log_line(int unit, std::string_view text) {
    if (rt::unit_is_open(unit)) rt::write_record_text(unit, text);
}

std::string asterisk_line() {
    return "  " + std::string(78, '*');
}

} // namespace

void S_STOP(JobControl& job, int code) {
    const bool logging = job.i(JC::LOG_LEVEL) > 0;
    const int unit = job.i(JC::LOG_UNIT);
    if (logging) {
        log_line(unit, "");
        log_line(unit, "");
        log_line(unit, asterisk_line());
        log_line(unit, "");
        log_line(unit, "");
    }
    if (code >= 2 && code <= 8) {
        const CoefficientStop& stop = COEFFICIENT_STOPS[static_cast<std::size_t>(code - 2)];
        if (logging) {
            log_line(unit, "");
            log_line(unit, "");
            for (const auto& record : stop.records) {
                std::string text(LOG_INDENT);
                for (int part : record)
                    text += part == 0 ? LOG_INDENT : stop.text[static_cast<std::size_t>(part - 1)];
                log_line(unit, text);
            }
            for (int i = 0; i < stop.empty_lines_after; ++i) log_line(unit, "");
        }
        for (int i = 1; i <= stop.lines; ++i)
            MWR::line(i) = stop.text[static_cast<std::size_t>(i - 1)];
        MWR_L_ALL(stop.lines);
    }
    if (logging) log_line(unit, asterisk_line());
    KAJAPPFINISHED(false, "");
    // A finish with an error text does not return; should it, the run still stops here.
    plat::stop_worker(plat::Outcome::ErrorFinish);
}

void mwr_show(std::initializer_list<std::string_view> lines) {
    MWR_LINE(MWR::fill_lines(lines));
}

void mwr_fatal(std::initializer_list<std::string_view> lines) {
    MWR_L_ALL(MWR::fill_lines(lines));
}
