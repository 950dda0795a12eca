/*
 * Turns annotations and form widgets into page content: the appearance stream of one chosen
 * becomes an XObject of its page, drawn by operators that position it, and its entry leaves
 * Annots. The work runs on a copy of the document that replaces the caller's at the very end, so
 * an error leaves the caller's as it was. Field looks are first built from values, then a checking
 * pass refuses text the fonts can't draw, and after that the pages are changed one by one. A
 * page's operators, resource names and removals are collected first and written together. The ids
 * removed on the pages then drive the pruning of the field tree, the calculation order and the
 * structure tags, so those steps have to follow the page loop.
 */
#include "edit/flatten.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/drawn_text.hpp"
#include "annot/info.hpp"
#include "annot/redraw.hpp"
#include "base/utf8.hpp"
#include "content/annotation_appearance.hpp"
#include "content/content_operation.hpp"
#include "content/operands.hpp"
#include "content/pages.hpp"
#include "edit/object_edits.hpp"
#include "edit/page_content.hpp"
#include "edit/place.hpp"
#include "edit/text_geometry.hpp"
#include "fonts/text_lines.hpp"
#include "forms/appearance.hpp"
#include "forms/field_lifecycle.hpp"
#include "forms/field_tree.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/regenerate_appearances.hpp"
#include "forms/value_appearances.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/structure_tree.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using Ids = std::set<pdf::CosObjectId>;

// Every node of the field tree under the roots, through Kids; none when the
// tree passes the walk's bound, which then tells nothing of what it holds.
std::optional<Ids> field_tree_nodes(const pdf::CosDocument& document, const std::vector<pdf::CosObjectId>& roots) {
  constexpr std::size_t node_limit = 1000000;
  Ids nodes;
  std::vector<pdf::CosObjectId> pending(roots.begin(), roots.end());
  while (!pending.empty()) {
    const pdf::CosObjectId id = pending.back();
    pending.pop_back();
    // An id met before is skipped, so a Kids loop or a kid listed under two parents ends the walk
    // instead of repeating it.
    if (!nodes.insert(id).second) continue;
    // The limit counts distinct nodes: the 1,000,001st gives up on the whole walk, since a partial
    // set would make the nodes left out look as if they were not in the tree.
    if (nodes.size() > node_limit) return std::nullopt;
    const pdf::SharedObject node = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* dict = node ? node->dictionary_or_stream_dict() : nullptr;
    const pdf::CosObject* kids = dict != nullptr ? dict->get("Kids") : nullptr;
    // The id is already in the set here, so a reference that leads to no dictionary still counts
    // as a node of the tree.
    if (kids == nullptr) continue;
    const pdf::SharedObject resolved = pdf::resolve_object(document, *kids);
    const pdf::CosArray* array = resolved ? resolved->as_array() : nullptr;
    if (array == nullptr) continue;
    for (const pdf::CosObject& kid : *array) {
      // A kid written in place has no id to record, so neither it nor anything below it is in the
      // result.
      if (const pdf::CosObjectId* kid_id = kid.as_reference()) pending.push_back(*kid_id);
    }
  }
  return nodes;
}

// An annotation of a page's Annots: by id when indirect, else by position.
struct Entries {
  Ids ids;
  // Indexes into the list annots_of returned; they hold as long as that vector keeps its order and
  // its direct entries stay direct.
  std::set<std::size_t> positions;
  bool has(const pdf::CosObject& entry, std::size_t position) const {
    // An indirect entry is matched by id whatever its position, so an annotation listed twice in
    // Annots is a member at both places once either is added.
    if (const pdf::CosObjectId* id = entry.as_reference()) return ids.contains(*id);
    return positions.contains(position);
  }
  void add(const pdf::CosObject& entry, std::size_t position) {
    if (const pdf::CosObjectId* id = entry.as_reference()) {
      ids.insert(*id);
    } else {
      positions.insert(position);
    }
  }
  bool empty() const { return ids.empty() && positions.empty(); }
};

// A missing Subtype, or one that is no name, comes back as an empty string, which matches none of
// the subtypes compared here and is reported as "no subtype" by undrawn_notice.
std::string subtype_of(const pdf::CosDictionary& dict) {
  const auto name = pdf::dict_get_name(dict, "Subtype");
  return name ? std::string(*name) : std::string();
}

// Decides by subtype and scope alone; whether the annotation is visible, is a reply or has to stay
// is tested apart by the callers. Outside FillAndSign, widgets follow form_fields whatever the
// scope, and markup annotations are taken under the Comments scope.
bool chosen(const pdf::CosDocument& document, const pdf::CosDictionary& dict, FlattenScope scope, bool form_fields) {
  const std::string subtype = subtype_of(dict);
  if (scope == FlattenScope::FillAndSign) {
    if (subtype == "Link" || subtype == "Popup" || subtype == "Widget") return false;
    return annot::classify_annotation_kind(document, dict);
  }
  if (subtype == "Widget") return form_fields;
  return scope == FlattenScope::Comments && annot::is_markup_subtype(subtype);
}

// The annotation this one replies to, or none when it stands on its own. An IRT that leads to no
// dictionary counts as none, so such a comment is drawn like any other instead of waiting for a
// target that can't be removed.
std::optional<pdf::CosObjectId> reply_target(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  const std::string subtype = subtype_of(dict);
  if (subtype == "Popup" || subtype == "Widget" || subtype == "Link") return std::nullopt;
  const pdf::CosObject* irt = dict.get("IRT");
  if (irt == nullptr || irt->as_reference() == nullptr) return std::nullopt;
  pdf::SharedObject holder;
  if (resolve_dict_ref(document, *irt, holder) == nullptr) return std::nullopt;
  const pdf::CosObject* rt = dict.get("RT");
  // A group member is content in its own right and gets drawn; any other RT, or none at all,
  // leaves the annotation a reply.
  if (rt != nullptr && rt->is_name("Group")) return std::nullopt;
  return *irt->as_reference();
}
// Replies are passed over when appearances are drawn and placed; they leave the page later, when
// the annotation they answer is removed.
bool is_reply(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  return reply_target(document, dict).has_value();
}

