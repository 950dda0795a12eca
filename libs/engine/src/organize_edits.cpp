/*
 * Carries out one edit action on the working document: a switch on the action's kind sends it to
 * the page, outline, attachment, metadata or data import functions, and their errors come back as
 * EngineError. Simple kinds are forwarded straight from the switch, while those that open a second
 * file, report unread objects or depend on batch state go through a helper above it. The helpers
 * share BatchContext, which carries notices, renamed fields, the XFA packet record and script
 * messages from one action to the next. The outer optional of the result says whether the kind is
 * handled here at all; the inner expected says how the edit went.
 */
#include "organize_edits.hpp"

#include "engine/annotation_identity.hpp"
#include "engine/form_refresh.hpp"
#include "engine/import_data.hpp"
#include "engine/nested_batch.hpp"
#include "engine/runner_steps.hpp"
#include "engine/source_documents.hpp"

#include "a11y/structure_headings.hpp"
#include "organize/attachments.hpp"
#include "organize/comments.hpp"
#include "organize/delete_pages.hpp"
#include "organize/import_pages.hpp"
#include "organize/xmp.hpp"
#include "organize/page_order.hpp"
#include "organize/page_tree.hpp"
#include "forms/exchange/import.hpp"
#include "xfa/xfa_form.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::engine {
namespace {

using Result = std::expected<void, EngineError>;

// The success value is dropped, so this suits only calls whose result is of no further use.
// Helpers that need the value, such as the list of unread objects, test the result themselves.
template <typename T>
Result pages_result(organize::OrganizeResult<T> result) {
  if (!result) return std::unexpected(EngineError::organize(std::move(result.error())));
  return {};
}

// Outline functions have their own error type, so their errors are wrapped by EngineError::outline
// instead of EngineError::organize. A bookmark call in the switch must therefore go through this
// one.
template <typename T>
Result outline_result(organize::OutlineResult<T> result) {
  if (!result) return std::unexpected(EngineError::outline(std::move(result.error())));
  return {};
}

// The tree's headings as outline entries; an empty list is the outline
// builder's refusal.
Result bookmarks_from_structure(pdf::CosDocument& working) {
  auto found = a11y::headings_from_structure_tree(working);
  // The heading reader's error is plain text, so it is joined to the closing words and returned as
  // a refusal. Nothing has been written to the document at this point.
  if (!found)
    return std::unexpected(EngineError::refused(found.error() + "; the document was not changed"));
  std::vector<a11y::StructureHeading> headings = std::move(*found);
  std::vector<organize::BookmarkHeading> items;
  items.reserve(headings.size());
  for (a11y::StructureHeading& h : headings) {
    // The title is moved out, which is fine because the headings are not read again. Page, element
    // and level are passed on as the structure tree gave them, in the same order.
    items.push_back({std::nullopt, std::move(h.title), h.page_index, h.element, h.level});
  }
  return outline_result(organize::bookmarks_from_document(working, items));
}

Result refuse(std::string text) {
  return std::unexpected(EngineError::refused(std::move(text)));
}

// What a copy of pages could not read and left out, told by the name of
// the file it came from (none for the document's own pages).
void tell_unread(const std::vector<pdf::UnreadObject>& unread, std::string_view source_name,
                 BatchContext& context) {
  // Each object gets its own notice. With the source name "a.pdf" the notice reads "a.pdf: "
  // followed by the message; with an empty name it is the message alone.
  for (const pdf::UnreadObject& u : unread) {
    context.notices.push_back(source_name.empty()
                                  ? pdf::unread_object_message(u)
                                  : fmt::format("{}: {}", source_name, pdf::unread_object_message(u)));
  }
}

Result duplicate_pages(pdf::CosDocument& working, const DuplicatePages& action,
                       BatchContext& context) {
  // This test has to come before the copy, since the message promises an unchanged document.
  if (!context.applied_marks.empty()) {
    return refuse(
        "a batch that applies redactions can't also copy pages: the copies can't be checked "
        "against the marks; the document was not changed");
  }
  auto copied = organize::duplicate_pages(working, action.pages, action.position);
  // The error is wrapped by hand because the success value, the list of unread objects, is needed
  // on the next line.
  if (!copied) return std::unexpected(EngineError::organize(std::move(copied.error())));
  tell_unread(*copied, {}, context);
  return {};
}

Result replace_pages(pdf::CosDocument& working, const ReplacePages& action, BatchContext& context) {
  auto source = open_page_source(action.source_name, action.source, working);
  // open_page_source already gives an EngineError, so it is passed on as it is, without the
  // organize wrapping used for the replacement below.
  if (!source) return std::unexpected(std::move(source.error()));
  // The first page list refers to the working document and the second to the source; swapping them
  // would still look plausible at the call.
  auto replaced = organize::replace_pages(working, action.pages, *source, action.source_pages);
  if (!replaced) return std::unexpected(EngineError::organize(std::move(replaced.error())));
  tell_unread(*replaced, action.source_name, context);
  return {};
}

Result insert_pages(pdf::CosDocument& working, const InsertPages& action, BatchContext& context) {
  auto source = open_page_source(action.source_name, action.source, working);
  if (!source) return std::unexpected(std::move(source.error()));
  std::vector<std::uint64_t> pages;
  // Without a list, every page of the source is taken, numbered from zero: a count of 3 gives 0,
  // 1, 2. A given list is kept in its own order, repeats included, and an empty one is not the
  // same as none: it stays empty and goes to import_pages like that.
  if (action.source_pages) {
    pages.assign(action.source_pages->begin(), action.source_pages->end());
  } else {
    auto count = organize::page_count(*source);
    if (!count) return std::unexpected(EngineError::organize(std::move(count.error())));
    for (std::uint64_t i = 0; i < *count; ++i) pages.push_back(i);
  }
  auto imported = organize::import_pages(working, *source, file_stem_or_name(action.source_name), pages,
                                         action.position, action.keep_field_names);
  if (!imported) return std::unexpected(EngineError::organize(std::move(imported.error())));
  // A page whose content could not be read would come in blank; what else
  // could not be read came as nothing, and is told.
  if (auto kept = organize::refuse_lost_content(imported->unread); !kept) {
    // Returning here, ahead of the notices and the renamed fields, means a refused import leaves
    // no trace of itself in the context.
    return std::unexpected(EngineError::organize(std::move(kept.error())));
  }
  tell_unread(imported->unread, action.source_name, context);
  // The list describes the latest successful insert only, so the former pairs go first. An insert
  // that fails returns earlier and leaves them standing. Each pair is the old name, then the new
  // one.
  context.imported_names.clear();
  for (organize::RenamedField& field : imported->renamed_fields) {
    context.imported_names.emplace_back(std::move(field.old_name), std::move(field.new_name));
  }
  return {};
}

Result attach_file(pdf::CosDocument& working, const AttachFile& action, const BatchContext& context) {
  // The page, position and replace option of the record are not used: the
  // file goes into the document's attachment list.
  const pdf::SharedBuffer& contents = action.contents;
  // Null contents leave the span empty, so the file is attached with zero bytes rather than
  // refused here.
  std::span<const std::uint8_t> data;
  if (contents) data = std::span<const std::uint8_t>(contents->data(), contents->size());
  // The optional views below borrow their text from the action and the context, both of which
  // outlive the call. An absent value stays nullopt and so remains distinct from an empty string.
  std::optional<std::string_view> description;
  if (action.description) description = *action.description;
  std::optional<std::string_view> mime;
  if (action.options.mime_type) mime = *action.options.mime_type;
  std::optional<std::string_view> date;
  // The date comes from the batch, not from a clock read here; without one, add_attachment is
  // given none.
  if (context.modification_date) date = *context.modification_date;
  return pages_result(organize::add_attachment(working, action.file_name, data, description, mime, date));
}

// The comments of a PDF, page by page; none is the exchange's "nothing in
// the file matches this document".
Result import_pdf_comments(pdf::CosDocument& working, const pdf::CosDocument& source) {
  auto imported = organize::import_comments(working, source);
  if (!imported) return std::unexpected(EngineError::organize(std::move(imported.error())));
  // An import that succeeds but adds nothing is turned into an error, so the user is not told of a
  // success that changed nothing.
  if (*imported == 0) {
    return std::unexpected(
        EngineError::form_data(forms::ExchangeError{forms::ExchangeErrorKind::NothingMatches, {}, {}}));
  }
  return {};
}

// "%PDF-" lying wholly within the first 1024 bytes.
bool holds_pdf_marker(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view marker = "%PDF-";
  // Taking the smaller of the size and 1024 keeps the view inside a short buffer. In a longer one
  // the marker can start at offset 1019 at the latest, because its five bytes must end within the
  // 1024.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 1024));
  return head.find(marker) != std::string_view::npos;
}

// The names, quoted, the first twenty of them.
std::string quoted_names(const std::vector<std::string>& names) {
  // Keeps a notice readable when many names fail. With 23 names the text is twenty quoted names
  // followed by " and 3 more"; with exactly twenty there is no ending.
  constexpr std::size_t named = 20;
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < named; ++i) {
    // The names can come from the imported file, so they are escaped before they become part of a
    // notice.
    list += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", escape_notice_text(names[i]));
  }
  if (names.size() > named) list += fmt::format(" and {} more", names.size() - named);
  return list;
}

