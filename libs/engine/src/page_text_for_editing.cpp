/*
 * Reads a page's text lines and groups them into paragraphs for editing; a missing document or a
 * page that can't be read gives empty lists, so a caller can't tell a failure from a page without
 * text.
 */
#include "engine/page_text_for_editing.hpp"
#include "engine/session_document.hpp"

#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"

namespace varnosta::engine {

std::vector<edit::TextLine> document_page_text_blocks(const SessionDocument& document,
                                                      std::uint64_t page_index) {
  if (!document.document) return {};
  auto lines = edit::page_text_blocks(*document.document, page_index);
  if (!lines) return {};
  return std::move(*lines);
}

std::vector<edit::TextParagraph> page_text_for_editing(const SessionDocument& document,
                                                       std::uint64_t page_index) {
  return page_text_and_paragraphs(document, page_index).paragraphs;
}

PageTextForEditing page_text_and_paragraphs(const SessionDocument& document, std::uint64_t page_index) {
  PageTextForEditing out;
  out.lines = document_page_text_blocks(document, page_index);
  // The same grouping as the paragraph edits' cache (regroup_page_text).
  if (!out.lines.empty()) {
    // Lines that are not empty also prove that document.document is set, which the dereference
    // here needs.
    out.paragraphs = edit::group_text_runs(out.lines, true,
                                           edit::paragraph_rulings(*document.document, page_index));
  }
  return out;
}

}  // namespace varnosta::engine
