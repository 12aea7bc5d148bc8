// What the library assumes of the platform it is built for, checked when it
// is compiled: R passes integer vectors as 32-bit signed ints and double
// vectors as IEEE 754 binary64, and every formula is written for IEEE
// arithmetic (infinities and NaN, no traps).
#include <climits>
#include <limits>

static_assert(sizeof(int) * CHAR_BIT == 32 && INT_MAX == 2147483647,
              "R's integers are 32-bit signed ints");
static_assert(std::numeric_limits<double>::is_iec559 &&
                  std::numeric_limits<double>::digits == 53,
              "R's doubles are IEEE 754 binary64");
static_assert(std::numeric_limits<double>::has_quiet_NaN &&
                  std::numeric_limits<double>::has_infinity,
              "results use IEEE NaN and infinities");
