#include "ombrel/table_app.hpp"

#include "ombrel/annual_maxima.hpp"
#include "ombrel/files.hpp"
#include "ombrel/floodway_tables.hpp"
#include "ombrel/hydrograph_writer.hpp"
#include "ombrel/profile_writer.hpp"
#include "ombrel/pump_hydrographs.hpp"
#include "ombrel/utilities.hpp"
#include "platform/window.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/mod_writ.hpp"
#include "shell/program_files.hpp"
#include "shell/run_summary.hpp"
#include "tovlib/tov.hpp"
#include "tovlib/tov_messages.hpp"

namespace ombrel {

namespace TABLE_APP {
namespace {
rt::ModuleStore<Module> module;
} // namespace
Module& data() {
    return module;
}
} // namespace TABLE_APP

namespace {
constexpr std::string_view VERSION_TEXT = "Version 4.0 Beta";
constexpr int BANNER_WIDTH = 45;

// Code page 437 box characters.
constexpr char BOX_TOP_LEFT = static_cast<char>(201);
constexpr char BOX_TOP_RIGHT = static_cast<char>(187);
constexpr char BOX_BOTTOM_LEFT = static_cast<char>(200);
constexpr char BOX_BOTTOM_RIGHT = static_cast<char>(188);
constexpr char BOX_HORIZONTAL = static_cast<char>(205);
constexpr char BOX_VERTICAL = static_cast<char>(186);

void box_row(int unit, const std::string& row) {
    rt::write_record_text(unit, " " + row.substr(0, 79));
}
} // namespace

void KAJAPPINITIALIZE_TABLE() {
    TABLE_APP::Module& m = TABLE_APP::data();
    m.label = KAJWINCAPTION("", 10, 10, 190, 25, "Writing to Tov:");
    m.status = KAJWINCAPTION("status=", 200, 10, 360, 20, "");
    KAJAPP::data().message_list = KAJWINLIST("msg=", 10, 40, 550, 100);
    KAJAPP::data().message_set = KAJWINFINDHWNDONCMDLINE("msgset=");
}

void KAJAPPSETSTATUS(std::string_view text) {
    std::string_view t = text.substr(0, TABLE_APP::STATUS_LENGTH - 1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    TABLE_APP::data().last_status = std::string(t);
    if (KAJWIN::attached())
        plat::send_text(TABLE_APP::data().status, plat::WM_SETTEXT, 0, std::string(t));
}

ProgramVariant table_variant() {
    return {.class_name = "TablePROC",
            .app_initialize = KAJAPPINITIALIZE_TABLE,
            .worker = TABLE,
            .finish_text = FINISH_TEXT,
            // The results writer never unmasks the floating-point traps: no argument count is
            // given to it for that.
            .trap_argument_count = static_cast<std::size_t>(-1),
            .required_arguments = 2,
            .usage = "<table file> <plan extension> [key=handle ...]",
            .version = VERSION_TEXT,
            .summary =
                "Stores the results of the unsteady run that ended in this directory (its scratch\n"
                "files) in the Tov file that run names: hydrographs, pump-station hydrographs,\n"
                "profiles, floodway tables and annual maxima. Give it the run's property-table\n"
                "file and the extension of the run's results, p and the flow data's digits\n"
                "(proj.c01 p01 after unsteady proj.c01 u01): the binary profile file it writes\n"
                "is proj.p01.blf."};
}

void TABLE() {
    watch_the_end_of_the_store();
    mwr_show({"", "Writing Results to Tov"});
    {
        rt::OpenOptions o;
        o.file = std::string(CRASH_MARKER);
        o.status = rt::OpenStatus::Unknown;
        if (const int status = rt::open_unit(UNIT::CRASH_MARKER, o); status != 0)
            mwr_fatal({"Error!  Unable to create the crash marker " + std::string(CRASH_MARKER),
                       cannot_create_line(std::string(CRASH_MARKER), status)});
    }
    bool plot_macro = false;
    bool write_switch = false;
    RUN_SUMMARY::data().without_flags = "the results writer stores no flags";
    OPENFILES(plot_macro, write_switch);
    if (write_switch) {
        bool annual_maximum = false;
        WRITE_HYDROGRAPHS_TO_TOV(plot_macro, annual_maximum);
        if (rt::file_exists(FILE_NAME::SCRATCH_033)) WRITE_VASK_PUMP_HYDROGRAPHS();
        bool floodway = files().run.floodway;
        int points = 0;
        Text<64> title;
        PROTOV(floodway, points, title);
        if (floodway) FWTAB(points, title.view(), files().ifltab);
        if (annual_maximum) ANNUAL_MAXIMUM(true);
        // The profile file takes its name when it is closed whole; one that cannot be is an
        // error of the run.
        if (rt::close_unit(UNIT::PROFILE_FILE) != 0)
            STOP_ON_ERROR("Error!  Unable to write the binary profile file " + files().profile +
                              ".",
                          rt::last_error());
        CLOSE_FILES();
        rt::close_unit(UNIT::SCRATCH_032);
        // Everything is stored: the Tov files take the updated copies.
        commit_tov_files();
        mwr_show({"Finished Writing Results to Tov", RUN_SUMMARY::text(), ""});
    } else {
        // Nothing else was opened; the listing and the tables are closed here.
        CLOSE_FILES();
        RUN_SUMMARY::show();
    }
    rt::close_unit(UNIT::TOV_MESSAGES, rt::CloseStatus::Delete);
    rt::close_unit(UNIT::CRASH_MARKER, rt::CloseStatus::Delete);
    files().finished = true;
    KAJAPPFINISHED(true, "");
}

void BANNER(int unit) {
    std::vector<Text<48>> lines(8);
    lines[1] = "Tov-Writer";
    lines[3] = "For Unsteady Flow Module";
    lines[5] = VERSION_TEXT;
    Text<10> date, time;
    CURRENT_DATE_TIME_TEXT(date, time);
    lines[7] =
        std::string(date.view().substr(0, 7)) + " at " + std::string(time.view().substr(0, 8));
    WRITE_BLANK_LINES(unit, 5);
    DLMSGBOX(lines, 8, BANNER_WIDTH, unit);
    WRITE_BLANK_LINES(unit, 3);
}

void DLMSGBOX(const std::vector<Text<48>>& lines, int count, int width, int unit) {
    const int inner = std::max(width - 2, 0);
    box_row(unit, BOX_TOP_LEFT + std::string(inner, BOX_HORIZONTAL) + BOX_TOP_RIGHT);
    const std::string empty = BOX_VERTICAL + std::string(inner, ' ') + BOX_VERTICAL;
    box_row(unit, empty);
    for (int i = 0; i < count && i < static_cast<int>(lines.size()); ++i) {
        const int L = LCHAR(lines[i].view());
        const int n = std::max((width - L - 2) / 2, 0);
        const int after = std::max(width - L - n - 2, 0);
        box_row(unit, BOX_VERTICAL + std::string(n, ' ') +
                          std::string(lines[i].view().substr(0, L)) + std::string(after, ' ') +
                          BOX_VERTICAL);
    }
    box_row(unit, empty);
    box_row(unit, BOX_BOTTOM_LEFT + std::string(inner, BOX_HORIZONTAL) + BOX_BOTTOM_RIGHT);
}

void stop_with_message(std::string_view composed, std::string_view short_text) {
    if (rt::unit_is_open(UNIT::LISTING)) {
        WRITE_BLANK_LINES(UNIT::LISTING, 1);
        WRITE_WRAPPED(UNIT::LISTING, composed, 80);
    }
    STOP_ON_ERROR(short_text, composed);
}

void STOP_ON_ERROR(std::string_view message_text, std::string_view detail_text) {
    // Copies first: a caller's text is often the run time's last error, which closing the files
    // below overwrites (the message then showed freed memory).
    const std::string message(message_text), detail(detail_text);
    if (rt::unit_is_open(UNIT::LISTING)) rt::write(UNIT::LISTING, "(/,A)", message);
    WSCREEN(1, message, 80);
    // The profile file and the Tov files of the last finished run stay as they were.
    rt::close_unit(UNIT::PROFILE_FILE, rt::CloseStatus::Delete);
    CLOSE_FILES();
    give_up_tov_files();
    // The message also goes to the message list, so that a caller can tell the fatal end from
    // a finished run; the stop keeps the crash marker and ends with exit status 1.
    std::vector<std::string> wrapped = WRAPPED_LINES(message, 80);
    if (!detail.empty())
        for (std::string& l : WRAPPED_LINES(detail, 80)) wrapped.push_back(std::move(l));
    int n = 0;
    for (const std::string& l : wrapped) {
        if (n == MWR::BUFFER_LINES) break;
        MWR::line(++n) = l;
    }
    if (n == 0) MWR::line(++n) = std::string(ERROR_FINISH_TEXT);
    MWR_L_ALL(n);
}

} // namespace ombrel
