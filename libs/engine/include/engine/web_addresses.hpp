#pragma once

#include "annot/links.hpp"
#include "engine/engine_error.hpp"
#include "engine/session_document_fwd.hpp"
#include "render/extracted_page_text.hpp"
#include "render/inspect/page_view_mapping.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The web addresses a page shows in its text, for "Create links" requests
// that give no address of their own: each address found on one line of
// text becomes one request with the rectangle its glyphs cover.
namespace varnosta::engine {

struct EditAction;

// The most addresses one page gives.
inline constexpr std::size_t web_addresses_per_page_limit = 2000;

// The address a word of page text names and the bytes of the word it
// takes: "http://" and "https://" addresses as written, "www." ones with
// "http://" in front; punctuation around the word is left out. Nothing for
// any other word.
struct WordAddress {
  std::string address;
  std::size_t start = 0;   // byte offset in the word
  std::size_t length = 0;  // bytes of the word that the address covers
  friend bool operator==(const WordAddress&, const WordAddress&) = default;
};
std::optional<WordAddress> web_address_in_word(std::string_view word);

// The addresses of one page's extracted text, in reading order, each with
// the rectangle (default user space) that its glyphs cover on its line.
std::vector<annot::WebLinkRequest> find_web_addresses(const render::ExtractedPageText& text,
                                                      const render::PageViewMapping& mapping,
                                                      std::uint64_t page);

// Replaces every request of the action (and of the batches it holds) whose
// address is empty by the addresses the page's text shows: all of the
// page's when the request gives no rectangle, else those lying mostly
// inside its rectangles. Addresses that a link of the page already covers
// are left out. A page whose text cannot be read gives none.
std::expected<void, EngineError> fill_web_addresses_from_text(const SessionDocument& document, EditAction& action);

}  // namespace varnosta::engine
