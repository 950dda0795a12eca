/*
 * Turns an error kind and its detail code into the text shown to a user. The kind selects one of
 * the tables below, and the detail is the index into it, so a table's order is the meaning of its
 * codes. Kinds without a table have a fixed text and ignore the detail.
 */
#include "tovrin-jbig2/jbig2_error.hpp"

#include <array>
#include <string_view>

namespace tovrin::jbig2 {

namespace {

// Reordering entries or inserting one before the end changes the text of existing codes. The
// stated size must match the entries too: a larger one would leave empty texts at the end.
constexpr std::array<std::string_view, 5> header_texts = {
    "invalid JBIG2 file header", "reserved bits must be zero", "missing page information segment",
    "page height unknown with no stripe segments", "page has zero width or height"};
constexpr std::array<std::string_view, 5> segment_texts = {
    "unknown or reserved segment type", "invalid referred-to segment count",
    "segment refers to larger segment number", "missing end marker for unknown-length region",
    "missing required pattern dictionary"};
constexpr std::array<std::string_view, 6> huffman_texts = {
    "invalid Huffman code",           "invalid Huffman table selection", "not enough referred Huffman tables",
    "unexpected out-of-band value",   "conflicting Huffman codes",       "Huffman prefix length too large"};
constexpr std::array<std::string_view, 4> region_texts = {
    "invalid combination operator", "invalid dimension value", "invalid MMR-encoded data",
    "gray-scale value exceeds pattern count"};
constexpr std::array<std::string_view, 2> template_texts = {"invalid template value",
                                                            "invalid adaptive template pixel location"};
constexpr std::array<std::string_view, 7> symbol_texts = {
    "no symbols available",         "symbol dictionary contains too many symbols",
    "symbol ID out of range",       "unexpected out-of-band value",
    "invalid symbol encountered",   "strip delta overflow",
    "too many symbol instances"};
constexpr std::array<std::string_view, 10> limit_texts = {
    "overflow in bitmap dimension computation",
    "overflow in grid dimension computation",
    "overflow in placement coordinate computation",
    "overflow in reference offset computation",
    "overflow in index computation",
    "too many symbols in a dictionary or referred to",
    "the segments retain too many bitmaps",
    "too many segments or references in a stream",
    "a stream asks for too much decoding work",
    "a bitmap is larger than the decoder holds"};

// N comes from the array passed in, so each table gets its own bound. With the two template texts,
// code 1 gives the second, while code 5 gives the first.
template <std::size_t N>
std::string pick(const std::array<std::string_view, N>& texts, std::uint8_t code) {
  // A code outside the group's table is the decoder's own mistake; it reads
  // as the group's first kind rather than as nothing.
  return std::string(texts[code < N ? code : 0]);
}

}  // namespace

// The same detail reads differently under each kind: 2 is "invalid MMR-encoded data" for Region
// but "missing page information segment" for Header.
std::string jbig2_error_display(Jbig2ErrorKind kind, std::uint8_t detail) {
  switch (kind) {
    case Jbig2ErrorKind::UnexpectedEnd:
      return "unexpected end of input";
    case Jbig2ErrorKind::Header:
      return pick(header_texts, detail);
    case Jbig2ErrorKind::Segment:
      return pick(segment_texts, detail);
    case Jbig2ErrorKind::Huffman:
      return pick(huffman_texts, detail);
    case Jbig2ErrorKind::Region:
      return pick(region_texts, detail);
    case Jbig2ErrorKind::Template:
      return pick(template_texts, detail);
    case Jbig2ErrorKind::Symbol:
      return pick(symbol_texts, detail);
    case Jbig2ErrorKind::Limit:
      return pick(limit_texts, detail);
    case Jbig2ErrorKind::Unsupported:
      return "unsupported feature";
  }
  // Reached just for a kind value that matches no case, so the function still returns a text.
  return "unsupported feature";
}

}  // namespace tovrin::jbig2
