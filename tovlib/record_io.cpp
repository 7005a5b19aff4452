/*
 * Moves words between callers and files through a small pool of slot buffers shared by all open
 * files. ZGTREC and ZPTREC split a word address range into slots, find or choose a buffer for each
 * and copy; PHYSICAL_READ and PHYSICAL_WRITE move single slots to and from disk and convert byte
 * order. Written data stays in the pool until its buffer is needed for another slot or ZBDUMP
 * writes it out, so a file is complete on disk only after a dump. ZRDPRM refreshes the table's
 * copy of the permanent section through the same path. Failures go to REPORT_LIBRARY_ERROR, not
 * back as a status.
 */
#include "tovlib/record_io.hpp"

#include "runtime/endian.hpp"
#include "tovlib/locking.hpp"
#include "tovlib/tov_messages.hpp"
#include "tovlib/tov_os.hpp"

#include <algorithm>
#include <cstring>

using TOVMSG::Line;

namespace {

// Words in a buffer are numbered 1 to WPS, which is why the physical routines are handed words +
// 1.
constexpr int WPS = TOVFMT::WORDS_PER_SLOT;
// Refused writes to read-only files after which the refusals become an error.
constexpr int READ_ONLY_REFUSAL_LIMIT = 40;
// A read may lie this many words beyond the known end of a strictly shared file.
constexpr int READ_BEYOND_END = 2000;
// Retries of a read that fails as a lost network connection does, 1.5 seconds apart.
constexpr int NETWORK_RETRIES = 10;

// Buffers count from 1. The pair of handle and record says which slot a buffer holds, and a record
// of -1 marks it as holding none.
RecordBuffer& buf(int i) {
    return TOVLIB::S.buffers(i);
}

// Prints the first `rows` lines of the pool's state, one column per buffer.
void pool_table(int rows) {
    static const char* const labels[6] = {"Current Record:", "Unit:          ", "Save Record:   ",
                                          "Write Flags:   ", "Lock Flags:    ", "Max File Rec:  "};
    for (int r = 0; r < rows; ++r) {
        Line line;
        line.col(16).a(labels[r]);
        for (int i = 1; i <= TOVLIB::BUFFERS; ++i) {
            const RecordBuffer& b = buf(i);
            switch (r) {
            case 0:
                line.i(b.record, 7);
                break;
            case 1:
                line.i(b.handle, 7);
                break;
            case 2:
                line.l(b.save, 7);
                break;
            case 3:
                line.i(b.write_flag, 7);
                break;
            case 4:
                line.l(b.lock, 7);
                break;
            default:
                line.i(b.max_file_record, 7);
                break;
            }
        }
        TOVMSG::put(line);
    }
}

std::string current_records(int width) {
    Line line;
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i) line.i(buf(i).record, width);
    return line.str();
}

// The three keys of the table must hold the key value: otherwise the caller overwrote it.
bool keys_intact(Ifltab& t, bool writing) {
    // Checked before each read or write through the pool, because the unit, the handle and the
    // file size are taken from this same table.
    const auto& L = TOVLIB::S;
    if (t(IFT::KEY1) == L.nkey && t(IFT::KEY2) == L.nkey && t(IFT::KEY3) == L.nkey) return true;
    for (int k = 0; k < 3; ++k) TOVMSG::put("");
    TOVMSG::put(" ******** TOV: ERROR; IFLTAB HAS BECOME CORRUPT");
    TOVMSG::put(writing ? "  This is due to a program error (array overwritten)"
                        : "  This is due to a program error (array Overwritten)");
    TOVMSG::put(Line(" UNIT =")
                    .i(t(IFT::UNIT), writing ? 4 : 8)
                    .a("  NKEY =")
                    .i(L.nkey, 8)
                    .a(writing ? "  KEYS 1, 2, 3 =" : "  KEYS 1, 3, 5 =")
                    .i(t(IFT::KEY1), 8)
                    .i(t(IFT::KEY2), 8)
                    .i(t(IFT::KEY3), 8));
    TOVMSG::put(" Note: All keys must equal NKEY and IFLTAB must be  dimensioned to 400");
    TOVMSG::put("");
    TOVMSG::put("");
    REPORT_LIBRARY_ERROR(t, 50, writing ? "ZPTREC" : "ZGTREC", 0, 0, "Corrupt Key");
    return false;
}

