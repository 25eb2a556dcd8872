#pragma once
// The formula evaluator: runs a formula's program at its cell over what a workbook holds, with
// the value rules of the 65,536-row spreadsheet: numbers, texts, logical values, errors and
// empty cells; texts that read as numbers in arithmetic; errors passed on; a reference where
// one value is wanted giving the cell in the formula's row or column; element-wise operators
// over arrays; the 1900 date system; texts compared without regard to letter case.
//
// The evaluator sees a workbook only through EvalSource, so it runs over the host's sheets and
// over the small in-memory workbooks of the tests alike.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "host/formula/formula.h"
#include "host/geometry.h"
#include "host/value.h"

namespace sp::formula {

// A block of cells of one sheet (sheets by their index in the source).
struct Area {
  int sheet = 0;
  Rect rect;
  friend bool operator==(const Area&, const Area&) = default;
};

// How a row is hidden, for SUBTOTAL.
enum class RowVisibility : std::uint8_t { Shown, Hidden, Filtered };

// What the evaluator reads of a workbook.
class EvalSource {
 public:
  virtual ~EvalSource() = default;
  // The names that formulas use (sheet names, defined names).
  virtual const FormulaTable& Table() const = 0;
  virtual int SheetCount() const = 0;
  // A sheet by name in any letter case; -1 when there is none.
  virtual int FindSheet(std::string_view name) const = 0;
  // A cell's value: a formula cell's last value; Date and Currency values read as numbers.
  virtual Value CellValue(int sheet, int row, int col) const = 0;
  // The smallest rectangle holding every cell of the sheet with a value or a formula; nullopt
  // when the sheet is empty. Cells outside it are empty, so whole columns cost what is filled.
  virtual std::optional<Rect> UsedRect(int sheet) const = 0;
  // A cell's own formula; 0 for none.
  virtual FormulaId CellFormula(int sheet, int row, int col) const = 0;
  // A defined name's formula as seen from a formula on `sheet`: the sheet's own name first,
  // then the workbook's; 0 when there is none. The formula is read at A1 of no sheet.
  virtual FormulaId NameFormula(std::string_view name, int sheet) const = 0;
  virtual RowVisibility RowState(int sheet, int row) const {
    (void)sheet, (void)row;
    return RowVisibility::Shown;
  }
  // Now as a date serial in local time (TODAY, NOW).
  virtual double Now() const;
};

// Bounds of the work one formula may do. Past them the formula gives #NUM! (a formula that
// would build or walk more than this is not one a workbook of this size can hold).
struct EvalLimits {
  std::uint64_t work = 200'000'000;     // cells read, array items made, steps run
  std::uint64_t arrayItems = 1u << 22;  // items of one array
};

class Evaluator {
 public:
  explicit Evaluator(const EvalSource& source, EvalLimits limits = {});
  ~Evaluator();
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // The value of formula `id` in cell `at` of `sheet`. Never empty: a formula that gives an
  // empty cell gives 0.
  Value Evaluate(FormulaId id, int sheet, CellPos at);
  // An array formula over `range`: the value of each of its cells.
  Block EvaluateArray(FormulaId id, int sheet, const Rect& range);

  // A recalculation pass: cells are evaluated in dependency order and each at most once, so
  // what a formula has read stays valid until the pass ends. Within a pass the evaluator keeps
  // the sums of column runs it has added (a running total =SUM(E$2:E2) filled down adds one
  // cell per row) and indexes of lookup columns. Cell values must not change during a pass
  // except through the results of the pass's own evaluations.
  void BeginPass();
  void EndPass();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Text rules of the evaluator, shared with the host's recalculation and tests.
// Texts equal without regard to letter case (Unicode simple case folding).
bool TextEqualsIgnoreCase(std::string_view a, std::string_view b);
// Compares texts without regard to letter case: negative, zero or positive.
int CompareTextIgnoreCase(std::string_view a, std::string_view b);

}  // namespace sp::formula
