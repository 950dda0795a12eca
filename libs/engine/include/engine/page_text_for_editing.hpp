#pragma once

#include "edit/text_model.hpp"
#include "engine/session_document_fwd.hpp"

#include <cstdint>
#include <vector>

// The text of one page as the editor's text tools read it: the page's text
// lines, and the paragraphs grouped from them for editing, whose `lines` and
// `rows` point into the lines.
namespace varnosta::engine {

// The page's lines (from 0); empty when the document is not parsed, the
// page does not exist or its text cannot be read.
std::vector<edit::TextLine> document_page_text_blocks(const SessionDocument& document,
                                                      std::uint64_t page_index);

// The page's paragraphs in the engine's reading order, grouped as the
// paragraph edits group them, so that an index into this list names the
// paragraph those edits address; empty like the lines.
std::vector<edit::TextParagraph> page_text_for_editing(const SessionDocument& document,
                                                       std::uint64_t page_index);

// Both at once, the paragraphs grouped from the lines given.
struct PageTextForEditing {
  std::vector<edit::TextLine> lines;
  std::vector<edit::TextParagraph> paragraphs;
};
PageTextForEditing page_text_and_paragraphs(const SessionDocument& document, std::uint64_t page_index);

}  // namespace varnosta::engine
