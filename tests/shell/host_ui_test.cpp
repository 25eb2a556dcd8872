// What the shell and the tool windows use of the host: command bars, control models, the tool
// window base and the headless window system.

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/commandbars.h"
#include "host/controls.h"
#include "host/window_system.h"
#include "host/workbook.h"

namespace sp {
namespace {

// ---------------------------------------------------------------- command bars

TEST(CommandBars, FindControlTakesTheFirstMatchInBarOrderDepthFirst) {
  // Three buttons carry the tag "t": one inside the popup, one after the popup on the same bar and
  // one on the second bar. Deleting each match brings out the next, which shows the search order.
  CommandBars bars;
  auto& standard = bars.Item("Standard").Controls();
  auto& formatting = bars.Item("Formatting").Controls();
  auto popup = standard.Add(msoControlPopup, true);
  auto deep = popup->Controls().Add(msoControlButton, true);
  deep->SetTag("t");
  auto later = standard.Add(msoControlButton, true);
  later->SetTag("t");
  formatting.Add(msoControlButton, true)->SetTag("t");
  EXPECT_EQ(bars.FindControl("t"), deep);
  deep->Delete();
  EXPECT_EQ(bars.FindControl("t"), later);
  later->Delete();
  EXPECT_EQ(bars.FindControl("t"), formatting.Item(1));
  EXPECT_EQ(bars.FindControl("T"), nullptr) << "tags compare case-sensitively";
}

TEST(CommandBars, ControlsKeepTheirPropertiesAndRefuseWhatTheyCannotDo) {
  CommandBars bars;
  auto& controls = bars.Item("Standard").Controls();
  EXPECT_THROW(controls.Add(4, true), HostError);
  auto b = controls.Add(msoControlButton, false);
  b->SetTag("标签");
  b->SetCaption("按钮");
  b->SetFaceId(50);
  b->SetBeginGroup(true);
  EXPECT_EQ(b->Type(), msoControlButton);
  EXPECT_FALSE(b->Temporary());
  EXPECT_EQ(b->Tag(), "标签");
  EXPECT_EQ(b->Caption(), "按钮");
  EXPECT_EQ(b->FaceId(), 50);
  EXPECT_TRUE(b->BeginGroup());
  EXPECT_THROW(b->Controls(), HostError) << "a button has no sub-controls";
  // Items count from 1, so with a single control on the bar both 0 and 2 are out of range.
  EXPECT_THROW(controls.Item(0), HostError);
  EXPECT_THROW(controls.Item(2), HostError);
  b->Delete();
  // The pointer outlives the deletion, but a control can be deleted only once.
  EXPECT_THROW(b->Delete(), HostError);
  EXPECT_EQ(controls.Count(), 0);
}

TEST(CommandBars, DeletingAPopupTakesItsChildrenAndTheirSinks) {
  CommandBars bars;
  auto popup = bars.Item("Standard").Controls().Add(msoControlPopup, true);
  // The button sits two popups deep, so the deletion has to go down through every level.
  auto sub = popup->Controls().Add(msoControlPopup, true);
  auto button = sub->Controls().Add(msoControlButton, true);
  int clicks = 0;
  ClickSubscription sink(button, [&](CommandBarControl&, bool&) { ++clicks; });
  popup->Delete();
  EXPECT_TRUE(sub->IsDeleted());
  EXPECT_TRUE(button->IsDeleted());
  EXPECT_EQ(button->SubscriberCount(), 0);
  // Clicking a deleted control does not throw: it runs no sink and returns false.
  EXPECT_FALSE(button->Click());
  EXPECT_EQ(clicks, 0);
  sink.Reset();  // releasing a sink of a deleted control is harmless
}

TEST(CommandBars, ClickRaisesEverySinkInOrderAndRebindMovesASink) {
  CommandBars bars;
  auto a = bars.Item("Standard").Controls().Add(msoControlButton, true);
  auto b = bars.Item("Standard").Controls().Add(msoControlButton, true);
  std::vector<std::string> seen;
  ClickSubscription first(a, [&](CommandBarControl&, bool&) { seen.push_back("first"); });
  // Click returns the cancel flag as the sinks leave it. Here the second sink sets it, so the
  // result is true.
  ClickSubscription second(a, [&](CommandBarControl&, bool& cancel) {
    seen.push_back("second");
    cancel = true;
  });
  EXPECT_TRUE(a->Click());
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  // Rebind gives up the place on the first button and replaces the handler too. The cancelling
  // handler is gone after this, so both clicks below return false.
  second.Rebind(b, [&](CommandBarControl&, bool&) { seen.push_back("b"); });
  EXPECT_EQ(a->SubscriberCount(), 1);
  EXPECT_EQ(second.control(), b);
  seen.clear();
  EXPECT_FALSE(a->Click());
  EXPECT_FALSE(b->Click());
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "b"}));
}

