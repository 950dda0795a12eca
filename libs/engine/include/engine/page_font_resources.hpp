#pragma once

#include "engine/session_document_fwd.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The font programs a page embeds, for the text tools that offer them to
// the editor page or rewrite text in them.
namespace varnosta::engine {

struct PageFontProgram {
  // The key in the page's Font resources (ill-formed UTF-8 replaced).
  std::string resource_key;
  // The font's name after its last "+": a subset tag cut off.
  std::string base_name;
  // The whole name, subset tag included.
  std::string font_name;
  // The FontFile2 or FontFile3 program.
  std::vector<std::uint8_t> program;
  // Faces the engine adds of its own and does not offer; none are made yet,
  // so this stays false.
  bool skip = false;
};

// Examines the first 128 entries of the page's Font resources, in order;
// keeps programs while they add up to 32 MiB (one that does not fit is left
// out, a later smaller one may still be kept), all decoding sharing 64 MiB.
// Empty when the document is not parsed or the page does not exist.
std::vector<PageFontProgram> page_font_resources(const SessionDocument& document, std::uint64_t page_index);

}  // namespace varnosta::engine
