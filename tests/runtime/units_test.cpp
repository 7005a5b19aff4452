// The unit table: open statuses, close with keep and delete, scratch files, the refusal of
// units that are not open, and the bytes of every file organisation, checked with readers
// written here from the layouts.

#include "runtime/array.hpp"
#include "runtime/endian.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own and closes the units it leaves open. The unit table
// belongs to the process and not to the fixture, so without the closing a unit number would still
// be connected when the next test starts.
class Units : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder carries the suite and test name, so tests run side by side in separate
        // processes from one working directory do not meet in the same files.
        dir = fs::current_path() / "runtime_files" /
              (std::string(info->test_suite_name()) + "." + info->name());
        // What an earlier run left is removed first: several tests count folder entries or expect
        // a file to be absent, and leftovers would change the answer. TMPDIR is then pointed into
        // the folder so that scratch files can be counted too.
        fs::remove_all(dir);
        fs::create_directories(dir / "tmp");
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    }
    // Runs also after a failed ASSERT, which leaves the test body early with its units still open.
    void TearDown() override { rt::close_all_units(); }

    std::string path(const char* name) const { return (dir / name).string(); }

    // Reads the file itself and not the unit, so records still buffered in an open unit are not
    // seen. A missing file gives an empty string as well, so where the difference matters a test
    // asks for existence separately.
    static std::string bytes_of(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The stream is a temporary that is closed at the end of the statement, so the content is in
    // the file before a unit opens it. An existing file is replaced.
    static void put_file(const std::string& p, const std::string& content) {
        std::ofstream(p, std::ios::binary) << content;
    }
    // Leaves access, form and record length at their defaults, which open a unit for sequential
    // text; tests of other organisations change those fields afterwards.
    static rt::OpenOptions text_file(const std::string& p, rt::OpenStatus s) {
        rt::OpenOptions o;
        o.file = p;
        o.status = s;
        return o;
    }
    // Counts direct entries only: the tmp folder made in SetUp is one entry, whatever it holds.
    std::size_t entries(const fs::path& d) const {
        return std::size_t(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
    }
};

TEST_F(Units, TextRecordsWrittenAndReadBack) {
    const std::string p = path("out.txt");
    ASSERT_EQ(rt::open_unit(9, text_file(p, rt::OpenStatus::Replace)), 0) << rt::last_error();
    EXPECT_TRUE(rt::unit_is_open(9));
    EXPECT_EQ(rt::unit_file_name(9), p);
    ASSERT_EQ(rt::write(9, "(A,I5)", "count", 12), 0);
    ASSERT_EQ(rt::write(9, "(2F8.2,/,L3)", 1.5, -2.25, true), 0);
    ASSERT_EQ(rt::write_list(9, "n", 3), 0);
    // The count is of records and not of calls: one from the first write, two from the second
    // because the slash ends a record, and one from the list-directed write, 1 + 2 + 1 = 4.
    EXPECT_EQ(rt::unit_record_number(9), 4);
    ASSERT_EQ(rt::close_unit(9), 0);
    EXPECT_FALSE(rt::unit_is_open(9));
    EXPECT_EQ(rt::unit_file_name(9), "");
    // List-directed output puts a blank before each item, hence the leading blank of the last
    // line; the I5 and F8.2 fields are filled with blanks on the left.
    EXPECT_EQ(bytes_of(p), "count   12\n    1.50   -2.25\n  T\n n 3\n");

    ASSERT_EQ(rt::open_unit(15, text_file(p, rt::OpenStatus::Old)), 0);
    std::string s;
    std::int32_t n = 0;
    ASSERT_EQ(rt::read(15, "(A5,I5)", s, n), 0);
    EXPECT_EQ(s, "count");
    EXPECT_EQ(n, 12);
    double a = 0, b = 0;
    bool t = false;
    // The decimal points in the fields count over the zero decimals of F8.0, so "    1.50" reads
    // as 1.5. The slash moves on to the record that holds the logical value.
    ASSERT_EQ(rt::read(15, "(2F8.0,/,L3)", a, b, t), 0);
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, -2.25);
    EXPECT_TRUE(t);
    ASSERT_EQ(rt::read_list(15, s, n), 0);
    EXPECT_EQ(n, 3);
    // The message counts the records read, not the calls: the three reads above took four records,
    // as the second one spans two.
    EXPECT_EQ(rt::read_record_text(15, s), rt::IOSTAT_END);
    EXPECT_NE(rt::last_error().find("End of file on unit 15 (file '" + p + "') after record 4"),
              std::string::npos)
        << rt::last_error();
}

TEST_F(Units, ReadRecordsOfForeignLineEnds) {
    const std::string p = path("in.txt");
    // Three cases in one text: a carriage return before the line feed is not part of the record,
    // an empty line is a record of length zero, and text after the last line feed is still a
    // record.
    put_file(p, "first\r\n\nlast without end");
    ASSERT_EQ(rt::open_unit(15, text_file(p, rt::OpenStatus::Old)), 0);
    std::string s;
    ASSERT_EQ(rt::read_record_text(15, s), 0);
    EXPECT_EQ(s, "first");
    ASSERT_EQ(rt::read_record_text(15, s), 0);
    EXPECT_EQ(s, "");
    ASSERT_EQ(rt::read_record_text(15, s), 0);
    EXPECT_EQ(s, "last without end");
    EXPECT_EQ(rt::read_record_text(15, s), rt::IOSTAT_END);
    // The end is lasting: asking again gives the same status and does not start over or turn into
    // another error.
    EXPECT_EQ(rt::read_record_text(15, s), rt::IOSTAT_END);

    put_file(path("empty"), "");
    ASSERT_EQ(rt::open_unit(16, text_file(path("empty"), rt::OpenStatus::Old)), 0);
    // A file of no bytes holds no record at all, so the first read already meets the end instead
    // of giving one empty record.
    EXPECT_EQ(rt::read_record_text(16, s), rt::IOSTAT_END);
}

TEST_F(Units, LongRecordsAcrossBufferBoundaries) {
    const std::string p = path("long.txt");
    std::string expect;
    ASSERT_EQ(rt::open_unit(9, text_file(p, rt::OpenStatus::Replace)), 0);
    for (int i = 0; i < 3000; ++i) {
        // Lengths go from 0 to 672 characters in a cycle of 97 while the letters change in a cycle
        // of 26. The file comes to about 1 MB, so line ends fall at ever different places of a
        // buffer, and empty records are among them.
        const std::string line(std::size_t(i % 97) * 7, char('a' + i % 26));
        ASSERT_EQ(rt::write_record_text(9, line), 0);
        expect += line + "\n";
    }
    ASSERT_EQ(rt::close_unit(9), 0);
    EXPECT_EQ(bytes_of(p), expect);
    ASSERT_EQ(rt::open_unit(9, text_file(p, rt::OpenStatus::Old)), 0);
    std::string s;
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(rt::read_record_text(9, s), 0);
        // The ASSERT stops at the first wrong length; after one lost or split record all later
        // ones would be reported too.
        ASSERT_EQ(s.size(), std::size_t(i % 97) * 7) << "record " << i + 1;
    }
    EXPECT_EQ(rt::read_record_text(9, s), rt::IOSTAT_END);
}

