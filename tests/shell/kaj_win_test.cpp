// The window layer: the command-line scan, the stand-alone window, the drawing of progress bars
// and the per-program variants.
#include "program_harness.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using harness::Attached;

TEST(CommandLineScan, KeysAndValues) {
    struct Case {
        std::vector<std::string> args;
        std::string key;
        std::optional<std::int32_t> value; // nullopt: a start-up failure
    };
    const Case cases[] = {
        {{"in.g01"}, "runnext=", 0},
        {{"in.g01", "runnext=4711"}, "runnext=", 4711},
        {{"in.g01", "runnext=0"}, "runnext=", 0},
        {{"in.g01", "runnext="}, "runnext=", 0}, // the key alone is not an item
        {{"in.g01", "runnext=", "runnext=7"}, "runnext=", 7},
        {{"in.g01", "RUNNEXT=5"}, "runnext=", 0},              // case matters
        {{"in.g01", "runnext=5", "runnext=6"}, "runnext=", 5}, // the first counts
        {{"in.g01", "xrunnext=5"}, "runnext=", 0},             // a key begins its argument
        {{"in.g01", "msg=30", "msgset=31"}, "msgset=", 31},
        {{"in.g01", "msgset=31", "msg=30"}, "msg=", 30}, // "msgset=" does not begin with "msg="
        {{"in.g01", "runnext= 12"}, "runnext=", 12},     // free format: leading blanks
        {{"in.g01", "runnext=+12"}, "runnext=", 12},
        {{"in.g01", "runnext=-3"}, "runnext=", -3},
        {{"in.g01", "runnext=12,5"}, "runnext=", 12},
        {{"in.g01", "runnext=12 junk"}, "runnext=", 12},
        {{"in.g01", "runnext=/"}, "runnext=", 0}, // a null value
        {{"in.g01", "runnext=2147483647"}, "runnext=", 2147483647},
        {{"in.g01", "runnext=-2147483648"}, "runnext=", -2147483647 - 1},
        {{"in.g01", "runnext=2147483648"}, "runnext=", std::nullopt},
        {{"in.g01", "runnext=12ab"}, "runnext=", std::nullopt},
        {{"in.g01", "runnext=0x10"}, "runnext=", std::nullopt},
        {{"in.g01", "runnext=1.5"}, "runnext=", std::nullopt},
        {{"in.g01", "runnext=  "}, "runnext=", std::nullopt},
        {{"in.g01", "runnext=-"}, "runnext=", std::nullopt},
        {{"in.g01", "runnext=5"}, "", 0}, // an empty key finds nothing
    };
    for (const auto& c : cases) {
        plat::set_arguments(c.args);
        std::optional<std::int32_t> got;
        try {
            got = KAJWINFINDHWNDONCMDLINE(c.key);
        } catch (const KAJWIN::CommandLineError& e) {
            EXPECT_NE(std::string(e.what()).find(c.args.back()), std::string::npos)
                << "the message names the item";
        }
        EXPECT_EQ(got, c.value) << c.args.back() << " / " << c.key;
    }
    plat::set_arguments({});
}