// A group written in place is turned down: optional content groups are told apart by their object,
// so a copy of one would be a different group.
bool is_ocg_reference(const pdf::CosDocument& document, const pdf::CosObject& value) {
  if (value.as_reference() == nullptr) return false;
  pdf::SharedObject holder;
  const pdf::CosDictionary* d = resolve_dict_ref(document, value, holder);
  return d != nullptr && pdf::dict_get_name(*d, "Type") == "OCG";
}

// Checks that a visibility expression is built just from And, Or, Not and references to groups.
// The budget is shared by the whole walk, so a wide expression is bounded as well as a deep one.
// For [/And A [/Not B]] it spends four units: the outer array, A, the inner array and B.
bool visibility_carried(const pdf::CosDocument& document, const pdf::CosObject& element, int depth,
                        std::uint64_t& budget) {
  // Depths 0 to 16 are followed; anything nested deeper, or met once the budget is spent, counts
  // as not carried, and the annotation then stays an annotation.
  if (depth > 16 || budget == 0) return false;
  --budget;
  pdf::SharedObject holder;
  const pdf::SharedObject resolved = pdf::resolve_object(document, element);
  const pdf::CosArray* array = resolved ? resolved->as_array() : nullptr;
  // A bare group may be an operand but not the whole expression, hence the depth above 0.
  if (array == nullptr) return depth > 0 && is_ocg_reference(document, element);
  if (array->empty() || (*array)[0].as_name() == nullptr) return false;
  const std::string& op = (*array)[0].as_name()->bytes;
  const std::size_t operands = array->size() - 1;
  if ((op == "Or" || op == "And") && operands >= 1) {
    for (std::size_t i = 1; i < array->size(); ++i) {
      if (!visibility_carried(document, (*array)[i], depth + 1, budget)) return false;
    }
    return true;
  }
  if (op == "Not" && operands == 1) return visibility_carried(document, (*array)[1], depth + 1, budget);
  return false;
}

// Whether the annotation's OC can be kept once it is page content, where it becomes marked content
// naming an entry in the page's Properties. An annotation without OC has nothing to carry and
// passes. A false answer keeps the annotation, and those linked to it, on the page, because
// drawing it without its condition would show it when its layer is off.
bool optional_content_carried(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                              const pdf::CosDictionary& page) {
  const pdf::CosObject* oc = dict.get("OC");
  if (oc == nullptr) return true;
  pdf::SharedObject resources_holder, properties_holder, oc_holder;
  if (const pdf::CosObject* resources = page.get("Resources")) {
    const pdf::SharedObject r = pdf::resolve_object(document, *resources);
    if (r && !r->is_null()) {
      const pdf::CosDictionary* rd = r->dictionary_or_stream_dict();
      if (rd == nullptr) return true;  // no Properties to clash with
      if (const pdf::CosObject* properties = rd->get("Properties")) {
        const pdf::SharedObject p = pdf::resolve_object(document, *properties);
        // New names have to be added to Properties, so a value there that is not a dictionary
        // rules this out; a missing or null one is simply created later.
        if (p && !p->is_null() && p->as_dictionary() == nullptr) return false;
      }
    }
  }
  const pdf::CosDictionary* od = resolve_dict_ref(document, *oc, oc_holder);
  if (od == nullptr) return false;
  const auto type = pdf::dict_get_name(*od, "Type");
  // A group has to be referenced, for its identity; a membership dictionary may be written in
  // place, as it merely describes a condition on groups and can be copied.
  if (type == "OCG") return oc->as_reference() != nullptr;
  if (type != "OCMD") return false;
  if (const pdf::CosObject* p = od->get("P")) {
    if (!p->is_name("AllOn") && !p->is_name("AnyOn") && !p->is_name("AnyOff") && !p->is_name("AllOff")) return false;
  }
  const pdf::CosObject* ve = od->get("VE");
  // Without VE the condition rests on P and the listed groups, and is copied as it stands.
  if (ve == nullptr) return true;
  // Enough for 4096 nodes of the expression, counted over all its branches.
  std::uint64_t budget = 4096;
  return visibility_carried(document, *ve, 0, budget);
}

// Whether the widget's field holds a value: V on the widget or up its
// Parent chain (64 dictionaries at most; a longer chain counts as a value).
bool field_has_value(const pdf::CosDocument& document, const pdf::CosDictionary& widget) {
  const pdf::CosDictionary* dict = &widget;
  pdf::SharedObject holder;
  Ids seen;
  for (int step = 0; step < 64; ++step) {
    // The nearest V decides, even a null one: a widget with a null V has no value although its
    // parent may hold one.
    if (const pdf::CosObject* v = dict->get("V")) {
      const pdf::SharedObject value = pdf::resolve_object(document, *v);
      if (!value || value->is_null()) return false;
      if (const pdf::CosArray* a = value->as_array()) return !a->empty();
      // Judged on the decoded text, not on the bytes.
      if (const pdf::CosString* s = value->as_string()) return !pdf::decode_text_string(s->bytes).empty();
      // Names and numbers count as values, and so does the name Off, which is why the caller also
      // asks shows_unlooked_off_state before it keeps a widget.
      return true;
    }
    const pdf::CosObject* parent = dict->get("Parent");
    const pdf::CosObjectId* id = parent != nullptr ? parent->as_reference() : nullptr;
    // A Parent loop without any V ends here as no value, before the step limit is reached.
    if (id == nullptr || !seen.insert(*id).second) return false;
    pdf::SharedObject next;
    const pdf::CosDictionary* parent_dict = resolve_dict_ref(document, *parent, next);
    if (parent_dict == nullptr) return false;
    // The holder keeps the parent's object alive while dict points into it, so it has to take over
    // the new object before the next round reads dict.
    holder = std::move(next);
    dict = parent_dict;
  }
  return true;
}

// Whether the widget is a button in its Off state with no look for it:
// AS names Off and the normal appearance is a dictionary of states
// without a usable Off stream. Viewers draw nothing there, and the field's
// value (Off, or another state the widget does not show) has nothing on
// the page to keep.
bool shows_unlooked_off_state(const pdf::CosDocument& document, const pdf::CosDictionary& widget) {
  if (pdf::dict_get_name(widget, "AS") != "Off") return false;
  pdf::SharedObject ap_holder, n_holder;
  const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, widget.get("AP"), ap_holder);
  // That N is a dictionary is enough, because the caller asks only after normal_appearance has
  // found no stream for the widget's state.
  return ap != nullptr && pdf::resolve_to_dictionary(document, ap->get("N"), n_holder) != nullptr;
}