// Runs after the key check, so a wrong number here comes from a table whose keys are intact.
bool unit_valid(Ifltab& t, bool writing) {
    const int unit = t(IFT::UNIT);
    if (unit >= 1 && unit <= 200) return true;
    TOVMSG::put("");
    TOVMSG::put("");
    TOVMSG::put(Line(" ***** ILLEGAL UNIT NUMBER FOR TOV FILE:").i(unit, 9));
    REPORT_LIBRARY_ERROR(t, 20, writing ? "ZPTREC" : "ZGTREC", unit, 0, "Illegal Unit");
    return false;
}

void location_line(Ifltab& t, int address, int count) {
    int slot = 0, word = 0;
    ADDRESS_TO_SLOT(address, slot, word);
    TOVMSG::put(Line(" UNIT =")
                    .i(t(IFT::UNIT), 8)
                    .a(" RECORD =")
                    .i(slot, 8)
                    .a("  WORD =")
                    .i(word, 8)
                    .a("  SIZE:")
                    .i(count, 8));
}

void bad_address(Ifltab& t, int address, int count, bool writing) {
    for (int k = 0; k < 3; ++k) TOVMSG::put("");
    TOVMSG::put(" ********** TOV ******** ERROR DURING READ");
    TOVMSG::put(Line(writing ? " ZPTREC, Invalid address:" : " ZGTREC, Invalid address:")
                    .i(address, 14)
                    .a(",  File Size:")
                    .i(perm(t, PERM::FILE_SIZE), 14));
    TOVMSG::put("");
    location_line(t, address, count);
    if (!writing) TOVMSG::put(Line(" ADDRESS: ").i(address, 12));
    REPORT_LIBRARY_ERROR(t, 70, writing ? "ZPTREC" : "ZGTREC", address, count, "Bad Address");
}

void read_error(Ifltab& t, int address, int count, int record, int status, int spare,
                bool writing) {
    for (int k = 0; k < 3; ++k) TOVMSG::put("");
    TOVMSG::put(writing ? " ********* TOV ******** ERROR ON WRITE/READ REQUEST"
                        : " ********* TOV ******** ERROR DURING READ");
    TOVMSG::put(Line(writing ? " ZPTREC, ADDRESS:" : " ZGTREC, ADDRESS:")
                    .i(address, 9)
                    .a("  RECORD:")
                    .i(record, 8)
                    .a("  STATUS:")
                    .i(status, 8)
                    .i(spare, 8));
    location_line(t, address, count);
    if (!writing) TOVMSG::put(Line(" ADDRESS: ").i(address, 12));
    REPORT_LIBRARY_ERROR(t, 30, writing ? "ZPTREC" : "ZGTREC", record, status, "Error on Read");
}

// Writes buffer i out to its own file in that file's byte order. On failure reports error 40
// for the calling routine and returns false; the buffer stays modified.
bool write_buffer(Ifltab& t, int i, const char* routine, int requested_record) {
    RecordBuffer& b = buf(i);
    int status = -1, spare = 0;
    // Handle and byte order come from the buffer, not from t: the buffer may belong to another
    // file than the one being served. An empty buffer keeps status -1 and counts as a failure
    // without touching a file.
    if (b.record > 0) PHYSICAL_WRITE(b.handle, b.record, b.words + 1, WPS, b.swap, status, spare);
    if (status != 0) {
        for (int k = 0; k < 3; ++k) TOVMSG::put("");
        TOVMSG::put(" ********* TOV ********* ERROR ON WRITE REQUEST");
        const std::string r(routine);
        if (r == "ZGTREC") {
            TOVMSG::put(Line(" ROUTINE ZGTREC, RECORD =")
                            .i(requested_record, 8)
                            .a("  STATUS =")
                            .i(status, 8));
            TOVMSG::put(Line("  Record Buffer: ").i(spare, 9).a(current_records(9)));
        } else if (r == "ZPTREC") {
            TOVMSG::put(Line(" ROUTINE ZPTREC, Unit and Record:")
                            .i(t(IFT::UNIT), 10)
                            .i(requested_record, 10)
                            .a("  Status:")
                            .i(status, 8));
            TOVMSG::put(Line("  Record Buffer: ").i(spare, 9).a(current_records(9)));
        } else {
            TOVMSG::put(Line(" ROUTINE ZBDUMP, UNIT, RECORD =")
                            .i(t(IFT::UNIT), 8)
                            .i(b.record, 8)
                            .a("  STATUS =")
                            .i(status, 8)
                            .i(spare, 8));
            TOVMSG::put(Line("  Current Records: ").a(current_records(8)));
        }
        REPORT_LIBRARY_ERROR(t, 40, routine, b.record, status, "Write Error");
        return false;
    }
    // The flag is cleared only after a complete write, so data that failed to go out is still
    // marked as unwritten.
    b.write_flag = 0;
    // The highest written slot is known here for t's file alone; when a buffer of another file is
    // written, that file's table is not at hand and stays unchanged.
    if (b.handle == t(IFT::HANDLE) && b.record > t(IFT::MXREC)) t(IFT::MXREC) = b.record;
    return true;
}

