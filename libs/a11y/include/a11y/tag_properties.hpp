#pragma once

#include "a11y/structure_tree.hpp"
#include "a11y/tagging_errors.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// "Set alternate text" and "Change tag properties": a figure's Alt, and one
// of seven properties of any reachable tag (its type, title, actual text,
// alternate text, language, a table's summary, a header cell's scope; the
// last two in the element's attribute objects owned by Table).
namespace varnosta::a11y {

enum class TagProperty : std::uint8_t { Type, Title, ActualText, AlternateText, Language, Summary, Scope };

// Property texts longer than this are refused; tag types longer than 127
// bytes too.
inline constexpr std::size_t tag_property_text_limit = 65536;
inline constexpr std::size_t tag_type_length_limit = 127;

std::expected<void, FigureTagError> set_alternate_text(pdf::CosDocument& document, pdf::CosObjectId element,
                                                       const std::optional<std::string>& text);

// `property` is the code 0 to 6 of TagProperty.
std::expected<void, TaggingError> set_table_summary_scope(pdf::CosDocument& document,
                                                          pdf::CosObjectId element, std::uint8_t property,
                                                          const std::optional<std::string>& text);

using TableAttributeEntries = std::vector<std::pair<AttributeEntry, std::optional<pdf::CosDictionary>>>;

// The entries without the Table dictionaries that hold nothing but O.
TableAttributeEntries drop_owner_only_attributes(TableAttributeEntries entries);

// Stores the entries as the element's A.
pdf::PdfResult<void> write_attribute_entries(pdf::CosDocument& document, pdf::CosObjectId element,
                                             const std::vector<AttributeEntry>& entries, bool was_array);

}  // namespace varnosta::a11y
