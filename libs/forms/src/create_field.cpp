/*
 * Creates a form field of a chosen kind at a rectangle on a page and returns its full name.
 * create_field checks the page, rectangle, name and radio export value before it adds an object,
 * then has widget_dictionary build the dictionary, places the field in the tree, lists the widget
 * in the page's Annots and redraws it. For radio buttons the widget is separate and hangs under a
 * group node that holds the value; for other kinds one dictionary is both field and widget. The
 * rotation, page and Annots helpers also serve the code that copies widgets.
 */
#include "forms/button_appearance.hpp"
#include "forms/calculation_order.hpp"
#include "forms/field_lifecycle.hpp"
#include "forms/field_scripts.hpp"
#include "forms/field_tree.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/regenerate_appearances.hpp"
#include "forms/value_appearances.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/draw.hpp"
#include "content/pages.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// Indexed by kind.index(), so the order has to follow the alternatives of NewFieldKind; a shifted
// entry would give new fields the wrong default name.
constexpr const char* default_prefixes[] = {"Text",     "Date",   "Check Box", "Group",    "Dropdown",
                                            "List Box", "Button", "Image",     "Signature"};
// Size 0 asks for automatic sizing, so the mark fits the box; ZaDb names the dingbats font that
// check and radio marks come from.
constexpr std::string_view zapf_appearance = "/ZaDb 0 Tf 0 g";

CosObject reals(std::initializer_list<double> values) {
  pdf::CosArray items;
  for (double v : values) items.push_back(CosObject::real(v));
  return CosObject::array(std::move(items));
}

CosObject text_string(std::string_view text) { return CosObject::string(pdf::encode_text_string(text).bytes); }

CosObject options_array(const std::vector<std::string>& options) {
  pdf::CosArray items;
  for (const std::string& option : options) items.push_back(text_string(option));
  return CosObject::array(std::move(items));
}

CosObject reference_to(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

}  // namespace

// Holds turned pages and no others, so callers take a missing id as 0. Rotate can come from a
// parent node, hence the inherited lookup.
PageRotations page_shown_rotations(const pdf::CosDocument& document) {
  PageRotations rotations;
  for (const content::PageNode& node : content::list_page_nodes(document)) {
    const CosObject* rotate = node.inherited("Rotate");
    if (rotate == nullptr) continue;
    CosDictionary holder;
    pdf::dict_set(holder, "Rotate", *rotate);
    if (const int degrees = content::page_rotation(holder, document); degrees != 0) rotations.emplace(node.id, degrees);
  }
  return rotations;
}