TEST(CommandLineCheck, RunHelpVersionOrRefusal) {
    using Request = KAJWIN::CommandLineCheck::Request;
    ProgramVariant two;
    two.required_arguments = 2;
    two.usage = "<table file> <extension> [key=handle ...]";
    two.version = "Version 9";
    two.summary = "Does a thing.";
    struct Case {
        std::vector<std::string> args;
        Request request;
        std::string says; // a part of the text
    };
    const Case cases[] = {
        {{"t.c01", "u01"}, Request::Run, ""},
        {{"t.c01", "u01", "runnext=5", "msg=", "status=-2"}, Request::Run, ""},
        {{"t.c01", "u01", "unknownkey=7"}, Request::Run, ""}, // a key of another program
        {{"t.c01", "u01", "--help"}, Request::Help, "usage: prog <table file> <extension>"},
        {{"-h"}, Request::Help, "Does a thing."},
        {{"t.c01", "--version"}, Request::Version, "prog Version 9\n"},
        {{}, Request::Refused, "no input file given\nusage: prog <table file>"},
        {{"runnext=5"}, Request::Refused, "no input file given"},
        {{"t.c01"}, Request::Refused, "missing argument <extension>\nusage: prog"},
        {{"t.c01", "runnext=5"}, Request::Refused, "missing argument <extension>"},
        {{"t.c01", "u01", "foo"},
         Request::Refused,
         "unexpected argument \"foo\": only key=handle items may follow <table file> "
         "<extension>\nusage: prog"},
        {{"t.c01", "u01", "runnext=12ab"},
         Request::Refused,
         "\"runnext=12ab\" does not hold a decimal integer\nusage:"},
        {{"t.c01", "u01", "=5"}, Request::Refused, "unexpected argument \"=5\""},
        {{"t.c01", "u01", "-v"}, Request::Refused, "unknown option \"-v\"\nusage"},
        // A name starting with '-' is blamed whole, not by its first letter, with the way to
        // give it; so is a group of letters, even one led by the known h.
        {{"-draft.c01", "u01"},
         Request::Refused,
         "unknown option \"-draft.c01\": a file whose name starts with '-' is given after "
         "\"--\" (-- -draft.c01)\nusage"},
        {{"t.c01", "-u01"}, Request::Refused, "unknown option \"-u01\": a file whose"},
        {{"t.c01", "-hx", "u01"}, Request::Help, "usage: prog"},
        {{"-x", "-draft.c01", "u01"}, Request::Refused, "unknown option \"-x\"\nusage"},
        {{"t.c01", "--", "-x", "-draft"}, Request::Refused, "unexpected argument \"-draft\""},
        {{"--verbose", "u01"}, Request::Refused, "unknown option \"--verbose\""},
        // The option is at fault, not the files after it.
        {{"--verbose", "t.c01", "u01"}, Request::Refused, "unknown option \"--verbose\"\nusage"},
        {{"t.c01", "-xh"}, Request::Help, "usage: prog"}, // help wins, wherever it stands
        {{"t.c01", "u01", "--help=2"}, Request::Refused, "option \"--help\" takes no value"},
        {{"--vers"}, Request::Version, "prog Version 9\n"}, // an unambiguous abbreviation
        // "--" ends the options: a name starting with '-' is a file, and "--help" after it too.
        {{"--", "-t.c01", "u01"}, Request::Run, ""},
        {{"t.c01", "u01", "--", "--help"}, Request::Refused, "unexpected argument \"--help\""},
        {{"runnext=5", "t.c01", "u01"},
         Request::Refused,
         "\"t.c01\" follows the key=handle item \"runnext=5\": <table file> <extension> come "
         "first"},
    };
    for (const auto& c : cases) {
        const KAJWIN::CommandLineCheck got = KAJWIN::check_command_line(two, "prog", c.args);
        std::string args;
        for (const auto& a : c.args) args += a + " ";
        EXPECT_EQ(got.request, c.request) << args;
        EXPECT_NE(got.text.find(c.says), std::string::npos) << args << "\n" << got.text;
    }
    // A run reads its arguments without the "--", in their order.
    EXPECT_EQ(
        KAJWIN::check_command_line(two, "prog", {"t.c01", "--", "-u01", "runnext=1"}).operands,
        (std::vector<std::string>{"t.c01", "-u01", "runnext=1"}));
    // The steady variant takes one input file: a second plain argument is refused, a key is not.
    EXPECT_EQ(KAJWIN::check_command_line(steady_variant(), "steady", {"m.g01", "foo"}).request,
              Request::Refused);
    EXPECT_EQ(
        KAJWIN::check_command_line(steady_variant(), "steady", {"m.g01", "runnext=3"}).request,
        Request::Run);
}

