#include "page_content_edits.hpp"

#include "content/content_operation.hpp"
#include "edit/content_core.hpp"
#include "edit/drawings.hpp"
#include "edit/edited_line.hpp"
#include "edit/group_selection.hpp"
#include "edit/inline_images.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraphs.hpp"
#include "engine/run_edit_batch.hpp"
#include "image_edits.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/interp.hpp"
#include "redact/structure.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace varnosta::engine {
namespace {

using Result = std::expected<void, EngineError>;

EngineError refusal(std::string text) { return EngineError::edit(edit::EditError::with_message(std::move(text))); }

bool same_place(const edit::TextParagraph& p, const std::string& text, const edit::Box& box) {
  if (p.text != text) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(std::abs(p.page_box[i] - box[i]) <= 0.01)) return false;
  }
  return true;
}

// The forms a page draws, through the forms they draw in turn, each with
// its content and the resources it is read with; a form whose content
// cannot be read is listed without it.
struct DrawnForm {
  pdf::ByteBuffer bytes;
  pdf::CosDictionary resources;
  bool own_resources = false;
  bool read = false;
};
using DrawnForms = std::map<pdf::CosObjectId, DrawnForm>;

constexpr std::size_t drawn_form_limit = 4096;
constexpr std::size_t drawn_form_nesting = 64;
constexpr std::uint64_t drawn_form_bytes = 64ull << 20;

void collect_drawn_forms(const pdf::CosDocument& document, std::span<const std::uint8_t> bytes,
                         const pdf::CosDictionary& resources, pdf::DecodeBudget& budget, DrawnForms& out,
                         std::size_t depth = 0) {
  if (depth >= drawn_form_nesting) return;
  pdf::SharedObject holder;
  const pdf::CosDictionary* xobjects = pdf::resolve_to_dictionary(document, resources.get("XObject"), holder);
  if (xobjects == nullptr) return;
  for (const content::ContentOperation& op : content::parse_content(bytes, {bytes.size()}).operations) {
    if (op.op != "Do" || op.operands.empty() || op.operands.back().as_name() == nullptr) continue;
    const pdf::CosObject* entry = xobjects->get(op.operands.back().as_name()->bytes);
    const pdf::CosObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
    if (id == nullptr || out.contains(*id) || out.size() >= drawn_form_limit) continue;
    const pdf::SharedObject form = pdf::resolve_object(document, *entry);
    const pdf::CosStream* stream = form ? form->as_stream() : nullptr;
    if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
    DrawnForm& drawn = out[*id];
    pdf::SharedObject own_holder;
    const pdf::CosDictionary* own = pdf::resolve_to_dictionary(document, stream->dict.get("Resources"), own_holder);
    drawn.resources = own != nullptr ? *own : resources;
    drawn.own_resources = own != nullptr;
    if (auto data = pdf::decode_stream_budgeted(budget, document, *stream)) {
      drawn.bytes = std::move(*data);
      drawn.read = true;
    }
    // The map keeps its elements in place as it grows.
    collect_drawn_forms(document, drawn.bytes, drawn.resources, budget, out, depth + 1);
  }
}

// The page's content as one run of bytes, the resources it is read with and
// the forms it draws.
struct PageMarkedContent {
  pdf::CosObjectId page;
  pdf::ByteBuffer bytes;
  pdf::CosDictionary resources;
  DrawnForms forms;
};

std::expected<PageMarkedContent, EngineError> page_marked_content(const pdf::CosDocument& document,
                                                                  std::uint64_t page) {
  auto entry = edit::page_for_edit(document, page);
  if (!entry) return std::unexpected(EngineError::edit(std::move(entry.error())));
  auto parts = edit::read_page_content(document, entry->dictionary);
  if (!parts) return std::unexpected(EngineError::edit(std::move(parts.error())));
  PageMarkedContent out{entry->id, std::move(edit::read_content_parts(*parts).bytes), {}, {}};
  pdf::SharedObject holder;
  if (const pdf::CosDictionary* resources =
          pdf::resolve_to_dictionary(document, entry->dictionary.get("Resources"), holder)) {
    out.resources = *resources;
  }
  pdf::DecodeBudget budget = pdf::new_decode_budget(drawn_form_bytes, drawn_form_limit);
  collect_drawn_forms(document, out.bytes, out.resources, budget, out.forms);
  return out;
}

