#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// How the text writers turn a run of text into shown strings: pieces of
// code bytes, each for one font resource.
namespace varnosta::edit {

struct EncodedPiece {
  // Shown between a Tc of `spacing` and a Tc that restores the line's own
  // character spacing (a variation selector's piece, with spacing 0).
  bool own_spacing = false;
  double spacing = 0;
  std::string font;   // the font resource name
  std::string bytes;  // the codes
  friend bool operator==(const EncodedPiece&, const EncodedPiece&) = default;
};

class TextPieceEncoder {
 public:
  virtual ~TextPieceEncoder() = default;
  // The pieces in text order; none when a character has no code in any of
  // the encoder's fonts.
  virtual std::optional<std::vector<EncodedPiece>> encode_pieces(std::string_view text) const = 0;
};

// The whole text in one font of the document or an embedded replacement
// font, as one piece without spacing of its own.
std::optional<std::vector<EncodedPiece>> encode_with_single_font(const fonts::PdfFont& font,
                                                                 std::string_view resource, std::string_view text);

class SingleFontEncoder final : public TextPieceEncoder {
 public:
  // Both are borrowed for the encoder's life.
  SingleFontEncoder(const fonts::PdfFont& font, std::string_view resource) : font_(font), resource_(resource) {}
  std::optional<std::vector<EncodedPiece>> encode_pieces(std::string_view text) const override {
    return encode_with_single_font(font_, resource_, text);
  }

 private:
  const fonts::PdfFont& font_;
  std::string resource_;
};

}  // namespace varnosta::edit
