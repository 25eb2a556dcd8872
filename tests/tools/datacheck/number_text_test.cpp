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

std::string Printf15G(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", d);
  return buf;
}

TEST(GeneralNumberForm, MatchesPrintfAcrossMagnitudes) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 200000; ++i) {
    double d = mantissa(rng) * std::pow(10.0, exponent(rng));
    if (i % 3 == 0) d = std::round(d * 100) / 100;  // amounts with two decimals
    if (i % 5 == 0) d = std::trunc(d);
    if (d == 0) continue;
    std::string expected = Printf15G(d);
    ASSERT_EQ(FormatGeneralNumber(d), expected) << d;
    std::string appended;
    datacheck::AppendTextForm(appended, Value::Number(d));
    ASSERT_EQ(appended, expected) << d;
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
                          4503599627370497.0};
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
