/*
 * Supplies byte views, a word search over them, and a value that either points at outside bytes or
 * holds its own. The owned() functions pick inline or vector storage by length, and bytes() turns
 * the stored form back into one view, on which text, size and comparison rest. Equality therefore
 * depends on content, not on storage.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace tovrin::syntax {

using ByteView = std::span<const std::uint8_t>;

inline std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The first position at or after `from` where `word` occurs in `data`.
// (Searched through memchr, which reads only up to what it finds.)
inline std::optional<std::size_t> find_word(ByteView data, std::size_t from, std::string_view word) {
  if (word.empty()) return from <= data.size() ? std::optional<std::size_t>(from) : std::nullopt;
  const auto first = static_cast<unsigned char>(word[0]);
  while (from + word.size() <= data.size()) {
    // The window holds only starts where the whole word fits: 10 bytes, a 3-letter word and from =
    // 2 give 6 candidates, 2 to 7, so memcmp stays inside the data.
    const void* hit = std::memchr(data.data() + from, first, data.size() - word.size() + 1 - from);
    if (hit == nullptr) return std::nullopt;
    const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
    if (std::memcmp(data.data() + at, word.data(), word.size()) == 0) return at;
    // Advances one byte, not the word's length, since a match may overlap a failed try: "aab" in
    // "aaab" fails at 0 and is found at 1.
    from = at + 1;
  }
  return std::nullopt;
}

// The bytes of a name or a string: a view of the file when nothing had to be
// decoded, otherwise owned, inside the value for up to 23 bytes.
class SyntaxBytes {
 public:
  static constexpr std::size_t inline_capacity = 23;

  SyntaxBytes() = default;
  // Copies nothing, so the bytes must outlive this value and its copies.
  static SyntaxBytes borrowed(ByteView bytes) {
    SyntaxBytes b;
    b.storage_ = bytes;
    return b;
  }
  static SyntaxBytes owned(ByteView bytes) {
    SyntaxBytes b;
    if (bytes.size() <= inline_capacity) {
      Inline small;
      small.size = static_cast<std::uint8_t>(bytes.size());
      if (!bytes.empty()) std::memcpy(small.data.data(), bytes.data(), bytes.size());
      b.storage_ = small;
    } else {
      b.storage_ = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    return b;
  }
  static SyntaxBytes owned(std::vector<std::uint8_t>&& bytes) {
    if (bytes.size() <= inline_capacity) return owned(ByteView(bytes));
    SyntaxBytes b;
    b.storage_ = std::move(bytes);
    return b;
  }

  // An inline value's view points into this object, so it must not outlast it.
  ByteView bytes() const {
    switch (storage_.index()) {
      case 0:
        return std::get<0>(storage_);
      case 1: {
        const Inline& small = std::get<1>(storage_);
        return ByteView(small.data.data(), small.size);
      }
      default:
        return std::get<2>(storage_);
    }
  }
  std::string_view text() const { return as_text(bytes()); }
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return size() == 0; }
  bool is_borrowed() const { return storage_.index() == 0; }
  bool is_inline() const { return storage_.index() == 1; }

  bool operator==(std::string_view other) const { return text() == other; }
  friend bool operator==(const SyntaxBytes& a, const SyntaxBytes& b) { return a.text() == b.text(); }

 private:
  struct Inline {
    std::uint8_t size = 0;
    std::array<std::uint8_t, inline_capacity> data{};
  };
  // The order matters: bytes(), is_borrowed() and is_inline() test the index, and a default value
  // is an empty borrowed view.
  std::variant<ByteView, Inline, std::vector<std::uint8_t>> storage_;
};

}  // namespace tovrin::syntax
