#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

// The byte cursor of the render-side syntax layer and the lexical classes of
// PDF: white space, delimiters and regular bytes.
namespace tovrin::syntax {

namespace detail {
constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (auto& c : t) c = 2;  // regular
  for (unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t[c] = 0;
  for (unsigned char c : std::string_view("()<>[]{}/%")) t[c] = 1;
  return t;
}
inline constexpr std::array<std::uint8_t, 256> char_classes = make_classes();
}  // namespace detail

constexpr bool is_whitespace(std::uint8_t c) { return detail::char_classes[c] == 0; }
constexpr bool is_delimiter(std::uint8_t c) { return detail::char_classes[c] == 1; }
constexpr bool is_regular(std::uint8_t c) { return detail::char_classes[c] == 2; }
constexpr bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
constexpr int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The skips of white space, comments and literal strings over one buffer,
// remembered for a reader that skips from many nearby positions: the
// rebuild scan tries a header at every digit and a dictionary at every
// "<<", inside comments and strings too, and each try skips what follows it
// (40,000 comment lines, or 40,000 unclosed strings, cost 40,000 times their
// length). A skip that reaches a line end some earlier skip passed jumps to
// where that one ended, and a comment read once is not read again; where a
// string ends is looked up in a summary of the buffer's parentheses made in
// one pass. So all the skips cost one pass.
class SkipMemo {
 public:
  explicit SkipMemo(ByteView data) : data_(data) {}
  // Whether the memo serves these bytes: its own, or a leading part of them
  // (a read bounded to end before some later object).
  bool covers(ByteView data) const {
    return data.data() == data_.data() && data.size() <= data_.size();
  }
  // Where white space and comments from `pos` end in the memo's first `size`
  // bytes: where they end in all of them, cut at `size`.
  std::size_t skip(std::size_t pos, std::size_t size);
  // Where the literal string whose "(" is at `pos` ends (past its ")") in the
  // memo's first `size` bytes, or nothing when it is still open there.
  std::optional<std::size_t> literal_string_end(std::size_t pos, std::size_t size);

 private:
  std::size_t skip(std::size_t pos);
  // The line end (or the end of the data) that closes the comment at `pos`.
  std::size_t comment_end(std::size_t pos);
  void summarise_parentheses();
  // The first block from `first` on whose lowest depth is at most `depth`.
  std::optional<std::size_t> first_block_reaching(std::size_t first, std::int64_t depth) const;

  ByteView data_;
  // From a line end a skip passed to where it ended: every line end inside
  // leads there.
  std::map<std::size_t, std::size_t> stretches_;
  // Runs of bytes without a line end, from a comment's start to its end.
  std::map<std::size_t, std::size_t> comments_;
  // The depth of parentheses before each byte counts every "(" and ")" not
  // escaped by a backslash (whether a byte is escaped does not depend on
  // where a string began). It is kept for blocks of bytes: the depth and
  // the escape at each block's start, and a tree of the blocks' lowest
  // depths.
  bool summarised_ = false;
  std::vector<std::int64_t> block_depth_;
  std::vector<std::uint8_t> block_escaped_;
  std::vector<std::int64_t> lowest_;
  std::size_t leaves_ = 0;
};

// A cursor over a byte slice. Every look at a byte at or past the end sets
// the sticky hit_end flag.
struct SyntaxReader {
  ByteView data;
  std::size_t position = 0;
  std::uint32_t depth = 0;
  bool hit_end = false;
  // Skips of white space and comments go through it when it covers `data`.
  SkipMemo* skips = nullptr;

  SyntaxReader() = default;
  explicit SyntaxReader(ByteView bytes, std::size_t at = 0) : data(bytes), position(at) {}

  bool at_end() {
    if (position >= data.size()) {
      hit_end = true;
      return true;
    }
    return false;
  }
  // The byte `ahead` bytes past the position, or nothing past the end.
  std::optional<std::uint8_t> peek(std::size_t ahead = 0) {
    if (position + ahead >= data.size()) {
      hit_end = true;
      return std::nullopt;
    }
    return data[position + ahead];
  }
  bool peek_is(std::uint8_t c, std::size_t ahead = 0) {
    auto b = peek(ahead);
    return b && *b == c;
  }
  // Whether the bytes at the position are `text` (the flag is set when the
  // data ends before they could all be compared).
  bool looking_at(std::string_view text) {
    if (position + text.size() > data.size()) {
      hit_end = true;
      const std::size_t have = position < data.size() ? data.size() - position : 0;
      return have >= text.size() && as_text(data.subspan(position, text.size())) == text;
    }
    return as_text(data.subspan(position, text.size())) == text;
  }
  bool take(std::string_view text) {
    if (!looking_at(text)) return false;
    position += text.size();
    return true;
  }
  std::size_t remaining() const { return position < data.size() ? data.size() - position : 0; }
  ByteView rest() const { return position < data.size() ? data.subspan(position) : ByteView(); }
};

// Skips white space and comments; a comment ends before the next CR or LF.
void syntax_skip_whitespace_and_comments(SyntaxReader& reader);
// Skips one comment at the position, if there is one.
void syntax_skip_comments(SyntaxReader& reader);
// Skips white space only.
void syntax_skip_whitespace(SyntaxReader& reader);

}  // namespace tovrin::syntax
