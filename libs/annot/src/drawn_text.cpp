/*
 * Picks the text that an annotation's subtype has drawn, reports the first character in it that
 * can't be drawn, and reads the opacities. Both jobs read direct entries of the comment's
 * dictionary and follow no references.
 */
#include "annot/drawn_text.hpp"

#include "annot/rich_text.hpp"
#include "entry_numbers.hpp"
#include "fonts/text_lines.hpp"
#include "fonts/thai_shaping.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

// Clamped to 0..1, so 1.7 reads as 1. A missing, non-numeric or infinite entry gives no value, and
// the caller's default applies.
std::optional<double> direct_finite(const pdf::CosDictionary& dict, std::string_view key) {
  return entry_numbers::finite_entry(dict, key, 0.0, 1.0);
}

}  // namespace

std::optional<std::string> text_entry(const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::CosString* s = value->as_string();
  if (s == nullptr) return std::nullopt;
  return pdf::decode_text_string(s->bytes);
}

std::optional<UndrawableText> annotation_texts_to_draw(const pdf::CosDictionary& comment) {
  const auto subtype = pdf::dict_get_name(comment, "Subtype");
  if (!subtype) return std::nullopt;
  std::optional<std::string> text;
  std::string_view label;
  bool free_text = false;
  if (*subtype == "FreeText") {
    text = text_entry(comment, "Contents");
    label = "the comment's text";
    free_text = true;
  } else if (*subtype == "Line") {
    // The key's presence decides, not its type: a VNMeasureValue that isn't a string gives no text
    // and doesn't fall back to the caption.
    if (comment.get("VNMeasureValue") != nullptr) {
      text = text_entry(comment, "VNMeasureValue");
      label = "the measurement label";
    } else {
      text = line_caption_text(comment);
      label = "the line's caption";
    }
  } else if (*subtype == "Polygon" || *subtype == "PolyLine") {
    text = text_entry(comment, "VNMeasureValue");
    label = "the measurement label";
  } else if (*subtype == "Stamp") {
    const pdf::CosObject* standard = comment.get("VNStamp");
    const bool is_standard = standard != nullptr && standard->as_boolean() != nullptr &&
                             *standard->as_boolean();
    // Other stamps leave `text` empty and so have nothing to report.
    if (is_standard || comment.get("VNPicture") != nullptr) {
      text = text_entry(comment, "VNByLine");
      label = "the stamp's \"By\" line";
    }
  } else if (*subtype == "Redact") {
    text = text_entry(comment, "OverlayText");
    label = "the redaction's overlay text";
  }
  if (!text) return std::nullopt;
  // Free text is checked by the line-based function; the other labels must fit WinAnsi.
  const std::optional<char32_t> c = free_text ? fonts::first_undrawable_char_in_lines(*text)
                                              : fonts::first_non_win_ansi_char(*text);
  if (!c) return std::nullopt;
  return UndrawableText{label, *c};
}

CommentOpacity annotation_opacity(const pdf::CosDictionary& comment) {
  CommentOpacity o;
  // Each opacity falls back to the one before it. CA 0.5 alone gives 0.5 three times; adding ca
  // 0.2 gives stroke 0.5, fill 0.2 and text 0.2.
  o.stroke = direct_finite(comment, "CA").value_or(1.0);
  o.fill = direct_finite(comment, "ca").value_or(o.stroke);
  o.text = direct_finite(comment, "VNTextOpacity").value_or(o.fill);
  return o;
}

}  // namespace varnosta::annot