TEST(CommandBars, AFailingSinkEndsTheClick) {
  CommandBars bars;
  auto a = bars.Item("Standard").Controls().Add(msoControlButton, true);
  bool reached = false;
  // The exception passes out of Click to the caller, and the sinks after the failing one are not
  // run.
  ClickSubscription one(a, [](CommandBarControl&, bool&) { throw HostError("失败"); });
  ClickSubscription two(a, [&](CommandBarControl&, bool&) { reached = true; });
  EXPECT_THROW(a->Click(), HostError);
  EXPECT_FALSE(reached);
}

TEST(CommandBars, ASinkMayDeleteItsOwnControlWhileClicked) {
  CommandBars bars;
  auto a = bars.Item("Standard").Controls().Add(msoControlButton, true);
  // Deleting a control drops its sinks, here while one of them is still running. Click must
  // nevertheless finish and hand back the cancel flag.
  ClickSubscription sink(a, [](CommandBarControl& c, bool& cancel) {
    c.Delete();
    cancel = true;
  });
  EXPECT_TRUE(a->Click());
  EXPECT_TRUE(a->IsDeleted());
}

TEST(CommandBars, OnlyTemporaryControlsAreDroppedAtClose) {
  CommandBars bars;
  auto keep = bars.Item("Standard").Controls().Add(msoControlPopup, false);
  // The popup is permanent and its child temporary, so the clean-up must look inside the controls
  // it keeps.
  auto tempChild = keep->Controls().Add(msoControlButton, true);
  auto temp = bars.Item("Formatting").Controls().Add(msoControlButton, true);
  bars.RemoveTemporary();
  EXPECT_FALSE(keep->IsDeleted());
  EXPECT_TRUE(temp->IsDeleted());
  EXPECT_EQ(bars.Item("Formatting").Controls().Count(), 0);
  // A temporary control inside a kept popup goes too.
  EXPECT_TRUE(tempChild->IsDeleted());
}

// ---------------------------------------------------------------- control models

TEST(Controls, TextBoxFiresChangeOnlyOnChangeAndRefusesTypingWhenLocked) {
  TextBox t("TextBox1");
  int changes = 0;
  t.onChange = [&] { ++changes; };
  // The first call changes the text and fires; the second sets the same text and does not. Typing
  // "b" later gives the second event.
  t.SetText("a");
  t.SetText("a");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(t.UserType("b"));
  // A locked box and a disabled one both refuse typing: UserType returns false, the text stays and
  // no event fires.
  t.locked = true;
  EXPECT_FALSE(t.UserType("c"));
  t.locked = false;
  t.enabled = false;
  EXPECT_FALSE(t.UserType("c"));
  EXPECT_EQ(t.Text(), "b");
  EXPECT_EQ(changes, 2);
}

TEST(Controls, CheckBoxValueIsZeroOrOne) {
  CheckBox c("Check1");
  int clicks = 0;
  c.onClick = [&] { ++clicks; };
  // Any non-zero value is stored as 1. So 5 gives one click, the following 1 is no change, and 0
  // gives the second click.
  c.SetValue(5);
  EXPECT_EQ(c.Value(), 1);
  c.SetValue(1);
  c.SetValue(0);
  EXPECT_EQ(c.Value(), 0);
  EXPECT_EQ(clicks, 2);
}

TEST(Controls, SpinButtonClampsToItsRange) {
  SpinButton s("SpinButton1");
  int changes = 0;
  s.onChange = [&] { ++changes; };
  // The value starts at 0, so raising the minimum to 1 pulls it up and counts as a change.
  s.SetMin(1);
  EXPECT_EQ(s.Value(), 1);
  s.SetMax(10);
  s.SetValue(12);
  EXPECT_EQ(s.Value(), 10);
  // Already at the maximum of 10, so the step changes nothing and fires no event.
  s.SpinUp();
  EXPECT_EQ(s.Value(), 10);
  s.SpinDown();
  EXPECT_EQ(s.Value(), 9);
  // Narrowing the range moves the current value as well: 9 becomes 5.
  s.SetMax(5);
  EXPECT_EQ(s.Value(), 5);
  s.SetValue(-3);
  EXPECT_EQ(s.Value(), 1);
  EXPECT_EQ(changes, 5);  // 0->1, 1->10, 10->9, 9->5, 5->1
}

