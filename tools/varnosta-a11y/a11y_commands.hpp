#pragma once

#include "pdf/document.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

// The listings of varnosta-a11y, each the text the tool prints; a refusal
// is the tagger's own text.
namespace varnosta::a11y_tool {

// One JSON object a line per reachable indirect structure element, in walk
// order: {"id", "S", "role", "depth", "page", "parent", "mcids"}, ids as
// "N G R" (null when none).
std::string tree_listing(const pdf::CosDocument& document);

// "keys K ..." (the parent tree's keys as they stand) and "next N" (the
// first free key), or the parent tree's refusal.
std::expected<std::string, std::string> parent_tree_listing(const pdf::CosDocument& document);

// The scan of one page (from 1): "operations N", then "text START END" and
// "painted START END" lines, or the page's refusal.
std::expected<std::string, std::string> scan_listing(const pdf::CosDocument& document,
                                                     std::size_t page_number);

// One line per text object: page (from 1), MCID, size, segments,
// characters, bold, letters and tag; then "body SIZE BOLD". Or the refusal.
std::expected<std::string, std::string> measure_listing(const pdf::CosDocument& document);

// Tags the document in place: "pages N", "paragraphs N", "headings N", or
// the refusal (the document then unchanged).
std::expected<std::string, std::string> auto_tag_command(pdf::CosDocument& document);

// The edits, each changing the document in place and giving what the tool
// prints, or the refusal's text (the document then unchanged).
// "widgets N": the widgets tagged.
std::expected<std::string, std::string> tag_fields_command(pdf::CosDocument& document);
// The figure and alternate-text edits take the object number alone; its
// generation is the one the file records.
std::expected<std::string, std::string> decorative_command(pdf::CosDocument& document, std::uint32_t number);
std::expected<std::string, std::string> artifact_command(pdf::CosDocument& document, pdf::CosObjectId tag);
std::expected<std::string, std::string> alt_command(pdf::CosDocument& document, std::uint32_t number,
                                                    const std::optional<std::string>& text);
std::expected<std::string, std::string> property_command(pdf::CosDocument& document, pdf::CosObjectId tag,
                                                         std::uint8_t code, const std::optional<std::string>& text);
// "retyped N": the elements the dissolve retyped.
std::expected<std::string, std::string> dissolve_command(pdf::CosDocument& document, pdf::CosObjectId table);
std::expected<std::string, std::string> move_command(pdf::CosDocument& document, pdf::CosObjectId tag,
                                                     pdf::CosObjectId target, bool after);

// One JSON object a line per MCID of the page (from 1), in MCID order:
// {"mcid", "text"}; or "the document has no page N".
std::expected<std::string, std::string> mcid_text_listing(const pdf::CosDocument& document,
                                                          std::size_t page_number);
// One JSON object a line per heading: {"title", "page" (from 1), "element"
// ("N G R" or null), "level"}.
std::expected<std::string, std::string> headings_listing(const pdf::CosDocument& document);

}  // namespace varnosta::a11y_tool
