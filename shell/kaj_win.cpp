#include "shell/kaj_win.hpp"

#include "platform/caller_link.hpp"
#include "platform/terminal_display.hpp"
#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_app.hpp"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace KAJWIN {

namespace {

Module module;
// The caller link and the terminal display this layer installs (tests may install their own).
std::unique_ptr<plat::LineProtocolTransport> protocol;
std::unique_ptr<plat::TerminalDisplay> display;
// The worker paints bars while the loop's thread may repaint them.
std::mutex paint_mutex;

// How long the end of the program waits for the worker to leave its last send or computation
// before the process ends without it.
constexpr double WORKER_END_WAIT = 1.0;
// How long the end of the program gives the end routines and the closing of the units.
constexpr double CLOSE_WAIT = 10.0;
constexpr std::size_t MAX_ARGUMENT = 512;

// A run ended by a run-time error or a signal says so in its message file as well.
void write_end_of_run_line() {
    const std::string line = plat::end_of_run_line();
    if (!line.empty()) KAJAPP::write_to_message_file({line});
}

// Runs the end routines (the HDF5 output) and closes every unit, on a thread of its own: a
// worker left behind may hold a lock they need. False when they did not end within the wait;
// the program then ends without them rather than waiting forever.
bool close_files_within(double seconds) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    try {
        std::thread([done] {
            write_end_of_run_line();
            plat::run_program_end_routines();
            rt::close_all_units();
            std::lock_guard lock(done->mutex);
            done->done = true;
            done->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        write_end_of_run_line();
        plat::run_program_end_routines();
        rt::close_all_units();
        return true;
    }
    std::unique_lock lock(done->mutex);
    return done->cv.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return done->done; });
}

std::string fraction_text(Real fraction) {
    char buffer[64];
    std::to_chars_result r{};
    switch (module.variant.fraction_bytes) {
    case 4:
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(fraction));
        break;
    case 8:
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(fraction));
        break;
    default:
        r = std::to_chars(buffer, buffer + sizeof buffer, fraction);
        break;
    }
    return std::string(buffer, r.ptr);
}

// A free-format decimal integer, as a list-directed read takes it: leading blanks, an optional
// sign and digits, ended by the end of the text, a blank, a comma or a slash. A comma or slash
// before any digit is a null value (0).
std::int32_t read_integer(std::string_view argument, std::string_view rest) {
    auto fail = [&]() -> std::int32_t {
        throw CommandLineError("the command-line item \"" + std::string(argument) +
                               "\" does not hold a decimal integer");
    };
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i == rest.size()) return fail();
    if (rest[i] == ',' || rest[i] == '/') return 0;
    bool negative = false;
    if (rest[i] == '+' || rest[i] == '-') negative = rest[i++] == '-';
    std::int64_t value = 0;
    const std::size_t first_digit = i;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        value = value * 10 + (rest[i] - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return fail();
    }
    if (i == first_digit) return fail();
    if (i < rest.size() && rest[i] != ' ' && rest[i] != '\t' && rest[i] != ',' && rest[i] != '/')
        return fail();
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return fail();
    return static_cast<std::int32_t>(value);
}

} // namespace

// Draws bar b of the stand-alone window; a repaint draws the fraction last drawn, read under
// the same lock as the drawing, since the worker may paint the bar meanwhile.
void paint_bar(plat::Handle b, Real fraction, bool repaint) {
    if (b < 1 || b > module.bar_count) return;
    {
        std::lock_guard lock(paint_mutex);
        Bar& bar = module.bars(b);
        if (repaint) fraction = bar.fraction;
        KAJWINRECTANGLE(bar.left, bar.top, bar.right, bar.bottom);
        const int x0 = bar.left + 1;
        const int y0 = bar.top + 1;
        const int inner_width = bar.right - bar.left - 2;
        const int inner_height = bar.bottom - bar.top - 2;
        if (fraction < bar.fraction) {
            plat::select_object(module.dc, module.grey_pen);
            plat::select_object(module.dc, module.grey_brush);
            plat::rectangle(module.dc, x0, y0, x0 + inner_width, y0 + inner_height);
        }
        bar.fraction = fraction;
        // The fill stays inside the bar whatever the fraction (beyond 0..1, or not a number).
        Real shown = fraction;
        if (std::isnan(shown) || shown < 0) shown = 0;
        if (shown > 1) shown = 1;
        const int filled = static_cast<int>(static_cast<Real>(inner_width) * shown);
        plat::select_object(module.dc, module.blue_pen);
        plat::select_object(module.dc, module.blue_brush);
        plat::rectangle(module.dc, x0, y0, x0 + filled, y0 + inner_height);
    }
    plat::report_progress(b, static_cast<double>(fraction));
}

