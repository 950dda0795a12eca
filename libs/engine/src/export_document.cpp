/*
 * Turns an open document into the bytes of an exported file. One collecting pass reads the page
 * objects, from a copy with stamp captions drawn in where there is one, and keeps three page lists
 * beside them: flagged, picture and unreadable. export_document runs that pass, adds the title and
 * language, hands the objects to one format's writer and returns the bytes with the page lists.
 * The helpers for language, title and copy permission only read the document, and collecting and
 * the language lookup return an empty result when no document is loaded.
 */
#include "engine/export_document.hpp"

#include "content/page_view_mapping.hpp"
#include "edit/export_objects.hpp"
#include "engine/display_copy.hpp"
#include "engine/edit_permissions.hpp"
#include "engine/session_document.hpp"
#include "export/text_outputs.hpp"
#include "pdf/text_string.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <iterator>

namespace varnosta::engine {

// Page geometry comes from the report, one mapping for each reported page in report order, while
// the objects come from the document itself. With no document loaded, the result is empty rather
// than an error, so a caller can't tell it from a document without objects.
CollectedObjects collect_document_objects(const SessionDocument& document, bool include_images,
                                          std::uint64_t size_bound) {
  CollectedObjects out;
  if (!document.document) return out;
  std::vector<content::PageViewMapping> mappings;
  mappings.reserve(document.report.pages.size());
  for (const auto& page : document.report.pages) {
    mappings.push_back({page.x0, page.y0, page.x1, page.y1, page.width, page.height,
                        static_cast<std::uint16_t>(page.rotation)});
  }
  // A stamp written with only its name shows its caption in the pages the
  // editor draws (the display copy); the records are read with it.
  AppearanceCache appearances;
  // No value here means the original document is read as it stands. The copy stays a local until
  // collecting has finished, because collect_page_objects is handed a reference to it.
  const std::optional<pdf::CosDocument> stamped = with_stamp_appearances(*document.document, appearances);
  edit::CollectedPageObjects collected =
      edit::collect_page_objects(stamped ? *stamped : *document.document, mappings, include_images, size_bound);
  out.pages = std::move(collected.pages);
  out.flagged_pages.reserve(collected.incomplete_pages.size());
  for (const std::uint64_t page : collected.incomplete_pages) {
    // The collector counts pages in 64 bits and the result keeps 32, so each list is converted
    // number by number instead of being moved as the page objects are.
    out.flagged_pages.push_back(static_cast<std::uint32_t>(page));
  }
  for (const std::uint64_t page : collected.picture_pages) out.picture_pages.push_back(static_cast<std::uint32_t>(page));
  for (const std::uint64_t page : collected.unreadable_pages) {
    out.unreadable_pages.push_back(static_cast<std::uint32_t>(page));
  }
  return out;
}

// Images are included and the size bound is the one export_document uses; the three page lists are
// dropped, so a caller that must report incomplete pages needs collect_document_objects instead.
std::vector<edit::ExportPageObject> collect_document_objects_default(const SessionDocument& document) {
  return collect_document_objects(document, true, 536870912).pages;
}

// Fills in the language alone, from the catalog's Lang entry. Each missing or wrongly typed step
// on the way (document, catalog, entry, string) ends in the view as it was constructed, so a
// damaged catalog never fails an export.
InitialView document_initial_view(const SessionDocument& document) {
  InitialView view;
  if (!document.document) return view;
  const pdf::CosDocument& d = *document.document;
  // Declared outside the call so that the object it receives lives as long as the catalog pointer
  // is used.
  pdf::SharedObject holder;
  const pdf::CosDictionary* catalog = pdf::resolve_to_dictionary(d, d.trailer().get("Root"), holder);
  if (catalog == nullptr) return view;
  const pdf::CosObject* lang = catalog->get("Lang");
  if (lang == nullptr) return view;
  // Lang may be an indirect reference, so it is resolved before its type is tested.
  const pdf::SharedObject value = pdf::resolve_object(d, *lang);
  const pdf::CosString* text = value->as_string();
  if (text == nullptr) return view;
  std::string decoded = pdf::decode_text_string(std::string_view(text->bytes));
  if (!decoded.empty()) view.language = std::move(decoded);
  return view;
}

// Without a loaded document the answer rests on how the file was opened: an encrypted one refuses
// copying, a plain one allows it. With a document, copying is allowed when it has no permissions
// record, when it was opened as owner, or when the copy bit is set.
bool document_allows_copying(const SessionDocument& document) {
  if (!document.document) return !document.opened_encrypted;
  const std::optional<DocumentPermissions> p = document_permissions(*document.document);
  return !p || p->owner || (p->flags & permit_copy) != 0;
}

// A title that is missing or blank gives way to the file name. Each trailing ".pdf" is removed, so
// "plan.pdf.pdf" becomes "plan"; the match is case-sensitive, so "plan.PDF" stays whole.
std::string export_title(const SessionDocument& document) {
  const std::optional<std::string>& title = document.report.title;
  if (title && !base::is_blank(*title)) return *title;
  std::string_view name = document.name;
  while (name.ends_with(".pdf")) name.remove_suffix(4);
  return std::string(name);
}

// The format number selects the writer. Objects, title and language are gathered before the
// switch, so the writers share one reading of the document.
std::expected<ExportOutput, exports::ExportError> export_document(const SessionDocument& document, ExportFormat format,
                                                                  const packages::ZipEntryWriter& write_entry) {
  // Formats 4 and 5, RTF and Markdown, are collected without images.
  const bool images = format != 4 && format != 5;
  CollectedObjects objects = collect_document_objects(document, images, 536870912);
  const std::string title = export_title(document);
  const std::optional<std::string> language = document_initial_view(document).language;
  // A view into language, which therefore has to stay alive and unchanged until the writer
  // returns.
  const std::optional<std::string_view> lang = language ? std::optional<std::string_view>(*language) : std::nullopt;
  // Starts out as an error, so a format number outside 0 to 5 passes through the default case and
  // is reported as not available.
  exports::ExportBytes bytes = std::unexpected(exports::export_not_available());
  std::vector<std::uint32_t> left_out;  // by the writer
  switch (format) {
    // The one writer that is handed left_out; for the other formats the list stays empty and the
    // flagged pages are the collector's alone.
    case 0: bytes = exports::write_docx(objects.pages, title, lang, write_entry, &left_out); break;
    case 1: bytes = exports::write_pptx(objects.pages, title, write_entry); break;
    case 2:
    case 3: bytes = exports::write_html(objects.pages, title, format == 2 ? 0 : 1, lang); break;
    case 4: {
      // This writer and the Markdown one return plain text with no error channel, so their text is
      // copied into bytes and counts as a success.
      const std::string rtf = exports::write_rtf(objects.pages);
      bytes = std::vector<std::uint8_t>(rtf.begin(), rtf.end());
      break;
    }
    case 5: {
      const std::string markdown = exports::write_markdown(objects.pages);
      bytes = std::vector<std::uint8_t>(markdown.begin(), markdown.end());
      break;
    }
    default: break;
  }
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::vector<std::uint32_t> flagged;
  // Joins the collector's pages with the writer's and keeps a page named by both once: {1, 4} and
  // {4, 6} give {1, 4, 6}. std::set_union needs both lists in ascending order.
  std::set_union(objects.flagged_pages.begin(), objects.flagged_pages.end(), left_out.begin(), left_out.end(),
                 std::back_inserter(flagged));
  return ExportOutput{std::move(*bytes), std::move(flagged), std::move(objects.picture_pages),
                      std::move(objects.unreadable_pages)};
}

}  // namespace varnosta::engine
