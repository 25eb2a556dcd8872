#pragma once
// Helpers of the formula tests: parsing that fails the test on error, a readable dump of the
// postfix program, and a check of the program's shape.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/formula/formula.h"

namespace sp::formula::testing {

// "C5" -> {5, 3}.
inline CellPos Cell(std::string_view a1) {
  auto r = ParseArea(a1);
  EXPECT_TRUE(r) << a1;
  return r ? CellPos{r->r1, r->c1} : CellPos{};
}

inline FormulaId MustParse(FormulaTable& t, std::string_view text, CellPos at) {
  ParseError e;
  FormulaId id = t.Parse(text, at, &e);
  EXPECT_NE(id, 0u) << text << ": " << e.message << " at " << e.offset;
  return id;
}

// Whether a printed formula reads back at its cell as the same text.
inline ::testing::AssertionResult ReadsBack(FormulaTable& t, const std::string& printed,
                                            CellPos at) {
  ParseError e;
  FormulaId id = t.Parse(printed, at, &e);
  if (!id) return ::testing::AssertionFailure() << printed << ": " << e.message;
  std::string again = t.Print(id, at);
  t.Release(id);
  if (again != printed) return ::testing::AssertionFailure() << printed << " -> " << again;
  return ::testing::AssertionSuccess();
}

// The program in postfix, steps separated by spaces: literals and references as printed at
// `at`, operators by their sign (unary minus "neg", unary plus "pos", intersection "isect"),
// calls as NAME/argc, omitted arguments as "missing", arrays as {rows×cols}.
inline std::string Dump(const FormulaTable& t, FormulaId id, CellPos at) {
  const Formula& f = t.Get(id);
  std::string out;
  for (const Op& op : f.program) {
    if (!out.empty()) out += ' ';
    switch (op.code) {
      case OpCode::Constant: {
        const Constant& k = f.constants[op.index];
        switch (k.kind) {
          case Constant::Kind::Number: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17g", k.number);
            out += buf;
            break;
          }
          case Constant::Kind::Text:
            out += '"' + f.texts[k.text] + '"';
            break;
          case Constant::Kind::Boolean:
            out += k.boolean ? "TRUE" : "FALSE";
            break;
          case Constant::Kind::Error:
            out += ErrorText(k.error);
            break;
        }
        break;
      }
      case OpCode::Array:
        out += "{" + std::to_string(f.arrays[op.index].rows) + "x" +
               std::to_string(f.arrays[op.index].cols) + "}";
        break;
      case OpCode::Ref:
        t.PrintRef(f.refs[op.index], at, out);
        break;
      case OpCode::Missing:
        out += "missing";
        break;
      case OpCode::Call:
        out += f.texts[op.aux] + "/" + std::to_string(op.argc);
        break;
      default: {
        static const char* const kSigns[] = {"neg", "pos", "%", "+",  "-", "*",  "/", "^", "&",
                                             "=",   "<>",  "<", "<=", ">", ">=", ":", ",", "isect"};
        out += kSigns[static_cast<int>(op.code) - static_cast<int>(OpCode::Negate)];
      }
    }
  }
  return out;
}

// Operands an operator takes.
inline int Arity(const Op& op) {
  switch (op.code) {
    case OpCode::Constant:
    case OpCode::Array:
    case OpCode::Ref:
    case OpCode::Missing:
      return 0;
    case OpCode::Negate:
    case OpCode::Plus:
    case OpCode::Percent:
      return 1;
    case OpCode::Call:
      return op.argc;
    default:
      return 2;
  }
}

// Whether the program runs on a stack to exactly one value and every step's span covers its
// operands' spans and itself.
inline ::testing::AssertionResult WellFormed(const Formula& f) {
  std::vector<std::uint32_t> spans;  // the spans of the values on the stack
  for (size_t i = 0; i < f.program.size(); ++i) {
    const Op& op = f.program[i];
    int n = Arity(op);
    if (static_cast<int>(spans.size()) < n)
      return ::testing::AssertionFailure() << "step " << i << " lacks operands";
    std::uint32_t total = 1;
    for (int k = 0; k < n; ++k) {
      total += spans.back();
      spans.pop_back();
    }
    if (op.span != total)
      return ::testing::AssertionFailure()
             << "step " << i << " spans " << op.span << ", not " << total;
    spans.push_back(total);
  }
  if (spans.size() != 1) return ::testing::AssertionFailure() << spans.size() << " results";
  return ::testing::AssertionSuccess();
}

}  // namespace sp::formula::testing
