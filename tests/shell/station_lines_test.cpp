#include "shell/station_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr double TOL = sizeof(Real) == 4 ? 5e-3 : 1e-8;

// The records are large; tests keep them on the heap.
std::unique_ptr<SE_LINE> make_line(std::initializer_list<std::pair<double, double>> points) {
    auto line = std::make_unique<SE_LINE>();
    for (const auto& [x, y] : points) {
        ++line->N;
        line->STA(line->N) = Real(x);
        line->ELEV(line->N) = Real(y);
    }
    return line;
}

// A line with n points at rising stations from `start` to `end`, elevations between 0 and 10.
std::unique_ptr<SE_LINE> random_line(std::mt19937& rng, int n, double start, double end) {
    std::vector<double> xs{start, end};
    std::uniform_real_distribution<double> st(start, end), el(0, 10);
    while (int(xs.size()) < n) xs.push_back(st(rng));
    std::sort(xs.begin(), xs.end());
    auto line = std::make_unique<SE_LINE>();
    for (double x : xs) {
        ++line->N;
        line->STA(line->N) = Real(x);
        line->ELEV(line->N) = Real(el(rng));
    }
    // Rounding to 4-byte reals may make two stations equal; nudge them apart.
    for (I4 i = 2; i <= line->N; ++i)
        if (!(line->STA(i) > line->STA(i - 1))) line->STA(i) = line->STA(i - 1) + Real(1e-3);
    return line;
}

// Elevation of a line at station s (the first segment that reaches s, vertical ones skipped).
double at(const SE_LINE& l, double s) {
    for (I4 k = 2; k <= l.N; ++k) {
        const double x1 = l.STA(k - 1), x2 = l.STA(k);
        if (x2 > x1 && s >= x1 && s <= x2)
            return l.ELEV(k - 1) + (double(l.ELEV(k)) - l.ELEV(k - 1)) * (s - x1) / (x2 - x1);
    }
    return l.ELEV(l.N);
}

// Stations worth sampling on [lo, hi]: the vertices of both lines and many in between.
std::vector<double> samples(const SE_LINE& a, const SE_LINE& b, double lo, double hi) {
    std::vector<double> s;
    for (I4 k = 1; k <= a.N; ++k) s.push_back(a.STA(k));
    for (I4 k = 1; k <= b.N; ++k) s.push_back(b.STA(k));
    for (int k = 0; k <= 2000; ++k) s.push_back(lo + (hi - lo) * k / 2000.0);
    s.erase(std::remove_if(s.begin(), s.end(), [&](double x) { return x < lo || x > hi; }),
            s.end());
    return s;
}

