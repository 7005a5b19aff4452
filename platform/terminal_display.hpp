// The stand-alone program's window on a terminal. Lines added to a list box are written to the
// line stream (standard output) as they come. The static texts, in the order their controls were
// created (each caption before its field), and the progress bars form a status block (the texts
// in as many lines as the terminal's width needs, then the bars) that is redrawn in place on the
// status stream (standard error) when that stream is a terminal, and not drawn at all otherwise.
#pragma once

#include "platform/window.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class TerminalDisplay : public ControlObserver {
public:
    // live: draw the status block (the status stream is a terminal).
    TerminalDisplay(std::FILE* lines, std::FILE* status, bool live);

    void created(Handle h, std::string_view class_name, std::string_view text) override;
    void text_changed(Handle h, std::string_view text) override;
    void line_added(Handle h, std::string_view line) override;
    void progress(int bar, double fraction) override;
    // Draws the final status and leaves it on the screen.
    void finish() override;

    // The status block as it is drawn on a terminal `width` columns wide: the status items
    // ("River: Main") in as many lines as they need, then the bars' line when there are bars.
    std::vector<std::string> status_lines(std::size_t width = 1000) const;
    // The status block is drawn: what the static texts and the bars receive is seen.
    bool live() const { return live_; }

private:
    std::vector<std::string> items() const;                    // caller holds mutex_
    std::vector<std::string> compose(std::size_t width) const; // caller holds mutex_
    void redraw(bool force);                                   // caller holds mutex_
    void erase();                                              // caller holds mutex_

    std::FILE* lines_;
    std::FILE* status_;
    bool live_;
    mutable std::mutex mutex_;
    struct Field {
        Handle handle;
        std::string text;
    };
    std::vector<Field> fields_;
    std::vector<double> bars_;
    int drawn_lines_ = 0;
    double last_draw_ = -1.0;
};

} // namespace plat
