// KeyedTable as the data check commands use it: many keys, text look-ups without a Value.

#include <gtest/gtest.h>

#include <string>

#include "common/keyed_table.h"

namespace sp {
namespace {

TEST(KeyedTableAtScale, KeepsInsertionOrderAndFindsEveryKeyAfterGrowing) {
  // Each round adds three keys. Their positions count from 1, so round i gives positions 3i+1 to
  // 3i+3, while the stored values are 3i to 3i+2.
  KeyedTable<int> t;
  const int n = 70000;
  for (int i = 0; i < n; ++i) {
    // Whole numbers (their low bits are all zero), texts and their digits as texts.
    t.Set(Value::Number(i * 1024.0), 3 * i);
    t.Set(Value::Text("♀张" + std::to_string(i)), 3 * i + 1);
    t.Set(Value::Text(std::to_string(i * 1024)), 3 * i + 2);
  }
  ASSERT_EQ(t.Count(), 3 * n);
  for (int i = 0; i < n; i += 97) {
    EXPECT_EQ(t.IndexOf(Value::Number(i * 1024.0)), 3 * i + 1);
    std::string text = "♀张" + std::to_string(i);
    ASSERT_NE(t.FindText(text), nullptr);
    EXPECT_EQ(*t.FindText(text), 3 * i + 1);
    EXPECT_EQ(*t.Find(Value::Text(text)), 3 * i + 1);
    EXPECT_EQ(*t.FindText(std::to_string(i * 1024)), 3 * i + 2);
    // Keys() counts from 0, so index 3i+1 is the text key, whose position from IndexOf would be
    // 3i+2.
    EXPECT_EQ(t.Keys()[3 * i + 1], Value::Text(text));
  }
  EXPECT_EQ(t.FindText("♀张" + std::to_string(n)), nullptr);
  EXPECT_EQ(t.Find(Value::Number(0.5)), nullptr);
  // Round 5 stored this key already. Add refuses a key that exists, where Set would replace its
  // value, and the failed call leaves the count unchanged.
  EXPECT_THROW(t.Add(Value::Text("♀张5"), 0), HostError);
  EXPECT_EQ(t.Count(), 3 * n);
}

TEST(KeyedTableAtScale, TextLookUpNeverMatchesOtherKinds) {
  KeyedTable<int> t;
  t.Set(Value::Number(1), 1);
  t.Set(Value(), 2);
  t.Set(Value::Boolean(true), 3);
  EXPECT_EQ(t.FindText("1"), nullptr);
  EXPECT_EQ(t.FindText(""), nullptr);
  EXPECT_EQ(t.FindText("TRUE"), nullptr);
  t.Set(Value::Text(""), 4);
  ASSERT_NE(t.FindText(""), nullptr);
  EXPECT_EQ(*t.FindText(""), 4);
  EXPECT_EQ(*t.Find(Value()), 2);
}

TEST(KeyedTableAtScale, ReadOfAnAbsentKeyStoresItOnceAndReplacesKeepTheirPlace) {
  KeyedTable<int> t;
  Value key = Value::Text("a");
  t.Get(key) = 5;
  // Reading the absent "b" stores it with the value 0 in second place.
  t.Get(Value::Text("b"));
  // Set finds "a" again and overwrites 5 with 7 in its first place; no third entry appears.
  t.Set(std::move(key), 7);
  ASSERT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Items()[0], 7);
  EXPECT_EQ(t.Items()[1], 0);
  t.Reserve(1000);
  EXPECT_EQ(*t.FindText("a"), 7);
  EXPECT_EQ(t.IndexOf(Value::Text("b")), 2);
}

}  // namespace
}  // namespace sp
