#include "redact/field_texts.hpp"

#include "forms/field_dict_helpers.hpp"
#include "forms/field_patch.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/value_appearances.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "redact/document_walk.hpp"
#include "redact/interp.hpp"
#include "redact/remaining_words.hpp"
#include "redact/word_matcher.hpp"
#include "redact/rich_text_cut.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace varnosta::redact {
namespace {

using pdf::CosObject;

constexpr std::uint64_t option_depth_limit = 2;

// The value with the removed terms cut out of its texts; none when nothing
// changed. Strings are cut, arrays of them (a list's selection, options and
// their export and shown pairs) element by element, a text stream becomes
// the string of its cut text.
std::optional<CosObject> cut_value(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                                   const CosObject& value, pdf::DecodeBudget& budget, std::uint64_t depth) {
  if (const pdf::CosString* s = value.as_string()) {
    const std::optional<std::string> kept = cut_redacted_terms(matcher, decode_pdf_text_string(s->bytes));
    if (!kept) return std::nullopt;
    return CosObject(pdf::encode_text_string(*kept));
  }
  if (const pdf::CosStream* stream = value.as_stream(); stream != nullptr && depth == 0) {
    auto decoded = pdf::decode_stream_budgeted(budget, document, *stream);
    if (!decoded) return std::nullopt;
    const std::string text = decode_pdf_text_string(
        std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
    const std::optional<std::string> kept = cut_redacted_terms(matcher, text);
    if (!kept) return std::nullopt;
    return CosObject(pdf::encode_text_string(*kept));
  }
  if (const pdf::CosArray* array = value.as_array(); array != nullptr && depth < option_depth_limit) {
    pdf::CosArray out = *array;
    bool changed = false;
    for (CosObject& element : out) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, element);
      if (!resolved) continue;
      if (std::optional<CosObject> cut = cut_value(document, matcher, *resolved, budget, depth + 1)) {
        element = std::move(*cut);
        changed = true;
      }
    }
    if (!changed) return std::nullopt;
    return CosObject::array(std::move(out));
  }
  return std::nullopt;
}

// What a field shows: its values, default values and options.
using ShownValues = std::tuple<std::vector<std::string>, std::vector<std::string>, std::vector<forms::FieldOption>>;

std::map<pdf::CosObjectId, ShownValues> shown_values(const forms::FormFields& fields) {
  std::map<pdf::CosObjectId, ShownValues> out;
  for (const forms::FormField& field : fields.fields) {
    out.emplace(field.id, ShownValues{field.values, field.default_values, field.options});
  }
  return out;
}

// A text string of the dictionary with the removed terms cut out; true when
// it changed. Nothing left of it: the entry goes.
bool cut_text_entry(const pdf::CosDocument& document, RedactedWordMatcher& matcher, pdf::CosDictionary& dict,
                    std::string_view key) {
  const CosObject* entry = dict.get(key);
  if (entry == nullptr) return false;
  const pdf::SharedObject value = pdf::resolve_object(document, *entry);
  const pdf::CosString* s = value->as_string();
  if (s == nullptr) return false;
  const std::optional<std::string> kept = cut_redacted_terms(matcher, decode_pdf_text_string(s->bytes));
  if (!kept) return false;
  if (kept->find_first_not_of(" \t\r\n") == std::string::npos) {
    pdf::dict_remove(dict, key);
  } else {
    pdf::dict_set(dict, std::string(key), CosObject(pdf::encode_text_string(*kept)));
  }
  return true;
}

// The name texts of the field tree's nodes that hold a removed word: a
// tooltip (TU) or export name (TM) is cut as values are (and goes when
// nothing is left of it); a partial name (T)
// is replaced by a neutral one, unique in the form, the same for every node
// of one name under one parent (they are one field).
struct NameChanges {
  std::vector<std::pair<pdf::CosObjectId, pdf::CosDictionary>> nodes;
  std::uint64_t renamed = 0;
  std::vector<pdf::CosObjectId> all;  // every node of the tree, once
};