// A read lease takes the unit's records without the table's lock: whatever else the thread
// does with the unit between records, the records and their count must be those of the file,
// as a plain split of its text gives them, across the read buffer's refills.
TEST_F(Units, ReadLeaseGivesTheFilesRecordsWhateverTheUnitDoes) {
    const std::string p = path("model.txt");
    const std::string other = path("other.txt");
    std::string content;
    std::vector<std::string> lines;
    for (int i = 0; i < 4000; ++i) {
        // The number at the front makes each line different, so a record skipped or given twice at
        // a buffer refill shows in the comparison. The tail of 0 to 60 letters shifts the line
        // ends against the buffer.
        lines.push_back(std::to_string(i + 1) +
                        std::string(std::size_t(i % 61), char('a' + i % 26)));
        // One line in seven ends in a carriage return and a line feed, so both kinds of line end
        // also meet the refills under the lease.
        content += lines.back() + (i % 7 == 3 ? "\r\n" : "\n");
    }
    lines.emplace_back("last without end");
    content += lines.back();
    put_file(p, content);
    put_file(other, "other 1\nother 2\n");

    enum class Step { Count, Rewind, Reopen, EndLease, Formatted, Name };
    struct Case {
        const char* what;
        // The number is compared with the records read since the lease began and not with the
        // place in the file. In "rewound twice" the second rewind comes after 3000 reads in all,
        // when the reader is 3000 - 1234 = 1766 records into the file.
        std::vector<std::pair<std::size_t, Step>> steps; // before reading record index+1
    };
    const std::vector<Case> cases = {
        {"records only", {}},
        {"count and name asked",
         {{0, Step::Count}, {1500, Step::Count}, {1501, Step::Name}, {4000, Step::Count}}},
        {"formatted reads from record 10", {{10, Step::Formatted}}},
        {"rewound twice", {{1234, Step::Rewind}, {3000, Step::Rewind}}},
        {"opened again", {{2500, Step::Reopen}}},
        {"lease ended half way", {{1999, Step::EndLease}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(rt::open_unit(21, text_file(p, rt::OpenStatus::Old)), 0);
        std::string s;
        // A first record read before the lease, as the reader's first records are.
        ASSERT_EQ(rt::read_record_text(21, s), 0);
        ASSERT_EQ(s, lines[0]);
        // Held by pointer so that the EndLease step can end it in the middle of the file; the
        // reset after the loop then finds it empty and does nothing.
        auto lease = std::make_unique<rt::ReadLease>(21);
        const rt::ReadLease second(21); // one lease a thread: this one does nothing
        bool formatted = false;
        // next is the place in the file and starts at 1 because record 1 was read before the
        // lease. done only grows, also over a rewind; if the steps were matched against next, a
        // rewind would come round to its own step again and the loop would not end.
        std::size_t next = 1, done = 0;
        while (next < lines.size()) {
            for (const auto& [at, step] : c.steps) {
                if (at != done) continue;
                switch (step) {
                case Step::Count:
                    // Records are taken without the table's lock, yet the count asked of the table
                    // must include them up to the last one.
                    EXPECT_EQ(rt::unit_record_number(21), long(next));
                    break;
                case Step::Rewind:
                    // The lease is still held here, so the rewind must also drop the text already
                    // read ahead; otherwise the next record would come from the old place instead
                    // of being lines[0].
                    ASSERT_EQ(rt::rewind_unit(21), 0);
                    next = 0;
                    break;
                case Step::Reopen:
                    // Opens the same number again without a close in between. The lease was taken
                    // on the earlier open, and the reader must still go on with record 1 of the
                    // new one.
                    ASSERT_EQ(rt::open_unit(21, text_file(p, rt::OpenStatus::Old)), 0);
                    next = 0;
                    break;
                case Step::EndLease:
                    lease.reset();
                    break;
                case Step::Formatted:
                    // Sets a lasting switch: from here on the records are read with a format, so
                    // records taken by both ways must follow each other without a gap.
                    formatted = true;
                    break;
                case Step::Name:
                    EXPECT_EQ(rt::unit_file_name(21), p);
                    break;
                }
            }
            // An A without a width takes the whole record into a string, so both ways must give
            // the same text and share the comparison below.
            if (formatted)
                ASSERT_EQ(rt::read(21, "(A)", s), 0);
            else
                ASSERT_EQ(rt::read_record_text(21, s), 0);
            ASSERT_EQ(s, lines[next]) << "record " << next + 1;
            ++next;
            ++done;
        }
        // A rewind or a new open starts the count again at zero, so each case ends on the number
        // of lines in the file, however many reads it made.
        EXPECT_EQ(rt::unit_record_number(21), long(lines.size()));
        EXPECT_EQ(rt::read_record_text(21, s), rt::IOSTAT_END);
        lease.reset();
        // The unit goes on from where the lease left it, and another unit is not leased.
        EXPECT_EQ(rt::read_record_text(21, s), rt::IOSTAT_END);
        EXPECT_EQ(rt::unit_record_number(21), long(lines.size()));
        ASSERT_EQ(rt::open_unit(22, text_file(other, rt::OpenStatus::Old)), 0);
        ASSERT_EQ(rt::read_record_text(22, s), 0);
        EXPECT_EQ(s, "other 1");
        ASSERT_EQ(rt::close_unit(21), 0);
        ASSERT_EQ(rt::close_unit(22), 0);
    }

    // Another thread closes the unit while the lease holds the buffer (as the close at exit
    // does): the reader keeps the records it had already read from the file, then finds the
    // unit closed. A lease whose unit was opened again in the meantime leaves the new open alone.
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "opened again" : "closed");
        ASSERT_EQ(rt::open_unit(21, text_file(p, rt::OpenStatus::Old)), 0);
        std::string s;
        {
            const rt::ReadLease lease(21);
            ASSERT_EQ(rt::read_record_text(21, s), 0);
            // The thread is joined at once, so the close comes between two reads in a fixed order
            // and the outcome does not depend on timing. It has to be another thread because the
            // lease belongs to the one that took it.
            std::thread([&] {
                EXPECT_EQ(rt::close_unit(21), 0);
                if (reopen) {
                    EXPECT_EQ(rt::open_unit(21, text_file(other, rt::OpenStatus::Old)), 0);
                }
            }).join();
            if (!reopen) {
                std::size_t next = 1;
                int st = 0;
                while ((st = rt::read_record_text(21, s)) == 0) {
                    // Keeps the comparison inside lines if the reader gave more records than the
                    // file has.
                    ASSERT_LT(next, lines.size());
                    ASSERT_EQ(s, lines[next]) << "record " << next + 1;
                    ++next;
                }
                // The reader must learn that the unit was closed; an end-of-file status would make
                // a file read in part look complete.
                EXPECT_EQ(st, rt::IOSTAT_NOT_OPEN);
                // How many records were already in memory depends on the buffer and the line
                // lengths, so only a lower bound is asked for. It shows that the records were kept
                // and not dropped at the close.
                EXPECT_GT(next, 100u);
                // Brings this variant to the state of the other one, with the unit open on the
                // second file, so that the checks after the lease serve both.
                ASSERT_EQ(rt::open_unit(21, text_file(other, rt::OpenStatus::Old)), 0);
            }
        }
        // The lease has ended at the brace above. Had it handed its old buffer or record count to
        // the unit, this read would not give the first record of the other file and the count
        // would not be 1.
        ASSERT_EQ(rt::read_record_text(21, s), 0);
        EXPECT_EQ(s, "other 1");
        EXPECT_EQ(rt::unit_record_number(21), 1);
        ASSERT_EQ(rt::close_unit(21), 0);
    }
}

TEST_F(Units, ZeroItemReadConsumesOneRecord) {
    const std::string p = path("in.txt");
    put_file(p, "label record\n       7\n");
    ASSERT_EQ(rt::open_unit(15, text_file(p, rt::OpenStatus::Old)), 0);
    // With no items no field is converted: the text of this record is not a number and would fail
    // under F8.0. The record is passed over all the same, so the next read finds the 7.
    ASSERT_EQ(rt::read(15, "(5(2F8.0))"), 0);
    std::int32_t n = 0;
    ASSERT_EQ(rt::read(15, "(I8)", n), 0);
    EXPECT_EQ(n, 7);
    // A read of no items still needs a record to consume, so it meets the end like any other.
    EXPECT_EQ(rt::read(15, "(A)"), rt::IOSTAT_END);
}

TEST_F(Units, EachReadStartsAtANewRecordAndErrorsNameTheLine) {
    const std::string p = path("model.g01");
    put_file(p, "       1       2   extra\n       3\n     x 4\n");
    ASSERT_EQ(rt::open_unit(15, text_file(p, rt::OpenStatus::Old)), 0);
    std::int32_t a = 0, b = 0;
    // I8 takes columns 1 to 8 only; the 2 and the word after it stay behind in the record and are
    // not offered to the next read.
    ASSERT_EQ(rt::read(15, "(I8)", a), 0);
    ASSERT_EQ(rt::read(15, "(I8)", b), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3) << "the rest of a record is skipped";
    // The third record holds a letter within its first eight columns, so the field as a whole is
    // refused instead of giving the digit behind the letter.
    EXPECT_EQ(rt::read(15, "(I8)", a), rt::IOSTAT_CONVERSION);
    const std::string& e = rt::last_error();
    EXPECT_NE(e.find("unit 15 (file '" + p + "'), record 3"), std::string::npos) << e;
    EXPECT_NE(e.find("columns 1-8"), std::string::npos) << e;
}

TEST_F(Units, ListDirectedReadGoesOnAcrossLines) {
    const std::string p = path("free.txt");
    put_file(p, " 1 2\n\n 3,\n 4 5 6\n 7\n");
    ASSERT_EQ(rt::open_unit(20, text_file(p, rt::OpenStatus::Old)), 0);
    int v[4] = {};
    // The values come from three lines: 1 and 2 from the first, 3 from the third after the empty
    // line is passed over, 4 from the fourth. The 5 and 6 left on that line are dropped, which is
    // why the next read gives 7.
    ASSERT_EQ(rt::read_list(20, rt::items(v, 4)), 0);
    EXPECT_EQ(v[3], 4);
    int w = 0;
    ASSERT_EQ(rt::read_list(20, w), 0);
    EXPECT_EQ(w, 7) << "the next read starts at the next record";
    ASSERT_EQ(rt::rewind_unit(20), 0);
    // Takes the line with 1 and 2 without reading either, so the read after it crosses the empty
    // line and finds 3.
    ASSERT_EQ(rt::read_list(20), 0);
    ASSERT_EQ(rt::read_list(20, w), 0);
    EXPECT_EQ(w, 3) << "a list-directed read of no items consumes one record";
}

