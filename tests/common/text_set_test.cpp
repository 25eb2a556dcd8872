#include "common/text_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace sp {
namespace {

// Texts stored back to back must stay apart: a text and its prefixes, texts that join into
// another one, the empty text, bytes of every value.
TEST(TextSet, TellsApartTextsStoredBackToBack) {
  using namespace std::string_literals;
  const std::vector<std::string> stored = {"ab", "c", "abc", "", "a", "bc", "\0\0"s, "\0"s, "\xFF"};
  TextSet set;
  for (const std::string& t : stored) EXPECT_TRUE(set.Insert(t)) << t;
  EXPECT_EQ(set.Count(), 9u);
  for (const std::string& t : stored) {
    EXPECT_TRUE(set.Contains(t)) << t;
    EXPECT_FALSE(set.Insert(t)) << t;
  }
  for (const std::string& t : {"abcd"s, "b"s, "ca"s, "\0\0\0"s, "\xFE"s})
    EXPECT_FALSE(set.Contains(t)) << t;
  EXPECT_EQ(set.Count(), 9u);
}

// Growing from empty (no reservation) and past a small reservation gives the same answers as
// a reference set, for keys that share long common parts.
TEST(TextSet, AgreesWithReferenceWhileGrowing) {
  for (size_t reserve : {size_t{0}, size_t{10}, size_t{100000}}) {
    TextSet set;
    set.Reserve(reserve, reserve * 16);
    std::set<std::string> reference;
    std::mt19937 rng(7);
    for (int i = 0; i < 60000; ++i) {
      std::string key = "部门-" + std::to_string(rng() % 40000) + std::string(rng() % 20, 'x');
      EXPECT_EQ(set.Insert(key), reference.insert(key).second) << key;
    }
    EXPECT_EQ(set.Count(), reference.size());
    for (int i = 0; i < 1000; ++i) {
      std::string key = "部门-" + std::to_string(rng() % 40000) + std::string(rng() % 20, 'x');
      EXPECT_EQ(set.Contains(key), reference.count(key) == 1) << key;
    }
  }
}

}  // namespace
}  // namespace sp
