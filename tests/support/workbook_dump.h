/*
 * Puts the whole state of a workbook into plain text, so that two books can be compared as strings
 * and a mismatch read line by line. DumpBook writes one line for the book and its sorted defined
 * names, then appends the text DumpSheet gives for each sheet, in the book's sheet order. Array
 * formulas, merged areas and names are sorted first, so the order in which the host returns them
 * does not matter. Notes, links, validations and pictures keep the order the host gives them. Both
 * functions only read from the objects passed in.
 */
#pragma once
// A workbook written out as text: its sheets in order, the active one, its defined names, and
// of each sheet the cells (value, kind, style, formula), array formulas, merges, rows, columns,
// filter, protection, selection, page setup, notes, links, validation rules and pictures. Two
// workbooks that dump alike look and behave alike to a user.

#include <algorithm>
#include <sstream>
#include <string>

#include "host/workbook.h"

namespace sp::test {

inline std::string DumpSheet(const Worksheet& s) {
  std::ostringstream o;
  o << "sheet " << s.Name() << (s.IsChart() ? " (chart)" : "")
    << (s.Protected() ? " protected" : "") << " visibility=" << static_cast<int>(s.Visibility())
    << " panes=" << s.FrozenRow() << ',' << s.FrozenColumn();
  for (const auto& [k, v] : s.ProtectionRecord()) o << ' ' << k << '=' << v;
  o << '\n';
  // A chart sheet ends with its header line, so none of the cell, row and column reads below run
  // on it.
  if (s.IsChart()) return o.str();
  // A sheet with no filled cells writes no cell lines but still goes on to its merges, rows,
  // selection and the rest.
  if (auto b = s.FilledBounds()) {
    // Cells go column by column: bounds of A1:B2 give A1, A2, B1, B2.
    for (int c = b->c1; c <= b->c2; ++c)
      for (int r = b->r1; r <= b->r2; ++r) {
        Value v = s.Get(r, c);
        std::uint16_t st = s.StyleIndex(r, c);
        // A blank cell is skipped only when it also has style index 0 and no formula, so a cell
        // that is merely formatted still gets a line.
        if (v.IsEmpty() && st == 0 && !s.FormulaAt(r, c)) continue;
        // The style is written by its parts and not by its index, so books that number the same
        // style differently still dump alike. The font name appears as soon as the style differs
        // in anything from a default Style.
        o << "  " << ColumnLetters(c) << r << " kind=" << static_cast<int>(v.kind()) << " style=["
          << s.CellStyle(r, c).numberFormat << " fill " << s.CellStyle(r, c).fillColorIndex
          << (s.CellStyle(r, c) == Style{} ? "" : " font " + s.CellStyle(r, c).fontName)
          << (s.CellStyle(r, c).bottom.line != BorderLine::None ? " bottom border" : "") << "] "
          << TextForm(v);
        if (s.FormulaAt(r, c)) o << " formula " << s.FormulaText(r, c);
        o << '\n';
      }
  }
  // Each entry is the range followed by the formula of its top left cell. They sort as text, so
  // A10:A11 comes before A2:A3.
  std::vector<std::string> arrays;
  for (const ArrayFormula& a : s.ArrayFormulas())
    arrays.push_back(RelativeAddress(a.range) + " " + s.FormulaText(a.range.r1, a.range.c1));
  std::sort(arrays.begin(), arrays.end());
  for (const std::string& a : arrays) o << "  array " << a << '\n';
  std::vector<Rect> merges = s.MergedAreas();
  std::sort(merges.begin(), merges.end(), [](const Rect& a, const Rect& b) {
    return std::tie(a.r1, a.c1, a.r2, a.c2) < std::tie(b.r1, b.c1, b.r2, b.c2);
  });
  for (const Rect& m : merges) o << "  merge " << RelativeAddress(m) << '\n';
  // Runs over all rows of the sheet and not just the filled ones, because a row without values can
  // still be hidden or have its own height. A negative height alone writes nothing.
  for (int r = 1; r <= kMaxRows; ++r) {
    RowProps p = s.RowProperties(r);
    if (p.height >= 0 || p.hidden)
      o << "  row " << r << " height=" << p.height << (p.hidden ? " hidden" : "") << '\n';
  }
  for (int c = 1; c <= kMaxCols; ++c)
    if (s.ColumnWidth(c) != kDefaultColumnWidth)
      o << "  column " << ColumnLetters(c) << " width=" << s.ColumnWidth(c) << '\n';
  if (auto f = s.AutoFilterRange()) {
    o << "  filter " << RelativeAddress(*f);
    for (const FilterCriterion& c : s.FilterCriteria()) {
      // Each value is followed by a bar, so a criterion on a and b in column A reads A=a|b|.
      o << ' ' << ColumnLetters(c.column) << '=';
      for (const std::string& v : c.values) o << v << '|';
    }
    o << '\n';
  }
  // The areas keep their order, so the same areas selected in another order dump differently.
  o << "  selection";
  for (const Rect& r : s.selection()) o << ' ' << RelativeAddress(r);
  o << '\n';
  const PageSetup& p = s.PageSettings();
  if (!p.IsDefault()) {
    o << "  page paper=" << p.paperSize << " orientation=" << static_cast<int>(p.orientation)
      << " margins=" << p.leftMargin << ',' << p.rightMargin << ',' << p.topMargin << ','
      << p.bottomMargin << ',' << p.headerMargin << ',' << p.footerMargin << " scale=" << p.scale
      << " fit=" << p.fitToPages << ':' << p.fitWidth << 'x' << p.fitHeight
      << " center=" << p.centerHorizontally << p.centerVertically << " grid=" << p.gridlines
      << " headings=" << p.headings << " header=" << p.header << " footer=" << p.footer
      << " area=" << AbsoluteAddress(p.printArea) << " titles=" << p.titleRows.first << ':'
      << p.titleRows.last << ',' << p.titleColumns.first << ':' << p.titleColumns.last
      << " breaks=";
    // The bar parts row breaks from column breaks: rows 5 and 9 with column 3 read "5 9 | 3".
    for (int b : p.rowBreaks) o << b << ' ';
    o << '|';
    for (int b : p.columnBreaks) o << ' ' << b;
    o << '\n';
  }
  // The key is a row and column pair, so {3, 2} prints as B3.
  for (const auto& [cell, n] : s.Notes())
    o << "  note " << ColumnLetters(cell.second) << cell.first << ' ' << n.author << ": " << n.text
      << '\n';
  for (const auto& [cell, l] : s.Links())
    o << "  link " << ColumnLetters(cell.second) << cell.first << ' ' << l.address << '#'
      << l.location << '\n';
  for (const DataValidation& v : s.Validations())
    o << "  validation " << AbsoluteAddress(v.areas) << ' ' << v.formula1 << '\n';
  // A picture shows its byte count and not its content; one without bytes counts 0.
  for (const SheetImage& i : s.Images())
    o << "  image " << i.name << " at " << ColumnLetters(i.col) << i.row << '+' << i.dx << ','
      << i.dy << ' ' << i.width << 'x' << i.height << ' ' << (i.bytes ? i.bytes->size() : 0)
      << " bytes\n";
  return o.str();
}

inline std::string DumpBook(const Workbook& book) {
  std::ostringstream o;
  o << "book" << (book.StructureProtected() ? " structure-protected" : "");
  for (const auto& [k, v] : book.StructureRecord()) o << ' ' << k << '=' << v;
  o << " active=" << (book.ActiveSheet() ? book.ActiveSheet()->Name() : "")
    << " non-range=" << book.NonRangeSelection() << '\n';
  std::vector<std::string> names;
  // Relative references are printed as seen from A1, so both books use the same base cell. The
  // scope stands before the equals sign, which keeps a sheet's name apart from a book-wide one.
  for (const DefinedName& n : book.Names())
    names.push_back(n.name + (n.scope ? " in " + n.scope->Name() : std::string()) + " = " +
                    book.Formulas().Print(n.id, formula::CellPos{1, 1}));
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) o << "  name " << n << '\n';
  for (const auto& s : book.Sheets()) o << DumpSheet(*s);
  return o.str();
}

}  // namespace sp::test