TEST_F(Units, ATransferOfAnotherOrganisationIsRefusedNamingTheUnitAndWhatWasAsked) {
    rt::OpenOptions direct = text_file(path("d.bin"), rt::OpenStatus::Replace);
    direct.access = rt::Access::Direct;
    direct.form = rt::Form::Unformatted;
    direct.recl = 16;
    ASSERT_EQ(rt::open_unit(30, direct), 0) << rt::last_error();
    ASSERT_EQ(rt::open_unit(31, text_file(path("t.txt"), rt::OpenStatus::Replace)), 0);
    // Copied from the direct-access options, so the record length is set back to 0: only the
    // access and the file are meant to differ.
    rt::OpenOptions stream = direct;
    stream.file = path("s.bin");
    stream.access = rt::Access::Stream;
    stream.recl = 0;
    ASSERT_EQ(rt::open_unit(32, stream), 0) << rt::last_error();
    const std::string d = "unit 30 (file '" + path("d.bin") + "')";
    const std::string t = "unit 31 (file '" + path("t.txt") + "')";
    const std::string st = "unit 32 (file '" + path("s.bin") + "')";
    const std::string access = " file: it was opened with another access";
    unsigned char b[16] = {};
    std::string line;
    // Unit 6 is not opened here; it is connected to standard error by itself, and its messages
    // name that instead of a file.
    const int diag = rt::UNIT_DIAGNOSTICS;
    struct Case {
        // A function and not a result, so that each transfer runs just before its message is
        // looked at; there is one last error, and transfers run while the table is built would
        // leave only the last message.
        std::function<int()> transfer;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {[&] { return rt::write_record_text(30, "x"); }, rt::IOSTAT_WRONG_ACCESS,
         "Cannot write to " + d + " as a sequential text" + access + " or form"},
        {[&] { return rt::read_unformatted(31, b, 4); }, rt::IOSTAT_WRONG_ACCESS,
         "Cannot read from " + t + " as a sequential unformatted" + access + " or form"},
        {[&] { return rt::write_direct(31, 1, b, 4); }, rt::IOSTAT_WRONG_ACCESS,
         "Cannot write to " + t + " as a direct-access" + access},
        {[&] { return rt::read_stream(30, 0, b, 4); }, rt::IOSTAT_WRONG_ACCESS,
         "Cannot read from " + d + " as a byte-stream" + access},
        {[&] { return rt::read_direct(32, 1, b, 4); }, rt::IOSTAT_WRONG_ACCESS,
         "Cannot read from " + st + " as a direct-access" + access},
        {[&] { return rt::write_direct(diag, 1, b, 4); }, rt::IOSTAT_WRONG_ACCESS,
         "Cannot write to unit 6 (standard error) as a direct-access" + access},
        {[&] { return rt::read_record_text(diag, line); }, rt::IOSTAT_WRONG_ACCESS,
         "Cannot read from unit 6 (standard error)"},
        {[&] { return rt::read_direct(43, 1, b, 4); }, rt::IOSTAT_NOT_OPEN,
         "Cannot read from unit 43: the unit is not open"},
        {[&] { return rt::write_stream(43, 0, b, 4); }, rt::IOSTAT_NOT_OPEN,
         "Cannot write to unit 43: the unit is not open"},
    };
    // The whole message is compared and not a part of it, so the direction, the unit, its file and
    // the organisation asked for all have to be right.
    for (const Case& c : cases) {
        EXPECT_EQ(c.transfer(), c.status) << c.message;
        EXPECT_EQ(rt::last_error(), c.message);
    }
}

TEST_F(Units, UnopenedUnitsAreRefusedAndCreateNothing) {
    const fs::path cwd = fs::current_path();
    // Relative names resolve from here, so a file made on the quiet for an unopened unit, as
    // gfortran makes fort.42, would land in the folder whose entries are counted.
    fs::current_path(dir);
    const std::size_t before = entries(dir);
    EXPECT_EQ(rt::write(42, "(A)", "lost"), rt::IOSTAT_NOT_OPEN);
    EXPECT_NE(rt::last_error().find("unit 42"), std::string::npos) << rt::last_error();
    EXPECT_NE(rt::last_error().find("not open"), std::string::npos) << rt::last_error();
    EXPECT_EQ(rt::write_record_text(42, "x"), rt::IOSTAT_NOT_OPEN);
    EXPECT_EQ(rt::write_list(42, 1), rt::IOSTAT_NOT_OPEN);
    const unsigned char b[4] = {};
    EXPECT_EQ(rt::write_direct(42, 1, b, 4), rt::IOSTAT_NOT_OPEN);
    EXPECT_EQ(rt::write_unformatted(42, b, 4), rt::IOSTAT_NOT_OPEN);
    EXPECT_EQ(rt::write_stream(42, 0, b, 4), rt::IOSTAT_NOT_OPEN);
    std::string s;
    EXPECT_EQ(rt::read_record_text(42, s), rt::IOSTAT_NOT_OPEN);
    std::int32_t i;
    EXPECT_EQ(rt::read(42, "(I8)", i), rt::IOSTAT_NOT_OPEN);
    EXPECT_EQ(rt::rewind_unit(42), rt::IOSTAT_NOT_OPEN);
    EXPECT_EQ(rt::close_unit(42), 0) << "closing a unit that is not open does nothing";
    // Delete has nothing to remove for a unit without a file, so it succeeds just like the plain
    // close.
    EXPECT_EQ(rt::close_unit(42, rt::CloseStatus::Delete), 0);
    EXPECT_EQ(entries(dir), before);
    // The working directory belongs to the process, and SetUp builds the next test's folder from
    // it. The checks above are all EXPECT, which do not leave the test, so this line is reached
    // even when one fails.
    fs::current_path(cwd);
}

TEST_F(Units, OpenStatuses) {
    const std::string p = path("data.txt");
    // A failure of the system comes back as its errno value, while refusals by the unit table have
    // codes of their own, such as IOSTAT_OPEN_OPTIONS below.
    EXPECT_EQ(rt::open_unit(8, text_file(p, rt::OpenStatus::Old)), ENOENT);
    EXPECT_NE(rt::last_error().find("'" + p + "'"), std::string::npos) << rt::last_error();
    EXPECT_NE(rt::last_error().find("unit 8"), std::string::npos) << rt::last_error();
    EXPECT_NE(rt::last_error().find("does not exist"), std::string::npos) << rt::last_error();
    // The refused open must not have made the file, or the New open that follows would fail.
    EXPECT_FALSE(rt::file_exists(p));

    ASSERT_EQ(rt::open_unit(8, text_file(p, rt::OpenStatus::New)), 0);
    ASSERT_EQ(rt::write_record_text(8, "one"), 0);
    ASSERT_EQ(rt::close_unit(8), 0);
    // New is refused when the file exists, and the line written before must come through the
    // attempt unchanged.
    EXPECT_EQ(rt::open_unit(8, text_file(p, rt::OpenStatus::New)), EEXIST);
    EXPECT_EQ(bytes_of(p), "one\n");

    // Unknown keeps the file until the first write, which cuts it there.
    ASSERT_EQ(rt::open_unit(8, text_file(p, rt::OpenStatus::Unknown)), 0);
    ASSERT_EQ(rt::close_unit(8), 0);
    EXPECT_EQ(bytes_of(p), "one\n");
    ASSERT_EQ(rt::open_unit(8, text_file(p, rt::OpenStatus::Unknown)), 0);
    // The unit stands at the start of the file, so the write drops "one" entirely and leaves its
    // own record alone in the file.
    ASSERT_EQ(rt::write_record_text(8, "2"), 0);
    ASSERT_EQ(rt::close_unit(8), 0);
    EXPECT_EQ(bytes_of(p), "2\n");

    rt::OpenOptions app = text_file(p, rt::OpenStatus::Unknown);
    // Append places the unit behind the last record, so the write has nothing after it to cut and
    // the earlier line stays.
    app.append = true;
    ASSERT_EQ(rt::open_unit(8, app), 0);
    ASSERT_EQ(rt::write_record_text(8, "3"), 0);
    ASSERT_EQ(rt::close_unit(8), 0);
    EXPECT_EQ(bytes_of(p), "2\n3\n");

    ASSERT_EQ(rt::open_unit(8, text_file(p, rt::OpenStatus::Replace)), 0);
    // Looked at before the close: Replace empties the file at the open and not at the first write,
    // unlike Unknown.
    EXPECT_EQ(bytes_of(p), "");
    ASSERT_EQ(rt::close_unit(8), 0);

    const std::string q = path("new.txt");
    ASSERT_EQ(rt::open_unit(8, text_file(q, rt::OpenStatus::Unknown)), 0);
    // Asked while the unit is still open and nothing has been written: Unknown makes a missing
    // file at the open.
    EXPECT_TRUE(rt::file_exists(q));

    // The path names a folder that exists, so the reason must be that it is a folder and not that
    // it is missing.
    EXPECT_EQ(rt::open_unit(8, text_file(dir.string(), rt::OpenStatus::Old)), EISDIR);
    EXPECT_EQ(rt::open_unit(8, text_file(path("no/such/dir.txt"), rt::OpenStatus::Replace)),
              ENOENT);
    rt::OpenOptions direct = text_file(p, rt::OpenStatus::Replace);
    direct.access = rt::Access::Direct;
    // Direct access needs a record length, and none is set here. The unit table refuses such
    // options by its own code, as it does a negative unit number.
    EXPECT_EQ(rt::open_unit(8, direct), rt::IOSTAT_OPEN_OPTIONS);
    EXPECT_EQ(rt::open_unit(8, text_file("", rt::OpenStatus::Replace)), rt::IOSTAT_OPEN_OPTIONS);
    EXPECT_EQ(rt::open_unit(-1, text_file(p, rt::OpenStatus::Replace)), rt::IOSTAT_OPEN_OPTIONS);
}