TEST(StandAloneWindow, CentredWithTheVariantsSize) {
    struct Case {
        double height_factor;
        int client_height, outer_height, y;
    };
    // 96 pixels per inch, borders 1, caption 20, screen 1920 x 1080; width 5 inches.
    const Case cases[] = {{2.0, 192, 213, 433}, {3.0, 288, 309, 385}, {1.2, 115, 136, 472}};
    for (const auto& c : cases) {
        ProgramVariant v = steady_variant();
        v.height_factor = c.height_factor;
        const Attached a({"in.g01"}, v);
        const auto& m = KAJWIN::data();
        EXPECT_TRUE(m.standalone);
        EXPECT_EQ(m.client_width, 480);
        EXPECT_EQ(m.client_height, c.client_height);
        const auto w = plat::window_info(m.own_window);
        EXPECT_TRUE(w->visible);
        EXPECT_EQ(w->width, 482);
        EXPECT_EQ(w->height, c.outer_height);
        EXPECT_EQ(w->x, 719);
        EXPECT_EQ(w->y, c.y);
        EXPECT_TRUE(a.rec.all_sends().empty()) << "stand-alone: no handshake";
    }
}

TEST(StandAloneWindow, FieldsAndCaptionsInBindingOrder) {
    const Attached a({"in.g01"});
    std::vector<std::string> statics;
    std::vector<std::string> classes;
    for (plat::Handle h : plat::child_windows(KAJWIN::data().own_window)) {
        const auto w = plat::window_info(h);
        classes.push_back(w->class_name);
        if (w->class_name == "STATIC") statics.push_back(w->text);
    }
    EXPECT_EQ(statics,
              (std::vector<std::string>{"River:", "", "Reach:", "", "RS:", "", "Node Type:", "",
                                        "Profile:", "", "", "Simulation:", ""}));
    EXPECT_EQ(classes.back(), "LISTBOX");
    const auto list = plat::window_info(KAJAPP::data().message_list);
    EXPECT_EQ(list->x, 10);
    EXPECT_EQ(list->y, 140);
    EXPECT_EQ(list->width, 550);
    EXPECT_EQ(list->height, 100);
    EXPECT_EQ(KAJWIN::data().bar_count, 2);
    EXPECT_EQ(KAJWIN::data().bars(2).top, 100);
    EXPECT_EQ(KAJWIN::data().bars(2).right, 550);
}

TEST(UserInterfaceMode, TheHandshakeAndTheExtraKey) {
    ProgramVariant v = steady_variant();
    v.extra_key = "threadproc=";
    const Attached a({"in.g01", "runnext=11", "callingproc=12", "threadproc=13"}, v);
    const auto& m = KAJWIN::data();
    EXPECT_FALSE(m.standalone);
    EXPECT_EQ(m.runnext, 11);
    EXPECT_EQ(m.extra_handle, 13);
    EXPECT_FALSE(plat::window_info(m.own_window)->visible);
    EXPECT_EQ(a.sends(),
              (std::vector<std::string>{"12\tWM_SETTEXT\t" + std::to_string(m.own_window)}));
}

namespace {
using plat::DrawOp;

// What painting bar 1 (200, 60)-(550, 80) must draw: its sunken frame (dark grey 808080 left
// and top, white right and bottom), a grey (c0c0c0) clear when asked, and the blue fill (colour
// words are 0x00bbggrr) of the given width.
std::vector<std::string> expected_paint(bool clear, int fill) {
    std::vector<std::string> ops = {
        "line 200,80-200,60 pen 808080", "line 200,60-550,60 pen 808080",
        "line 550,60-550,80 pen ffffff", "line 550,80-200,80 pen ffffff"};
    if (clear) ops.push_back("rect 201,61-549,79 pen c0c0c0 brush c0c0c0");
    ops.push_back("rect 201,61-" + std::to_string(201 + fill) + ",79 pen ff0000 brush ff0000");
    return ops;
}

std::vector<std::string> drawn() {
    std::vector<std::string> out;
    char buffer[128];
    for (const DrawOp& op : plat::drawing_record()) {
        if (op.kind == DrawOp::Kind::Line)
            std::snprintf(buffer, sizeof buffer, "line %d,%d-%d,%d pen %x", op.x0, op.y0, op.x1,
                          op.y1, op.pen);
        else
            std::snprintf(buffer, sizeof buffer, "rect %d,%d-%d,%d pen %x brush %x", op.x0, op.y0,
                          op.x1, op.y1, op.pen, op.brush);
        out.push_back(buffer);
    }
    plat::clear_drawing_record();
    return out;
}
} // namespace