bool same_bytes(const SE_LINE& a, const SE_LINE& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(LineIntersection, AnalyticCases) {
    const Real U = UNSET;
    struct Case {
        Real x1, y1, x2, y2, x3, y3, x4, y4, xi, yi;
    };
    const Case cases[] = {
        {0, 0, 10, 10, 0, 10, 10, 0, 5, 5},  // crossing
        {0, 0, 1, 1, 0, 1, 1, 2, U, U},      // parallel
        {3, 0, 3, 5, 5, 1, 5, 9, 3, U},      // two vertical lines: the first station
        {2, 0, 2, 10, 0, 0, 10, 5, 2, 1},    // vertical first line
        {0, 0, 10, 5, 4, -1, 4, 9, 4, 2},    // vertical second line
        {0, 1, 4, 1, 1, -3, 3, 5, 2, 1},     // horizontal and steep
        {20, 7, 10, 7, -5, 3, -4, 4, -1, 7}, // beyond both segments: lines are unbounded
    };
    for (const auto& c : cases) {
        Real xi = 0, yi = 0;
        LINE_INT(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, xi, yi);
        if (c.xi == U)
            EXPECT_EQ(xi, U);
        else
            EXPECT_NEAR(xi, c.xi, TOL) << c.x1 << "," << c.y1;
        if (c.yi == U)
            EXPECT_EQ(yi, U);
        else
            EXPECT_NEAR(yi, c.yi, TOL) << c.x1 << "," << c.y1;
    }
    Real xi = 0, yi = 0;
    LINE_INT(Real(0.1), 0, Real(0.1), 7, 0, 0, 3, 1, xi, yi);
    EXPECT_EQ(xi, Real(0.1)) << "a vertical line gives its station exactly";
}

TEST(LineClip, SimpleShapes) {
    struct Case {
        const char* what;
        std::unique_ptr<SE_LINE> a, b;
        std::vector<std::pair<double, double>> intervals;
    };
    Case cases[] = {
        {"identical lines",
         make_line({{0, 1}, {4, 3}, {10, 2}}),
         make_line({{0, 1}, {4, 3}, {10, 2}}),
         {{0, 10}}},
        {"one crossing, A above first",
         make_line({{0, 4}, {10, 0}}),
         make_line({{0, 1}, {10, 1}}),
         {{0, 7.5}}},
        {"A below throughout",
         make_line({{0, 0}, {5, 0.5}, {10, 0}}),
         make_line({{0, 1}, {10, 1}}),
         {}},
        {"A touches B from below",
         make_line({{0, 0}, {5, 1}, {10, 0}}),
         make_line({{0, 1}, {10, 1}}),
         {}},
        {"A touches B from above",
         make_line({{0, 2}, {5, 1}, {10, 2}}),
         make_line({{0, 1}, {10, 1}}),
         {{0, 10}}},
        {"A rises above B in the middle",
         make_line({{0, 0}, {10, 10}}),
         make_line({{0, 2}, {4, 2}, {6, 8}, {10, 12}}),
         {{2, 5}}},
        {"coincident stretch counts as above",
         make_line({{0, 0}, {2, 1}, {5, 1}, {8, 3}, {10, 0}}),
         make_line({{0, 1}, {2, 1}, {5, 1}, {8, 2}, {10, 2}}),
         {{2, 8 + 2.0 / 3.0}}},
        {"two humps",
         make_line({{0, 1}, {2, 3}, {4, 1}, {6, 3}, {8, 1}}),
         make_line({{0, 2}, {8, 2}}),
         {{1, 3}, {5, 7}}},
        {"vertical wall in B",
         make_line({{0, 5}, {10, 5}}),
         make_line({{0, 0}, {5, 0}, {5, 10}, {10, 10}}),
         {{0, 5}}},
        // B starts later, its first point above A's first point; along the segments A is
        // higher and parallel to B. The stretch starts where the relation was last known.
        {"parallel lines, B starting later",
         make_line({{0, 0}, {8, 2}}),
         make_line({{4, 0.75}, {8, 1.75}}),
         {{0, 8}}},
    };
    for (const auto& c : cases) {
        CLIP_LIST out;
        out.N = 99;
        LINECLIP(*c.a, *c.b, out);
        ASSERT_EQ(out.N, I4(c.intervals.size())) << c.what;
        for (I4 m = 1; m <= out.N; ++m) {
            EXPECT_NEAR(out.FROM(m), c.intervals[m - 1].first, TOL) << c.what << " " << m;
            EXPECT_NEAR(out.TO(m), c.intervals[m - 1].second, TOL) << c.what << " " << m;
        }
    }
}

// A lies above B inside every interval (or on it, where the lines coincide) and not above it
// outside them.
TEST(LineClip, AgreesWithDenseSampling) {
    std::mt19937 rng(31);
    for (int trial = 0; trial < 300; ++trial) {
        auto a = random_line(rng, 2 + int(rng() % 15), 0, 100);
        auto b = random_line(rng, 2 + int(rng() % 15), 0, 100);
        CLIP_LIST c;
        LINECLIP(*a, *b, c);
        for (I4 m = 1; m <= c.N; ++m) {
            ASSERT_LE(c.FROM(m), c.TO(m) + TOL) << trial;
            if (m > 1) {
                ASSERT_LE(c.TO(m - 1), c.FROM(m) + TOL) << trial;
            }
        }
        for (double s : samples(*a, *b, 0, 100)) {
            bool inside = false, near_end = false;
            for (I4 m = 1; m <= c.N; ++m) {
                inside = inside || (s > c.FROM(m) && s < c.TO(m));
                near_end =
                    near_end || std::abs(s - c.FROM(m)) < 1e-2 || std::abs(s - c.TO(m)) < 1e-2;
            }
            if (near_end) continue; // at an interval end the lines meet
            if (inside)
                EXPECT_GE(at(*a, s), at(*b, s) - TOL) << "trial " << trial << " at " << s;
            else
                EXPECT_LE(at(*a, s), at(*b, s) + TOL) << "trial " << trial << " at " << s;
        }
    }
}

TEST(LineClip, KeepsTheIntervalsThatFit) {
    // A zigzag around a level line crosses it at every segment: 375 stretches above it.
    auto a = std::make_unique<SE_LINE>();
    for (I4 i = 1; i <= SE_MAX_POINTS; ++i) {
        a->STA(i) = Real(i - 1);
        a->ELEV(i) = (i % 2 == 1) ? 1 : -1;
    }
    a->N = SE_MAX_POINTS;
    auto b = make_line({{0, 0}, {SE_MAX_POINTS - 1, 0}});
    CLIP_LIST c;
    LINECLIP(*a, *b, c);
    ASSERT_EQ(c.N, CLIP_MAX_RANGES);
    EXPECT_EQ(c.FROM(1), 0);
    EXPECT_NEAR(c.TO(1), 0.5, TOL);
    for (I4 m = 2; m <= CLIP_MAX_RANGES; ++m) {
        EXPECT_NEAR(c.FROM(m), 2.0 * (m - 1) - 0.5, TOL) << m;
        EXPECT_NEAR(c.TO(m), 2.0 * (m - 1) + 0.5, TOL) << m;
    }
}

TEST(LineClip, LinesWithoutSegments) {
    auto a = make_line({{0, 5}});
    auto b = make_line({{0, 0}, {10, 0}});
    CLIP_LIST c;
    c.N = 3;
    LINECLIP(*a, *b, c);
    EXPECT_EQ(c.N, 0);
}

TEST(LineEnvelope, SimpleShapes) {
    auto a = make_line({{0, 0}, {10, 10}});
    auto b = make_line({{0, 10}, {10, 0}});
    auto c = std::make_unique<SE_LINE>();
    LINEHIGH(*a, *b, true, *c);
    ASSERT_EQ(c->N, 3);
    const double upper[3][2] = {{0, 10}, {5, 5}, {10, 10}};
    for (I4 k = 1; k <= 3; ++k) {
        EXPECT_NEAR(c->STA(k), upper[k - 1][0], TOL);
        EXPECT_NEAR(c->ELEV(k), upper[k - 1][1], TOL);
    }
    LINEHIGH(*a, *b, false, *c);
    ASSERT_EQ(c->N, 3);
    const double lower[3][2] = {{0, 0}, {5, 5}, {10, 0}};
    for (I4 k = 1; k <= 3; ++k) {
        EXPECT_NEAR(c->STA(k), lower[k - 1][0], TOL);
        EXPECT_NEAR(c->ELEV(k), lower[k - 1][1], TOL);
    }

    // Identical lines give the line itself, without repeated points.
    auto d = make_line({{0, 3}, {2, 1}, {2, 4}, {7, 4}, {9, 0}});
    for (bool up : {true, false}) {
        LINEHIGH(*d, *d, up, *c);
        ASSERT_EQ(c->N, d->N);
        for (I4 k = 1; k <= d->N; ++k) {
            EXPECT_EQ(c->STA(k), d->STA(k));
            EXPECT_EQ(c->ELEV(k), d->ELEV(k));
        }
    }

    // A wall at the common end station rises above the other line's end.
    auto e = make_line({{0, 0}, {100, 0}});
    auto f = make_line({{0, -1}, {100, -1}, {100, 5}});
    LINEHIGH(*e, *f, true, *c);
    ASSERT_EQ(c->N, 3);
    EXPECT_EQ(c->STA(2), 100);
    EXPECT_EQ(c->ELEV(2), 0);
    EXPECT_EQ(c->STA(3), 100);
    EXPECT_EQ(c->ELEV(3), 5);
}

TEST(LineEnvelope, ParallelSegmentsWithoutCrossing) {
    // B starts later: its first point lies above A's first point, but along the segments A is
    // higher and parallel to B, so A's vertex stands for the crossing.
    auto a = make_line({{0, 0}, {8, 2}});
    auto b = make_line({{4, 0.75}, {8, 1.75}});
    auto c = std::make_unique<SE_LINE>();
    LINEHIGH(*a, *b, true, *c);
    ASSERT_EQ(c->N, 2);
    EXPECT_EQ(c->STA(1), 4);
    EXPECT_EQ(c->ELEV(1), 0.75);
    EXPECT_EQ(c->STA(2), 8);
    EXPECT_EQ(c->ELEV(2), 2);
}

// The envelope follows max(A, B) (min for the lower one) at every vertex and in between, has
// no repeated consecutive points, and leaves A and B as they were.
TEST(LineEnvelope, AgreesWithDenseSampling) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 300; ++trial) {
        auto a = random_line(rng, 2 + int(rng() % 15), 0, 100);
        auto b = random_line(rng, 2 + int(rng() % 15), 0, 100);
        const SE_LINE a0 = *a, b0 = *b;
        for (bool up : {true, false}) {
            auto c = std::make_unique<SE_LINE>();
            LINEHIGH(*a, *b, up, *c);
            EXPECT_TRUE(same_bytes(*a, a0) && same_bytes(*b, b0)) << "the lines are unchanged";
            ASSERT_GE(c->N, 2);
            EXPECT_EQ(c->STA(1), 0);
            EXPECT_EQ(c->STA(c->N), 100);
            for (I4 k = 2; k <= c->N; ++k) {
                ASSERT_GE(c->STA(k), c->STA(k - 1) - TOL) << trial;
                ASSERT_FALSE(c->STA(k) == c->STA(k - 1) && c->ELEV(k) == c->ELEV(k - 1));
            }
            for (double s : samples(*a, *b, 0, 100)) {
                const double expected =
                    up ? std::max(at(*a, s), at(*b, s)) : std::min(at(*a, s), at(*b, s));
                EXPECT_NEAR(at(*c, s), expected, 10 * TOL)
                    << "trial " << trial << (up ? " upper" : " lower") << " at " << s;
            }
        }
    }
}

