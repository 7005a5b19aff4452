/*
 * Prepares the state shared by all open files, chooses the table dimensions of a new file,
 * converts between word addresses and slots, and packs text into words. ZINIT resets parts of
 * TOVLIB::S, and ZFSIZE turns the size presets kept there into permanent-section words of the
 * caller's file table. The character routines all go through GET_BYTE and PUT_BYTE, which follow
 * S.byte_swap, so words packed under one setting of that flag must be unpacked under the same one.
 */
#include "tovlib/tov_library.hpp"

#include "tovlib/date_text.hpp"
#include "tovlib/tov_messages.hpp"

#include <cstdint>

namespace {

// Class c is entry c - 1 of the table. smallest_records is the lowest requested record count that
// selects the class; the other two fields are copied into the permanent section.
struct SizeClass {
    int smallest_records;
    int hash_size;
    int bins_per_block;
};
// Size classes 1..9: the catalog dimensions of a new file.
constexpr SizeClass SIZE_CLASSES[9] = {{1, 8, 4},         {21, 32, 4},       {100, 128, 8},
                                       {500, 512, 16},    {2000, 1024, 32},  {8000, 2048, 32},
                                       {15000, 4096, 32}, {30000, 8192, 32}, {60000, 16384, 32}};
constexpr int DEFAULT_SIZE_CLASS = 4;

// Number of the byte within its word, 1 being the least significant. Position 6 is the second
// character of word 2, so it gives 2, or 3 when byte_swap is set.
int byte_index(int position) {
    const int k = (position - 1) % TOVFMT::CHARS_PER_WORD + 1;
    return TOVLIB::S.byte_swap ? TOVFMT::CHARS_PER_WORD + 1 - k : k;
}

} // namespace

void ZINIT() {
    auto& L = TOVLIB::S;
    // The packing of text into words rests on this constant.
    constexpr int chars_per_word = TOVFMT::CHARS_PER_WORD;
    if (chars_per_word < 1 || chars_per_word > 10) {
        TOVMSG::put("");
        TOVMSG::put(" **** TOV **** Apparent installiation error in ZINIT");
        TOVMSG::put(TOVMSG::Line(" Illegal Value for the number of characters per integer word:")
                        .i(chars_per_word, 8));
        TOVMSG::put(" Check that block data ZBKDAT was loaded");
        TOVMSG::put("");
        TOV_STOP_PROGRAM({});
    }
    L.identifier = TOVFMT::IDENTIFIER;
    L.software_version = TOVFMT::SOFTWARE_VERSION;
    L.nkey = TOVFMT::KEY_VALUE;
    L.write_in_progress = false;
    L.bin_address = 0;
    L.jpnbin = 0;
    L.in_table = false;
    // Frees the pool without writing anything out: a buffer still marked as modified would lose
    // its changes, so this must not run while a file has unwritten slots.
    for (long i = 1; i <= TOVLIB::BUFFERS; ++i) {
        RecordBuffer& b = L.buffers(i);
        b.record = -1;
        b.write_flag = 0;
        b.save = false;
        b.lock = false;
        b.max_file_record = 0;
    }
    L.jbuff = 0;
    CURRENT_DATE_TIME_TEXT(L.date_text, L.time_text);
    // A multi-user request made before this point is lost, whereas the other presets for the next
    // open are left alone.
    L.preset_multi_user = false;
    L.first_call = false;
    TOVMSG::put(10, TOVMSG::Line().col(5).a("-----TOV---ZINIT:  Exit"));
}

void ZFSIZE(Ifltab& t) {
    auto& L = TOVLIB::S;
    if (TOVMSG::at(12)) {
        TOVMSG::put(TOVMSG::Line().col(8).a("-----TOV---Debug:  Enter ZFSIZE"));
        TOVMSG::put(TOVMSG::Line()
                        .col(12)
                        .a("LSZSET, NSIZE, IHSIZE, CSIZE: ")
                        .l(L.size_set, 2)
                        .i(L.nsize, 5)
                        .i(L.ihsize, 5)
                        .a("  ")
                        .a(L.csize.view()));
    }
    int size_class = 0;
    // An explicit class from 1 to 8 wins over everything else, even when size_set is off. After it
    // come the default, the size name, and last the number of records.
    if (L.ihsize >= 1 && L.ihsize <= 8) {
        size_class = L.ihsize;
    } else if (!L.size_set) {
        size_class = DEFAULT_SIZE_CLASS;
    } else {
        L.ihsize = 0;
        if (L.csize.view().substr(0, 2) != "  ") {
            // Works on a copy, so the preset keeps the caller's spelling for the message below.
            Text<12> name = L.csize;
            UPPER_CASE(name);
            auto has = [&](std::string_view w) {
                return name.view().find(w) != std::string_view::npos;
            };
            // "EX" shifts the named size outward: SMAL drops from class 3 to 2, LARG rises from 5
            // to 6 and HUGE from 7 to 8. It has no effect on the other names.
            const bool ex = has("EX");
            if (has("TINY")) {
                size_class = 1;
            } else if (has("SMAL")) {
                size_class = ex ? 2 : 3;
            } else if (has("MED")) {
                size_class = 4;
            } else if (has("LARG")) {
                size_class = ex ? 6 : 5;
            } else {
                // These are separate tests, so SUPER overrides HUGE. A name that matches nothing
                // leaves 0 and ends in the error message and the default.
                if (has("HUGE")) size_class = ex ? 8 : 7;
                if (has("SUPER")) size_class = 9;
            }
        } else {
            // Goes down from the largest class and stops at the first whose lower bound fits: 2500
            // records give class 5, which starts at 2000. A count below 1 fits none and leaves 0.
            for (int c = 9; c >= 1 && size_class == 0; --c)
                if (SIZE_CLASSES[c - 1].smallest_records <= L.nsize) size_class = c;
        }
    }
    if (size_class == 0) {
        TOVMSG::put(1, "");
        TOVMSG::put(1, " -----TOV***  ZOPEN - Error:  Illegal File Size Set");
        TOVMSG::put(1, TOVMSG::Line(" Number of Records Set:")
                           .i(L.nsize, 7)
                           .a("  Size Name Set: ")
                           .a(L.csize.view()));
        TOVMSG::put(1, " --- The Default File Size Will Be Used ---");
        TOVMSG::put(1, "");
        size_class = DEFAULT_SIZE_CLASS;
    }
    // Only the copy in the file table is set here; size_class must be 1 to 9 by now, since it
    // indexes the table.
    perm(t, PERM::SIZE_CLASS) = size_class;
    perm(t, PERM::HASH_SIZE) = SIZE_CLASSES[size_class - 1].hash_size;
    perm(t, PERM::BINS_PER_BLOCK) = SIZE_CLASSES[size_class - 1].bins_per_block;
    perm(t, PERM::BIN_SIZE) = TOVFMT::BIN_SIZE;
    perm(t, PERM::KTABLE) = L.preset_stable ? PERM::STABLE : PERM::DYNAMIC;
    TOVMSG::put(12, TOVMSG::Line()
                        .col(8)
                        .a("-----TOV---Debug:  Exit  ZFSIZE;  Size:")
                        .i(size_class, 3)
                        .a(",  Ktable:")
                        .i(perm(t, PERM::KTABLE), 3));
}

