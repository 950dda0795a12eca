#pragma once

#include "a11y/tagging_errors.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>

// Figure tags: finding one by its object id.
namespace varnosta::a11y {

// A copy of the element's dictionary when its S resolves to Figure through
// the role map; the element need not be reachable from the root.
std::expected<pdf::CosDictionary, FigureTagError> load_figure_element(const pdf::CosDocument& document,
                                                                      pdf::CosObjectId element);

}  // namespace varnosta::a11y