// Slot numbers repeat from file to file, so the handle has to match as well. 0 means the slot is
// not in the pool.
int find_buffer(const Ifltab& t, int record) {
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i)
        if (buf(i).record == record && buf(i).handle == t(IFT::HANDLE)) return i;
    return 0;
}

// The buffer that a read replaces: the lowest one not kept; when every buffer is kept, all are
// written out and released first.
int choose_for_read(Ifltab& t) {
    // If the first pass finds all buffers kept, ZBDUMP releases them and the second pass takes
    // buffer 1. The chosen buffer may still hold unwritten data, which the caller must write out
    // before reusing it.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 1; i <= TOVLIB::BUFFERS; ++i)
            if (!buf(i).save) return i;
        ZBDUMP(t, 1);
    }
    return 1;
}

// The buffer that a write replaces: the lowest one not kept, else the lowest holding a slot
// beyond the file's highest written slot, else buffer 6.
int choose_for_write(const Ifltab& t) {
    // Unlike the choice for a read, this one does not empty the pool: a kept buffer may be given
    // up, and prepare_for_write writes it out first if it was modified.
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i)
        if (!buf(i).save) return i;
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i)
        if (buf(i).record > t(IFT::MXREC)) return i;
    return TOVLIB::BUFFERS;
}

// Reads the lock slot with its three lock words taken as zero, when another process holds them
// and the region cannot be read whole.
void read_around_lock_words(Ifltab& t, int i, int record, int& status) {
    RecordBuffer& b = buf(i);
    // Three lock words of 4 bytes each, at the start of the slot.
    constexpr int lock_bytes = 12;
    std::int64_t pos = 0;
    // The seek lands just behind the lock words, so the read does not touch the region held by the
    // other process.
    SEEK_FILE(t(IFT::HANDLE), 0, std::int64_t(record - 1) * TOVFMT::SLOT_BYTES + lock_bytes, pos,
              status);
    if (status != 0) return;
    unsigned char bytes[TOVFMT::RECORD_BYTES] = {};
    int got = 0;
    READ_BYTES(t(IFT::HANDLE), bytes, TOVFMT::RECORD_BYTES - lock_bytes, status, got);
    if (status != 0) return;
    b.words[1] = b.words[2] = b.words[3] = 0;
    for (int w = 4; w <= WPS; ++w) {
        // The bytes start at word 4, so word w sits at 4(w-4): word 4 at 0, word 127 at 492.
        std::int32_t v = rt::get_i32le(bytes + 4 * (w - 4));
        if (t(IFT::SWAP) == 1) REVERSE_WORD_BYTES(v, v);
        b.words[w] = v;
    }
    // A short read gives the same -1 as in PHYSICAL_READ, so read_slot can treat both alike.
    status = got < TOVFMT::RECORD_BYTES - lock_bytes ? -1 : 0;
}

// Reads the slot into buffer i for ZGTREC. False after an error report.
bool read_slot(Ifltab& t, int i, int record, int address, int count) {
    RecordBuffer& b = buf(i);
    int status = 0, spare = 0;
    PHYSICAL_READ(t(IFT::HANDLE), record, b.words + 1, WPS, t(IFT::SWAP), status, spare);
    // Turns a byte offset counted from 0 into a slot number counted from 1: with slots of 512
    // bytes, offset 512 lies in slot 2.
    const int lock_record = t(IFT::LOCK_OFFSET) / TOVFMT::SLOT_BYTES + 1;
    if (status == TOVOS::STATUS_LOCKED && t(IFT::KMULT) == 3 && t(IFT::KLOCK) != 2 &&
        record == lock_record) {
        // Another process holds the lock words: wait for it through the lock handshake.
        ZMULTU(t, true, false);
        ZMULTU(t, false, false);
        PHYSICAL_READ(t(IFT::HANDLE), record, b.words + 1, WPS, t(IFT::SWAP), status, spare);
        // If the slot is still locked after the handshake, the rest of it is read without the lock
        // words.
        if (status == TOVOS::STATUS_LOCKED) read_around_lock_words(t, i, record, status);
    }
    if (status > 0) {
        // The read has already gone into the buffer, so it holds neither the old slot nor the new
        // one whole. With record -1, find_buffer cannot take it for either.
        b.record = -1;
        read_error(t, address, count, record, status, spare, false);
        return false;
    }
    // The buffer gets its new identity only now that its words have been replaced.
    b.record = record;
    b.handle = t(IFT::HANDLE);
    b.swap = t(IFT::SWAP);
    b.write_flag = 0;
    // A negative status means the file ended too early. That is accepted in two cases: slot 1 of a
    // file whose size is still 0, which becomes all zeros, and the highest written slot, which may
    // be short on disk. For any other slot it is an error.
    if (status < 0) {
        if (record == 1 && perm(t, PERM::FILE_SIZE) == 0) {
            std::fill(b.words + 1, b.words + WPS + 1, 0);
        } else if (record != t(IFT::MXREC)) {
            b.record = -1;
            read_error(t, address, count, record, status, spare, false);
            return false;
        }
    }
    return true;
}

