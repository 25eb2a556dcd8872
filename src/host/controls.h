#pragma once
// Control models of tool windows. A renderer turns them into widgets; tests and the script
// runner drive them directly. Setting a value from code fires the same events as a user would.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sp {

enum class ControlType {
  Label,
  Frame,
  CommandButton,
  TextBox,
  CheckBox,
  OptionButton,
  SpinButton,
  ListBox,
  ComboBox
};

struct Font {
  std::string name = "宋体";
  double size = 9;
  bool bold = false;
};

class Control {
 public:
  Control(ControlType type, std::string name) : type_(type), name_(std::move(name)) {}
  virtual ~Control() = default;
  ControlType Type() const { return type_; }
  const std::string& Name() const { return name_; }

  std::string caption;  // Label, Frame, CommandButton, CheckBox, OptionButton
  int left = 0, top = 0, width = 0, height = 0;  // twips
  std::string container;  // name of the frame that holds it; empty for the window
  Font font;
  std::uint32_t foreColor = 0x000000;
  std::uint32_t backColor = 0xF0F0F0;
  bool enabled = true;
  bool visible = true;

  void Place(int l, int t, int w, int h) { left = l, top = t, width = w, height = h; }

 private:
  ControlType type_;
  std::string name_;
};

class Label : public Control {
 public:
  explicit Label(std::string n) : Control(ControlType::Label, std::move(n)) {}
};

class Frame : public Control {
 public:
  explicit Frame(std::string n) : Control(ControlType::Frame, std::move(n)) {}
};

class CommandButton : public Control {
 public:
  explicit CommandButton(std::string n) : Control(ControlType::CommandButton, std::move(n)) {}
  bool graphical = false;  // a graphical-style button shows its face colour (backColor)
  std::function<void()> onClick;
  void Click() {
    if (enabled && onClick) onClick();
  }
};

class TextBox : public Control {
 public:
  explicit TextBox(std::string n) : Control(ControlType::TextBox, std::move(n)) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& t);  // fires onChange when the text changes
  // Typing by the user: refused while locked or disabled.
  bool UserType(const std::string& t);
  bool locked = false;
  bool multiLine = false;
  std::function<void()> onChange;

 private:
  std::string text_;
};

class CheckBox : public Control {
 public:
  explicit CheckBox(std::string n) : Control(ControlType::CheckBox, std::move(n)) {}
  int Value() const { return value_; }
  void SetValue(int v);  // 0 clear, 1 ticked; fires onClick when it changes
  std::function<void()> onClick;

 private:
  int value_ = 0;
};

class OptionButton : public Control {
 public:
  explicit OptionButton(std::string n) : Control(ControlType::OptionButton, std::move(n)) {}
  bool Value() const { return value_; }
  // Choosing one clears the others of its container (done by the window).
  void SetValue(bool v);
  std::function<void()> onClick;
  std::function<void(OptionButton&)> onChosen;  // set by the window to clear the siblings

 private:
  friend class ToolWindow;
  bool value_ = false;
};

class SpinButton : public Control {
 public:
  explicit SpinButton(std::string n) : Control(ControlType::SpinButton, std::move(n)) {}
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Value() const { return value_; }
  void SetMin(int m);
  void SetMax(int m);
  void SetValue(int v);  // clamped to Min..Max; fires onChange when it changes
  void SpinUp() { SetValue(value_ + 1); }
  void SpinDown() { SetValue(value_ - 1); }
  std::function<void()> onChange;

 private:
  int min_ = 0, max_ = 100, value_ = 0;
};

class ListBox : public Control {
 public:
  explicit ListBox(std::string n) : Control(ControlType::ListBox, std::move(n)) {}
  int columnCount = 1;
  std::string columnWidths;  // e.g. "30;80;60" (points)

  void AddItem(const std::string& firstColumn);
  void Clear();
  int ListCount() const { return static_cast<int>(rows_.size()); }
  // One cell, 0-based; reading past the columns of a row gives empty text.
  std::string List(int row, int col) const;
  void SetList(int row, int col, const std::string& text);
  const std::vector<std::vector<std::string>>& Rows() const { return rows_; }
  void SetRows(std::vector<std::vector<std::string>> rows);  // the whole table at once
  int ListIndex() const { return index_; }
  void SetListIndex(int i);  // -1 deselects; fires nothing
  // The selected row's first column; empty when none is selected.
  std::string Value() const;
  // A click on row i by the user: selects it and fires onClick.
  void ClickRow(int i);
  void SetFocus() {}
  std::function<void()> onClick;

 private:
  std::vector<std::vector<std::string>> rows_;
  int index_ = -1;
};

class ComboBox : public Control {
 public:
  explicit ComboBox(std::string n) : Control(ControlType::ComboBox, std::move(n)) {}
  // A drop-down list: not editable, its value is one of its items or empty.
  bool listOnly = false;

  void AddItem(const std::string& item) { items_.push_back(item); }
  void Clear();  // a drop-down list loses its value with its items
  const std::vector<std::string>& Items() const { return items_; }
  int ListCount() const { return static_cast<int>(items_.size()); }
  const std::string& Text() const { return text_; }
  const std::string& Value() const { return text_; }
  int ListIndex() const;  // the item equal to the text, -1 when none
  // Chooses item i (-1 empties the value) and fires onChange when the value changes; an index
  // outside the list changes nothing and gives false.
  bool SetListIndex(int i);
  // Sets the value from code; fires onChange when it changes. A drop-down list refuses (false) a
  // text that is none of its items.
  bool SetText(const std::string& t);
  // Typing by the user: the text is completed from the first item that begins with it. A
  // drop-down list takes only an item so found and refuses (false) anything else.
  bool UserType(const std::string& typed);
  // The item that typing `typed` completes to (the equal one, else the first that begins with it,
  // letter case aside); -1 when none.
  int TypedMatch(const std::string& typed) const;
  std::function<void()> onChange;

 private:
  std::vector<std::string> items_;
  std::string text_;
};

// Overloaded lambdas for Visit: `Overloaded{[](TextBox& t) {...}, [](Control& other) {...}}`.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Calls `f` with the control as its own kind: the one switch over control kinds that the
// script runner, the widget renderer and tests share.
template <class F>
decltype(auto) Visit(Control& c, F&& f) {
  switch (c.Type()) {
    case ControlType::Label:
      return f(static_cast<Label&>(c));
    case ControlType::Frame:
      return f(static_cast<Frame&>(c));
    case ControlType::CommandButton:
      return f(static_cast<CommandButton&>(c));
    case ControlType::TextBox:
      return f(static_cast<TextBox&>(c));
    case ControlType::CheckBox:
      return f(static_cast<CheckBox&>(c));
    case ControlType::OptionButton:
      return f(static_cast<OptionButton&>(c));
    case ControlType::SpinButton:
      return f(static_cast<SpinButton&>(c));
    case ControlType::ListBox:
      return f(static_cast<ListBox&>(c));
    case ControlType::ComboBox:
      return f(static_cast<ComboBox&>(c));
  }
  return f(c);
}

// What a control shows as its value: the text of a text or combo box, the value of a check
// box, option button or spin button, else its caption.
std::string ValueText(Control& c);

}  // namespace sp
