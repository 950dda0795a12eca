/*
 * Redraws the widgets of a field and writes the new looks into the document, either for given
 * values, with format scripts run, or from the field as it is stored. For each widget a stream is
 * built, its nested streams are made indirect, it is stored as an object and then linked as the
 * widget's AP N, together with a marker for a character that could not be drawn. Once the widgets
 * are done, such a character leads to mark_need_appearances. An index from streams to the
 * annotations drawing with them guards shared streams against being overwritten, so it has to
 * follow each new look.
 */
#include "forms/value_appearances.hpp"

#include "annot/comment_access.hpp"
#include "forms/button_appearance.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/field_tree.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/regenerate_appearances.hpp"
#include "fonts/text_lines.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <span>
#include <string_view>
#include <vector>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// Budget for decoding the metadata stream. When decoding fails under it, declares_pdfa answers
// false.
constexpr std::uint64_t metadata_limit = 8388608;

bool declares_pdfa(const pdf::CosDocument& document, const CosDictionary& catalog) {
  const CosObject* metadata = catalog.get("Metadata");
  if (metadata == nullptr) return false;
  const SharedObject stream = pdf::resolve_object(document, *metadata);
  const pdf::CosStream* s = stream->as_stream();
  if (s == nullptr) return false;
  pdf::DecodeBudget budget = pdf::new_decode_budget(metadata_limit, 1);
  const auto bytes = pdf::decode_stream_budgeted(budget, document, *s);
  if (!bytes) return false;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // A plain search of the bytes without parsing the XML, so the name is found both as an attribute
  // and as an element.
  return text.find("pdfaid:part") != std::string_view::npos;
}

// Whether a signature value holds a signature: contents that are more
// than a placeholder of zeros.
bool holds_signature_contents(const pdf::CosDocument& document, const CosObject& value) {
  const SharedObject resolved = pdf::resolve_object(document, value);
  const CosDictionary* signature = resolved->dictionary_or_stream_dict();
  const CosObject* contents = signature != nullptr ? signature->get("Contents") : nullptr;
  if (contents == nullptr) return false;
  const SharedObject bytes = pdf::resolve_object(document, *contents);
  const pdf::CosString* s = bytes->as_string();
  if (s == nullptr) return false;
  // A literal string may spell the contents in hex digits.
  return std::any_of(s->bytes.begin(), s->bytes.end(), [&](char c) {
    // Bytes of a hex string are already decoded, so one that is not zero is enough. In a literal
    // string the digit 0 and white space are padding as well: the literal (0000) holds nothing,
    // while the hex string <30>, which decodes to the character 0, counts as contents.
    return c != '\0' && (s->hex || (c != '0' && c != ' ' && c != '\n' && c != '\r' && c != '\t'));
  });
}

// Whether the form is signed: the catalog holds permissions (a
// certification or usage rights), or a signature field holds a signature.
// A change of the form's settings, or a key of ours in a field or widget,
// would then show as a change the signatures do not allow (a certification
// that allows filling in alone reads as broken).
bool form_is_signed(const pdf::CosDocument& document) {
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return false;
  const SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog_dict = catalog ? catalog->as_dictionary() : nullptr;
  // Tested first because it needs no more than the catalog, while the search below reads the whole
  // field tree.
  if (catalog_dict != nullptr && catalog_dict->get("Perms") != nullptr) return true;
  const FormFields fields = read_form_fields(document);
  return std::any_of(fields.fields.begin(), fields.fields.end(), [&](const FormField& field) {
    if (field.kind != FieldKind::Signature) return false;
    const SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
    const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
    const CosObject* value = dict != nullptr ? dict->get("V") : nullptr;
    return value != nullptr && holds_signature_contents(document, *value);
  });
}

// The on state a check box or radio widget is drawn with: the one its
// appearance names; without an appearance, the state the widget is in (AS)
// or, for a check box, the value it is checked with, so that a box made
// checked as /Sim without an appearance keeps showing checked; Yes when
// nothing names one.
std::string on_state_to_draw(const FormField& field, const FieldWidget& widget) {
  if (widget.on_state) return *widget.on_state;
  // "Off" is the name of the unchecked state and can never serve as the on state.
  if (widget.appearance_state && !widget.appearance_state->empty() && *widget.appearance_state != "Off") {
    return *widget.appearance_state;
  }
  // The value is consulted only when the widget has no AS at all. A box whose AS is Off or empty
  // goes on to Yes, even if the field has a value.
  if (field.kind == FieldKind::CheckBox && !widget.appearance_state && !field.values.empty() &&
      !field.values[0].empty() && field.values[0] != "Off") {
    return field.values[0];
  }
  return "Yes";
}