TEST(Controls, ListBoxTableIndexValueAndClick) {
  ListBox l("lstFile");
  l.columnCount = 3;
  int clicks = 0;
  l.onClick = [&] { ++clicks; };
  l.AddItem("1");
  l.AddItem("2");
  l.SetList(0, 1, "姓名");
  l.SetList(1, 2, "条件");
  // There is no row 5. The write is dropped without adding rows, and reading a row past the end
  // gives empty text.
  l.SetList(5, 0, "ignored");
  EXPECT_EQ(l.ListCount(), 2);
  EXPECT_EQ(l.List(0, 1), "姓名");
  EXPECT_EQ(l.List(0, 2), "");
  EXPECT_EQ(l.List(1, 1), "");
  EXPECT_EQ(l.List(1, 2), "条件");
  EXPECT_EQ(l.List(2, 0), "");
  EXPECT_EQ(l.ListIndex(), -1);
  EXPECT_EQ(l.Value(), "");
  l.ClickRow(1);
  EXPECT_EQ(l.ListIndex(), 1);
  EXPECT_EQ(l.Value(), "2");
  EXPECT_EQ(clicks, 1);
  // Row 7 does not exist, and the next click meets a disabled list. Neither moves the selection or
  // fires the event.
  l.ClickRow(7);
  l.enabled = false;
  l.ClickRow(0);
  EXPECT_EQ(l.ListIndex(), 1);
  EXPECT_EQ(clicks, 1);
  // Set from code, an index out of range clears the selection, whereas a click out of range leaves
  // it alone.
  l.SetListIndex(9);
  EXPECT_EQ(l.ListIndex(), -1);
  // SetRows replaces the whole table, so the two earlier rows are gone.
  l.SetRows({{"a", "b"}});
  EXPECT_EQ(l.ListCount(), 1);
  EXPECT_EQ(l.List(0, 1), "b");
  l.Clear();
  EXPECT_EQ(l.ListCount(), 0);
  EXPECT_EQ(l.ListIndex(), -1);
}

TEST(Controls, ComboBoxChangesOnEveryChangeAndCompletesTypedText) {
  ComboBox c("ComboBox1");
  std::vector<std::string> changes;
  // The handler reads the text back, which also proves that the new text is in place before the
  // event fires.
  c.onChange = [&] { changes.push_back(c.Text()); };
  for (const char* item : {"Sheet1", "Sheet10", "工资表", "工资条"}) c.AddItem(item);
  c.SetText("工资表");  // from code, also fires
  EXPECT_EQ(c.ListIndex(), 2);
  struct Case {
    std::string typed, result;
  };
  // Typed text is completed to the first item that begins with it, ignoring case: "sh" gives
  // Sheet1, not Sheet10. Text that begins no item stays as typed.
  const std::vector<Case> cases = {
      {"sh", "Sheet1"},     {"Sheet10", "Sheet10"}, {"工资", "工资表"},
      {"工资条", "工资条"}, {"其他", "其他"},       {"", ""},
  };
  for (const auto& k : cases) {
    c.UserType(k.typed);
    EXPECT_EQ(c.Text(), k.result) << k.typed;
    EXPECT_EQ(c.Value(), k.result);
  }
  EXPECT_EQ(c.ListIndex(), -1);
  // The first entry comes from SetText and the other six from typing. Each result differs from the
  // one before it, so each fires.
  EXPECT_EQ(changes, (std::vector<std::string>{"工资表", "Sheet1", "Sheet10", "工资表", "工资条",
                                               "其他", ""}));
  c.Clear();
  EXPECT_EQ(c.ListCount(), 0);
}