void stamp_first_write(Ifltab& t) {
    // The flag makes this happen once per table, so the stamp keeps the time of the first write.
    // It changes the table's copy of the permanent section, which still has to be written like
    // other data to reach the file.
    if (t(IFT::WRITTEN) != 0) return;
    const auto& L = TOVLIB::S;
    PUT_CHARACTERS(L.date_text.view(), 1, 7, &perm(t, PERM::WRITE_DATE), 1);
    PUT_CHARACTERS(L.time_text.view(), 1, 8, &perm(t, PERM::WRITE_TIME), 1);
    t(IFT::WRITTEN) = 1;
}

void trace_entry(Ifltab& t, bool writing, int address, int count) {
    // Leaves early so that nothing is formatted unless tracing is on.
    if (!TOVMSG::at(14)) return;
    const auto& L = TOVLIB::S;
    int slot = 0, word = 0;
    ADDRESS_TO_SLOT(address, slot, word);
    TOVMSG::put(Line()
                    .col(12)
                    .a(writing ? "----TOV---Debug:  Enter ZPTREC;  Unit:"
                               : "----TOV---Debug:  Enter ZGTREC;  Unit:")
                    .i(t(IFT::UNIT), 3));
    TOVMSG::put(Line()
                    .col(16)
                    .a(writing ? "Write Address:" : "Read Address:")
                    .i(address, writing ? 9 : 10)
                    .a(",  Rec:")
                    .i(slot, 7)
                    .a(", Word:")
                    .i(word, 4)
                    .a(", Size:")
                    .i(count, 6));
    // jbuff is 0 or less when no buffer has been used yet, and the pool counts from 1, so it is
    // tested before it is used as an index.
    TOVMSG::put(Line()
                    .col(16)
                    .a("Lock:")
                    .i(t(IFT::KLOCK), 2)
                    .a(",  JBUFF:")
                    .i(L.jbuff, 3)
                    .a(",  MXREC:")
                    .i(t(IFT::MXREC), 8)
                    .a(",  Save Buff:")
                    .l(L.jbuff >= 1 && buf(L.jbuff).save, 2));
    pool_table(6);
}

void trace_exit(Ifltab& t, bool writing) {
    if (!TOVMSG::at(14)) return;
    int slot = 0, word = 0;
    // The file size is shown in words and also as the slot and word it falls in.
    ADDRESS_TO_SLOT(perm(t, PERM::FILE_SIZE), slot, word);
    TOVMSG::put(Line().col(12).a(writing ? "-----TOV---Debug:  Exit ZPTREC"
                                         : "-----TOV---Debug:  Exit ZGTREC"));
    TOVMSG::put(Line()
                    .col(16)
                    .a("File Size:")
                    .i(perm(t, PERM::FILE_SIZE), 9)
                    .a(" Words (")
                    .i(slot, 7)
                    .a(" Records,")
                    .i(word, 5)
                    .a(" Words)"));
    pool_table(2);
    Line flags;
    flags.col(16).a("Write Flags:   ");
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i) flags.i(buf(i).write_flag, 7);
    TOVMSG::put(flags);
}

} // namespace

