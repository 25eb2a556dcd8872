/*
 * Applies value changes to form controls and tells their handlers about them. The setters for
 * text, ticks, choices and spin values share one order: normalise or refuse the input, return when
 * nothing changes, store, then fire. A handler therefore reads the new value, and setting that
 * same value again inside it does not loop. Typing is refused on a disabled control and otherwise
 * ends in these setters. Selecting a list row from code is silent; a click fires even on the
 * selected row.
 */
#include "host/controls.h"

#include <algorithm>
#include <cctype>

namespace sp {

void TextBox::SetText(const std::string& t) {
  if (t == text_) return;
  text_ = t;
  if (onChange) onChange();
}

bool TextBox::UserType(const std::string& t) {
  if (locked || !enabled) return false;
  SetText(t);
  return true;
}

void CheckBox::SetValue(int v) {
  // Nonzero input collapses to 1 before the comparison, so SetValue(-1) on a ticked box fires
  // nothing.
  v = v != 0 ? 1 : 0;
  if (v == value_) return;
  value_ = v;
  if (onClick) onClick();
}

void OptionButton::SetValue(bool v) {
  if (v == value_) return;
  value_ = v;
  // The siblings are cleared before onClick runs, so a click handler sees the group already
  // settled. Turning a button off fires neither callback.
  if (v && onChosen) onChosen(*this);
  if (v && onClick) onClick();
}

void SpinButton::SetMin(int m) {
  min_ = m;
  if (value_ < min_) SetValue(min_);
}

void SpinButton::SetMax(int m) {
  max_ = m;
  if (value_ > max_) SetValue(max_);
}

void SpinButton::SetValue(int v) {
  // std::clamp needs a low bound not above the high one, so a minimum above the maximum wins: with
  // Max 100, SetMin(200) turns 0 into 200.
  v = std::clamp(v, min_, std::max(min_, max_));
  if (v == value_) return;
  value_ = v;
  if (onChange) onChange();
}

void ListBox::AddItem(const std::string& firstColumn) { rows_.push_back({firstColumn}); }

void ListBox::Clear() {
  rows_.clear();
  index_ = -1;
}

std::string ListBox::List(int row, int col) const {
  if (row < 0 || row >= ListCount() || col < 0) return {};
  const auto& r = rows_[row];
  return col < static_cast<int>(r.size()) ? r[col] : std::string();
}

void ListBox::SetList(int row, int col, const std::string& text) {
  if (row < 0 || row >= ListCount() || col < 0) return;
  auto& r = rows_[row];
  // The row is widened with empty cells: writing column 3 of a one-cell row leaves columns 1 and 2
  // empty.
  if (static_cast<int>(r.size()) <= col) r.resize(col + 1);
  r[col] = text;
}

void ListBox::SetRows(std::vector<std::vector<std::string>> rows) {
  rows_ = std::move(rows);
  index_ = -1;
}

void ListBox::SetListIndex(int i) { index_ = (i >= 0 && i < ListCount()) ? i : -1; }

std::string ListBox::Value() const { return index_ >= 0 ? List(index_, 0) : std::string(); }

void ListBox::ClickRow(int i) {
  if (!enabled || i < 0 || i >= ListCount()) return;
  index_ = i;
  if (onClick) onClick();
}

void ComboBox::Clear() {
  items_.clear();
  // Empty text passes the item check in SetText even with no items left. An editable box keeps its
  // text.
  if (listOnly) SetText("");
}

int ComboBox::ListIndex() const {
  auto it = std::find(items_.begin(), items_.end(), text_);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

bool ComboBox::SetListIndex(int i) {
  if (i < -1 || i >= ListCount()) return false;
  return SetText(i < 0 ? std::string() : items_[i]);
}

bool ComboBox::SetText(const std::string& t) {
  if (listOnly && !t.empty() && std::find(items_.begin(), items_.end(), t) == items_.end())
    return false;
  if (t == text_) return true;
  text_ = t;
  if (onChange) onChange();
  return true;
}

namespace {
bool StartsWithIgnoreCase(const std::string& s, const std::string& prefix) {
  if (prefix.size() > s.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}
}  // namespace

int ComboBox::TypedMatch(const std::string& typed) const {
  auto exact = std::find(items_.begin(), items_.end(), typed);
  if (exact != items_.end()) return static_cast<int>(exact - items_.begin());
  // Every item begins with empty text, so without this return clearing the box would pick the
  // first item.
  if (typed.empty()) return -1;
  for (int i = 0; i < ListCount(); ++i)
    if (StartsWithIgnoreCase(items_[i], typed)) return i;
  return -1;
}

bool ComboBox::UserType(const std::string& typed) {
  if (!enabled) return false;
  int i = TypedMatch(typed);
  if (i >= 0) return SetText(items_[i]);
  // A drop-down list takes only its items: it cannot be emptied or given other text by typing.
  if (listOnly) return false;
  return SetText(typed);
}

std::string ValueText(Control& c) {
  return Visit(c, Overloaded{
                      [](TextBox& t) { return t.Text(); },
                      [](ComboBox& b) { return b.Text(); },
                      [](CheckBox& b) { return std::to_string(b.Value()); },
                      [](OptionButton& b) { return std::string(b.Value() ? "True" : "False"); },
                      [](SpinButton& b) { return std::to_string(b.Value()); },
                      [](Control& other) { return other.caption; },
                  });
}

}  // namespace sp
