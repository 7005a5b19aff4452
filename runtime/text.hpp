// Fixed-length, blank-padded text: the texts of records, files and messages.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

template <std::size_t N> struct Text {
    std::array<char, N> c;

    Text() { c.fill(' '); }
    Text(std::string_view s) { assign(s); }
    Text(const char* s) { assign(std::string_view(s)); }

    // Copies s, cut to N characters or padded with blanks.
    void assign(std::string_view s) {
        const std::size_t n = std::min(N, s.size());
        std::copy_n(s.data(), n, c.begin());
        std::fill(c.begin() + n, c.end(), ' ');
    }
    Text& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    Text& operator=(const char* s) {
        assign(std::string_view(s));
        return *this;
    }
    template <std::size_t M> Text& operator=(const Text<M>& o) {
        assign(o.view());
        return *this;
    }

    static constexpr std::size_t size() { return N; }
    char* data() { return c.data(); }
    const char* data() const { return c.data(); }
    // 1-based character access, as texts are addressed in the records.
    char& at1(std::size_t i) { return c[i - 1]; }
    char at1(std::size_t i) const { return c[i - 1]; }

    std::string_view view() const { return {c.data(), N}; }
    std::string str() const { return std::string(view()); }
    // The text without its trailing blanks.
    std::string_view trimmed() const {
        std::size_t n = N;
        while (n > 0 && c[n - 1] == ' ') --n;
        return {c.data(), n};
    }
    bool blank() const { return trimmed().empty(); }

    friend bool operator==(const Text& a, const Text& b) { return a.c == b.c; }
    // Comparison with a shorter or longer text as the record texts compare: blank-padded.
    friend bool operator==(const Text& a, std::string_view s) {
        return a.trimmed() == trim_right(s);
    }
    friend bool operator==(const Text& a, const char* s) { return a == std::string_view(s); }

private:
    static std::string_view trim_right(std::string_view s) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    }
};