// Writes one slot of 512 bytes whatever nwords is; nwords only limits how many words are
// byte-swapped. The buffer must therefore hold all 127 words. status is 0 or -1, and the cause of
// a failed write is kept for the "ERRO" inquiry.
void PHYSICAL_WRITE(int handle, int record, const std::int32_t* buffer, int nwords, int swap,
                    int& status, int& spare) {
    auto& L = TOVLIB::S;
    spare = 0;
    TOVMSG::put(10, Line()
                        .col(3)
                        .a("=====TOV===Debug: Physical Write;  Unit")
                        .i(handle, 4)
                        .a("  Record")
                        .i(record, 8)
                        .a(",  Swap:")
                        .i(swap, 3));
    std::int64_t pos = 0;
    // Slots count from 1, so record 3 starts at byte 2 x 512 = 1024. A record below 1 is refused
    // before anything is written.
    SEEK_FILE(handle, 0, std::int64_t(record - 1) * TOVFMT::SLOT_BYTES, pos, status);
    if (status != 0 || record < 1) {
        status = -1;
        return;
    }
    // 127 words in the file's byte order and 4 zero bytes.
    unsigned char bytes[TOVFMT::SLOT_BYTES] = {};
    for (int w = 0; w < WPS; ++w) {
        std::int32_t v = buffer[w];
        if (swap == 1 && w < nwords) REVERSE_WORD_BYTES(v, v);
        rt::put_i32le(bytes + 4 * w, v);
    }
    bool lerror = false;
    int written = 0;
    WRITE_BYTES(handle, bytes, TOVFMT::SLOT_BYTES, lerror, written);
    // A slot written in part counts as a failure just like a reported error.
    if (lerror || written < TOVFMT::SLOT_BYTES) {
        status = -1;
        L.io_error = errno;
        L.io_error_text = std::strerror(errno);
        L.io_error_text.resize(std::min<std::size_t>(L.io_error_text.size(), 132));
        return;
    }
    status = 0;
}

// status 0 means the slot was read whole and -1 that it came short or that the seek failed; other
// values come from READ_BYTES and are kept with their text for the "ERRO" inquiry. When the seek
// fails the buffer is left as it was.
void PHYSICAL_READ(int handle, int record, std::int32_t* buffer, int nwords, int swap, int& status,
                   int& spare) {
    auto& L = TOVLIB::S;
    spare = 0;
    TOVMSG::put(10, Line()
                        .col(3)
                        .a("+++++TOV+++Debug: Physical  Read;  Unit")
                        .i(handle, 4)
                        .a("  Record")
                        .i(record, 8));
    unsigned char bytes[TOVFMT::RECORD_BYTES] = {};
    int got = 0;
    // Each attempt seeks again, so a retry does not depend on where the failed read left the file
    // position.
    auto seek_and_read = [&] {
        std::int64_t pos = 0;
        SEEK_FILE(handle, 0, std::int64_t(record - 1) * TOVFMT::SLOT_BYTES, pos, status);
        if (status != 0 || record < 1) {
            status = -1;
            return false;
        }
        READ_BYTES(handle, bytes, TOVFMT::RECORD_BYTES, status, got);
        return true;
    };
    if (!seek_and_read()) return;
    // Only files that need no byte swap are retried, for up to 10 x 1.5 = 15 seconds. A failure
    // that lasts goes on to the error handling below.
    if (swap != 1 && status == TOVOS::STATUS_NETWORK) {
        int retries = 0;
        while (status == TOVOS::STATUS_NETWORK && retries < NETWORK_RETRIES) {
            WAIT_SECONDS(1.5f);
            ++retries;
            if (!seek_and_read()) return;
        }
        if (status == TOVOS::STATUS_NETWORK && L.message_level > 0)
            TOVMSG::put(Line(" ERROR:  Network Failure for unit ").i(handle, 3));
    }
    // What was read goes into the buffer; words past a short read are zero.
    for (int w = 0; w < WPS; ++w) {
        // A word counts only when all four of its bytes arrived: with got at 10, words 0 and 1 are
        // decoded and word 2 becomes 0.
        std::int32_t v = 4 * (w + 1) <= got ? rt::get_i32le(bytes + 4 * w) : 0;
        if (swap == 1 && w < nwords) REVERSE_WORD_BYTES(v, v);
        buffer[w] = v;
    }
    if (status != 0) {
        L.io_error = status;
        L.io_error_text = std::strerror(status);
        L.io_error_text.resize(std::min<std::size_t>(L.io_error_text.size(), 132));
        return;
    }
    // A short read is not yet an error. The callers decide, since the end of a file may be
    // expected.
    if (got < TOVFMT::RECORD_BYTES) status = -1;
}

