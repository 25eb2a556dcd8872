/*
 * These tests fix when two keys count as the same. KeyedTable tells keys apart by kind as well as
 * by value, while RecordKey joins the text forms of cells, so a text 1 and a number 1 are two keys
 * in the table but give one record key.
 */
#include "common/keyed_table.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

TEST(KeyedTableTest, KeyEquality) {
  KeyedTable<int> t;
  t.Add(Value::Text("a"), 1);
  t.Add(Value::Text("A"), 2);   // letter case counts
  t.Add(Value::Text("a "), 3);  // so do spaces
  t.Add(Value::Number(1), 4);
  t.Add(Value::Text("1"), 5);  // a text is not a number
  t.Add(Value::Boolean(true), 6);
  t.Add(Value::Date(1), 7);  // a date is not its serial number
  t.Add(Value(), 8);
  EXPECT_EQ(t.Count(), 8);
  EXPECT_THROW(t.Add(Value::Number(1.0), 9), HostError);
  EXPECT_TRUE(t.Exists(Value::Number(-0.0 + 1)));
  EXPECT_FALSE(t.Exists(Value::Number(2)));
  // Positions count from 1 in order of insertion, and this text was the fifth key added.
  EXPECT_EQ(t.IndexOf(Value::Text("1")), 5);
  t.Set(Value::Number(0.0), 10);
  EXPECT_TRUE(t.Exists(Value::Number(-0.0)));
}

TEST(KeyedTableTest, ReadOfAbsentKeyStoresEmpty) {
  KeyedTable<Value> t;
  t.Set(Value::Text("x"), Value::Number(1));
  // Get adds the missing key at the end, so the count becomes 2; Find below adds nothing.
  EXPECT_TRUE(t.Get(Value::Text("y")).IsEmpty());
  ASSERT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Keys()[1], Value::Text("y"));
  t.Set(Value::Text("x"), Value::Number(2));
  EXPECT_EQ(t.Items()[0], Value::Number(2));
  EXPECT_EQ(t.Find(Value::Text("z")), nullptr);
  EXPECT_EQ(t.Count(), 2);
}

TEST(RecordKeyTest, SeparatorBeforeEachCell) {
  EXPECT_EQ(RecordKey({Value::Number(1), Value::Text("a")}), "♀1♀a");
  EXPECT_EQ(RecordKey({Value(), Value()}), "♀♀");
  EXPECT_EQ(RecordKey({Value::Text("1")}), RecordKey({Value::Number(1)}));
  Block b(1, 3);
  b(1, 2) = Value::Error(ErrorCode::NA);
  b(1, 3) = Value::Date(45296);
  EXPECT_EQ(RecordKey(b, 1, 1, 3), "♀♀#N/A♀2024/1/5");
}

}  // namespace
}  // namespace sp
