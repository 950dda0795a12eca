/*
 * Reads a PDF into memory, opens it, works out one view mapping per page and passes them all to
 * the engine's collector in a single call.
 */
#pragma once

// The export records of a whole PDF file as the engine collects them: the
// file opened without a password, each page seen at its display size and
// rotation.
#include "content/pages.hpp"
#include "edit/export_objects.hpp"
#include "pdf/open_document.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace bench {

// Gives nullopt only when the document does not open. `images` is handed straight to the
// collector.
inline std::optional<varnosta::edit::CollectedPageObjects> export_records(const std::filesystem::path& source,
                                                                          bool images) {
  using namespace varnosta;
  std::ifstream in(source, std::ios::binary);
  // The extra parentheses around the first iterator stop the line from being parsed as a function
  // declaration. An unreadable file simply gives an empty buffer, which open_document then has to
  // judge.
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  // Filled in the order of list_pages, one entry per page: the box corners, then the display size,
  // then the rotation.
  std::vector<content::PageViewMapping> mappings;
  for (const content::PageEntry& page : content::list_pages(*document)) {
    const content::Rect box = content::page_box(page.dictionary, *document);
    const auto [width, height] = content::page_display_size(page.dictionary, *document);
    mappings.push_back({static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
                        static_cast<float>(box.y1), static_cast<float>(width), static_cast<float>(height),
                        static_cast<std::uint16_t>(content::page_rotation(page.dictionary, *document))});
  }
  return edit::collect_page_objects(*document, mappings, images, edit::export_image_output_allowance);
}

}  // namespace bench
