#pragma once

#include "xfa/xml.hpp"

#include "base/siphash.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Textual expansion of `use` and `usehref` prototypes: the template element
// written again with everything each element inherits, and no references.
namespace varnosta::xfa::detail {

struct PrototypeExpander {
  PrototypeExpander(const XfaXmlDocument& document, std::size_t template_element,
                    std::uint64_t output_limit, std::uint64_t som_budget = 2000000,
                    std::uint64_t merge_budget = 64000000);

  std::string output;
  std::optional<std::string> error;
  const XfaXmlDocument& template_document;
  std::size_t template_element;
  std::unordered_map<std::size_t, std::optional<std::size_t>> prototype_cache;
  std::unordered_map<std::string, std::optional<std::size_t>, base::SipHasher> som_cache;
  std::optional<std::unordered_map<std::string, std::size_t, base::SipHasher>> id_index;
  std::uint64_t som_budget;
  std::uint64_t som_budget_start;
  std::unordered_map<std::size_t, std::uint64_t> in_progress;
  std::uint64_t output_limit;
  std::uint64_t merge_budget;
  std::uint64_t merge_budget_start;
  bool reference_names_nothing = false;
  bool reference_to_other_document = false;
  bool reference_loop_cut = false;
  bool chain_too_long = false;
};

// prefix ("" for the default namespace) -> URI, as declared in the output.
using OutputScope = std::vector<std::pair<std::string, std::string>>;

void resolve_prototypes(PrototypeExpander& expander, const std::vector<std::size_t>& group,
                        const OutputScope& parent_scope, std::uint32_t depth);
// Expands the template element into expander.output (or sets error).
void expand_template(PrototypeExpander& expander);

std::optional<std::size_t> parse_som_reference(PrototypeExpander& expander, std::string_view reference);
std::optional<std::size_t> find_by_id(PrototypeExpander& expander, std::string_view id);

void write_escaped(std::string_view text, bool attribute_mode, std::string& out);

}  // namespace varnosta::xfa::detail