// At most five of the import's warnings, each its own notice; then the
// names whose values were not placed: those that match no field (a name
// spelt otherwise than the form has it, say) and those whose field refused
// the value, each list its own notice.
void add_import_warnings(pdf::CosDocument& document, const forms::ImportSummary& summary) {
  // Warnings past the fifth are dropped without a count, unlike the name lists below, which say
  // how many more there are.
  const std::size_t shown = std::min<std::size_t>(summary.warnings.size(), 5);
  for (std::size_t i = 0; i < shown; ++i) pdf::add_document_notice(document, escape_notice_text(summary.warnings[i]));
  // The wording follows the count. One name gives "1 name in the imported data matches no field of
  // this form, so its value was not placed"; two give "2 names", "match" and "their values were".
  // An empty list gives no notice.
  if (const std::size_t n = summary.unmatched_fields.size(); n > 0) {
    pdf::add_document_notice(
        document, fmt::format("{} name{} in the imported data {} no field of this form, so {} "
                              "not placed: {}",
                              n, n == 1 ? "" : "s", n == 1 ? "matches" : "match",
                              n == 1 ? "its value was" : "their values were",
                              quoted_names(summary.unmatched_fields)));
  }
  // Here the field exists but did not accept its value, for example "2 fields did not take the
  // value the imported data gave them", followed by the names.
  if (const std::size_t n = summary.refused_fields.size(); n > 0) {
    pdf::add_document_notice(
        document, fmt::format("{} field{} did not take the value the imported data gave {}: {}", n,
                              n == 1 ? "" : "s", n == 1 ? "it" : "them",
                              quoted_names(summary.refused_fields)));
  }
}