NameChanges field_name_changes(const pdf::CosDocument& document, const pdf::CosDictionary& form,
                               RedactedWordMatcher& matcher) {
  NameChanges changes;
  struct Node {
    pdf::CosObjectId id;
    std::optional<pdf::CosObjectId> parent;
    std::size_t depth;
  };
  std::vector<Node> stack;
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> visited;
  std::unordered_set<std::string> names_in_use;
  std::vector<std::pair<Node, pdf::CosDictionary>> nodes;
  const auto push_kids = [&](const CosObject* kids, std::optional<pdf::CosObjectId> parent, std::size_t depth) {
    if (kids == nullptr || depth > forms::form_tree_depth_limit) return;
    const pdf::SharedObject array = pdf::resolve_object(document, *kids);
    const pdf::CosArray* items = array->as_array();
    if (items == nullptr) return;
    for (auto it = items->rbegin(); it != items->rend(); ++it) {
      if (const pdf::CosObjectId* id = it->as_reference()) stack.push_back(Node{*id, parent, depth});
    }
  };
  const auto remember_name = [&](const pdf::CosDictionary& dict) {
    const CosObject* t = dict.get("T");
    if (t == nullptr) return;
    const pdf::SharedObject name = pdf::resolve_object(document, *t);
    if (const pdf::CosString* s = name->as_string()) names_in_use.insert(decode_pdf_text_string(s->bytes));
  };
  push_kids(form.get("Fields"), std::nullopt, 0);
  while (!stack.empty()) {
    const Node node = stack.back();
    stack.pop_back();
    if (!visited.insert(node.id).second) continue;
    const pdf::SharedObject object = pdf::get_object(document, node.id.number, node.id.generation);
    const pdf::CosDictionary* dict = object ? object->as_dictionary() : nullptr;
    if (dict == nullptr) continue;
    remember_name(*dict);
    nodes.emplace_back(node, *dict);
    push_kids(dict->get("Kids"), node.id, node.depth + 1);
  }
  // Fields that only the pages' widgets reach, with their ancestors.
  for (const forms::FormField& field : forms::read_form_fields(document).fields) {
    std::optional<pdf::CosObjectId> at = field.id;
    for (std::size_t depth = 0; at && depth <= forms::form_tree_depth_limit && visited.insert(*at).second; ++depth) {
      const pdf::SharedObject object = pdf::get_object(document, at->number, at->generation);
      const pdf::CosDictionary* dict = object ? object->as_dictionary() : nullptr;
      if (dict == nullptr) break;
      remember_name(*dict);
      const CosObject* up = dict->get("Parent");
      const pdf::CosObjectId* parent = up != nullptr ? up->as_reference() : nullptr;
      nodes.emplace_back(Node{*at, parent != nullptr ? std::optional(*parent) : std::nullopt, depth}, *dict);
      at = parent != nullptr ? std::optional(*parent) : std::nullopt;
    }
  }
  std::map<std::pair<std::optional<pdf::CosObjectId>, std::string>, std::string> given;
  std::uint64_t next = 1;
  for (auto& [node, dict] : nodes) {
    changes.all.push_back(node.id);
    bool changed = false;
    // Nothing left: the entry goes, and an export takes the field's name as
    // it does without one.
    for (const char* key : {"TU", "TM"}) changed = cut_text_entry(document, matcher, dict, key) || changed;
    if (const CosObject* entry = dict.get("T")) {
      const pdf::SharedObject value = pdf::resolve_object(document, *entry);
      const pdf::CosString* s = value->as_string();
      const std::string name = s != nullptr ? decode_pdf_text_string(s->bytes) : std::string();
      if (s != nullptr && !name.empty() && term_matches(matcher, name)) {
        auto [at, fresh] = given.try_emplace({node.parent, name});
        if (fresh) {
          while (names_in_use.contains(fmt::format("field{}", next))) ++next;
          at->second = fmt::format("field{}", next++);
          names_in_use.insert(at->second);
        }
        pdf::dict_set(dict, "T", CosObject(pdf::encode_text_string(at->second)));
        ++changes.renamed;
        changed = true;
      }
    }
    if (changed) changes.nodes.emplace_back(node.id, std::move(dict));
  }
  return changes;
}

