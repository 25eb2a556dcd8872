#pragma once
// Command bars: toolbars holding popups and buttons, with a Click event that sinks subscribe to.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sp {

constexpr int msoControlButton = 1;
constexpr int msoControlPopup = 10;

class CommandBarControl;
using ControlPtr = std::shared_ptr<CommandBarControl>;

class CommandBarControls {
 public:
  explicit CommandBarControls(CommandBarControl* owner) : owner_(owner) {}
  // Appends a control of type msoControlButton or msoControlPopup.
  ControlPtr Add(int type, bool temporary);
  int Count() const { return static_cast<int>(items_.size()); }
  ControlPtr Item(int index) const;  // 1-based
  const std::vector<ControlPtr>& items() const { return items_; }
  void Remove(CommandBarControl* c);

 private:
  CommandBarControl* owner_;
  std::vector<ControlPtr> items_;
};

class CommandBarControl : public std::enable_shared_from_this<CommandBarControl> {
 public:
  using ClickHandler = std::function<void(CommandBarControl& ctrl, bool& cancelDefault)>;

  CommandBarControl(int type, bool temporary, CommandBarControls* parent)
      : type_(type), temporary_(temporary), parent_(parent), controls_(this) {}

  int Type() const { return type_; }
  bool Temporary() const { return temporary_; }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string t) { tag_ = std::move(t); }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }
  int FaceId() const { return faceId_; }
  void SetFaceId(int id) { faceId_ = id; }
  bool BeginGroup() const { return beginGroup_; }
  void SetBeginGroup(bool b) { beginGroup_ = b; }
  // Sub-controls of a popup.
  CommandBarControls& Controls();
  const CommandBarControls& Controls() const { return controls_; }

  // Removes the control (with its sub-controls) from its bar.
  void Delete();
  bool IsDeleted() const { return parent_ == nullptr; }

  int Subscribe(ClickHandler h);
  void Unsubscribe(int id);
  int SubscriberCount() const { return static_cast<int>(handlers_.size()); }
  // Raises Click to every subscriber in subscription order; returns CancelDefault. A failure
  // thrown by a subscriber ends the click and goes on to the caller.
  bool Click();

 private:
  friend class CommandBarControls;
  int type_;
  bool temporary_;
  CommandBarControls* parent_;
  CommandBarControls controls_;
  std::string tag_, caption_;
  int faceId_ = 0;
  bool beginGroup_ = false;
  std::vector<std::pair<int, ClickHandler>> handlers_;
  int nextId_ = 1;
};

// Holds one Click subscription; ends it when released or rebound.
class ClickSubscription {
 public:
  ClickSubscription() = default;
  ClickSubscription(const ControlPtr& c, CommandBarControl::ClickHandler h);
  ~ClickSubscription() { Reset(); }
  ClickSubscription(const ClickSubscription&) = delete;
  ClickSubscription& operator=(const ClickSubscription&) = delete;
  void Reset();
  // Ends any earlier subscription and subscribes `h` to `c`.
  void Rebind(const ControlPtr& c, CommandBarControl::ClickHandler h);
  ControlPtr control() const { return control_.lock(); }

 private:
  std::weak_ptr<CommandBarControl> control_;
  int id_ = 0;
};

class CommandBar {
 public:
  explicit CommandBar(std::string name) : name_(std::move(name)), controls_(nullptr) {}
  const std::string& Name() const { return name_; }
  CommandBarControls& Controls() { return controls_; }

 private:
  std::string name_;
  CommandBarControls controls_;
};

class CommandBars {
 public:
  CommandBars();                              // with the "Standard" and "Formatting" toolbars
  CommandBar& Item(const std::string& name);  // raises HostError when missing
  CommandBar& Add(const std::string& name);
  bool Remove(const std::string& name);
  int Count() const { return static_cast<int>(bars_.size()); }
  // The first control with this tag anywhere, depth first in bar order; nullptr when none.
  ControlPtr FindControl(const std::string& tag) const;
  // Drops every temporary control, also inside popups that stay (the host does this when it
  // closes, so temporary controls are never kept in the toolbar settings).
  void RemoveTemporary();

 private:
  std::vector<std::unique_ptr<CommandBar>> bars_;
};

}  // namespace sp
