// The general number form behind every key and row text, against printf's %.15G.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "host/value.h"
#include "tools/datacheck/row_text.h"

namespace sp {
namespace {

// The longest results have a sign, 15 digits, a point and an exponent such as E-308, about 22
// characters, so the buffer has ample room.
std::string Printf15G(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", d);
  return buf;
}

TEST(GeneralNumberForm, MatchesPrintfAcrossMagnitudes) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 200000; ++i) {
    double d = mantissa(rng) * std::pow(10.0, exponent(rng));
    if (i % 3 == 0) d = std::round(d * 100) / 100;  // amounts with two decimals
    if (i % 5 == 0) d = std::trunc(d);
    // Truncating can give negative zero, which printf writes as "-0" while the general form is
    // "0". Zeros are checked in EdgeValues instead.
    if (d == 0) continue;
    std::string expected = Printf15G(d);
    ASSERT_EQ(FormatGeneralNumber(d), expected) << d;
    std::string appended;
    datacheck::AppendTextForm(appended, Value::Number(d));
    ASSERT_EQ(appended, expected) << d;
  }
}

TEST(GeneralNumberForm, MatchesPrintfForShortDecimals) {
  // Numbers with few decimals, of every size from 10^-5 to 10^16: around 15 significant
  // digits the form changes from the shortest digits to rounding.
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<long long> digits(1, 9999999999999999LL);
  std::uniform_int_distribution<int> scale(0, 20);
  for (int i = 0; i < 300000; ++i) {
    // Shifting right by 0 to 49 bits spreads the integers over many lengths. It can also leave 0,
    // hence the skip below.
    long long n = digits(rng) >> (rng() % 50);
    double d = static_cast<double>(n) / std::pow(10.0, scale(rng));
    if (i % 2) d = -d;
    if (d == 0) continue;
    std::string expected = Printf15G(d);
    ASSERT_EQ(FormatGeneralNumber(d), expected) << n << " / 10^k";
    char buf[kGeneralNumberRoom];
    // The function returns the length it wrote, and the string is built from that length, so no
    // terminating zero is relied on.
    ASSERT_EQ(std::string(buf, WriteGeneralNumber(buf, d)), expected);
  }
}

TEST(GeneralNumberForm, EdgeValues) {
  // Several cases sit where the form changes. 1e15 - 1 still prints as 999999999999999, but 1e15
  // becomes 1E+15, and so does 999999999999999.9 once rounded to 15 digits. At the small end 1e-4
  // prints as 0.0001 and 0.00009999 as 9.999E-05.
  const double cases[] = {1e15,
                          1e15 - 1,
                          -1e15 + 1,
                          1e16,
                          123456789012345678.0,
                          0.1,
                          1.0 / 3,
                          2.0 / 3,
                          1e-5,
                          1e-4,
                          1e300,
                          5e-324,
                          1.5,
                          -2.25,
                          0.1 + 0.2,
                          4503599627370497.0,
                          1e-4,
                          0.00009999,
                          0.000123456789012345,
                          999999999999999.9,
                          99999999999999.99,
                          0.1 + 0.7,
                          123456789.123456789,
                          -0.0001};
  for (double d : cases) {
    EXPECT_EQ(FormatGeneralNumber(d), Printf15G(d)) << d;
    std::string appended;
    datacheck::AppendTextForm(appended, Value::Number(d));
    EXPECT_EQ(appended, Printf15G(d)) << d;
  }
  EXPECT_EQ(FormatGeneralNumber(0), "0");
  EXPECT_EQ(FormatGeneralNumber(-0.0), "0");
}

}  // namespace
}  // namespace sp