std::string_view short_program_name() {
    std::string_view name = plat::program_name();
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    return name.empty() ? module.variant.class_name : name;
}

namespace {

// A start-up failure: the message on standard error, the status of a failed start.
int startup_failure(const std::string& message) {
    if (!message.empty()) {
        const std::string_view name = short_program_name();
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(),
                     message.c_str());
        std::fflush(stderr);
    }
    plat::record_outcome(plat::Outcome::StartupFailure);
    return plat::exit_status();
}

// A caller key: a letter, then letters, digits or underscores.
bool is_key_name(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
    for (const char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// "key=...": an item of the caller's keys, whatever follows the '='.
bool is_key_item(std::string_view argument) {
    const std::size_t eq = argument.find('=');
    return eq != std::string_view::npos && is_key_name(argument.substr(0, eq));
}

// The placeholders of a usage line ("<input file>").
std::vector<std::string_view> usage_placeholders(std::string_view usage) {
    std::vector<std::string_view> out;
    for (std::size_t open = usage.find('<'); open != std::string_view::npos;
         open = usage.find('<', open + 1)) {
        const std::size_t close = usage.find('>', open);
        if (close == std::string_view::npos) break;
        out.push_back(usage.substr(open, close + 1 - open));
    }
    return out;
}

// The argument that holds the short option `letter` at fault, named whole ("-draft.g01", not
// "-d"). The options are judged in their order and only -h is known, so it is the first
// argument before a "--" that starts with one '-' and holds a letter other than h.
std::string short_option_at_fault(const std::vector<std::string>& arguments, int letter) {
    for (const std::string& a : arguments) {
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-' || a[1] == '-') continue;
        if (a.find_first_not_of('h', 1) != std::string::npos) return a;
    }
    return std::string("-") + static_cast<char>(letter);
}

} // namespace

CommandLineCheck check_command_line(const ProgramVariant& variant, std::string_view program,
                                    const std::vector<std::string>& arguments) {
    using Request = CommandLineCheck::Request;
    const std::string name(program);
    const std::string usage = "usage: " + name + " " + std::string(variant.usage);
    const auto refused = [&](const std::string& why) {
        return CommandLineCheck{Request::Refused, why + "\n" + usage, {}};
    };

    // The options, wherever they stand, up to a "--" that ends them: what follows it is taken
    // as it stands, so that a file whose name starts with '-' can still be given.
    enum : int { HELP = 'h', VERSION = 1000 };
    static const option options[] = {{"help", no_argument, nullptr, HELP},
                                     {"version", no_argument, nullptr, VERSION},
                                     {nullptr, 0, nullptr, 0}};
    std::vector<std::string> words{name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    bool help = false, version = false;
    std::string fault;
    // The parser keeps its place between calls: optind 0 starts it afresh; it reports nothing
    // itself, the refusal below names the argument.
    optind = 0;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv.data(), "h", options, nullptr)) != -1;) {
        if (c == HELP) {
            help = true;
        } else if (c == VERSION) {
            version = true;
        } else if (fault.empty()) {
            // A long option at fault is the argument just passed (an unknown one, or one given a
            // value it does not take); a short one is named by the argument that holds it.
            const std::string last = optind > 0 ? argv[std::size_t(optind - 1)] : "";
            const std::string text =
                last.rfind("--", 0) == 0 ? last : short_option_at_fault(arguments, optopt);
            const std::size_t eq = text.find('=');
            const std::string option_name = text.substr(0, eq);
            const bool known = option_name.size() > 2 && text.rfind("--", 0) == 0 &&
                               (std::string_view("--help").starts_with(option_name) ||
                                std::string_view("--version").starts_with(option_name));
            fault = known && eq != std::string::npos
                        ? "option \"" + option_name + "\" takes no value (\"" + text + "\")"
                        : "unknown option \"" + text + "\"";
            // More than one letter after a single '-' is more likely a file's name.
            if (text.size() > 2 && text[1] != '-')
                fault += ": a file whose name starts with '-' is given after \"--\" (-- " + text +
                         ")";
        }
    }
    std::vector<std::string> operands;
    for (int i = optind; i < argc; ++i) operands.emplace_back(argv[static_cast<std::size_t>(i)]);

    if (help)
        return {Request::Help,
                usage + "\n\n" + std::string(variant.summary) + "\n\n" +
                    "  key=handle   a control of the calling program that receives the run's\n"
                    "               messages (see \"The caller protocol\" in the README)\n"
                    "  -h, --help   show this text\n"
                    "  --version    show the version\n"
                    "  --           ends the options: a file name after it may start with '-'\n",
                {}};
    if (version) return {Request::Version, name + " " + std::string(variant.version) + "\n", {}};
    if (!fault.empty()) return refused(fault);

    std::string own_arguments;
    for (const std::string_view p : usage_placeholders(variant.usage))
        own_arguments += (own_arguments.empty() ? "" : " ") + std::string(p);
    // The leading operands that are not caller keys are the program's own.
    std::size_t own = 0;
    while (own < operands.size() && !is_key_item(operands[own])) ++own;
    if (own < variant.required_arguments) {
        // A file name after the keys: the keys stand where the program's own arguments belong.
        for (std::size_t i = own; i < operands.size(); ++i)
            if (!is_key_item(operands[i]))
                return refused("\"" + operands[i] + "\" follows the key=handle item \"" +
                               operands[own] + "\": " + own_arguments +
                               (variant.required_arguments > 1 ? " come" : " comes") + " first");
        if (own == 0) return refused("no input file given");
        const auto placeholders = usage_placeholders(variant.usage);
        return refused("missing argument " + (own < placeholders.size()
                                                  ? std::string(placeholders[own])
                                                  : std::to_string(own + 1)));
    }
    for (std::size_t i = variant.required_arguments; i < operands.size(); ++i) {
        const std::string& a = operands[i];
        if (!is_key_item(a))
            return refused("unexpected argument \"" + a + "\": only key=handle items may follow " +
                           own_arguments);
        // A handle is a decimal integer; a key with nothing after it is ignored.
        const std::string_view value = std::string_view(a).substr(a.find('=') + 1);
        if (value.empty()) continue;
        try {
            read_integer(a, value);
        } catch (const CommandLineError& e) {
            return refused(e.what());
        }
    }
    return {Request::Run, {}, std::move(operands)};
}

