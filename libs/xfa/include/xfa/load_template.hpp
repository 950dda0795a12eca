#pragma once

#include "xfa/template_model.hpp"
#include "xfa/xfa_error.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::xfa {

struct LoadedTemplate {
  XfaForm form;
  std::vector<std::string> warnings;  // in the order they arose
};

// Loads the template of an XDP text (or of an element that holds the
// template element as itself or as a direct child): prototypes resolved, the
// form packet's state applied, the derived tables filled.
std::expected<LoadedTemplate, XfaError> load_template(std::string_view text);

// The expanded text of the template element, or nothing when no element
// uses a prototype; with the warnings expansion gave. Fails as load_template
// does before expansion.
struct ExpandedTemplate {
  std::optional<std::string> text;
  std::optional<std::string> error;
  std::string original;  // the template element as written  // the resolver's message when it gave up
  std::vector<std::string> warnings;
};
std::expected<ExpandedTemplate, XfaError> expand_template_text(std::string_view text);

}  // namespace varnosta::xfa
