#include "host/commandbars.h"

#include <algorithm>

#include "host/errors.h"

namespace sp {

ControlPtr CommandBarControls::Add(int type, bool temporary) {
  if (type != msoControlButton && type != msoControlPopup)
    throw HostError("不支持的命令栏控件类型。");
  auto c = std::make_shared<CommandBarControl>(type, temporary, this);
  items_.push_back(c);
  return c;
}

ControlPtr CommandBarControls::Item(int index) const {
  if (index < 1 || index > Count()) throw HostError("命令栏控件序号超出范围。");
  return items_[index - 1];
}

void CommandBarControls::Remove(CommandBarControl* c) {
  std::erase_if(items_, [&](const ControlPtr& p) { return p.get() == c; });
}

CommandBarControls& CommandBarControl::Controls() {
  if (type_ != msoControlPopup) throw HostError("只有弹出式菜单才有子控件。");
  return controls_;
}

void CommandBarControl::Delete() {
  if (!parent_) throw HostError("该命令栏控件已被删除。");
  auto keep = shared_from_this();
  CommandBarControls* parent = parent_;
  // Children go with their popup.
  std::vector<ControlPtr> stack(controls_.items().begin(), controls_.items().end());
  while (!stack.empty()) {
    auto c = stack.back();
    stack.pop_back();
    c->parent_ = nullptr;
    c->handlers_.clear();
    for (auto& g : c->controls_.items()) stack.push_back(g);
  }
  parent_ = nullptr;
  handlers_.clear();
  parent->Remove(this);
}

int CommandBarControl::Subscribe(ClickHandler h) {
  handlers_.emplace_back(nextId_, std::move(h));
  return nextId_++;
}

void CommandBarControl::Unsubscribe(int id) {
  std::erase_if(handlers_, [&](const auto& p) { return p.first == id; });
}

bool CommandBarControl::Click() {
  auto keep = shared_from_this();
  bool cancel = false;
  auto handlers = handlers_;  // a handler may unsubscribe
  for (auto& [id, h] : handlers) h(*this, cancel);
  return cancel;
}

ClickSubscription::ClickSubscription(const ControlPtr& c, CommandBarControl::ClickHandler h)
    : control_(c), id_(c->Subscribe(std::move(h))) {}

void ClickSubscription::Rebind(const ControlPtr& c, CommandBarControl::ClickHandler h) {
  Reset();
  if (!c) return;
  id_ = c->Subscribe(std::move(h));
  control_ = c;
}

void ClickSubscription::Reset() {
  if (auto c = control_.lock()) c->Unsubscribe(id_);
  control_.reset();
  id_ = 0;
}

CommandBars::CommandBars() {
  Add("Standard");
  Add("Formatting");
}

CommandBar& CommandBars::Item(const std::string& name) {
  for (auto& b : bars_)
    if (b->Name() == name) return *b;
  throw HostError("找不到名为“" + name + "”的工具栏。");
}

CommandBar& CommandBars::Add(const std::string& name) {
  bars_.push_back(std::make_unique<CommandBar>(name));
  return *bars_.back();
}

bool CommandBars::Remove(const std::string& name) {
  auto n = std::erase_if(bars_, [&](const auto& b) { return b->Name() == name; });
  return n > 0;
}

namespace {
ControlPtr FindIn(const CommandBarControls& items, const std::string& tag) {
  for (const auto& c : items.items()) {
    if (c->Tag() == tag) return c;
    if (c->Type() == msoControlPopup)
      if (auto f = FindIn(static_cast<const CommandBarControl&>(*c).Controls(), tag)) return f;
  }
  return nullptr;
}
}  // namespace

ControlPtr CommandBars::FindControl(const std::string& tag) const {
  for (const auto& b : bars_)
    if (auto c = FindIn(b->Controls(), tag)) return c;
  return nullptr;
}

namespace {
// Deletes the temporary controls among `items`, and inside the popups that stay.
void RemoveTemporaryIn(CommandBarControls& items) {
  std::vector<ControlPtr> temp, kept;
  for (auto& c : items.items()) (c->Temporary() ? temp : kept).push_back(c);
  for (auto& c : temp) c->Delete();
  for (auto& c : kept)
    if (c->Type() == msoControlPopup) RemoveTemporaryIn(c->Controls());
}
}  // namespace

void CommandBars::RemoveTemporary() {
  for (auto& b : bars_) RemoveTemporaryIn(b->Controls());
}

}  // namespace sp