TEST_F(Units, ReopeningAUnitClosesItsFileFirst) {
    ASSERT_EQ(rt::open_unit(8, text_file(path("a"), rt::OpenStatus::Replace)), 0);
    ASSERT_EQ(rt::write_record_text(8, "in a"), 0);
    // No close before this open: the first file must be written out and let go by the open itself,
    // or its buffered record would be lost or land in the second file.
    ASSERT_EQ(rt::open_unit(8, text_file(path("b"), rt::OpenStatus::Replace)), 0);
    EXPECT_EQ(bytes_of(path("a")), "in a\n") << "buffered records reach the first file";
    EXPECT_EQ(rt::unit_file_name(8), path("b"));
}

TEST_F(Units, RewindThenWriteCutsTheFile) {
    const std::string p = path("seq.txt");
    ASSERT_EQ(rt::open_unit(33, text_file(p, rt::OpenStatus::Replace)), 0);
    for (const char* l : {"a", "b", "c"}) ASSERT_EQ(rt::write_record_text(33, l), 0);
    ASSERT_EQ(rt::rewind_unit(33), 0);
    EXPECT_EQ(rt::unit_record_number(33), 0);
    std::string s;
    ASSERT_EQ(rt::read_record_text(33, s), 0);
    EXPECT_EQ(s, "a");
    // The unit stands behind "a", so this record takes the place of "b" and everything after it,
    // "c" included. A sequential file ends at the record last written.
    ASSERT_EQ(rt::write_record_text(33, "new"), 0);
    // The write is buffered, so it is flushed before the file is read from outside the unit.
    ASSERT_EQ(rt::flush_units(33), 0);
    EXPECT_EQ(bytes_of(p), "a\nnew\n");
    ASSERT_EQ(rt::rewind_unit(33), 0);
    // From the start of the file the cut takes all records, also those the flush had already put
    // in the file.
    ASSERT_EQ(rt::write_record_text(33, "only"), 0);
    ASSERT_EQ(rt::close_unit(33), 0);
    EXPECT_EQ(bytes_of(p), "only\n");
}

TEST_F(Units, ScratchFilesNeverRemain) {
    const fs::path tmp = dir / "tmp";
    rt::OpenOptions o;
    o.status = rt::OpenStatus::Scratch;
    ASSERT_EQ(rt::open_unit(12, o), 0) << rt::last_error();
    // The name is kept now because the unit no longer gives it once it is closed, and the file's
    // absence is checked after that.
    const std::string name = rt::unit_file_name(12);
    EXPECT_EQ(fs::path(name).parent_path(), tmp);
    ASSERT_EQ(rt::write(12, "(I3)", 5), 0);
    ASSERT_EQ(rt::rewind_unit(12), 0);
    std::int32_t n = 0;
    ASSERT_EQ(rt::read(12, "(I3)", n), 0);
    EXPECT_EQ(n, 5);

    rt::OpenOptions d;
    d.status = rt::OpenStatus::Scratch;
    d.access = rt::Access::Direct;
    d.recl = 64;
    ASSERT_EQ(rt::open_unit(8, d), 0);
    const char rec[5] = "abcd";
    // Record 3 is written first, with 1 and 2 never written; a direct-access record does not need
    // those before it.
    ASSERT_EQ(rt::write_direct(8, 3, rec, 4), 0);
    char back[4];
    ASSERT_EQ(rt::read_direct(8, 3, back, 4), 0);
    EXPECT_EQ(std::string(back, 4), "abcd");

    ASSERT_EQ(rt::close_unit(12), 0);
    ASSERT_EQ(rt::close_unit(8, rt::CloseStatus::Keep), 0) << "a scratch file is deleted anyway";
    EXPECT_FALSE(rt::file_exists(name));
    // Covers the second scratch file too, whose name was never asked for.
    EXPECT_EQ(entries(tmp), 0u);
}

TEST_F(Units, CloseWithDeleteRemovesTheFile) {
    const std::string p = path("Steady_CRASHED");
    ASSERT_EQ(rt::open_unit(33, text_file(p, rt::OpenStatus::Unknown)), 0);
    ASSERT_EQ(rt::close_unit(33, rt::CloseStatus::Keep), 0);
    EXPECT_TRUE(rt::file_exists(p));
    ASSERT_EQ(rt::open_unit(33, text_file(p, rt::OpenStatus::Unknown)), 0);
    ASSERT_EQ(rt::write_record_text(33, "x"), 0);
    // The record just written may still be buffered; writing it out must not bring the file back
    // after it is removed.
    ASSERT_EQ(rt::close_unit(33, rt::CloseStatus::Delete), 0);
    EXPECT_FALSE(rt::file_exists(p));
}

TEST_F(Units, DirectAccessRecordsAreZeroFilled) {
    const std::string p = path("run.O01");
    rt::OpenOptions o;
    o.file = p;
    o.status = rt::OpenStatus::Replace;
    o.access = rt::Access::Direct;
    o.recl = 64;
    ASSERT_EQ(rt::open_unit(8, o), 0);
    unsigned char data[32];
    for (int i = 0; i < 32; ++i) data[i] = static_cast<unsigned char>(0xA0 + i);
    // Half a record: 32 of 64 bytes, at offset 64 because records count from 1. Record 1 is left
    // unwritten on purpose.
    ASSERT_EQ(rt::write_direct(8, 2, data, 32), 0);
    unsigned char full[64];
    for (int i = 0; i < 64; ++i) full[i] = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(rt::write_direct(8, 4, full, 64), 0);

    // The file as a reader of 64-byte records sees it once the unit is flushed.
    ASSERT_EQ(rt::flush_units(8), 0);
    const std::string f = bytes_of(p);
    // Writing record 4 fixes the length at 4 x 64 = 256 bytes, with records 1 and 3 as zeros.
    ASSERT_EQ(f.size(), 256u);
    EXPECT_EQ(f.substr(0, 64), std::string(64, '\0')) << "record 1 never written";
    for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<unsigned char>(f[64 + i]), 0xA0 + i);
    EXPECT_EQ(f.substr(96, 32), std::string(32, '\0')) << "short record zero-filled";
    // Record 4 starts at 3 x 64 = 192 and ends at byte 255; its first and last values show that it
    // lies exactly there.
    EXPECT_EQ(static_cast<unsigned char>(f[192]), 1);
    EXPECT_EQ(static_cast<unsigned char>(f[255]), 64);

    unsigned char back[64];
    // Asks for 40 bytes where 32 were written: the read goes by the record's length and not by
    // what was once stored in it, so bytes 32 to 39 come back as zeros.
    ASSERT_EQ(rt::read_direct(8, 2, back, 40), 0);
    EXPECT_EQ(back[0], 0xA0);
    EXPECT_EQ(back[31], 0xA0 + 31);
    EXPECT_EQ(back[32], 0);
    ASSERT_EQ(rt::read_direct(8, 4, back, 64), 0);
    EXPECT_EQ(back[63], 64);
    // Record 5 starts exactly at the end of the file, so it is a missing record and not a damaged
    // one.
    EXPECT_EQ(rt::read_direct(8, 5, back, 64), rt::IOSTAT_END);
    EXPECT_NE(rt::last_error().find("Record 5"), std::string::npos) << rt::last_error();

    // One byte more than the record length is refused; it is neither cut nor run on into record 2.
    // Record numbers below 1 get the same status.
    EXPECT_EQ(rt::write_direct(8, 1, full, 65), rt::IOSTAT_BAD_RECORD);
    EXPECT_EQ(rt::write_direct(8, 0, full, 4), rt::IOSTAT_BAD_RECORD);
    EXPECT_EQ(rt::read_direct(8, -1, back, 4), rt::IOSTAT_BAD_RECORD);
    std::string s;
    EXPECT_EQ(rt::read_record_text(8, s), rt::IOSTAT_WRONG_ACCESS);
    EXPECT_EQ(rt::write_unformatted(8, full, 4), rt::IOSTAT_WRONG_ACCESS);
    ASSERT_EQ(rt::close_unit(8), 0);

    // A file cut inside a record is reported as such.
    fs::resize_file(p, 200);
    o.status = rt::OpenStatus::Old;
    ASSERT_EQ(rt::open_unit(8, o), 0);
    // At 200 bytes record 4 still has 200 - 192 = 8 bytes. Asking for 64 meets the cut, asking for
    // 8 does not, so the status depends on the bytes wanted and not on the record being complete.
    EXPECT_EQ(rt::read_direct(8, 4, back, 64), rt::IOSTAT_CORRUPT);
    EXPECT_EQ(rt::read_direct(8, 4, back, 8), 0) << "the bytes asked for are there";
}

