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

TEST(GeneralNumberForm, MatchesPrintfForFewDecimalsAndTheirNeighbours) {
  // n / 10^k for k = 1..8: n of 1 to 17 digits, from 10^-8 past 10^14 and past 15 digits; n
  // within 1000 of 10^15, where 15 digits become 16; n / 10^k within 10^-k * 100 of 10^-4,
  // where the fixed form gives way to the exponent one. Binary fractions m / 2^j (0.5, 0.375,
  // 0.015625, ...) of every size. Each with its neighbours one ulp either side, which have the
  // same short digits nearby but do not read back as them.
  std::mt19937_64 rng(23);
  double pow10[18];
  pow10[0] = 1;
  for (int e = 1; e < 18; ++e) pow10[e] = pow10[e - 1] * 10;
  char buf[kGeneralNumberRoom];
  for (int i = 0; i < 400000; ++i) {
    double d;
    const int k = 1 + i % 8;
    if (i % 4 < 2) {
      const auto top = static_cast<unsigned long long>(pow10[1 + rng() % 17]);
      d = static_cast<double>(rng() % top) / pow10[k];
    } else if (i % 4 == 2) {
      const double near = i % 8 < 4 ? pow10[15] : pow10[k < 4 ? 0 : k - 4];
      d = (near + static_cast<double>(rng() % 2001) - 1000) / pow10[k];
    } else {
      const int j = 1 + static_cast<int>(rng() % 12);
      d = std::ldexp(static_cast<double>(rng() % 8192 | 1), -j) * pow10[rng() % 12];
    }
    if (rng() % 2) d = -d;
    if (d == 0) continue;
    for (double v : {d, std::nextafter(d, -HUGE_VAL), std::nextafter(d, HUGE_VAL)}) {
      const std::string expected = Printf15G(v);
      ASSERT_EQ(std::string(buf, WriteGeneralNumber(buf, v)), expected)
          << std::hexfloat << v << " near " << d;
    }
  }
}

TEST(GeneralNumberForm, EdgeValues) {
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
                          -0.0001,
                          0.00012,
                          0.000123,
                          0.0001234567,
                          std::nextafter(1e-4, 1.0),
                          std::nextafter(1e-4, 0.0),
                          0.07,
                          -88.5,
                          0.015625,
                          0.0078125,
                          99999999999999.9,
                          -99999999999999.9,
                          std::nextafter(1e14, 0.0),
                          100000000000000.5,
                          9999999999999.99,
                          999999999.999999,
                          999999999.9999999,
                          999999.999999,
                          99999.9999999,
                          4503599627370.5,
                          1125899906842.62,
                          1000000000.000001,
                          -10000000000.00001,
                          999999999999.999,
                          1000000000000.001};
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
