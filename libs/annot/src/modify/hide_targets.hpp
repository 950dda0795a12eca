// Hide actions (and a form field list) that name annotations an edit removes.
#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_ties.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>
#include <optional>
#include <span>

namespace varnosta::annot {

// The actions seen during one cleaning, so that an action several holders
// share, or a Next chain that loops, is walked once.
struct HideCleaning {
  const ObjectIdSet& gone;
  ObjectIdSet seen;
  // Annotations cleaned with their pages, which the form's field tree
  // lists again.
  ObjectIdSet annotations;
  // When given, every id the walk weighs goes in here as well: a walk with
  // nothing gone changes nothing and gathers every id its actions could
  // stop naming (and a few more, such as the actions' own objects).
  ObjectIdSet* weighed = nullptr;

  bool goes(pdf::CosObjectId id) {
    if (weighed != nullptr) weighed->insert(id);
    return gone.contains(id);
  }
};

// The annotation dictionary with `gone` taken out of the targets (T) of
// the Hide actions of its A and AA, and of the actions that follow them
// through Next; nothing when none of them names one. A target list that
// loses every entry stays an empty list, so the action hides nothing.
// Actions held in objects of their own are stored again.
std::expected<std::optional<pdf::CosDictionary>, AnnotationError> without_hidden_targets(
    pdf::CosDocument& document, const pdf::CosDictionary& annotation, HideCleaning& cleaning);

// The same for the actions of the document itself: the catalog's
// OpenAction and AA, every page's AA, the outline items' actions and the
// document scripts of the name tree. Pages are given in order, each once.
std::expected<void, AnnotationError> drop_hidden_targets_from_document(pdf::CosDocument& document,
                                                                      std::span<const pdf::CosObjectId> pages,
                                                                      HideCleaning& cleaning);

// The same for the actions (A and AA) of the annotation stored under `id`.
std::expected<void, AnnotationError> drop_hidden_targets_of(pdf::CosDocument& document,
                                                            pdf::CosObjectId id,
                                                            HideCleaning& cleaning);

// After annotations left their pages: those of `removed` that no page
// lists any more stop being named by the Hide actions of the annotations
// the pages list by reference and of the document (as above).
std::expected<void, AnnotationError> drop_hidden_removed(pdf::CosDocument& document, const ObjectIdSet& removed);

}  // namespace varnosta::annot
