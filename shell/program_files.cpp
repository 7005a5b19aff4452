#include "shell/program_files.hpp"

#include "runtime/units.hpp"
#include "shell/run_summary.hpp"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Enough of a file for its first eleven lines of text.
constexpr std::size_t HEAD_BYTES = 8192;
constexpr std::string_view HDF5_SIGNATURE{"\x89HDF\r\n\x1a\n", 8};
// The property-table file's first three words.
constexpr std::int32_t TABLE_IDENTIFICATION[3] = {10, 31, 2006};
constexpr std::string_view TOV_IDENTIFICATION = "ZTOV";
// The steady results file's header record: twelve blanks at byte 16, then the version 4.0.
constexpr std::size_t RESULTS_BLANKS = 16, RESULTS_VERSION = 28;
constexpr float RESULTS_FILE_VERSION = 4.0f;
// Every model text file starts with its version line.
constexpr std::string_view VERSION_WORD = "Version";
// A text field of the model files is 8 columns wide.
constexpr std::size_t FIELD = 8;
// The line that follows the job line: the profile count in a run input file, the computation
// options in a geometry file.
constexpr std::size_t OPTIONS_LINE = 11;

std::string head_of(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    bytes.resize(HEAD_BYTES);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

std::int32_t word(std::string_view bytes, std::size_t at) {
    std::int32_t w = 0;
    std::memcpy(&w, bytes.data() + at, sizeof w);
    return w;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// One field of 8 columns alone on its line.
bool lone_field(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    return !line.empty() && line.size() <= FIELD;
}

bool lone_logical(std::string_view line) {
    const std::string_view t = trimmed(line);
    return lone_field(line) && (t == "T" || t == "F");
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) break; // a line cut off by the end of the head
        out.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return out;
}

// The computation-options record that follows the job line: eleven fields of 8 columns, the
// third, eighth and tenth of them logicals.
bool options_record(std::string_view line) {
    for (const std::size_t field : {3u, 8u, 10u}) {
        if (line.size() < field * FIELD) return false;
        const std::string_view t = trimmed(line.substr((field - 1) * FIELD, FIELD));
        if (t != "T" && t != "F") return false;
    }
    return true;
}

FileKind text_kind(std::string_view head) {
    if (head.substr(0, VERSION_WORD.size()) != VERSION_WORD) return FileKind::Unknown;
    const std::vector<std::string_view> lines = lines_of(head);
    // Flow data: the mixed-regime switch, then the profile count.
    if (lines.size() >= 3 && lone_logical(lines[1]) && lone_field(lines[2]))
        return FileKind::FlowData;
    // After the title, the seven size lines and the job line, a run input file gives its
    // profile count and then the computation options; a geometry file, which holds no flows,
    // gives the options at once.
    if (lines.size() <= OPTIONS_LINE) return FileKind::Unknown;
    if (options_record(lines[OPTIONS_LINE - 1])) return FileKind::Geometry;
    if (lone_field(lines[OPTIONS_LINE - 1]) && options_record(lines[OPTIONS_LINE]))
        return FileKind::RunInput;
    return FileKind::Unknown;
}

} // namespace

FileKind identify_file(const std::string& path) {
    const std::string head = head_of(path);
    const std::string_view h = head;
    if (h.substr(0, HDF5_SIGNATURE.size()) == HDF5_SIGNATURE) return FileKind::Hdf5;
    if (h.size() >= sizeof TABLE_IDENTIFICATION && word(h, 0) == TABLE_IDENTIFICATION[0] &&
        word(h, 4) == TABLE_IDENTIFICATION[1] && word(h, 8) == TABLE_IDENTIFICATION[2])
        return FileKind::PropertyTables;
    if (h.substr(0, TOV_IDENTIFICATION.size()) == TOV_IDENTIFICATION) return FileKind::Tov;
    if (h.size() >= RESULTS_VERSION + sizeof(float) &&
        h.substr(RESULTS_BLANKS, RESULTS_VERSION - RESULTS_BLANKS) == std::string(12, ' ')) {
        float version = 0;
        std::memcpy(&version, h.data() + RESULTS_VERSION, sizeof version);
        if (version == RESULTS_FILE_VERSION) return FileKind::SteadyResults;
    }
    return text_kind(h);
}

std::string file_kind_name(FileKind kind, bool extension) {
    const auto named = [&](std::string_view name, std::string_view ext) {
        return std::string(name) + (extension && !ext.empty() ? " (" + std::string(ext) + ")" : "");
    };
    switch (kind) {
    case FileKind::RunInput:
        return named("a run input file", ".g01");
    case FileKind::Geometry:
        return named("a geometry file", ".x01");
    case FileKind::FlowData:
        return named("a flow data file", ".u01");
    case FileKind::PropertyTables:
        return named("a property-table file", ".c01, written by fendle");
    case FileKind::SteadyResults:
        return named("a steady results file", ".O01");
    case FileKind::Hdf5:
        return named("an HDF5 file", "");
    case FileKind::Tov:
        return named("a Tov file", ".tov");
    case FileKind::Unknown:
        break;
    }
    return "a file of no kind the programs read";
}

std::string wrong_file_kind(const std::string& path, FileKind expected, std::string_view program) {
    const FileKind kind = identify_file(path);
    if (kind == expected) return {};
    const std::string reads = std::string(program) + " reads " + file_kind_name(expected);
    if (kind != FileKind::Unknown)
        return path + " is " + file_kind_name(kind, false) + "; " + reads;
    if (expected != FileKind::PropertyTables) return {};
    const std::string what = head_of(path).empty()
                                 ? " is empty"
                                 : " is not a property-table file (it does not start with the "
                                   "identification words 10 31 2006)";
    return path + what + "; " + reads;
}

void warn_of_tabs(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    long number = 0, first = 0, lines = 0;
    std::size_t column = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        if (lines++ == 0) {
            first = number;
            column = tab + 1;
        }
    }
    if (lines == 0) return;
    std::string text = " Warning: line " + std::to_string(first) + " of " +
                       std::string(file_name_of(path)) + " holds a tab (column " +
                       std::to_string(column) + "), read as one blank column";
    if (lines > 1) text += "; " + std::to_string(lines) + " lines hold tabs";
    RUN_SUMMARY::warning(text);
}

std::string cannot_create_line(const std::string& file, int status) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    if (ec) full = file;
    std::string folder = full.parent_path().lexically_normal().string();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The system's own reason where it gave one; the run time's account otherwise.
    const std::string reason = status > 0 && status < rt::IOSTAT_NOT_OPEN
                                   ? std::generic_category().message(status)
                                   : rt::last_error();
    return full.filename().string() + " cannot be created in the folder " + folder + ": " + reason;
}

std::string_view file_name_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string run_identity_text(const RunIdentity& run) {
    return run.results_extension + " " + run.table_file;
}

bool read_run_identity(std::string_view record, RunIdentity& run) {
    if (record.size() < RUN_IDENTITY_COLUMN) return false;
    const std::string_view text = trimmed(record.substr(RUN_IDENTITY_COLUMN - 1));
    const std::size_t blank = text.find(' ');
    if (text.empty() || blank == std::string_view::npos) return false;
    run.results_extension = std::string(text.substr(0, blank));
    run.table_file = std::string(trimmed(text.substr(blank + 1)));
    return !run.table_file.empty();
}
