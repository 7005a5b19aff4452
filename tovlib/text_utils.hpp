// Character utilities of the whole system: trimmed lengths, non-blank bounds, searches for
// characters in or out of a set, blank removal and squeezing, upper case, splitting a text
// into fields and reading an integer from a field.
//
// Texts are fixed-length and blank-padded; positions count from 1 and 0 means "not found".
// Input texts are passed as std::string_view (a Text<N> as t.view()); texts a routine changes
// are passed as a TextRef, which views a Text<N>, a std::string or a character buffer with its
// full declared length.
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A changeable text of fixed length: the caller's whole declared text.
class TextRef {
public:
    TextRef(char* p, std::size_t n) : p_(p), n_(n) {}
    template <std::size_t N> TextRef(Text<N>& t) : p_(t.data()), n_(N) {}
    TextRef(std::string& s) : p_(s.data()), n_(s.size()) {}

    int len() const { return static_cast<int>(n_); }
    char* data() { return p_; }
    const char* data() const { return p_; }
    // Character i (from 1).
    char& operator()(int i) { return p_[i - 1]; }
    char operator()(int i) const { return p_[i - 1]; }
    std::string_view view() const { return {p_, n_}; }
    // Assigns s whole: cut to the text's length or padded with blanks.
    void assign(std::string_view s);
    void fill(char c);

private:
    char* p_;
    std::size_t n_;
};

// Position of the last character that is neither a blank nor NUL; 1 when there is none.
int LAST_NONBLANK(std::string_view text);
// Position of the last non-blank character; 0 for a blank or empty text.
int TRIMMED_LENGTH(std::string_view text);
// Last (first) window position at which the text differs from the pattern; 0 when none.
int SCAN_BACK_NOT_IN_SET(std::string_view text, std::string_view pattern);
int SCAN_FORWARD_NOT_IN_SET(std::string_view text, std::string_view pattern);
// First and last non-blank positions; 0 and 0 for a blank text.
void NONBLANK_BOUNDS(std::string_view text, int& first, int& last);
// The non-blank characters of input at the start of output; output positions after the count
// keep their former content.
void COPY_NONBLANK(std::string_view input, TextRef output, int& count);
void UPPER_CASE(TextRef text);
// First position of the range (forward for a positive length, backward for a negative one)
// whose character is in the set; set_position receives its place in the set.
int FIND_SUBSTRING(std::string_view text, int first, int length, std::string_view set,
                   int set_first, int set_length, int& set_position);
// First position of the range whose character is not in the set; 0 when none.
int FIND_CHAR_NOT_IN_SET(std::string_view text, int first, int length, std::string_view set,
                         int set_first, int set_length);
// Splits the text at blanks and commas into at most max_fields fields (arrays 1..max_fields).
void SPLIT_FIELDS(std::string_view text, int max_fields, int& count, Vec1<int>& starts,
                  Vec1<int>& ends, Vec1<int>& lengths);
// The integer of the field of `length` characters from `first`; -1 with status -1 when the
// field holds none.
int TEXT_TO_INTEGER(std::string_view text, int first, int length, int& status);
// Every character of the text becomes the first character of fill.
void FILL_CHARACTERS(TextRef text, std::string_view fill);

// The largest k at which s2 stands in s1; 0 when none.
int FIND_SUBSTRING_BACK(std::string_view s1, std::string_view s2);
// I2 = I1 bit for bit.
void COPY_WORD(std::int32_t i1, std::int32_t& i2);
// Moves the text's first character that is neither blank nor NUL to the front.
void LEFT_JUSTIFY(TextRef text);
// Removes leading blanks and shortens runs of blanks to one (two after a period).
void SQUEEZE_BLANKS(TextRef text);
// Removes every blank and NUL, closing the rest up to the left.
void REMOVE_BLANKS(TextRef text);
// The lines in which WRITE_WRAPPED (tov_messages.hpp) writes a message: at most `width`
// characters each, broken after the last blank that fits; a word longer than the width is
// broken at the width.
std::vector<std::string> WRAPPED_LINES(std::string_view message, int width);

// The non-blank extent of the field text(start : start+length-1): first receives the position
// in text of its first non-blank character and count the length up to its last; both 0 for an
// empty or blank field.
void FIELD_EXTENT(std::string_view text, int start, int length, int& first, int& count);
// Copies the non-blank extent of the field of text1 left-justified into text2 at position,
// blanking the rest of a field of `length` characters there.
void COPY_FIELD(std::string_view text1, int start, int length, TextRef text2, int position);
// Writes the value in fixed point (width characters, decimals after the point) into
// text(position : position+width-1), or fills that field with "*" when it cannot.
void NUMBER_TEXT(float value, TextRef text, int position, int width, int decimals);
