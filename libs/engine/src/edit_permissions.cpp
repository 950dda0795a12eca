/*
 * Decides whether the rights granted by a protected document allow an edit, and packs the choices
 * for a new protection into a flag word. document_permissions reads the rights, and
 * engine_permission_words maps an action to the right it needs, calling itself through
 * batch_permission_words for batches. In both checks nullopt means allowed, and the words returned
 * otherwise name what was refused.
 */
#include "engine/edit_action.hpp"
#include "engine/edit_permissions.hpp"

#include "pdf/security_handler.hpp"

namespace varnosta::engine {
namespace {

// Every bit in the mask has to be set; one out of several isn't enough.
bool has(const DocumentPermissions& p, std::uint32_t bits) { return (p.flags & bits) == bits; }

bool page_changes_allowed(const DocumentPermissions& p) {
  // From revision 3 on, permit_modify alone doesn't allow page changes.
  return p.revision >= 3 ? has(p, permit_assemble) : has(p, permit_modify);
}

std::optional<std::string_view> refuse_unless(bool allowed, std::string_view words) {
  if (allowed) return std::nullopt;
  return words;
}

}  // namespace

std::optional<DocumentPermissions> document_permissions(const pdf::CosDocument& document) {
  if (!document.security()) return std::nullopt;
  const pdf::EffectivePermissions effective = pdf::effective_permissions(document.security().get());
  if (effective.access == pdf::DocumentAccess::Unprotected) return std::nullopt;
  DocumentPermissions p;
  p.revision = effective.revision;
  // The cast keeps the bit pattern, so -1 becomes a word with all bits set.
  p.flags = static_cast<std::uint32_t>(effective.permissions);
  p.owner = effective.access == pdf::DocumentAccess::OwnerPassword;
  return p;
}

std::optional<std::string_view> engine_permission_words(const EditAction& action,
                                                        const DocumentPermissions& p) {
  if (p.owner) return std::nullopt;
  const auto index = static_cast<std::size_t>(action.kind());
  const EditKind kind = action.kind();
  // Needs two rights, so it has to be handled before the index range below, which includes it and
  // asks for only one.
  if (kind == EditKind::BookmarksFromTextStyles) {
    if (!page_changes_allowed(p)) return "page changes";
    return refuse_unless(has(p, permit_copy), "copying text and images");
  }
  // The ranges depend on the order of the kinds. By the name table, 0 to 21 run from RotatePages
  // to NumberPages and 22 to 45 from AddMeasurement to SetNoteIcon. A kind inserted among them
  // shifts the limits. SetMetadata, at 9, is left out and reaches the default case, which asks for
  // permit_modify.
  if (index <= 21 && kind != EditKind::SetMetadata) {
    return refuse_unless(page_changes_allowed(p), "page changes");
  }
  if ((index >= 22 && index <= 45) || kind == EditKind::PasteComments || kind == EditKind::RedrawComment) {
    return refuse_unless(has(p, permit_annotate), "comments");
  }
  switch (kind) {
    case EditKind::FillField:
    case EditKind::ClearForm:
    case EditKind::SetFieldImage:
    case EditKind::SetWidgetImage:
    case EditKind::RunJavaScript:
    case EditKind::RunFormScript: {
      const bool allowed = p.revision >= 3 ? (has(p, permit_annotate) || has(p, permit_fill))
                                           : has(p, permit_annotate);
      return refuse_unless(allowed, "filling in form fields");
    }
    case EditKind::ConvertColours: {
      if (!has(p, permit_modify)) return "changes to the document";
      if (action.get_if<ConvertColours>()->options.convert_annotations) {
        return refuse_unless(has(p, permit_annotate), "comments");
      }
      return std::nullopt;
    }
    case EditKind::ConvertToPdfA:
      return refuse_unless(has(p, permit_all), "removing the encryption, which PDF/A forbids");
    case EditKind::ProtectWithPassword:
    case EditKind::RemoveSecurity:
      return refuse_unless(has(p, permit_all), "changing security");
    case EditKind::RunBatch:
      return batch_permission_words(action.get_if<RunBatch>()->actions, p);
    default:
      return refuse_unless(has(p, permit_modify), "changes to the document");
  }
}

std::optional<std::string_view> batch_permission_words(std::span<const EditAction> actions,
                                                       const DocumentPermissions& p) {
  // The first refused action decides for the whole batch; an empty batch is allowed.
  for (const EditAction& action : actions) {
    if (auto words = engine_permission_words(action, p)) return words;
  }
  return std::nullopt;
}

std::int32_t protection_permission_flags(const ProtectWithPassword& action) {
  // Without a permissions password nothing is withheld: -1 has all bits set.
  if (!action.permissions_password) return -1;
  std::uint32_t bits = 0;
  switch (action.permissions.printing) {
    case 1:
      bits |= 4;
      break;
    case 2:
      bits |= 2052;
      break;
    default:
      break;
  }
  // Choices 2 to 4 build on each other, as 288 is 256 + 32 and 296 is 288 + 8, but none includes
  // the 1024 of choice 1.
  switch (action.permissions.changes) {
    case 1:
      bits |= 1024;
      break;
    case 2:
      bits |= 256;
      break;
    case 3:
      bits |= 288;
      break;
    case 4:
      bits |= 296;
      break;
    default:
      break;
  }
  // 528 is 512 + 16, so copying brings the screen_reader bit with it. Printing 2, changes 4 and
  // copying give 2052 + 296 + 528 = 2876.
  if (action.permissions.copying) bits |= 528;
  if (action.permissions.screen_reader) bits |= 512;
  return static_cast<std::int32_t>(bits);
}

}  // namespace varnosta::engine