TEST_F(Units, DirectAccessWithOneWordRecords) {
    const std::string p = path("run.sed01");
    rt::OpenOptions o;
    o.file = p;
    o.status = rt::OpenStatus::Replace;
    o.access = rt::Access::Direct;
    o.recl = 4;
    ASSERT_EQ(rt::open_unit(70, o), 0);
    for (int r = 1; r <= 5; ++r) {
        unsigned char w[4];
        // The bytes are laid down in little-endian order here, so the unit stores them as they are
        // and the check at the end does not depend on the machine.
        rt::put_f32le(w, 0.5f * float(r));
        ASSERT_EQ(rt::write_direct(70, r, w, 4), 0);
    }
    ASSERT_EQ(rt::close_unit(70), 0);
    const std::string f = bytes_of(p);
    ASSERT_EQ(f.size(), 20u);
    // Offset 12 is the start of record 4, since (4 - 1) x 4 = 12, and holds 0.5 x 4 = 2.0. With
    // five records in 20 bytes there is no room for counts around them.
    EXPECT_EQ(rt::get_f32le(reinterpret_cast<const unsigned char*>(f.data()) + 12), 2.0f);
}

// The layout gfortran uses: a 4-byte little-endian byte count before and after each record.
// Direct-access transfers checked against an image of the file kept here: records of a length
// that does not divide the memory pages, writes, reads and fills in an order that crosses and
// re-visits pages, and a first fill that most records overwrite.
TEST_F(Units, DirectAccessRecordsInMemoryMatchTheFile) {
    const std::string p = path("paged.O01");
    constexpr long recl = 36;
    rt::OpenOptions o;
    o.file = p;
    o.status = rt::OpenStatus::Replace;
    o.access = rt::Access::Direct;
    o.recl = recl;
    ASSERT_EQ(rt::open_unit(8, o), 0);
    std::string image;
    // A record past the end of the image comes back empty and not as zeros, so a comparison with a
    // real record cannot match by chance.
    auto record_at = [&](long rec) -> std::string {
        const std::size_t at = std::size_t(rec - 1) * recl;
        return at >= image.size() ? std::string() : image.substr(at, recl);
    };
    // Does to the image what a direct write does to the file: the file grows with zeros up to the
    // end of the record, and a short record is filled with zeros. Each change through the unit
    // needs its put, or the final comparison fails.
    auto put = [&](long rec, const std::string& bytes) {
        const std::size_t at = std::size_t(rec - 1) * recl;
        if (image.size() < at + recl) image.resize(at + recl, '\0');
        std::string r = bytes;
        r.resize(recl, '\0');
        image.replace(at, recl, r);
    };
    // The text names the record and the pass, so a mismatch tells which write is missing or which
    // record was read in its place.
    auto content = [](long rec, int pass) {
        return "r" + std::to_string(rec) + "p" + std::to_string(pass);
    };

    const std::string unset = "\xff\xff\x7f\x7f-unset";
    // Both ends of the range are filled, and records 1 and 2 stay below it as zeros until the
    // forward pass writes record 1.
    ASSERT_EQ(rt::fill_direct(8, 3, 9000, unset.data(), unset.size()), 0);
    for (long rec = 3; rec <= 9000; ++rec) put(rec, unset);
    // Forward through part of the range, then backwards through pages already written.
    for (long rec = 1; rec <= 5000; rec += 3) {
        // The pointer and the length come from two temporaries with equal content; both live until
        // the call has returned.
        ASSERT_EQ(rt::write_direct(8, rec, content(rec, 1).data(), content(rec, 1).size()), 0);
        put(rec, content(rec, 1));
    }
    // The steps of 7 going down and of 3 going up meet in some records and miss others, so first
    // fills, single overwrites and double overwrites lie mixed on the same page.
    for (long rec = 8999; rec >= 10; rec -= 7) {
        ASSERT_EQ(rt::write_direct(8, rec, content(rec, 2).data(), content(rec, 2).size()), 0);
        put(rec, content(rec, 2));
    }
    // Past the filled records: a hole of zeros below the last record.
    ASSERT_EQ(rt::write_direct(8, 9500, "end", 3), 0);
    put(9500, "end");
    // Records 1000-1200 filled again with another content.
    ASSERT_EQ(rt::fill_direct(8, 1000, 1200, "again", 5), 0);
    for (long rec = 1000; rec <= 1200; ++rec) put(rec, "again");

    // Runs of records in one call: across pages (some 1,800 records to a page here), and
    // across the end of the file.
    auto run_of = [&](long first, long count, int pass) {
        std::string bytes;
        for (long rec = first; rec < first + count; ++rec) {
            std::string r = content(rec, pass);
            r.resize(recl, '\0');
            bytes += r;
            put(rec, r);
        }
        return bytes;
    };
    long failed = 0;
    // The first run covers records 1500 to 5499. The second starts before record 9500, then the
    // last, and ends at 9450 + 71 - 1 = 9520, so it overwrites part of the file and lengthens it
    // in one call.
    for (const auto& [first, count] : {std::pair{1500L, 4000L}, std::pair{9450L, 71L}}) {
        const std::string bytes = run_of(first, count, 3);
        ASSERT_EQ(rt::write_direct_run(8, first, count, bytes.data(), recl, failed), 0) << first;
    }
    // The question marks stand for bytes the read did not reach; none of the records contains one.
    std::string run(std::size_t(6000) * recl, '?');
    ASSERT_EQ(rt::read_direct_run(8, 1, 6000, run.data(), recl, failed), 0);
    EXPECT_EQ(run, image.substr(0, run.size()));

    char back[recl];
    for (long rec = 1; rec <= 9520; rec += 11) {
        // Reads one by one what was stored by single writes, fills and runs, so all of them must
        // see the same pages.
        ASSERT_EQ(rt::read_direct(8, rec, back, recl), 0) << rec;
        ASSERT_EQ(std::string(back, recl), record_at(rec)) << "record " << rec;
    }
    EXPECT_EQ(rt::read_direct(8, 9521, back, recl), rt::IOSTAT_END);
    EXPECT_EQ(rt::read_direct_run(8, 9519, 3, run.data(), recl, failed), rt::IOSTAT_END);
    // Of the run 9519 to 9521 the first two records exist. The number given back is that of the
    // record that failed and not its place in the run.
    EXPECT_EQ(failed, 9521);
    // A prefetch is a hint: across pages, past the end, of a unit not open or not paged, it
    // changes no record and no status.
    const std::string before = rt::last_error();
    for (const auto& [first, count] : {std::pair{1L, 6000L}, std::pair{9500L, 100L},
                                       std::pair{0L, 5L}, std::pair{20000L, 3L}})
        rt::prefetch_direct_run(8, first, count);
    rt::prefetch_direct_run(99, 1, 10);
    rt::prefetch_direct_run(6, 1, 10);
    // A hint that cannot be followed must not leave a message, as a caller would take it for the
    // failure of its next transfer.
    EXPECT_EQ(rt::last_error(), before);
    ASSERT_EQ(rt::read_direct(8, 9500, back, recl), 0);
    EXPECT_EQ(std::string(back, recl), record_at(9500));
    ASSERT_EQ(rt::close_unit(8), 0);
    // The comparison after the close covers the records that the reads above stepped over, and the
    // length of the file.
    EXPECT_EQ(bytes_of(p), image);

    // Opened again: the records come from the file, and a record changed in the middle keeps
    // the rest of its page.
    o.status = rt::OpenStatus::Old;
    ASSERT_EQ(rt::open_unit(8, o), 0);
    ASSERT_EQ(rt::read_direct(8, 4000, back, recl), 0);
    EXPECT_EQ(std::string(back, recl), record_at(4000));
    // Only this record changes after the new open, so its neighbours must be fetched from the file
    // before the page is written back.
    ASSERT_EQ(rt::write_direct(8, 4001, "changed", 7), 0);
    put(4001, "changed");
    ASSERT_EQ(rt::close_unit(8), 0);
    EXPECT_EQ(bytes_of(p), image);
}

// A run that ends on a fault of the program leaves the records it wrote in the file.
TEST_F(Units, DirectAccessRecordsReachTheFileWhenTheRunEndsOnAFault) {
    const std::string p = path("fault.O01");
    // The block runs in a child process, and this process then reads the file the child left. If
    // the open or the write fails, the child exits with 0, which does not count as a death, so a
    // failed start cannot pass as the expected fault.
    EXPECT_DEATH(
        {
            rt::OpenOptions o;
            o.file = p;
            o.status = rt::OpenStatus::Replace;
            o.access = rt::Access::Direct;
            o.recl = 16;
            if (rt::open_unit(8, o) != 0 || rt::write_direct(8, 2, "kept", 4) != 0) std::exit(0);
            rt::bounds_failure("test", 0, 1, 3);
        },
        "Run-time error: test index 0");
    const std::string f = bytes_of(p);
    // Record 2 ends at 2 x 16 = 32 bytes; the unwritten record 1 takes up the first half.
    ASSERT_EQ(f.size(), 32u);
    EXPECT_EQ(f.substr(16, 4), "kept");
}