// Copies count words starting at a word address, which counts from 1. There is no status: after an
// error report the words may be filled in part or not at all. A count of 0 or less reads nothing.
void ZGTREC(Ifltab& t, std::int32_t* words, int count, int address, bool save) {
    auto& L = TOVLIB::S;
    trace_entry(t, false, address, count);
    if (!keys_intact(t, false) || !unit_valid(t, false)) return;
    // Only mode 2 checks the upper end, with some slack because another process may have extended
    // the file. With a file size of 5000, address 7000 passes and 7001 is refused.
    if (address < 1 ||
        (t(IFT::KMULT) == 2 && address - READ_BEYOND_END > perm(t, PERM::FILE_SIZE))) {
        bad_address(t, address, count, false);
        return;
    }
    int done = 0;
    while (done < count) {
        int slot = 0, word = 0;
        ADDRESS_TO_SLOT(address + done, slot, word);
        // A range is cut at the slot's end: 20 words from word 120 become 8 words (120 to 127),
        // then 12 from word 1 of the next slot.
        const int n = std::min(count - done, WPS - word + 1);
        int i = find_buffer(t, slot);
        if (i == 0) {
            i = choose_for_read(t);
            // Unwritten data in the chosen buffer goes out before the read overwrites it, even
            // when it belongs to another file. If that fails, the buffer keeps its data and this
            // read is given up.
            if (buf(i).write_flag == 1 && !write_buffer(t, i, "ZGTREC", slot)) return;
            if (!read_slot(t, i, slot, address, count)) return;
        }
        RecordBuffer& b = buf(i);
        std::copy_n(b.words + word, n, words + done);
        // save can only switch keeping on. A buffer stays kept until ZBDUMP releases it or ZRDPRM
        // drops it.
        if (save) b.save = true;
        L.jbuff = i;
        done += n;
    }
    trace_exit(t, false);
}

namespace {

// Finds or prepares the buffer for a segment of ZPTREC (words w1..w2 of the slot). False after
// an error report.
bool prepare_for_write(Ifltab& t, int slot, int w1, int w2, bool at_end, bool save, int address,
                       int count, int& out) {
    auto& L = TOVLIB::S;
    // A slot already in the pool needs neither a read nor an eviction: its newest words are there,
    // written to disk or not.
    int i = find_buffer(t, slot);
    if (i == 0) {
        i = choose_for_write(t);
        RecordBuffer& v = buf(i);
        if (v.write_flag == 1) {
            // A slot beyond the end of its file goes out after the slots before it.
            if (v.record > v.max_file_record + 1) {
                // Slots count as beyond the end by the highest written slot noted when this buffer
                // was last prepared. The modified slots past that limit go out in pool order, this
                // buffer among them.
                const int limit = v.max_file_record;
                for (int k = 1; k <= TOVLIB::BUFFERS; ++k)
                    if (buf(k).write_flag == 1 && buf(k).handle == v.handle &&
                        buf(k).record > limit && !write_buffer(t, k, "ZPTREC", slot))
                        return false;
            }
            // The loop above may have written this buffer already, and then its flag is 0 and
            // nothing more is due.
            if (v.write_flag == 1 && !write_buffer(t, i, "ZPTREC", slot)) return false;
        }
        RecordBuffer& b = buf(i);
        if (w1 == 1 && at_end) {
            // Beyond the written area nothing needs reading: the word after the segment marks
            // the end of the data when it lies at or beyond the file size.
            if (w2 < WPS) {
                // With w2 at 40, word 41 gets the marker or 0, and words 42 to 127 become 0. With
                // w2 at 0, as ZPTREC asks for the slot after a full one, the marker goes into word
                // 1.
                int next = 0;
                SLOT_TO_ADDRESS(next, slot, w2 + 1);
                b.words[w2 + 1] = next >= perm(t, PERM::FILE_SIZE) ? TOVFMT::END_OF_DATA : 0;
                std::fill(b.words + w2 + 2, b.words + WPS + 1, 0);
            }
            TOVMSG::put(14, Line()
                                .col(5)
                                .a("---ZPTREC;  Zeroing Rec:")
                                .i(slot, 7)
                                .a(", From:")
                                .i(w2 + 1, 4)
                                .a(", To:")
                                .i(WPS, 4));
        } else if (!(w1 == 1 && w2 == WPS)) {
            // The segment covers part of the slot, so the other words must come from disk or they
            // would be lost at the next write. A segment of all 127 words replaces everything and
            // skips this read.
            int status = 0, spare = 0;
            PHYSICAL_READ(t(IFT::HANDLE), slot, b.words + 1, WPS, t(IFT::SWAP), status, spare);
            // A negative status is let through: the slot may not be whole on disk yet, and the
            // words past a short read are 0.
            if (status > 0) {
                b.record = -1;
                read_error(t, address, count, slot, status, spare, true);
                return false;
            }
        }
        b.swap = t(IFT::SWAP);
    }
    RecordBuffer& b = buf(i);
    // The slot is marked as modified before its new words are in place, so the caller has to copy
    // them in straight away, before another call can write the buffer out.
    b.write_flag = 1;
    b.record = slot;
    b.handle = t(IFT::HANDLE);
    // Noted for later, when the buffer may be written on behalf of another file: ZBDUMP and the
    // eviction above use it to tell whether the slot extends its own file.
    b.max_file_record = t(IFT::MXREC);
    if (save) b.save = true;
    L.jbuff = i;
    out = i;
    TOVMSG::put(11, Line()
                        .col(5)
                        .a("----ZPTREC, Record:")
                        .i(slot, 7)
                        .a("  JBUFF:")
                        .i(i, 3)
                        .a("  LATEND:")
                        .l(at_end, 2));
    return true;
}

} // namespace