namespace {

// The common widget keys, then the kind's own. A widget on a turned page
// is turned with it (MK R), so that its text reads upright as the page is
// shown.
CosDictionary widget_dictionary(const NewFieldKind& kind, const std::array<double, 4>& rect, CosObjectId page,
                                int rotation) {
  CosDictionary widget;
  pdf::dict_set(widget, "Type", CosObject::name("Annot"));
  pdf::dict_set(widget, "Subtype", CosObject::name("Widget"));
  pdf::dict_set(widget, "Rect", reals({rect[0], rect[1], rect[2], rect[3]}));
  pdf::dict_set(widget, "P", reference_to(page));
  // 4 is the Print flag; without it the widget would show on screen but be left out on paper.
  pdf::dict_set(widget, "F", CosObject::integer(4));
  CosDictionary mk;
  pdf::dict_set(mk, "BC", reals({0.55, 0.55, 0.55}));
  pdf::dict_set(mk, "BG", reals({1, 1, 1}));
  if (rotation != 0) pdf::dict_set(mk, "R", CosObject::integer(rotation));
  CosDictionary bs;
  pdf::dict_set(bs, "W", CosObject::integer(1));
  pdf::dict_set(bs, "S", CosObject::name("S"));
  // mk is copied, not moved, because the Button and Image branches below start from it and replace
  // this entry.
  pdf::dict_set(widget, "MK", CosObject::dictionary(mk));
  pdf::dict_set(widget, "BS", CosObject::dictionary(std::move(bs)));
  const auto da = [&](std::string_view text) { pdf::dict_set(widget, "DA", CosObject::string(std::string(text))); };
  // Field keys (FT, Ff, V, Opt) go into the same dictionary as the widget keys, since it serves as
  // both. The radio branch is the exception: its widget inherits them from the group.
  std::visit(
      [&]<typename K>(const K& k) {
        if constexpr (std::is_same_v<K, new_field::Text>) {
          pdf::dict_set(widget, "FT", CosObject::name("Tx"));
          da(default_appearance_text);
          if (k.multiline) pdf::dict_set(widget, "Ff", CosObject::integer(4096));
        } else if constexpr (std::is_same_v<K, new_field::Date>) {
          pdf::dict_set(widget, "FT", CosObject::name("Tx"));
          da(default_appearance_text);
          CosDictionary aa;
          // F formats the value once it is committed and K checks keystrokes; both need the same
          // date pattern, or input that one accepts the other could misread.
          pdf::dict_set(aa, "F", CosObject::dictionary(javascript_action("AFDate_FormatEx(\"mm/dd/yyyy\");")));
          pdf::dict_set(aa, "K", CosObject::dictionary(javascript_action("AFDate_KeystrokeEx(\"mm/dd/yyyy\");")));
          pdf::dict_set(widget, "AA", CosObject::dictionary(std::move(aa)));
        } else if constexpr (std::is_same_v<K, new_field::CheckBox>) {
          pdf::dict_set(widget, "FT", CosObject::name("Btn"));
          pdf::dict_set(widget, "V", CosObject::name("Off"));
          pdf::dict_set(widget, "AS", CosObject::name("Off"));
          da(zapf_appearance);
        } else if constexpr (std::is_same_v<K, new_field::Dropdown>) {
          pdf::dict_set(widget, "FT", CosObject::name("Ch"));
          da("/Helv 12 Tf 0 g");
          // 131072 makes the choice a combo box and 262144 lets the user type in it, 393216
          // together. The list box below sets neither and uses 2097152 for multiple selection.
          pdf::dict_set(widget, "Ff", CosObject::integer(k.editable ? 131072 + 262144 : 131072));
          pdf::dict_set(widget, "Opt", options_array(k.options));
        } else if constexpr (std::is_same_v<K, new_field::ListBox>) {
          pdf::dict_set(widget, "FT", CosObject::name("Ch"));
          da("/Helv 12 Tf 0 g");
          pdf::dict_set(widget, "Ff", CosObject::integer(k.multiple ? 2097152 : 0));
          pdf::dict_set(widget, "Opt", options_array(k.options));
        } else if constexpr (std::is_same_v<K, new_field::Button>) {
          pdf::dict_set(widget, "FT", CosObject::name("Btn"));
          // 65536 marks a push button, which keeps no value, so V is not written.
          pdf::dict_set(widget, "Ff", CosObject::integer(65536));
          da(default_appearance_text);
          CosDictionary button_mk = mk;
          pdf::dict_set(button_mk, "BG", reals({0.86, 0.86, 0.86}));
          pdf::dict_set(button_mk, "CA", text_string(k.caption));
          pdf::dict_set(widget, "MK", CosObject::dictionary(std::move(button_mk)));
        } else if constexpr (std::is_same_v<K, new_field::Image>) {
          pdf::dict_set(widget, "FT", CosObject::name("Btn"));
          pdf::dict_set(widget, "Ff", CosObject::integer(65536));
          da(default_appearance_text);
          CosDictionary image_mk = mk;
          // Frame and background go so that only the picture shows; TP 1 asks for the icon without
          // a caption.
          pdf::dict_remove(image_mk, "BC");
          pdf::dict_remove(image_mk, "BG");
          pdf::dict_set(image_mk, "TP", CosObject::integer(1));
          pdf::dict_set(widget, "MK", CosObject::dictionary(std::move(image_mk)));
          pdf::dict_set(widget, "A", CosObject::dictionary(javascript_action("event.target.buttonImportIcon();")));
        } else if constexpr (std::is_same_v<K, new_field::Signature>) {
          pdf::dict_set(widget, "FT", CosObject::name("Sig"));
        } else {
          static_assert(std::is_same_v<K, new_field::RadioButton>);
          // Just the state is set here. FT, Ff, V and DA come from the group through Parent.
          pdf::dict_set(widget, "AS", CosObject::name("Off"));
        }
      },
      kind);
  return widget;
}

std::expected<void, FormError> set_widget_parent(pdf::CosDocument& document, CosObjectId widget, CosObjectId parent) {
  auto object = load_dictionary_object(document, widget);
  if (!object) return std::unexpected(object.error());
  pdf::dict_set(dictionary_of(*object), "Parent", reference_to(parent));
  return store_object(document, widget, std::move(*object));
}

// One half of the link; set_widget_parent writes the other. Viewers walk Kids downwards and Parent
// upwards for inherited keys, so both are needed.
std::expected<void, FormError> append_kid(pdf::CosDocument& document, CosObjectId parent, CosObjectId kid) {
  auto object = load_dictionary_object(document, parent);
  if (!object) return std::unexpected(object.error());
  std::vector<CosObject> kids = array_of_key(document, parent, "Kids");
  kids.push_back(reference_to(kid));
  pdf::dict_set(dictionary_of(*object), "Kids", CosObject::array(std::move(kids)));
  return store_object(document, parent, std::move(*object));
}

std::expected<void, FormError> set_widget_appearance(pdf::CosDocument& document, CosObjectId widget,
                                                     CosDictionary appearance) {
  auto object = load_dictionary_object(document, widget);
  if (!object) return std::unexpected(object.error());
  pdf::dict_set(dictionary_of(*object), "AP", CosObject::dictionary(std::move(appearance)));
  return store_object(document, widget, std::move(*object));
}

// A document without a catalog, form or Fields gives an empty list, so the first field in a plain
// document can still be given a default name.
std::vector<std::string> form_top_level_names(const pdf::CosDocument& document) {
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return {};
  const SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return {};
  SharedObject form_holder;
  const CosDictionary* form = pdf::resolve_to_dictionary(document, catalog_dict->get("AcroForm"), form_holder);
  if (form == nullptr) return {};
  const CosObject* fields = form->get("Fields");
  if (fields == nullptr) return {};
  const SharedObject resolved = pdf::resolve_object(document, *fields);
  const std::vector<CosObject> items = array_items(resolved.get()).value_or(std::vector<CosObject>{});
  return top_level_field_names(document, items);
}

}  // namespace

