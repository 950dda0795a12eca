#pragma once

#include "pdf/object.hpp"

#include <optional>
#include <string>
#include <string_view>

// Which text a comment's appearance draws, the first character of it that
// the standard fonts can't draw, and the three opacities of a comment.
namespace varnosta::annot {

// A character an appearance would draw as "?", with the description of the
// text it stands in ("the comment's text", "the measurement label", "the
// line's caption", "the stamp's \"By\" line", "the redaction's overlay text").
struct UndrawableText {
  std::string_view label;
  char32_t character = 0;
  friend bool operator==(const UndrawableText&, const UndrawableText&) = default;
};

std::optional<UndrawableText> annotation_texts_to_draw(const pdf::CosDictionary& comment);

// The decoded text of a direct String entry, or none.
std::optional<std::string> text_entry(const pdf::CosDictionary& dict, std::string_view key);

// Stroke (CA), fill (ca) and text (VNTextOpacity) opacity, each 0 to 1.
struct CommentOpacity {
  double stroke = 1;
  double fill = 1;
  double text = 1;
  friend bool operator==(const CommentOpacity&, const CommentOpacity&) = default;
};

CommentOpacity annotation_opacity(const pdf::CosDictionary& comment);

}  // namespace varnosta::annot
