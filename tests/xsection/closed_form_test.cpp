// Hydraulic properties of simple shapes against their closed forms: area, wetted perimeter,
// top width, hydraulic radius, Manning conveyance, velocity coefficients, energy and Froude
// number.
#include "section_fixture.hpp"
#include "xsection/conveyance.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace xs_test;

namespace {

struct Props {
    double A, P, T;
};

double manning_k(double n, double A, double P) {
    return 1.485919 / n * A * std::pow(A / P, 2.0 / 3.0);
}

void expect_rel(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, std::fabs(want) * rel_tol() * 10 + 1e-12) << what;
}

struct ShapeCase {
    const char* name;
    std::vector<Pt> pts;
    double ws;
    Props want;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class ClosedForm : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ClosedForm, OneChannelSubsection) {
    const ShapeCase& c = GetParam();
    Zeroed<XS_WORK> xs;
    Zeroed<XS_RESULT> res;
    const double n = 0.035, Q = 500;
    make_section(*xs, c.pts, c.pts.front().x, c.pts.back().x, {{c.pts.front().x, n}});
    prepare(*xs);
    XS_COMP comp;
    U_XS_C(comp);
    HYDPAR(Real(c.ws), Real(Q), *xs, comp, *res);
    ASSERT_FALSE(bool(res->FAILED)) << c.name;
    const XS_HYD_STATE& s = res->S;
    expect_rel(s.A(1), c.want.A, "area");
    expect_rel(s.WP(1), c.want.P, "wetted perimeter");
    expect_rel(res->TW_EFF(1), c.want.T, "top width");
    expect_rel(s.A(1) / s.WP(1), c.want.A / c.want.P, "hydraulic radius");
    expect_rel(s.K(1), manning_k(n, c.want.A, c.want.P), "conveyance");
    // The whole section is channel: the channel carries everything, the overbanks nothing.
    expect_rel(s.K(3), s.K(1), "channel conveyance");
    EXPECT_GE(s.A(2), UNSET_LIMIT);
    EXPECT_GE(s.K(4), UNSET_LIMIT);
    EXPECT_GE(s.Q(2), UNSET_LIMIT);
    EXPECT_NEAR(s.ALPHA, 1.0, rel_tol());
    EXPECT_NEAR(s.BETA, 1.0, rel_tol());
    const double V = Q / c.want.A;
    expect_rel(s.V(1), V, "velocity");
    expect_rel(s.HV, V * V / 64.4, "velocity head");
    expect_rel(s.EG, c.ws + V * V / 64.4, "energy");
    expect_rel(s.FROUDE, std::sqrt(Q * Q * c.want.T / (std::pow(c.want.A, 3) * 32.2)), "Froude");
    expect_rel(res->N_COMP(1), n, "composite n");
}

namespace {
// Shapes, each with its exact area, perimeter and top width at the water surface given.
std::vector<ShapeCase> shapes() {
    const double b = 40, y = 3.5, m = 2.5, H = 10;
    const double s = std::sqrt(1 + m * m);
    return {
        {"rectangle with walls", {{0, H}, {0, 0}, {b, 0}, {b, H}}, y, {b * y, b + 2 * y, b}},
        {"rectangle against the section ends", {{0, 0}, {b, 0}}, y, {b * y, b + 2 * y, b}},
        {"trapezoid",
         {{0, H}, {m * H, 0}, {m * H + b, 0}, {2 * m * H + b, H}},
         y,
         {(b + m * y) * y, b + 2 * y * s, b + 2 * m * y}},
        {"triangle", {{0, H}, {m * H, 0}, {2 * m * H, H}}, y, {m * y * y, 2 * y * s, 2 * m * y}},
        {"trapezoid with extra points on its sides",
         {{0, H},
          {m * H / 2, H / 2},
          {m * H, 0},
          {m * H + b / 3, 0},
          {m * H + b, 0},
          {m * H + b + m * H / 4, H * 0.25},
          {2 * m * H + b, H}},
         y,
         {(b + m * y) * y, b + 2 * y * s, b + 2 * m * y}},
    };
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Shapes, ClosedForm, ::testing::ValuesIn(shapes()), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// A compound channel: overbanks and channel of different n, their own conveyances, and alpha
// and beta from them.
TEST(ClosedFormCompound, SubsectionConveyanceAlphaBeta) {
    Zeroed<XS_WORK> xs;
    Zeroed<XS_RESULT> res;
    // Left overbank 0-100 at 5, channel 100-150 at 0 with vertical banks, right overbank
    // 150-300 at 5, walls at both ends.
    make_section(*xs,
                 {{0, 12}, {0, 5}, {100, 5}, {100, 0}, {150, 0}, {150, 5}, {300, 5}, {300, 12}},
                 100, 150, {{0, 0.06}, {100, 0.03}, {150, 0.08}});
    prepare(*xs);
    XS_COMP comp;
    U_XS_C(comp);
    const double ws = 8, Q = 9000;
    HYDPAR(Real(ws), Real(Q), *xs, comp, *res);
    ASSERT_FALSE(bool(res->FAILED));
    const XS_HYD_STATE& s = res->S;
    // Each bank wall wets the channel's perimeter: it faces the channel's water.
    const double A[5] = {0, 300 + 400 + 450, 300, 400, 450};
    const double P[5] = {0, 0, 3 + 100, 5 + 50 + 5, 150 + 3};
    const double n[5] = {0, 0, 0.06, 0.03, 0.08};
    double K[5] = {0, 0, 0, 0, 0};
    for (int j = 2; j <= 4; ++j) K[j] = manning_k(n[j], A[j], P[j]);
    for (int j = 2; j <= 4; ++j) {
        expect_rel(s.A(j), A[j], "subsection area");
        expect_rel(s.WP(j), P[j], "subsection perimeter");
        expect_rel(s.K(j), K[j], "subsection conveyance");
        expect_rel(s.Q(j), Q * K[j] / (K[2] + K[3] + K[4]), "subsection flow");
    }
    K[1] = K[2] + K[3] + K[4];
    expect_rel(s.K(1), K[1], "total conveyance");
    expect_rel(s.A(1), A[1], "total area");
    double s3 = 0, s2 = 0;
    for (int j = 2; j <= 4; ++j) {
        s3 += std::pow(K[j], 3) / (A[j] * A[j]);
        s2 += K[j] * K[j] / A[j];
    }
    expect_rel(s.ALPHA, A[1] * A[1] * s3 / std::pow(K[1], 3), "alpha");
    expect_rel(s.BETA, A[1] * s2 / (K[1] * K[1]), "beta");
    expect_rel(s.Q(2) + s.Q(3) + s.Q(4), Q, "flows add up");
    expect_rel(s.EG, ws + s.ALPHA * std::pow(Q / A[1], 2) / 64.4, "energy");
    // Conveyance-weighted n.
    expect_rel(res->N_COMP(1), (K[2] * n[2] + K[3] * n[3] + K[4] * n[4]) / K[1], "n");
    // Below the overbanks only the channel flows: alpha is 1.
    HYDPAR(Real(4), Real(Q), *xs, comp, *res);
    ASSERT_FALSE(bool(res->FAILED));
    EXPECT_NEAR(res->S.ALPHA, 1.0, rel_tol());
    EXPECT_GE(res->S.A(2), UNSET_LIMIT);
    EXPECT_GE(res->S.Q(4), UNSET_LIMIT);
    expect_rel(res->S.A(3), 200, "channel area");
    expect_rel(res->S.Q(3), Q, "channel flow");
}