// Puts words into the pool at a word address; they reach the disk later. An error part way leaves
// the segments already copied in their buffers, while NEXT_FREE stays as it was.
void ZPTREC(Ifltab& t, std::int32_t* words, int count, int address, bool save) {
    auto& L = TOVLIB::S;
    trace_entry(t, true, address, count);
    if (!keys_intact(t, true) || !unit_valid(t, true)) return;
    if (t(IFT::READ_ONLY) == 1) {
        TOVMSG::put(Line()
                        .col(3)
                        .a("-----TOV---ZPTREC;  Unit")
                        .i(t(IFT::UNIT), 4)
                        .a(":  File has been Placed in a Read Access Only Mode"));
        stamp_first_write(t);
        // The count belongs to the library, not to one file, and starts again after the error is
        // raised, so each run of 40 refusals raises one error.
        if (++L.read_only_refusals >= READ_ONLY_REFUSAL_LIMIT) {
            TOVMSG::put(TOVMSG::list_line("*** Excess Write with Read Only Errors ***"));
            L.read_only_refusals = 0;
            REPORT_LIBRARY_ERROR(t, 130, "ZPTREC", 0, 0, "Excess Read Only Errors");
        }
        return;
    }
    if (address < 1) {
        bad_address(t, address, count, true);
        return;
    }
    // Fill mode: -1 writes |words[0]| zeros, -n writes n copies of words[0].
    const bool fill = count < 0;
    int n = count;
    std::int32_t fill_value = 0;
    if (fill) {
        // With count -1 and words[0] at 300, 300 zeros are written; with count -5, five copies of
        // words[0]. The first form also sets the caller's words[0] to 0, so the length must be put
        // there anew before each call.
        if (count == -1) {
            n = std::abs(words[0]);
            words[0] = 0;
        } else {
            n = -count;
            fill_value = words[0];
        }
    }
    int done = 0;
    int slot = 0, w2 = 0;
    bool at_end = false;
    while (done < n) {
        int w1 = 0;
        ADDRESS_TO_SLOT(address + done, slot, w1);
        const int k = std::min(n - done, WPS - w1 + 1);
        w2 = w1 + k - 1;
        int last_address = 0;
        SLOT_TO_ADDRESS(last_address, slot, w2);
        // True when the segment reaches the next free word or lies past it. NEXT_FREE moves only
        // after the loop, so all segments of one call are measured against the end as it was
        // before the call.
        at_end = last_address >= t(IFT::NEXT_FREE);
        int i = 0;
        if (!prepare_for_write(t, slot, w1, w2, at_end, save, address, count, i)) return;
        RecordBuffer& b = buf(i);
        if (fill)
            std::fill(b.words + w1, b.words + w2 + 1, fill_value);
        else
            std::copy_n(words + done, k, b.words + w1);
        done += k;
    }
    // Points one past the last word written: 10 words at address 500 make it 510. Rewriting words
    // further inside the file leaves it alone.
    if (address + n >= t(IFT::NEXT_FREE)) t(IFT::NEXT_FREE) = address + n;
    // A write that ends a slot sets up the next one, so that a slot beyond the written area
    // carries its end-of-data marker.
    if (n > 0 && w2 == WPS) {
        // The range 1 to 0 is an empty segment. If the slot is not in the pool, it is started with
        // a marker at the end of the data, or else read so that its words are kept.
        int i = 0;
        if (!prepare_for_write(t, slot + 1, 1, 0, at_end, save, address, count, i)) return;
    }
    stamp_first_write(t);
    trace_exit(t, true);
}

