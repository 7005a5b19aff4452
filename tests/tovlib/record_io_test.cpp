/*
 * Tests the layer that moves words between callers and the file through a pool of six buffers, one
 * slot each. A slot holds 127 words in 512 bytes; ZPTREC puts words into buffers, ZGTREC gets
 * them, and ZBDUMP writes changed buffers out and can release them. What must be on disk is
 * checked with TovReader after a dump, while pool behaviour is checked directly in
 * TOVLIB::S.buffers. The tests also alter words of the table itself, such as the highest written
 * slot in t(28), to reach cases an ordinary file does not offer.
 */
#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov.hpp"
#include "tovlib/tov_os.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <numeric>
#include <unistd.h>
#include <vector>

using testing::HasSubstr;
using tovtest::TovReader;

namespace {

// One new file is open for the whole test. The pool belongs to the library and not to the table,
// so tests that depend on which buffer is used empty it first with ZBDUMP(t, 1).
class RecordIo : public tovtest::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ZSET("MLEV", "", 1);
        int status = 0;
        testing::internal::CaptureStderr();
        ZOPEN(t, path("io"), status);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(status, 0);
    }
    // The faults and the observer are removed first so that closing the file does real, unwatched
    // writes. The observer refers to variables of the test body, which no longer exist at this
    // point.
    void TearDown() override {
        TOVOS::set_fault(nullptr);
        TOVOS::set_write_observer(nullptr);
        // Only an open table, with 6 in its first word, is closed. Word 31 is cleared because a
        // test may have left the file in read-only mode after an error.
        if (t(1) == 6) {
            t(31) = 0;
            testing::internal::CaptureStderr();
            ZCLOSE(t);
            testing::internal::GetCapturedStderr();
        }
        ScratchDir::TearDown();
    }
    // Finds the buffer that holds a slot, or nullptr. The pointer leads into the live pool, so
    // what it shows changes once the buffer is filled with another slot.
    const RecordBuffer* holding(int record) {
        for (int i = 1; i <= TOVLIB::BUFFERS; ++i)
            if (TOVLIB::S.buffers(i).record == record) return &TOVLIB::S.buffers(i);
        return nullptr;
    }
    Ifltab t;
};

} // namespace

// Addresses 100 to 399 take 28 words of slot 1, all of slots 2 and 3 and 18 words of slot 4, so
// both partial ends and whole slots are covered.
TEST_F(RecordIo, ReadsAndWritesAcrossSlots) {
    std::vector<std::int32_t> values(300);
    std::iota(values.begin(), values.end(), 1000);
    ZPTREC(t, values.data(), 300, 100, false);
    std::vector<std::int32_t> back(300);
    ZGTREC(t, back.data(), 300, 100, false);
    EXPECT_EQ(back, values);
    std::int32_t w = 0;
    // Address 127 is the last word of slot 1 and 128 the first of slot 2. These single reads catch
    // an error of one at the border.
    ZGTREC(t, &w, 1, 127, false);
    EXPECT_EQ(w, 1027);
    ZGTREC(t, &w, 1, 128, false);
    EXPECT_EQ(w, 1028);
    // Until this dump the words may still be in buffers alone, where a reader that opens the file
    // separately cannot see them.
    ZBDUMP(t, 1);
    TovReader r(path("io.tov"));
    EXPECT_EQ(r.words(100, 300), values) << "slots 1 to 4, as the layout places them";
    EXPECT_EQ(r.word(127), 1027);
    EXPECT_EQ(r.word(128), 1028);
}

// A negative count asks for filling. With -1 the variable passed holds how many zeros to write,
// 300 here, and comes back as 0; with -5 the one value passed is written 5 times.
TEST_F(RecordIo, FillModes) {
    std::int32_t n = 300;
    ZPTREC(t, &n, -1, 3000, false);
    EXPECT_EQ(n, 0);
    std::int32_t seven = 7;
    ZPTREC(t, &seven, -5, 4000, false);
    ZBDUMP(t, 1);
    TovReader r(path("io.tov"));
    for (int a = 3000; a < 3300; ++a) ASSERT_EQ(r.word(a), 0);
    EXPECT_EQ(r.words(4000, 5), std::vector<std::int32_t>(5, 7));
}

