#pragma once

#include "tovrin-syntax/syntax_object.hpp"
#include "tovrin-syntax/syntax_reader.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// PostScript calculator programs (function type 4): parsed once into
// instructions, run on a bounded operand stack.
namespace tovrin::interpret {

enum class CalcOperator : std::uint8_t {
  Number,  // a literal
  Abs, Add, Sub, Mul, Div, Idiv, Mod, Neg, Ceiling, Floor, Round, Truncate, Cvi, Cvr,
  Sqrt, Sin, Cos, Atan, Exp, Ln, Log,
  Eq, Ne, Gt, Ge, Lt, Le,
  And, Or, Xor, Not, Bitshift,
  True, False,
  If, IfElse,
  Pop, Dup, Exch, Copy, Index, Roll,
};

// One instruction: a literal kept as read, an operator, or a conditional
// with its block (if) or blocks (ifelse: the block for true first).
struct CalcOp {
  CalcOperator op = CalcOperator::Number;
  syntax::SyntaxNumber literal;
  std::vector<CalcOp> then_block;
  std::vector<CalcOp> else_block;
};

// An operand-stack entry.
struct CalcValue {
  bool is_bool = false;
  bool boolean = false;
  float real = 0;
};

struct CalcStack {
  static constexpr std::size_t capacity = 64;
  CalcValue entries[capacity];
  std::size_t count = 0;
};

// The fixed limits of the language.
inline constexpr std::uint32_t calc_max_depth = 63;
inline constexpr std::uint64_t calc_parse_budget = 10000;
inline constexpr std::uint64_t calc_run_budget = 10000;

// Parses the procedure at the reader ("{" ... "}"); bytes after its closing
// brace are not read. Nothing on any failure.
std::optional<std::vector<CalcOp>> parse_calculator_program(syntax::SyntaxReader& reader, std::uint64_t& budget,
                                                            std::uint32_t depth);
bool run_calculator(std::span<const CalcOp> program, CalcStack& stack, std::uint64_t& budget, std::uint32_t depth);
// The outputs a run left: the top `wanted` entries when the program left
// more (the values under them are its own leftovers), else the whole stack.
std::span<const CalcValue> calculator_outputs(const CalcStack& stack, std::optional<std::size_t> wanted);

}  // namespace tovrin::interpret
