/*
 * Delivers messages meant for a calling program's control, either into memory or as text lines on
 * a file descriptor. Both transports pass each delivered message to a ListCounter, whose result
 * becomes the reply to the sender. The counter has no lock of its own, so it is called with the
 * transport's mutex held.
 */
#include "platform/caller_link.hpp"

#include <cerrno>
#include <unistd.h>

namespace plat {

// Adding returns the count before the increment, which is the new line's zero-based index: 0 for
// the first, 2 for the third.
LResult ListCounter::count(const Message& message) {
    if (message.code == LB_ADDSTRING) return lines_[message.window]++;
    if (message.code == LB_GETCOUNT) {
        auto it = lines_.find(message.window);
        return it == lines_.end() ? 0 : it->second;
    }
    return message.code == WM_SETTEXT ? 1 : 0;
}

LResult RecordingTransport::deliver(const Message& message) {
    std::lock_guard lock(mutex_);
    delivered_.push_back(message);
    return counter_.count(message);
}

void RecordingTransport::sent(const Message& message) {
    std::lock_guard lock(mutex_);
    traced_.push_back(message);
}

std::vector<Message> RecordingTransport::messages() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::vector<Message> RecordingTransport::all_sends() const {
    std::lock_guard lock(mutex_);
    return traced_;
}

void RecordingTransport::clear() {
    std::lock_guard lock(mutex_);
    delivered_.clear();
    traced_.clear();
    counter_ = ListCounter{};
}

std::string LineProtocolTransport::format_line(const Message& message) {
    std::string line = std::to_string(message.window);
    line += '\t';
    line += message_name(message.code);
    line += '\t';
    if (message.has_text) {
        for (char c : message.text) {
            const auto u = static_cast<unsigned char>(c);
            // A tab or line feed in the text would otherwise break the line's fields.
            line += u < 0x20 || u == 0x7F ? ' ' : c;
        }
    } else {
        line += std::to_string(message.wparam);
    }
    line += '\n';
    return line;
}

LResult LineProtocolTransport::deliver(const Message& message) {
    const std::string line = format_line(message);
    // Held over the whole loop, so a line finished in several partial writes is not mixed with
    // another thread's.
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the caller went away: the send fails without effect
        done += static_cast<std::size_t>(n);
    }
    return counter_.count(message);
}

} // namespace plat