// Lowering t(29), the start of the unwritten area, and the file size in perm(t, 6) makes a new
// file look shorter than it is. The library must then build slots from zeros and not read what is
// on disk.
TEST_F(RecordIo, SlotsBeyondTheWrittenAreaAreNotRead) {
    // A whole slot written beyond the written area sets up the next slot with its marker.
    t(29) = 100;
    perm(t, 6) = 200;
    std::vector<std::int32_t> whole(127, 5);
    ZPTREC(t, whole.data(), 127, 128, false);
    const RecordBuffer* next = holding(3);
    ASSERT_NE(next, nullptr);
    // The new slot must be marked for writing, or its marker would stay in memory and not reach
    // the file.
    EXPECT_EQ(next->write_flag, 1);
    EXPECT_EQ(next->words[1], -9630);
    for (int w = 2; w <= 127; ++w) ASSERT_EQ(next->words[w], 0);
    // The write covered addresses 128 to 254, so the unwritten area now begins at 255, word 1 of
    // slot 3.
    EXPECT_EQ(t(29), 255);

    // Ten words at word 1 of a slot beyond the written area: word 11 carries the marker.
    ZBDUMP(t, 1);
    t(29) = 300;
    perm(t, 6) = 300;
    std::vector<std::int32_t> ten(10, 9);
    // This is address 636. Ten words from there end at word 10 of the slot.
    const int start = 5 * 127 + 1; // word 1 of slot 6, the lock slot: it holds no data
    t(29) = start;
    perm(t, 6) = start;
    ZPTREC(t, ten.data(), 10, start, false);
    const RecordBuffer* six = holding(6);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->words[10], 9);
    EXPECT_EQ(six->words[11], -9630);
    for (int w = 12; w <= 127; ++w) ASSERT_EQ(six->words[w], 0);
    // Below the file size the word after the segment is zero.
    ZBDUMP(t, 1);
    t(29) = start;
    // With the file size 500 words further on, word 11 lies inside the file, so the end marker
    // would be wrong there.
    perm(t, 6) = start + 500;
    ZPTREC(t, ten.data(), 10, start, false);
    EXPECT_EQ(holding(6)->words[11], 0);
    ZBDUMP(t, 1);
    // Puts back the values of a new file, whose 2794 words end just before address 2795, so that
    // TearDown closes a table that makes sense.
    perm(t, 6) = 2795;
    t(29) = 2795;
}

// Reads that get fewer words than a slot holds. Whether that is an error depends on t(28), the
// highest written slot, and the same address is tried with both answers.
TEST_F(RecordIo, ShortReads) {
    // A new, empty file: slot 1 reads as zeros while the file size is 0.
    Ifltab raw = t;
    const int fd = ::open(path("empty.bin").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    raw(6) = fd;
    perm(raw, 6) = 0;
    raw(28) = 0;
    std::int32_t w[3] = {1, 2, 3};
    ZGTREC(raw, w, 3, 1, false);
    // The words held 1, 2 and 3 before, so zeros prove that the read delivered something.
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[2], 0);
    // Beyond the end: accepted only at the highest written slot.
    ZSET("ABOR", "OFF", 0);
    testing::internal::CaptureStderr();
    ZGTREC(raw, w, 1, 5 * 127 + 1, false);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(raw(32), 30);
    EXPECT_EQ(raw(31), 1);
    EXPECT_THAT(messages, HasSubstr(" ********* TOV ******** ERROR DURING READ"));
    EXPECT_THAT(messages,
                HasSubstr(" ZGTREC, ADDRESS:      636  RECORD:       6  STATUS:      -1"));
    EXPECT_THAT(messages, HasSubstr(" Error Code   30,  occuring in subroutine ZGTREC"));
    // Slot 6 is now the highest written slot, so the same read of address 636 is accepted. The
    // error marks are cleared first, or the old code 30 would still be seen.
    raw(28) = 6;
    raw(31) = raw(32) = 0;
    ZGTREC(raw, w, 1, 5 * 127 + 1, false);
    EXPECT_EQ(raw(32), 0);
    // The pool is emptied while the handle is still valid, so no buffer is left belonging to a
    // closed file.
    ZBDUMP(raw, 1);
    ::close(fd);
}

