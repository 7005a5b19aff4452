/*
 * Reads the opening records of a model's input and turns refused input into message lines and a
 * fatal stop. READ_SIZ checks the version text, reads title and sizes, then holds the sizes as
 * read against the length of the input files and the adjusted sizes against the memory limit. A
 * failed check is described by an InputBlock, which block_lines expands; lines saying where the
 * value stands may follow, and send_fatal ends the run. The module keeps the current location, the
 * last unit and record numbers for later checks. Helpers that ask a unit for its record number
 * describe its latest read, so call them before the next one.
 */
#include "input/read_frame.hpp"

#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/store_size.hpp"
#include "shell/program_hooks.hpp"
#include "shell/run_summary.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <system_error>
#include <utility>
#include <vector>

namespace MOD_READ {
namespace {
rt::ModuleStore<Module> module;
// Held outside the module store, so module.reset() cannot change it between models.
Program running_program = Program::ENGINE;
} // namespace
Program& program() {
    return running_program;
}
Module& data() {
    return module;
}
void reset() {
    module.reset();
}
} // namespace MOD_READ

// The number stored is that of the unit's latest record, so this has to be called before anything
// else is read from the unit. An index below 1 is ignored, and a second call for the same index
// replaces the first number.
void MOD_READ::keep_record(std::vector<long>& records, long index, int unit) {
    if (index < 1) return;
    // Growing fills the gap with zeros, which kept_record hands back as "not read": a first call
    // with index 5 makes five entries, of which 1 to 4 are 0.
    if (static_cast<long>(records.size()) < index) records.resize(static_cast<std::size_t>(index));
    records[static_cast<std::size_t>(index - 1)] = rt::unit_record_number(unit);
}

// An index outside the list gives 0, the same answer as an entry that was skipped, so callers need
// no range test of their own.
long MOD_READ::kept_record(const std::vector<long>& records, long index) {
    return index >= 1 && index <= static_cast<long>(records.size())
               ? records[static_cast<std::size_t>(index - 1)]
               : 0;
}

// Searches the list that check_sizes fills while READ_SIZ runs. The name must match the spelling
// used there exactly, and before that read every name gives 0.
long MOD_READ::size_record(std::string_view name) {
    for (const auto& [size, record] : data().size_record)
        if (size == name) return record;
    return 0;
}

// The block holds views into the module's station and location, not copies. Build it for the node
// at hand and use it before the next node header changes those texts.
InputBlock node_block(std::string_view text) {
    const MOD_READ::Module& m = MOD_READ::data();
    InputBlock b;
    b.text = text;
    b.form = MessageForm::Node;
    b.station = m.station.view();
    b.location = m.location.view();
    return b;
}

// Station and location are kept as views, so both arguments must outlive the block. They come here
// in the opposite order to location_line.
InputBlock located_block(std::string_view text, const Text<16>& location, const Text<8>& station) {
    InputBlock b;
    b.text = text;
    b.form = MessageForm::Node;
    b.station = station.view();
    b.location = location.view();
    return b;
}

// Both parameters have the same type, so swapped arguments would compile and give a wrong message:
// the station comes first. Station "1200" and location "Main" give " at river station 1200 in
// reach Main".
std::string location_line(std::string_view station, std::string_view location) {
    std::string s = " at river station ";
    s += station;
    s += " in reach ";
    s += location;
    return s;
}

namespace {

// Strips blanks only, not tabs, and returns a view into the argument. Text that is all blanks
// gives an empty view; without that early return the substr below would start past the end and
// throw.
std::string_view trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A fatal stop sends at most this many message lines.
constexpr std::size_t FATAL_LINES_MAX = 10;

// NO_NUMBER marks a block without a number, so 0 and small negative numbers are still written. I4
// pads to four columns: 7 is written as "   7".
std::string first_line(const InputBlock& b) {
    std::string s(b.text);
    if (b.number != NO_NUMBER) s += rt::format("(I4)", b.number);
    s += b.name;
    return s;
}

// The one way out for the stops in this code. Lines past the tenth are dropped, so callers put the
// most important first.
[[noreturn]] void send_fatal(const std::vector<std::string>& lines) {
    const int n = static_cast<int>(std::min(lines.size(), FATAL_LINES_MAX));
    // The message buffer counts its lines from 1, the vector from 0.
    for (int i = 1; i <= n; ++i) MWR::line(i) = lines[static_cast<std::size_t>(i - 1)];
    MWR_L_ALL(n);
}

std::string end_of_file_line(int unit) {
    return " The input file ends before this record: " + rt::unit_file_name(unit);
}

} // namespace