// Form data through the exchange; when it refuses a file that holds a PDF
// header further in, the comments of that PDF instead.
Result exchange_or_pdf(pdf::CosDocument& working, const ImportData& action, std::span<const std::uint8_t> bytes) {
  // The exchange goes first, and its success is final even if some names were not placed; those
  // only become notices. Its error is kept, as it may still be the answer after the PDF attempt.
  auto exchanged = forms::exchange_fdf(working, bytes);
  if (exchanged) {
    add_import_warnings(working, *exchanged);
    return {};
  }
  // Without a marker there is no PDF to try, so the exchange's own error stands.
  if (bytes.size() < 5 || !holds_pdf_marker(bytes)) {
    return std::unexpected(EngineError::form_data(std::move(exchanged.error())));
  }
  // The shared buffer is handed over here, not the span. It can't be null at this point:
  // import_data turns null contents into an empty span, and that has already returned above.
  auto source = open_comment_source(action.contents);
  if (!source) {
    // Only a PDF that is there but can't be used is its own answer; one
    // that doesn't read was no PDF after all.
    if (source.error().kind == SourceOpenErrorKind::Message) {
      return std::unexpected(EngineError::form_data(std::move(exchanged.error())));
    }
    return std::unexpected(source_error_with_name(std::move(source), action.file_name).error());
  }
  return import_pdf_comments(working, *source);
}

// XFA data replaces the form's data; the form and its fields then follow
// the data.
Result import_xfa_data(pdf::CosDocument& working, std::string_view text, BatchContext& context) {
  std::optional<std::string_view> root;
  // The view borrows the name held by the form in the context. It is used only by the import just
  // below, before the form is refreshed. With no form, or a root without a name, the import gets
  // no root name.
  if (context.xfa_form && context.xfa_form->root.properties.name) root = *context.xfa_form->root.properties.name;
  auto imported =
      xfa_import_error(xfa::import_data_file(working, text, root, writer_record_packet(context.xfa_writer)));
  if (!imported) return std::unexpected(std::move(imported.error()));
  // Records the packet the import returned, by number and generation. A later XFA import in the
  // same batch hands this record back through writer_record_packet.
  context.xfa_writer = {1, imported->packet.number, imported->packet.generation};
  // These warnings go to the script messages, all of them, not to the document's notices as the
  // exchange's do.
  for (std::string& warning : imported->warnings) context.script_lists.messages.push_back(std::move(warning));
  context.script_lists.console.push_back(fmt::format("Imported XFA data: {} node(s)", imported->imported_elements));
  // The refresh decides the outcome: if it fails, the action fails, even though the data import
  // itself went through.
  return refresh_form_after_data_change(working, context, true);
}