// What happens when a slot is needed and all six buffers are marked to be kept. Reading and
// writing answer this differently.
TEST_F(RecordIo, PoolWithEveryBufferKept) {
    ZBDUMP(t, 1);
    std::int32_t w = 0;
    // The last argument marks the buffer to be kept. Slot n starts at address (n - 1) * 127 + 1.
    for (int slot = 1; slot <= 6; ++slot) ZGTREC(t, &w, 1, (slot - 1) * 127 + 1, true);
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(TOVLIB::S.buffers(i).save);
    // A read with every buffer kept writes out and releases them all, then goes on.
    ZGTREC(t, &w, 1, 7 * 127 + 1, false);
    int held = 0;
    for (int i = 1; i <= 6; ++i) held += TOVLIB::S.buffers(i).record > 0 ? 1 : 0;
    EXPECT_EQ(held, 1);
    // Slot 8 went into buffer 1, the first one of the pool that had just been emptied.
    EXPECT_EQ(TOVLIB::S.buffers(1).record, 8);
    // A write with every buffer kept replaces the lowest one holding a slot beyond the file's
    // highest written slot, else buffer 6.
    ZBDUMP(t, 1);
    for (int slot = 1; slot <= 6; ++slot) ZGTREC(t, &w, 1, (slot - 1) * 127 + 1, true);
    // Buffer 4 is relabelled by hand as holding a slot past the highest written one. With no write
    // pending, nothing is written at that invented place.
    TOVLIB::S.buffers(4).record = t(28) + 5;
    TOVLIB::S.buffers(4).write_flag = 0;
    ZPTREC(t, &w, 1, 9 * 127 + 1, false);
    EXPECT_EQ(TOVLIB::S.buffers(4).record, 10);
    ZPTREC(t, &w, 1, 10 * 127 + 1, false);
    EXPECT_EQ(TOVLIB::S.buffers(6).record, 11);
    ZBDUMP(t, 1);
}

// The order of writes matters here, not just the result, so an observer turns each file offset
// back into a slot: offset 29 * 512 gives slot 30.
TEST_F(RecordIo, WriteOutOrderAndPartialRelease) {
    ZBDUMP(t, 1);
    const int mxrec = t(28);
    // A new file has 23 slots. The choice of slots below rests on this, with slot 30 beyond the
    // file and the others inside it, so a change must stop the test.
    ASSERT_EQ(mxrec, 23);
    std::int32_t w = 1;
    ZPTREC(t, &w, 1, 4 * 127 + 1, true);  // slot 5
    ZPTREC(t, &w, 1, 29 * 127 + 1, true); // slot 30, beyond the file
    ZPTREC(t, &w, 1, 50, true);           // slot 1, the permanent section
    ZPTREC(t, &w, 1, 11 * 127 + 1, true); // slot 12
    ZPTREC(t, &w, 1, 12 * 127 + 1, true); // slot 13
    std::vector<int> order;
    TOVOS::set_write_observer(
        [&](int, std::int64_t offset) { order.push_back(static_cast<int>(offset / 512) + 1); });
    ZBDUMP(t, 1);
    // Slot 5 was put first and is written last. The slot beyond the file goes out first, followed
    // by the permanent section in slot 1.
    EXPECT_EQ(order, (std::vector<int>{30, 1, 12, 13, 5}));
    // Writing slot 30 also raises the highest written slot from 23 to 30.
    EXPECT_EQ(t(28), 30);

    // First buffer 2: buffer 1 is written but keeps its slot, its keep mark and contents.
    order.clear();
    ZPTREC(t, &w, 1, 4 * 127 + 2, true);
    ASSERT_EQ(TOVLIB::S.buffers(1).record, 5);
    ZBDUMP(t, 2);
    EXPECT_EQ(order, (std::vector<int>{5}));
    EXPECT_EQ(TOVLIB::S.buffers(1).record, 5);
    EXPECT_TRUE(TOVLIB::S.buffers(1).save);
    // The cleared flag means that a later dump does not write the same contents again.
    EXPECT_EQ(TOVLIB::S.buffers(1).write_flag, 0);
    EXPECT_EQ(TOVLIB::S.buffers(1).words[2], 1);
    // An illegal first buffer is reported and taken as 1.
    testing::internal::CaptureStderr();
    ZBDUMP(t, 9);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr(" ZBDUMP:  Illegal Arguments 9\n"));
    // A record number of -1 marks an empty buffer, so the call did release the pool from buffer 1
    // on.
    EXPECT_EQ(TOVLIB::S.buffers(1).record, -1);
}

