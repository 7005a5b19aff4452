// The time-series database file ("Tov" file): its physical layout, the permanent section, the
// file table IFLTAB through which every operation reaches an open file, the library-wide state
// and its one-time initialisation, and the packing of text into 4-byte words.
//
// A Tov file is a sequence of 512-byte slots; each holds 127 little-endian 4-byte words (bytes
// 509-512 are written as zero and never read). Word address a lies in slot (a-1)/127+1 at word
// a-(slot-1)*127. Text is packed 4 characters to a word in file (memory) order.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/text.hpp"
#include "tovlib/text_utils.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// The caller's file table: 400 words per open file, owned by the caller, 1-based.
using Ifltab = rt::Fix1<std::int32_t, 400>;

namespace TOVFMT {
inline constexpr int SLOT_BYTES = 512;
inline constexpr int WORDS_PER_SLOT = 127;
inline constexpr int RECORD_BYTES = 508; // the bytes of a slot that hold words
inline constexpr int CHARS_PER_WORD = 4;
inline constexpr int PERM_WORDS = 69;
inline constexpr int BIN_SIZE = 127;
inline constexpr std::string_view IDENTIFIER = "ZTOV";
inline constexpr std::string_view SOFTWARE_VERSION = "6-ME";
// Value of file-table word 1 while the table describes an open file.
inline constexpr int OPEN_MARK = 6;
// Mark of an information block, end-of-data marker of the written area.
inline constexpr std::int32_t INFO_FLAG = -9753;
inline constexpr std::int32_t END_OF_DATA = -9630;
// Value of permanent-section word 6 in a file another writer left in its locked-access mode.
// This system never writes it; an open recognises it.
inline constexpr std::int32_t LOCKED_ACCESS_MARK = -97531;
// Guard value of the three keys of a file table.
inline constexpr std::int32_t KEY_VALUE = 26715;
inline constexpr int MAX_PATHNAME = 392;
// Byte offsets of the three lock words within the lock slot.
inline constexpr int LOCK_UPDATE_WORD = 0;
inline constexpr int LOCK_WAITING_WORD = 4;
inline constexpr int LOCK_EXCLUSIVE_WORD = 8;
inline constexpr int LOCK_WORD_BYTES = 4;
} // namespace TOVFMT

// Positions in the file table IFLTAB.
namespace IFT {
inline constexpr int OPEN = 1; // 6 while open
inline constexpr int VERSION_NUMBER = 2;
inline constexpr int KEY1 = 3;
inline constexpr int SWAP = 4; // 1 when every word of the file is byte-reversed
inline constexpr int UNIT = 5;
inline constexpr int HANDLE = 6;
inline constexpr int OPEN_SEQUENCE = 7;
inline constexpr int NAME = 8; // 8..23: first 64 characters of the full name
inline constexpr int NAME_WORDS = 16;
inline constexpr int KMULT = 24;   // access mode 1 read only, 2 shared, 3 lazy shared, 4 excl.
inline constexpr int KLOCK = 25;   // 2 while this process holds the update lock
inline constexpr int WAITING = 26; // 1 while this process holds the waiting word
inline constexpr int LOCK_OFFSET = 27;
inline constexpr int MXREC = 28;     // highest slot written
inline constexpr int NEXT_FREE = 29; // next free word as this process knows it
inline constexpr int WRITTEN = 30;   // written since open
inline constexpr int READ_ONLY = 31;
inline constexpr int STATUS = 32;
inline constexpr int LOCKED_ACCESS = 35;
inline constexpr int PERM = 36; // 36..104: permanent-section word w at 35 + w
inline constexpr int KEY2 = 105;
// The lookup state of the last pathname checked.
inline constexpr int INFO_ADDRESS = 106;
inline constexpr int DATA_TYPE = 107;
inline constexpr int BIN_ADDRESS = 108;
inline constexpr int ENTRY_POSITION = 109;
inline constexpr int UHEAD_LENGTH = 110;
inline constexpr int DATA_LENGTH = 111;
inline constexpr int FOUND = 112;
inline constexpr int IN_TABLE = 113;
inline constexpr int PATH_LENGTH = 114; // -1 after a record was added, 0 after a moved entry
inline constexpr int PATH = 115;        // 115..212
inline constexpr int PATH_WORDS = 98;
// State of the buffered record read: the pathname's length (0 none, -1 start anew), the next and
// last user-header and data words, the address of the record's information block, and the
// pathname's first 160 characters.
inline constexpr int READ_PATH_LENGTH = 213;
inline constexpr int READ_NEXT_UHEAD = 214;
inline constexpr int READ_LAST_UHEAD = 215;
inline constexpr int READ_NEXT_DATA = 216;
inline constexpr int READ_LAST_DATA = 217;
inline constexpr int READ_INFO_ADDRESS = 218;
inline constexpr int READ_PATH = 219; // 219..258
inline constexpr int READ_PATH_WORDS = 40;
// The window of the file's table of default compression settings: the table position of its
// first word (0 while nothing is loaded), then its 75 words.
inline constexpr int COMPRESSION_WINDOW_START = 303;
inline constexpr int COMPRESSION_CACHE = 304; // 304..378
inline constexpr int COMPRESSION_WINDOW_WORDS = 75;
inline constexpr int KEY3 = 379;
inline constexpr int USED_WORDS = 379;
} // namespace IFT

