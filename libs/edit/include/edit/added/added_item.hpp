#pragma once

#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// An added text box or image as its VNAdded record says it, and as the
// store takes it.
namespace varnosta::edit {

// Inherit occurs only among the per-paragraph alignments.
enum class TextAlign : std::uint8_t { Left = 0, Centre = 1, Right = 2, Justify = 3, Inherit = 4 };

// With the bold and italic flags, one of the twelve standard fonts: 0
// Helvetica, 1 Times, 2 Courier (the styled text of text edits reads any
// other value as Courier).
using StandardFamily = std::uint8_t;
namespace standard_family {
inline constexpr StandardFamily helvetica = 0;
inline constexpr StandardFamily times = 1;
inline constexpr StandardFamily courier = 2;
}  // namespace standard_family

// The colour exactly as the user chose it, beside the RGB colour: a gray
// level (the first value) or four CMYK values.
struct ExactColour {
  enum class Kind : std::uint8_t { None = 0, Gray = 1, Cmyk = 2 };
  Kind kind = Kind::None;
  std::array<double, 4> values{};
  friend bool operator==(const ExactColour&, const ExactColour&) = default;
};

struct AddedText {
  ExactColour exact_colour;
  std::string text;                 // paragraphs separated by line feeds
  std::vector<std::uint8_t> aligns;  // per paragraph, TextAlign values
  std::array<double, 4> rect{};     // x0 y0 x1 y1, display space
  double size = 12;
  std::array<double, 3> colour{0, 0, 0};
  double char_spacing = 0;
  bool bold = false;
  bool italic = false;
  StandardFamily family = standard_family::helvetica;
  TextAlign align = TextAlign::Left;
  friend bool operator==(const AddedText&, const AddedText&) = default;
};

struct AddedImage {
  std::array<double, 4> rect{};
  std::array<double, 4> crop{};  // left bottom right top fractions
  pdf::CosObjectId image;
  std::uint8_t quarter_turns = 0;  // counter-clockwise
  bool flip_horizontal = false;
  bool flip_vertical = false;
  friend bool operator==(const AddedImage&, const AddedImage&) = default;
};

// One added item. A store ignores the common fields (page and stream); a
// reader fills them.
struct AddedItem {
  std::variant<AddedText, AddedImage> content;
  std::uint64_t page_index = 0;
  pdf::CosObjectId stream;

  bool is_image() const { return std::holds_alternative<AddedImage>(content); }
  const AddedText* text() const { return std::get_if<AddedText>(&content); }
  const AddedImage* image() const { return std::get_if<AddedImage>(&content); }
  AddedText* text() { return std::get_if<AddedText>(&content); }
  AddedImage* image() { return std::get_if<AddedImage>(&content); }
  friend bool operator==(const AddedItem&, const AddedItem&) = default;
};

}  // namespace varnosta::edit
