#pragma once

#include "edit/export_page_object.hpp"
#include "engine/session_document_fwd.hpp"
#include "export/writers.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// The engine session's export entry points: the page objects of a document,
// its declared language, its copy permission, and the export of the whole
// document to one of six outputs.
namespace varnosta::engine {

// Export kinds: 0 DOCX, 1 PPTX, 2 HTML with its style sheet, 3 HTML without
// it, 4 RTF, 5 Markdown.
using ExportFormat = std::uint8_t;

struct CollectedObjects {
  std::vector<edit::ExportPageObject> pages;
  // Zero-based indexes of pages whose extraction was incomplete.
  std::vector<std::uint32_t> flagged_pages;
  // Collected without images: the zero-based indexes of pages that show
  // pictures and hold no text, whose records are empty.
  std::vector<std::uint32_t> picture_pages;
  // The zero-based indexes of pages that show text of which none can be
  // read (no ToUnicode map): their records hold no text.
  std::vector<std::uint32_t> unreadable_pages;
};

// One record per page in page order; empty when the document has no parsed
// form. The flag and the bound are those of the page-object extraction.
CollectedObjects collect_document_objects(const SessionDocument& document, bool include_images,
                                          std::uint64_t size_bound);

// The same with images included and the bound 536870912 (512 MiB), the
// records only.
std::vector<edit::ExportPageObject> collect_document_objects_default(const SessionDocument& document);

// Of the catalog's initial view, what the exports read: the language.
struct InitialView {
  // The catalog's Lang as text; absent when it has none or it is empty, or
  // when the document is not parsed.
  std::optional<std::string> language;
};

InitialView document_initial_view(const SessionDocument& document);

// Whether the security settings allow copying text and images: always for
// a document opened without encryption or with its owner password. A
// document the editing layer could not parse is allowed when it was not
// encrypted.
bool document_allows_copying(const SessionDocument& document);

struct ExportOutput {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> flagged_pages;
  // The text-only outputs (RTF, Markdown): the pages that show pictures and
  // hold no text, of which the file carries nothing.
  std::vector<std::uint32_t> picture_pages;
  // The pages whose text shows and cannot be read, which every output lacks.
  std::vector<std::uint32_t> unreadable_pages;
};

// The document exported in that kind: the Info Title (when not blank) or the
// document's name without its trailing ".pdf"s as title, the catalog's
// language. Fails when a package cannot be written (the ZIP layer's error)
// or for an unknown kind. The packages' entries go through `write_entry`
// (the ZIP layer's own when empty).
std::expected<ExportOutput, exports::ExportError> export_document(const SessionDocument& document, ExportFormat format,
                                                                  const packages::ZipEntryWriter& write_entry = {});

// The title export_document gives.
std::string export_title(const SessionDocument& document);

}  // namespace varnosta::engine