// A character as the refusal shows it.
std::string shown_character(char32_t c) {
  switch (c) {
    case 0: return "\\0";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\'': return "\\'";
    case '\\': return "\\\\";
    default: break;
  }
  const auto u = static_cast<UChar32>(c);
  const bool extends = c >= 0x300 && u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_EXTEND;
  if (extends || !u_isprint(u)) return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  std::string out;
  base::append_utf8(out, c);
  return out;
}

// Takes a zero-based page index and prints it from 1. The character appears twice, as text and as
// a code of at least four hex digits, so it can be identified even when the reader's own font
// lacks it: index 2 and U+4E2D give page 3 and (U+4E2D).
EditError undrawable(bool widget, std::uint64_t page_index, char32_t c) {
  return EditError::with_message(fmt::format(
      "can't flatten {} on page {}: it shows ? in place of \"{}\" (U+{:04X}), which its font can't draw, and "
      "flattening would make that permanent (nothing was flattened); change or remove that text first",
      widget ? "a form field" : "a comment", page_index + 1, shown_character(c), static_cast<std::uint32_t>(c)));
}

// An error that came from the PDF layer is passed on as such, and any other kind keeps its text
// alone.
EditError from_annotation(const annot::AnnotationError& error) {
  if (error.kind == annot::AnnotationErrorKind::Pdf) return EditError::from_pdf(error.pdf);
  return EditError::with_message(error.text());
}

// Returns a list of the caller's own, so entries can be replaced or moved out while the document
// changes. has_array tells an empty Annots array from a page with no usable one, which
// flatten_pages skips altogether.
std::vector<pdf::CosObject> annots_of(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                                      bool& has_array) {
  has_array = false;
  const pdf::CosObject* annots = page.get("Annots");
  if (annots == nullptr) return {};
  const pdf::SharedObject resolved = pdf::resolve_object(document, *annots);
  const pdf::CosArray* array = resolved ? resolved->as_array() : nullptr;
  if (array == nullptr) return {};
  has_array = true;
  return pdf::clone_objects(*array);
}

// The entries that stay put: those whose optional content can't be
// carried, with their replies, group members and pop-ups, recursively.
Entries annotations_that_stay(const pdf::CosDocument& document, std::span<const pdf::CosObject> entries,
                              const pdf::CosDictionary& page) {
  Entries stay;
  std::map<pdf::CosObjectId, std::vector<std::size_t>> linked;  // target -> entries
  std::vector<std::size_t> work;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = resolve_dict_ref(document, entries[i], holder);
    if (dict == nullptr) continue;
    // Unlike reply_target this ignores RT, so group members are linked as well as replies: a group
    // must not end up half drawn and half annotation.
    if (const pdf::CosObject* irt = dict->get("IRT"); irt != nullptr && irt->as_reference() != nullptr) {
      linked[*irt->as_reference()].push_back(i);
    }
    if (subtype_of(*dict) == "Popup") {
      if (const pdf::CosObject* parent = dict->get("Parent"); parent != nullptr && parent->as_reference() != nullptr) {
        linked[*parent->as_reference()].push_back(i);
      }
    }
    if (!optional_content_carried(document, *dict, page)) work.push_back(i);
  }
  std::set<std::size_t> members;
  // Spreads from the entries that can't be carried to all that hang on them. If comment 12 has to
  // stay, 13 replies to it and 14 is the pop-up of 13, then 12 brings in 13 and 13 brings in 14.
  while (!work.empty()) {
    const std::size_t i = work.back();
    work.pop_back();
    // An entry already taken is not expanded again, which ends the loop when two annotations name
    // each other as IRT.
    if (!members.insert(i).second) continue;
    stay.add(entries[i], i);
    // Links are made by reference, so an entry written in place can have none pointing at it.
    if (const pdf::CosObjectId* id = entries[i].as_reference()) {
      if (const auto it = linked.find(*id); it != linked.end()) work.insert(work.end(), it->second.begin(), it->second.end());
    }
  }
  return stay;
}

// Gives back a copy that stays usable after the document's objects are replaced; none for a
// missing value or one that leads to no dictionary.
std::optional<pdf::CosDictionary> resolved_dictionary(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = resolve_dict_ref(document, *value, holder);
  if (dict == nullptr) return std::nullopt;
  return pdf::clone_dict_entries(*dict);
}

// What one page gathers before anything of it is written: the operators to add, the resource
// entries they name, and the fate of its entries. The protected entries had no appearance to draw
// and could not simply go, so the pass over pop-ups and replies must not take them.
struct PageWork {
  std::string buffer;
  std::vector<std::pair<std::string, pdf::CosObject>> xobjects, properties;
  Entries removed, protected_entries;
};

// Whether the widget's normal appearance shows any text.
bool appearance_shows_text(const pdf::CosDocument& document, const pdf::CosDictionary& widget) {
  // The most decoded bytes to read, 16 MiB; a stream that decodes to more counts as showing no
  // text.
  constexpr std::uint64_t appearance_limit = 16777216;
  const std::optional<pdf::CosObjectId> id = content::normal_appearance(document, widget);
  if (!id) return false;
  const pdf::SharedObject stream = pdf::get_object(document, id->number, id->generation);
  if (!stream || stream->as_stream() == nullptr) return false;
  auto data = pdf::decode_stream(pdf::stream_with_resolved_parameters(document, *stream->as_stream()), appearance_limit);
  if (!data) return false;
  content::ContentLexer lexer = content::new_content_lexer(*data, {});
  while (auto op = content::read_content_operation(lexer)) {
    // Only the operators that show text count, and only in this stream itself: a form drawn from
    // it with Do is not opened.
    if (op->op != "Tj" && op->op != "TJ" && op->op != "'" && op->op != "\"") continue;
    if (!op->operands.empty()) return true;
  }
  return false;
}