// The object that the widget's AP N refers to, when it is a stream.
std::optional<CosObjectId> normal_stream_id(const pdf::CosDocument& document, CosObjectId widget) {
  const SharedObject object = pdf::get_object(document, widget.number, widget.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  SharedObject holder;
  const CosDictionary* ap = pdf::resolve_to_dictionary(document, dict->get("AP"), holder);
  if (ap == nullptr) return std::nullopt;
  const std::optional<CosObjectId> n = pdf::dict_get_reference(*ap, "N");
  if (!n) return std::nullopt;
  if (pdf::get_object(document, n->number, n->generation)->as_stream() == nullptr) return std::nullopt;
  return n;
}

// Puts the merged AP and the undrawn marker into the widget; `remove_state`
// drops its AS. In a signed form the marker goes into the new normal look
// instead, which filling may change, and the widget keeps its own keys.
std::expected<void, FormError> write_widget_appearance(pdf::CosDocument& document, CosObjectId widget,
                                                       const CosDictionary& new_ap,
                                                       std::optional<char32_t> undrawn, bool remove_state) {
  // The merge reads the AP the widget has now, so it comes before the widget is changed. The edits
  // below reach the document through store_object.
  CosDictionary merged = merge_appearance_dictionary(document, widget, new_ap);
  auto object = load_dictionary_object(document, widget);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  pdf::dict_set(dict, "AP", CosObject::dictionary(std::move(merged)));
  // A value's look is one stream without states, so there is nothing left for AS to choose.
  if (remove_state) pdf::dict_remove(dict, "AS");
  const std::optional<CosObjectId> look = pdf::dict_get_reference(new_ap, "N");
  // form_is_signed may read all fields, so it is asked last, and only when there is a marker to
  // place.
  if (undrawn && look && form_is_signed(document)) {
    const SharedObject stream = pdf::get_object(document, look->number, look->generation);
    if (const pdf::CosStream* s = stream ? stream->as_stream() : nullptr) {
      // The look was stored before this call, so it is copied, marked and put back under the same
      // object number; the reference in AP stays valid.
      pdf::CosStream marked = *s;
      fonts::write_undrawn_marker(marked.dict, undrawn);
      pdf::set_object(document, look->number, look->generation, CosObject::stream(std::move(marked)));
      // Returns here so that the marker does not also go into the widget, which must not gain a
      // key in a signed form.
      return store_object(document, widget, std::move(*object));
    }
  }
  fonts::write_undrawn_marker(dict, undrawn);
  return store_object(document, widget, std::move(*object));
}

// The streams an appearance dictionary names, directly under N, D or R or
// through one of their state dictionaries.
std::vector<CosObjectId> appearance_streams(const pdf::CosDocument& document, const CosDictionary* ap) {
  std::vector<CosObjectId> streams;
  if (ap == nullptr) return streams;
  for (const pdf::DictEntry& look : ap->entries()) {
    if (const CosObjectId* id = look.value.as_reference()) streams.push_back(*id);
    SharedObject holder;
    const CosDictionary* states = pdf::resolve_to_dictionary(document, &look.value, holder);
    if (states == nullptr) continue;
    for (const pdf::DictEntry& state : states->entries()) {
      if (const CosObjectId* id = state.value.as_reference()) streams.push_back(*id);
    }
  }
  return streams;
}

std::vector<CosObjectId> widget_appearance_streams(const pdf::CosDocument& document, CosObjectId widget) {
  const SharedObject object = pdf::get_object(document, widget.number, widget.generation);
  const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  SharedObject holder;
  return appearance_streams(document, dict != nullptr ? pdf::resolve_to_dictionary(document, dict->get("AP"), holder)
                                                      : nullptr);
}

// Whether an annotation other than the field's own widgets draws with the
// stream.
bool drawn_by_others(const AppearanceStreamUsers& users, const FormField& field, CosObjectId stream) {
  const auto found = users.annotations.find(stream);
  if (found == users.annotations.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [&](const CosObjectId& annotation) {
    return std::none_of(field.widgets.begin(), field.widgets.end(),
                        [&](const FieldWidget& widget) { return widget.id == annotation; });
  });
}

// The widget draws with `stream` alone from now on.
void note_new_look(AppearanceStreamUsers& users, const std::vector<CosObjectId>& before, CosObjectId widget,
                   CosObjectId stream) {
  for (const CosObjectId& old : before) {
    const auto found = users.annotations.find(old);
    if (found == users.annotations.end()) continue;
    std::erase(found->second, widget);
  }
  std::vector<CosObjectId>& now = users.annotations[stream];
  if (std::find(now.begin(), now.end(), widget) == now.end()) now.push_back(widget);
}

CosDictionary normal_only(CosObjectId stream) {
  CosDictionary ap;
  pdf::dict_set(ap, "N", CosObject::reference(stream.number, stream.generation));
  return ap;
}

}  // namespace