TEST(LineEnvelope, ResultMayBeOneOfTheLines) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 20; ++trial) {
        auto a = random_line(rng, 9, 0, 50);
        auto b = random_line(rng, 7, 0, 50);
        auto c = std::make_unique<SE_LINE>();
        LINEHIGH(*a, *b, trial % 2 == 0, *c);
        LINEHIGH(*a, *b, trial % 2 == 0, *a);
        ASSERT_EQ(a->N, c->N);
        for (I4 k = 1; k <= c->N; ++k) {
            EXPECT_EQ(a->STA(k), c->STA(k));
            EXPECT_EQ(a->ELEV(k), c->ELEV(k));
        }
    }
}

TEST(LineEnvelope, KeepsThePointsThatFit) {
    // Two zigzags in opposite phase cross on every segment: the envelope would need about
    // 1500 points.
    auto a = std::make_unique<SE_LINE>();
    auto b = std::make_unique<SE_LINE>();
    for (I4 i = 1; i <= SE_MAX_POINTS; ++i) {
        a->STA(i) = b->STA(i) = Real(i - 1);
        a->ELEV(i) = (i % 2 == 1) ? 1 : -1;
        b->ELEV(i) = -a->ELEV(i);
    }
    a->N = b->N = SE_MAX_POINTS;
    auto c = std::make_unique<SE_LINE>();
    LINEHIGH(*a, *b, true, *c);
    ASSERT_EQ(c->N, SE_MAX_POINTS);
    // Vertices at 1 and crossings at 0, alternating, from the start.
    for (I4 k = 1; k <= SE_MAX_POINTS; ++k) {
        EXPECT_NEAR(c->STA(k), 0.5 * (k - 1), TOL) << k;
        EXPECT_NEAR(c->ELEV(k), (k % 2 == 1) ? 1.0 : 0.0, TOL) << k;
    }
}

