/*
 * Checks the 2x2 matrix kernels on their own. A parameterised test sends each row of a case table
 * through run() and compares the four results with closed forms inside a guarded buffer. Further
 * tests fix the zero entry of the factor and chain the kernels, so that one result must rebuild or
 * undo another. A matrix is four doubles with the upper entry at index 2, that is, stored by
 * columns.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>

#include "../../src/difftest/exports.h"
#include "cases.h"
#include "guarded.h"

namespace cases {
void PrintTo(const Kernel &k, std::ostream *os) { *os << k.what; }
} // namespace cases

namespace {

std::string kernel_name(const testing::TestParamInfo<cases::Kernel> &info)
{
    std::string name;
    for (const char *p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    // Test names may hold only letters, digits and underscores; the index keeps apart two labels
    // that reduce to the same text.
    return name + "_" + std::to_string(info.index);
}

class Matrix2 : public testing::TestWithParam<cases::Kernel> {};

void run(const cases::Kernel &c, double *out)
{
    switch (c.op) {
    case cases::INVERSE: inverse(c.a, out); break;
    case cases::TRANSPOSE: transpose(c.a, out); break;
    case cases::PRODUCT: product(c.a, c.b, out); break;
    case cases::CHOLESKI: choleski(c.a, out); break;
    }
}

TEST_P(Matrix2, GivesTheClosedFormAndWritesOnlyFourEntries)
{
    const cases::Kernel &c = GetParam();
    Guarded out(4);
    run(c, out.data());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(cases::same(out[i], c.want[i]))
            << c.what << ": out[" << i << "] = " << out[i] << ", want " << c.want[i];
    EXPECT_TRUE(out.guards_intact()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Matrix2, testing::ValuesIn(cases::kernel), kernel_name);

TEST(Matrix2Choleski, UpperEntryIsPositiveZeroWhateverTheInput)
{
    for (const double m0 : {4.0, 0.0, -1.0, cases::nan, cases::inf}) {
        const double m[4] = {m0, cases::nan, cases::nan, cases::nan};
        double out[4] = {1, 1, 1, 1};
        choleski(m, out);
        // -0.0 == 0.0 holds, so this line alone lets a negative zero through; the sign bit settles
        // it.
        EXPECT_EQ(out[2], 0.0);
        EXPECT_FALSE(std::signbit(out[2]));
    }
}

TEST(Matrix2Choleski, FactorReproducesThePositiveDefiniteMatrix)
{
    const double m[4] = {2.5, -0.7, -0.7, 1.3};
    double l[4];
    double lt[4];
    double back[4];
    choleski(m, l);
    transpose(l, lt);
    product(l, lt, back);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(back[i], m[i]);
}

TEST(Matrix2Inverse, ProductWithTheInverseIsTheIdentity)
{
    const double m[4] = {3.0, -1.25, 0.5, 2.0};
    double inv[4];
    double id[4];
    inverse(m, inv);
    product(m, inv, id);
    EXPECT_DOUBLE_EQ(id[0], 1.0);
    // Around zero a tolerance in units of the last place is far too tight, so these entries get an
    // absolute one.
    EXPECT_NEAR(id[1], 0.0, 1e-15);
    EXPECT_NEAR(id[2], 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(id[3], 1.0);
}

} // namespace