// A field node's rich value (RV, a text string or stream of XHTML) and its
// default style (DS). A rich value that holds a removed word goes when the
// field has a plain value (V, here or inherited), which viewers show in its
// place, and so does one whose markup the cut does not fully understand;
// without one it is cut in its text nodes. One that cannot be decoded goes
// when the plain value was cut. True when the dictionary changed.
bool cut_rich_value(const pdf::CosDocument& document, RedactedWordMatcher& matcher, pdf::CosObjectId id,
                    pdf::CosDictionary& dict, pdf::DecodeBudget& budget, bool value_cut) {
  bool changed = cut_text_entry(document, matcher, dict, "DS");
  const CosObject* entry = dict.get("RV");
  if (entry == nullptr) return changed;
  const pdf::SharedObject value = pdf::resolve_object(document, *entry);
  std::optional<std::string> text;
  if (const pdf::CosString* s = value->as_string()) {
    text = decode_pdf_text_string(s->bytes);
  } else if (const pdf::CosStream* stream = value->as_stream()) {
    if (auto decoded = pdf::decode_stream_budgeted(budget, document, *stream)) {
      text = decode_pdf_text_string(
          std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
    }
  } else {
    return changed;
  }
  const bool plain_value = dict.get("V") != nullptr || forms::ancestor_has_key(document, id, "V");
  if (!text) {
    if (!value_cut) return changed;
    pdf::dict_remove(dict, "RV");
    return true;
  }
  if (plain_value) {
    // One this reader does not fully understand goes too: the plain value
    // stands for it.
    if (rich_text_readings(*text).understood && !rich_text_holds_redacted_term(matcher, *text)) return changed;
    pdf::dict_remove(dict, "RV");
    return true;
  }
  const std::optional<std::string> cut = cut_rich_text(matcher, *text);
  if (!cut) return changed;
  if (cut->empty()) {
    pdf::dict_remove(dict, "RV");
  } else {
    pdf::dict_set(dict, "RV", CosObject(pdf::encode_text_string(*cut)));
  }
  return true;
}

// The captions of a widget's appearance characteristics (MK): the normal
// (CA), rollover (RC) and down (AC) captions a push button draws, cut as
// values are. An MK held by reference is changed where it is stored, and
// remembered in `shared_cut`: another widget that shares it shows the cut
// caption too. True when a caption of the widget changed.
std::expected<bool, RedactionError> cut_widget_captions(pdf::CosDocument& document, RedactedWordMatcher& matcher,
                                                        pdf::CosObjectId widget,
                                                        std::set<pdf::CosObjectId>& shared_cut) {
  const pdf::SharedObject loaded = pdf::get_object(document, widget.number, widget.generation);
  const pdf::CosDictionary* dict = loaded ? loaded->as_dictionary() : nullptr;
  if (dict == nullptr) return false;
  const CosObject* mk = dict->get("MK");
  if (mk == nullptr) return false;
  const pdf::CosObjectId* mk_id = mk->as_reference();
  if (mk_id != nullptr && shared_cut.contains(*mk_id)) return true;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *mk);
  const pdf::CosDictionary* characteristics = resolved->as_dictionary();
  if (characteristics == nullptr) return false;
  pdf::CosDictionary copy = *characteristics;
  bool changed = false;
  for (const char* key : {"CA", "RC", "AC"}) changed = cut_text_entry(document, matcher, copy, key) || changed;
  if (!changed) return false;
  if (mk_id != nullptr) {
    shared_cut.insert(*mk_id);
    if (auto r = pdf::replace_object(document, mk_id->number, mk_id->generation, CosObject::dictionary(std::move(copy)));
        !r) {
      return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
    }
    return true;
  }
  pdf::CosDictionary widget_copy = *dict;
  pdf::dict_set(widget_copy, "MK", CosObject::dictionary(std::move(copy)));
  if (auto r = pdf::replace_object(document, widget.number, widget.generation,
                                   CosObject::dictionary(std::move(widget_copy)));
      !r) {
    return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
  }
  return true;
}