// Success does not mean that the flag was set: a document without a Root or a form, one that
// declares PDF/A and a signed one are left as they are without an error.
std::expected<void, FormError> mark_need_appearances(pdf::CosDocument& document) {
  if (read_need_appearances(document)) return {};
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return {};
  auto catalog = load_dictionary_object(document, *root);
  if (!catalog) return std::unexpected(catalog.error());
  CosDictionary& catalog_dict = dictionary_of(*catalog);
  // The PDF/A test reads a single stream and the signature test can read all fields, so the
  // cheaper one goes first.
  if (declares_pdfa(document, catalog_dict) || form_is_signed(document)) return {};
  // A form that is an object of its own is rewritten alone and the catalog stays untouched; a form
  // held directly in the catalog means storing the catalog.
  if (const std::optional<CosObjectId> form_id = pdf::dict_get_reference(catalog_dict, "AcroForm")) {
    auto form = load_dictionary_object(document, *form_id);
    if (!form) return std::unexpected(form.error());
    pdf::dict_set(dictionary_of(*form), "NeedAppearances", CosObject::boolean(true));
    return store_object(document, *form_id, std::move(*form));
  }
  const CosObject* direct = catalog_dict.get("AcroForm");
  if (direct == nullptr || direct->as_dictionary() == nullptr) return {};
  // Copied before the edit, because `direct` points into the catalog and setting AcroForm below
  // replaces the entry it points to.
  CosDictionary form = *direct->as_dictionary();
  pdf::dict_set(form, "NeedAppearances", CosObject::boolean(true));
  pdf::dict_set(catalog_dict, "AcroForm", CosObject::dictionary(std::move(form)));
  return store_object(document, *root, std::move(*catalog));
}

// The reading side of write_widget_appearance: the marker is in the widget itself or, for a form
// that was signed, in its normal stream. The widget's own marker wins, and an N that is a
// dictionary of states has none to give.
std::optional<char32_t> read_widget_undrawn_marker(const pdf::CosDocument& document, const CosDictionary& widget) {
  if (const std::optional<char32_t> own = fonts::read_undrawn_marker(widget)) return own;
  SharedObject holder;
  const CosDictionary* ap = pdf::resolve_to_dictionary(document, widget.get("AP"), holder);
  const CosObject* normal = ap != nullptr ? ap->get("N") : nullptr;
  if (normal == nullptr) return std::nullopt;
  const SharedObject look = pdf::resolve_object(document, *normal);
  const pdf::CosStream* stream = look->as_stream();
  return stream != nullptr ? fonts::read_undrawn_marker(stream->dict) : std::nullopt;
}

// Covers the annotations listed on the pages. One listed directly, without a reference, has no id
// to record and is skipped; one listed on several pages is walked once.
AppearanceStreamUsers appearance_stream_users(const pdf::CosDocument& document) {
  AppearanceStreamUsers users;
  std::set<CosObjectId> seen;
  for (const CosObjectId& page : page_ids_in_order(document)) {
    for (const CosObject& entry : annot::page_annotation_refs(document, page)) {
      const CosObjectId* annotation = entry.as_reference();
      if (annotation == nullptr || !seen.insert(*annotation).second) continue;
      for (const CosObjectId& stream : widget_appearance_streams(document, *annotation)) {
        std::vector<CosObjectId>& list = users.annotations[stream];
        // An annotation can name a stream under more than one key, so it is added only if it is
        // not there yet.
        if (std::find(list.begin(), list.end(), *annotation) == list.end()) list.push_back(*annotation);
      }
    }
  }
  return users;
}

