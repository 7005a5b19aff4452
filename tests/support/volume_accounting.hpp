// The volume accounting table an unsteady run writes at the end of its message file, read for
// the tests: the percent error that closes it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace test_messages {

// The percent error of the table (the second value three lines below its "Percent Error"
// heading); 1e9 when the message file holds no table.
inline double percent_error(const std::string& messages) {
    std::vector<std::string> lines;
    std::istringstream text(messages);
    for (std::string l; std::getline(text, l);) lines.push_back(l);
    for (std::size_t i = 0; i + 3 < lines.size(); ++i)
        if (lines[i].find("Percent Error") != std::string::npos) {
            std::istringstream in(lines[i + 3]);
            double volume = 0, percent = 0;
            in >> volume >> percent;
            return percent;
        }
    return 1e9;
}

} // namespace test_messages