// Records kept in memory that the file cannot take (here a file-size limit, as a full disk)
// make the flush and the close fail, naming the records.
TEST_F(Units, DirectAccessRecordsTheFileCannotTakeFailAtTheFlush) {
    const std::string p = path("limited.O01");
    // Meant for the child process only: the file-size limit and the ignored signal would otherwise
    // stay with this process. A step that does not go as expected leaves with its own exit code,
    // which tells where it stopped.
    auto limited_run = [&p] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The records need 200 x 64 = 12,800 bytes against a limit of 4096. Going over it raises
        // SIGXFSZ, which ends a process by default; with the signal ignored the write fails with
        // EFBIG and can be reported.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        rt::OpenOptions o;
        o.file = p;
        o.status = rt::OpenStatus::Replace;
        o.access = rt::Access::Direct;
        o.recl = 64;
        if (rt::open_unit(8, o) != 0) std::_Exit(1);
        // The writes must succeed although the file has no room for them all, since they only
        // reach memory; the shortage comes to light at the flush.
        for (long rec = 1; rec <= 200; ++rec)
            if (rt::write_direct(8, rec, "record", 6) != 0) std::_Exit(2);
        if (rt::flush_units(8) != EFBIG) std::_Exit(3);
        if (rt::last_error().find("Cannot write records 1-") == std::string::npos ||
            rt::last_error().find("limited.O01") == std::string::npos)
            std::_Exit(4);
        std::_Exit(rt::close_unit(8) == 0 ? 0 : 5);
    };
    EXPECT_EXIT(limited_run(), ::testing::ExitedWithCode(0), "");
}

// More records than memory keeps: the older pages go to the file and are read back from it.
TEST_F(Units, DirectAccessFileLargerThanItsPagesInMemory) {
    const std::string p = path("large.O01");
    constexpr long recl = 8192, count = 5000; // 40 MB
    rt::OpenOptions o;
    o.file = p;
    o.status = rt::OpenStatus::Replace;
    o.access = rt::Access::Direct;
    o.recl = recl;
    ASSERT_EQ(rt::open_unit(8, o), 0);
    std::vector<std::int32_t> rec_words(recl / 4);
    // Word k of a record is rec x 7919 + k, with k up to 2047. As 7919 is larger than 2048, no
    // value occurs in two records, so a page fetched from the wrong place cannot match. The
    // largest value, about 39.6 million, fits in 32 bits.
    auto fill = [&](long rec) {
        for (std::size_t k = 0; k < rec_words.size(); ++k)
            rec_words[k] = static_cast<std::int32_t>(rec * 7919 + long(k));
    };
    for (long rec = 1; rec <= count; ++rec) {
        fill(rec);
        ASSERT_EQ(rt::write_direct(8, rec, rec_words.data(), recl), 0);
    }
    std::vector<std::int32_t> back(recl / 4);
    // The unit is still open: the first records are the oldest and have to come back from the
    // file, while the last may still be in memory.
    for (long rec : {1L, 2L, 777L, count / 2, count}) {
        fill(rec);
        ASSERT_EQ(rt::read_direct(8, rec, back.data(), recl), 0);
        EXPECT_EQ(back, rec_words) << "record " << rec;
    }
    ASSERT_EQ(rt::close_unit(8), 0);
    const std::string f = bytes_of(p);
    // Looks at the file on its own after the close, so pages that never left memory would be
    // missed here even if the reads above were right.
    ASSERT_EQ(f.size(), std::size_t(recl * count));
    for (long rec : {1L, 1234L, count}) {
        fill(rec);
        EXPECT_EQ(std::memcmp(f.data() + (rec - 1) * recl, rec_words.data(), recl), 0) << rec;
    }
}

// A file open on two units at once: what one writes the other reads at once.
TEST_F(Units, DirectAccessFileOpenOnTwoUnits) {
    const std::string p = path("shared.O01");
    rt::OpenOptions o;
    o.file = p;
    o.status = rt::OpenStatus::Replace;
    o.access = rt::Access::Direct;
    o.recl = 16;
    ASSERT_EQ(rt::open_unit(8, o), 0);
    ASSERT_EQ(rt::write_direct(8, 2, "first", 5), 0);
    o.status = rt::OpenStatus::Old;
    // Unit 8 is neither flushed nor closed before this open or before the reads below, so its
    // records must be in reach of unit 9 without any help from the caller.
    ASSERT_EQ(rt::open_unit(9, o), 0);
    char back[16];
    ASSERT_EQ(rt::read_direct(9, 2, back, 16), 0);
    EXPECT_EQ(std::string(back, 5), "first");
    ASSERT_EQ(rt::write_direct(8, 3, "second", 6), 0);
    ASSERT_EQ(rt::read_direct(9, 3, back, 16), 0);
    EXPECT_EQ(std::string(back, 6), "second");
    // Fills go by another call than single writes and have to be seen by the other unit just the
    // same; the range here is record 1 alone.
    ASSERT_EQ(rt::fill_direct(8, 1, 1, "x", 1), 0);
    ASSERT_EQ(rt::read_direct(9, 1, back, 16), 0);
    EXPECT_EQ(back[0], 'x');
}

TEST_F(Units, SequentialUnformattedFraming) {
    const std::string p = path("scratch.004");
    rt::OpenOptions o;
    o.file = p;
    o.status = rt::OpenStatus::Replace;
    o.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open_unit(2000, o), 0);
    unsigned char first[12];
    rt::put_i32le(first, 7);
    rt::put_f32le(first + 4, 1.5f);
    rt::put_i32le(first + 8, -1);
    unsigned char second[8];
    rt::put_f64le(second, 3.25);
    ASSERT_EQ(rt::write_unformatted(2000, first, 12), 0);
    ASSERT_EQ(rt::write_unformatted(2000, second, 8), 0);
    // A record without bytes is still a record, so two counts of zero are written for it; the null
    // pointer is allowed because nothing is taken from it.
    ASSERT_EQ(rt::write_unformatted(2000, nullptr, 0), 0);
    ASSERT_EQ(rt::close_unit(2000), 0);

    const std::string f = bytes_of(p);
    const auto* b = reinterpret_cast<const unsigned char*>(f.data());
    // The data take 12 + 8 + 0 bytes and the three pairs of counts 3 x 8, together 44.
    ASSERT_EQ(f.size(), 12u + 8 + 8 + 8 + 8);
    EXPECT_EQ(rt::get_i32le(b), 12);
    EXPECT_EQ(rt::get_i32le(b + 4), 7);
    EXPECT_EQ(rt::get_f32le(b + 8), 1.5f);
    // The closing count follows the 12 data bytes, at 4 + 12 = 16, and the opening count of record
    // 2 comes right behind it at 20. All later offsets follow in the same way.
    EXPECT_EQ(rt::get_i32le(b + 16), 12);
    EXPECT_EQ(rt::get_i32le(b + 20), 8);
    EXPECT_EQ(rt::get_f64le(b + 24), 3.25);
    EXPECT_EQ(rt::get_i32le(b + 32), 8);
    EXPECT_EQ(rt::get_i32le(b + 36), 0);
    EXPECT_EQ(rt::get_i32le(b + 40), 0);

    o.status = rt::OpenStatus::Old;
    ASSERT_EQ(rt::open_unit(2000, o), 0);
    unsigned char part[4];
    ASSERT_EQ(rt::read_unformatted(2000, part, 4), 0) << "fewer bytes than the record holds";
    EXPECT_EQ(rt::get_i32le(part), 7);
    unsigned char next[8];
    ASSERT_EQ(rt::read_unformatted(2000, next, 8), 0) << "the rest of record 1 was skipped";
    EXPECT_EQ(rt::get_f64le(next), 3.25);
    // Record 3 is the empty one, so even 4 bytes are too many.
    ASSERT_EQ(rt::read_unformatted(2000, next, 4), rt::IOSTAT_BAD_RECORD)
        << "more bytes than the record holds";
    EXPECT_NE(rt::last_error().find("record 3"), std::string::npos) << rt::last_error();
    // The refused read has used up record 3, so the next read is at the end of the file, even
    // though it asks for nothing.
    EXPECT_EQ(rt::read_unformatted(2000, next, 0), rt::IOSTAT_END);

    ASSERT_EQ(rt::rewind_unit(2000), 0);
    ASSERT_EQ(rt::read_unformatted(2000, first, 12), 0);
    EXPECT_EQ(rt::get_i32le(first + 8), -1);
    ASSERT_EQ(rt::close_unit(2000), 0);

    // A file cut short, or with a broken closing count, is reported.
    put_file(p, f.substr(0, 30));
    ASSERT_EQ(rt::open_unit(2000, o), 0);
    // The cut at byte 30 lies in the data of record 2, which starts at 24, so record 1 is
    // untouched and must still be read.
    ASSERT_EQ(rt::read_unformatted(2000, first, 12), 0);
    EXPECT_EQ(rt::read_unformatted(2000, next, 8), rt::IOSTAT_CORRUPT);
    EXPECT_NE(rt::last_error().find("ends inside record 2"), std::string::npos) << rt::last_error();
    std::string broken = f;
    // Byte 16 is the low byte of the closing count of record 1, which now says 11 against 12 at
    // the front. All the data asked for are there, so only a comparison of the two counts can find
    // this.
    broken[16] = 11;
    put_file(p, broken);
    ASSERT_EQ(rt::open_unit(2000, o), 0);
    EXPECT_EQ(rt::read_unformatted(2000, first, 12), rt::IOSTAT_CORRUPT);
}

