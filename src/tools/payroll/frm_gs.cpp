#include "tools/payroll/frm_gs.h"

#include "common/range_helpers.h"
#include "tools/registry.h"

namespace sp::tools {

namespace {

struct Bracket {
  double forwardFrom;  // taxable amount, inclusive
  double reverseFrom;  // tax amount, inclusive
  double rate;
  double quickDeduction;
};

// Each row's reverse bound is the forward tax at its lower bound; a value equal to a bound
// belongs to the higher row.
constexpr Bracket kBrackets[] = {
    {0, 0, 0.03, 0},
    {1500, 45, 0.10, 105},
    {4500, 345, 0.20, 555},
    {9000, 1245, 0.25, 1005},
    {35000, 7745, 0.30, 2755},
    {55000, 13745, 0.35, 5505},
    {80000, 22495, 0.45, 13505},
};
constexpr int kBracketCount = sizeof(kBrackets) / sizeof(kBrackets[0]);

const Bracket& ForwardBracket(double x) {
  int i = 0;
  while (i + 1 < kBracketCount && x >= kBrackets[i + 1].forwardFrom) ++i;
  return kBrackets[i];
}

const Bracket& ReverseBracket(double t) {
  int i = 0;
  while (i + 1 < kBracketCount && t >= kBrackets[i + 1].reverseFrom) ++i;
  return kBrackets[i];
}

}  // namespace

double TaxOnIncome(double income, double threshold) {
  double x = RoundUp(income - threshold, 0);
  if (x <= 0) return 0;
  const Bracket& b = ForwardBracket(x);
  return RoundUp(x * b.rate - b.quickDeduction, 2);
}

double IncomeForTax(double tax, double threshold) {
  if (tax <= 0) return 0;
  const Bracket& b = ReverseBracket(tax);
  return RoundUp((tax + b.quickDeduction) / b.rate + threshold, 2);
}

frmGS::frmGS(Application& app) : ToolWindow(app, "frmGS") {
  width = 5775;
  height = 2205;
  fixedBorder = true;
  maxButton = false;
  startPosition = StartPosition::CenterScreen;
  defaultButton = "CancelButton";

  auto& label = Add<Label>("Label1");
  label.caption = "个人所得税起征点：";
  label.Place(240, 240, 1800, 255);

  auto& threshold = Add<TextBox>("TextBox1");
  threshold.Place(2040, 120, 1695, 390);

  auto& frame = Add<Frame>("Frame1");
  frame.Place(240, 600, 3495, 1335);

  auto& forward = Add<OptionButton>("OptionButton1");
  forward.caption = "计算应交个人所得税(正算)";
  forward.container = "Frame1";
  forward.Place(240, 240, 3015, 375);

  auto& reverse = Add<OptionButton>("OptionButton2");
  reverse.caption = "计算应纳税所得额(反算)";
  reverse.container = "Frame1";
  reverse.Place(240, 720, 3015, 375);

  auto& ok = Add<CommandButton>("OKButton");
  ok.caption = "确 定";
  ok.Place(4200, 720, 1200, 350);
  ok.onClick = [this] { OKButton_Click(); };

  auto& cancel = Add<CommandButton>("CancelButton");
  cancel.caption = "取 消";
  cancel.Place(4200, 1320, 1200, 350);
  cancel.onClick = [this] { CancelButton_Click(); };
}

void frmGS::OnLoad() {
  sourceSheet_ = App().ActiveWorksheet();  // a chart sheet keeps the window from loading
  Get<TextBox>("TextBox1").SetText("3500");
  Get<OptionButton>("OptionButton1").SetValue(true);
  caption = "个税计算工具";
}

void frmGS::OKButton_Click() {
  RunInErrorFrame(App(), vbExclamation, [this] { Run(); });
}

void frmGS::CancelButton_Click() { Unload(); }

void frmGS::Run() {
  Application& app = App();
  // The run works on the selection's own sheet throughout: when the user has activated another
  // sheet since the window loaded, the column is inserted where the results are written.
  Selection selection = app.GetSelection();
  WorksheetPtr sheet = selection.IsRange() ? selection.AsRange().SheetPtr() : sourceSheet_;

  ClipOptions options;
  options.sheet = sheet;
  options.areaRule = AreaRule::OneArea;
  options.singleColumn = true;
  options.wholeLines = WholeLines::Clip;
  ClipResult clip = ClipToUsedRange(app, options);
  if (clip.outcome != ClipOutcome::Ready) return;

  const Range& r = clip.areas.front().range;
  const Block& v = clip.areas.front().values;
  Block w(v.rows(), v.cols());
  bool forward = Get<OptionButton>("OptionButton1").Value();
  double threshold = LeadingNumber(Get<TextBox>("TextBox1").Text());
  for (int i = 1; i <= v.rows(); ++i) {
    for (int j = 1; j <= v.cols(); ++j) {
      const Value& x = v(i, j);
      if (TextForm(x).empty() || !IsNumeric(x)) continue;
      double n = NumericValue(x);
      w(i, j) = Value::Number(forward ? TaxOnIncome(n, threshold) : IncomeForTax(n, threshold));
    }
  }
  // The new column right of the selection; existing columns move one to the right.
  r.Sheet().InsertColumns(r.Column() + 1, 1);
  r.Offset(0, 1).SetValues(w, WriteMode::AsIs);
}

std::shared_ptr<ToolWindow> NewIncomeTaxWindow(Application& app) {
  return std::make_shared<frmGS>(app);
}

}  // namespace sp::tools