// For callers that keep no index: one is then built only for a password field, as other fields
// never draw into an existing stream.
std::expected<void, FormError> refresh_value_appearances(pdf::CosDocument& document, const FormField& field,
                                                         std::span<const std::string> values,
                                                         const ScriptHost& host) {
  return refresh_value_appearances(document, field, values, host, nullptr);
}

std::expected<void, FormError> refresh_value_appearances(pdf::CosDocument& document, const FormField& field,
                                                         std::span<const std::string> values,
                                                         const ScriptHost& host, AppearanceStreamUsers* users) {
  std::optional<std::string> display;
  const bool formatted_kind = field.kind == FieldKind::Text || field.kind == FieldKind::ComboBox;
  // A format script goes before the field's built-in format. It runs once for the field, and its
  // result is drawn in all the widgets.
  if (values.size() == 1 && formatted_kind && field.scripts.format_script) {
    const FormFields fields = read_form_fields(document);
    display = host.run_event(ScriptEvent::Format, *field.scripts.format_script, field, values[0], fields.fields,
                             document)
                  .value;
  }
  // The format script has already run at this point, so a field without widgets still gets its
  // event; only the drawing is skipped.
  if (field.widgets.empty()) return {};
  bool any_undrawn = false;
  // Keeps the script from being asked again for each widget: the first answer, even an empty one,
  // serves the remaining widgets.
  bool alternative_asked = false;
  std::optional<std::string> alternative;
  const bool password = field.kind == FieldKind::Text && (field.flags & field_flag_password) != 0;
  // A password's look is redrawn into its widget's own N stream,
  // overwritten so that the old look does not stay behind; a stream another
  // annotation also draws with (generators share one look among fields) is
  // left to it. Who draws with which stream is read from the pages once
  // when the caller keeps no index of its own.
  std::optional<AppearanceStreamUsers> own_index;
  // Built before the first widget changes, and note_new_look then keeps it current, so a later
  // widget is judged by the looks as they are by then.
  if (password && users == nullptr) {
    own_index = appearance_stream_users(document);
    users = &*own_index;
  }
  for (const FieldWidget& widget : field.widgets) {
    // The script's result is drawn with format_values off, since it is already the display text
    // and a built-in format must not be applied on top.
    TextAppearance appearance =
        display ? build_text_appearance(document, field, widget, std::span(&*display, 1), false)
                : build_text_appearance(document, field, widget, values, true);
    if (display && values.size() == 1 && appearance.unencodable) {
      if (!alternative_asked) {
        alternative_asked = true;
        if (field.scripts.format_script) {
          const FormFields fields = read_form_fields(document);
          if (auto again = host.rerun_event(ScriptEvent::Format, *field.scripts.format_script, field, values[0],
                                            fields.fields, document)) {
            alternative = std::move(again->value);
          }
        }
      }
      if (alternative) {
        TextAppearance second = build_text_appearance(document, field, widget, std::span(&*alternative, 1), false);
        // The second text replaces the first only if it can be drawn in full; otherwise the first
        // look stays, with its undrawn character reported.
        if (!second.unencodable) appearance = std::move(second);
      }
    }
    // PDF allows a stream only as an indirect object, so streams nested in the resources get
    // objects of their own before the look is stored.
    fonts::make_dict_streams_indirect(document, appearance.stream.dict, 0);
    CosObjectId stream_id;
    // Stays empty for fields other than passwords, so `users` is only dereferenced where the index
    // above is known to exist.
    std::optional<CosObjectId> in_place = password ? normal_stream_id(document, widget.id) : std::nullopt;
    if (in_place && drawn_by_others(*users, field, *in_place)) in_place.reset();
    if (in_place) {
      stream_id = *in_place;
      // The object number is kept, so the new look takes the place of the old one.
      pdf::set_object(document, stream_id.number, stream_id.generation, CosObject::stream(std::move(appearance.stream)));
    } else {
      stream_id = pdf::add_new_object(document, CosObject::stream(std::move(appearance.stream)));
    }
    // The widget's look becomes the new normal stream alone.
    if (users != nullptr) note_new_look(*users, widget_appearance_streams(document, widget.id), widget.id, stream_id);
    if (auto written = write_widget_appearance(document, widget.id, normal_only(stream_id), appearance.unencodable, true);
        !written) {
      // Widgets handled before the failure keep their new looks; nothing is rolled back.
      return written;
    }
    any_undrawn = any_undrawn || appearance.unencodable.has_value();
  }
  // Asked once after the loop, since the flag belongs to the whole form and setting it can mean
  // reading all fields.
  if (any_undrawn) return mark_need_appearances(document);
  return {};
}