void input_stop_lines(const std::vector<std::string>& lines) {
    send_fatal(lines);
}

namespace {
// Gives one line for a plain block, three for a node and four for a point list, then the extra
// lines that are not empty. With two extras and the three lines input_where_lines can add, the
// longest case is nine, which stays under the limit of ten.
std::vector<std::string> block_lines(const InputBlock& block, std::string_view extra1,
                                     std::string_view extra2) {
    std::vector<std::string> lines{first_line(block)};
    if (block.form != MessageForm::Plain) {
        lines.push_back(location_line(block.station, block.location));
        if (block.form == MessageForm::PointList) lines.emplace_back();
        lines.emplace_back(REVIEW_LINE);
    }
    if (!extra1.empty()) lines.emplace_back(extra1);
    if (!extra2.empty()) lines.emplace_back(extra2);
    return lines;
}

// A line of the messages is cut at their width; a cut text ends in "...".
std::string fitted(std::string line) {
    // Expects text already in quotes. The cut drops the closing quote, so the four characters
    // "...'" put it back and bring the result to exactly LINE_LENGTH.
    if (line.size() <= std::size_t(MWR::LINE_LENGTH)) return line;
    return line.substr(0, std::size_t(MWR::LINE_LENGTH) - 4) + "...'";
}
} // namespace

// Adds the text of the last record read after the block's lines. Use it when that record is the
// one at fault; when the extra lines already name another place, input_stop_named avoids pointing
// at the wrong line.
void input_stop(const InputBlock& block, std::string_view extra1, std::string_view extra2) {
    std::vector<std::string> lines = block_lines(block, extra1, extra2);
    const int unit = MOD_READ::data().last_unit;
    // No unit has been read while last_unit is 0, so there is no record to show and the message
    // ends with the extra lines.
    const long record = unit != 0 ? rt::unit_record_number(unit) : 0;
    if (record > 0)
        for (std::string& l : input_where_lines(unit, record)) lines.push_back(std::move(l));
    send_fatal(lines);
}

void input_stop_named(const InputBlock& block, std::string_view extra1, std::string_view extra2) {
    send_fatal(block_lines(block, extra1, extra2));
}

// The result can be longer than the input, since each tab becomes five characters. Column numbers
// must therefore be worked out on the raw text, as tab_line and place_line do.
std::string shown_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // The cast matters where char is signed: bytes above 127 would otherwise compare below a
        // blank and turn into '?'. With it they pass through unchanged.
        if (c == '\t')
            out += "<tab>";
        else if (static_cast<unsigned char>(c) < ' ' || c == 127)
            out += '?';
        else
            out += c;
    }
    return out;
}

// Only the first tab is reported, with its column counted from 1: a tab at index 3 gives column 4.
std::string tab_line(std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    return " The line holds a tab (column " + std::to_string(tab + 1) +
           "): its fields stand in fixed columns; a tab counts as one";
}

