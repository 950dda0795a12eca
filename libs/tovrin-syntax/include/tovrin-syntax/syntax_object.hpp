#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"
#include "tovrin-syntax/syntax_context.hpp"

#include <cstdint>
#include <memory>
#include <variant>

// The object model of the render-side syntax layer: small values, and views
// of the file bytes with the context they were read in.
namespace tovrin::syntax {

struct DictIndexBlock;

// An integer (signed 64 bits) or a real (double), kept apart as written.
struct SyntaxNumber {
  std::variant<std::int64_t, double> value;

  bool is_integer() const { return value.index() == 0; }
  std::int64_t integer() const { return std::get<0>(value); }
  double real() const { return std::get<1>(value); }
  double as_double() const {
    return is_integer() ? static_cast<double>(integer()) : real();
  }
  friend bool operator==(const SyntaxNumber&, const SyntaxNumber&) = default;
};

// The bytes of a name after its slash, escapes decoded.
struct SyntaxName {
  SyntaxBytes bytes;
  std::string_view text() const { return bytes.text(); }
  bool operator==(std::string_view other) const { return bytes == other; }
  friend bool operator==(const SyntaxName& a, const SyntaxName& b) { return a.bytes == b.bytes; }
};

// The bytes of a string, decoded (and decrypted where that applies).
struct SyntaxString {
  SyntaxBytes bytes;
  std::string_view text() const { return bytes.text(); }
  friend bool operator==(const SyntaxString& a, const SyntaxString& b) { return a.bytes == b.bytes; }
};

// An array: its context and a view of the bytes between its brackets; the
// elements are parsed when it is iterated.
struct SyntaxArray {
  SyntaxContext context;
  ByteView body;
};

// What a dictionary shares between its copies: its context, the bytes from
// "<<" through ">>" (for an inline image, from its first key through "ID"),
// and the block of its key index.
struct SyntaxDictRep {
  SyntaxContext context;
  ByteView bytes;
  bool inline_image = false;
  std::shared_ptr<DictIndexBlock> index;
};

// A shared, read-only dictionary. The default value holds nothing: it stands
// for a missing dictionary and answers absent for every key.
class SyntaxDict {
 public:
  SyntaxDict() = default;
  explicit SyntaxDict(std::shared_ptr<const SyntaxDictRep> rep) : rep_(std::move(rep)) {}

  bool is_empty_handle() const { return rep_ == nullptr; }
  const SyntaxContext& context() const;
  ByteView bytes() const { return rep_ ? rep_->bytes : ByteView(); }
  bool is_inline_image() const { return rep_ && rep_->inline_image; }
  const std::shared_ptr<const SyntaxDictRep>& rep() const { return rep_; }
  // Whether both handles share one index block (one parse, or a cache hit).
  bool shares_index_with(const SyntaxDict& other) const {
    return rep_ && other.rep_ && rep_->index == other.rep_->index;
  }

 private:
  std::shared_ptr<const SyntaxDictRep> rep_;
};

// A stream: its dictionary and a view of its stored (still encoded) data.
struct SyntaxStream {
  SyntaxDict dict;
  ByteView data;
};

enum class SyntaxKind : std::uint8_t { Null, Boolean, Number, String, Name, Dict, Array, Stream };

// A tagged value; the order of the alternatives is the order of the kinds.
struct SyntaxObject {
  std::variant<std::monostate, bool, SyntaxNumber, SyntaxString, SyntaxName, SyntaxDict,
               SyntaxArray, SyntaxStream>
      value;

  SyntaxKind kind() const { return static_cast<SyntaxKind>(value.index()); }
  bool is_null() const { return value.index() == 0; }
  const bool* as_bool() const { return std::get_if<bool>(&value); }
  const SyntaxNumber* as_number() const { return std::get_if<SyntaxNumber>(&value); }
  const SyntaxString* as_string() const { return std::get_if<SyntaxString>(&value); }
  const SyntaxName* as_name() const { return std::get_if<SyntaxName>(&value); }
  const SyntaxDict* as_dict() const { return std::get_if<SyntaxDict>(&value); }
  const SyntaxArray* as_array() const { return std::get_if<SyntaxArray>(&value); }
  const SyntaxStream* as_stream() const { return std::get_if<SyntaxStream>(&value); }
};

// Four doubles with x0 <= x1 and y0 <= y1.
struct SyntaxRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const SyntaxRect&, const SyntaxRect&) = default;
};

}  // namespace tovrin::syntax