// Goes through the errors one at a time with abort off. Each leaves 1 in word 31 and its code in
// word 32, so both are cleared before the next case; otherwise the file would still be in
// read-only mode.
TEST_F(RecordIo, ErrorsReportedWithoutAbort) {
    ZSET("ABOR", "OFF", 0);
    std::int32_t w = 0;
    // Word 105 is the middle one of three check keys. It is saved because the table is unusable
    // until the key is back, also for TearDown.
    const std::int32_t key = t(105);
    t(105) = 12345;
    testing::internal::CaptureStderr();
    ZGTREC(t, &w, 1, 1, false);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_THAT(messages, HasSubstr(" ******** TOV: ERROR; IFLTAB HAS BECOME CORRUPT"));
    EXPECT_THAT(messages, HasSubstr("  This is due to a program error (array Overwritten)"));
    EXPECT_THAT(messages, HasSubstr("  KEYS 1, 3, 5 =   26715   12345   26715"));
    EXPECT_THAT(messages, HasSubstr(" Error Code   50,  occuring in subroutine ZGTREC"));
    EXPECT_THAT(messages, HasSubstr(" Last Pathname Accessed:  \n"));
    EXPECT_THAT(messages, HasSubstr(" ----TOV:  File place in read access mode only."));
    EXPECT_EQ(t(31), 1);
    EXPECT_EQ(t(32), 50);
    t(105) = key;
    t(31) = t(32) = 0;

    const int unit = t(5);
    t(5) = 0;
    testing::internal::CaptureStderr();
    ZPTREC(t, &w, 1, 1, false);
    messages = testing::internal::GetCapturedStderr();
    EXPECT_THAT(messages, HasSubstr(" ***** ILLEGAL UNIT NUMBER FOR TOV FILE:        0"));
    EXPECT_EQ(t(32), 20);
    t(5) = unit;
    t(31) = t(32) = 0;

    testing::internal::CaptureStderr();
    // Addresses start at 1, so 0 is refused before any slot is worked out from it.
    ZGTREC(t, &w, 1, 0, false);
    messages = testing::internal::GetCapturedStderr();
    EXPECT_THAT(messages, HasSubstr(" ZGTREC, Invalid address:             0,  File Size:"));
    EXPECT_EQ(t(32), 70);
    t(31) = t(32) = 0;

    // Writes to a read-only file are refused with a note; 40 of them are an error.
    t(31) = 1;
    testing::internal::CaptureStderr();
    // 39 refused writes leave the error code at 0, and the next one, the 40th, turns the notes
    // into error 130.
    for (int i = 0; i < 39; ++i) ZPTREC(t, &w, 1, 1, false);
    messages = testing::internal::GetCapturedStderr();
    EXPECT_THAT(
        messages,
        HasSubstr(
            "  -----TOV---ZPTREC;  Unit  71:  File has been Placed in a Read Access Only Mode"));
    EXPECT_EQ(t(32), 0);
    testing::internal::CaptureStderr();
    ZPTREC(t, &w, 1, 1, false);
    messages = testing::internal::GetCapturedStderr();
    EXPECT_THAT(messages, HasSubstr(" *** Excess Write with Read Only Errors ***"));
    EXPECT_EQ(t(32), 130);
    t(31) = t(32) = 0;
}

// Replaces both the waiting and the file errors, so the retries take no real time and can be
// counted.
TEST_F(RecordIo, NetworkFailureIsRetriedThenReported) {
    ZSET("ABOR", "OFF", 0);
    // Empties the pool so that the read has to go to the file, where the fault is waiting.
    ZBDUMP(t, 1);
    long slept = 0;
    int reads = 0;
    plat::set_sleeper([&](long ms) { slept += ms; });
    // The fault is called with each request and returns the error to report, or 0 for none. Status
    // 22 on a read is the one that is retried.
    TOVOS::set_fault([&](bool write, int, std::int64_t) { return write ? 0 : (++reads, 22); });
    std::int32_t w = 0;
    testing::internal::CaptureStderr();
    ZGTREC(t, &w, 1, 2 * 127 + 1, false);
    const std::string messages = testing::internal::GetCapturedStderr();
    // One first try and 10 retries. The waits add up to 15000 ms, an average of 1.5 seconds for
    // each retry.
    EXPECT_EQ(reads, 11);
    EXPECT_EQ(slept, 15000);
    EXPECT_THAT(messages, HasSubstr(" ERROR:  Network Failure for unit "));
    EXPECT_EQ(t(32), 30);
    t(31) = t(32) = 0;

    // A retry that fails otherwise ends the retries.
    reads = 0;
    TOVOS::set_fault(
        [&](bool write, int, std::int64_t) { return write ? 0 : (++reads == 1 ? 22 : 5); });
    testing::internal::CaptureStderr();
    ZGTREC(t, &w, 1, 2 * 127 + 1, false);
    testing::internal::GetCapturedStderr();
    // Error 5 on the second try is not retried, so the count stops at 2 and not at 11.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(t(32), 30);
    t(31) = t(32) = 0;

    // A write that fails.
    TOVOS::set_fault([](bool write, int, std::int64_t) { return write ? -1 : 0; });
    std::int32_t v = 5;
    ZPTREC(t, &v, 1, 3 * 127 + 1, false);
    testing::internal::CaptureStderr();
    ZBDUMP(t, 1);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr(" ********* TOV ********* ERROR ON WRITE REQUEST"));
    EXPECT_THAT(out,
                HasSubstr(" ROUTINE ZBDUMP, UNIT, RECORD =      71       4  STATUS =      -1"));
    EXPECT_EQ(t(32), 40);
    // The fault is lifted before the second dump so that writes can reach the file again, and the
    // error marks are cleared after it.
    TOVOS::set_fault(nullptr);
    ZBDUMP(t, 1);
    t(31) = t(32) = 0;
}