TEST(LineEnvelope, LinesEndingOnDifferentStationsStillEnd) {
    auto shorter = make_line({{0, 0}, {4, 4}, {10, 0}});
    auto longer = make_line({{0, 1}, {5, 1}, {15, 1}, {20, 3}});
    for (bool up : {true, false}) {
        for (int order = 0; order < 2; ++order) {
            const SE_LINE& a = order == 0 ? *shorter : *longer;
            const SE_LINE& b = order == 0 ? *longer : *shorter;
            auto c = std::make_unique<SE_LINE>();
            LINEHIGH(a, b, up, *c);
            ASSERT_GE(c->N, 3);
            ASSERT_LE(c->N, 10);
            ASSERT_LE(c->STA(c->N), 10);
            // As far as it reaches, the envelope is right.
            for (double s = 0; s <= c->STA(c->N); s += 0.25) {
                const double expected =
                    up ? std::max(at(a, s), at(b, s)) : std::min(at(a, s), at(b, s));
                EXPECT_NEAR(at(*c, s), expected, TOL) << s;
            }
        }
    }
}

TEST(LineEnvelope, LinesWithoutSegments) {
    auto a = make_line({{0, 5}});
    auto b = make_line({{0, 0}, {10, 0}});
    auto c = std::make_unique<SE_LINE>();
    LINEHIGH(*a, *b, true, *c);
    EXPECT_EQ(c->N, 2);
    EXPECT_EQ(c->ELEV(2), 0);
}
