#include "engine/run_edit_batch.hpp"

#include "added_item_edits.hpp"
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "annot/info.hpp"
#include "base/secure.hpp"
#include "colour_edits.hpp"
#include "comment_creation_edits.hpp"
#include "comment_link_edits.hpp"
#include "content/annotation_appearance.hpp"
#include "content/pages.hpp"
#include "edit/fix_hairlines.hpp"
#include "edit/flatten.hpp"
#include "edit/font_asset_policy.hpp"
#include "edit/group_move.hpp"
#include "edit/grouped_text.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "engine/edit_permissions.hpp"
#include "engine/form_script_steps.hpp"
#include "engine/history_label.hpp"
#include "engine/nested_batch.hpp"
#include "engine/protection_checks.hpp"
#include "engine/runner_steps.hpp"
#include "engine/scan_images.hpp"
#include "engine/xfa_removal.hpp"
#include "form_field_edits.hpp"
#include "forms/calculation_order.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/value_appearances.hpp"
#include "measure_model_edits.hpp"
#include "organize_edits.hpp"
#include "page_content_edits.hpp"
#include "page_mark_edits.hpp"
#include "pdf/apply_security.hpp"
#include "pdf/encryption_request.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "redact/apply.hpp"
#include "redact/hidden_info.hpp"
#include "redact/marks.hpp"
#include "tag_edit_results.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/xfa_kind.hpp"

#include "pdf/document.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <unordered_set>