TEST(ProgressBar, FrameClearAndFillStayInsideTheBar) {
    const Attached a({"in.g01"}, steady_variant(), true);
    drawn();
    struct Case {
        Real fraction;
        bool clear;
        int fill; // inner width 348
    };
    const Case cases[] = {
        {static_cast<Real>(0.5), false, 174},
        {static_cast<Real>(0.25), true, 87}, // smaller than the last: cleared first
        {static_cast<Real>(0.25), false, 87},
        {static_cast<Real>(1.5), false, 348}, // beyond 1: the fill stops at the bar's end
        {static_cast<Real>(-0.5), true, 0},   // below 0: nothing filled
        {std::numeric_limits<Real>::quiet_NaN(), false, 0},
        {0, false, 0},
    };
    for (const auto& c : cases) {
        KAJWINPAINTPROGRESS(1, c.fraction);
        EXPECT_EQ(drawn(), expected_paint(c.clear, c.fill)) << c.fraction;
    }
    // Bar numbers outside the table draw nothing.
    for (plat::Handle bar : {0, 3, 10, 11, -5, 4711}) {
        KAJWINPAINTPROGRESS(bar, static_cast<Real>(0.5));
        EXPECT_TRUE(drawn().empty()) << bar;
    }
}

TEST(ProgressBar, ABarThatNoStatusBlockShowsIsNotDrawn) {
    const Attached a({"in.g01"}); // standard error no terminal: the block is not drawn
    drawn();
    KAJWINPAINTPROGRESS(1, static_cast<Real>(0.5));
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(KAJWIN::data().bars(1).fraction, 0);
}

TEST(ProgressBar, RepaintShowsTheLastFractionsAndTheTableHoldsTen) {
    // A caller's handle is not a bar number.
    const Attached a({"in.g01", "pfprog=77"}, steady_variant(), true);
    EXPECT_EQ(KAJAPP::data().pf_progress, 1);
    KAJAPPSETSIMPROGRESS(static_cast<Real>(0.5));
    drawn();
    plat::Message paint;
    paint.window = KAJWIN::data().own_window;
    paint.code = plat::WM_PAINT;
    MainWndProc(paint);
    const auto ops = drawn();
    ASSERT_EQ(ops.size(), 10u) << "frame and fill of both bars";
    EXPECT_EQ(ops[9], "rect 201,101-375,119 pen ff0000 brush ff0000");
    for (int i = 3; i <= KAJWIN::MAX_BARS; ++i) EXPECT_EQ(KAJWINPROGRESS("", 0, 0, 10, 10), i);
    EXPECT_EQ(KAJWINPROGRESS("", 0, 0, 10, 10), 0) << "no eleventh bar";
}

TEST(ProgressBar, FractionTextsToTheCaller) {
    struct Case {
        int bytes;
        Real fraction;
        std::string text;
    };
    const Case cases[] = {{0, static_cast<Real>(0.25), "0.25"},
                          {0, 0, "0"},
                          {0, -1, "-1"},
                          {0, 1, "1"},
                          {4, static_cast<Real>(0.1), "0.1"},
                          {0, static_cast<Real>(1.5), "1.5"}};
    for (const auto& c : cases) {
        ProgramVariant v = steady_variant();
        v.fraction_bytes = c.bytes;
        const Attached a({"in.g01", "runnext=11", "pfprog=28"}, v);
        KAJAPPSETPFPROGRESS(c.fraction);
        EXPECT_EQ(a.sends().back(), "28\tWM_SETTEXT\t" + c.text);
    }
}

TEST(WindowProcedure, DestroyReleasesTheDrawingObjectsAndQuits) {
    const Attached a({"in.g01"});
    EXPECT_EQ(plat::live_objects(), 6);
    plat::Message destroy;
    destroy.window = KAJWIN::data().own_window;
    destroy.code = plat::WM_DESTROY;
    MainWndProc(destroy); // no worker: nothing to terminate
    EXPECT_EQ(plat::live_objects(), 0);
    EXPECT_FALSE(plat::worker_terminated());
    plat::Message m;
    EXPECT_FALSE(plat::get_message(m));
    EXPECT_EQ(plat::quit_code(), 0);
}
