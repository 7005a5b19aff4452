// The transports of the caller link: what happens to a message sent to a calling program's
// control.
//
// The line protocol writes each message as one line on a file descriptor (standard output):
//
//     <handle> TAB <message name> TAB <payload> LF
//
// The payload of a text message (WM_SETTEXT, LB_ADDSTRING) is its text, with every control
// character replaced by a blank so that a message is always one line; the payload of any other
// message is its wParam as a decimal integer (LB_SETTOPINDEX carries the index of the line to
// show on top). Each line is written whole with one write and is not buffered. LB_GETCOUNT is
// answered from the LB_ADDSTRING lines already sent to that handle.
#pragma once

#include "platform/window.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace plat {

// Counts the lines added per list handle, to answer LB_GETCOUNT.
class ListCounter {
public:
    LResult count(const Message& message);

private:
    std::map<Handle, LResult> lines_;
};

// Keeps the messages delivered to the caller, for tests. Installed as the send trace as well,
// it also keeps every send in order, own windows included (WM_DESTROY of the program's window).
class RecordingTransport : public CallerTransport, public SendTrace {
public:
    LResult deliver(const Message& message) override;
    void sent(const Message& message) override;
    std::vector<Message> messages() const;  // delivered to the caller
    std::vector<Message> all_sends() const; // traced
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Message> delivered_;
    std::vector<Message> traced_;
    ListCounter counter_;
};

class LineProtocolTransport : public CallerTransport {
public:
    explicit LineProtocolTransport(int fd = 1) : fd_(fd) {}
    LResult deliver(const Message& message) override;
    // The protocol line of a message, with its line feed.
    static std::string format_line(const Message& message);

private:
    int fd_;
    std::mutex mutex_;
    ListCounter counter_;
};

} // namespace plat