Module& data() {
    return module;
}

void reset() {
    if (plat::caller_transport() == protocol.get()) plat::set_caller_transport(nullptr);
    if (plat::control_observer() == display.get()) plat::set_control_observer(nullptr);
    protocol.reset();
    display.reset();
    plat::reset_windows();
    plat::reset_drawing();
    plat::reset_worker_state();
    module = Module{};
}
namespace {
rt::ModuleReset registered{reset};
}

bool attached() {
    return module.initialized;
}

bool own_status_shown() {
    if (!module.standalone) return false;
    const plat::ControlObserver* observer = plat::control_observer();
    if (observer == nullptr) return false;
    return observer != display.get() || display->live();
}

void apply_fp_trap_rule() {
    if (plat::arguments().size() == module.variant.trap_argument_count) plat::enable_fp_traps();
}

} // namespace KAJWIN

using KAJWIN::module;

int WinMain(const ProgramVariant& variant, int argc, char** argv) {
    plat::set_arguments(argc, argv);
    module.variant = variant;
    // Help, version and a command line the program does not understand are answered before
    // anything is opened or created.
    const KAJWIN::CommandLineCheck check =
        KAJWIN::check_command_line(variant, KAJWIN::short_program_name(), plat::arguments());
    switch (check.request) {
    case KAJWIN::CommandLineCheck::Request::Run:
        // The program reads its arguments as the parser left them: without the "--".
        plat::set_arguments(check.operands);
        break;
    case KAJWIN::CommandLineCheck::Request::Refused:
        return KAJWIN::startup_failure(check.text);
    case KAJWIN::CommandLineCheck::Request::Help:
    case KAJWIN::CommandLineCheck::Request::Version:
        std::fputs(check.text.c_str(), stdout);
        std::fflush(stdout);
        return std::ferror(stdout) ? 1 : 0;
    }
    plat::install_signal_handlers();

    // Instance and module handles only identify the program; the own window does not exist yet.
    module.instance = 1;
    module.module_handle = 1;
    module.own_window = 0;

    const std::string class_name(variant.class_name);
    if (!plat::register_class(class_name, MainWndProc, plat::CS_HREDRAW | plat::CS_VREDRAW)) {
        plat::message_box(0, "Error initializing application", "Error");
        return KAJWIN::startup_failure("");
    }
    module.own_window = plat::create_window(class_name, class_name, plat::WS_OVERLAPPEDWINDOW,
                                            plat::CW_USEDEFAULT, 0, plat::CW_USEDEFAULT, 0, 0);
    if (module.own_window == 0) {
        plat::message_box(0, "Error initializing application", "Error");
        return KAJWIN::startup_failure("");
    }
    module.dc = plat::get_dc(module.own_window);

    try {
        KAJWININITIALIZE();
    } catch (const KAJWIN::CommandLineError& e) {
        return KAJWIN::startup_failure(e.what());
    }

    plat::Message message;
    while (plat::get_message(message)) plat::dispatch_message(message);

    // The worker is leaving its last send, or still computing after an interrupt: let it reach
    // its root so that nothing writes while the program ends.
    // A worker stopped by a trap never ends by itself.
    const bool worker_stopped =
        !plat::worker_parked() && plat::wait_worker(KAJWIN::WORKER_END_WAIT);
    if (plat::ControlObserver* o = plat::control_observer()) o->finish();
    const int status = plat::exit_status();
    // Files are left as the run wrote them, with their buffered records written out, as at any
    // end of a process (the unit table serialises this with a worker still writing); files a
    // run writes until it closes them are given up, and the end routines close the HDF5 output.
    const bool closed = KAJWIN::close_files_within(KAJWIN::CLOSE_WAIT);
    if (!closed) {
        std::fprintf(stderr, "The output files could not be closed within %.0f seconds\n",
                     KAJWIN::CLOSE_WAIT);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (!worker_stopped || !closed) std::_Exit(status);
    return status;
}

plat::LResult MainWndProc(const plat::Message& message) {
    switch (message.code) {
    case plat::WM_DESTROY:
        if (module.worker_handle != 0) plat::terminate_worker();
        KAJWINCLEANUP();
        plat::post_quit_message(0);
        return 0;
    case plat::WM_PAINT:
        // Each bar again with the fraction last drawn.
        for (int i = 1; i <= module.bar_count; ++i) KAJWIN::paint_bar(i, 0, true);
        return plat::def_window_proc(message);
    default:
        return plat::def_window_proc(message);
    }
}

void KAJWININITIALIZE() {
    module.runnext = KAJWINFINDHWNDONCMDLINE("runnext=");
    module.callingproc = KAJWINFINDHWNDONCMDLINE("callingproc=");
    if (!module.variant.extra_key.empty())
        module.extra_handle = KAJWINFINDHWNDONCMDLINE(module.variant.extra_key);
    module.standalone = module.runnext == 0;

    module.resolution_x = plat::get_device_caps(module.dc, plat::LOGPIXELSX);
    module.resolution_y = plat::get_device_caps(module.dc, plat::LOGPIXELSY);
    module.client_width = static_cast<int>(module.resolution_x * KAJWIN::CLIENT_WIDTH_FACTOR);
    module.client_height = static_cast<int>(module.resolution_y * module.variant.height_factor);

    module.blue_brush = plat::create_solid_brush(plat::rgb(0, 0, 255));
    module.grey_brush = plat::create_solid_brush(plat::rgb(192, 192, 192));
    module.blue_pen = plat::create_pen(1, plat::rgb(0, 0, 255));
    module.grey_pen = plat::create_pen(1, plat::rgb(192, 192, 192));
    module.dark_grey_pen = plat::create_pen(1, plat::rgb(128, 128, 128));
    module.white_pen = plat::create_pen(1, plat::rgb(255, 255, 255));

    // Messages to the caller's controls go out in the line protocol on standard output. A handle
    // given without "runnext=" is still a caller's control and is served the same way.
    if (plat::caller_transport() == nullptr) {
        KAJWIN::protocol = std::make_unique<plat::LineProtocolTransport>(1);
        plat::set_caller_transport(KAJWIN::protocol.get());
    }

    if (module.standalone) {
        if (plat::control_observer() == nullptr) {
            std::FILE* lines = module.display_lines ? module.display_lines : stdout;
            std::FILE* status = module.display_status ? module.display_status : stderr;
            const bool live = module.display_live || isatty(fileno(status)) != 0;
            KAJWIN::display = std::make_unique<plat::TerminalDisplay>(lines, status, live);
            plat::set_control_observer(KAJWIN::display.get());
        }
        const int cx = module.client_width + 2 * plat::get_system_metrics(plat::SM_CXBORDER);
        const int cy = module.client_height + plat::get_system_metrics(plat::SM_CYCAPTION) +
                       plat::get_system_metrics(plat::SM_CYBORDER);
        const int x = static_cast<int>((plat::get_system_metrics(plat::SM_CXSCREEN) - cx) * 0.5);
        const int y = static_cast<int>((plat::get_system_metrics(plat::SM_CYSCREEN) - cy) * 0.5);
        plat::set_window_pos(module.own_window, x, y, cx, cy, plat::SWP_SHOWWINDOW);
    } else {
        // The caller learns the program's window, and can end the program by destroying it.
        plat::send_text(module.callingproc, plat::WM_SETTEXT, 0, std::to_string(module.own_window));
    }
    module.initialized = true;

    if (module.variant.app_initialize) module.variant.app_initialize();
    if (module.variant.app_launch) module.variant.app_launch();
}

void KAJWINCLEANUP() {
    if (module.dc != 0) {
        plat::select_object(module.dc, plat::get_stock_object(plat::BLACK_PEN));
        plat::select_object(module.dc, plat::get_stock_object(plat::NULL_BRUSH));
        plat::select_object(module.dc, plat::get_stock_object(plat::SYSTEM_FONT));
    }
    for (plat::GdiObject* o : {&module.blue_brush, &module.grey_brush, &module.blue_pen,
                               &module.grey_pen, &module.dark_grey_pen, &module.white_pen}) {
        if (*o != 0) plat::delete_object(*o);
        *o = 0;
    }
}

void KAJWINRECTANGLE(int left, int top, int right, int bottom) {
    // Dark left and top edges, light right and bottom edges: a sunken frame.
    plat::select_object(module.dc, module.dark_grey_pen);
    plat::move_to(module.dc, left, bottom);
    plat::line_to(module.dc, left, top);
    plat::line_to(module.dc, right, top);
    plat::select_object(module.dc, module.white_pen);
    plat::line_to(module.dc, right, bottom);
    plat::line_to(module.dc, left, bottom);
}

std::int32_t KAJWINFINDHWNDONCMDLINE(std::string_view key) {
    if (key.empty()) return 0;
    for (const std::string& full : plat::arguments()) {
        const std::string_view argument = std::string_view(full).substr(0, KAJWIN::MAX_ARGUMENT);
        // Only an argument longer than its key matches: "runnext=" alone is not an item.
        if (full.size() > key.size() && argument.substr(0, key.size()) == key) {
            const std::string_view rest =
                std::string_view(full).substr(key.size(), KAJWIN::MAX_ARGUMENT);
            return KAJWIN::read_integer(full, rest);
        }
    }
    return 0;
}

plat::Handle KAJWINCAPTION(std::string_view key, int x, int y, int width, int height,
                           std::string_view caption) {
    if (const std::int32_t caller = KAJWINFINDHWNDONCMDLINE(key); caller != 0) return caller;
    if (module.own_window == 0) return 0;
    return plat::create_window("STATIC", caption,
                               plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_CLIPSIBLINGS, x, y,
                               width, height, module.own_window);
}

plat::Handle KAJWINLIST(std::string_view key, int x, int y, int width, int height) {
    if (const std::int32_t caller = KAJWINFINDHWNDONCMDLINE(key); caller != 0) return caller;
    if (module.own_window == 0) return 0;
    return plat::create_window("LISTBOX", "",
                               plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_CLIPSIBLINGS |
                                   plat::WS_BORDER | plat::WS_VSCROLL,
                               x, y, width, height, module.own_window);
}

plat::Handle KAJWINPROGRESS(std::string_view key, int x, int y, int width, int height) {
    // With a caller, the bar is the caller's field, or none: the program's own window is hidden,
    // and a bar number must never be taken for a caller's handle.
    if (!module.standalone) return KAJWINFINDHWNDONCMDLINE(key);
    // Stand-alone, the bar is always the program's own (a handle from the command line is not a
    // bar number), and the table has room for MAX_BARS.
    if (module.bar_count >= KAJWIN::MAX_BARS) return 0;
    ++module.bar_count;
    KAJWIN::Bar& bar = module.bars(module.bar_count);
    bar.left = x;
    bar.top = y;
    bar.right = x + width;
    bar.bottom = y + height;
    bar.fraction = 0;
    return module.bar_count;
}

void KAJWINPAINTPROGRESS(plat::Handle handle, Real fraction) {
    if (!module.initialized) return;
    if (!module.standalone) {
        // A progress field whose key the caller did not give is 0: no text is made for it.
        if (handle != 0) plat::send_text(handle, plat::WM_SETTEXT, 0, KAJWIN::fraction_text(fraction));
        return;
    }
    // A bar that no status block shows is not drawn (a repaint draws the fraction last drawn).
    if (!KAJWIN::own_status_shown()) return;
    KAJWIN::paint_bar(handle, fraction, false);
}