CosDictionary javascript_action(std::string_view script) {
  CosDictionary action;
  pdf::dict_set(action, "S", CosObject::name("JavaScript"));
  // The script is stored byte for byte, without the encoding text_string applies, so pass ASCII or
  // text already encoded for PDF.
  pdf::dict_set(action, "JS", CosObject::string(std::string(script)));
  return action;
}

std::expected<void, FormError> add_widget_to_page(pdf::CosDocument& document, CosObjectId page, CosObjectId widget) {
  // An Annots array that other pages list too is left to them: this page
  // gets an array of its own, so the widget shows on this page only.
  std::vector<CosObject> items = annot::page_annotation_refs(document, page);
  // Last in the array means painted on top of the annotations already there.
  items.push_back(reference_to(widget));
  if (auto written = annot::write_page_annots(document, page, std::move(items)); !written) {
    return std::unexpected(FormError::with_message(written.error().text()));
  }
  return {};
}

// Refuses every listing of a repeated object. With pages A, B, A, index 0 is refused naming page
// 3, index 2 naming page 1, and index 1 returns B.
std::expected<CosObjectId, FormError> page_for_new_widget(std::span<const CosObjectId> pages, std::uint64_t page) {
  if (page >= pages.size()) {
    return std::unexpected(FormError::refused(fmt::format("page {} does not exist", page + 1)));
  }
  for (std::size_t other = 0; other < pages.size(); ++other) {
    if (other != page && pages[other] == pages[page]) {
      return std::unexpected(FormError::refused(
          fmt::format("page {} is the same page object as page {}: a field on it would show on both", page + 1,
                      other + 1)));
    }
  }
  return pages[page];
}