namespace varnosta::engine {
namespace {

std::expected<void, EngineError> refuse(std::string text) {
  return std::unexpected(EngineError::refused(std::move(text)));
}

base::SecureBytes secure_text(std::string_view text) {
  return base::SecureBytes(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The selection's keys as the group move names them; a kind past the
// five the listing gives names nothing and is refused.
std::expected<void, EngineError> move_objects_edit(pdf::CosDocument& working, const MoveObjects& action) {
  std::vector<edit::ObjectKey> keys;
  keys.reserve(action.objects.size());
  for (const edit::SelectedObject& object : action.objects) {
    if (object.kind > 4) {
      return std::unexpected(EngineError::edit(
          edit::EditError::with_message("a selected object no longer exists; select the objects again")));
    }
    keys.push_back({static_cast<edit::ObjectKind>(object.kind), object.index});
  }
  if (auto moved = edit::move_objects(working, action.page, keys, action.offset[0], action.offset[1]); !moved) {
    return std::unexpected(EngineError::edit(std::move(moved.error())));
  }
  return {};
}

// An annotation the author set not to print: one that shows on screen
// (neither Hidden nor NoView) without the Print flag. Flattening draws it
// into its page as it draws every shown one, where it prints; the answer
// says so. Widgets and comments are told apart.
struct UnprintedAnnotation {
  pdf::CosObjectId id;
  std::uint64_t page = 0;
  std::string subtype;
};

// Whether the comment answers another (IRT, unless RT is Group): it goes
// with that one, undrawn.
bool is_reply_comment(const pdf::CosDictionary& dict) {
  const pdf::CosObject* irt = dict.get("IRT");
  const pdf::CosObject* rt = dict.get("RT");
  return irt != nullptr && irt->as_reference() != nullptr &&
         (rt == nullptr || !rt->is_name("Group"));
}

// The annotations of the pages that show without printing and that the
// flattening takes (widgets with form fields; markup comments, or Fill &
// Sign items only, by the scope; never a reply), each once.
std::vector<UnprintedAnnotation> unprinted_annotations(const pdf::CosDocument& working,
                                                       edit::FlattenScope scope, bool form_fields) {
  std::vector<UnprintedAnnotation> found;
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> seen;
  const std::vector<pdf::CosObjectId> pages = content::list_page_ids(working);
  for (std::uint64_t page = 0; page < pages.size(); ++page) {
    for (const pdf::CosObject& entry : annot::page_annotation_refs(working, pages[page])) {
      const pdf::CosObjectId* id = entry.as_reference();
      if (id == nullptr) continue;
      const pdf::SharedObject object = pdf::get_object(working, id->number, id->generation);
      const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
      if (dict == nullptr || !content::annotation_shown(*dict) || content::annotation_prints(*dict))
        continue;
      const std::string subtype(pdf::dict_get_name(*dict, "Subtype").value_or(""));
      const bool taken =
          subtype == "Widget" ? form_fields && scope != edit::FlattenScope::FillAndSign
          : subtype == "Popup" || subtype == "Link" || is_reply_comment(*dict) ? false
          : scope == edit::FlattenScope::Comments ? annot::is_markup_subtype(subtype)
          : scope == edit::FlattenScope::FillAndSign
              ? annot::classify_annotation_kind(working, *dict)
              : false;
      if (!taken || !seen.insert(*id).second) continue;
      found.push_back({*id, page, subtype});
    }
  }
  return found;
}

// The notes of the annotations set not to print that the flattening drew
// (those no longer listed by their page), widgets and comments apart: "2
// form field widget(s) set not to print were drawn into the page, so they
// now print: page 1, page 3"; "1 comment(s) set not to print were drawn
// into the page, so they now print: page 2 (FreeText)", the first ten
// named.
std::vector<std::string> drawn_unprinted_notices(const pdf::CosDocument& working,
                                                 const std::vector<UnprintedAnnotation>& before) {
  if (before.empty()) return {};
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> listed;
  const std::vector<pdf::CosObjectId> pages = content::list_page_ids(working);
  for (const pdf::CosObjectId& page : pages) {
    for (const pdf::CosObject& entry : annot::page_annotation_refs(working, page)) {
      if (const pdf::CosObjectId* id = entry.as_reference()) listed.insert(*id);
    }
  }
  constexpr std::size_t named = 10;
  std::vector<std::string> out;
  for (const bool widgets : {true, false}) {
    std::size_t drawn = 0;
    std::string list;
    for (const UnprintedAnnotation& a : before) {
      if ((a.subtype == "Widget") != widgets || listed.contains(a.id)) continue;
      if (drawn < named) {
        list += drawn == 0 ? "" : ", ";
        list += widgets ? fmt::format("page {}", a.page + 1)
                        : fmt::format("page {} ({})", a.page + 1,
                                      a.subtype.empty() ? "no subtype" : a.subtype);
      }
      ++drawn;
    }
    if (drawn == 0) continue;
    if (drawn > named) list += fmt::format(" and {} more", drawn - named);
    out.push_back(
        fmt::format("{} {}(s) set not to print were drawn into the page, so they now print: {}",
                    drawn, widgets ? "form field widget" : "comment", list));
  }
  return out;
}

// The check boxes and radio groups whose value says another state than
// their widgets show: viewers draw the widgets' states, and so does the
// flattening, and the value goes with the field. "2 button field(s) were
// flattened as their widgets showed them, not as their values said: pick
// (value B, shown A), agree (value Yes, shown Off)", the first ten named.
std::optional<std::string> disagreeing_buttons_notice(const pdf::CosDocument& working) {
  constexpr std::size_t named = 10;
  std::vector<std::string> found;
  for (const forms::FormField& field : forms::read_form_fields(working).fields) {
    if (field.kind != forms::FieldKind::CheckBox && field.kind != forms::FieldKind::RadioButton)
      continue;
    const std::string value =
        field.values.empty() || field.values[0].empty() ? "Off" : field.values[0];
    std::vector<std::string> shown;
    bool states = false;
    bool agrees = true;
    bool value_shown = value == "Off";
    for (const forms::FieldWidget& widget : field.widgets) {
      if (!widget.appearance_state || widget.hidden) continue;
      states = true;
      const std::string& state = *widget.appearance_state;
      if (state == "Off") continue;
      if (state == value) {
        value_shown = true;
      } else {
        agrees = false;
      }
      if (std::find(shown.begin(), shown.end(), state) == shown.end()) shown.push_back(state);
    }
    if (!states || (agrees && value_shown)) continue;
    found.push_back(fmt::format("{} (value {}, shown {})", field.full_name, value,
                                shown.empty() ? "Off" : fmt::format("{}", fmt::join(shown, " "))));
  }
  if (found.empty()) return std::nullopt;
  std::string list;
  for (std::size_t i = 0; i < found.size() && i < named; ++i)
    list += (i == 0 ? "" : ", ") + found[i];
  if (found.size() > named) list += fmt::format(" and {} more", found.size() - named);
  return fmt::format(
      "{} button field(s) were flattened as their widgets showed them, not as their values said: "
      "{}",
      found.size(), list);
}

// Every page flattened; with form fields, an XFA form that has a static
// form loses its XFA, a dynamic one that was never laid out keeps it with a
// notice. Widgets and comments set not to print are drawn as the others
// and told.
std::expected<void, EngineError> flatten_document(pdf::CosDocument& working, edit::FlattenScope scope,
                                                  bool form_fields, BatchContext& context) {
  const std::optional<xfa::XfaKind> xfa_form = form_fields ? xfa::is_dynamic_xfa_form(working) : std::nullopt;
  // The fields viewers draw from their values are drawn so before they are
  // baked in (edit::flatten_pages).
  std::vector<std::uint64_t> pages(content::list_page_ids(working).size());
  for (std::uint64_t i = 0; i < pages.size(); ++i) pages[i] = i;
  // The XFA data is weighed against the fields as they were: once flattened
  // they are gone from the form, and every value would count as shown by
  // none.
  const std::optional<pdf::CosDocument> unflattened = xfa_form && has_static_form(*xfa_form)
                                                          ? std::optional<pdf::CosDocument>(working)
                                                          : std::nullopt;
  const std::vector<UnprintedAnnotation> unprinted =
      unprinted_annotations(working, scope, form_fields);
  std::optional<std::string> disagreeing;
  if (form_fields && scope != edit::FlattenScope::FillAndSign)
    disagreeing = disagreeing_buttons_notice(working);
  auto flattened = edit::flatten_pages(working, pages, scope, form_fields);
  if (!flattened) return std::unexpected(EngineError::edit(std::move(flattened.error())));
  for (std::string& told : drawn_unprinted_notices(working, unprinted))
    context.notices.push_back(std::move(told));
  if (disagreeing) context.notices.push_back(std::move(*disagreeing));
  if (!flattened->undrawn.empty()) context.notices.push_back(edit::undrawn_notice(flattened->undrawn));
  if (!flattened->unshown_fields.empty()) {
    context.notices.push_back(edit::unshown_fields_notice(flattened->unshown_fields));
  }
  if (!xfa_form) return {};
  if (unflattened) return remove_xfa(working, context, &*unflattened);
  context.notices.push_back("The XFA was kept: this dynamic form was not laid out, so its fields were not baked in");
  return {};
}

std::expected<void, EngineError> protect_document(pdf::CosDocument& working,
                                                  const ProtectWithPassword& action,
                                                  BatchContext& context) {
  if (auto checked = protect_with_passwords(view(action.open_password),
                                            view(action.permissions_password), action.level);
      !checked) {
    return checked;
  }
  if (action.level > 3) {
    return std::unexpected(
        EngineError::unavailable(fmt::format("compatibility level {} is not available in this build",
                                             action.level)));
  }
  // The seed is drawn straight into the request, which wipes it when it is
  // released; it is never copied, logged or kept.
  pdf::EncryptionRequest request;
  if (auto drawn = draw_security_random_bytes(context.random_source, request.seed); !drawn) {
    return drawn;
  }
  if (action.permissions_password) {
    request.owner_password = secure_text(*action.permissions_password);
  } else {
    // A permissions password of its own: the 64 lowercase hex digits of 32
    // further random bytes, which are wiped with their buffer.
    base::SecureBytes more(32);
    if (auto drawn = draw_security_random_bytes(context.random_source,
                                                std::span<std::uint8_t, 32>(more.data(), 32));
        !drawn) {
      return drawn;
    }
    static constexpr char digits[] = "0123456789abcdef";
    base::SecureBytes hex(64);
    for (std::size_t i = 0; i < more.size(); ++i) {
      hex[2 * i] = static_cast<std::uint8_t>(digits[more[i] >> 4]);
      hex[2 * i + 1] = static_cast<std::uint8_t>(digits[more[i] & 0x0F]);
    }
    request.owner_password = std::move(hex);
  }
  request.user_password = action.open_password ? secure_text(*action.open_password) : base::SecureBytes();
  request.permissions = protection_permission_flags(action);
  request.kind = static_cast<pdf::SecurityKind>(action.level);
  request.encrypt_metadata = action.encrypt_metadata;
  pdf::apply_security(working, request);
  return {};
}

// The report lines stay here: the session keeps only the fact that the
// conversion succeeded. Findings left by the check refuse it, so the batch
// rolls back.
// What the conversion took away or embedded becomes the document's notes.
std::expected<void, EngineError> convert_document_to_pdfa(pdf::CosDocument& working,
                                                          const ConvertToPdfA& action,
                                                          BatchContext& context) {
  const preflight::PdfaLevel level = action.pdfa3b    ? preflight::PdfaLevel::Pdfa3b
                                     : action.unicode ? preflight::PdfaLevel::Pdfa2u
                                                      : preflight::PdfaLevel::Pdfa2b;
  preflight::PdfaConversionOptions options;
  options.modification_date = context.modification_date;
  const pdf::PdfResult<preflight::PdfaConversion> converted =
      preflight::convert_to_pdfa(working, level, options);
  if (!converted) return std::unexpected(EngineError::failed(converted.error().text()));
  if (std::optional<std::string> refusal = preflight::pdfa_refusal_text(level, converted->findings)) {
    return std::unexpected(EngineError::failed(std::move(*refusal)));
  }
  for (const std::string& note : converted->notes) context.notices.push_back(note);
  return {};
}

std::expected<void, EngineError> rewrite_paragraph_edit(pdf::CosDocument& working, const EditParagraph& edit) {
  // The notice goes with the edit; the batch does not show it.
  auto rewritten = edit::rewrite_paragraph(working, edit.page, edit.paragraph, edit.text, edit.request);
  if (!rewritten) return std::unexpected(EngineError::edit(std::move(rewritten.error())));
  return {};
}

// A page with nothing prepared or repaired refuses with the first reason
// a form was left grouped.
std::expected<void, EngineError> prepare_grouped_text_edit(pdf::CosDocument& working, const PrepareGroupedText& edit,
                                                           BatchContext& context) {
  auto report = edit::prepare_grouped_text(working, edit.page);
  if (!report) return std::unexpected(EngineError::edit(std::move(report.error())));
  if (report->prepared == 0 && report->repaired_fonts == 0) {
    return refuse(report->left_intact.empty() ? std::string("this page has no supported grouped text to prepare")
                                              : report->left_intact.front());
  }
  std::string text;
  for (std::size_t i = 0; i < report->left_intact.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text += report->left_intact[i];
  }
  context.grouped_text = GroupedText{std::move(text), report->prepared, report->repaired_fonts};
  return {};
}

bool next_write_protected(const pdf::CosDocument& document) {
  return document.write_handler_selector() == 0 ? document.security() != nullptr
                                                : document.write_handler() != nullptr;
}

}  // namespace

std::optional<std::string_view> unavailable_feature(EditKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  if (kind == EditKind::EnhanceScannedFile || kind == EditKind::ProtectWithPassword ||
      kind == EditKind::RemoveSecurity || kind == EditKind::RunBatch ||
      kind == EditKind::SetCalculationOrder || kind == EditKind::AutoTagText ||
      kind == EditKind::MoveTag || kind == EditKind::ChangeTagType ||
      kind == EditKind::SetAlternateText || kind == EditKind::SetTableProperties ||
      kind == EditKind::ConvertToPdfA || kind == EditKind::SetNoteIcon ||
      kind == EditKind::EditParagraph || kind == EditKind::PrepareGroupedText ||
      comment_edit_runs(kind) || measure_model_edit_runs(kind) ||
      (i >= static_cast<std::size_t>(EditKind::AddLink) &&
       i <= static_cast<std::size_t>(EditKind::CreateWebLinks))) {
    return std::nullopt;
  }
  switch (kind) {
    case EditKind::RotatePages:
    case EditKind::DeletePages:
    case EditKind::MovePages:
    case EditKind::ReversePages:
    case EditKind::InsertBlankPage:
    case EditKind::DuplicatePages:
    case EditKind::ReplacePages:
    case EditKind::SetMetadata:
    case EditKind::InsertPages:
    case EditKind::AttachFile:
    case EditKind::DeleteAttachment:
    case EditKind::EditAttachmentDescription:
    case EditKind::RemoveConformanceIdentification:
    case EditKind::SetPageBoxes:
    case EditKind::SetPageTransitions:
    case EditKind::NumberPages:
    case EditKind::SetInitialView:
      return std::nullopt;
    default:
      break;
  }
  if (form_field_edit_runs(kind)) return std::nullopt;
  if (i <= 10) return "page organisation";
  // Bookmarks from text styles need the search of the page text for them.
  if (kind == EditKind::BookmarksFromTextStyles) return "finding headings by text style";
  if (i <= 20) return std::nullopt;
  if (i <= 23) return "measurement";
  if (i <= 45) return "comment editing";
  if (i <= 55) return "form field editing";
  switch (kind) {
    case EditKind::AddPrinterMarks:
    case EditKind::SetHeaderFooter:
    case EditKind::SetWatermark:
    case EditKind::SetBackground:
    case EditKind::RemovePlacedMarks:
      return std::nullopt;
    case EditKind::FixHairlines:
      return std::nullopt;
    case EditKind::SetDocumentJavaScript:
      return "document scripts";
    case EditKind::SetFieldScript:
      return "field scripts";
    case EditKind::RunJavaScript:
    case EditKind::SetAnnotationOrder:
      return "form field editing";
    case EditKind::RunFormScript:
      return std::nullopt;
    case EditKind::RecognizeText:
      return "the OCR text layer";
    case EditKind::EditText:
    case EditKind::EditImage:
    case EditKind::DeleteContent:
      return std::nullopt;
    case EditKind::LoadDocumentFont:
      return std::nullopt;
    case EditKind::ApplyRedactions:
    case EditKind::RemoveRedactionMarks:
      return "redaction";
    case EditKind::RemoveHiddenInformation:
    case EditKind::SanitizeDocument:
      return "document sanitising";
    default:
      break;
  }
  if (i >= 63 && i <= 70) return "accessibility tagging";
  if (i >= 92 && i <= 97) return std::nullopt;
  if (i >= 101 && i <= 105) return "links";
  return "this edit";
}

namespace {

std::expected<void, EngineError> run_one_edit(pdf::CosDocument& working, const EditAction& action,
                                              BatchContext& context) {
  if (auto ran = run_organize_edit(working, action, context)) return std::move(*ran);
  if (auto ran = run_added_item_edit(working, action, context)) return std::move(*ran);
  if (auto ran = run_page_content_edit(working, action, context)) return std::move(*ran);
  if (auto ran = run_tag_edit(working, action)) return std::move(*ran);
  if (auto ran = run_page_mark_edit(working, action, context)) return std::move(*ran);
  if (auto ran = run_colour_edit(working, action)) return std::move(*ran);
  if (auto ran = run_comment_link_edit(working, action, context)) return std::move(*ran);
  if (auto ran = run_comment_creation_edit(working, action, context)) return std::move(*ran);
  if (auto ran = run_form_field_edit(working, action, context)) return std::move(*ran);
  if (auto ran = run_measure_model_edit(working, action, context)) return std::move(*ran);
  switch (action.kind()) {
    case EditKind::EnhanceScannedFile:
      return replace_scan_images(working, action.get_if<EnhanceScannedFile>()->replacements);
    case EditKind::ProtectWithPassword:
      return protect_document(working, *action.get_if<ProtectWithPassword>(), context);
    case EditKind::RemoveSecurity:
      if (!next_write_protected(working)) {
        return std::unexpected(EngineError::unavailable("the document isn't protected"));
      }
      pdf::remove_encryption(working);
      return {};
    case EditKind::SetCalculationOrder: {
      const auto& names = action.get_if<SetCalculationOrder>()->fields;
      if (auto set = forms::set_calculation_order(working, names); !set) {
        return std::unexpected(EngineError::form(std::move(set.error())));
      }
      return {};
    }
    case EditKind::ApplyRedactions: {
      const std::optional<PageList>& pages = action.get_if<ApplyRedactions>()->pages;
      // The marks' pages are numbered as readers number them, a page object
      // listed twice being two pages.
      // Pages that can't be numbered are refused by the reason, not taken
      // for none (a mark on none would go unrecorded and unchecked).
      auto numbered = annot::list_pages_as_numbered(working);
      if (!numbered) return std::unexpected(EngineError::annotation(std::move(numbered.error())));
      const std::vector<pdf::CosObjectId>& page_ids = *numbered;
      // The marks are read once, for the record and for their application.
      const redact::MarkReading marks = redact::read_redaction_marks(working);
      record_applied_marks(context.applied_marks, marks.marks, pages, page_ids);
      redact::ApplyOptions options;
      options.marks = &marks;
      options.earlier_shown_pages = action.get_if<ApplyRedactions>()->earlier_shown_pages;
      options.parsed_contents = action.get_if<ApplyRedactions>()->parsed_contents;
      auto applied = redact::apply_redaction_marks(working, pages, options);
      if (!applied) return std::unexpected(EngineError::redaction(std::move(applied.error())));
      for (const pdf::CosObjectId& id : applied->placed_overlays) context.redaction_objects.push_back(id);
      if (!context.marks_to_apply.empty()) {
        std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> done;
        for (const AppliedRedactionMark& mark : context.applied_marks) done.insert(mark.mark.annotation);
        std::erase_if(context.marks_to_apply, [&](const pdf::CosObjectId& id) { return done.contains(id); });
      }
      const redact::RemainingRedactedWords& names = applied->names_result;
      context.change_counters.counts = {names.outline_titles, names.attachments, names.annotations};
      context.change_counters.further = names.other_metadata;
      context.change_counters.flag = names.text_unknown ? 1 : 0;
      context.summary_flags = {applied->pdfa == 2, applied->pdfua == 2};
      context.redaction_report = std::move(*applied);
      return {};
    }
    case EditKind::RemoveRedactionMarks:
      if (auto removed = redact::remove_redaction_marks(working); !removed) {
        return std::unexpected(EngineError::redaction(std::move(removed.error())));
      }
      return {};
    case EditKind::RemoveHiddenInformation: {
      std::vector<std::uint8_t> categories;
      for (const redact::HiddenInfoCategory c : action.get_if<RemoveHiddenInformation>()->categories) {
        categories.push_back(static_cast<std::uint8_t>(c));
      }
      const RemoveHiddenInformation& remove = *action.get_if<RemoveHiddenInformation>();
      auto removed = remove.survey
                         ? redact::sanitize_document(working, categories, redact::findings_of_counts(*remove.survey),
                                                     remove.content_usages.get())
                         : redact::sanitize_categories(working, categories);
      if (!removed && remove.rewrite_when_nothing && removed.error().kind == redact::RedactionErrorKind::NothingToRemove) {
        working.require_full_rewrite();
        working.require_new_file_id();
        return {};
      }
      if (!removed) return std::unexpected(EngineError::redaction(std::move(removed.error())));
      return {};
    }
    case EditKind::SanitizeDocument: {
      const SanitizeDocument& sanitize = *action.get_if<SanitizeDocument>();
      auto removed = sanitize.survey ? redact::sanitize_all(working, redact::findings_of_counts(*sanitize.survey),
                                                            sanitize.content_usages.get())
                                     : redact::sanitize_all(working);
      if (!removed) return std::unexpected(EngineError::redaction(std::move(removed.error())));
      return {};
    }
    case EditKind::LoadDocumentFont: {
      const LoadDocumentFont& load = *action.get_if<LoadDocumentFont>();
      const std::span<const std::uint8_t> font =
          load.font ? std::span<const std::uint8_t>(*load.font) : std::span<const std::uint8_t>();
      if (auto loaded = edit::load_document_font(working, load.page, font); !loaded) {
        return std::unexpected(EngineError::edit(std::move(loaded.error())));
      }
      return {};
    }
    case EditKind::MoveObjects:
      return move_objects_edit(working, *action.get_if<MoveObjects>());
    case EditKind::FixHairlines: {
      const FixHairlines& fix = *action.get_if<FixHairlines>();
      auto report = edit::fix_hairlines(working, fix.pages, fix.options);
      if (!report) return std::unexpected(EngineError::edit(std::move(report.error())));
      // A page whose content could not be read was not looked at.
      if (report->strokes_fixed == 0 && report->pages_unread != 0) {
        return refuse(fmt::format("no hairline was fixed: the content of {} of those pages could not be read",
                                  report->pages_unread));
      }
      if (report->strokes_fixed == 0) return refuse("no hairlines found on those pages");
      if (report->pages_unread != 0) {
        pdf::add_document_notice(working, fmt::format("The content of {} of those pages could not be read, and "
                                                      "their lines were left as they were",
                                                      report->pages_unread));
      }
      // Glyphs and patterns are repaired where they are: what else draws
      // them changes too, and the answer says so.
      if (report->shared_resources_changed != 0) {
        pdf::add_document_notice(
            working, fmt::format("{} Type 3 glyphs or tiling patterns repaired for those pages are also drawn by "
                                 "other pages or comments, which show the wider lines too",
                                 report->shared_resources_changed));
      }
      return {};
    }
    case EditKind::Flatten: {
      const Flatten& flatten = *action.get_if<Flatten>();
      return flatten_document(working, flatten.comments ? edit::FlattenScope::Comments : edit::FlattenScope::NoComments,
                              flatten.form_fields, context);
    }
    case EditKind::FlattenFillAndSign:
      return flatten_document(working, edit::FlattenScope::FillAndSign, false, context);
    case EditKind::EditParagraph:
      return rewrite_paragraph_edit(working, *action.get_if<EditParagraph>());
    case EditKind::PrepareGroupedText:
      return prepare_grouped_text_edit(working, *action.get_if<PrepareGroupedText>(), context);
    case EditKind::ConvertToPdfA:
      return convert_document_to_pdfa(working, *action.get_if<ConvertToPdfA>(), context);
    case EditKind::RunBatch:
      return run_nested_batch(working, action.get_if<RunBatch>()->actions, context);
    case EditKind::BookmarksFromTextStyles: {
      const auto& styles = action.get_if<BookmarksFromTextStyles>()->level_styles;
      if (styles.empty()) return refuse("choose a text style for at least one bookmark level");
      for (std::size_t i = 0; i < styles.size(); ++i) {
        for (std::size_t j = i + 1; j < styles.size(); ++j) {
          if (styles[i] == styles[j]) {
            return refuse(fmt::format(
                "bookmark levels {} and {} have the same text style: choose a different one for "
                "each level",
                i + 1, j + 1));
          }
        }
      }
      break;
    }
    case EditKind::RunFormScript: {
      if (!context.xfa_form) return refuse("this is not a laid-out XFA form, or JavaScript is off");
      const std::shared_ptr<const xfa::XfaForm> form = context.xfa_form;
      const auto& script = *action.get_if<RunFormScript>();
      ScriptRunContext run = script_run_context(context);
      const RunnerOutcome outcome =
          script.activity == "exit" || script.activity == "enter"
              ? run_field_focus_event(working, *form, script.node_path, script.activity, run)
              : run_node_activity(working, *form, script.node_path, script.activity, run);
      context.xfa_writer = run.writer;
      context.timed_out = context.timed_out || run.timed_out;
      context.script_stopped = run.timed_out;
      context.scripts_off = run.scripts_off;
      if (context.script_run) context.script_run->scripts_off = run.scripts_off;
      if (const std::string* message = std::get_if<std::string>(&outcome)) return refuse(*message);
      return {};
    }
    case EditKind::ConvertToStaticForm: {
      const std::optional<xfa::XfaKind> kind = xfa::is_dynamic_xfa_form(working);
      if (!kind) return refuse("this document is not an XFA form");
      if (!has_static_form(*kind)) {
        return refuse("this dynamic XFA form was not laid out, so there is no static form to keep");
      }
      return remove_xfa(working, context);
    }
    default:
      break;
  }
  const std::optional<std::string_view> feature = unavailable_feature(action.kind());
  return std::unexpected(EngineError::unavailable(
      fmt::format("{}: {} is not available in this build", history_action_label(action).text,
                  feature.value_or("this edit"))));
}

void forget_comment_pages(BatchContext& context) {
  context.comment_page_ids.reset();
  context.comment_run.reset();
}

}  // namespace

std::expected<void, EngineError> run_edit_batch(pdf::CosDocument& working, const EditAction& action,
                                                BatchContext& context) {
  // The pages that a run of comments added one after another look up, and
  // what a run of deletions reads, hold only while nothing else runs: any
  // other edit may change the page tree or the comments.
  const EditKind kind = action.kind();
  const bool deletion = kind == EditKind::DeleteComment || kind == EditKind::DeleteLink;
  if (kind != EditKind::AddComment) forget_comment_pages(context);
  if (!deletion) context.annotation_deletions.reset();
  auto ran = run_one_edit(working, action, context);
  if (kind != EditKind::AddComment) forget_comment_pages(context);
  if (!deletion || !ran) context.annotation_deletions.reset();
  return ran;
}

}  // namespace varnosta::engine