using RecordIoDeathTest = RecordIo;

// The damaged key makes the child process end with error 50. The parent still has the damage in
// its own table, so it takes the key back from word 105, which holds the same value, before
// TearDown closes the file.
TEST_F(RecordIoDeathTest, AnErrorEndsTheProgramUnlessAbortIsOff) {
    t(3) = 1;
    std::int32_t w = 0;
    EXPECT_EXIT(ZGTREC(t, &w, 1, 1, false), testing::ExitedWithCode(1),
                "Error Code   50,  occuring in subroutine ZGTREC");
    t(3) = t(105);
}

// Plain conversions that need no file. An address is (slot - 1) * 127 + word, so 2795 = 22 * 127 +
// 1 is word 1 of slot 23, and each case is also turned back into its address.
TEST(Words, AddressesAndCharacters) {
    struct {
        int address, slot, word;
    } cases[] = {{1, 1, 1}, {127, 1, 127}, {128, 2, 1}, {254, 2, 127}, {255, 3, 1}, {2795, 23, 1}};
    for (auto c : cases) {
        int slot = 0, word = 0, back = 0;
        ADDRESS_TO_SLOT(c.address, slot, word);
        EXPECT_TRUE(slot == c.slot && word == c.word) << c.address;
        SLOT_TO_ADDRESS(back, slot, word);
        EXPECT_EQ(back, c.address);
    }
    std::int32_t words[2] = {0x44434241, 0x48474645}; // "ABCD", "EFGH" in file order
    // Bytes are counted from 1 across the words, so byte 5 is the first byte of the second word.
    EXPECT_EQ(GET_BYTE(words, 5), 'E');
    // Only the low 8 bits of the value may be used: adding 256 to 'x' must not spill into the
    // neighbouring byte.
    PUT_BYTE(words, 6, 'x' + 256);
    EXPECT_EQ(words[1], 0x48477845) << "only the second byte of word 2 changes";
    // With swapping on, bytes are counted from the other end of each word, so byte 5 is now H. The
    // switch is shared by the whole library and is turned off again before the plain conversions.
    TOVLIB::S.byte_swap = true;
    EXPECT_EQ(GET_BYTE(words, 5), 'H');
    std::int32_t packed[2] = {-1, -1};
    TEXT_TO_WORDS("ABCDE", packed, 2);
    TOVLIB::S.byte_swap = false;
    EXPECT_EQ(packed[0], 0x41424344) << "reversed within the word";
    std::int32_t reversed = 0;
    REVERSE_WORD_BYTES(0x01020304, reversed);
    EXPECT_EQ(reversed, 0x04030201);
    std::int32_t plain[3] = {-1, -1, -1};
    // Five characters need two words, the second filled up with blanks (0x20). The count of 3 is
    // room and not a demand to fill it.
    TEXT_TO_WORDS("ABCDE", plain, 3);
    EXPECT_EQ(plain[0], 0x44434241);
    EXPECT_EQ(plain[1], 0x20202045) << "blank-padded";
    EXPECT_EQ(plain[2], -1) << "a word beyond the text is left as it was";
    Text<12> text("############");
    // Two words give 8 characters, blanks included, and the last 4 of the text keep what they had.
    WORDS_TO_CHARS(plain, text, 2);
    EXPECT_EQ(text, "ABCDE   ####");
    Text<6> got("......");
    // Takes 3 characters from byte 2 on and places them from position 2 on; the dots show that
    // nothing else in the text changed.
    GET_CHARACTERS(plain, 2, 3, got, 2);
    EXPECT_EQ(got, ".BCD..");
    // Starts at the second character of the source and puts 2 of them at byte 1, so "yz" (0x79,
    // 0x7a) replaces "AB" while C and D stay.
    PUT_CHARACTERS("xyz", 2, 2, plain, 1);
    EXPECT_EQ(plain[0], 0x44437a79);
}
