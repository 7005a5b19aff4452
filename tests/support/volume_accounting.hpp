// The volume accounting table an unsteady run writes at the end of its message file, read for
// the tests: the error row that closes it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace test_messages {

// The error row of the table (the two values three lines below its "Percent Error" heading):
// the volume and the percent error; 1e9 for both when the message file holds no table.
struct ErrorRow {
    double volume = 1e9, percent = 1e9;
};
inline ErrorRow error_row(const std::string& messages) {
    std::vector<std::string> lines;
    std::istringstream text(messages);
    for (std::string l; std::getline(text, l);) lines.push_back(l);
    for (std::size_t i = 0; i + 3 < lines.size(); ++i)
        if (lines[i].find("Percent Error") != std::string::npos) {
            std::istringstream in(lines[i + 3]);
            ErrorRow row;
            in >> row.volume >> row.percent;
            return row;
        }
    return {};
}

// The percent error of the table; 1e9 when the message file holds no table.
inline double percent_error(const std::string& messages) { return error_row(messages).percent; }

} // namespace test_messages