// Whether the operation puts something on the page: painted paths, shown
// glyphs, images, forms and shadings.
bool marks_page(const content::ContentOperation& op) {
  if (op.inline_image) return true;
  static constexpr std::string_view painting[] = {"f", "F", "f*", "B", "B*", "b", "b*", "S", "s", "Do", "sh"};
  if (std::find(std::begin(painting), std::end(painting), op.op) != std::end(painting)) return true;
  if (op.operands.empty()) return false;
  const auto shows = [](const pdf::CosObject& o) {
    const auto* text = o.as_string();
    return text != nullptr && !text->bytes.empty();
  };
  if (op.op == "Tj" || op.op == "'" || op.op == "\"") return shows(op.operands.back());
  if (op.op == "TJ") {
    if (const pdf::CosArray* array = op.operands.back().as_array())
      return std::any_of(array->begin(), array->end(), shows);
  }
  return false;
}

// For each marked-content sequence of the operations, in the order they
// open: how many operations in it put something on the page. A deletion
// only takes such operations away, so a sequence it took from has fewer.
std::vector<std::uint64_t> marked_sequences(std::span<const content::ContentOperation> operations,
                                            std::vector<std::uint64_t>* openers = nullptr) {
  std::vector<std::uint64_t> out;
  std::vector<std::pair<std::size_t, std::uint64_t>> open;  // sequence, marks before it
  std::uint64_t marks = 0;
  for (std::uint64_t i = 0; i < operations.size(); ++i) {
    const content::ContentOperation& op = operations[i];
    if (!op.inline_image && (op.op == "BDC" || op.op == "BMC")) {
      open.emplace_back(out.size(), marks);
      out.push_back(0);
      if (openers != nullptr) openers->push_back(i);
    } else if (!op.inline_image && op.op == "EMC") {
      if (!open.empty()) {
        out[open.back().first] = marks - open.back().second;
        open.pop_back();
      }
    } else if (marks_page(op)) {
      ++marks;
    }
  }
  for (const auto& [sequence, from] : open) out[sequence] = marks - from;
  return out;
}

constexpr std::string_view description_keys[] = {"Alt", "ActualText", "E"};

// The marked content whose sequence lost something a deletion took keeps its
// tag and its other properties, but not the alternate description, actual
// text or expansion that would still tell what was there. A named property
// list is written in place without them, and leaves the page's Properties
// when nothing there names it any more.
Result forget_deleted_in_marks(pdf::CosDocument& working, std::uint64_t page, const PageMarkedContent& before) {
  const std::vector<std::uint64_t> was =
      marked_sequences(content::parse_content(before.bytes, {before.bytes.size()}).operations);
  if (was.empty()) return {};
  auto now = edit::read_page_for_edit(working, page);
  if (!now) return std::unexpected(EngineError::edit(std::move(now.error())));
  std::vector<std::uint64_t> openers;
  const std::vector<std::uint64_t> is = marked_sequences(now->operations, &openers);
  // A sequence opened or closed by the deletion cannot be paired.
  if (is.size() != was.size()) return {};
  pdf::SharedObject resources_holder, properties_holder;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(working, now->page.dictionary.get("Resources"), resources_holder);
  const pdf::CosDictionary* properties =
      resources != nullptr ? pdf::resolve_to_dictionary(working, resources->get("Properties"), properties_holder)
                           : nullptr;
  std::vector<edit::ContentReplacement> replacements;
  std::set<std::string> renamed;
  for (std::size_t k = 0; k < is.size(); ++k) {
    if (is[k] >= was[k]) continue;
    const content::ContentOperation& mark = now->operations[openers[k]];
    if (mark.op != "BDC" || mark.operands.size() != 2 || mark.operands[0].as_name() == nullptr) continue;
    // Optional content is named by its membership, which stays as it is.
    if (mark.operands[0].as_name()->bytes == "OC") continue;
    pdf::SharedObject holder;
    const pdf::CosDictionary* props = mark.operands[1].as_dictionary();
    const pdf::CosName* name = mark.operands[1].as_name();
    if (props == nullptr && name != nullptr && properties != nullptr)
      props = pdf::resolve_to_dictionary(working, properties->get(name->bytes), holder);
    if (props == nullptr) continue;
    pdf::CosDictionary kept = *props;
    bool any = false;
    for (std::string_view key : description_keys) any = pdf::dict_remove(kept, key).has_value() || any;
    if (!any) continue;
    if (name != nullptr) renamed.insert(name->bytes);
    content::ContentOperation cleared = mark;
    if (kept.empty()) {
      cleared.op = "BMC";
      cleared.operands = {mark.operands[0]};
    } else {
      cleared.operands[1] = pdf::CosObject::dictionary(std::move(kept));
    }
    replacements.push_back(edit::text_replacement(mark.start, mark.end,
                                                  edit::lead_for(now->joined, mark.start) +
                                                      edit::written_operation(cleared)));
  }
  if (replacements.empty()) return {};
  // The names still used on the page, or by a form that draws with its
  // resources, stay.
  std::optional<pdf::CosDictionary> new_resources;
  if (!renamed.empty() && resources != nullptr && properties != nullptr &&
      now->page.dictionary.get("Resources") != nullptr) {
    std::set<std::string> named;
    std::set<std::uint64_t> rewritten;
    for (const edit::ContentReplacement& r : replacements) rewritten.insert(r.start);
    // The marks rewritten above name nothing any more.
    const auto collect = [&](std::span<const content::ContentOperation> operations, bool page_content) {
      for (const content::ContentOperation& op : operations) {
        if (op.inline_image || (op.op != "BDC" && op.op != "DP") || op.operands.size() != 2) continue;
        const pdf::CosName* n = op.operands[1].as_name();
        if (n != nullptr && !(page_content && rewritten.contains(op.start))) named.insert(n->bytes);
      }
    };
    collect(now->operations, true);
    auto after = page_marked_content(working, page);
    if (!after) return std::unexpected(std::move(after.error()));
    bool readable = true;
    for (const auto& [id, form] : after->forms) {
      if (form.own_resources) continue;
      if (!form.read) readable = false;
      collect(content::parse_content(form.bytes, {form.bytes.size()}).operations, false);
    }
    pdf::CosDictionary trimmed = *properties;
    bool dropped = false;
    for (const std::string& n : renamed) {
      if (readable && !named.contains(n)) dropped = pdf::dict_remove(trimmed, n).has_value() || dropped;
    }
    if (dropped) {
      new_resources = *resources;
      pdf::dict_set(*new_resources, "Properties", pdf::CosObject::dictionary(std::move(trimmed)));
    }
  }
  if (auto replaced = edit::replace_page_content(working, *now, std::move(replacements),
                                                 new_resources ? &*new_resources : nullptr);
      !replaced) {
    return std::unexpected(EngineError::edit(std::move(replaced.error())));
  }
  return {};
}