// Subtracting 1 first keeps the last word of a slot in that slot: address 127 is slot 1 word 127,
// and 128 is slot 2 word 1. SLOT_TO_ADDRESS is the exact inverse.
void ADDRESS_TO_SLOT(int address, int& slot, int& word) {
    slot = (address - 1) / TOVFMT::WORDS_PER_SLOT + 1;
    word = address - (slot - 1) * TOVFMT::WORDS_PER_SLOT;
}

void SLOT_TO_ADDRESS(int& address, int slot, int word) {
    address = (slot - 1) * TOVFMT::WORDS_PER_SLOT + word;
}

void REVERSE_WORD_BYTES(std::int32_t in, std::int32_t& out) {
    // Unsigned, so the right shifts bring in zeros instead of copies of the sign bit. Applying the
    // reversal twice restores the word.
    const auto u = static_cast<std::uint32_t>(in);
    out = static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) |
                                    (u << 24));
}

// The mask gives a code from 0 to 255, never negative. Positions start at 1, and the caller must
// supply enough words.
int GET_BYTE(const std::int32_t* words, int position) {
    const auto w = static_cast<std::uint32_t>(words[(position - 1) / TOVFMT::CHARS_PER_WORD]);
    return static_cast<int>((w >> (8 * (byte_index(position) - 1))) & 0xFFu);
}

void PUT_BYTE(std::int32_t* words, int position, int code) {
    std::int32_t& word = words[(position - 1) / TOVFMT::CHARS_PER_WORD];
    const int shift = 8 * (byte_index(position) - 1);
    auto u = static_cast<std::uint32_t>(word);
    // Clears the one byte before setting it, so the word's other three characters survive; code is
    // cut to its low 8 bits.
    u = (u & ~(0xFFu << shift)) | ((static_cast<std::uint32_t>(code) & 0xFFu) << shift);
    word = static_cast<std::int32_t>(u);
}

// Nothing is clipped here: the text must hold n characters from text_first on, and the words must
// reach character first + n - 1.
void GET_CHARACTERS(const std::int32_t* words, int first, int n, TextRef text, int text_first) {
    for (int i = 0; i < n; ++i)
        text(text_first + i) = static_cast<char>(GET_BYTE(words, first + i));
}

void PUT_CHARACTERS(std::string_view text, int text_first, int n, std::int32_t* words, int first) {
    for (int i = 0; i < n; ++i)
        PUT_BYTE(words, first + i,
                 static_cast<unsigned char>(text[static_cast<std::size_t>(text_first - 1 + i)]));
}

void TEXT_TO_WORDS(std::string_view text, std::int32_t* words, int nwords) {
    const int n = static_cast<int>(text.size());
    // A 5-character text sent to 3 words fills word 1, puts its last character and three blanks
    // into word 2, and does not touch word 3. A caller who needs the tail blank must clear it
    // beforehand.
    for (int j = 1; j <= nwords && (j - 1) * TOVFMT::CHARS_PER_WORD + 1 <= n; ++j) {
        for (int k = 1; k <= TOVFMT::CHARS_PER_WORD; ++k) {
            const int p = (j - 1) * TOVFMT::CHARS_PER_WORD + k;
            PUT_BYTE(words, p,
                     p <= n ? static_cast<unsigned char>(text[static_cast<std::size_t>(p - 1)])
                            : ' ');
        }
    }
}

void WORDS_TO_CHARS(const std::int32_t* words, TextRef text, int nwords) {
    // When the text is longer than the words, its remaining characters keep their former content
    // instead of being blanked.
    const int n = std::min(nwords * TOVFMT::CHARS_PER_WORD, text.len());
    for (int p = 1; p <= n; ++p) text(p) = static_cast<char>(GET_BYTE(words, p));
}

std::string words_text(const std::int32_t* words, int n) {
    // A zero or negative n gives an empty string, and the loop below then makes no pass.
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), ' ');
    for (int p = 1; p <= n; ++p)
        s[static_cast<std::size_t>(p - 1)] = static_cast<char>(GET_BYTE(words, p));
    return s;
}