TEST(Controls, DropDownListTakesOnlyItsItems) {
  ComboBox c("ComboBox1");
  c.listOnly = true;
  std::vector<std::string> changes;
  c.onChange = [&] { changes.push_back(c.Text()); };
  for (const char* item : {"2011版", "2018版", "2019版"}) c.AddItem(item);
  struct Case {
    std::function<bool()> act;
    bool taken;
    int index;  // afterwards
  };
  // The cases share one box and run in order, so a refused action must show the index left by the
  // case before. Valid indexes are 0 to 2, and -1 clears the choice; -2 and 3 are refused.
  const std::vector<Case> cases = {
      {[&] { return c.SetListIndex(1); }, true, 1},
      {[&] { return c.SetListIndex(3); }, false, 1},
      {[&] { return c.SetListIndex(-2); }, false, 1},
      {[&] { return c.SetText("2020版"); }, false, 1},
      {[&] { return c.UserType("2020"); }, false, 1},
      {[&] { return c.UserType(""); }, false, 1},
      {[&] { return c.UserType("2019"); }, true, 2},
      {[&] { return c.SetText("2011版"); }, true, 0},
      {[&] { return c.SetListIndex(0); }, true, 0},  // unchanged: no event
      {[&] { return c.SetListIndex(-1); }, true, -1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].act(), cases[i].taken);
    EXPECT_EQ(c.ListIndex(), cases[i].index);
  }
  // Four events for ten actions: the refused ones and the repeated index 0 add none, and clearing
  // the choice reports empty text.
  EXPECT_EQ(changes, (std::vector<std::string>{"2018版", "2019版", "2011版", ""}));
  EXPECT_EQ(c.TypedMatch("2018"), 1);
  EXPECT_EQ(c.TypedMatch("2018版"), 1);
  // Every item ends with this character but none begins with it, so there is no match.
  EXPECT_EQ(c.TypedMatch("版"), -1);
  // Something must be chosen again, or Clear would have no value to take away and no change to
  // report.
  c.SetListIndex(2);
  c.Clear();  // its value goes with its items
  EXPECT_EQ(c.Text(), "");
  EXPECT_EQ(changes.back(), "");
  c.enabled = false;
  c.AddItem("2011版");
  // The text would match the item just added; it is refused because the box is disabled.
  EXPECT_FALSE(c.UserType("2011"));
  EXPECT_EQ(c.Text(), "");
}

// ---------------------------------------------------------------- tool windows

class Probe : public ToolWindow {
 public:
  // The controls are made in the constructor, so they can be found by name before the window is
  // loaded. The container names decide which option buttons exclude each other.
  Probe(Application& app, bool failLoad) : ToolWindow(app, "Probe"), failLoad_(failLoad) {
    auto& a = Add<OptionButton>("OptionButton1");
    a.container = "Frame1";
    auto& b = Add<OptionButton>("OptionButton2");
    b.container = "Frame1";
    Add<OptionButton>("OptionButton3").container = "Frame2";
    // The handler unloads the window from inside its own button's click.
    Add<CommandButton>("CancelButton").onClick = [this] { Unload(); };
  }
  int loads = 0, unloads = 0;

 protected:
  void OnLoad() override {
    ++loads;
    // Thrown after the count but before the caption is set, to stand for a window whose loading
    // breaks off halfway.
    if (failLoad_) throw HostError("不能加载");
    caption = "探针";
  }
  void OnUnload() override { ++unloads; }

 private:
  bool failLoad_;
};

class ToolWindowTest : public ::testing::Test {
 protected:
  ToolWindowTest() { app.SetWindows(&ws); }
  Application app;
  HeadlessWindowSystem ws{"suanpan"};
};

TEST_F(ToolWindowTest, LoadsOnceOnTheFirstTouchOfItsHandle) {
  auto w = std::make_shared<Probe>(app, false);
  EXPECT_FALSE(w->Loaded());
  // Asking for the handle is what loads the window. The second request returns the same handle
  // without loading again, and loading alone does not show the window.
  WindowHandle h = w->Handle();
  EXPECT_NE(h, 0);
  EXPECT_EQ(w->Handle(), h);
  EXPECT_EQ(w->loads, 1);
  EXPECT_EQ(w->caption, "探针");
  EXPECT_FALSE(w->Visible());
  w->Show();
  EXPECT_TRUE(w->Visible());
  w->Hide();
  EXPECT_FALSE(w->Visible());
  w->Show();
  EXPECT_EQ(ws.Windows().size(), 1u) << "showing again adds no second window";
  // The default press reaches CancelButton, the only command button here, whose handler unloads
  // the window.
  w->PressDefault();
  EXPECT_TRUE(w->Unloaded());
  EXPECT_EQ(w->unloads, 1);
  // Unloading twice is allowed and runs OnUnload only once. After that the handle is refused,
  // while Hide is still accepted.
  w->Unload();
  EXPECT_EQ(w->unloads, 1);
  EXPECT_THROW(w->Handle(), HostError);
  EXPECT_NO_THROW(w->Hide());
}

