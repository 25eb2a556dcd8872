#pragma once
// frmGS: the individual income tax window. Forward mode computes the monthly tax of each income
// in one selected column; reverse mode the income whose tax is the given amount. The results go
// into a new column inserted right of the selection.

#include "host/window_system.h"
#include "host/workbook.h"

namespace sp::tools {

// The monthly tax of an income over the tax-free threshold, rounded up to the fen.
double TaxOnIncome(double income, double threshold);
// The monthly income whose tax is `tax`, rounded up to the fen; 0 for a tax of 0 or less.
double IncomeForTax(double tax, double threshold);

class frmGS : public ToolWindow {
 public:
  explicit frmGS(Application& app);

  // The worksheet that was active when the window loaded.
  WorksheetPtr SourceSheet() const { return sourceSheet_; }

  // The OK button: one run of the calculation inside the run's error frame.
  void OKButton_Click();
  void CancelButton_Click();

 protected:
  void OnLoad() override;
  void OnUnload() override { sourceSheet_.reset(); }

 private:
  void Run();
  WorksheetPtr sourceSheet_;
};

}  // namespace sp::tools