// The looks of a widget that the page does not show now: its down (D) and
// rollover (R) looks, and the states of its normal look other than the one
// it is in (AS). Each that shows a removed word is taken out: a down or
// rollover look goes (viewers draw the normal one in its place); a state
// of the normal look is drawn empty in the same box, so that the widget
// keeps its states. The widget is given the changed AP as its own. The
// number of looks taken out.
std::expected<std::uint64_t, RedactionError> cut_hidden_widget_looks(pdf::CosDocument& document,
                                                                     RedactedWordMatcher& matcher,
                                                                     pdf::CosObjectId widget,
                                                                     pdf::DecodeBudget& budget,
                                                                     const std::shared_ptr<ObjectFontCache>& fonts) {
  const pdf::SharedObject loaded = pdf::get_object(document, widget.number, widget.generation);
  const pdf::CosDictionary* dict = loaded ? loaded->as_dictionary() : nullptr;
  if (dict == nullptr) return 0;
  pdf::SharedObject ap_holder;
  const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, dict->get("AP"), ap_holder);
  if (ap == nullptr) return 0;
  const std::optional<std::string> shown =
      dict->get("AS") != nullptr && dict->get("AS")->as_name() != nullptr
          ? std::optional<std::string>(dict->get("AS")->as_name()->bytes)
          : std::nullopt;
  // The walk reads the looks as for a rewrite: a copy of the document.
  pdf::CosDocument reading = document;
  const auto says_word = [&](const CosObject& look) {
    const pdf::CosObjectId* ref = look.as_reference();
    return ref != nullptr && appearance_words(reading, *ref, matcher, budget, fonts).shows;
  };
  pdf::CosDictionary out = *ap;
  std::uint64_t cut = 0;
  for (const char* key : {"N", "R", "D"}) {
    const CosObject* value = ap->get(key);
    if (value == nullptr) continue;
    const bool normal = std::string_view(key) == "N";
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    const pdf::CosDictionary* states = resolved ? resolved->as_dictionary() : nullptr;
    if (states == nullptr) {
      // One look for every state: the normal one is what the page shows.
      if (!normal && says_word(*value)) {
        pdf::dict_remove(out, key);
        ++cut;
      }
      continue;
    }
    // Without a state named, which of the normal states shows is unsure:
    // they are left to the count of what is left.
    if (normal && !shown) continue;
    pdf::CosDictionary kept = *states;
    bool changed = false;
    for (const pdf::DictEntry& state : states->entries()) {
      if (normal && state.key == *shown) continue;
      if (!says_word(state.value)) continue;
      changed = true;
      ++cut;
      if (!normal) {
        pdf::dict_remove(kept, state.key);
        continue;
      }
      pdf::CosDictionary empty;
      const pdf::SharedObject form = pdf::resolve_object(document, state.value);
      if (const pdf::CosStream* stream = form ? form->as_stream() : nullptr) {
        for (const char* entry : {"Type", "Subtype", "BBox", "Matrix"}) {
          if (const CosObject* v = stream->dict.get(entry)) pdf::dict_set(empty, entry, *v);
        }
      }
      pdf::dict_set(empty, "Type", CosObject::name("XObject"));
      pdf::dict_set(empty, "Subtype", CosObject::name("Form"));
      if (empty.get("BBox") == nullptr) {
        pdf::dict_set(empty, "BBox", CosObject::array({CosObject::integer(0), CosObject::integer(0),
                                                       CosObject::integer(0), CosObject::integer(0)}));
      }
      const pdf::CosObjectId id =
          pdf::add_new_object(document, CosObject::stream(pdf::CosStream{std::move(empty), pdf::SharedBytes::from_bytes({})}));
      pdf::dict_set(kept, state.key, CosObject::reference(id.number, id.generation));
    }
    if (!changed) continue;
    if (kept.empty()) {
      pdf::dict_remove(out, key);
    } else {
      pdf::dict_set(out, key, CosObject::dictionary(std::move(kept)));
    }
  }
  if (cut == 0) return 0;
  pdf::CosDictionary copy = *dict;
  pdf::dict_set(copy, "AP", CosObject::dictionary(std::move(out)));
  if (auto r = pdf::replace_object(document, widget.number, widget.generation, CosObject::dictionary(std::move(copy)));
      !r) {
    return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
  }
  return cut;
}

}  // namespace