TEST_F(ToolWindowTest, ShowLoadsAnUnloadedWindowFirst) {
  auto w = std::make_shared<Probe>(app, false);
  w->Show();
  EXPECT_EQ(w->loads, 1);
  EXPECT_TRUE(w->Visible());
}

TEST_F(ToolWindowTest, FailedLoadLeavesNoWindow) {
  auto w = std::make_shared<Probe>(app, true);
  // The exception from OnLoad reaches the caller and the window counts as unloaded. A later Show
  // throws instead of trying again, and the last log entry shows that the half-made window was
  // destroyed.
  EXPECT_THROW(w->Handle(), HostError);
  EXPECT_TRUE(w->Unloaded());
  EXPECT_THROW(w->Show(), HostError);
  EXPECT_TRUE(ws.Windows().empty());
  EXPECT_EQ(ws.Log().back(), "Destroy Probe");
}

TEST_F(ToolWindowTest, ControlsByNameAndOptionButtonsExcludeWithinTheirFrame) {
  auto w = std::make_shared<Probe>(app, false);
  EXPECT_EQ(w->FindControl("Nope"), nullptr);
  // An unknown name gives HostError, while a known name asked for as the wrong type gives
  // std::bad_cast.
  EXPECT_THROW(w->Get<TextBox>("Nope"), HostError);
  EXPECT_THROW(w->Get<TextBox>("OptionButton1"), std::bad_cast);
  auto& a = w->Get<OptionButton>("OptionButton1");
  auto& b = w->Get<OptionButton>("OptionButton2");
  auto& c = w->Get<OptionButton>("OptionButton3");
  a.SetValue(true);
  c.SetValue(true);
  // Choosing the second button clears the first, since both are in Frame1. The third is in Frame2
  // and keeps its value.
  b.SetValue(true);
  EXPECT_FALSE(a.Value());
  EXPECT_TRUE(b.Value());
  EXPECT_TRUE(c.Value()) << "another frame is not touched";
}

TEST_F(ToolWindowTest, HeadlessSystemOwnersAndTitles) {
  EXPECT_EQ(ws.FindWindowByTitle("suanpan"), ws.MainWindow());
  // Titles must match exactly: a capital letter or a trailing blank is enough to miss.
  EXPECT_EQ(ws.FindWindowByTitle("Suanpan"), 0);
  EXPECT_EQ(ws.FindWindowByTitle("suanpan "), 0);
  auto w = std::make_shared<Probe>(app, false);
  WindowHandle h = w->Handle();
  ws.SetOwner(h, ws.MainWindow());
  EXPECT_EQ(w->Owner(), ws.MainWindow()) << "the owner is set before the window is shown";
  ws.SetOwner(12345, 1);  // an unknown handle is ignored
  ws.SetMainTitle("其他");
  EXPECT_EQ(ws.FindWindowByTitle("suanpan"), 0);
}

TEST_F(ToolWindowTest, MessageBoxesAreRecordedAndAnsweredOk) {
  std::vector<std::string> seen;
  // The hook is called for each message in addition to the record kept in Messages.
  ws.onMessage = [&](const HeadlessWindowSystem::Message& m) { seen.push_back(m.text); };
  // With no title given, the box gets the default one checked below.
  EXPECT_EQ(MsgBox(app, "一", vbExclamation), 1);
  EXPECT_EQ(MsgBox(app, "二", vbInformation, "标题"), 1);
  ASSERT_EQ(ws.Messages().size(), 2u);
  EXPECT_EQ(ws.Messages()[0].title, "系统提示");
  EXPECT_EQ(ws.Messages()[1].style, vbInformation);
  EXPECT_EQ(ws.Messages()[1].title, "标题");
  EXPECT_EQ(seen, (std::vector<std::string>{"一", "二"}));
  Application bare;  // no window system: nothing shown, OK answered
  EXPECT_EQ(MsgBox(bare, "三", vbExclamation), 1);
}

TEST_F(ToolWindowTest, ClockCanBeFixed) {
  ws.clock = [] { return 3600.5; };
  EXPECT_DOUBLE_EQ(ws.Clock(), 3600.5);
  // Without a fixed clock the system gives real time again, in seconds below 86400, the length of
  // a day.
  ws.clock = nullptr;
  double now = ws.Clock();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, 86400);
}

}  // namespace
}  // namespace sp
