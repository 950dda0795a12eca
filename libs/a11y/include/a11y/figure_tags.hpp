#pragma once

#include "a11y/tagging_errors.hpp"
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>

// Figure tags: finding one by its object id, and "Mark figure as
// decorative".
namespace varnosta::a11y {

// A copy of the element's dictionary when its S resolves to Figure through
// the role map; the element need not be reachable from the root.
std::expected<pdf::CosDictionary, FigureTagError> load_figure_element(const pdf::CosDocument& document,
                                                                      pdf::CosObjectId element);

// The figure's marked content on its page becomes artifact content, its
// place in the page's parent-tree entry null, and its parent's K loses it.
// Only the MCIDs numbered on the figure's page are rewritten; content the
// figure lists on other pages stays as it is. A figure whose page is not
// in a page list cut short at `limits` is refused: its content would stay
// marked as the figure's.
std::expected<void, FigureTagError> mark_figure_decorative(
    pdf::CosDocument& document, pdf::CosObjectId element,
    const content::PageListLimits& limits = {});

}  // namespace varnosta::a11y
