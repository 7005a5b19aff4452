/*
 * Builds pathnames of the form /A/B/C/D/E/F/ from six parts and takes them apart again.
 * FORM_PATHNAME does the building, and FORM_PATHNAME_PARTS feeds it parts cut to given lengths;
 * SPLIT_PATHNAME finds the slashes, and PATHNAME_PARTS uses its positions to copy the texts.
 * Positions count from 1 and parts are recognised by slashes alone, which is why a slash inside a
 * part is replaced when forming.
 */
#include "tovlib/pathname.hpp"

#include <algorithm>
#include <array>

void FORM_PATHNAME(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                   std::string_view e, std::string_view f, TextRef path, int& npath) {
    path.fill(' ');
    const std::array<std::string_view, 6> parts{a, b, c, d, e, f};
    const int m = std::min(TOVPATH::MAX_PATHNAME, path.len());
    npath = 0;
    // With no room at all the answer is length 0.
    if (m < 1) return;
    auto put = [&](int pos, char ch) {
        if (pos >= 1 && pos <= m) path(pos) = ch;
    };
    // n is the position of the slash in front of the part being placed.
    int n = 1;
    for (int k = 1; k <= 6; ++k) {
        // Only the first 64 characters of a part count: a part is never read past them.
        Text<TOVPATH::MAX_PART> work(parts[static_cast<std::size_t>(k - 1)]);
        int first = 0, last = 0;
        NONBLANK_BOUNDS(work.view(), first, last);
        const int l = last == 0 ? 0 : last - first + 1;
        for (int i = first; i >= 1 && i <= last; ++i) {
            const auto ch = static_cast<unsigned char>(work.at1(static_cast<std::size_t>(i)));
            if (ch < 32 || ch == '/') work.at1(static_cast<std::size_t>(i)) = '?';
        }
        put(n, '/');
        // The part needs positions n+1 to n+l and its slash n+l+1. With m 80, n 70 and l 10 that
        // slash would fall on 81, so this part is cut.
        if (n + l >= m) {
            // The part and the slash after it do not fit: cut the part and close the pathname
            // with the slashes of the parts that are lost.
            if (first >= 1)
                for (int p = n + 1, i = first; p <= m && i <= TOVPATH::MAX_PART; ++p, ++i)
                    put(p, work.at1(static_cast<std::size_t>(i)));
            // Part k has 7-k slashes after it. For k 3 and m 80 they take positions 77 to 80, over
            // the end of the cut part if need be, so the pathname still has its closing slashes.
            for (int p = std::max(1, m - 6 + k); p <= m; ++p) put(p, '/');
            npath = m;
            return;
        }
        for (int i = 0; i < l; ++i) put(n + 1 + i, work.at1(static_cast<std::size_t>(first + i)));
        // An empty part advances by one, which leaves two slashes side by side.
        n += l + 1;
    }
    put(n, '/');
    npath = n;
}

void SPLIT_PATHNAME(std::string_view path, Fix1<int, 6>& starts, Fix1<int, 6>& ends,
                    Fix1<int, 6>& lengths, int& status) {
    status = 0;
    // Only lengths are cleared: after a failure, starts and ends of the parts not reached keep the
    // caller's values.
    lengths.fill(0);
    const int l = TRIMMED_LENGTH(path);
    auto next_slash = [&](int from) {
        for (int p = from; p <= l; ++p)
            if (path[static_cast<std::size_t>(p - 1)] == '/') return p;
        return 0;
    };
    int s = next_slash(1);
    if (s == 0) {
        status = -1;
        return;
    }
    for (int k = 1; k <= 6; ++k) {
        const int e = s + 1 > l ? 0 : next_slash(s + 1);
        if (e == 0) {
            status = -1;
            return;
        }
        lengths(k) = e - s - 1;
        starts(k) = s + 1;
        // An empty part has its end equal to its start, just like a part of one character, so only
        // the length tells them apart. In "/A//C/D/E/F/" part 2 has start 4, end 4 and length 0.
        ends(k) = lengths(k) == 0 ? starts(k) : e - 1;
        s = e;
    }
}

void PATHNAME_PARTS(TextRef a, int& la, TextRef b, int& lb, TextRef c, int& lc, TextRef d, int& ld,
                    TextRef e, int& le, TextRef f, int& lf, std::string_view path, int npath,
                    int& status) {
    std::array<TextRef*, 6> texts{&a, &b, &c, &d, &e, &f};
    std::array<int*, 6> lens{&la, &lb, &lc, &ld, &le, &lf};
    const int n = std::min(TRIMMED_LENGTH(path), npath);
    Fix1<int, 6> starts, ends, lengths;
    if (n > 0) {
        SPLIT_PATHNAME(path.substr(0, static_cast<std::size_t>(n)), starts, ends, lengths, status);
    } else {
        // A blank pathname has no parts: that is a failure, not a silent success.
        status = -1;
    }
    // Parts found before a failure are still delivered. A length may exceed the text that receives
    // it, since it is the length in the pathname.
    for (int k = 1; k <= 6; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        *lens[i] = lengths(k);
        if (lengths(k) > 0)
            texts[i]->assign(path.substr(static_cast<std::size_t>(starts(k) - 1),
                                         static_cast<std::size_t>(lengths(k))));
        else
            texts[i]->fill(' ');
    }
}

void FORM_PATHNAME_PARTS(std::string_view ca, int na, std::string_view cb, int nb,
                         std::string_view cc, int nc, std::string_view cd, int nd,
                         std::string_view ce, int ne, std::string_view cf, int nf, TextRef cpath,
                         int& npath) {
    auto field = [](std::string_view part, int n) {
        // The size of the text also limits the cut, so a length given too large does no harm.
        const int used = std::min({n, TOVPATH::MAX_PART, static_cast<int>(part.size())});
        return Text<TOVPATH::MAX_PART>(used > 0 ? part.substr(0, static_cast<std::size_t>(used))
                                                : std::string_view());
    };
    // These copies own their characters and must outlive the views passed on below.
    const Text<TOVPATH::MAX_PART> a = field(ca, na), b = field(cb, nb), c = field(cc, nc),
                                  d = field(cd, nd), e = field(ce, ne), f = field(cf, nf);
    FORM_PATHNAME(a.view(), b.view(), c.view(), d.view(), e.view(), f.view(), cpath, npath);
}