TEST_F(Units, ByteStreams) {
    const std::string p = path("stream.bin");
    rt::OpenOptions o;
    o.file = p;
    o.status = rt::OpenStatus::Replace;
    o.access = rt::Access::Stream;
    o.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open_unit(71, o), 0);
    unsigned char w[4];
    rt::put_u32le(w, 0x01020304u);
    // Offsets count from 0, unlike record numbers. The write starts behind the end of the empty
    // file, and bytes 0 to 5 become zeros until something is written there.
    ASSERT_EQ(rt::write_stream(71, 6, w, 4), 0);
    ASSERT_EQ(rt::write_stream(71, 0, "ab", 2), 0);
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end. The file is read without a flush, so stream writes are already in it.
    EXPECT_EQ(bytes_of(p), std::string("ab\0\0\0\0\x04\x03\x02\x01", 10));
    unsigned char r[4];
    ASSERT_EQ(rt::read_stream(71, 6, r, 4), 0);
    EXPECT_EQ(rt::get_u32le(r), 0x01020304u);
    // From offset 8 only two of the ten bytes are left. They are delivered with the end status,
    // and the rest of the buffer is cleared: r[2] held 2 from the read before and is now 0.
    EXPECT_EQ(rt::read_stream(71, 8, r, 4), rt::IOSTAT_END);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(rt::read_stream(71, -1, r, 4), rt::IOSTAT_BAD_RECORD);
}

TEST_F(Units, ReadOnlyFilesRefuseWrites) {
    const std::string p = path("in.txt");
    put_file(p, "data\n");
    rt::OpenOptions o = text_file(p, rt::OpenStatus::Old);
    o.read_only = true;
    ASSERT_EQ(rt::open_unit(15, o), 0);
    // The refusal must leave the unit usable and its place unchanged, as the read after it expects
    // the first record.
    EXPECT_EQ(rt::write_record_text(15, "x"), rt::IOSTAT_READ_ONLY);
    std::string s;
    ASSERT_EQ(rt::read_record_text(15, s), 0);
    EXPECT_EQ(s, "data");
}

// The system refuses to open a file for writing: the refusal is made here, so that the test
// means the same whoever runs it (root may write any file, and the tests run as root in CI).
// A refusal for want of permission or on a read-only file system still opens the file for
// reading and refuses writes to it; any other failure fails the open; a file opened to be
// replaced or written until closed is never opened for reading instead.
int refused_errno = 0;
// Stands in for the system's open: any mode that includes writing fails with the errno the test
// has chosen, and reading goes through to the real call.
int open_refusing_writes(const char* path, int flags, unsigned mode) {
    // The access mode is a field of two bits and O_RDONLY is zero, so it has to be masked out and
    // compared; testing for a single bit would miss one of the writing modes.
    if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = refused_errno;
        return -1;
    }
    return ::open(path, flags, mode);
}

TEST_F(Units, FilesTheSystemWillNotOpenForWritingOpenForReading) {
    const std::string p = path("in.txt");
    put_file(p, "data\n");
    // The opener is set for the whole process, so it is put back by a destructor, which also runs
    // when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { rt::set_file_opener(nullptr); }
    } restore;
    rt::set_file_opener(open_refusing_writes);
    for (int refusal : {EACCES, EROFS}) {
        SCOPED_TRACE(refusal);
        refused_errno = refusal;
        ASSERT_EQ(rt::open_unit(16, text_file(p, rt::OpenStatus::Old)), 0) << rt::last_error();
        std::string s;
        ASSERT_EQ(rt::read_record_text(16, s), 0);
        EXPECT_EQ(s, "data");
        // The open has succeeded by falling back to reading, so the lack of the right to write is
        // reported here, with the same status as for a unit opened read-only.
        EXPECT_EQ(rt::write_record_text(16, "x"), rt::IOSTAT_READ_ONLY);
        EXPECT_EQ(rt::close_unit(16), 0);
        EXPECT_EQ(bytes_of(p), "data\n");
    }

    refused_errno = EPERM;
    // EPERM is neither of the two refusals that allow reading instead, so the open fails with it.
    EXPECT_EQ(rt::open_unit(16, text_file(p, rt::OpenStatus::Old)), EPERM);
    EXPECT_FALSE(rt::unit_is_open(16));
    refused_errno = EACCES;
    // The file could be read, but a caller who wants to replace it has no use for that, so the
    // refusal itself is returned.
    EXPECT_EQ(rt::open_unit(16, text_file(p, rt::OpenStatus::Replace)), EACCES);
    rt::OpenOptions whole = text_file(p, rt::OpenStatus::Old);
    whole.until_closed = true;
    EXPECT_EQ(rt::open_unit(16, whole), EACCES);
    EXPECT_FALSE(rt::unit_is_open(16));
    EXPECT_EQ(bytes_of(p), "data\n");

    // A file that does not exist yet, in a folder that takes no file: the system's reason, not
    // that of the look for a file to read instead.
    for (int refusal : {EACCES, EROFS}) {
        refused_errno = refusal;
        // The attempt to read instead finds no file and would give ENOENT, which hides why the
        // file could not be made; the first errno has to be kept over that attempt.
        EXPECT_EQ(rt::open_unit(16, text_file(path("new.txt"), rt::OpenStatus::Unknown)), refusal);
        EXPECT_NE(rt::last_error().find(std::strerror(refusal)), std::string::npos)
            << rt::last_error();
    }
}

