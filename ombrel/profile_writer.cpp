/*
 * Moves profiles from a sequential text file into the Tov file as paired data, and builds a
 * companion list of profile names. The text is read strictly in order: a switch record, a title,
 * then one block for each profile until an end key or the end of the records. Each block goes
 * through the same steps: pathname parts, units, point count, labels, values, conversion, store.
 * The name list is written along the way and an end key closes it with a trailer. A second entry
 * point stores a table the caller already holds in memory, with the same unit conversion. A store
 * that reports a nonzero status stops the run.
 */
#include "ombrel/profile_writer.hpp"

#include "ombrel/files.hpp"
#include "ombrel/table_app.hpp"
#include "ombrel/utilities.hpp"
#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/logical.hpp"
#include "runtime/units.hpp"
#include "tablefile/run_switches.hpp"
#include "shell/run_summary.hpp"
#include "tovlib/tov.hpp"

#include <algorithm>

namespace ombrel {

namespace {

// Metres in a foot; the flow factor below is its cube, cubic metres in a cubic foot.
constexpr float STAGE_FACTOR = 0.3048f;
constexpr float FLOW_FACTOR = 0.028316848f;

// The label names the unit the values are to be stored in, so a value of 10 under METERS becomes
// 3.048. Any other label gives exactly 1, which the callers test for to skip the scaling loop.
float units_factor(const Text<8>& units) {
    if (units == "METERS" || units == "METERS/S") return STAGE_FACTOR;
    if (units == "M3" || units == "M3/S") return FLOW_FACTOR;
    return 1.0f;
}

// The trailer starts with a marker as wide as a name entry, followed by a four-byte completion
// flag and a four-byte time, both little-endian.
void write_trailer(bool complete, float unstable_time) {
    unsigned char b[PROFILE::NAME_BYTES + 8];
    const Text<PROFILE::NAME_BYTES> status(PROFILE::TRAILER_STATUS);
    std::copy_n(status.data(), PROFILE::NAME_BYTES, b);
    rt::put_i32le(b + PROFILE::NAME_BYTES, L4(complete).word);
    rt::put_f32le(b + PROFILE::NAME_BYTES + 4, unstable_time);
    profile_file_write(b, sizeof b);
}

[[noreturn]] void profile_read_error(const std::string& what) {
    stop_with_message("Error!  Unable to read " + what + " of a profile in " +
                          std::string(FILE_NAME::SCRATCH_023) + ".  " + rt::last_error(),
                      "Error!  Unable to read the profiles of " +
                          std::string(FILE_NAME::SCRATCH_023) + ".");
}

} // namespace

// Running out of records before the title returns with the title unchanged. Only the two end keys
// write a trailer; running out of records later returns without one.
void PROTOV(bool& floodway, int& points, Text<64>& title) {
    FilesModule& f = files();
    const int unit = UNIT::SCRATCH_023;
    rt::rewind_unit(unit);
    int stored = 0;
    Text<PROFILE::NAME_BYTES> last_name;
    bool name_list = true;
    // The notice appears only if no profile was stored and the listing switch is on, so a file
    // that ends after some profiles ends quietly.
    auto at_end = [&]() {
        if (stored == 0 && f.run.listing)
            rt::write(UNIT::LISTING, "(/,A)", "No water surface and flow profiles were found.");
    };
    {
        std::string record;
        TBL::RunSwitchRecord r;
        if (rt::read_record_text(unit, record) != 0 ||
            TBL::read_run_switch_record(record, r) != 0) {
            at_end();
            return;
        }
        points = r.points;
        // These switches go into the shared module before the first block, because the end-of-file
        // notice consults the listing switch.
        f.run.listing = r.listing;
        f.run.tov_level = r.tov_level;
    }
    floodway = false;
    {
        std::string record;
        if (rt::read_record_text(unit, record) != 0) {
            at_end();
            return;
        }
        title = record;
    }
    // Declared outside the loop so that their memory is reused; each block sizes and clears them
    // again.
    std::vector<float> stations, values;
    std::vector<Text<8>> labels;
    for (;;) {
        std::string line;
        if (rt::read_record_text(unit, line) != 0) {
            at_end();
            return;
        }
        // The first record of a block is either an end key or the first pathname part, so it must
        // be tested before it is taken as a part.
        const Text<64> first(line);
        const std::string_view key = first.trimmed();
        if (key == PROFILE::END_UNSTABLE) {
            std::string time_record;
            if (rt::read_record_text(unit, time_record) != 0) {
                at_end();
                return;
            }
            float unstable_time = 0.0f;
            if (rt::read_text(time_record.substr(0, 18), "(F18.8)", unstable_time) != 0)
                profile_read_error("the time the run went unstable");
            RUN_SUMMARY::warning("The unsteady run went unstable at " +
                                 rt::format("(F0.4)", unstable_time) +
                                 " hours: its values from then on are stored as -901.");
            write_trailer(false, unstable_time);
            return;
        }
        if (key == PROFILE::END_DONE) {
            write_trailer(true, 0.0f);
            return;
        }
        Fix1<Text<64>, 6> part;
        Fix1<int, 6> length{};
        // The first part is already in hand, so only five more records are read here. Reading six
        // would swallow the units record.
        for (int p = 1; p <= 6; ++p) {
            Text<64> text;
            if (p == 1) {
                text = first;
            } else {
                std::string record;
                if (rt::read_record_text(unit, record) != 0)
                    profile_read_error("the pathname parts");
                text = record;
            }
            UPPER_CASE(text);
            FORMPT(text, part(p), 64, length(p));
        }
        Text<8> ordinate_units, value_units;
        if (rt::read(unit, "(A8,1X,A8)", ordinate_units, value_units) != 0)
            profile_read_error("the units");
        // The units are compared from their first character, so a label with leading blanks would
        // miss its conversion factor.
        LEFT_JUSTIFY(ordinate_units);
        LEFT_JUSTIFY(value_units);
        std::int32_t np = 0;
        // Zero points is accepted: the label and value reads are then skipped, and the minimum
        // size of one keeps the buffers from being empty.
        if (rt::read_list(unit, np) != 0 || np < 0) profile_read_error("the number of points");
        // The arrays take every profile whole, however long.
        labels.assign(static_cast<std::size_t>(np), Text<8>());
        // Twice the point count, since the stations are followed by the values in one array: for 3
        // points, elements 0 to 2 are stations and 3 to 5 are values.
        stations.assign(static_cast<std::size_t>(2 * std::max(np, 1)), 0.0f);
        values.assign(static_cast<std::size_t>(std::max(np, 1)), 0.0f);
        for (int i = 0; i < np; ++i)
            if (rt::read(unit, "(A8)", labels[static_cast<std::size_t>(i)]) != 0)
                profile_read_error("the station labels");
        if (np > 0 && rt::read_list(unit, rt::items(values.data(), np)) != 0)
            profile_read_error("the values");
        for (int i = 0; i < np; ++i) {
            Text<8>& label = labels[static_cast<std::size_t>(i)];
            std::string_view t = label.trimmed();
            // A label ending in an asterisk is cut at its first one, so "12.5*" is read as 12.5.
            // An asterisk elsewhere stays in the text to be parsed.
            if (!t.empty() && t.back() == '*') t = t.substr(0, t.find('*'));
            float station = 0.0f;
            if (rt::read_list_text(t, station) != 0)
                stop_with_message("Error!  The station label \"" + std::string(label.trimmed()) +
                                      "\" of a profile in " + std::string(FILE_NAME::SCRATCH_023) +
                                      " is not a number.",
                                  "Error!  Unable to read the profiles of " +
                                      std::string(FILE_NAME::SCRATCH_023) + ".");
            stations[static_cast<std::size_t>(i)] = station;
        }
        const float factor = units_factor(value_units);
        if (factor != 1.0f)
            for (int i = 0; i < np; ++i) values[static_cast<std::size_t>(i)] *= factor;

        std::string path(392, ' ');
        int npath = 0;
        FORM_PATHNAME_PARTS(part(1).view(), length(1), part(2).view(), length(2), part(3).view(),
                            length(3), part(4).view(), length(4), part(5).view(), length(5),
                            part(6).view(), length(6), path, npath);
        // The path starts as 392 blanks for the parts to be written into, then is cut to the
        // length reported. The lower bound keeps a negative length from turning into a huge
        // unsigned size.
        path.resize(static_cast<std::size_t>(std::max(npath, 0)));
        // The list name is at most the first 14 characters of the fifth pathname part.
        const Text<PROFILE::NAME_BYTES> name(
            part(5).view().substr(0, static_cast<std::size_t>(std::min(length(5), 14))));
        // Only consecutive repeats are dropped: A, A, B, A is listed as A, B, A. Once the closing
        // name turns up, neither it nor any later name is listed, but the profiles are still
        // stored.
        if (!(name == last_name)) {
            if (name.trimmed() == PROFILE::LAST_NAMED) name_list = false;
            if (name_list) {
                profile_file_write(name.data(), PROFILE::NAME_BYTES);
                last_name = name;
            }
        }
        WSCREEN(1, rt::format("(A,5X,A)", "Writing Profile:  ", part(1)), 511);
        // This copy has to follow the unit conversion, because the store takes its values from the
        // second half of this array.
        std::copy(values.begin(), values.begin() + np, stations.begin() + np);
        int status = 0;
        STORE_PAIRED_DATA(f.ifltab, path, npath, np, 1, 1, ordinate_units.view(),
                          value_units.view(), "UNT", "UNT", {}, 0, 0, 0, 0, 0,
                          Span1<const float>(stations.data(), 2 * np), 0, 0, 0, status);
        if (status != 0)
            stop_with_message("Error!  Unable to write the profile " + path +
                                  " to Tov.  Status = " + std::to_string(status) + ".",
                              "Error!  Unable to write a profile to Tov.");
        ++stored;
    }
}

// The caller's values are converted in place, so passing the same array again would scale it
// twice. The ordinates are stored as given, whatever their units.
void WRTOVPD(const float* ordinates, float* values, int nord, int ncurve, std::string_view pathname,
             std::string_view ordinate_units, std::string_view value_units,
             const std::vector<std::string>& labels, Ifltab& ifltab, int horizontal) {
    const float factor = units_factor(Text<8>(value_units));
    const int n = nord * ncurve;
    if (factor != 1.0f)
        for (int i = 0; i < n; ++i) values[i] *= factor;
    // The buffer takes the whole table, however long.
    std::vector<float> buffer(static_cast<std::size_t>(std::max(nord + n, 1)));
    // The ordinates come first, then the curves in the caller's order: 3 ordinates and 2 curves
    // make 9 numbers, with the values starting at index 3.
    std::copy(ordinates, ordinates + nord, buffer.begin());
    std::copy(values, values + n, buffer.begin() + nord);
    int status = 0;
    Fix1<std::int32_t, 1> no_header{};
    STORE_PAIRED_DATA_FULL(ifltab, pathname, nord, ncurve, horizontal, ordinate_units, "UNT",
                           value_units, "UNT", Span1<const float>(buffer.data(), nord + n), labels,
                           true, Span1<std::int32_t>(no_header), 0, 0, status);
    if (status != 0) {
        const std::string path(Text<392>(pathname).trimmed());
        stop_with_message("Error!  Unable to write the paired-data record " + path +
                              " to Tov.  Status = " + std::to_string(status) + ".",
                          "Error!  Unable to write a paired-data record to Tov.");
    }
}

} // namespace ombrel
