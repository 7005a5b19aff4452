/*
 * Checks what opening a file does to the disk, to the caller's table and to standard error. The
 * typical path goes through the fixture: a ZSET preset, then ZOPEN under a stderr capture, checks
 * on the words of the Ifltab, ZCLOSE, and a TovReader that looks at the raw file independently of
 * the table. Failures are provoked by rewriting bytes of a closed file and opening it again. Name
 * completion and size classes are tested by direct calls, without an open file. Presets and byte
 * order are process-wide state, so a ZSET has to come before the open it is meant for.
 */
#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using testing::HasSubstr;
using testing::Not;
using tovtest::TovReader;

namespace {

// Names reach ZOPEN as given, which lets a test pass a blank one; a test that wants a file in the
// scratch directory has to wrap the name in path() itself.
class TovOpen : public tovtest::ScratchDir {
protected:
    int open(Ifltab& t, const std::string& name, std::string* messages = nullptr) {
        // ZOPEN has to overwrite this: 99 is none of the statuses expected here, so a path that
        // forgets to set the status fails the test.
        int status = 99;
        // GoogleTest allows one stderr capture at a time, so neither this helper nor close() may
        // be called while a test has its own capture running.
        testing::internal::CaptureStderr();
        ZOPEN(t, name, status);
        const std::string out = testing::internal::GetCapturedStderr();
        if (messages) *messages = out;
        return status;
    }
    void close(Ifltab& t) {
        testing::internal::CaptureStderr();
        ZCLOSE(t);
        testing::internal::GetCapturedStderr();
    }
    void write_bytes(const std::string& file, const std::string& bytes) {
        // Truncation makes the file hold exactly these bytes, with no tail left from longer
        // earlier contents; binary mode on both sides keeps the later comparisons exact.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string read_bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

} // namespace

TEST_F(TovOpen, NewDynamicFileIsByteExact) {
    Ifltab t;
    std::string messages;
    ASSERT_EQ(open(t, path("geo"), &messages), 0);
    EXPECT_THAT(messages,
                HasSubstr("    -----TOV---ZOPEN:  New File Opened,  File: " + path("geo.tov")));
    EXPECT_THAT(messages, HasSubstr("                       Unit:  71;  TOV Version: 6-ME"));
    EXPECT_EQ(t(1), 6);
    EXPECT_EQ(t(2), 7769);
    EXPECT_EQ(t(5), 71);
    EXPECT_EQ(t(7), 1);
    EXPECT_EQ(t(24), 3);
    // Byte offset of the lock slot: five slots of 512 bytes precede slot 6. The same slot starts
    // at word 5 * 127 + 1 = 636, because a slot carries 127 words.
    EXPECT_EQ(t(27), 2560);
    // The bins start at word 763 = 6 * 127 + 1, the first word of slot 7, and take 16 * 127 = 2032
    // words, so the first free word is 763 + 2032 = 2795.
    EXPECT_EQ(t(29), 2795);
    EXPECT_EQ(t(30), 1);
    EXPECT_EQ(t(3), t(105));
    EXPECT_EQ(t(3), t(379));

    TovReader r(path("geo.tov"));
    // Word 2794 = 22 * 127 is the last one of slot 22, so the end mark at 2795 needs a 23rd slot,
    // which is written in full.
    ASSERT_EQ(r.bytes(), 23u * 512) << "the last bin ends a slot, so the next slot is set up";
    EXPECT_EQ(r.text(1, 4), "ZTOV");
    EXPECT_EQ(r.text(5, 4), "6-ME");
    EXPECT_EQ(r.perm(2), 0);
    EXPECT_EQ(r.perm(4), 4);
    EXPECT_EQ(r.perm(6), 2795);
    EXPECT_EQ(r.perm(7), 0);
    // The literal dates and time hold only while the library's clock stands still at this moment;
    // with a running clock the comparison could not be exact.
    EXPECT_EQ(r.text(8, 7), "15MAR06");
    EXPECT_EQ(r.text(10, 7), "15MAR06");
    EXPECT_EQ(r.text(12, 8), "10:30:05");
    EXPECT_EQ(r.perm(15), 512);
    EXPECT_EQ(r.perm(16), 1);
    EXPECT_EQ(r.perm(17), 16);
    EXPECT_EQ(r.perm(18), 16);
    EXPECT_EQ(r.perm(19), 127);
    EXPECT_EQ(r.perm(20), 763);
    EXPECT_EQ(r.perm(21), 763);
    EXPECT_EQ(r.perm(22), 0);
    EXPECT_EQ(r.perm(45), 50);
    for (int w = 46; w <= 50; ++w) EXPECT_EQ(r.perm(w), 100);
    // The hash table: 512 words, as perm(15) says, from 70 to 69 + 512 = 581. Zero means that no
    // bin is assigned to the hash code yet.
    for (int a = 70; a <= 581; ++a) ASSERT_EQ(r.word(a), 0) << a;
    EXPECT_EQ(r.word(5 * 127 + 1), 0) << "first word of the lock slot 6";
    for (int a = 763; a <= 2794; ++a) ASSERT_EQ(r.word(a), 0) << a;
    EXPECT_EQ(r.word(2795), -9630) << "end of the written area";
    // The 127 words of a slot fill 127 * 4 = 508 bytes; the last four bytes of the 512 carry no
    // addressable word and must stay zero.
    for (std::size_t s = 0; s < 23; ++s)
        for (std::size_t b = 508; b < 512; ++b) ASSERT_EQ(r.byte(s * 512 + b), 0);
    close(t);
    // Closing wipes the whole table, so a closed one cannot pass for an open one and the same
    // variable can be used for the next open.
    for (int w = 1; w <= 379; ++w) ASSERT_EQ(t(w), 0);

    // Opened again, the file is an existing one.
    ASSERT_EQ(open(t, path("geo"), &messages), 0);
    EXPECT_THAT(messages, HasSubstr("    -----TOV---ZOPEN:  Existing File Opened,  File: " +
                                    path("geo.tov")));
    EXPECT_THAT(messages,
                HasSubstr("                       Unit: 72;  TOV Versions - Software: 6-ME, File: "
                          "6-ME"));
    EXPECT_EQ(t(28), 22) << "slot of the last word in use";
    EXPECT_EQ(t(30), 0);
    EXPECT_EQ(t(7), 2);
    close(t);
}

TEST_F(TovOpen, NewStableFileIsByteExact) {
    ZSET("TABL", "STABLE", 0);
    Ifltab t;
    ASSERT_EQ(open(t, path("stable")), 0);
    // One slot of 512 bytes precedes the lock slot here, against five in a dynamic file, so the
    // lock offset has to be taken from the table and not assumed.
    EXPECT_EQ(t(27), 512);
    close(t);
    TovReader r(path("stable.tov"));
    EXPECT_EQ(r.perm(16), 2);
    EXPECT_EQ(r.perm(6), 65279);
    EXPECT_EQ(r.perm(18), 0);
    EXPECT_EQ(r.perm(20), 255);
    // Start of the last of 512 bins of 127 words: 255 + 511 * 127 = 65152. Adding its 127 words
    // gives 65279, the end of the file in perm(6).
    EXPECT_EQ(r.perm(21), 255 + 511 * 127);
    EXPECT_EQ(r.word(128), 0) << "the lock slot is slot 2";
    // A sample is enough for this long area: the step of 97 is smaller than a bin of 127 words, so
    // each bin is hit at least once.
    for (int a = 255; a < 65279; a += 97) ASSERT_EQ(r.word(a), 0);
    EXPECT_EQ(r.word(65279), -9630);
    // The preset is used once.
    ASSERT_EQ(open(t, path("after")), 0);
    close(t);
    EXPECT_EQ(TovReader(path("after.tov")).perm(16), 1);
}

TEST_F(TovOpen, FileNames) {
    struct {
        const char* given;
        const char* file;
    } cases[] = {{"results", "results.tov"},
                 {"results.txt", "results.txt"},
                 {"a.b", "a.b.tov"},
                 {"x.tovx", "x.tovx.tov"},
                 {"abc.d", "abc.d.tov"}};
    // A three-letter extension is kept, as in results.txt; endings of one or four letters count as
    // part of the name and get .tov appended. The blanks around the name must be dropped, and
    // exists starts as true so that the call has to clear it.
    for (auto c : cases) {
        std::string full;
        int length = 0;
        bool exists = true;
        NORMALIZE_FILE_NAME(std::string("  ") + path(c.given) + "   ", full, length, exists);
        EXPECT_EQ(full, path(c.file)) << c.given;
        EXPECT_EQ(length, static_cast<int>(full.size()));
        EXPECT_FALSE(exists);
    }
    std::string full;
    int length = 0;
    bool exists = false;
    // A relative name becomes absolute against the current directory, and "sub/.." is folded away
    // in the text of the path.
    NORMALIZE_FILE_NAME("  sub/../rel", full, length, exists);
    EXPECT_EQ(full, (std::filesystem::current_path() / "rel.tov").string());
    NORMALIZE_FILE_NAME("    ", full, length, exists);
    EXPECT_EQ(length, 0);
}

TEST_F(TovOpen, FailureStatuses) {
    Ifltab t;
    std::string messages;
    // A blank name, also after a successful open.
    ASSERT_EQ(open(t, path("ok")), 0);
    close(t);
    EXPECT_EQ(open(t, "   ", &messages), -10);
    EXPECT_THAT(messages, HasSubstr("  -----TOV*** ZOPEN ERROR:  No File Name Specified!"));
    EXPECT_EQ(t(32), -10);

    // The operating system cannot open it: status 1, and the presets are used up.
    ZSET("EXCL", "", 0);
    EXPECT_EQ(open(t, path("no/such/dir/f"), &messages), 1);
    EXPECT_THAT(messages, HasSubstr(" -----TOV*** ZOPEN:  Error - Unable to Open File: " +
                                    path("no/such/dir/f.tov")));
    EXPECT_THAT(messages, HasSubstr("    Open Status:       1"));
    ASSERT_EQ(open(t, path("after_fail")), 0);
    EXPECT_EQ(t(24), 3) << "the exclusive preset was cleared by the failed open";
    close(t);

    // A new file with read-only access.
    ZSET("READ", "ON", 0);
    EXPECT_EQ(open(t, path("ro_new"), &messages), -2);
    EXPECT_THAT(messages,
                HasSubstr(" ----TOV---ZOPEN;  ERROR:  Read Access Only Given for New File"));
    // Set back before the opens below, which have to create files; with read access alone they
    // would end in -2 as well.
    ZSET("READ", "OFF", 0);

    // Files that are not Tov files are never overwritten, whatever their size; an empty one is
    // taken over.
    const std::string small = "not a tov file";
    write_bytes(path("small.txt"), small);
    EXPECT_EQ(open(t, path("small.txt"), &messages), -6);
    EXPECT_THAT(messages, HasSubstr(" ----TOV---ZOPEN;  ERROR:  Existing file is not a TOV File"));
    EXPECT_EQ(read_bytes(path("small.txt")), small);
    const std::string big(1001, 'x');
    write_bytes(path("big.dat"), big);
    EXPECT_EQ(open(t, path("big.dat")), -6);
    EXPECT_EQ(read_bytes(path("big.dat")), big);
    std::string dashed(1001, 'x');
    // Offset 17 is the second character of the version text, which starts at byte 16; "6-ME" has
    // its dash there. With a dash in that place the file counts as one of another version, -3,
    // instead of a foreign file, -6.
    dashed[17] = '-';
    write_bytes(path("dash.dat"), dashed);
    EXPECT_EQ(open(t, path("dash.dat"), &messages), -3);
    EXPECT_THAT(messages, HasSubstr(" ***** TOV: Incompatiable TOV Software Versions *****"));
    EXPECT_EQ(read_bytes(path("dash.dat")), dashed);
    write_bytes(path("empty.tov"), "");
    ASSERT_EQ(open(t, path("empty"), &messages), 0);
    EXPECT_THAT(messages, HasSubstr("New File Opened"));
    close(t);

    // Another version of the format.
    ASSERT_EQ(open(t, path("v7")), 0);
    close(t);
    std::string bytes = read_bytes(path("v7.tov"));
    bytes.replace(16, 4, "7-AB");
    write_bytes(path("v7.tov"), bytes);
    EXPECT_EQ(open(t, path("v7"), &messages), -3);
    EXPECT_THAT(messages, HasSubstr(" The File Specified is Version 7-AB"));
    EXPECT_THAT(messages, HasSubstr(" This Software is Version 6-ME"));
    // Even without the leading ZTOV the dash of "5-xx" at offset 17 still leads to -3.
    bytes.replace(0, 4, "XTOV");
    bytes.replace(16, 4, "5-xx");
    write_bytes(path("v7.tov"), bytes);
    EXPECT_EQ(open(t, path("v7")), -3);

    // A negative file size.
    ASSERT_EQ(open(t, path("neg")), 0);
    close(t);
    bytes = read_bytes(path("neg.tov"));
    // Bytes 20 to 23 are word 6, the file size. Four equal bytes give 0xF0F0F0F0, which is
    // negative in either byte order, so swapping cannot turn it into a valid size.
    bytes[20] = bytes[21] = bytes[22] = bytes[23] = '\xF0';
    write_bytes(path("neg.tov"), bytes);
    EXPECT_EQ(open(t, path("neg"), &messages), -2);
    EXPECT_THAT(messages, HasSubstr(" ----TOV---ZOPEN;  ERROR:  Invalid file size"));
    // A failed table does not look open.
    EXPECT_NE(t(1), 6);
}

TEST_F(TovOpen, ExclusiveHolderInTheSameProcess) {
    Ifltab a, b;
    ZSET("EXCL", "", 0);
    std::string messages;
    ASSERT_EQ(open(a, path("excl"), &messages), 0);
    EXPECT_THAT(messages, HasSubstr("(Exclusive Access Only)"));
    EXPECT_EQ(a(24), 4);
    // The preset went to the open of a, so b asks for ordinary access and is still refused: the
    // exclusive hold keeps out other tables of the same process too.
    ASSERT_EQ(open(b, path("excl"), &messages), -5);
    EXPECT_THAT(
        messages,
        HasSubstr("    -----TOV---ZOPEN:  ERROR:  TOV file is currently exclusively locked"));
    EXPECT_THAT(messages, HasSubstr("    TOV file: " + path("excl.tov")));
    // Silent at level 0.
    ZSET("MLEV", "", 0);
    EXPECT_EQ(open(b, path("excl"), &messages), -5);
    EXPECT_EQ(messages, "");
    ZSET("MLEV", "", 4);
    close(a);
    ASSERT_EQ(open(b, path("excl")), 0);
    close(b);
}

TEST_F(TovOpen, MessageLevels) {
    Ifltab t;
    std::string messages;
    ZSET("MLEV", "", 0);
    ASSERT_EQ(open(t, path("quiet"), &messages), 0);
    EXPECT_EQ(messages, "");
    close(t);
    ZSET("MLEV", "", 10);
    // The file exists by now, so this open has contents to read and the physical read shows up
    // among the debug lines.
    ASSERT_EQ(open(t, path("quiet"), &messages), 0);
    EXPECT_THAT(messages, HasSubstr("  -----TOV---Debug:  Enter ZOPEN"));
    EXPECT_THAT(messages, HasSubstr("  -----TOV---Debug; Exit ZOPEN;  Status:   0"));
    EXPECT_THAT(messages, HasSubstr("+++++TOV+++Debug: Physical  Read;  Unit"));
    ZSET("MLEV", "", 4);
    close(t);
}

TEST_F(TovOpen, OtherByteOrder) {
    // A file written by a machine of the other byte order: its integers are reversed, its
    // texts stand in their written order.
    TOVLIB::S.byte_swap = true;
    Ifltab t;
    ASSERT_EQ(open(t, path("swap")), 0);
    EXPECT_EQ(t(4), 1);
    std::int32_t data[3] = {11, -22, 0x41424344};
    std::string p = "/A/B/C/D/E/F/";
    int istat = 9;
    bool found = true;
    testing::internal::CaptureStderr();
    ZWRITX(t, p, 13, nullptr, 0, nullptr, 0, nullptr, 0, data, 3, 200, 0, istat, found);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(istat, 0);
    close(t);
    TovReader r(path("swap.tov"));
    EXPECT_EQ(r.text(1, 4), "ZTOV");
    EXPECT_EQ(r.text(5, 4), "6-ME");
    // TovReader does not swap, so it shows the raw word: 1 appears as 0x01000000, while the texts
    // above read normally.
    EXPECT_EQ(r.perm(16), 0x01000000);
    // The new file ended at 2795; the record adds 32 words ahead of its data and 3 data words, so
    // the end moves to 2830.
    EXPECT_EQ(r.perm(6), static_cast<std::int32_t>(__builtin_bswap32(2795 + 32 + 3)));
    for (std::size_t s = 0; s * 512 < r.bytes(); ++s)
        for (std::size_t b = 508; b < 512; ++b) ASSERT_EQ(r.byte(s * 512 + b), 0);

    // Opened by a process that starts from the usual byte order.
    TOVLIB::S.byte_swap = false;
    // The flag is off at this point, so t(4) = 1 and the plain values below can come only from
    // recognising the order in the file itself.
    ASSERT_EQ(open(t, path("swap")), 0);
    EXPECT_EQ(t(4), 1);
    EXPECT_EQ(t(2), 7769);
    EXPECT_EQ(perm(t, 6), 2795 + 32 + 3);
    int nuhead = 0, ndata = 0;
    p = "/A/B/C/D/E/F/";
    ZCHECK(t, p, 13, nuhead, ndata, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(ndata, 3);
    std::int32_t back[3] = {};
    // The data start 28 + 4 = 32 words after the address in t(106), in line with the 32 added
    // above. ZCHECK has to come first, as it locates the record.
    ZGTREC(t, back, 3, t(106) + 28 + 4, false);
    EXPECT_EQ(back[0], 11);
    EXPECT_EQ(back[1], -22);
    EXPECT_EQ(back[2], 0x41424344);
    close(t);
}

TEST_F(TovOpen, SizeClasses) {
    auto& L = TOVLIB::S;
    ZINIT();
    // The boundaries are tested from both sides: 20 gives class 1 and 21 class 2, 499 gives 3 and
    // 500 gives 4. A size that is set but names nothing usable falls back to class 4 with a
    // message; with nothing set, class 4 is chosen silently.
    struct Case {
        bool size_set;
        int nsize, ihsize;
        const char* name;
        int size_class;
        bool message;
    } cases[] = {{false, 0, 0, "", 4, false},
                 {true, 500, 0, "", 4, false},
                 {true, 499, 0, "", 3, false},
                 {true, 20, 0, "", 1, false},
                 {true, 21, 0, "", 2, false},
                 {true, 60000, 0, "", 9, false},
                 {true, 0, 0, "", 4, true},
                 {true, 0, 0, "tiny", 1, false},
                 {true, 0, 0, "SMALL", 3, false},
                 {true, 0, 0, "EXTRA SMALL", 2, false},
                 {true, 0, 0, "MEDIUM", 4, false},
                 {true, 0, 0, "LARGE", 5, false},
                 {true, 0, 0, "EXTRA LARGE", 6, false},
                 {true, 0, 0, "SUPER LARGE", 5, false},
                 {true, 0, 0, "HUGE", 7, false},
                 {true, 0, 0, "EXTRA HUGE", 8, false},
                 {true, 0, 0, "SUPER HUGE", 9, false},
                 {true, 0, 0, "NONE OF THEM", 4, true},
                 {false, 0, 2, "", 2, false}};
    // Indexed by size class, 1 to 9; entry 0 is a filler. Class 3, for example, expects 128 hash
    // codes and 8 bins.
    const int hash_sizes[10] = {0, 8, 32, 128, 512, 1024, 2048, 4096, 8192, 16384};
    const int bins[10] = {0, 4, 4, 8, 16, 32, 32, 32, 32, 32};
    for (const Case& c : cases) {
        Ifltab t;
        // Each case sets all four fields, so nothing carries over from the case before it.
        L.size_set = c.size_set;
        L.nsize = c.nsize;
        L.ihsize = c.ihsize;
        L.csize = c.name;
        testing::internal::CaptureStderr();
        ZFSIZE(t);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(perm(t, 4), c.size_class) << c.name << " " << c.nsize;
        EXPECT_EQ(perm(t, 15), hash_sizes[c.size_class]);
        EXPECT_EQ(perm(t, 17), bins[c.size_class]);
        EXPECT_EQ(perm(t, 19), 127);
        if (c.message) {
            EXPECT_THAT(messages, HasSubstr(" -----TOV***  ZOPEN - Error:  Illegal File Size Set"));
            EXPECT_THAT(messages, HasSubstr(" --- The Default File Size Will Be Used ---"));
        } else {
            EXPECT_EQ(messages, "") << c.name;
        }
    }
}

TEST_F(TovOpen, PresetsThroughZset) {
    Ifltab t;
    ZSET("SIZE", "TINY", 0);
    ZSET("UNIT", "", 150);
    ZSET("FDAT", "01JAN99", 0);
    ASSERT_EQ(open(t, path("tiny")), 0);
    EXPECT_EQ(t(5), 150);
    close(t);
    TovReader r(path("tiny.tov"));
    EXPECT_EQ(r.perm(4), 1);
    EXPECT_EQ(r.perm(15), 8);
    EXPECT_EQ(r.text(8, 7), "01JAN99");
    // A size preset given for an existing file is ignored, with a note at level 2.
    ZSET("SIZE", "HUGE", 0);
    ZSET("MLEV", "", 1);
    std::string messages;
    ASSERT_EQ(open(t, path("tiny"), &messages), 0);
    EXPECT_THAT(messages, Not(HasSubstr("Parameters Set for Existing File Ignored")));
    close(t);
    // Given again so that this open has a preset of its own to ignore; the one above was meant for
    // the open at level 1, which stays silent about it.
    ZSET("SIZE", "HUGE", 0);
    ZSET("MLEV", "", 2);
    ASSERT_EQ(open(t, path("tiny"), &messages), 0);
    EXPECT_THAT(messages, HasSubstr("    -----TOV--- Parameters Set for Existing File Ignored"));
    EXPECT_EQ(t(5), 72) << "units 71, 72: the preset unit did not count";
    close(t);
}

TEST_F(TovOpen, AFileLeftInLockedAccessOpensReadOnly) {
    Ifltab t;
    ASSERT_EQ(open(t, path("locked")), 0);
    close(t);
    std::string bytes = read_bytes(path("locked.tov"));
    const std::int32_t mark = TOVFMT::LOCKED_ACCESS_MARK;
    // Byte 20 is where word 6, the file size, starts. The mark replaces the size, so the true end
    // of the file is no longer recorded anywhere the open could take it from directly.
    std::memcpy(&bytes[20], &mark, 4);
    write_bytes(path("locked.tov"), bytes);
    std::string messages;
    ASSERT_EQ(open(t, path("locked"), &messages), 0);
    EXPECT_THAT(messages,
                HasSubstr(" *****TOV***ZOPEN:  File was not closed during a Locked Access"));
    EXPECT_THAT(messages, HasSubstr(" --- FILE ACCESS IS READ ONLY ---"));
    EXPECT_EQ(t(31), 1);
    // 23 * 512 = 11776 bytes give 11775 / 4 + 1 = 2944. This counts the four spare bytes of each
    // slot as words too, so it lies above the real end, 2795.
    EXPECT_EQ(perm(t, 6), (23 * 512 - 1) / 4 + 1) << "estimated from the file's length";
    close(t);
}