// The fields with a widget on the chosen pages that viewers draw from the
// value (no usable appearance, or NeedAppearances over their kind) get
// appearances built from their values, as a viewer shows them. Where the
// standard fonts can't draw the value, a widget whose own appearance shows
// text keeps that appearance; otherwise the character is recorded on the
// widget, and the check before flattening refuses it.
std::expected<void, EditError> draw_fields_from_values(pdf::CosDocument& copy, const std::set<std::uint64_t>& pages) {
  const bool need_appearances = forms::read_need_appearances(copy);
  const forms::FormFields fields = forms::read_form_fields(copy);
  for (const forms::FormField& field : fields.fields) {
    // One such widget on a chosen page is enough, and the field is then regenerated as a whole,
    // with its widgets on other pages.
    const bool needed = std::any_of(field.widgets.begin(), field.widgets.end(), [&](const forms::FieldWidget& widget) {
      return widget.page && pages.contains(*widget.page) &&
             forms::widget_needs_appearance(copy, field, widget, need_appearances);
    });
    if (!needed) continue;
    // The widget objects as they are before the redraw, in the order of field.widgets, so that the
    // loop below can compare by index and put one back.
    std::vector<pdf::SharedObject> before;
    for (const forms::FieldWidget& widget : field.widgets) {
      before.push_back(pdf::get_object(copy, widget.id.number, widget.id.generation));
    }
    if (auto drawn = forms::regenerate_field_appearance(copy, field, false, 0); !drawn) {
      return std::unexpected(
          EditError::with_message(fmt::format("{}: {}", field.full_name, forms::fmt_form_error(drawn.error()))));
    }
    for (std::size_t i = 0; i < field.widgets.size(); ++i) {
      const pdf::CosObjectId id = field.widgets[i].id;
      const pdf::SharedObject now = pdf::get_object(copy, id.number, id.generation);
      const pdf::CosDictionary* dict = now ? now->dictionary_or_stream_dict() : nullptr;
      const pdf::CosDictionary* old = before[i] ? before[i]->dictionary_or_stream_dict() : nullptr;
      // No marker means the whole value could be drawn, so the new look is kept.
      if (dict == nullptr || old == nullptr || !forms::read_widget_undrawn_marker(copy, *dict)) continue;
      if (!appearance_shows_text(copy, *old)) continue;
      if (auto kept = pdf::replace_object(copy, id.number, id.generation, *before[i]); !kept) {
        return std::unexpected(EditError::from_pdf(std::move(kept.error())));
      }
    }
  }
  return {};
}

}  // namespace

// Names the first ten and counts the rest, so a long list stays readable: with 12 entries the text
// lists ten and ends in " and 2 more". Pages are numbered from 1.
std::string undrawn_notice(const std::vector<UndrawnAnnotation>& undrawn) {
  constexpr std::size_t named = 10;
  std::string list;
  for (std::size_t i = 0; i < undrawn.size() && i < named; ++i) {
    if (i > 0) list += ", ";
    list += fmt::format("page {} ({})", undrawn[i].page + 1, undrawn[i].subtype.empty() ? "no subtype" : undrawn[i].subtype);
  }
  if (undrawn.size() > named) list += fmt::format(" and {} more", undrawn.size() - named);
  return fmt::format("{} annotation(s) chosen for flattening could not be drawn and stay on their pages: {}",
                     undrawn.size(), list);
}

// Cut off after ten names in the same way as undrawn_notice, while the total at the front counts
// all of them.
std::string unshown_fields_notice(const std::vector<std::string>& fields) {
  constexpr std::size_t named = 10;
  std::string list;
  for (std::size_t i = 0; i < fields.size() && i < named; ++i) {
    if (i > 0) list += ", ";
    list += fields[i];
  }
  if (fields.size() > named) list += fmt::format(" and {} more", fields.size() - named);
  return fmt::format("{} form field(s) that no page showed went with the flattened form, and their values with them: {}",
                     fields.size(), list);
}

// Returns just the number of annotations placed. The annotations left undrawn and the fields
// dropped without being shown are lost here, so a caller that has to warn about them needs
// flatten_pages.
std::expected<std::uint64_t, EditError> flatten_page(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                                     FlattenScope scope, bool form_fields, FlattenTags tags) {
  auto report = flatten_pages(document, pages, scope, form_fields, tags);
  if (!report) return std::unexpected(std::move(report.error()));
  return report->placed;
}

