#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnosta::packages {

// A colour of the RTF colour table.
struct RtfColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const RtfColour&, const RtfColour&) = default;
};

enum class RtfVerticalPosition : std::uint8_t {
  Normal = 0,
  Superscript = 1,
  Subscript = 2,
};

// One piece of text with one look.
struct RtfRun {
  std::string text;  // UTF-8
  std::optional<std::string> font;
  std::optional<std::uint32_t> size;  // half-points, the value of \fs
  std::optional<RtfColour> colour;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  RtfVerticalPosition vertical_position = RtfVerticalPosition::Normal;
  // \rtlch: the run reads right to left (Hebrew, Arabic); its size and
  // emphasis are written for complex scripts too (\afs, \ab, \ai), which
  // Word and LibreOffice set such letters in.
  bool right_to_left = false;
};

}  // namespace varnosta::packages