// Words of the permanent section (file words 1..69).
namespace PERM {
inline constexpr int IDENTIFIER = 1;
inline constexpr int RECORDS = 2;
inline constexpr int TAG_COUNTER = 3;
inline constexpr int SIZE_CLASS = 4;
inline constexpr int VERSION = 5;
inline constexpr int FILE_SIZE = 6; // next free word address
inline constexpr int DEAD_WORDS = 7;
inline constexpr int CREATION_DATE = 8; // 8-9, 7 characters
inline constexpr int WRITE_DATE = 10;   // 10-11, 7 characters
inline constexpr int WRITE_TIME = 12;   // 12-13, 8 characters
inline constexpr int HASH_SIZE = 15;
inline constexpr int KTABLE = 16; // 1 dynamic, 2 stable
inline constexpr int BINS_PER_BLOCK = 17;
inline constexpr int BINS_LEFT = 18;
inline constexpr int BIN_SIZE = 19;
inline constexpr int FIRST_BIN = 20;
inline constexpr int NEXT_BIN = 21;
inline constexpr int TAG_SCHEME = 22; // 22-37
inline constexpr int BINS_USED = 38;
inline constexpr int HASH_USED = 39;
inline constexpr int OVERFLOW_BINS = 40;
inline constexpr int LONGEST_CHAIN = 41;
inline constexpr int LONGEST_HASH = 42;
inline constexpr int COMPRESSION_TABLE = 43;
inline constexpr int COMPRESSION_ENTRIES = 44;
inline constexpr int FIFTY = 45;          // holds 50, not read by this system
inline constexpr int HUNDREDS_FIRST = 46; // 46-50 hold 100, not read by this system
inline constexpr int HUNDREDS_LAST = 50;
inline constexpr int PART_LENGTHS = 53; // 53-54, one byte per part
inline constexpr int DYNAMIC = 1;
inline constexpr int STABLE = 2;
} // namespace PERM

// Permanent-section word w of the copy in the file table.
inline std::int32_t& perm(Ifltab& t, int w) {
    return t(IFT::PERM - 1 + w);
}

// One record buffer of the pool shared by every open file of the process.
struct RecordBuffer {
    std::int32_t words[TOVFMT::WORDS_PER_SLOT + 1] = {};
    int record = -1;    // slot held, -1 when free
    int handle = 0;     // handle of the file whose slot it holds
    int write_flag = 0; // 1 when modified
    bool save = false;  // a caller asked to keep it in the pool
    bool lock = false;
    int max_file_record = 0; // the file's highest written slot when last modified
    int swap = 0;            // byte order of the file whose slot it holds
};

namespace TOVLIB {

inline constexpr int BUFFERS = 6;

// The library-wide state: one set per process, shared by all open files.
struct State {
    // Messages and errors.
    int message_unit = 6;
    int message_level = 4;
    bool no_abort = false;
    Text<400> last_pathname;
    int io_error = 0;
    std::string io_error_text;