// What the structure tree says of the content a deletion took: the marked
// content left without anything drawn leaves its elements, and every
// element whose content changed loses the alternate descriptions and
// actual text that would still tell what was there, as do its ancestors.
// The marked content of a form the page no longer draws is gone with it:
// left in the tree, it would keep the form in the file.
Result forget_deleted_in_structure(pdf::CosDocument& working, std::uint64_t page,
                                   const PageMarkedContent& before) {
  auto after = page_marked_content(working, page);
  if (!after) return std::unexpected(std::move(after.error()));
  const auto clean = [&](const redact::MarkedContentTarget& target, const redact::MarkedContentChanges& changes)
      -> Result {
    if (changes.changed.empty()) return {};
    auto cleaned = redact::clean_structure_for_marked_content(working, before.page, target, changes.changed,
                                                              changes.without_marks);
    if (!cleaned) {
      return std::unexpected(refusal(
          "the document's structure tree cannot be cleaned of the deleted content, so what was deleted would "
          "still be readable in it"));
    }
    return {};
  };
  if (auto page_content = clean({}, redact::compare_marked_content(working, after->resources, before.bytes,
                                                                   after->bytes));
      !page_content) {
    return page_content;
  }
  for (const auto& [id, form] : before.forms) {
    if (after->forms.contains(id)) continue;
    if (auto gone = clean({true, id, id}, redact::compare_marked_content(working, form.resources, form.bytes, {}));
        !gone) {
      return gone;
    }
  }
  return {};
}

// Each selected object taken off the page, in the order given.
Result delete_page_objects(pdf::CosDocument& working, BatchContext& context, std::uint64_t page,
                           std::span<const edit::SelectedObject> order);

}  // namespace

std::vector<edit::SelectedObject> deletion_order(std::span<const edit::SelectedObject> selection) {
  std::vector<edit::SelectedObject> out(selection.begin(), selection.end());
  // Paragraphs and images first, then added items; each group from its last
  // index down, so that the entries still to come keep their indices.
  std::stable_sort(out.begin(), out.end(), [](const edit::SelectedObject& a, const edit::SelectedObject& b) {
    const bool item_a = a.kind == 0, item_b = b.kind == 0;
    if (item_a != item_b) return item_b;
    return a.index > b.index;
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const edit::SelectedObject& a, const edit::SelectedObject& b) {
                          return a.kind == b.kind && a.index == b.index;
                        }),
            out.end());
  return out;
}

Result delete_selected_content(pdf::CosDocument& working, BatchContext& context, std::uint64_t page,
                               std::span<const edit::SelectedObject> selection) {
  const std::vector<edit::SelectedObject> order = deletion_order(selection);
  auto before = page_marked_content(working, page);
  if (!before) return std::unexpected(std::move(before.error()));
  if (auto deleted = delete_page_objects(working, context, page, order); !deleted) return deleted;
  if (auto structure = forget_deleted_in_structure(working, page, *before); !structure) return structure;
  return forget_deleted_in_marks(working, page, *before);
}

