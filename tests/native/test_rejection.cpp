// The rejection step's squeeze: wherever it decides a proposal, the exact
// test (the inverse, then u < (1 - rho^2)^(1/2^k)) decides it the same way,
// at uniforms a few units in the last place from the acceptance probability
// as well as far from it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "../../src/difftest/rejection.h"

namespace {

using kestrium::Squeeze;

bool exact_keeps(const double *w, int roots, double u)
{
    double sigma[4];
    kestrium::inverse2(w, sigma);
    return kestrium::keep_proposal(sigma, roots, u);
}

// Checks squeeze() against the exact test at u, and counts its decisions.
void check(const double *w, int roots, double u, int &decided, const std::string &what)
{
    const Squeeze s = kestrium::squeeze(w, roots, u);
    if (s == Squeeze::undecided)
        return;
    ++decided;
    EXPECT_EQ(s == Squeeze::keep, exact_keeps(w, roots, u))
        << what << ": w = (" << w[0] << ", " << w[1] << ", " << w[3] << "), u = " << u;
}

TEST(RejectionStep, SqueezeDecidesAsTheExactTest)
{
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal;
    const double scales[] = {1.0, 1e-60, 1e60, 0x1p-250, 0x1p250, 1e-200, 1e200};
    int decided = 0;
    for (int roots = 1; roots <= 2; ++roots) {
        for (const double scale : scales) {
            for (int i = 0; i < 2000; ++i) {
                // A Wishart-like W: a random lower factor times its transpose.
                const double l0 = std::fabs(normal(gen)) + 0.01;
                const double l1 = normal(gen);
                const double l3 = std::fabs(normal(gen)) * (i % 5 == 0 ? 1e-9 : 1.0);
                double w[4];
                w[0] = scale * (l0 * l0);
                w[1] = scale * (l1 * l0);
                w[2] = w[1];
                w[3] = scale * (l1 * l1 + l3 * l3);
                const std::string what = "roots " + std::to_string(roots) + ", scale " +
                                         std::to_string(std::log2(scale));
                check(w, roots, unit(gen), decided, what);
                // At and around the acceptance probability, to a few ulps.
                double sigma[4];
                kestrium::inverse2(w, sigma);
                double a = kestrium::acceptance_probability(sigma, roots);
                if (!(a >= 0.0 && a <= 1.0))
                    continue;
                for (int step = 0; step < 4; ++step) {
                    check(w, roots, a, decided, what + ", at a");
                    a = std::nextafter(a, 0.0);
                }
                a = kestrium::acceptance_probability(sigma, roots);
                for (int step = 0; step < 4; ++step) {
                    a = std::nextafter(a, 1.0);
                    check(w, roots, a, decided, what + ", above a");
                }
            }
        }
    }
    EXPECT_GT(decided, 10000); // the uniforms far from the limit, within the range
}

TEST(RejectionStep, SqueezeLeavesTheEdgesToTheExactTest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *what;
        double w[4];
        double u;
    };
    const Case cases[] = {
        {"NaN uniform", {2, 1, 1, 2}, nan},
        {"negative uniform", {2, 1, 1, 2}, -0.5},
        {"uniform above 1", {2, 1, 1, 2}, 1.5},
        {"singular", {1, 1, 1, 1}, 0.1},
        {"rho^2 at 1 within rounding", {1, 1 - 1e-12, 1 - 1e-12, 1}, 0.0},
        {"NaN entry", {nan, 1, 1, 2}, 0.1},
        {"infinite entry", {inf, 1, 1, 2}, 0.1},
        {"zero entry", {0, 0, 0, 2}, 0.1},
        {"tiny entry", {0x1p-300, 0, 0, 2}, 0.1},
        {"huge entry", {0x1p300, 0, 0, 2}, 0.1},
    };
    for (const Case &c : cases)
        for (int roots = 1; roots <= 2; ++roots)
            EXPECT_EQ(kestrium::squeeze(c.w, roots, c.u), Squeeze::undecided) << c.what;
}

} // namespace