    bool first_call = true;
    bool byte_swap = false;
    int unit_counter = 70;
    int open_counter = 0;
    std::int32_t nkey = 0;
    Text<10> identifier;
    Text<10> software_version;
    // Date and time texts of the last open (or set by the options), stamped into what is
    // written.
    Text<10> date_text;
    Text<10> time_text;

    // Requests for the next open.
    int preset_unit = 0;
    bool preset_exclusive = false;
    bool preset_multi_user = false;
    bool preset_read_only = false;
    bool preset_file_date = false;
    Text<12> file_date;
    bool size_set = false; // LSZSET
    int nsize = 0;         // NSIZE
    int ihsize = 0;        // IHSIZE
    Text<12> csize;        // CSIZE
    bool preset_stable = false;

    // Settings of the records written.
    Text<10> program_name{"Undefi"};
    Text<12> tag;
    int new_version = 1;
    int data_type = 0;
    int logical_length = -1;
    int series_word = 0;
    int quality = 0;
    int precision = 0;
    bool tolerance_on = false;
    float tolerance = 0.0f;
    int time_zone = -1;
    bool col80 = false;
    bool write_protect = false;
    int max_pathname = 392;
    int max_part = 64;
    // Switches accepted and kept without effect in this system.
    bool map_on = false;
    int map_unit = 0;
    bool ccda = false, twca = false, comp = false, cast = false, sqst = false, dcdb = false;
    int dcdb_value = 6;
    bool write_in_progress = false;
    // The pathname of the store in progress, named when the file cannot be locked for it.
    std::string storing;

    // Compression settings for the next store through the short list.
    int next_compression = 0;
    float next_base = 0.0f;
    bool next_base_given = false;
    bool next_two_bytes = false;
    int next_precision = 0;
    // The block buffer of the regular-series store and the in-place update: words 1..6000
    // hold a block's values, words 6001..12000 its compressed data.
    Vec1<std::int32_t> block;

    // The record-buffer pool.
    Fix1<RecordBuffer, BUFFERS> buffers;
    int jbuff = 0;
    int read_only_refusals = 0;

    // The current record of the catalog: the bin of the last lookup and its entry.
    std::int32_t bin[TOVFMT::BIN_SIZE + 1] = {};
    int bin_address = 0;
    int jpnbin = 0;
    int hash = 0;
    int examined = 0;
    bool in_table = false;
    int npw = 0;
    // The information block last read or built (at most 28 + 114 words).
    std::int32_t info[160] = {};
};

// A registered module store: rt::reset_all_modules() gives the start state of a process.
inline rt::ModuleStore<State> S;

} // namespace TOVLIB

// Prepares the library-wide state; run once per process by the first open, option setting or
// inquiry.
void ZINIT();
// Chooses the size class of a new file from the presets: permanent-section words 4, 15, 16,
// 17 and 19.
void ZFSIZE(Ifltab& ifltab);

void ADDRESS_TO_SLOT(int address, int& slot, int& word);
void SLOT_TO_ADDRESS(int& address, int slot, int word);
void REVERSE_WORD_BYTES(std::int32_t in, std::int32_t& out);

// Character access to word arrays (character k of words, from 1), following the library-wide
// byte-order flag.
int GET_BYTE(const std::int32_t* words, int position);
void PUT_BYTE(std::int32_t* words, int position, int code);
void GET_CHARACTERS(const std::int32_t* words, int first, int n, TextRef text, int text_first);
void PUT_CHARACTERS(std::string_view text, int text_first, int n, std::int32_t* words, int first);
// Packs the text into nwords words, blank-padded; words whose first character lies beyond the
// text are left as they were.
void TEXT_TO_WORDS(std::string_view text, std::int32_t* words, int nwords);
// Characters of words 1..nwords into text(1 : 4 x nwords), cut at the text's end.
void WORDS_TO_CHARS(const std::int32_t* words, TextRef text, int nwords);
// The first n characters of a word array as a string.
std::string words_text(const std::int32_t* words, int n);
