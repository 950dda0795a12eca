#pragma once

#include "engine/session_document_fwd.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// The objects of a page that can be selected, copied or moved together, as
// the text tools and the editor page name them.
namespace varnosta::engine {

struct PageObject {
  // 0 an item the editor added, 1 a text paragraph, 2 an image or form.
  std::uint8_t kind = 0;
  // The object's index within its kind: with the kind, what a move names.
  std::uint64_t key = 0;
  std::array<double, 4> box{};  // left, bottom, right, top in page space
};

// The page's added items, then its paragraphs, then its images and forms;
// "the document can't be read" without a parsed document, the selection's
// own refusal otherwise (above 10000 objects among them).
std::expected<std::vector<PageObject>, std::string> document_select_objects(const SessionDocument& document,
                                                                            std::uint64_t page_index);

}  // namespace varnosta::engine
