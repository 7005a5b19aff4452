// The programs' common entry, their window and its procedure, and MODKAJWIN: the caller's
// handles read from the command line, the stand-alone window's controls and progress bars.
//
// The programs differ only in the ProgramVariant they pass to WinMain: class name, stand-alone
// window height, an extra caller key, the width of progress fractions, the application unit's
// two start-up routines, the worker routine, the finish text and the argument-count rule of the
// floating-point traps.
#pragma once

#include "platform/drawing.hpp"
#include "platform/window.hpp"
#include "platform/worker.hpp"
#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/kaj_app.hpp"

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What sets one program apart in the common entry. A program names its own values (by
// designated initializers) and takes the rest as they stand here, which most programs share.
struct ProgramVariant {
    std::string_view class_name{}; // class name, window title and icon name ("KIROPROC")
    double height_factor = 2.0;    // stand-alone client height in units of the vertical resolution
    std::string_view extra_key{};  // a further caller key read at initialisation ("threadproc=")
    int fraction_bytes = 0;        // width of progress fractions sent as text; 0: the build's Real
    void (*app_initialize)() = nullptr;         // binds the fields (KAJAPPINITIALIZE)
    void (*app_launch)() = KAJAPPLAUNCHPROCESS; // starts the worker
    plat::WorkerRoutine worker = nullptr;       // the worker's routine (KIRO)
    std::string_view finish_text{};             // sent to the caller at a normal end
    std::size_t trap_argument_count = 2;        // exactly this many arguments unmask the traps
    std::size_t required_arguments = 1; // the leading arguments that are not key=handle items
    std::string_view usage = "<input file> [key=handle ...]";
    std::string_view version{}; // "Version 4.0 Beta"
    std::string_view summary{}; // what the program does, for --help
    // The unit of the run's own message file (the unsteady run's message file, the steady run's
    // log); 0: none. Whatever stops a run (a fatal stop, an error finish, a run-time error, a
    // signal) leaves its lines there too when the file is open.
    int message_unit = 0;
    // Run on the worker after a stop's lines are in the message file, before the stop ends the
    // worker (the unsteady run removes the files of a start that failed).
    void (*after_stop)() = nullptr;
};

// The entry of every program: returns the process exit status (see plat::exit_status).
int WinMain(const ProgramVariant& variant, int argc, char** argv);
plat::LResult MainWndProc(const plat::Message& message);

void KAJWININITIALIZE();
void KAJWINCLEANUP();
void KAJWINRECTANGLE(int left, int top, int right, int bottom);
// The decimal integer after `key` on the command line, or 0. A value that is not a decimal
// integer is a start-up failure (KAJWIN::CommandLineError).
std::int32_t KAJWINFINDHWNDONCMDLINE(std::string_view key);
plat::Handle KAJWINCAPTION(std::string_view key, int x, int y, int width, int height,
                           std::string_view caption);
plat::Handle KAJWINLIST(std::string_view key, int x, int y, int width, int height);
plat::Handle KAJWINPROGRESS(std::string_view key, int x, int y, int width, int height);
void KAJWINPAINTPROGRESS(plat::Handle handle, Real fraction);

namespace KAJWIN {

inline constexpr int MAX_BARS = 10;
inline constexpr double CLIENT_WIDTH_FACTOR = 5.0;

struct Bar {
    int left = 0, top = 0, right = 0, bottom = 0; // client pixels of the own window
    Real fraction = 0;                            // the fraction last drawn
};

struct Module {
    ProgramVariant variant;
    plat::Handle instance = 0;
    plat::Handle module_handle = 0;
    plat::Handle own_window = 0;
    plat::DeviceContext dc = 0;
    std::int32_t runnext = 0;
    std::int32_t callingproc = 0;
    std::int32_t extra_handle = 0; // the value of the variant's extra key
    bool standalone = false;
    bool initialized = false; // KAJWININITIALIZE has run: the window layer is attached
    int resolution_x = 0, resolution_y = 0;
    int client_width = 0, client_height = 0;
    plat::GdiObject blue_brush = 0, grey_brush = 0;
    plat::GdiObject blue_pen = 0, grey_pen = 0, dark_grey_pen = 0, white_pen = 0;
    plat::Handle worker_handle = 0;
    long worker_id = 0;
    int bar_count = 0;
    Fix1<Bar, MAX_BARS> bars;
    // Where the stand-alone display writes: list lines and the status block (nullptr: standard
    // output and standard error).
    std::FILE* display_lines = nullptr;
    std::FILE* display_status = nullptr;
    // Draws the status block on display_status even when it is not a terminal (tests).
    bool display_live = false;
};

Module& data();
// Back to the start state; also forgets the platform's windows and drawing objects (a
// registered module reset: reset_all_modules() calls it).
void reset();
// The window layer is running: fields are bound and sends reach windows.
bool attached();
// The program's own status texts and bars are seen: the program runs stand-alone and its status
// block is drawn (standard error is a terminal), or an observer of a test watches the controls.
// Otherwise nothing shows them, and the status setters neither build nor send their texts.
bool own_status_shown();
// Unmasks the floating-point traps when the command line has exactly the variant's count of
// arguments (the opening step of a run calls it on the worker thread).
void apply_fp_trap_rule();

// The program's name as the user called it, without its folder ("steady32").
std::string_view short_program_name();

// Draws bar b of the stand-alone window with `fraction`, or with the fraction last drawn when
// `repaint` (the window procedure's WM_PAINT).
void paint_bar(plat::Handle b, Real fraction, bool repaint);

// A command-line value that is not a decimal integer.
struct CommandLineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a command line asks of a program before anything is opened: a run, its help or version
// text (written to standard output, status 0), or nothing at all because it is not a command
// line the program understands (the message and the usage line on standard error, status 3).
// Options (-h, --help, --version) may stand anywhere before a "--", which ends them; the
// variant's leading operands are taken as they stand; every further one must be a caller key
// with a decimal handle, or nothing, after its '='. A refusal names the argument at fault.
struct CommandLineCheck {
    enum class Request { Run, Help, Version, Refused } request = Request::Run;
    std::string text; // the help or version text, or the refusal with the usage line
    std::vector<std::string> operands; // a run's arguments, the "--" left out
};
CommandLineCheck check_command_line(const ProgramVariant& variant, std::string_view program,
                                    const std::vector<std::string>& arguments);

} // namespace KAJWIN
