#pragma once

#include "engine/info_keys.hpp"
#include "render/inspect/inspection_report.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"
#include "render/text_extractor.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The parts of a document's summary that a commit refreshes itself.
namespace varnosta::engine {

inline constexpr std::size_t custom_property_limit = 256;
inline constexpr std::size_t print_usage_entry_limit = 1024;
inline constexpr std::size_t print_usage_item_budget = 65536;

// One key's Info text (else its XMP property), trimmed; absent when empty.
std::optional<std::string> read_info_string(const pdf::CosDocument& document, std::string_view key);

// Title, Author, Subject, Keywords, Creator and Producer, in this order.
std::array<std::optional<std::string>, 6> read_info_strings(const pdf::CosDocument& document);

// Puts the six texts into the report's Title ... Producer; with
// `only_missing`, only where the report has none.
void take_info_strings(render::InspectionReport& report, const std::array<std::optional<std::string>, 6>& info,
                       bool only_missing = false);
// The report's text of info_keys[i].
const std::optional<std::string>& info_text(const render::InspectionReport& report, std::size_t i);

// The custom properties of the trailer's Info dictionary: at most 256
// pairs, none without a dictionary.
std::vector<std::pair<std::string, std::string>> read_custom_properties(
    const pdf::CosDocument& document);

// The (usage key, state key) pairs a print usage reads.
using UsageCategories = std::vector<std::pair<std::string_view, std::string_view>>;
// Adds the pair of View, Print or Export unless it is listed already.
void add_usage_category(UsageCategories& list, std::string_view name);
bool category_listed(const UsageCategories& list, std::string_view usage_key);

// The layer print states of the groups: absent unless the default
// configuration's AS array holds a print usage.
render::LayerPrintStates print_layer_states(
    const pdf::CosDocument& document, std::span<const render::LayerInfo> groups);

// Push buttons without a value whose dictionary, or one of whose widgets,
// carries VNXfaClick get an empty text value.
void mark_xfa_click_buttons(const pdf::CosDocument& document, std::vector<forms::FormField>& fields);

// Updates each field record of the summary from the field of the same
// name (the first of that name).
void refresh_form_values(std::span<const forms::FormField> fields,
                         std::vector<render::FormFieldInfo>& records);

}  // namespace varnosta::engine