namespace {

Result delete_page_objects(pdf::CosDocument& working, BatchContext& context, std::uint64_t page,
                           std::span<const edit::SelectedObject> order) {
  // The drawings go first, together, so that their indices still name what
  // was listed; taking paths off changes no paragraph, image or item.
  // Inline images likewise, after them.
  std::vector<std::uint64_t> drawings, inline_images;
  for (const edit::SelectedObject& entry : order) {
    if (entry.kind == 3) drawings.push_back(entry.index);
    if (entry.kind == 4) inline_images.push_back(entry.index);
  }
  if (!drawings.empty() || !inline_images.empty()) {
    auto listed = edit::select_objects_together(working, page);
    if (!listed) return std::unexpected(EngineError::edit(std::move(listed.error())));
    for (const edit::SelectedObject& entry : order) {
      if (entry.kind != 3 && entry.kind != 4) continue;
      if (std::none_of(listed->begin(), listed->end(), [&](const edit::SelectableObject& o) {
            return static_cast<std::uint8_t>(o.kind) == entry.kind && o.index == entry.index;
          })) {
        return std::unexpected(refusal("a selected object no longer exists; select the objects again"));
      }
    }
  }
  if (auto deleted = edit::delete_drawings(working, page, drawings); !deleted) {
    return std::unexpected(EngineError::edit(std::move(deleted.error())));
  }
  if (auto deleted = edit::delete_inline_images(working, page, inline_images); !deleted) {
    return std::unexpected(EngineError::edit(std::move(deleted.error())));
  }
  auto reference = edit::regroup_page_text(working, page);
  if (!reference) return std::unexpected(EngineError::edit(std::move(reference.error())));
  for (const edit::SelectedObject& entry : order) {
    if (entry.kind == 3 || entry.kind == 4) continue;
    if (entry.kind == 0) {
      if (auto ran = run_edit_batch(working, EditAction(DeleteAddedItem{page, entry.index}), context); !ran) return ran;
      continue;
    }
    if (entry.kind != 1) {
      ImageEditRequest request;
      request.mode = 6;
      if (auto ran = run_edit_batch(working, EditAction(EditImage{page, entry.index, request}), context); !ran) {
        return ran;
      }
      continue;
    }
    if (entry.index >= reference->size()) {
      return std::unexpected(refusal("a selected paragraph no longer exists; select the objects again"));
    }
    const edit::TextParagraph& wanted = (*reference)[entry.index];
    auto now = edit::regroup_page_text(working, page);
    if (!now) return std::unexpected(EngineError::edit(std::move(now.error())));
    std::optional<std::uint64_t> found;
    if (entry.index < now->size() && same_place((*now)[entry.index], wanted.text, wanted.page_box)) {
      found = entry.index;
    } else {
      for (std::uint64_t i = 0; i < now->size(); ++i) {
        if (same_place((*now)[i], wanted.text, wanted.page_box)) {
          found = i;
          break;
        }
      }
    }
    // Rewritten by an earlier entry past recognition: nothing left to take.
    if (!found) continue;
    EditParagraph remove;
    remove.page = page;
    remove.paragraph = *found;
    if (auto ran = run_edit_batch(working, EditAction(std::move(remove)), context); !ran) return ran;
  }
  return {};
}

}  // namespace

std::optional<Result> run_page_content_edit(pdf::CosDocument& working, const EditAction& action,
                                            BatchContext& context) {
  switch (action.kind()) {
    case EditKind::EditText: {
      const auto& edit = *action.get_if<EditText>();
      // The note of the font the edit added is not kept.
      auto note = edit::edit_text_line(working, edit.page, edit.line, edit.text);
      if (!note) return std::unexpected(EngineError::edit(std::move(note.error())));
      return Result();
    }
    case EditKind::EditImage: {
      const auto& edit = *action.get_if<EditImage>();
      return edit_page_image(working, edit.page, edit.image_index, edit.request, &context.notices);
    }
    case EditKind::DeleteContent: {
      const auto& edit = *action.get_if<DeleteContent>();
      return delete_selected_content(working, context, edit.page, edit.selection);
    }
    case EditKind::PasteContent: {
      const auto& paste = *action.get_if<PasteContent>();
      if (auto pasted = edit::paste_copied_objects(working, paste.page, paste.objects, paste.offset[0], paste.offset[1]);
          !pasted) {
        return std::unexpected(EngineError::edit(std::move(pasted.error())));
      }
      return Result();
    }
    default:
      return std::nullopt;
  }
}

}  // namespace varnosta::engine
