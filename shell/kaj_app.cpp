#include "shell/kaj_app.hpp"

#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_win.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace KAJAPP {

namespace {
Module module;
std::vector<std::string> lines_without_window;
std::vector<std::string> last_lines;
// The text each of the program's own status fields shows. The run reports its place at every
// node, and most fields (river, reach, profile, node type) keep their text from node to node:
// sending an own field the text it already shows changes nothing. A caller's field is not in
// this table and receives every text, as the caller protocol has it. The table holds a few
// fields and is searched at every node: a short list.
struct OwnField {
    std::int32_t handle;
    std::string text;
};
std::vector<OwnField> own_field_texts;
// The program's own fields are seen (a stand-alone run whose status block is drawn): otherwise
// their texts are neither compared nor sent.
bool own_fields_shown = false;
// Some field of the node status is seen: a caller's control or a shown own field or bar.
bool node_status_seen = false;

OwnField* own_field(std::int32_t handle) {
    for (OwnField& f : own_field_texts)
        if (f.handle == handle) return &f;
    return nullptr;
}

// The fields' texts come padded to their lengths (the description to 80 characters) at every
// node: the blanks are passed over eight at a time.
std::string_view without_trailing_blanks(std::string_view s) {
    constexpr std::uint64_t blanks = 0x2020202020202020ull;
    while (s.size() >= sizeof blanks) {
        std::uint64_t last;
        std::memcpy(&last, s.data() + s.size() - sizeof blanks, sizeof blanks);
        if (last != blanks) break;
        s.remove_suffix(sizeof blanks);
    }
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Texts go to the controls without their trailing blanks, whole (a text that fills its field
// is sent complete).
std::string trimmed(std::string_view s) {
    return std::string(without_trailing_blanks(s));
}

// Whether no one sees field `handle` (the program's own while its status block is not drawn),
// so that its text need not be made; a terminated worker ends here all the same, as the send
// would have ended it.
bool unseen(std::int32_t handle) {
    if (own_fields_shown || own_field(handle) == nullptr) return false;
    plat::leave_if_terminated();
    return true;
}

void set_text(std::int32_t handle, std::string_view text) {
    if (unseen(handle)) return;
    const std::string_view t = without_trailing_blanks(text);
    if (OwnField* own = own_field(handle)) {
        if (own->text == t) {
            plat::leave_if_terminated();
            return;
        }
        own->text.assign(t);
    }
    plat::send_text(handle, plat::WM_SETTEXT, 0, t);
}

// Records the fields that are the program's own static controls, with the text they start
// with.
void note_own_fields(std::initializer_list<std::int32_t> fields) {
    own_field_texts.clear();
    for (const std::int32_t h : fields) {
        if (h == 0 || !plat::is_own_window(h)) continue;
        const std::optional<plat::WindowInfo> info = plat::window_info(h);
        if (!info || info->class_name != "STATIC") continue;
        if (OwnField* own = own_field(h))
            own->text = info->text;
        else
            own_field_texts.push_back({h, info->text});
    }
}

// The message-set counter right-justified in 8 characters.
std::string counter_text(std::int32_t count) {
    char buffer[16];
    if (count > 99999999 || count < -9999999) return "********";
    std::snprintf(buffer, sizeof buffer, "%8d", count);
    return buffer;
}
} // namespace

Module& data() {
    return module;
}

void reset() {
    module = Module{};
    lines_without_window.clear();
    last_lines.clear();
    own_field_texts.clear();
    own_fields_shown = false;
    node_status_seen = false;
}
namespace {
rt::ModuleReset registered{reset};
}

std::vector<std::string>& unattached_lines() {
    return lines_without_window;
}

const std::vector<std::string>& last_shown_lines() {
    return last_lines;
}

void write_to_message_file(const std::vector<std::string>& lines) {
    const int unit = KAJWIN::data().variant.message_unit;
    if (unit == 0 || lines.empty() || !rt::unit_is_open(unit)) return;
    rt::write_record_text(unit, "");
    for (const std::string& line : lines) rt::write_record_text(unit, trimmed(line));
}

std::vector<std::string> lines_of_stop(const plat::WorkerStop& stop) {
    switch (stop.outcome) {
    case plat::Outcome::FatalStop:
        return stop.lines;
    case plat::Outcome::ErrorFinish:
        for (const std::string& line : stop.lines)
            if (!without_trailing_blanks(line).empty()) return stop.lines;
        return last_lines;
    default:
        return {};
    }
}

bool node_status_shown() {
    return node_status_seen;
}

void bind_node_fields() {
    KAJWINCAPTION("", 10, 10, 90, 25, "River:");
    module.river = KAJWINCAPTION("riv=", 100, 10, 200, 25, "");
    KAJWINCAPTION("", 10, 35, 90, 25, "Reach:");
    module.reach = KAJWINCAPTION("rch=", 100, 35, 200, 25, "");
    KAJWINCAPTION("", 310, 10, 90, 25, "RS:");
    module.river_station = KAJWINCAPTION("rs=", 400, 10, 200, 25, "");
    KAJWINCAPTION("", 310, 35, 90, 25, "Node Type:");
    module.node_type = KAJWINCAPTION("nt=", 400, 35, 200, 25, "");
}

} // namespace KAJAPP

using KAJAPP::module;

void KAJAPPINITIALIZE() {
    // Each field is the caller's control when the command line names it, otherwise a control of
    // the program's own window; captions are always the program's own.
    KAJAPP::bind_node_fields();
    KAJWINCAPTION("", 10, 60, 90, 25, "Profile:");
    module.profile = KAJWINCAPTION("pf=", 100, 60, 200, 25, "");
    module.profile_operation = KAJWINCAPTION("pfop=", 300, 80, 300, 20, "");
    KAJWINCAPTION("", 10, 100, 90, 25, "Simulation:");
    module.simulation = KAJWINCAPTION("sim=", 100, 100, 200, 25, "");
    module.pf_progress = KAJWINPROGRESS("pfprog=", 200, 60, 350, 20);
    module.sim_progress = KAJWINPROGRESS("simprog=", 200, 100, 350, 20);
    module.message_list = KAJWINLIST("msg=", 10, 140, 550, 100);
    module.message_set = KAJWINFINDHWNDONCMDLINE("msgset=");
    const std::initializer_list<std::int32_t> status_fields = {
        module.river,   module.reach,           module.river_station, module.node_type,
        module.profile, module.profile_operation, module.simulation};
    KAJAPP::note_own_fields(status_fields);
    // A field is seen when it is a caller's control, or the program's own while its status block
    // is drawn; a caller's progress field is 0 when its key is missing.
    KAJAPP::own_fields_shown = KAJWIN::own_status_shown();
    const bool standalone = KAJWIN::data().standalone;
    bool seen = false;
    for (const std::int32_t h : status_fields)
        seen = seen || (h != 0 && (KAJAPP::own_fields_shown || KAJAPP::own_field(h) == nullptr));
    for (const std::int32_t h : {module.pf_progress, module.sim_progress})
        seen = seen || (standalone ? KAJAPP::own_fields_shown : h != 0);
    KAJAPP::node_status_seen = seen;
}

namespace {
// The worker's routine under the program's own: a stop leaves its lines in the run's message
// file before it ends the worker.
void run_program_worker() {
    const ProgramVariant& variant = KAJWIN::data().variant;
    try {
        variant.worker();
    } catch (const plat::WorkerStop& stop) {
        KAJAPP::write_to_message_file(KAJAPP::lines_of_stop(stop));
        if (variant.after_stop) variant.after_stop();
        throw;
    }
}
} // namespace

bool start_worker_thread() {
    KAJWIN::Module& win = KAJWIN::data();
    win.worker_handle = win.variant.worker ? plat::start_worker(run_program_worker) : 0;
    win.worker_id = win.worker_handle;
    if (win.worker_handle == 0) {
        plat::message_box(win.own_window, "Error creating thread", "WM_CREATE");
        // Nothing will run: end the program instead of waiting for a window that nobody closes.
        plat::record_outcome(plat::Outcome::StartupFailure);
        plat::post_message(win.own_window, plat::WM_DESTROY);
        return false;
    }
    return true;
}

void KAJAPPLAUNCHPROCESS() {
    start_worker_thread();
}

void KAJAPPSETRIVER(std::string_view text) {
    KAJAPP::set_text(module.river, text);
}
void KAJAPPSETREACH(std::string_view text) {
    KAJAPP::set_text(module.reach, text);
}
void KAJAPPSETRS(std::string_view text) {
    KAJAPP::set_text(module.river_station, text);
}
void KAJAPPSETNODETYPE(std::string_view text) {
    KAJAPP::set_text(module.node_type, text);
}
void KAJAPPSETPROFILE(std::string_view text) {
    KAJAPP::set_text(module.profile, text);
}
void KAJAPPSETPROFILEOPERATION(std::string_view text) {
    KAJAPP::set_text(module.profile_operation, text);
}

void KAJAPPSETSIMULATION(int current, int total) {
    if (KAJAPP::unseen(module.simulation)) return;
    // "current/total", set at every node.
    char text[32];
    char* end = std::to_chars(text, text + 12, current).ptr;
    *end++ = '/';
    end = std::to_chars(end, end + 12, total).ptr;
    KAJAPP::set_text(module.simulation, std::string_view(text, std::size_t(end - text)));
}

void KAJAPPSETPFPROGRESS(Real fraction) {
    KAJWINPAINTPROGRESS(module.pf_progress, fraction);
}
void KAJAPPSETSIMPROGRESS(Real fraction) {
    KAJWINPAINTPROGRESS(module.sim_progress, fraction);
}

void KAJAPPSETPROGRESS(Real fraction) {
    KAJWINPAINTPROGRESS(module.progress, fraction);
}

void KAJAPPWRITE(std::string_view text) {
    const std::string line = KAJAPP::trimmed(text.substr(0, 511));
    KAJAPP::last_lines.assign(1, line);
    if (!KAJWIN::attached()) {
        KAJAPP::lines_without_window.push_back(line);
        return;
    }
    plat::send_text(module.message_list, plat::LB_ADDSTRING, 0, line);
    if (module.message_set == 0) {
        const plat::LResult count = plat::send_message(module.message_list, plat::LB_GETCOUNT);
        plat::send_message(module.message_list, plat::LB_SETTOPINDEX, count - 1);
    } else {
        ++module.write_sets;
        plat::send_text(module.message_set, plat::WM_SETTEXT, 0,
                        KAJAPP::counter_text(module.write_sets));
    }
}

void KAJAPPLINES(int n, const Text<100>* lines) {
    if (n > 0) {
        KAJAPP::last_lines.clear();
        for (int i = 0; i < n; ++i) KAJAPP::last_lines.push_back(KAJAPP::trimmed(lines[i].view()));
    }
    if (!KAJWIN::attached()) {
        for (int i = 0; i < n; ++i)
            KAJAPP::lines_without_window.push_back(KAJAPP::trimmed(lines[i].view()));
        return;
    }
    for (int i = 0; i < n; ++i)
        plat::send_text(module.message_list, plat::LB_ADDSTRING, 0,
                        KAJAPP::trimmed(lines[i].view()));
    if (module.message_set == 0) {
        // Scroll so that the last line is the top visible item.
        const plat::LResult count = plat::send_message(module.message_list, plat::LB_GETCOUNT);
        plat::send_message(module.message_list, plat::LB_SETTOPINDEX, count - 1);
    } else {
        // The counter tells the caller how many sets of lines have been sent.
        ++module.message_sets;
        plat::send_text(module.message_set, plat::WM_SETTEXT, 0,
                        KAJAPP::counter_text(module.message_sets));
    }
}

void KAJAPPERROR(int n, const Text<100>* lines) {
    KAJAPPLINES(n, lines);
    std::vector<std::string> sent;
    for (int i = 0; i < n; ++i) sent.push_back(KAJAPP::trimmed(lines[i].view()));
    KAJAPPSTOP(std::move(sent));
}

void KAJAPPSTOP(std::vector<std::string> shown) {
    // With a caller, standard error carries a copy too: the run's end is then explained even
    // when the caller gave no message list.
    if (KAJWIN::attached() && !KAJWIN::data().standalone) {
        for (const std::string& l : shown) std::fprintf(stderr, "%s\n", l.c_str());
        std::fflush(stderr);
    }
    plat::stop_worker(plat::Outcome::FatalStop, std::move(shown));
}

void KAJAPPFINISHED(bool normal, std::string_view text) {
    const std::string finish =
        normal ? std::string(KAJWIN::data().variant.finish_text) : KAJAPP::trimmed(text);
    const plat::Outcome outcome = normal ? plat::Outcome::Normal : plat::Outcome::ErrorFinish;
    if (!KAJWIN::attached()) {
        if (normal) return;
        plat::stop_worker(outcome, {finish});
    }
    const KAJWIN::Module& win = KAJWIN::data();
    if (win.standalone) {
        if (normal) {
            plat::record_outcome(outcome);
            return;
        }
        // Without a caller the finish text has no field: the terminal shows it.
        if (!finish.empty()) {
            std::fprintf(stderr, "%s\n", finish.c_str());
            std::fflush(stderr);
        }
        plat::stop_worker(outcome, {finish});
    }
    plat::send_text(win.runnext, plat::WM_SETTEXT, 0, finish);
    plat::record_outcome(outcome);
    // The window procedure ends the worker while it waits in this send.
    plat::send_message(win.own_window, plat::WM_DESTROY);
    throw plat::WorkerStop{outcome, {finish}};
}