// Writes out the modified buffers of all files in the pool, not just those of t; first_buffer only
// decides from which buffer on they are also released. A failed write ends the dump at once and
// leaves the buffers not yet written marked as modified.
void ZBDUMP(Ifltab& t, int first_buffer) {
    int first = first_buffer;
    if (first < 0 || first > TOVLIB::BUFFERS) {
        TOVMSG::put(TOVMSG::list_line("ZBDUMP:  Illegal Arguments", first));
        first = 1;
    }
    // 0 is accepted without a message and means the same as 1.
    if (first == 0) first = 1;
    if (TOVMSG::at(10)) {
        TOVMSG::put(Line()
                        .col(5)
                        .a("-----TOV---ZBDUMP:  Dump Buffers for unit:")
                        .i(t(IFT::UNIT), 4)
                        .a(",  Handle:")
                        .i(t(IFT::HANDLE), 4));
        TOVMSG::put(
            Line().col(10).a("Min Buffer:").i(first, 4).a(",  Max Record:").i(t(IFT::MXREC), 6));
    }
    if (TOVMSG::at(12)) pool_table(6);
    auto release = [&](int i) {
        // Buffers below first are written like the others but keep their slot and their save mark,
        // so they can be used again without a read.
        if (i >= first) {
            buf(i).save = false;
            buf(i).record = -1;
        }
    };
    // Slots that extend their file first.
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i) {
        RecordBuffer& b = buf(i);
        if (b.record > 0 && b.write_flag == 1 && b.record > b.max_file_record) {
            // A successful write clears write_flag, so the passes that follow skip this buffer.
            if (!write_buffer(t, i, "ZBDUMP", b.record)) return;
            release(i);
        }
    }
    TOVMSG::put(10, TOVMSG::list_line("After Statement 120"));
    // Then the permanent section.
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i) {
        RecordBuffer& b = buf(i);
        // Slot 1 holds the start of the permanent section. Several open files may each have one in
        // the pool.
        if (b.record == 1 && b.write_flag == 1) {
            if (!write_buffer(t, i, "ZBDUMP", b.record)) return;
            release(i);
        }
    }
    TOVMSG::put(10, TOVMSG::list_line("After Statement 140"));
    // Then ascending neighbours.
    for (int i = 1; i < TOVLIB::BUFFERS; ++i) {
        RecordBuffer& a = buf(i);
        const RecordBuffer& b = buf(i + 1);
        // Only the lower slot of a pair is written here. With slots 20, 21 and 22 in buffers 2, 3
        // and 4, this pass writes 20 and 21 and leaves 22 to the last pass. Pairs whose upper slot
        // is 10 or less are left as well.
        if (a.write_flag == 1 && b.write_flag == 1 && a.handle == b.handle &&
            b.record == a.record + 1 && b.record > 10) {
            if (!write_buffer(t, i, "ZBDUMP", a.record)) return;
            release(i);
        }
    }
    TOVMSG::put(10, TOVMSG::list_line("After Statement 160"));
    // Then everything else; every buffer from the first one on is released.
    for (int i = TOVLIB::BUFFERS; i >= 1; --i) {
        // Runs from the highest buffer down. Clean buffers are released too, so the next read of
        // their slots goes to the file.
        if (buf(i).write_flag == 1 && !write_buffer(t, i, "ZBDUMP", buf(i).record)) return;
        release(i);
    }
    TOVMSG::put(10, Line().col(5).a("-----TOV---ZBDUMP:  Exit"));
}

// Reads the permanent section into the table. Values changed only in the table's copy are
// overwritten, so they must go through ZPTREC before this call if they are to last.
void ZRDPRM(Ifltab& t, bool save) {
    auto& L = TOVLIB::S;
    TOVMSG::put(15, Line().col(12).a("----TOV---Debug:  Enter ZRDPRM;  Unit:").i(t(IFT::UNIT), 3));
    int found = 0;
    for (int i = 1; i <= TOVLIB::BUFFERS; ++i)
        if (buf(i).record == 1 && buf(i).handle == t(IFT::HANDLE)) found = i;
    if (found != 0) {
        L.jbuff = found;
        // A clean copy is forgotten so that the section comes from the file; unwritten changes
        // are this process's own and are used as they are.
        if (buf(found).write_flag == 0) {
            // With record -1, find_buffer no longer sees the slot, which makes ZGTREC below read
            // it from disk.
            buf(found).record = -1;
            buf(found).save = false;
        }
    }
    // The section starts at word address 1. save decides whether its buffers are kept in the pool
    // afterwards.
    ZGTREC(t, &t(IFT::PERM), TOVFMT::PERM_WORDS, 1, save);
}
