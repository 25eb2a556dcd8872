#pragma once
// One renderer for every tool window: its control models become widgets at their places
// (twips to pixels at the screen's resolution), with their fonts, colours and captions. A change
// from a widget goes through the model's own user call, so it fires the same events as a change
// from code; after each event the widgets are brought up to date with the models.

#include <QDialog>
#include <QFont>
#include <QRect>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/window_system.h"

namespace sp::desktop {

// Pixels for a length in twips (1/1440 inch) at `dpi` dots per inch.
int TwipsToPixels(int twips, double dpi);
// The Qt font of a control font; "宋体" and other Windows faces fall back to installed CJK faces.
QFont ControlFont(const Font& f);
// Registers the fallbacks of the Windows font names the tool windows use (once, at start-up).
void InstallFontSubstitutes();

class ToolWindowWidget : public QDialog {
  Q_OBJECT

 public:
  // `afterEvent` runs after every event a widget passed to the models.
  ToolWindowWidget(ToolWindow& model, std::function<void()> afterEvent, QWidget* parent = nullptr);
  ~ToolWindowWidget() override;

  ToolWindow& Model() const { return model_; }
  // The widget of a control (nullptr when there is none of that name).
  QWidget* ControlWidget(const std::string& name) const;
  // Where the model places a control, in pixels within its container.
  QRect ModelPlace(const std::string& name) const;
  double Dpi() const { return dpi_; }

  // Widgets take the models' captions, texts, values, lists and states.
  void SyncFromModel();
  // Places the window where its model asks: centred on the screen or on its owner.
  void PlaceAtStart();
  // Shows the window growing out of its centre over `milliseconds`.
  void ShowAnimated(int milliseconds);
  // The model has unloaded: the window closes without asking the model again.
  void CloseForUnload();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  struct Bound {
    Control* model;
    QWidget* widget;
    std::vector<std::vector<std::string>> shownRows;  // list box rows as last shown
    std::vector<std::string> shownItems;              // combo box items as last shown
  };
  void Build();
  QWidget* MakeWidget(Control& c, QWidget* parent);
  void Dispatch(const std::function<void()>& action);
  void SyncOne(Bound& b);

  ToolWindow& model_;
  std::function<void()> afterEvent_;
  std::vector<Bound> bound_;
  std::map<std::string, QWidget*> byName_;
  double dpi_ = 96;
  bool syncing_ = false;
  bool unloading_ = false;
  bool placed_ = false;
};

}  // namespace sp::desktop