// An unsigned signature field gets an empty look: the box of the widget with no content.
SignatureLook signature_widget_look(const pdf::CosDocument&, const FieldWidget& widget) {
  return SignatureLook{appearance_box(widget.rect, widget.rotation), std::string()};
}

std::expected<void, FormError> regenerate_field_appearance(pdf::CosDocument& document, const FormField& field,
                                                           bool only_one, std::size_t position) {
  // A signed signature keeps the look it was signed with.
  if (field.kind == FieldKind::Signature && ancestor_has_key(document, field.id, "V")) return {};
  bool any_undrawn = false;
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    // `position` is an index into field.widgets. One past the end matches no widget, so nothing is
    // drawn and the call still succeeds.
    if (only_one && i != position) continue;
    const FieldWidget& widget = field.widgets[i];
    CosDictionary new_ap;
    std::optional<char32_t> undrawn;
    switch (field.kind) {
      case FieldKind::Text:
      case FieldKind::ComboBox:
      case FieldKind::ListBox: {
        // Draws the stored values with the built-in format. No script host is passed in, so a
        // format script is not run on this path.
        TextAppearance appearance = build_text_appearance(document, field, widget, field.values, true);
        if (field.array_value_in_text) {
          pdf::add_document_notice(document,
                                   fmt::format("{}{}", field.full_name, array_text_value_notice));
        }
        fonts::make_dict_streams_indirect(document, appearance.stream.dict, 0);
        new_ap = normal_only(pdf::add_new_object(document, CosObject::stream(std::move(appearance.stream))));
        undrawn = appearance.unencodable;
        break;
      }
      case FieldKind::CheckBox:
      case FieldKind::RadioButton:
        // Buttons come back as a whole AP dictionary rather than one stream, so normal_only is not
        // used, and no undrawn character is reported for them.
        new_ap = build_button_appearance(document, widget, field.kind, on_state_to_draw(field, widget),
                                         field.default_appearance);
        break;
      case FieldKind::PushButton: {
        auto [stream, missing] = build_push_button_appearance(document, widget, field.default_appearance);
        fonts::make_dict_streams_indirect(document, stream.dict, 0);
        new_ap = normal_only(pdf::add_new_object(document, CosObject::stream(std::move(stream))));
        undrawn = missing;
        break;
      }
      case FieldKind::Signature: {
        const SignatureLook look = signature_widget_look(document, widget);
        new_ap = normal_only(
            pdf::add_new_object(document, CosObject::stream(new_form_xobject_stream(look.box, {}, look.content))));
        break;
      }
    }
    // AS is kept, unlike in refresh_value_appearances: check boxes and radio buttons pick the
    // state they show by it.
    if (auto written = write_widget_appearance(document, widget.id, new_ap, undrawn, false); !written) return written;
    any_undrawn = any_undrawn || undrawn.has_value();
  }
  if (any_undrawn) return mark_need_appearances(document);
  return {};
}

std::expected<void, FormError> regenerate_field_appearance_by_name(pdf::CosDocument& document, std::string_view name,
                                                                   std::optional<CosObjectId> id, bool only_one,
                                                                   std::size_t position) {
  // The field is read from the document at this moment, so the look follows its present value and
  // widgets. An unknown name is an error here, whereas a position without a widget is not.
  const std::optional<FormField> field = read_form_field(document, name, id);
  if (!field) return std::unexpected(FormError::no_such_field(std::string(name)));
  return regenerate_field_appearance(document, *field, only_one, position);
}

}  // namespace varnosta::forms