// ImportData: a PDF gives its comments; anything else is form data for the
// exchange, except XML that an XFA form takes as its own data.
Result import_data(pdf::CosDocument& working, const ImportData& action, BatchContext& context) {
  // Null contents are handled as a file of zero bytes. The buffer is static so that the span made
  // from it always has storage behind it.
  static const pdf::ByteBuffer no_bytes;
  const std::span<const std::uint8_t> bytes = action.contents ? std::span(*action.contents) : std::span(no_bytes);
  constexpr std::string_view pdf_marker = "%PDF-";
  // The size is tested first because std::equal would otherwise read past the end of a shorter
  // buffer. Only a marker at the very start counts here; one further in is considered after the
  // data has been tried as form data.
  if (bytes.size() >= pdf_marker.size() && std::equal(pdf_marker.begin(), pdf_marker.end(), bytes.begin())) {
    auto source = source_error_with_name(open_comment_source(action.contents), action.file_name);
    if (!source) return std::unexpected(std::move(source.error()));
    return import_pdf_comments(working, *source);
  }
  auto packets = xfa::read_xfa_packets(working);
  // Packets that can't be read, are absent or hold empty text all count as no XFA, so the import
  // goes on as for an ordinary form instead of failing.
  const bool has_xfa = packets && *packets && !(*packets)->text.empty();
  const ImportDataKind kind = classify_import_data(has_xfa, bytes);
  if (const auto* not_text = std::get_if<NotText>(&kind)) {
    // Bytes that are not text can still be a PDF with something in front of its header. Only when
    // no marker is found does the classifier's message become the refusal.
    if (bytes.size() < 5 || !holds_pdf_marker(bytes)) return std::unexpected(EngineError::refused(not_text->message));
    return exchange_or_pdf(working, action, bytes);
  }
  // The pointer test guards the read of the text. A candidate that is_xfa_data_xml turns down
  // falls through to the exchange.
  if (const auto* text = std::get_if<XfaDataCandidate>(&kind); text != nullptr && is_xfa_data_xml(text->text)) {
    return import_xfa_data(working, text->text, context);
  }
  return exchange_or_pdf(working, action, bytes);
}

// PasteComments: the copied comments onto the page, under names made fresh
// for this paste.
Result paste_comments(pdf::CosDocument& working, const PasteComments& action, BatchContext& context) {
  const AnnotationIdentity identity = new_annotation_identity(context);
  auto pasted = forms::paste_comments(working, action.xfdf, action.page, identity.name, action.offset);
  if (!pasted) return std::unexpected(EngineError::form_data(std::move(pasted.error())));
  // Tested before the warnings are added, so a paste that brought no comments is refused without
  // leaving notices.
  if (pasted->comments_added == 0) return std::unexpected(EngineError::refused("the clipboard holds no comments"));
  add_import_warnings(working, *pasted);
  return {};
}

}  // namespace