// The name returned can differ from the one asked for: blank names get a default, and a radio
// button joining an existing group returns the group's name.
std::expected<std::string, FormError> create_field(pdf::CosDocument& document, std::uint64_t page,
                                                   const std::array<double, 4>& rect, const NewFieldKind& kind,
                                                   const std::optional<std::string>& name) {
  // The page as readers number it: a page object the tree lists twice is
  // two pages, and one widget on it would show on both.
  auto numbered = numbered_pages(document);
  if (!numbered) return std::unexpected(std::move(numbered.error()));
  const auto page_id = page_for_new_widget(*numbered, page);
  if (!page_id) return std::unexpected(page_id.error());
  // Sorts the corners, so a rectangle dragged from any corner works: 300, 200, 100, 150 becomes
  // 100, 150, 300, 200.
  const std::array<double, 4> box{std::min(rect[0], rect[2]), std::min(rect[1], rect[3]),
                                  std::max(rect[0], rect[2]), std::max(rect[1], rect[3])};
  // The finite test is needed as well as the size test: NaN compares false with 4 and would pass.
  // Sides of exactly 4 are accepted.
  if (!std::all_of(rect.begin(), rect.end(), [](double v) { return std::isfinite(v); }) || box[2] - box[0] < 4 ||
      box[3] - box[1] < 4) {
    return std::unexpected(FormError::refused("the field is too small"));
  }
  const FormFields read = read_form_fields(document);
  const std::vector<FormField>& fields = read.fields;
  const auto* radio = std::get_if<new_field::RadioButton>(&kind);

  std::string chosen;
  // An explicit name goes before the radio group. If the trimmed result is empty, a default is
  // made from the kind's prefix and the names already taken.
  if (name) chosen = std::string(trim_unicode_space(*name));
  else if (radio != nullptr && radio->group) chosen = std::string(trim_unicode_space(*radio->group));
  if (chosen.empty()) {
    chosen = default_field_name(default_prefixes[kind.index()],
                                taken_field_names(form_top_level_names(document), fields));
  }
  auto parts = split_field_name(chosen);
  if (!parts) return std::unexpected(parts.error());

  // Stays null unless a radio group of that name exists. Joining one means reusing its name, so
  // the conflict check below runs just for new fields.
  const FormField* group = nullptr;
  if (radio != nullptr && radio->group) {
    for (const FormField& field : fields) {
      if (field.kind == FieldKind::RadioButton && field.full_name == *radio->group) {
        group = &field;
        break;
      }
    }
  }
  if (group == nullptr) {
    for (const FormField& field : fields) {
      if (auto message = name_conflict_message(chosen, field.full_name)) {
        return std::unexpected(FormError::refused(std::move(*message)));
      }
    }
  }
  // Off is the state name PDF keeps for an unselected button, so as an export value it could not
  // be told from not chosen.
  if (radio != nullptr && (trim_unicode_space(radio->export_value).empty() || radio->export_value == "Off")) {
    return std::unexpected(FormError::refused("a radio button needs an export value other than Off"));
  }

  auto form = default_form_resources(document);
  if (!form) return std::unexpected(form.error());
  const PageRotations rotations = page_shown_rotations(document);
  const auto turned = rotations.find(*page_id);
  const int rotation = turned == rotations.end() ? 0 : turned->second;
  CosDictionary widget = widget_dictionary(kind, box, *page_id, rotation);
  // If the group Colour exists and the name X was passed as well, chosen is X but the result is
  // Colour, the field that gets redrawn.
  std::string result = group != nullptr ? group->full_name : chosen;
  if (radio != nullptr) {
    const CosObjectId widget_id = pdf::add_new_object(document, CosObject::dictionary(std::move(widget)));
    CosObjectId group_id;
    if (group != nullptr) {
      group_id = group->id;
    } else {
      CosDictionary node;
      pdf::dict_set(node, "FT", CosObject::name("Btn"));
      // 49152 is 32768, radio, plus 16384, which keeps a selected button on when it is clicked
      // again.
      pdf::dict_set(node, "Ff", CosObject::integer(49152));
      pdf::dict_set(node, "V", CosObject::name("Off"));
      pdf::dict_set(node, "DA", CosObject::string(std::string(zapf_appearance)));
      // Starts empty; append_kid adds the first widget below by the same path as for an existing
      // group.
      pdf::dict_set(node, "Kids", CosObject::array({}));
      group_id = pdf::add_new_object(document, CosObject::dictionary(std::move(node)));
      if (auto placed = place_field(document, *form, group_id, *parts); !placed) {
        return std::unexpected(placed.error());
      }
    }
    if (auto set = set_widget_parent(document, widget_id, group_id); !set) return std::unexpected(set.error());
    if (auto appended = append_kid(document, group_id, widget_id); !appended) {
      return std::unexpected(appended.error());
    }
    // The snapshot in read predates this widget, so its description is filled in by hand for
    // build_button_appearance.
    FieldWidget described;
    described.page = page;
    described.rect = box;
    described.rotation = rotation;
    described.id = widget_id;
    described.on_state = radio->export_value;
    described.appearance_state = "Off";
    CosDictionary appearance =
        build_button_appearance(document, described, FieldKind::RadioButton, radio->export_value, zapf_appearance);
    if (auto set = set_widget_appearance(document, widget_id, std::move(appearance)); !set) {
      return std::unexpected(set.error());
    }
    if (auto added = add_widget_to_page(document, *page_id, widget_id); !added) {
      return std::unexpected(added.error());
    }
  } else {
    // One id stands for field and widget, so it goes both into the field tree and into Annots.
    // duplicate_field splits such a field when it needs a second widget.
    const CosObjectId field_id = pdf::add_new_object(document, CosObject::dictionary(std::move(widget)));
    if (auto placed = place_field(document, *form, field_id, *parts); !placed) return std::unexpected(placed.error());
    if (auto added = add_widget_to_page(document, *page_id, field_id); !added) {
      return std::unexpected(added.error());
    }
  }
  // Runs after the field is linked into the tree and the page, since it finds the field by name.
  if (auto drawn = regenerate_field_appearance_by_name(document, result, std::nullopt, false, 0); !drawn) {
    return std::unexpected(drawn.error());
  }
  return result;
}

}  // namespace varnosta::forms
