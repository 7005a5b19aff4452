/*
 * Shows window texts and progress bars as a status block that is redrawn in place beneath the
 * ordinary output lines. Window events update fields_ or bars_ and then call redraw, which
 * composes the block, erases the old one and records its height in drawn_lines_ for the next
 * erase. The public methods take the mutex; items, compose, erase and redraw rely on it being
 * held. Without live_, nothing goes to the status stream, but added lines are still printed.
 */
#include "platform/terminal_display.hpp"

#include "platform/clock.hpp"

#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr double REDRAW_INTERVAL = 0.1; // seconds between redraws of the status block
constexpr int BAR_WIDTH = 30;

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

int terminal_columns(std::FILE* f) {
    winsize ws{};
    if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    // Used when the stream is not a terminal or reports no width.
    return 100;
}

} // namespace

TerminalDisplay::TerminalDisplay(std::FILE* lines, std::FILE* status, bool live)
    : lines_(lines), status_(status), live_(live) {}

void TerminalDisplay::created(Handle h, std::string_view class_name, std::string_view text) {
    if (class_name != "STATIC") return;
    std::lock_guard lock(mutex_);
    fields_.push_back({h, trimmed(text)});
    redraw(false);
}

void TerminalDisplay::text_changed(Handle h, std::string_view text) {
    std::lock_guard lock(mutex_);
    for (auto& f : fields_)
        if (f.handle == h) f.text = trimmed(text);
    redraw(false);
}

void TerminalDisplay::line_added(Handle, std::string_view line) {
    std::lock_guard lock(mutex_);
    // The block must go first, or the new line would be printed into it; the forced redraw then
    // puts it back below.
    erase();
    std::fwrite(line.data(), 1, line.size(), lines_);
    std::fputc('\n', lines_);
    std::fflush(lines_);
    redraw(true);
}

void TerminalDisplay::progress(int bar, double fraction) {
    if (bar < 1) return;
    std::lock_guard lock(mutex_);
    // Bars count from 1; reporting bar 3 first creates bars 1 and 2 at zero.
    if (static_cast<int>(bars_.size()) < bar) bars_.resize(static_cast<std::size_t>(bar), 0.0);
    bars_[static_cast<std::size_t>(bar - 1)] = fraction;
    redraw(false);
}

void TerminalDisplay::finish() {
    std::lock_guard lock(mutex_);
    if (!live_) return;
    // Forced, so the last changes show even if the interval had held them back. The line feed then
    // leaves the final block standing, and drawn_lines_ = 0 keeps later calls from erasing it.
    redraw(true);
    if (drawn_lines_ > 0) std::fputc('\n', status_);
    std::fflush(status_);
    drawn_lines_ = 0;
}

std::vector<std::string> TerminalDisplay::status_lines(std::size_t width) const {
    std::lock_guard lock(mutex_);
    return compose(width);
}

std::vector<std::string> TerminalDisplay::items() const {
    // A caption ends with ':' and takes the field that follows it, when that is not a caption.
    std::vector<std::string> out;
    for (const auto& f : fields_) {
        if (f.text.empty()) continue;
        // The fields "Time:", "12:00" and "Step:" become the items "Time: 12:00" and "Step:".
        if (!out.empty() && out.back().back() == ':' && f.text.back() != ':')
            out.back() += " " + f.text;
        else
            out.push_back(f.text);
    }
    return out;
}

std::vector<std::string> TerminalDisplay::compose(std::size_t width) const {
    // The status items in lines of at most `width` characters, an item never split (one too
    // long for a line is cut).
    std::vector<std::string> out{std::string()};
    for (std::string item : items()) {
        if (item.size() > width) item.resize(width);
        std::string& line = out.back();
        if (line.empty())
            line = item;
        else if (line.size() + 2 + item.size() <= width)
            line += "  " + item;
        else
            out.push_back(item);
    }
    if (!bars_.empty()) {
        std::string line;
        for (double f : bars_) {
            // Both conversions below need a value from 0 to 1: a negative count would turn huge as
            // a size. NaN is shown as 0.
            const double clamped = std::isnan(f) ? 0.0 : std::fmin(1.0, std::fmax(0.0, f));
            // Rounds down: 0.5 gives 15 of 30 marks and " 50%", and a bar is full only at 1.
            const int filled = static_cast<int>(clamped * BAR_WIDTH);
            if (!line.empty()) line += "   ";
            line += '[';
            line.append(static_cast<std::size_t>(filled), '#');
            line.append(static_cast<std::size_t>(BAR_WIDTH - filled), '.');
            char percent[8];
            std::snprintf(percent, sizeof percent, "] %3d%%", static_cast<int>(clamped * 100.0));
            line += percent;
        }
        out.push_back(line);
    }
    return out;
}

// The cursor rests on the block's last line, so a block of three lines is cleared there and then
// after each of two moves up.
void TerminalDisplay::erase() {
    if (!live_ || drawn_lines_ == 0) return;
    std::fputs("\r\033[K", status_);
    for (int i = 1; i < drawn_lines_; ++i) std::fputs("\033[1A\r\033[K", status_);
    drawn_lines_ = 0;
}

void TerminalDisplay::redraw(bool force) {
    if (!live_) return;
    const double now = monotonic_seconds();
    // A negative last_draw_ stands for no draw yet and lets the first one through.
    if (!force && last_draw_ >= 0.0 && now - last_draw_ < REDRAW_INTERVAL) return;
    last_draw_ = now;
    // One column is left free so that a full line does not wrap, which would make the block taller
    // than drawn_lines_ says.
    const std::size_t width = static_cast<std::size_t>(std::max(terminal_columns(status_) - 1, 1));
    std::vector<std::string> block = compose(width);
    erase();
    for (std::size_t i = 0; i < block.size(); ++i) {
        // compose does not limit the line of bars, so it is cut here.
        if (block[i].size() > width) block[i].resize(width);
        if (i > 0) std::fputc('\n', status_);
        std::fputs(block[i].c_str(), status_);
    }
    drawn_lines_ = static_cast<int>(block.size());
    std::fflush(status_);
}

} // namespace plat