// The same with the file's own permission, where the user's rights do not override it.
TEST_F(Units, AFileWithoutWritePermissionOpensForReading) {
    const std::string p = path("in.txt");
    put_file(p, "data\n");
    fs::permissions(p, fs::perms::owner_read);
    // Asks the system whether writing is allowed in spite of the permission just set, as it is for
    // root; the fallback could not be seen then.
    if (::access(p.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights over every file";
    std::string s;
    ASSERT_EQ(rt::open_unit(16, text_file(p, rt::OpenStatus::Old)), 0) << rt::last_error();
    ASSERT_EQ(rt::read_record_text(16, s), 0);
    EXPECT_EQ(rt::write_record_text(16, "x"), rt::IOSTAT_READ_ONLY);
    EXPECT_EQ(bytes_of(p), "data\n");
}

TEST_F(Units, WriteFailuresAreReported) {
    if (!rt::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The device accepts an open for writing and fails each write with ENOSPC, which stands for a
    // full disk without filling one.
    ASSERT_EQ(rt::open_unit(9, text_file("/dev/full", rt::OpenStatus::Old)), 0);
    ASSERT_EQ(rt::write_record_text(9, "line"), 0) << "buffered";
    EXPECT_EQ(rt::flush_units(9), ENOSPC);
    EXPECT_NE(rt::last_error().find("unit 9 (file '/dev/full')"), std::string::npos)
        << rt::last_error();
    EXPECT_NE(rt::last_error().find("No space left"), std::string::npos) << rt::last_error();
    // The unit is still open after the failed flush and takes records again.
    ASSERT_EQ(rt::write_record_text(9, "more"), 0);
    EXPECT_EQ(rt::close_unit(9), ENOSPC) << "the last records fail at close";

    rt::OpenOptions o;
    o.file = "/dev/full";
    o.status = rt::OpenStatus::Old;
    o.access = rt::Access::Direct;
    o.recl = 8;
    ASSERT_EQ(rt::open_unit(8, o), 0);
    // The failure comes from the write itself, so records for this device do not wait in memory
    // for a flush as those of the size-limited file do.
    EXPECT_EQ(rt::write_direct(8, 1, "abc", 3), ENOSPC);
}

// A file written until it is closed takes its name only when it is whole: until then, and
// whenever it is not finished, a file of that name written earlier stays as it was.
TEST_F(Units, AFileWrittenUntilClosedTakesItsNameWhenWhole) {
    const std::string p = path("results.O01");
    const std::string partial = rt::partial_name(p);
    EXPECT_EQ(partial, p + ".partial");
    put_file(p, "earlier\n");
    // Opens the same file and unit for either access; the form and the record length have to
    // follow the access, since direct access needs a length.
    auto open = [&](rt::Access access) {
        rt::OpenOptions o = text_file(p, rt::OpenStatus::Replace);
        o.until_closed = true;
        o.access = access;
        o.form = access == rt::Access::Direct ? rt::Form::Unformatted : rt::Form::Formatted;
        o.recl = access == rt::Access::Direct ? 8 : 0;
        return rt::open_unit(11, o);
    };

    ASSERT_EQ(open(rt::Access::Sequential), 0);
    ASSERT_EQ(rt::write_record_text(11, "new"), 0);
    // The flush brings the record into the temporary file only; the name itself changes hands at
    // the close.
    ASSERT_EQ(rt::flush_units(11), 0);
    EXPECT_EQ(rt::unit_file_name(11), p) << "the unit is named by the file it will be";
    EXPECT_EQ(bytes_of(p), "earlier\n");
    EXPECT_EQ(bytes_of(partial), "new\n");
    ASSERT_EQ(rt::close_unit(11), 0);
    EXPECT_EQ(bytes_of(p), "new\n");
    EXPECT_FALSE(fs::exists(partial));

    // Closed with delete, or still open when every unit is closed at the end: given up.
    ASSERT_EQ(open(rt::Access::Sequential), 0);
    ASSERT_EQ(rt::write_record_text(11, "dropped"), 0);
    // Delete here drops the temporary file and not the earlier file of the final name.
    ASSERT_EQ(rt::close_unit(11, rt::CloseStatus::Delete), 0);
    ASSERT_EQ(open(rt::Access::Direct), 0);
    ASSERT_EQ(rt::write_direct(11, 1, "abcdefgh", 8), 0);
    // Closing all units is not taken as finishing the file: only a close of the unit itself gives
    // it its name, so a run that ends early does not replace a good file by half of a new one.
    rt::close_all_units();
    EXPECT_EQ(bytes_of(p), "new\n");
    EXPECT_FALSE(fs::exists(partial));

    // A file that cannot be written whole (a full disk): the close that writes its last
    // records reports the failure and leaves the earlier file; the temporary file is gone. A
    // run whose write failed ends without closing it: given up at the end.
    if (!rt::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The open follows the link, so what is meant for the temporary file goes to the full device,
    // while the final name stays an ordinary file.
    fs::create_symlink("/dev/full", partial);
    ASSERT_EQ(open(rt::Access::Sequential), 0);
    ASSERT_EQ(rt::write_record_text(11, "lost"), 0) << "buffered";
    EXPECT_EQ(rt::close_unit(11), ENOSPC);
    EXPECT_EQ(bytes_of(p), "new\n");
    // Asks about the link itself: a plain exists follows it and would answer for the device, which
    // is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
    fs::create_symlink("/dev/full", partial);
    ASSERT_EQ(open(rt::Access::Direct), 0);
    // Here the write already fails, and the unit is then left open on purpose so that closing all
    // units has to clear up.
    EXPECT_EQ(rt::write_direct(11, 1, "abcdefgh", 8), ENOSPC);
    rt::close_all_units();
    EXPECT_EQ(bytes_of(p), "new\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
}

// A file written until closed can take its name while it is still being written (a run that
// has passed its start): from then on it is the file, kept whatever ends the run.
TEST_F(Units, AFileWrittenUntilClosedCanTakeItsNameEarly) {
    const std::string p = path("run.bco");
    const std::string partial = rt::partial_name(p);
    put_file(p, "earlier run\n");
    rt::OpenOptions o = text_file(p, rt::OpenStatus::Replace);
    o.until_closed = true;
    ASSERT_EQ(rt::open_unit(16, o), 0);
    ASSERT_EQ(rt::write_record_text(16, "start"), 0);
    EXPECT_EQ(bytes_of(p), "earlier run\n") << "before, the earlier file stays";
    ASSERT_EQ(rt::take_name_now(16), 0) << rt::last_error();
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(rt::unit_file_name(16), p);
    // Goes through the same open unit after the rename and must end up in the file under its new
    // name.
    ASSERT_EQ(rt::write_record_text(16, "steps"), 0);
    // Before the name was taken this call would have given the file up; now it must write out the
    // last record and keep the file.
    rt::close_all_units(); // a run ending without closing its files
    EXPECT_EQ(bytes_of(p), "start\nsteps\n");
    // A unit not written until closed, or not open, has nothing to take.
    EXPECT_EQ(rt::take_name_now(16), 0);
    // A rename the system refuses is reported, and the unit goes on under its temporary name.
    ASSERT_EQ(rt::open_unit(16, o), 0);
    fs::remove(p);
    fs::create_directory(p);
    // A file cannot be renamed over a folder, and the entry inside also keeps the folder from
    // being removed to make room.
    fs::create_directory(p + "/in the way");
    EXPECT_NE(rt::take_name_now(16), 0);
    EXPECT_NE(rt::last_error().find(partial), std::string::npos) << rt::last_error();
    EXPECT_TRUE(fs::exists(partial));
    // The name was never taken, so the temporary file is given up like any other that is
    // unfinished.
    rt::close_all_units();
    EXPECT_FALSE(fs::exists(partial));
}

// A file a run updates in place is updated in a copy beside it, which replaces the file in one
// rename; a copy or a rename that fails names both files and leaves no copy behind.
TEST_F(Units, AFileUpdatedInACopyIsReplacedWhole) {
    const std::string p = path("series.tov");
    const std::string copy = p + ".tmp";
    std::string error;

    // A file that does not exist yet: no copy, the writer creates it.
    EXPECT_EQ(rt::start_partial_copy(p, copy, error), 0) << error;
    EXPECT_FALSE(fs::exists(copy));

    const std::string large(3 << 20, 'x'); // more than one transfer of the copy
    put_file(p, large + "end");
    // A copy left behind is no obstacle: it is overwritten in full, as the comparison after the
    // copy shows.
    put_file(copy, "a copy an earlier run left");
    ASSERT_EQ(rt::start_partial_copy(p, copy, error), 0) << error;
    EXPECT_EQ(bytes_of(copy), large + "end");
    // Plays the part of the writer, which changes the copy only.
    put_file(copy, "updated");
    EXPECT_EQ(bytes_of(p), large + "end") << "the file stays until the copy replaces it";
    ASSERT_EQ(rt::take_partial(copy, p, error), 0) << error;
    EXPECT_EQ(bytes_of(p), "updated");
    EXPECT_FALSE(fs::exists(copy));

    // Failures: a directory cannot be copied, nor replaced by the copy.
    const std::string dir_name = path("a directory");
    fs::create_directory(dir_name);
    EXPECT_NE(rt::start_partial_copy(dir_name, copy, error), 0);
    EXPECT_NE(error.find(dir_name), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(copy));
    fs::create_directory(dir_name + "/inside");
    put_file(copy, "new");
    // The message of the failed copy above already names the folder; emptied, it cannot satisfy
    // the checks that follow.
    error.clear();
    EXPECT_NE(rt::take_partial(copy, dir_name, error), 0);
    EXPECT_NE(error.find(copy), std::string::npos) << error;
    EXPECT_NE(error.find(dir_name), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(copy)) << "the copy is given up";
}

TEST_F(Units, TextThroughAPipe) {
    const std::string p = path("pipe");
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    // The reading end is opened first, without waiting for a writer; opening only the writing end
    // would block until a reader came.
    const int reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(rt::open_unit(9, text_file(p, rt::OpenStatus::Old)), 0) << rt::last_error();
    // A pipe has no position to seek to and no length to cut, so the writes must do without
    // either.
    ASSERT_EQ(rt::write(9, "(A,I3)", "line", 1), 0);
    ASSERT_EQ(rt::write(9, "(A,I3)", "line", 2), 0);
    ASSERT_EQ(rt::close_unit(9), 0) << rt::last_error();
    char buf[64];
    // The close has already put both records, 2 x 8 = 16 bytes, into the pipe, so a single read
    // gets them together.
    const ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, std::size_t(n)), "line  1\nline  2\n");
}

TEST_F(Units, UnitSixIsStandardError) {
    EXPECT_TRUE(rt::unit_is_open(rt::UNIT_DIAGNOSTICS));
    EXPECT_TRUE(rt::unit_is_open(rt::UNIT_STDERR));
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(rt::write(6, "(A,I3)", " ERROR", 13), 0);
    // Units 6 and 0 both lead to standard error, and their texts appear in the order of the calls.
    // Nothing is flushed before the capture ends, so each record must have been passed on at once.
    ASSERT_EQ(rt::write_list(0, "CONNECTION ERROR"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), " ERROR 13\n CONNECTION ERROR\n");
    std::string s;
    EXPECT_EQ(rt::read_record_text(6, s), rt::IOSTAT_WRONG_ACCESS);
    EXPECT_EQ(rt::close_unit(6), 0);
    EXPECT_TRUE(rt::unit_is_open(6)) << "standard error stays connected";

    // Opened on a file, unit 6 writes there until it is closed.
    const std::string p = path("messages.txt");
    // The number is taken over by the file for as long as it is open; closing it gives the number
    // back to standard error and does not leave it unconnected.
    ASSERT_EQ(rt::open_unit(6, text_file(p, rt::OpenStatus::Replace)), 0);
    ASSERT_EQ(rt::write_record_text(6, "to the file"), 0);
    ASSERT_EQ(rt::close_unit(6), 0);
    EXPECT_EQ(bytes_of(p), "to the file\n");
    EXPECT_TRUE(rt::unit_is_open(6));
    EXPECT_EQ(rt::unit_file_name(6), "/dev/stderr");
}

TEST_F(Units, FlushAndCloseFromAnotherThreadWhileWriting) {
    const std::string p = path("log.txt");
    ASSERT_EQ(rt::open_unit(9, text_file(p, rt::OpenStatus::Replace)), 0);
    constexpr int lines = 20000;
    // Runs in a thread of its own, where a failed ASSERT ends only this function; the main thread
    // still joins it and then finds too few bytes.
    std::thread worker([] {
        for (int i = 0; i < lines; ++i) ASSERT_EQ(rt::write(9, "(A,I6)", "line", i), 0);
    });
    // Without a number the call flushes all open units, the one being written included. It may
    // fall between any two records, but must not split, repeat or lose one.
    for (int k = 0; k < 200; ++k) ASSERT_EQ(rt::flush_units(), 0);
    worker.join();
    ASSERT_EQ(rt::close_all_units(), 0);
    const std::string f = bytes_of(p);
    // Each line is 4 letters, 6 columns for the number and the line feed, 11 bytes, so the size
    // shows a lost or doubled record wherever it lies.
    EXPECT_EQ(f.size(), std::size_t(lines) * 11);
    EXPECT_EQ(f.substr(f.size() - 11), "line 19999\n");
}

} // namespace
