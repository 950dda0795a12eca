#pragma once

#include "tovrin/annotation_overrides.hpp"

#include "tovrin-syntax/syntax_context.hpp"
#include "tovrin-syntax/syntax_object.hpp"

#include <optional>
#include <vector>

namespace tovrin {

// What decides which of a page's annotations are drawn, for the raster and
// for the text read from the page alike.
struct AnnotationShowing {
  // Overrides of the hidden flags, by object number and generation; the
  // first entry that names an annotation decides for it.
  const std::vector<AnnotationVisibility>* visibility = nullptr;
  // The page as printed: an annotation set to print and not to be viewed
  // (Print and NoView on, Hidden off) is drawn, whether Annots refers to
  // it or holds it in place.
  bool printed_comments_shown = false;
  bool widgets_and_links_only = false;
};

// Whether the annotation `dict` (the Annots entry `id` when that entry is a
// reference) is drawn: an override listing it decides its flags; otherwise
// Hidden or NoView leaves it out, but for one the printed page shows. A
// pop-up, an annotation of an unknown kind marked Invisible and a reply
// that is not one of a group are never drawn.
bool annotation_shown(const syntax::SyntaxDict& dict, std::optional<syntax::ObjectId> id,
                      const AnnotationShowing& showing);

}  // namespace tovrin
