#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <string>

// The commands of varnosta-annot, shared with the tests that check what
// the appearance builder draws with outside tools.
namespace varnosta::annot_tool {

// One line per annotation: page (from 1), index in Annots, Subtype, Rect,
// whether AP holds N, and the first character the standard fonts can't
// draw with the label of its text.
std::string list_annotations(const pdf::CosDocument& document);

// The appearance the builder makes for one annotation (page from 1, index
// from 0): BBox, Matrix, the resource names and the decoded content, or
// "none".
std::expected<std::string, std::string> appearance_listing(const pdf::CosDocument& document,
                                                            std::uint64_t page,
                                                            std::uint64_t index);

// Every annotation the builder draws gets its stream as AP N (a new
// object); Rect takes the box where the builder grew it, and icons a 20 by
// 20 box at Rect's top-left. Answers the saved file and the number painted.
struct PaintResult {
  pdf::ByteBuffer file;
  std::uint64_t painted = 0;
};
std::expected<PaintResult, std::string> paint_annotations(pdf::CosDocument document);

// The guarded redraw of one comment (page from 1, index from 0), written
// as an incremental update; the refusal's text otherwise.
std::expected<pdf::ByteBuffer, std::string> redraw_comment(pdf::CosDocument document,
                                                           std::uint64_t page, std::uint64_t index);

}  // namespace varnosta::annot_tool
