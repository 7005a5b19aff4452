// The results writer's start-up and user-interface link: the fields of the caller's window it
// writes to (the status text besides the shared message list), the run sequence TABLE, the
// listing banner and the fatal-error exit that every writer of the program uses.
#pragma once

#include "runtime/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ProgramVariant;

namespace ombrel {

// The crash marker, in the working directory; only a normal end deletes it.
inline constexpr std::string_view CRASH_MARKER = "ombrel_CRASHED";
inline constexpr std::string_view FINISH_TEXT = "TABLE Done";
// The finish text of a run that ended through its fatal-error exit.
inline constexpr std::string_view ERROR_FINISH_TEXT = "TABLE Error";

// The fields of the user-interface link that the shared link does not hold.
namespace TABLE_APP {
inline constexpr int STATUS_LENGTH = 512;
struct Module {
    std::int32_t label = 0;  // "Writing to Tov:" (always the program's own static text)
    std::int32_t status = 0; // the caller's "status=" control, or the program's own
    std::string last_status; // the status text last set (tests read it without a window)
};
Module& data();
} // namespace TABLE_APP

// Binds the label, the status field, the message list and the "msgset=" control.
void KAJAPPINITIALIZE_TABLE();
// The status text, without trailing blanks, to the status field.
void KAJAPPSETSTATUS(std::string_view text);

// The run sequence of the computation thread.
void TABLE();
// The banner of the listing: a framed box of the program's name, purpose, version and the
// date and time of the run.
void BANNER(int unit);
// A framed box of the lines, each centred in a box of `width` columns, drawn with the box
// characters of code page 437.
void DLMSGBOX(const std::vector<Text<48>>& lines, int count, int width, int unit);
// The fatal-error exit: the message last in the listing after a blank line, the files closed,
// the message (and `detail`, the longer account the caller composed, when given) sent to the
// message list, and the run ended as a fatal stop (exit status 1). The crash marker stays.
[[noreturn]] void STOP_ON_ERROR(std::string_view message, std::string_view detail = {});
// A composed message, wrapped at 80 columns after a blank line, to the listing; then
// STOP_ON_ERROR with the short text.
[[noreturn]] void stop_with_message(std::string_view composed, std::string_view short_text);

// The results writer's variant of the window layer (class "TablePROC", worker TABLE).
ProgramVariant table_variant();

} // namespace ombrel
