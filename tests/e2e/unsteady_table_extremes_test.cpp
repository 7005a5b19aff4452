// The unsteady program with the floating-point traps on (its three arguments) on property tables
// whose overbank conveyance column holds extreme values in the rows of a channel that never
// reaches its overbank: no computation reads them, so the run goes to its end and every file it
// writes is the run's on the tables as fendle wrote them, byte for byte. The sections are
// computed in blocks whose every lane is worked out, the values of some not taken; such columns
// make those lanes overflow or take the difference of two infinities, which must never end the
// run.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/fendle/table_reader.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)

namespace {

namespace fs = std::filesystem;

// The overbank conveyance of every point but the first of sections FIRST .. LAST of the table
// file, point j's value(j).
void set_overbank_conveyance(const fs::path& file, int first, int last, float (*value)(int)) {
    const table_file::TableFile t = table_file::read(file.string());
    std::vector<unsigned char> bytes = table_file::file_bytes(file.string());
    for (int k = first; k <= last; ++k) {
        const table_file::Section& s = t.sections.at(std::size_t(k - 1));
        ASSERT_GE(s.min_ob, 1e38f) << "section " << k << " has an overbank";
        for (int j = 2; j <= s.npts; ++j) {
            // the points' seven values from byte 80, the overbank conveyance the fifth
            const float v = value(j);
            std::memcpy(bytes.data() + s.offset + 80 + 28 * (j - 1) + 16, &v, 4);
        }
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file's text without the lines that tell the wall clock and the processor time of the run
// (the banner's date and time, "CPU TIME ="): two runs a second apart write them differently.
std::string without_run_clock(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const bool clock =
            line.find("CPU TIME =") != std::string::npos ||
            (line.find('#') != std::string::npos && line.find(" at ") != std::string::npos &&
             line.find(':') != std::string::npos);
        if (!clock) out += line + "\n";
    }
    return out;
}

TEST(UnsteadyTableExtremes, ColumnsNoComputationReadsNeverEndARunWithTheTrapsOn) {
    struct Case {
        const char* name;
        float (*value)(int);
    };
    const Case cases[] = {
        {"the largest values, of alternating sign", [](int j) { return j % 2 ? 3e38f : -3e38f; }},
        {"infinite values", [](int) { return std::numeric_limits<float>::infinity(); }},
    };
    // 150 sections: two whole blocks and part of a third; two minutes at one second.
    const fixture::Model model = examples::long_channel(150, 2, false);
    const test_run::RunDir plain("table_extremes_plain");
    ASSERT_TRUE(e2e::write_unsteady_model(model, plain.path()));
    const auto fendle = test_run::run_program(FENDLE_PROGRAM, plain.path(), {"model.x01"});
    ASSERT_TRUE(fendle.exited && fendle.status == 0) << fendle.out;
    const std::vector<std::string> traps_on = {"model.c01", "u01", "msg=0"};
    const test_run::RunDir expected("table_extremes_expected");
    fs::copy(plain.path(), expected.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const auto reference = test_run::run_program(UNSTEADY_PROGRAM, expected.path(), traps_on);
    ASSERT_TRUE(reference.exited && reference.status == 0) << reference.out;
    for (const Case& c : cases)
        for (const auto& [first, last] :
             {std::pair{2, 149}, std::pair{60, 70}, std::pair{130, 140}}) {
            SCOPED_TRACE(std::string(c.name) + " in sections " + std::to_string(first) + " to " +
                         std::to_string(last));
            const test_run::RunDir dir("table_extremes");
            fs::copy(plain.path(), dir.path(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            set_overbank_conveyance(dir / "model.c01", first, last, c.value);
            const auto r = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), traps_on);
            if (!r.exited || r.status != 0 || r.out.find("Run-time error") != std::string::npos) {
                ADD_FAILURE() << r.out;
                continue;
            }
            EXPECT_EQ(e2e::files_in(dir.path()), e2e::files_in(expected.path()));
            for (const std::string& name : e2e::files_in(expected.path())) {
                if (name == "model.c01") continue;
                EXPECT_EQ(without_run_clock(e2e::file_text(dir / name)),
                          without_run_clock(e2e::file_text(expected / name)))
                    << name;
            }
        }
}

} // namespace

#endif
