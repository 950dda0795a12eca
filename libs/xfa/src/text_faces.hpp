#pragma once

#include "xfa/layout_state.hpp"
#include "xfa/page_item.hpp"

#include "fonts/script_runs.hpp"
#include "fonts/sfnt_font.hpp"
#include "pdf/document.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The built-in faces that draw the characters of a laid-out form's text
// that the standard fonts cannot (Cyrillic, Greek, CJK...): chosen per
// character, embedded once for the whole form with codes for exactly the
// characters it draws.
namespace varnosta::xfa {

struct EmbeddedTextFace {
  std::string resource;  // the name the pages give it
  pdf::CosObjectId font;
  std::unordered_map<char32_t, std::uint16_t> codes;  // two-byte codes
};

class TextFaces {
 public:
  TextFaces();

  // Embeds the faces that the pages' text runs need; a face that cannot be
  // embedded leaves its characters to the standard fonts, with a warning.
  void embed_for(pdf::CosDocument& document, const std::vector<LaidOutPage>& pages,
                 std::vector<std::string>& warnings);

  // One piece of a run, drawn with the standard font (no face) or a face.
  struct Piece {
    std::optional<std::size_t> face;
    std::string text;
  };
  // The run cut where the font changes; one standard piece for a run whose
  // text the standard fonts draw whole.
  std::vector<Piece> pieces(const TextRun& run) const;

  // The embedded face that draws the whole of a widget's value and
  // choices, when they hold characters the standard fonts lack.
  std::optional<std::size_t> widget_face(const WidgetRecord& widget) const;

  const std::vector<EmbeddedTextFace>& embedded() const { return embedded_; }

 private:
  // The candidate that draws the character in a family and weight, if any.
  std::optional<std::size_t> candidate_for(std::uint8_t family, bool bold, char32_t c) const;
  // The candidate that draws every character of the texts, if one does.
  std::optional<std::size_t> candidate_for_all(std::uint8_t family, bool bold,
                                               const std::vector<std::string_view>& texts) const;

  std::vector<fonts::BuiltinFace> candidates_;
  std::vector<std::optional<fonts::SfntFont>> parsed_;
  std::size_t fallbacks_ = 0;  // the first candidate past the four family faces
  std::vector<std::optional<std::size_t>> embedded_of_;  // candidate -> embedded face
  std::vector<EmbeddedTextFace> embedded_;
};

}  // namespace varnosta::xfa