// Each case dereferences get_if without a null test, relying on kind() to agree with the type the
// action holds. A new case must name the type that belongs to its kind.
std::optional<Result> run_organize_edit(pdf::CosDocument& working, const EditAction& action,
                                        BatchContext& context) {
  namespace org = organize;
  switch (action.kind()) {
    case EditKind::InsertBlankPage: {
      const auto& a = *action.get_if<InsertBlankPage>();
      return pages_result(org::insert_blank_page(working, a.position, a.width, a.height));
    }
    case EditKind::DuplicatePages:
      return duplicate_pages(working, *action.get_if<DuplicatePages>(), context);
    case EditKind::ReplacePages:
      return replace_pages(working, *action.get_if<ReplacePages>(), context);
    case EditKind::InsertPages:
      return insert_pages(working, *action.get_if<InsertPages>(), context);
    case EditKind::SetMetadata: {
      const auto& a = *action.get_if<SetMetadata>();
      return pages_result(org::set_document_metadata(working, a.key, a.value));
    }
    case EditKind::RemoveConformanceIdentification:
      // The flag picks one standard per action: true removes the PDF/X identification, false the
      // PDF/A one. Removing both takes two actions.
      return pages_result(org::remove_conformance_identification(
          working, action.get_if<RemoveConformanceIdentification>()->pdfx ? org::ConformanceStandard::PdfX
                                                                           : org::ConformanceStandard::PdfA));
    case EditKind::AttachFile:
      return attach_file(working, *action.get_if<AttachFile>(), context);
    case EditKind::DeleteAttachment:
      return pages_result(org::delete_attachment(working, action.get_if<DeleteAttachment>()->key));
    case EditKind::EditAttachmentDescription: {
      const auto& a = *action.get_if<EditAttachmentDescription>();
      // No description is passed on as nullopt, so the callee can tell it from an empty one.
      std::optional<std::string_view> description;
      if (a.description) description = *a.description;
      return pages_result(org::edit_attachment_description(working, a.key, description));
    }
    case EditKind::RotatePages: {
      const auto& a = *action.get_if<RotatePages>();
      return pages_result(org::rotate_pages(working, a.pages, a.angle));
    }
    case EditKind::DeletePages:
      return pages_result(org::delete_pages(working, action.get_if<DeletePages>()->pages));
    case EditKind::MovePages: {
      const auto& a = *action.get_if<MovePages>();
      return pages_result(org::move_pages(working, a.pages, a.target));
    }
    case EditKind::ReversePages:
      return pages_result(org::reverse_pages(working, action.get_if<ReversePages>()->pages));
    case EditKind::SetPageBoxes: {
      const auto& a = *action.get_if<SetPageBoxes>();
      return pages_result(org::set_page_boxes(working, a.pages, a.box, a.change));
    }
    case EditKind::SetPageTransitions: {
      const auto& a = *action.get_if<SetPageTransitions>();
      return pages_result(org::set_page_transitions(working, a.pages, a.transition));
    }
    case EditKind::AddBookmark: {
      const auto& a = *action.get_if<AddBookmark>();
      // From here to the structure bookmarks, the cases edit the outline and so use
      // outline_result.
      return outline_result(org::add_bookmark(working, a.parent, a.position, a.title, a.page, a.left, a.top));
    }
    case EditKind::RenameBookmark: {
      const auto& a = *action.get_if<RenameBookmark>();
      return outline_result(org::rename_bookmark(working, a.bookmark, a.title));
    }
    case EditKind::DeleteBookmark:
      return outline_result(org::delete_bookmark(working, action.get_if<DeleteBookmark>()->bookmark));
    case EditKind::MoveBookmark: {
      const auto& a = *action.get_if<MoveBookmark>();
      return outline_result(org::move_bookmark(working, a.bookmark, a.parent, a.position));
    }
    case EditKind::SetBookmarkDestination: {
      const auto& a = *action.get_if<SetBookmarkDestination>();
      return outline_result(org::set_bookmark_destination(working, a.bookmark, a.page));
    }
    case EditKind::SetBookmarkColour: {
      const auto& a = *action.get_if<SetBookmarkColour>();
      return outline_result(org::set_bookmark_colour(working, a.bookmark, a.colour));
    }
    case EditKind::SetBookmarkStyle: {
      const auto& a = *action.get_if<SetBookmarkStyle>();
      return outline_result(org::set_bookmark_style(working, a.bookmark, a.bold, a.italic));
    }
    case EditKind::ImportBookmarks: {
      const auto& a = *action.get_if<ImportBookmarks>();
      return outline_result(org::import_bookmarks(working, a.parent, a.items, a.position, a.replace));
    }
    case EditKind::BookmarksFromStructure:
      return bookmarks_from_structure(working);
    case EditKind::NumberPages: {
      const auto& a = *action.get_if<NumberPages>();
      return pages_result(
          org::set_page_labels(working, a.first_page, a.last_page, a.style, a.prefix, a.first_number));
    }
    case EditKind::SetInitialView:
      return pages_result(org::set_initial_view(working, action.get_if<SetInitialView>()->view));
    case EditKind::ImportData:
      return import_data(working, *action.get_if<ImportData>(), context);
    case EditKind::PasteComments:
      return paste_comments(working, *action.get_if<PasteComments>(), context);
    // Tells the caller that the kind is not handled here, which is not an error. Because of this
    // default the compiler need not warn about a missing case, so a new kind without one ends up
    // here silently.
    default:
      return std::nullopt;
  }
}

}  // namespace varnosta::engine
