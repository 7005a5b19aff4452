/*
 * Resamples five flow series from an unformatted scratch file onto a fixed time step and stores
 * each one as a regular time series. The file is read in one pass: a 64-byte F part, the starting
 * flows, then flow records until the file ends or the window is full. Each output value is
 * weighted between the last two records read. The hydrograph writer's window must be set
 * beforehand, since it supplies the step, the number of steps and the start date and time.
 */
#include "ombrel/pump_hydrographs.hpp"

#include "ombrel/files.hpp"
#include "ombrel/hydrograph_writer.hpp"
#include "ombrel/table_app.hpp"
#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "tovlib/tov.hpp"

#include <array>
#include <vector>

namespace ombrel {

namespace {
// The time and the five flows at 4 bytes each: 4 * (1 + 5) = 24.
constexpr int RECORD_BYTES = 4 * (1 + VASK::FLOWS);
constexpr float STAGE_FACTOR = 0.3048f;
constexpr float FLOW_FACTOR = 0.028316848f;
constexpr float MISSING = -901.0f;

[[noreturn]] void read_error(const char* what) {
    stop_with_message("Error!  Unable to read " + std::string(what) + " of " +
                          std::string(FILE_NAME::SCRATCH_033) + ".  " + rt::last_error(),
                      "Error!  Unable to read " + std::string(FILE_NAME::SCRATCH_033) + ".");
}

// A false return has two meanings, told apart by `end`: true at the end of the file, false for a
// failed read. In both cases t and q keep their old values.
bool read_flows(float& t, std::array<float, VASK::FLOWS>& q, bool& end) {
    unsigned char b[RECORD_BYTES];
    const int status = rt::read_unformatted(UNIT::SCRATCH_033, b, sizeof b);
    end = status == rt::IOSTAT_END;
    if (status != 0) return false;
    t = rt::get_f32le(b);
    for (int i = 0; i < VASK::FLOWS; ++i)
        q[static_cast<std::size_t>(i)] = rt::get_f32le(b + 4 * (i + 1));
    return true;
}
} // namespace

void WRITE_VASK_PUMP_HYDROGRAPHS() {
    const HYDW::Module& h = HYDW::data();
    // Without a window (no output time in scratch.001) there is nothing to store over.
    if (!h.window) {
        rt::write(UNIT::LISTING, "(/,A)",
                  "No time window: the flows of " + std::string(FILE_NAME::SCRATCH_033) +
                      " were not stored.");
        return;
    }
    const int nt = h.nt;
    std::vector<std::vector<float>> flows(
        VASK::FLOWS, std::vector<float>(static_cast<std::size_t>(std::max(nt, 1)), 0.0f));
    {
        rt::OpenOptions o;
        o.file = std::string(FILE_NAME::SCRATCH_033);
        o.status = rt::OpenStatus::Old;
        o.form = rt::Form::Unformatted;
        const int status = rt::open_unit(UNIT::SCRATCH_033, o);
        if (status != 0) {
            rt::write(UNIT::LISTING, "(/,A,I5,A)",
                      "Error!  Unable to open SCRATCH.033; Status=", status, ".");
            STOP_ON_ERROR("Error!  Unable to open file.", rt::last_error());
        }
    }
    Text<64> f_part;
    {
        const int status = rt::read_unformatted(UNIT::SCRATCH_033, f_part.data(), 64);
        if (status != 0) read_error("the F part (record 1)");
    }
    float t_prev = 0.0f;
    std::array<float, VASK::FLOWS> q_prev{}, q{};
    bool end = false;
    // Reaching the end of the file is an error here too, because the first record of the loop
    // needs an earlier one to interpolate from.
    if (!read_flows(t_prev, q_prev, end)) read_error("the starting flows (record 2)");
    float t = 0.0f;
    int k = 0;
    // An interval of 15 gives a step of 0.25, so the record times must be in a unit 60 times that
    // of the interval.
    const float step = static_cast<float>(h.header.interval) / 60.0f;
    for (;;) {
        float T = 0.0f;
        if (!read_flows(T, q, end)) {
            if (end) break;
            read_error("a flow record");
        }
        if (t <= T) {
            if (k == nt) {
                // The window holds NT steps; later records lie beyond it.
                rt::write(UNIT::LISTING, "(/,A)",
                          "The flows of " + std::string(FILE_NAME::SCRATCH_033) +
                              " reach beyond the time window; the later values were not stored.");
                break;
            }
            ++k;
            // These weights take the new record as it is when its time does not advance, which
            // avoids a division by zero. Otherwise, with records at 1.0 and 2.0 and t = 1.25, wp
            // is 0.75 and wc is 0.25.
            float wp = 0.0f, wc = 1.0f;
            if (T - t_prev > 0.0f) {
                wp = (T - t) / (T - t_prev);
                wc = 1.0f - wp;
            }
            for (int i = 0; i < VASK::FLOWS; ++i)
                flows[static_cast<std::size_t>(i)][static_cast<std::size_t>(k - 1)] =
                    wp * q_prev[static_cast<std::size_t>(i)] + wc * q[static_cast<std::size_t>(i)];
            t = t + step;
        }
        t_prev = T;
        q_prev = q;
    }
    LEFT_JUSTIFY(f_part);
    for (int i = 0; i < VASK::FLOWS; ++i) {
        std::string path(392, ' ');
        int npath = 0;
        FORM_PATHNAME(VASK::A_PART, VASK::B_PART[i], VASK::C_PART, "", h.e_part.view(),
                      f_part.view(), path, npath);
        path.resize(static_cast<std::size_t>(std::max(npath, 0)));
        // The blank units match none of the metric names, so the flows are stored unconverted. The
        // count is k, the values filled, not NT.
        WRITE_VASK_HYDROGRAPH_TO_TOV(path, k, flows[static_cast<std::size_t>(i)].data(),
                                     std::string(8, ' '), VASK::TYPE);
    }
}

void WRITE_VASK_HYDROGRAPH_TO_TOV(std::string_view pathname, int n, float* values,
                                  std::string_view units, std::string_view type) {
    const Text<8> u(units);
    float factor = 0.0f;
    if (u == "M3/S" || u == "M3")
        factor = FLOW_FACTOR;
    else if (u == "METERS" || u == "METERS/S")
        factor = STAGE_FACTOR;
    if (factor != 0.0f)
        for (int i = 0; i < n; ++i) {
            // Unset values become the marker before scaling, and the next line skips the marker,
            // because a scaled -901 would no longer read as missing.
            if (is_unset(values[i])) values[i] = MISSING;
            if (values[i] != MISSING) values[i] *= factor;
        }
    const HYDW::Module& h = HYDW::data();
    int status = 0;
    STORE_REGULAR_TS(files().ifltab, pathname, h.start_date.view(), h.start_time.view(), n,
                     Span1<const float>(values, n), units, type, 0, status);
    if (status != 0) {
        rt::write(UNIT::LISTING, "(/,/,A,/,A,/,A,I5)",
                  "Unable to write the following pathname to Tov:", std::string(pathname),
                  "; STATUS=", status);
        STOP_ON_ERROR("Error!  Unable write pathname to Tov.");
    }
}

} // namespace ombrel