// Page indexes are zero-based and are all checked before any work starts. The report counts the
// appearances drawn, not the entries removed: widgets with nothing to show, pop-ups and replies go
// without being counted.
std::expected<FlattenReport, EditError> flatten_pages(pdf::CosDocument& document,
                                                      std::span<const std::uint64_t> pages,
                                                      FlattenScope scope, bool form_fields,
                                                      FlattenTags tags,
                                                      const content::PageListLimits& limits) {
  content::PageListCut cut = content::PageListCut::None;
  const std::vector<content::PageEntry> listed = content::list_pages(document, limits, cut);
  for (const std::uint64_t index : pages) {
    if (index < listed.size()) continue;
    // Past the end of a list cut short, the page may well be there.
    if (cut != content::PageListCut::None) {
      return std::unexpected(EditError::with_message(
          fmt::format("{}, so page {} can't be found; the document was left as it was",
                      content::page_list_cut_text(cut, limits), index + 1)));
    }
    return std::unexpected(EditError::missing_page(index));
  }
  // This scope leaves widgets alone, and chosen() turns them down anyway; clearing the flag also
  // keeps the steps on field looks, the field tree and the calculation order from running.
  if (scope == FlattenScope::FillAndSign) form_fields = false;
  // A field whose widgets are on a page the list left out would be taken
  // for one that no page shows, and go with the form.
  if (form_fields && cut != content::PageListCut::None) {
    return std::unexpected(EditError::with_message(
        content::page_list_cut_text(cut, limits) +
        ", so not every page's form fields can be found; the document was left as it was"));
  }

  pdf::CosDocument copy = document;
  if (form_fields) {
    // Has to come before the check below, which reads the markers this step may leave on widgets.
    if (auto drawn = draw_fields_from_values(copy, std::set<std::uint64_t>(pages.begin(), pages.end())); !drawn) {
      return std::unexpected(std::move(drawn.error()));
    }
  }

  // Nothing is changed until every chosen annotation can be drawn as it is.
  for (const std::uint64_t index : pages) {
    const pdf::CosDictionary& page = listed[index].dictionary;
    bool has_array = false;
    const std::vector<pdf::CosObject> entries = annots_of(copy, page, has_array);
    const Entries stay = annotations_that_stay(copy, entries, page);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (stay.has(entries[i], i)) continue;
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = resolve_dict_ref(copy, entries[i], holder);
      // The same tests as in the placement loop further down. The two have to agree, or an
      // annotation could be drawn there without having been checked here.
      if (dict == nullptr || !chosen(copy, *dict, scope, form_fields) || !content::annotation_shown(*dict) ||
          !optional_content_carried(copy, *dict, page) || is_reply(copy, *dict)) {
        continue;
      }
      const bool widget = subtype_of(*dict) == "Widget";
      // A widget filled while its form was signed keeps the marker in its
      // look.
      if (const auto marker = forms::read_widget_undrawn_marker(copy, *dict)) {
        return std::unexpected(undrawable(widget, index, *marker));
      }
      // A comment that has an appearance is placed as it is. One without will be drawn from its
      // texts, so those are checked for characters that can't be drawn.
      if (!widget && !content::normal_appearance(copy, *dict)) {
        if (const auto text = annot::annotation_texts_to_draw(*dict)) {
          return std::unexpected(undrawable(widget, index, text->character));
        }
      }
    }
  }

  // The fields and widgets read before any goes, among them those the
  // tree does not list but a page does: once their widgets are flattened
  // nothing but the calculation order would hold them.
  Ids read_before;
  if (form_fields) {
    for (const forms::FormField& field : forms::read_form_fields(copy).fields) {
      // A field that is its own widget has the same id twice, which the set takes as one.
      read_before.insert(field.id);
      for (const forms::FieldWidget& widget : field.widgets) read_before.insert(widget.id);
    }
  }

  // The form's default resources, read once when a field's appearance has
  // none of its own.
  std::optional<std::optional<pdf::CosObject>> form_resources;
  // The outer optional says whether the lookup was made, the inner one whether it found anything,
  // so a form without usable DR is also looked up just once. The pointer returned is null in that
  // case.
  const auto default_resources = [&]() -> const pdf::CosObject* {
    if (!form_resources) {
      form_resources.emplace();
      if (const std::optional<pdf::CosDictionary> acroform =
              forms::read_acroform_dict_forms(copy)) {
        if (const pdf::CosObject* dr = acroform->get("DR");
            dr != nullptr && resolved_dictionary(copy, dr).has_value()) {
          // The entry is copied as written, so a DR held by reference stays a reference, and the
          // streams given it share the form's own dictionary.
          form_resources->emplace(pdf::clone_object(*dr));
        }
      }
    }
    return *form_resources ? &**form_resources : nullptr;
  };

  FlattenReport report;
  std::uint64_t& placed = report.placed;
  // Gathered over all the pages. This set holds widgets alone and steers the pruning of the field
  // tree; the flattened set below also takes comments, pop-ups and replies, as any of them may
  // have a tag.
  Ids removed_widgets;
  pdf::StructureObjectSet flattened;
  // Read once, before the loop writes any page's Annots, and handed to each of those writes.
  const annot::SharedAnnotArrays shared = annot::shared_annot_arrays(copy);
  for (const std::uint64_t index : pages) {
    const content::PageEntry& entry = listed[index];
    bool has_array = false;
    std::vector<pdf::CosObject> entries = annots_of(copy, entry.dictionary, has_array);
    if (!has_array) continue;
    Entries stay = annotations_that_stay(copy, entries, entry.dictionary);
    // A comment written into the page's list without an appearance is
    // given an object of its own, so that the comment builders can draw it.
    bool moved = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const pdf::CosDictionary* dict = entries[i].as_dictionary();
      if (dict == nullptr || stay.has(entries[i], i) || subtype_of(*dict) == "Widget" ||
          !chosen(copy, *dict, scope, form_fields) || !optional_content_carried(copy, *dict, entry.dictionary) ||
          !content::annotation_shown(*dict) || is_reply(copy, *dict) || content::normal_appearance(copy, *dict)) {
        continue;
      }
      // Entries that stay are not converted, so the positions recorded for them in stay remain
      // right. The dictionary pointer points into the entry replaced on the next line and must not
      // be used after it.
      const pdf::CosObjectId id = pdf::add_new_object(copy, entries[i]);
      entries[i] = pdf::CosObject::reference(id.number, id.generation);
      moved = true;
    }
    if (moved) {
      if (auto written = annot::write_page_annots(copy, entry.id, entries, shared); !written) {
        return std::unexpected(from_annotation(written.error()));
      }
    }
    const auto rotate_value = entry.dictionary.get("Rotate") ? pdf::object_as_integer(*entry.dictionary.get("Rotate"))
                                                             : std::nullopt;
    // Brings the angle into 0 to 359, as the remainder keeps the sign: -90 becomes 270 and 450
    // becomes 90. A missing or unusable Rotate counts as 0.
    std::int64_t rotation = rotate_value ? *rotate_value % 360 : 0;
    if (rotation < 0) rotation += 360;
    // The resources as they were before this page gains anything; they serve both to avoid names
    // already in use and as the base that the new entries are added to.
    const std::optional<pdf::CosDictionary> resources = resolved_dictionary(copy, entry.dictionary.get("Resources"));
    const std::optional<pdf::CosDictionary> old_xobjects =
        resources ? resolved_dictionary(copy, resources->get("XObject")) : std::nullopt;
    const std::optional<pdf::CosDictionary> old_properties =
        resources ? resolved_dictionary(copy, resources->get("Properties")) : std::nullopt;

    // Missing appearances drawn first; a failed redraw leaves none.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const pdf::CosObjectId* id = entries[i].as_reference();
      // The redraw finds its annotation by object number, so entries written in place are passed
      // over; the comments among them that need a look got an object of their own above.
      if (id == nullptr || stay.has(entries[i], i)) continue;
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = resolve_dict_ref(copy, entries[i], holder);
      if (dict == nullptr || subtype_of(*dict) == "Widget" || !chosen(copy, *dict, scope, form_fields) ||
          !optional_content_carried(copy, *dict, entry.dictionary) || !content::annotation_shown(*dict) || is_reply(copy, *dict) ||
          content::normal_appearance(copy, *dict)) {
        continue;
      }
      (void)annot::redraw_annotation_appearance(copy, id->number, id->generation);
    }

    PageWork work;
    // Names have to be unique within one page's resources only, so the numbering starts again for
    // each page.
    std::uint32_t xobject_counter = 0;
    std::uint64_t property_counter = 0;
    std::set<std::string> given_names, given_properties;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = resolve_dict_ref(copy, entries[i], holder);
      if (dict == nullptr || stay.has(entries[i], i)) continue;
      // The stay set was worked out before the redraws, so the test is made again on the
      // dictionary as it is now.
      if (!optional_content_carried(copy, *dict, entry.dictionary)) {
        stay.add(entries[i], i);
        continue;
      }
      if (!chosen(copy, *dict, scope, form_fields) || !content::annotation_shown(*dict) || is_reply(copy, *dict)) continue;
      const bool widget = subtype_of(*dict) == "Widget";
      // Records the annotation for the report; one written in place has no id to give.
      const auto undrawn = [&] {
        std::optional<pdf::CosObjectId> id;
        if (const pdf::CosObjectId* ref = entries[i].as_reference()) id = *ref;
        report.undrawn.push_back({index, subtype_of(*dict), id});
      };
      // Marks the entry as leaving this page's list. The field tree refers to widgets by id, so
      // those without one are not noted for its pruning.
      const auto remove = [&] {
        work.removed.add(entries[i], i);
        if (widget && entries[i].as_reference() != nullptr) removed_widgets.insert(*entries[i].as_reference());
      };
      const std::optional<pdf::CosObjectId> appearance = content::normal_appearance(copy, *dict);
      if (!appearance) {
        // Without an appearance, a widget may go if its field has no value or if it is a button
        // showing nothing in its Off state. A check box with V and AS both Off and a dictionary of
        // states goes by the second test, as the name Off counts as a value in the first. Any
        // other widget, and any comment, is kept and reported, since removing it would lose what
        // it holds.
        if (widget && (!field_has_value(copy, *dict) || shows_unlooked_off_state(copy, *dict))) {
          remove();
        } else {
          work.protected_entries.add(entries[i], i);
          undrawn();
        }
        continue;
      }
      const pdf::SharedObject appearance_stream = pdf::get_object(copy, appearance->number, appearance->generation);
      const std::optional<content::Matrix> fitted =
          content::appearance_placement(copy, *dict, appearance_stream->as_stream()->dict, rotation);
      if (!fitted) {
        // With no matrix to place it by, a widget leaves undrawn and uncounted, while a comment
        // stays on the page and is reported.
        if (widget) {
          remove();
        } else {
          undrawn();
        }
        continue;
      }
      const std::array<double, 6> placement{fitted->a, fitted->b, fitted->c, fitted->d, fitted->e, fitted->f};
      std::string opened;
      // The condition moves from the annotation to marked content around its drawing, under a name
      // added to the page's Properties. The counter moves on even when a name is taken: if the
      // page already has VNFlOC0, the first annotation gets VNFlOC1 and the next starts at
      // VNFlOC2.
      if (const pdf::CosObject* oc = dict->get("OC")) {
        std::string name;
        bool found = false;
        while (property_counter < std::numeric_limits<std::uint64_t>::max()) {
          name = fmt::format("VNFlOC{}", property_counter++);
          if ((old_properties && old_properties->get(name) != nullptr) || given_properties.contains(name)) continue;
          found = true;
          break;
        }
        if (!found) continue;
        given_properties.insert(name);
        opened = fmt::format("/OC /{} BDC\n", name);
        work.properties.emplace_back(name, pdf::clone_object(*oc));
      }
      std::string name;
      // Looks for a name that neither the page's own XObjects nor this run have used. On a page
      // that already has VNFl0 and VNFl1, the first appearance becomes VNFl2.
      for (;;) {
        if (xobject_counter == std::numeric_limits<std::uint32_t>::max()) {
          name = fmt::format("VNFl{}", (old_xobjects ? old_xobjects->size() : 0) + work.xobjects.size());
          break;
        }
        name = fmt::format("VNFl{}", xobject_counter++);
        if ((old_xobjects && old_xobjects->get(name) != nullptr) || given_names.contains(name)) continue;
        break;
      }
      given_names.insert(name);
      work.buffer += opened;
      // The matrix is set between q and Q so that it ends with this drawing; otherwise it would be
      // multiplied into that of the next one. For a plain shift by 50 and 700 the line holds q,
      // the numbers 1 0 0 1 50 700, cm, /VNFl0 Do and Q.
      work.buffer += "q";
      for (double v : placement) work.buffer += " " + format_content_number(v);
      work.buffer += " cm /" + name + " Do Q\n";
      // Closes the marked content opened before q, so the two pairs nest properly.
      if (!opened.empty()) work.buffer += "EMC\n";
      // A Do draws a form XObject only: an appearance stored without its
      // Subtype, which viewers allow for an annotation's own appearance,
      // would vanish from the page once drawn from its content. It is the
      // same stream either way, so it gets the Subtype where it is stored.
      // A field's appearance without resources of its own takes the form's
      // default ones, which a form XObject of the page would not reach: it
      // looks its names up in the page's resources, and the fonts only the
      // form defines would go. It is given them where it is stored.
      if (const pdf::SharedObject stream =
              pdf::get_object(copy, appearance->number, appearance->generation);
          stream && stream->as_stream() != nullptr) {
        const pdf::CosDictionary& stream_dict = stream->as_stream()->dict;
        const bool needs_subtype = stream_dict.get("Subtype") == nullptr;
        // The form is asked last, so its resources are read only once a widget's stream turns out
        // to have none of its own.
        const bool needs_resources =
            widget && stream_dict.get("Resources") == nullptr && default_resources() != nullptr;
        if (needs_subtype || needs_resources) {
          // The stream is changed in a copy and stored under the same id. When several widgets
          // share it, those after the first find both entries in place and leave it alone.
          pdf::CosStream form = *stream->as_stream();
          if (needs_subtype) pdf::dict_set(form.dict, "Subtype", pdf::CosObject::name("Form"));
          if (needs_resources)
            pdf::dict_set(form.dict, "Resources", pdf::clone_object(*default_resources()));
          pdf::set_object(copy, appearance->number, appearance->generation,
                          pdf::CosObject::stream(std::move(form)));
        }
      }
      // The page refers to the annotation's own stream rather than to a copy, which is why that
      // stream had to be completed where it is stored.
      work.xobjects.emplace_back(name, pdf::CosObject::reference(appearance->number, appearance->generation));
      ++placed;
      remove();
    }

    // Pop-ups and replies follow what they belong to.
    if (!work.removed.empty()) {
      std::vector<std::pair<std::size_t, pdf::CosObjectId>> links;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // What was protected or has to stay is no candidate, even if the annotation it belongs to
        // has gone.
        if (work.protected_entries.has(entries[i], i) || stay.has(entries[i], i)) continue;
        pdf::SharedObject holder;
        const pdf::CosDictionary* dict = resolve_dict_ref(copy, entries[i], holder);
        if (dict == nullptr) continue;
        // Scope and visibility are not asked here: a hidden pop-up or reply goes too, as it would
        // otherwise point to an annotation no longer on the page.
        if (subtype_of(*dict) == "Popup") {
          if (const pdf::CosObject* p = dict->get("Parent"); p != nullptr && p->as_reference() != nullptr) {
            links.emplace_back(i, *p->as_reference());
          }
        } else if (const auto target = reply_target(copy, *dict)) {
          links.emplace_back(i, *target);
        }
      }
      // Repeats until a round removes nothing, because a reply may be listed before the one it
      // answers. With 12 removed and the links 14 to 13 and 13 to 12 in that order, the first
      // round takes 13, the second takes 14 and the third ends the loop.
      for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [i, target] : links) {
          if (work.removed.has(entries[i], i) || !work.removed.ids.contains(target)) continue;
          work.removed.add(entries[i], i);
          changed = true;
        }
      }
    }

    // Empty when nothing was drawn; the page's content and resources are then left alone, even if
    // entries are removed below.
    if (!work.buffer.empty()) {
      // The merged resources are written into the page as a dictionary of its own. Another page
      // that refers to the same Resources object is not affected by the added names.
      pdf::CosDictionary new_resources = resources ? pdf::clone_dict_entries(*resources) : pdf::CosDictionary{};
      pdf::CosDictionary xobjects = old_xobjects ? pdf::clone_dict_entries(*old_xobjects) : pdf::CosDictionary{};
      for (auto& [name, value] : work.xobjects) pdf::dict_set(xobjects, name, std::move(value));
      pdf::dict_set(new_resources, "XObject", pdf::CosObject::dictionary(std::move(xobjects)));
      if (!work.properties.empty()) {
        pdf::CosDictionary properties = old_properties ? pdf::clone_dict_entries(*old_properties) : pdf::CosDictionary{};
        for (auto& [name, value] : work.properties) pdf::dict_set(properties, name, std::move(value));
        pdf::dict_set(new_resources, "Properties", pdf::CosObject::dictionary(std::move(properties)));
      }
      // Read again from the copy and not taken from the listing, whose dictionary predates the
      // Annots that may have been written above.
      const pdf::SharedObject stored = pdf::get_object(copy, entry.id.number, entry.id.generation);
      pdf::CosObject page_copy = stored ? pdf::clone_object(*stored) : pdf::CosObject::null();
      pdf::CosDictionary* page_dict = page_copy.as_dictionary();
      if (page_dict == nullptr) return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(entry.id)));
      pdf::dict_set(*page_dict, "Resources", pdf::CosObject::dictionary(std::move(new_resources)));
      if (auto replaced = pdf::replace_object(copy, entry.id.number, entry.id.generation, std::move(page_copy));
          !replaced) {
        return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
      }
      // Comes after the page object is replaced: page_copy was read earlier and would undo a
      // change made to the page in between.
      auto wrapped = wrap_placed_content(copy, entry.id, "Flattened",
                                         pdf::ByteBuffer(work.buffer.begin(), work.buffer.end()), false);
      if (!wrapped) return std::unexpected(std::move(wrapped.error()));
    }
    if (!work.removed.empty()) {
      // Entries written in place have no id, so they are not among those whose tags are looked
      // for.
      flattened.insert(work.removed.ids.begin(), work.removed.ids.end());
      std::vector<pdf::CosObject> remaining;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // The entries left keep their order. They are moved out of the list, which must not be
        // read after this loop.
        if (!work.removed.has(entries[i], i)) remaining.push_back(std::move(entries[i]));
      }
      if (auto written = annot::write_page_annots(copy, entry.id, std::move(remaining), shared); !written) {
        return std::unexpected(from_annotation(written.error()));
      }
    }
  }

  // The field tree loses the fields left without widgets.
  if (form_fields) {
    // A set, so a page asked for twice counts once: 0, 1, 1, 2 in a document of three pages still
    // means all of them.
    std::set<std::uint64_t> requested(pages.begin(), pages.end());
    const bool all_pages = requested.size() == listed.size() && (listed.empty() || *requested.rbegin() == listed.size() - 1);
    // With every page flattened the tree is gone through even if no widget was removed, as it may
    // hold fields that no page shows.
    if (all_pages || !removed_widgets.empty()) {
      Ids still_listed;
      // Read after the page loop, so it holds the annotations that are still on some page, the
      // undrawn ones among them.
      for (const content::PageEntry& page : listed) {
        for (const pdf::CosObject& ref : annot::page_annotation_refs(copy, page.id)) {
          if (const pdf::CosObjectId* id = ref.as_reference()) still_listed.insert(*id);
        }
      }
      const pdf::CosObject* root_entry = copy.trailer().get("Root");
      const pdf::CosObjectId* root_id = root_entry != nullptr ? root_entry->as_reference() : nullptr;
      const pdf::SharedObject root = root_id ? pdf::get_object(copy, root_id->number, root_id->generation) : nullptr;
      const pdf::CosDictionary* root_dict = root ? root->as_dictionary() : nullptr;
      const pdf::CosObject* acroform_entry = root_dict != nullptr ? root_dict->get("AcroForm") : nullptr;
      if (acroform_entry != nullptr) {
        pdf::CosDictionary acroform =
            resolved_dictionary(copy, acroform_entry).value_or(pdf::CosDictionary{});
        std::vector<pdf::CosObject> fields;
        if (const pdf::CosObject* f = acroform.get("Fields")) {
          const pdf::SharedObject resolved = pdf::resolve_object(copy, *f);
          if (resolved && resolved->as_array() != nullptr) fields = pdf::clone_objects(*resolved->as_array());
        }
        std::vector<pdf::CosObjectId> listed_roots;
        for (const pdf::CosObject& field : fields) {
          if (const pdf::CosObjectId* id = field.as_reference()) listed_roots.push_back(*id);
        }
        // Taken before the pruning, to be compared with the tree that is left. If the tree is too
        // large there is no set, the loop below has nothing to go through, and no field is
        // reported as unshown.
        const std::optional<Ids> before = field_tree_nodes(copy, listed_roots);
        // The fields that are no widget and have no kids: nothing of them
        // is on any page to draw.
        Ids widgetless;
        for (const pdf::CosObjectId& id : before.value_or(Ids{})) {
          const pdf::SharedObject node = pdf::get_object(copy, id.number, id.generation);
          const pdf::CosDictionary* dict = node ? node->dictionary_or_stream_dict() : nullptr;
          // Without T a node is not a named field, and a widget has a place on a page; neither
          // belongs among the fields that were never shown.
          if (dict == nullptr || dict->get("T") == nullptr || pdf::dict_get_name(*dict, "Subtype") == "Widget") continue;
          if (const pdf::CosObject* kids = dict->get("Kids")) {
            const pdf::SharedObject resolved = pdf::resolve_object(copy, *kids);
            // A field with kids is passed over, as they may be its widgets or fields that are
            // looked at themselves.
            if (resolved && resolved->as_array() != nullptr && !resolved->as_array()->empty()) continue;
          }
          widgetless.insert(id);
        }
        KidsMemo memo;
        // The list of annotations still on pages is passed only when all pages were flattened.
        // Otherwise a field may be missing from view simply because its page was not asked for, so
        // the pruning gets the removed widgets alone.
        std::vector<pdf::CosObject> kept =
            prune_kids_entries(copy, fields, removed_widgets, all_pages ? &still_listed : nullptr, memo);
        if (kept.size() != fields.size() || !removed_widgets.empty()) {
          std::vector<pdf::CosObjectId> kept_roots;
          for (const pdf::CosObject& field : kept) {
            if (const pdf::CosObjectId* id = field.as_reference()) kept_roots.push_back(*id);
          }
          pdf::CosArray array(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
          pdf::dict_set(acroform, "Fields", pdf::CosObject::array(std::move(array)));
          // An indirect form dictionary is replaced under its own id and the catalog stays as it
          // is. One written into the catalog has no id, so the catalog itself is rewritten around
          // it.
          if (const pdf::CosObjectId* id = acroform_entry->as_reference()) {
            pdf::set_object(copy, id->number, id->generation, pdf::CosObject::dictionary(std::move(acroform)));
          } else {
            pdf::CosDictionary new_root = pdf::clone_dict_entries(*root_dict);
            pdf::dict_set(new_root, "AcroForm", pdf::CosObject::dictionary(std::move(acroform)));
            if (auto replaced = pdf::replace_object(copy, root_id->number, root_id->generation,
                                                    pdf::CosObject::dictionary(std::move(new_root)));
                !replaced) {
              return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
            }
          }
          // The calculation order loses the fields the tree lost, and those
          // only a page listed whose widgets went: a flattened field listed
          // there would stay in the file with its value and its scripts. A
          // field the form never held, in the tree or on a page, keeps its
          // turn.
          const std::optional<Ids> remaining = field_tree_nodes(copy, kept_roots);
          if (before && remaining) {
            for (const pdf::CosObjectId& id : widgetless) {
              // Reported only if the pruning dropped it; a field that was without widgets but is
              // still in the tree has lost nothing.
              if (remaining->contains(id)) continue;
              if (auto name = forms::field_node_full_name(copy, id)) report.unshown_fields.push_back(std::move(*name));
            }
          }
          // Starts with all that was read before the pages changed and strikes out what can still
          // be read, so the rest is what went. The form is read again here and must already have
          // its new Fields. If field 20 and its widget 21 were both read before and neither is
          // now, both ids are left and an entry for 20 is dropped from the calculation order.
          Ids read_gone = read_before;
          for (const forms::FormField& field : forms::read_form_fields(copy).fields) {
            read_gone.erase(field.id);
            for (const forms::FieldWidget& widget : field.widgets) read_gone.erase(widget.id);
          }
          if (auto filtered = forms::filter_calculation_order(copy,
                                                              [&](pdf::CosObjectId id) {
                                                                if (read_gone.contains(id)) return true;
                                                                // The second test needs both walks of the tree; if
                                                                // either passed its limit, only the fields read from
                                                                // the form are compared.
                                                                return before && remaining && before->contains(id) &&
                                                                       !remaining->contains(id);
                                                              });
              !filtered) {
            return std::unexpected(EditError::with_message(forms::fmt_form_error(filtered.error())));
          }
        }
      }
    }
  }
  // What became page content leaves the tags too: an object reference
  // there would keep the annotation, and a field's value, in the file. One
  // that another page still lists keeps its tag.
  if (tags == FlattenTags::Untag && !flattened.empty()) {
    for (const content::PageEntry& page : listed) {
      for (const pdf::CosObject& ref : annot::page_annotation_refs(copy, page.id)) {
        // Uses the pages as they are now written, so an annotation shared by two pages of which
        // one was flattened is struck from the set.
        if (const pdf::CosObjectId* id = ref.as_reference()) flattened.erase(*id);
      }
    }
  }
  // When tags are to be kept no untagging is attempted, and the zero result stands in for success.
  if (auto untagged = tags == FlattenTags::Untag ? pdf::untag_removed_annotations(copy, flattened)
                                                  : pdf::StructureResult<std::uint64_t>(0);
      !untagged) {
    // A refusal concerns how the tags are built and gets a message of its own; any other failure
    // is passed on as a PDF error.
    if (!untagged.error().refused) return std::unexpected(EditError::from_pdf(std::move(untagged.error().pdf)));
    return std::unexpected(EditError::with_message(
        "the document's tags hold a flattened annotation in a way that can't be cleaned (an element written in "
        "place, or a structure tree too large or too deep to follow); nothing was flattened"));
  }
  // The last step, after everything that can fail, so the caller's document takes on either all of
  // the changes or none.
  document = std::move(copy);
  return report;
}

}  // namespace varnosta::edit