// Opens the file a second time by name and counts lines from the top, so the unit's own read
// position is not disturbed. The cost grows with the record number, which suits a run that is
// about to stop but not a loop over records. A record of 0 or one past the end gives an empty
// text.
std::string input_line_text(int unit, long record) {
    std::ifstream in(rt::unit_file_name(unit), std::ios::binary);
    std::string line;
    for (long k = 1; k <= record; ++k)
        if (!std::getline(in, line)) return {};
    // The stream is binary, so a file with CR LF line ends leaves the CR on the line; kept, it
    // would show as '?' in the messages.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Returns one line for a blank record and two for one with text, plus one more when it holds a
// tab. A record holding nothing but tabs is not blank here, because only spaces are skipped.
std::vector<std::string> input_where_lines(int unit, long record) {
    const std::string text = input_line_text(unit, record);
    const std::string at = " Line " + std::to_string(record) + " of " + input_file_name(unit);
    std::vector<std::string> lines;
    if (text.find_first_not_of(' ') == std::string::npos) {
        lines.push_back(at + " is blank");
    } else {
        // The text on a line of its own, so that a long file name cuts neither.
        lines.push_back(at + " reads");
        lines.push_back(fitted(" '" + shown_text(text) + "'"));
    }
    if (std::string tab = tab_line(text); !tab.empty()) lines.push_back(std::move(tab));
    return lines;
}

// Works back from the unit's current record, so it holds only right after a read that took the
// whole list. With 25 items, 10 to a record of width 8, and the unit at record 40, the list fills
// records 38 to 40; item 12 is then in record 39, columns 9 to 16.
ListPlace list_place(int unit, long count, int per_record, int width, long k) {
    // Rounds up to whole records: 20 items at 10 to a record give 2 and 21 give 3. An empty list
    // still counts as one record.
    const long records = count < 1 ? 1 : (count - 1) / per_record + 1;
    ListPlace p;
    p.record = rt::unit_record_number(unit) - records + 1 + (k - 1) / per_record;
    p.first_column = int((k - 1) % per_record) * width + 1;
    p.last_column = p.first_column + width - 1;
    return p;
}

std::string place_line(int unit, const ListPlace& place, std::string_view lead) {
    const std::string text = input_line_text(unit, place.record);
    const std::string columns =
        "columns " + std::to_string(place.first_column) + "-" + std::to_string(place.last_column);
    std::string line = " " + std::string(lead) + std::to_string(place.record);
    // Tests that the line reaches the field's first column, which also keeps the substr below in
    // range. A line ending inside the field passes, and the part that is there is shown.
    if (text.size() < std::size_t(place.first_column)) {
        line += " ends at column " + std::to_string(text.size()) + ", before " + columns;
    } else {
        const std::string field =
            text.substr(std::size_t(place.first_column) - 1,
                        std::size_t(place.last_column - place.first_column + 1));
        if (field.find_first_not_of(' ') == std::string::npos)
            line += ", " + columns + " are blank";
        else
            line += ", " + columns + " ('" + shown_text(field) + "')";
    }
    // The file last: a long name is what the line's width cuts.
    return (line + "; file " + input_file_name(unit)).substr(0, MWR::LINE_LENGTH);
}

// Cuts at the last '/', so "runs/a/model.g01" becomes "model.g01"; a name without a slash is
// returned whole.
std::string input_file_name(int unit) {
    std::string file = rt::unit_file_name(unit);
    if (const std::size_t slash = file.rfind('/'); slash != std::string::npos)
        file.erase(0, slash + 1);
    return file;
}

// The status picks the wording. End of file and other failures of the file give one line; a value
// out of range gives two that read as one sentence; a failed conversion gives its place and, if
// the line holds a tab, a second line about that, since a tab shifts the fixed columns.
FailureLines input_failure_lines(int unit, int status, std::string_view river) {
    if (status == rt::IOSTAT_END) return {end_of_file_line(unit), {}};
    if (status == rt::IOSTAT_RANGE) {
        const rt::ReadFault& f = rt::last_read_fault();
        std::string s = " The value '" + shown_text(trimmed(f.text)) + "' in record " +
                        std::to_string(f.record);
        // A first column of 0 means the fault has no column position, so the item's number in the
        // list is given instead.
        if (f.first_column > 0)
            s +=
                ", columns " + std::to_string(f.first_column) + "-" + std::to_string(f.last_column);
        else
            s += ", item " + std::to_string(f.item);
        const std::string_view r = trimmed(river);
        if (!r.empty()) s += ", river " + std::string(r);
        return {s, " is " + f.reason};
    }
    // A field that cannot be converted: the block's lines say what was being read, this line
    // where it stands (the file, its line, the columns and what they hold) and why.
    if (status == rt::IOSTAT_CONVERSION) {
        const rt::ReadFault& f = rt::last_read_fault();
        const std::string file = input_file_name(unit);
        std::string s = " Line " + std::to_string(f.record);
        if (f.first_column > 0)
            s +=
                ", columns " + std::to_string(f.first_column) + "-" + std::to_string(f.last_column);
        else
            s += ", item " + std::to_string(f.item);
        // The file last: a long name is what the line's width cuts.
        s += " ('" + shown_text(trimmed(f.text)) + "'): " + f.reason + "; file " + file;
        return {s.substr(0, MWR::LINE_LENGTH), tab_line(input_line_text(unit, f.record))};
    }
    // Anything else means the file itself could not be read, which the run-time's message
    // explains.
    return {" " + rt::last_error(), {}};
}

// Stops through input_stop_named because the failure lines already carry the place. The river is
// passed only for node-level blocks, as a plain block may be read when the module's river does not
// belong to it.
void input_read_failed(const InputBlock& block, int unit, int status) {
    const bool node_level = block.form != MessageForm::Plain;
    const FailureLines why =
        input_failure_lines(unit, status, node_level ? MOD_READ::data().river.view() : "");
    input_stop_named(block, why.first, why.second);
}

// The text is thrown away, but the record must still be read to keep the following reads in step,
// and a missing one stops the run like any other.
void input_label(const InputBlock& block, int unit) {
    Text<64> label;
    input_read_items(block, unit, "(A64)", label);
}

std::string limit_line(long count, long limit, std::string_view what) {
    if (count < 0)
        return " The file gives " + std::to_string(count) + " " + std::string(what) +
               "; a count cannot be negative";
    return " The file gives " + std::to_string(count) + " " + std::string(what) +
           "; there is room for " + std::to_string(limit);
}

// The count should have passed a range check first: a negative one gives a negative need, which
// counts as fitting. 1000000 records of 400 bytes need 400000000 bytes, and the two lines are
// returned only if that is above the limit.
std::vector<std::string> store_limit_lines(long count, std::size_t bytes_each,
                                           std::string_view what) {
    std::string source;
    const std::int64_t limit = model_memory_limit(source);
    const std::int64_t need = std::int64_t(count) * std::int64_t(bytes_each);
    if (need <= limit) return {};
    return {" The file gives " + std::to_string(count) + " " + std::string(what),
            " Their store would need " + memory_text(need) + "; the limit is " +
                memory_text(limit) + " (" + source + ")"};
}

void input_count_stop(const InputBlock& block, long count, long limit, std::string_view what) {
    input_stop(block, limit_line(count, limit, what));
}

// The limit must come from the record just read, whose number goes into the message. 0 and
// INPUT_ITERATIONS_MAX itself are accepted.
void input_check_iterations(const InputBlock& block, int unit, long limit, std::string_view what) {
    if (limit >= 0 && limit <= INPUT_ITERATIONS_MAX) return;
    const std::string line = " " + std::string(what) + " " + std::to_string(limit) + " in record " +
                             std::to_string(rt::unit_record_number(unit)) + " of " +
                             input_file_name(unit);
    input_stop_named(block, line.substr(0, MWR::LINE_LENGTH),
                     limit < 0 ? std::string(" is below 0; a limit counts trials (0 or blank: one)")
                               : " is more than the searches can use; the limit is at most " +
                                     std::to_string(INPUT_ITERATIONS_MAX));
}

// The column range in the message assumes a field eight wide: a first column of 17 is reported as
// 17 to 24. Zero passes.
void input_check_tolerance(const InputBlock& block, int unit, double value, int first_column,
                           std::string_view what, std::string_view why) {
    if (!(value < 0)) return;
    const std::string line = " " + std::string(what) + " " + RUN_SUMMARY::value_text(value) +
                             " in " +
                             RUN_SUMMARY::record_place(rt::unit_record_number(unit), first_column,
                                                       first_column + 7, input_file_name(unit));
    input_stop_named(block, line.substr(0, MWR::LINE_LENGTH),
                     " is below 0; a tolerance is 0 or more (" + std::string(why) + ")");
}

void input_check_node(const InputBlock& block, long node, bool zero_allowed,
                      std::string_view what) {
    // The module's node count must be set before this is used: while it is still 0, every node
    // number except an allowed 0 stops the run.
    const long nodes = MOD_READ::data().nodes;
    if ((node >= 1 && node <= nodes) || (zero_allowed && node == 0)) return;
    input_stop(block, " The file gives node " + std::to_string(node) + " as " + std::string(what) +
                          "; the model has nodes 1 to " + std::to_string(nodes));
}

// A model with none of the things refuses every number, and 0 is never accepted as "none"; a
// caller whose field may be left blank has to test for that first.
void input_check_reference(const InputBlock& block, long number, long count, std::string_view what,
                           std::string_view things) {
    if (number >= 1 && number <= count) return;
    input_stop(block, " The file gives " + std::to_string(number) + " as " + std::string(what) +
                          "; the model has " + std::string(things) + " 1 to " +
                          std::to_string(count));
}

void mark_per_profile(JobControl& job) {
    // The order of the two calls matters: the negation must see SPLIT_FLOW before it is set. The
    // first call on a job with SPLIT_FLOW off turns SPLIT_FLOW_SINGLE on; a later call finds
    // SPLIT_FLOW on and turns SPLIT_FLOW_SINGLE off.
    job.set_l(JC::SPLIT_FLOW_SINGLE, !job.l(JC::SPLIT_FLOW));
    job.set_l(JC::SPLIT_FLOW, true);
}

int flow_data_unit(const JobControl& job) {
    return job.l(JC::FLOW_FILE) ? job.i(JC::FLOW_UNIT) : job.i(JC::GEOMETRY_UNIT);
}

namespace {

// The first record of a part must be the version record: its first 64 columns, trailing
// blanks ignored, equal to the version text starting in column 1.
void check_version(int unit, std::string_view which_file) {
    Text<64> record;
    rt::IoList list;
    list.add(record);
    const int status = rt::read_formatted(unit, "(A64)", list);
    // The comparison needs a good read as well as equal text, so a failed read always goes on to
    // the stop, where the status chooses which explanation is added.
    if (status == rt::IOSTAT_OK && record == INPUT_VERSION) return;
    std::vector<std::string> lines{"", std::string(which_file) + std::string(INPUT_VERSION),
                                   "Please recheck your files", "Program execution halted"};
    if (status == rt::IOSTAT_END) {
        lines.push_back(end_of_file_line(unit));
    } else if (status != rt::IOSTAT_OK) {
        lines.push_back(" " + rt::last_error());
    } else {
        // The file, and what its first line holds (control characters shown as '?') on a line
        // of its own, so that neither is cut.
        std::string read(record.trimmed());
        // Stricter than shown_text: tabs and bytes above '~' also become '?', one for one, so the
        // shown text keeps its length.
        for (char& c : read)
            if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~') c = '?';
        lines.push_back(" Line 1 of " + rt::unit_file_name(unit) + " reads");
        lines.push_back(" '" + read + "'");
    }
    send_fatal(lines);
}

// A size as the size records give it, with the record it was read from.
struct NamedSize {
    std::string_view name;
    std::int32_t value = 0; // as read, before the adjustments
    long record = 0;
    // Points at a block owned by the caller, which must live as long as the list does; READ_SIZ
    // keeps its blocks and the list in the same scope.
    const InputBlock* block = nullptr;
};

// Capacities size the stores: a negative one is refused before anything is allocated. Each
// size is noted with its record for the memory check. (Eight columns hold at most 99999999, so
// the margins added to the sizes stay within 4-byte integers.)
void check_sizes(const InputBlock& block, int unit, std::vector<NamedSize>& all,
                 std::initializer_list<std::pair<std::string_view, std::int32_t*>> sizes) {
    // Taken once for the whole group, so the sizes passed in one call must all come from the
    // record just read.
    const long record = rt::unit_record_number(unit);
    for (const auto& [name, value] : sizes) {
        if (*value < 0)
            input_stop(block, " The size " + std::string(name) + " is " + std::to_string(*value) +
                                  "; a size cannot be negative");
        // The value is copied here, before adjust_size_record changes the size record, so later
        // messages quote the number that stands in the file.
        all.push_back(NamedSize{name, *value, record, &block});
        MOD_READ::data().size_record.emplace_back(std::string(name), record);
    }
}

// The stores the adjusted sizes ask for must fit the memory the run may take: otherwise the
// run stops naming the size that asks for the most, its record, the memory needed and the limit.
void check_memory(const std::vector<NamedSize>& sizes, const SizeRecord& adjusted) {
    const std::vector<StoreNeed> needs =
        model_store_needs(adjusted, PROGRAM_HOOKS::data().section_bytes);
    std::int64_t total = 0;
    const StoreNeed* largest = nullptr;
    for (const StoreNeed& need : needs) {
        total += need.bytes;
        // The strict comparison keeps the first of several equal needs.
        if (largest == nullptr || need.bytes > largest->bytes) largest = &need;
    }
    std::string source;
    const std::int64_t limit = model_memory_limit(source);
    if (total <= limit || largest == nullptr) return;
    auto find = [&](std::string_view name) -> const NamedSize* {
        for (const NamedSize& s : sizes)
            if (s.name == name) return &s;
        return nullptr;
    };
    // The larger of a product's two sizes is the one that asks too much.
    const NamedSize* first = find(largest->size);
    const NamedSize* second = largest->by.empty() ? nullptr : find(largest->by);
    // Puts the larger of the two sizes first, or the only one found. With 200 and 5000 the message
    // opens with 5000 and names 200 in brackets.
    if (first == nullptr || (second != nullptr && second->value > first->value))
        std::swap(first, second);
    // Neither name was among the sizes read, so the first size of the list stands in and the
    // message still has a block and a record to name.
    if (first == nullptr) first = &sizes.front();
    std::string named = " The size " + std::string(first->name) + " in record " +
                        std::to_string(first->record) + " is " + std::to_string(first->value);
    if (second != nullptr)
        named += " (with " + std::string(second->name) + " " + std::to_string(second->value) +
                 " in record " + std::to_string(second->record) + ")";
    input_stop_named(*first->block, named,
                     " The model's stores would need " + memory_text(total) + "; the limit is " +
                         memory_text(limit) + " (" + source + ")");
}

// A size counts things the input files describe: each takes a field of a record at least, and
// a record of ten fields can be a single line end (blank fields read as 0). A size above ten
// such fields a byte of the files, with a margin for capacities written with room to spare,
// counts no thing of these files (it is a damaged field: 99999999 for 1), and would only make
// the program allocate and clear stores that nothing fills (gigabytes, below the memory limit).
void check_file_room(const std::vector<NamedSize>& sizes, const JobControl& job) {
    std::int64_t bytes = 0;
    for (int unit : {job.i(JC::GEOMETRY_UNIT), job.l(JC::FLOW_FILE) ? job.i(JC::FLOW_UNIT) : -1}) {
        // -1 stands for flow data kept in the geometry file, whose bytes are already counted.
        if (unit < 0) continue;
        std::error_code ec;
        const auto size = std::filesystem::file_size(rt::unit_file_name(unit), ec);
        if (ec) return; // not a file of known size: the memory check alone holds
        bytes += static_cast<std::int64_t>(size);
    }
    // Input files of 50000 bytes in all give room for 10 * 50000 + 1000 = 501000, so a size of
    // 99999999 is refused while one of 501000 still passes.
    const std::int64_t room = SIZE_FIELDS_PER_BYTE * bytes + SIZE_MARGIN;
    for (const NamedSize& s : sizes)
        if (s.value > room)
            input_stop_named(*s.block,
                             " The size " + std::string(s.name) + " in record " +
                                 std::to_string(s.record) + " is " + std::to_string(s.value),
                             " The input files (" + std::to_string(bytes) +
                                 " bytes) cannot describe so many; a size is at most " +
                                 std::to_string(room) + " for them");
}

} // namespace

void READ_SIZ(JobControl& job, bool& log_request) {
    ModData& m = MOD_DATA;
    SizeRecord& s = m.size;
    const int unit = job.i(JC::GEOMETRY_UNIT);

    plat::set_run_context("while reading the size records of the input file");
    // A separate flow file has its version record checked here too, which leaves that unit at its
    // second record for the later readers.
    if (job.l(JC::FLOW_FILE))
        check_version(job.i(JC::FLOW_UNIT), "The flow data file is not from ");
    check_version(unit, "The geometery file is not from ");

    // These blocks must stay in this scope until check_memory returns, because each entry of sizes
    // points at the block it was read under.
    InputBlock format30{" An error occured while reading FORMAT 30 in READ_SIZ"};
    InputBlock format50{" An error occured while reading FORMAT 50 in READ_SIZ"};
    InputBlock format60{" An error occured while reading FORMAT 60 in READ_SIZ"};

    Text<64> title;
    input_read_items(format30, unit, "(A64)", title);
    std::vector<NamedSize> sizes;
    L4 size_logical;
    // Each read is followed at once by its check_sizes call, which takes the record number from
    // the unit; another read in between would put the wrong record in the messages.
    input_read_items(format30, unit, "(5I8,L8)", s.REACH, s.COEF, s.JUNCTION, s.MANN, s.SE,
                     size_logical);
    check_sizes(format30, unit, sizes,
                {{"REACH", &s.REACH},
                 {"COEF", &s.COEF},
                 {"JUNCTION", &s.JUNCTION},
                 {"MANN", &s.MANN},
                 {"SE", &s.SE}});
    input_read_items(format30, unit, "(4I8)", s.PROF, s.Q_CHANGE, s.RATING, s.WS_CHANGE);
    check_sizes(format30, unit, sizes,
                {{"PROF", &s.PROF},
                 {"Q_CHANGE", &s.Q_CHANGE},
                 {"RATING", &s.RATING},
                 {"WS_CHANGE", &s.WS_CHANGE}});
    input_read_items(format50, unit, "(10I8)", s.XSEC, s.NXS, s.XSEC_WITH_PIER, s.IB, s.BR, s.CLVRT,
                     s.WEIR, s.Q_DIST, s.Q_DIST_STA);
    check_sizes(format50, unit, sizes,
                {{"XSEC", &s.XSEC},
                 {"NXS", &s.NXS},
                 {"XSEC_WITH_PIER", &s.XSEC_WITH_PIER},
                 {"IB", &s.IB},
                 {"BR", &s.BR},
                 {"CLVRT", &s.CLVRT},
                 {"WEIR", &s.WEIR},
                 {"Q_DIST", &s.Q_DIST},
                 {"Q_DIST_STA", &s.Q_DIST_STA}});

    // The second logical only takes up its field: without it the items after it would no longer
    // line up with the format.
    L4 log_file, unused;
    input_read_items(format60, unit, "(3I8,2L8,7I8)", s.ENCR, s.I_WEIR_I, s.PROF_CURVE, log_file,
                     unused, s.L_WEIR_I, s.XS_RATING, s.GATE, s.STORE_AREA, s.MANN_VERT,
                     s.PUMP_RULE_SET, s.PUMP_RULE);
    check_sizes(format60, unit, sizes,
                {{"ENCR", &s.ENCR},
                 {"I_WEIR_I", &s.I_WEIR_I},
                 {"PROF_CURVE", &s.PROF_CURVE},
                 {"L_WEIR_I", &s.L_WEIR_I},
                 {"XS_RATING", &s.XS_RATING},
                 {"GATE", &s.GATE},
                 {"STORE_AREA", &s.STORE_AREA},
                 {"MANN_VERT", &s.MANN_VERT},
                 {"PUMP_RULE_SET", &s.PUMP_RULE_SET},
                 {"PUMP_RULE", &s.PUMP_RULE}});
    s.SED_REACH = 0;
    L4 post_processing, metric, sediment, transport;
    input_read_items(format60, unit, "(2I8,2L8,3I8,L8,2I8,L8)", s.SPEC, s.DEBRIS, post_processing,
                     metric, s.CLVRT_SHAPE, s.PUMP_STN, s.SED_REACH, sediment, s.NADJ_FLOW_G,
                     s.NADJ_SEAS_G, transport);
    check_sizes(format60, unit, sizes,
                {{"SPEC", &s.SPEC},
                 {"DEBRIS", &s.DEBRIS},
                 {"CLVRT_SHAPE", &s.CLVRT_SHAPE},
                 {"PUMP_STN", &s.PUMP_STN},
                 {"SED_REACH", &s.SED_REACH},
                 {"NADJ_FLOW_G", &s.NADJ_FLOW_G},
                 {"NADJ_SEAS_G", &s.NADJ_SEAS_G}});
    input_read_items(format60, unit, "(I8)", s.CURVE_100);
    check_sizes(format60, unit, sizes, {{"CURVE_100", &s.CURVE_100}});
    input_read_items(format60, unit, "(2I8)", s.NADJ_FLOW_F, s.NADJ_SEAS_F);
    check_sizes(format60, unit, sizes,
                {{"NADJ_FLOW_F", &s.NADJ_FLOW_F}, {"NADJ_SEAS_F", &s.NADJ_SEAS_F}});

    // The title and the job switches are stored only after all the size records have been read and
    // none was negative.
    m.title = title;
    job.title12 = title.view().substr(0, 12);
    job.set_l(JC::SIZE_RECORD_SWITCH, bool(size_logical));
    job.set_l(JC::POST_PROCESSOR, bool(post_processing));
    job.set_l(JC::SEDIMENT, bool(sediment));
    job.set_l(JC::SEDIMENT_TRANSPORT, bool(transport));
    log_request = bool(log_file);

    // Margins, the Manning-adjustment counts into the job record, zero counts raised to 1, the
    // +1 counts and the unit factors.
    check_file_room(sizes, job);
    adjust_size_record(s, job, bool(metric));
    // Has to follow adjust_size_record, as the stores are sized from the adjusted counts, while
    // sizes still supplies the values as read for the message.
    check_memory(sizes, s);
}
