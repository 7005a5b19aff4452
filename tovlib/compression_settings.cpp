/*
 * Records compression settings and looks them up. ZSCOMP stores the given settings in the
 * library's shared state, while ZGETCI walks a table of linked entries in the file and takes the
 * first one whose patterns match the six given parts. Table words are read through Window, whose
 * cached copy lives in the file table and so outlasts a single call. ZGETCI decodes an entry's
 * bytes into patterns, and matches then decides part by part.
 */
#include "tovlib/compression_settings.hpp"

#include "tovlib/compression.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov_messages.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using TOVMSG::Line;

namespace {

// Passed in as nprec, this makes ZGETCI compare wildcards as plain characters and return in nprec
// the table position where the walk stopped.
constexpr int POSITION_QUERY = -99;
// Table precisions are stored with 50 added, so a byte of 48 means -2.
constexpr int PRECISION_BIAS = 50;
constexpr int GIVES_BASE = 1;
constexpr int TWO_BYTE_CODES = 2;
constexpr int PART_LENGTH = 64;
constexpr char WILD = '@';

// The loaded window of the table in the file table.
struct Window {
    Ifltab& t;
    int length;  // table words
    int address; // file address of table word 1

    int first() const { return t(IFT::COMPRESSION_WINDOW_START); }
    // Near the end of the table the window is cut short, so that load does not read past the last
    // table word.
    int count() const {
        return std::min(IFT::COMPRESSION_WINDOW_WORDS, length - std::max(first(), 1) + 1);
    }
    // A start of 0 means nothing is loaded, and a first cached word of 0 is treated the same way.
    bool loaded() const { return first() >= 1 && t(IFT::COMPRESSION_CACHE) != 0; }
    bool holds(int p) const { return loaded() && p >= first() && p < first() + count(); }
    void load(int p) {
        // The start must be set before count is called, because count works from it.
        t(IFT::COMPRESSION_WINDOW_START) = p;
        ZGTREC(t, &t(IFT::COMPRESSION_CACHE), count(), address + p - 1, false);
    }
    void forget() {
        t(IFT::COMPRESSION_WINDOW_START) = 0;
        t(IFT::COMPRESSION_CACHE) = 0;
    }
    // Table word p: from the window when it holds it, otherwise from the file.
    std::int32_t word(int p) {
        if (holds(p)) return t(IFT::COMPRESSION_CACHE + p - first());
        std::int32_t w = 0;
        ZGTREC(t, &w, 1, address + p - 1, false);
        return w;
    }
};

enum class Kind { ANY, EXACT, CONTAINS, PREFIX };

// A part for which an entry has no pattern keeps this default kind and matches anything.
struct Pattern {
    Kind kind = Kind::ANY;
    std::string text;
};

bool matches(const Pattern& p, std::string_view part) {
    const int u = TRIMMED_LENGTH(part);
    const int n = static_cast<int>(p.text.size());
    const std::string_view used = part.substr(0, static_cast<std::size_t>(u));
    switch (p.kind) {
    case Kind::ANY:
        return true;
    case Kind::EXACT:
        return u == n && used == p.text;
    case Kind::CONTAINS:
        // The text still has its leading wildcard, which is dropped here: @FLOW looks for FLOW
        // anywhere in the part. A PREFIX text has already lost its trailing one.
        return u >= n - 1 && used.find(std::string_view(p.text).substr(1)) != std::string::npos;
    case Kind::PREFIX:
        return n >= 1 && u >= n && used.substr(0, static_cast<std::size_t>(n)) == p.text;
    }
    return false;
}

} // namespace

void ZSCOMP(int comp, float basev, bool lbasev, bool ldhigh, int nprec) {
    auto& L = TOVLIB::S;
    if (TOVMSG::at(9)) {
        TOVMSG::put(Line().col(12).a("-----Tov---DEBUG:  Enter ZSCOMP"));
        TOVMSG::put(Line()
                        .col(12)
                        .a("COMP:")
                        .i(comp, 5)
                        .a(",  BASEV:")
                        .f(basev, 8, 2)
                        .a(",  LBASEV:")
                        .l(lbasev, 2));
        TOVMSG::put(Line().col(12).a("LDHIGH:").l(ldhigh, 2).a(",  NPREC:").i(nprec, 4));
    }
    L.next_compression = comp;
    L.next_base = basev;
    L.next_base_given = lbasev;
    L.next_two_bytes = ldhigh;
    L.next_precision = nprec;
}