std::expected<FieldTextCut, RedactionError> cut_redacted_field_texts(pdf::CosDocument& document,
                                                                     std::span<const std::string> removed,
                                                                     bool complete) {
  FieldTextCut result;
  // Fields are read through the form alone.
  pdf::SharedObject catalog_holder;
  const pdf::CosDictionary* catalog =
      pdf::resolve_to_dictionary(document, document.trailer().get("Root"), catalog_holder);
  if (catalog == nullptr || catalog->get("AcroForm") == nullptr) return result;
  RedactedWordMatcher matcher = build_redacted_word_matcher(removed, complete);
  if (matcher.state != RedactedWordMatcher::State::Lists) return result;
  const DocumentWalk walk = walk_document(document);
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  std::vector<std::pair<DocumentPlace, CosObject>> changes;
  std::set<pdf::CosObjectId> values_cut;
  for (const DocumentPlace& place : walk.places) {
    if (place.kind != PlaceKind::FieldValue && place.kind != PlaceKind::FieldOptions) continue;
    const std::optional<CosObject> value = place_value(document, place);
    if (!value) continue;
    std::optional<CosObject> cut = cut_value(document, matcher, *value, budget, 0);
    if (!cut) continue;
    if (place.address.path.size() == 1 && place.address.path.back().key == "V") values_cut.insert(place.address.holder);
    changes.emplace_back(place, std::move(*cut));
  }
  pdf::SharedObject form_holder;
  const pdf::CosDictionary* form = pdf::resolve_to_dictionary(document, catalog->get("AcroForm"), form_holder);
  NameChanges names = form != nullptr ? field_name_changes(document, *form, matcher) : NameChanges{};
  const forms::FormFields fields_before = forms::read_form_fields(document);
  const std::map<pdf::CosObjectId, ShownValues> before = shown_values(fields_before);
  // Names first: the fields' scripts of calculation follow each field to
  // its new name; other scripts that name a field hold the word and are
  // counted.
  if (!names.nodes.empty()) {
    for (auto& [id, dict] : names.nodes) {
      if (auto r = pdf::replace_object(document, id.number, id.generation, CosObject::dictionary(std::move(dict))); !r) {
        return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
      }
    }
    result.names_cut = names.nodes.size();
    result.fields_renamed = names.renamed;
    const forms::FormFields renamed = forms::read_form_fields(document);
    std::map<pdf::CosObjectId, std::string> old_names;
    for (const forms::FormField& field : fields_before.fields) old_names.emplace(field.id, field.full_name);
    for (const forms::FormField& field : renamed.fields) {
      const auto was = old_names.find(field.id);
      if (was == old_names.end() || was->second == field.full_name) continue;
      if (auto r = forms::rename_in_calculate_scripts(document, renamed.fields, was->second, field.full_name); !r) {
        return std::unexpected(RedactionError::from_form(std::move(r.error())));
      }
    }
  }
  for (auto& [place, value] : changes) {
    if (auto r = replace_place_value(document, place, std::move(value)); !r) return std::unexpected(r.error());
  }
  // The texts a field shows besides its value: the rich value and default
  // style of its nodes, the captions of its widgets. A field whose texts
  // changed is drawn again as one whose value changed.
  std::set<pdf::CosObjectId> redraw;
  for (const pdf::CosObjectId& id : names.all) {
    const pdf::SharedObject loaded = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* dict = loaded ? loaded->as_dictionary() : nullptr;
    if (dict == nullptr) continue;
    pdf::CosDictionary copy = *dict;
    if (!cut_rich_value(document, matcher, id, copy, budget, values_cut.contains(id))) continue;
    if (auto r = pdf::replace_object(document, id.number, id.generation, CosObject::dictionary(std::move(copy))); !r) {
      return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
    }
    redraw.insert(id);
  }
  std::set<pdf::CosObjectId> shared_captions;
  for (const forms::FormField& field : fields_before.fields) {
    for (const forms::FieldWidget& widget : field.widgets) {
      auto changed = cut_widget_captions(document, matcher, widget.id, shared_captions);
      if (!changed) return std::unexpected(changed.error());
      // Only buttons draw a caption (a check box's names its mark).
      const bool drawn = field.kind == forms::FieldKind::PushButton || field.kind == forms::FieldKind::CheckBox ||
                         field.kind == forms::FieldKind::RadioButton;
      if (*changed && drawn) redraw.insert(field.id);
    }
  }
  // The looks of the widgets the page does not show now, which viewers
  // draw when a widget is pressed, pointed at or changes state.
  {
    const auto fonts = std::make_shared<ObjectFontCache>();
    for (const forms::FormField& field : fields_before.fields) {
      for (const forms::FieldWidget& widget : field.widgets) {
        auto cut = cut_hidden_widget_looks(document, matcher, widget.id, budget, fonts);
        if (!cut) return std::unexpected(cut.error());
        result.looks_cut += *cut;
      }
    }
  }
  if (changes.empty() && names.nodes.empty() && redraw.empty()) return result;
  // Every field whose shown value or options changed (inherited ones
  // included) is drawn again from what it holds now.
  const forms::FormFields after = forms::read_form_fields(document);
  for (const forms::FormField& field : after.fields) {
    const auto was = before.find(field.id);
    if (!redraw.contains(field.id) && was != before.end() &&
        was->second == ShownValues{field.values, field.default_values, field.options}) {
      continue;
    }
    ++result.fields_changed;
    if (field.widgets.empty()) continue;
    for (const forms::FieldWidget& widget : field.widgets) {
      if (widget.page) result.pages_drawn_again.push_back(*widget.page);
    }
    if (forms::regenerate_field_appearance(document, field, false, 0)) continue;
    // The old look would still show the cut value: it goes, and the page
    // draws nothing of the field until a viewer draws it from its value.
    ++result.not_redrawn;
    for (const forms::FieldWidget& widget : field.widgets) {
      const pdf::SharedObject loaded = pdf::get_object(document, widget.id.number, widget.id.generation);
      const pdf::CosDictionary* dict = loaded ? loaded->as_dictionary() : nullptr;
      if (dict == nullptr || dict->get("AP") == nullptr) continue;
      pdf::CosDictionary copy = *dict;
      pdf::dict_remove(copy, "AP");
      if (auto r = pdf::replace_object(document, widget.id.number, widget.id.generation,
                                       CosObject::dictionary(std::move(copy)));
          !r) {
        return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
      }
    }
  }
  return result;
}

}  // namespace varnosta::redact
