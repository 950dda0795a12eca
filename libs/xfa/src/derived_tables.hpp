#pragma once

#include "xfa/template_model.hpp"
#include "xfa/xml.hpp"

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnosta::xfa::detail {

// 0 page number, 1 page count, 2 not a page-number script.
std::uint8_t classify_page_number_script(std::string_view script, bool is_formcalc);
bool is_layout_call(std::string_view expression, std::string_view name);
void collect_page_number_fields(const std::vector<TemplateItem>& items,
                                std::vector<std::pair<std::string, std::uint8_t>>& out,
                                std::uint32_t depth);
void collect_embed_names(const std::vector<TemplateItem>& items, std::set<std::string>& out,
                         std::uint32_t depth);

// Presence, access and caption texts of the form packet onto the template.
void apply_form_packet_state(std::vector<TemplateItem>& items, const XfaXmlDocument& form,
                             std::size_t form_element, std::uint32_t depth);

}  // namespace varnosta::xfa::detail