// An entry has the position of the next entry in word p, the bits of a base in word p+1, then
// bytes for scheme, base flag, width flag, precision, number of patterns and the patterns. Without
// a match jcomp is 0.
void ZGETCI(Ifltab& t, const Fix1<Text<64>, 6>& cparts, int& jcomp, float& basev, bool& lbasev,
            bool& ldhigh, int& nprec) {
    TOVMSG::put(10, Line().col(6).a("----Tov--- Entering ZGETCI"));
    jcomp = 0;
    const bool position_query = nprec == POSITION_QUERY;
    Window window{t, perm(t, PERM::COMPRESSION_ENTRIES), perm(t, PERM::COMPRESSION_TABLE)};
    int p = 1;
    if (window.length > 0 && window.address > 0) {
        if (!window.loaded()) window.load(1);
        // Each step moves forward in the table, so the walk ends within its length.
        while (p >= 1 && p <= window.length) {
            if (!window.holds(p)) window.load(p);
            const int next = window.word(p);
            if (next == 0) break;
            // When the entry runs past the window's end, the window is moved to start at it. Words
            // still outside are then fetched one at a time by word.
            if (next > p && next - 1 >= window.first() + window.count() && window.first() != p)
                window.load(p);
            const std::int32_t base_bits = window.word(p + 1);
            // The entry's bytes: from word p+2 up to the next entry (or the table's end).
            const int last = std::min(next > p ? next - 1 : window.length, window.length);
            std::vector<std::int32_t> words;
            for (int q = p + 2; q <= last; ++q) words.push_back(window.word(q));
            const int nbytes = 4 * static_cast<int>(words.size());
            // Bytes beyond the entry read as -1, so an entry without a body fails the scheme test
            // below.
            auto byte = [&](int k) { return k <= nbytes ? GET_BYTE(words.data(), k) : -1; };
            const int scheme = byte(1);
            bool usable = scheme > 0 && nbytes >= 5;
            Fix1<Pattern, 6> patterns;
            int k = 6;
            // A pattern is a part number, a length and the text: 2, 4, FLOW fills bytes 6 to 11
            // and moves k from 6 to 12.
            for (int pat = 1; usable && pat <= byte(5); ++pat) {
                const int part = byte(k);
                const int n = byte(k + 1);
                if (part < 1 || part > 6 || n < 0 || n > PART_LENGTH || k + 1 + n > nbytes) {
                    // A pattern that does not fit its entry: the entry is not used.
                    usable = false;
                    break;
                }
                Pattern& pt = patterns(part);
                // A later pattern for the same part replaces the earlier one.
                pt.text.clear();
                for (int c = 1; c <= n; ++c) pt.text += static_cast<char>(byte(k + 1 + c));
                pt.kind = Kind::EXACT;
                if (!position_query && n >= 1) {
                    if (pt.text.front() == WILD) pt.kind = n == 1 ? Kind::ANY : Kind::CONTAINS;
                    if (pt.kind != Kind::ANY && pt.text.back() == WILD) {
                        pt.kind = Kind::PREFIX;
                        pt.text.pop_back();
                    }
                }
                k += 2 + n;
            }
            bool all = usable;
            for (int part = 1; all && part <= 6; ++part)
                all = matches(patterns(part), cparts(part).view());
            if (all) {
                jcomp = scheme;
                // For the other schemes the base, width and precision arguments keep what the
                // caller passed in.
                if (jcomp == TOVCOMP::DELTA || jcomp == (TOVCOMP::DELTA | TOVCOMP::REPEAT)) {
                    nprec = byte(4) - PRECISION_BIAS;
                    if (byte(2) == GIVES_BASE) {
                        std::memcpy(&basev, &base_bits, 4);
                        lbasev = true;
                    }
                    ldhigh = byte(3) == TWO_BYTE_CODES;
                }
                break;
            }
            if (next <= p) break;
            p = next;
        }
        // A window that starts at word 1 is kept, since the next walk begins there; one left
        // further on is dropped.
        if (window.first() != 1) window.forget();
    }
    if (position_query) nprec = p;
    TOVMSG::put(10, Line()
                        .col(6)
                        .a("----Tov--- Exiting ZGETCI;  JCOMP:")
                        .i(jcomp, 4)
                        .a(",   Position:")
                        .i(p, 4));
}
