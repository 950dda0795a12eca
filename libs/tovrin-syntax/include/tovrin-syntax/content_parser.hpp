#pragma once

#include "tovrin-syntax/small_vector.hpp"
#include "tovrin-syntax/syntax_object.hpp"
#include "tovrin-syntax/syntax_reader.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Content streams into operations: operands on a stack, the operator and
// its signature, inline images, and input that arrives in chunks.
namespace tovrin::syntax {

enum class SyntaxOpKind : std::uint8_t {
  BX, EX, q, Q, cm, w, J, j, M, d, ri, i, gs, m, l, c, v, y, h, re,
  S, s, f, F, f_star, B, B_star, b, b_star, n, W, W_star,
  CS, cs, SC, SCN, sc, scn, G, g, RG, rg, K, k, sh, Do, BI,
  Tc, Tw, Tz, TL, Tf, Tr, Ts, BT, ET, Td, TD, Tm, T_star, Tj, quote, double_quote, TJ,
  d0, d1, MP, DP, BMC, BDC, EMC,
  Unrecognized = 71,
  End = 72,
};

// The operator text of a kind ("f*", "'", ...); empty for the two results.
std::string_view syntax_op_name(SyntaxOpKind kind);

// One result of parse_content_ops. Operands are borrowed from the parser
// and stay valid until its next call.
struct SyntaxOperation {
  SyntaxOpKind kind = SyntaxOpKind::End;
  std::span<const SyntaxObject> operands;  // the operator's own operands, bottom to top
  SmallVector<SyntaxNumber, 10> numbers;   // SC, SCN, sc, scn
  const SyntaxName* pattern = nullptr;     // SCN, scn

  SyntaxNumber number(std::size_t k) const { return *operands[k].as_number(); }
  const SyntaxName& name(std::size_t k) const { return *operands[k].as_name(); }
  const SyntaxString& string(std::size_t k) const { return *operands[k].as_string(); }
  const SyntaxArray& array(std::size_t k) const { return *operands[k].as_array(); }
  const SyntaxStream& image() const { return *operands.back().as_stream(); }
};

// Reads one operator token (a run of regular bytes, "#xx" escapes
// decoded); nothing when none is there or an escape is malformed.
std::optional<SyntaxBytes> read_operator_token(SyntaxReader& reader);

class SyntaxContentParser {
 public:
  explicit SyntaxContentParser(ByteView data, bool input_complete = true, bool strict = false);

  // The next operation, an unrecognised operator or the end.
  SyntaxOperation parse_content_ops();

  bool suspended() const { return suspended_; }
  std::size_t resume_mark() const { return resume_mark_; }
  std::size_t position() const { return reader_.position; }
  bool input_complete() const { return input_complete_; }
  // After an unrecognised result: the operator and the operands held.
  std::optional<std::string_view> operator_token() const;
  std::span<const SyntaxObject> operands() const { return {operands_.data(), operands_.size()}; }

 private:
  enum class InlineVerdict : std::uint8_t { Accepted, Suspend, Search };
  SyntaxOperation suspend_or_end();
  SyntaxOperation end_result();
  bool skip_bad_token();
  void push(SyntaxObject object);
  void restore_order();
  void clear_operands();
  SyntaxOperation dispatch();
  SyntaxOperation inline_image();
  SyntaxOperation search_image_end(const SyntaxDict& dict, std::size_t data_start);
  SyntaxOperation finish_image(const SyntaxDict& dict, std::size_t data_start, std::size_t data_end,
                               std::size_t after);
  InlineVerdict inline_length(const SyntaxDict& dict, std::size_t data_start, std::uint64_t& length,
                              std::size_t& consumed);
  bool test_candidate(std::size_t after_ei, bool& touched_end);

  SyntaxReader reader_;
  bool input_complete_ = true;
  bool strict_ = false;
  bool suspended_ = false;
  std::size_t resume_mark_ = 0;
  SmallVector<SyntaxObject, 10> operands_;
  std::size_t overwrite_ = 0;
  bool wrapped_ = false;
  std::optional<SyntaxBytes> operator_;
};

// Whether two objects are equal kind by kind, as the inline image check
// compares a key with its abbreviation.
bool syntax_objects_equal(const SyntaxObject& a, const SyntaxObject& b);

}  // namespace tovrin::syntax
