/*
 * Translates between the opening settings in a PDF's catalog and an InitialView. Reading starts
 * from a default view and fills in what the catalog states legibly, reducing OpenAction to a page
 * index and a kind of view. Writing first reads the current settings to learn whether the opening
 * place changed, then gathers the new values, edits a copy of the catalog dictionary and stores it
 * once. Both directions share the name tables and the preference table, so their order and pairing
 * matter.
 */
#include "organize/initial_view.hpp"

#include "organize/destinations.hpp"
#include "organize/xmp.hpp"
#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "pdf/text_string.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace varnosta::organize {
namespace {

using namespace detail;

// A name's index is cast to PageMode and back, so the order must match the enumerators:
// "UseThumbs" at 2 is PageMode 2. Searches start at 1, and the writer handles None before it
// indexes.
constexpr std::array<std::string_view, 5> page_mode_names = {"", "UseOutlines", "UseThumbs",
                                                             "UseAttachments", "UseOC"};
// Indexed by PageLayout in the same way: "TwoPageLeft" at 3 is PageLayout 3. Default is handled
// before the writer indexes.
constexpr std::array<std::string_view, 7> page_layout_names = {
    "", "SinglePage", "OneColumn", "TwoPageLeft", "TwoColumnLeft", "TwoPageRight", "TwoColumnRight"};

// Pairs a ViewerPreferences key with the member that holds it. The reader and the writer both loop
// over the table below, so an added row is read and written alike.
struct Preference {
  std::string_view key;
  bool InitialView::*flag;
};
constexpr std::array<Preference, 6> preferences = {{
    {"FitWindow", &InitialView::fit_window},
    {"CenterWindow", &InitialView::center_window},
    {"DisplayDocTitle", &InitialView::display_doc_title},
    {"HideMenubar", &InitialView::hide_menubar},
    {"HideToolbar", &InitialView::hide_toolbar},
    {"HideWindowUI", &InitialView::hide_window_ui},
}};

// The returned view points into the object that `holder` keeps alive. It must not be used after
// `holder` is reassigned or destroyed.
std::optional<std::string_view> name_entry_text(const pdf::CosDocument& document,
                                                const CosDictionary& dict, std::string_view key,
                                                Held& holder) {
  holder = resolve_entry(document, dict, key);
  if (!holder) return std::nullopt;
  if (const pdf::CosName* name = holder->as_name()) return std::string_view(name->bytes);
  return std::nullopt;
}

// Absent and unlisted names both give None. "FullScreen" is unlisted, so read_initial_view tests
// for it separately. `attachments_too` is false for NonFullScreenPageMode, where UseAttachments is
// not a permitted value.
PageMode mode_of(std::optional<std::string_view> name, bool attachments_too) {
  if (!name) return PageMode::None;
  for (std::size_t i = 1; i < page_mode_names.size(); ++i) {
    if (*name != page_mode_names[i]) continue;
    const auto mode = static_cast<PageMode>(i);
    if (mode == PageMode::Attachments && !attachments_too) return PageMode::None;
    return mode;
  }
  return PageMode::None;
}

// Element 0 is the page and element 1 the type; for XYZ the zoom is element 4, after left and top.
// A zoom of 1 gives ActualSize, 1.5 gives Zoom at 150 percent, and a null or zero zoom leaves the
// default kind.
OpenView view_of(std::span<const CosObject> dest) {
  OpenView view;
  if (dest.size() < 2 || dest[1].as_name() == nullptr) return view;
  const std::string& type = dest[1].as_name()->bytes;
  using K = OpenView::Kind;
  if (type == "Fit") view.kind = K::FitPage;
  if (type == "FitH") view.kind = K::FitWidth;
  if (type == "FitV") view.kind = K::FitHeight;
  if (type == "FitB" || type == "FitBH" || type == "FitBV") view.kind = K::FitVisible;
  if (type == "XYZ" && dest.size() >= 5) {
    const std::optional<double> zoom = number_of(&dest[4]);
    if (zoom && *zoom > 0) {
      if (std::abs(*zoom - 1) < 0.000001) {
        view.kind = K::ActualSize;
      } else {
        view.kind = K::Zoom;
        view.zoom_percent = *zoom * 100;
      }
    }
  }
  return view;
}

// Brings equal views to one form before comparison: Zoom at 100 percent becomes ActualSize, and a
// leftover percentage on any other kind is cleared, so neither counts as a change.
OpenView normalised(OpenView view) {
  if (view.kind == OpenView::Kind::Zoom && std::abs(view.zoom_percent / 100 - 1) < 0.000001) {
    return OpenView{OpenView::Kind::ActualSize, 0};
  }
  if (view.kind != OpenView::Kind::Zoom) view.zoom_percent = 0;
  return view;
}

// Tells whether OpenAction merely names a place to open at: absent, a destination, or a GoTo
// action. Other actions, such as a script, are not removed when the default opening is asked for.
bool open_action_replaceable(const Held& action) {
  if (!action) return true;
  if (action->as_string() != nullptr || action->as_name() != nullptr || action->as_array() != nullptr) {
    return true;
  }
  const CosDictionary* dict = action.dict();
  if (dict == nullptr) return false;
  const CosObject* s = dict->get("S");
  return s != nullptr && s->is_name("GoTo");
}

// No value means that no entry is needed: the first page with no stated view. Null parameters in
// the arrays leave that coordinate or zoom to the viewer.
std::optional<CosObject> open_destination(const InitialView& d, CosObjectId page) {
  const CosObject p = CosObject::reference(page.number, page.generation);
  const CosObject null = CosObject::null();
  using K = OpenView::Kind;
  switch (d.open_view.kind) {
    case K::Unspecified:
      if (d.open_page == 0) return std::nullopt;
      return CosObject::array({p, CosObject::name("XYZ"), null, null, null});
    case K::ActualSize:
      return CosObject::array({p, CosObject::name("XYZ"), null, null, CosObject::integer(1)});
    case K::FitPage:
      return CosObject::array({p, CosObject::name("Fit")});
    case K::FitWidth:
      return CosObject::array({p, CosObject::name("FitH"), null});
    case K::FitHeight:
      return CosObject::array({p, CosObject::name("FitV"), null});
    case K::FitVisible:
      return CosObject::array({p, CosObject::name("FitB")});
    case K::Zoom: {
      // The file holds a factor, not a percentage: 150 becomes 1.5 and 10000 is held at 64. The
      // lower bound keeps the result off 0, which in XYZ means an unchanged zoom.
      const double z = std::clamp(d.open_view.zoom_percent / 100, 0.01, 64.0);
      return CosObject::array({p, CosObject::name("XYZ"), null, null, CosObject::real(z)});
    }
  }
  return std::nullopt;
}

}  // namespace

InitialView read_initial_view(const pdf::CosDocument& document) {
  InitialView view;
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return view;
  const CosDictionary& dict = *catalog->dict;
  Held holder;
  const std::optional<std::string_view> mode = name_entry_text(document, dict, "PageMode", holder);
  view.page_mode = mode_of(mode, true);
  // `mode` points into `holder`, which the PageLayout lookup below reassigns, so this test has to
  // come first.
  view.full_screen = mode && *mode == "FullScreen";
  if (const auto layout = name_entry_text(document, dict, "PageLayout", holder)) {
    for (std::size_t i = 1; i < page_layout_names.size(); ++i) {
      if (*layout == page_layout_names[i]) view.page_layout = static_cast<PageLayout>(i);
    }
  }
  if (const Held lang = resolve_entry(document, dict, "Lang", catalog->object)) {
    if (const pdf::CosString* s = lang->as_string()) {
      std::string text = pdf::decode_text_string(s->bytes);
      if (!text.empty()) view.lang = std::move(text);
    }
  }
  const Held prefs = resolve_entry(document, dict, "ViewerPreferences", catalog->object);
  if (const CosDictionary* p = prefs ? prefs->as_dictionary() : nullptr) {
    for (const Preference& preference : preferences) {
      const Held value = resolve_entry(document, *p, preference.key, prefs.holder);
      // A missing entry or one that is not a boolean reads as false.
      view.*preference.flag = value && value->as_boolean() != nullptr && *value->as_boolean();
    }
    Held direction_holder;
    const auto direction = name_entry_text(document, *p, "Direction", direction_holder);
    view.right_to_left = direction && *direction == "R2L";
    if (view.full_screen) {
      Held mode_holder;
      view.non_full_screen_mode = mode_of(name_entry_text(document, *p, "NonFullScreenPageMode", mode_holder), false);
    }
  }
  // The entry may be a destination itself or an action dictionary. Both are reduced to one
  // destination value; other kinds of action return with the opening page and view at their
  // defaults.
  const Held action = resolve_entry(document, dict, "OpenAction", catalog->object);
  std::optional<CosObject> destination;
  if (action) {
    if (action->as_string() != nullptr || action->as_name() != nullptr || action->as_array() != nullptr) {
      destination = *action;
    } else if (const CosDictionary* a = action->as_dictionary()) {
      const CosObject* s = a->get("S");
      if (s != nullptr && s->is_name("GoTo") && a->get("D") != nullptr) destination = *a->get("D");
    }
  }
  if (!destination) return view;
  DestinationLookup lookup;
  const std::optional<std::vector<CosObject>> elements =
      resolve_destination_array(lookup, document, *destination);
  if (!elements) return view;
  if (!elements->empty()) {
    const CosObject& first = elements->front();
    if (const CosObjectId* page = first.as_reference()) {
      if (auto pages = list_page_refs(document)) {
        for (std::uint64_t i = 0; i < pages->size(); ++i) {
          if ((*pages)[i].id == *page) {
            view.open_page = i;
            break;
          }
        }
      }
    } else if (const std::optional<std::int64_t> n = pdf::object_as_integer(first); n && *n > 0 &&
                                                                                   first.as_integer() != nullptr) {
      // A page given by number is a zero-based index: 3 means the fourth page. It is not compared
      // with the page count here; set_initial_view does that when the view is written.
      view.open_page = static_cast<std::uint64_t>(*n);
    }
  }
  view.open_view = view_of(*elements);
  return view;
}

// Writes the whole view: a setting at its default removes its entry. The failures before the final
// store return without any catalog edit having been stored.
OrganizeResult<void> set_initial_view(pdf::CosDocument& document, const InitialView& d) {
  const InitialView current = read_initial_view(document);
  const OpenView a = normalised(current.open_view);
  const OpenView b = normalised(d.open_view);
  // When the place to open at is the same, OpenAction stays untouched. Rewriting [page /XYZ 0 500
  // 1.5] would otherwise lose its left and top, since InitialView does not hold them.
  const bool open_unchanged = current.open_page == d.open_page && a == b;

  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return std::unexpected(OrganizeError::no_page_tree());
  auto pages = list_page_refs(document);
  if (!pages) return std::unexpected(std::move(pages.error()));
  // This also rejects a document without pages, where 0 >= 0 holds, so the indexing of `pages`
  // below is in range.
  if (d.open_page >= pages->size()) return std::unexpected(OrganizeError::page_not_found(d.open_page));

  const Held prefs_value = resolve_entry(document, *catalog->dict, "ViewerPreferences", catalog->object);
  // Starting from the existing dictionary keeps preferences that are not managed here, such as
  // PrintScaling. False flags are removed rather than written, as false is their default.
  CosDictionary prefs;
  if (const CosDictionary* p = prefs_value ? prefs_value->as_dictionary() : nullptr) prefs = *p;
  for (const Preference& preference : preferences) {
    if (d.*preference.flag) {
      pdf::dict_set(prefs, std::string(preference.key), CosObject::boolean(true));
    } else {
      pdf::dict_remove(prefs, preference.key);
    }
  }
  if (d.right_to_left) {
    pdf::dict_set(prefs, "Direction", CosObject::name("R2L"));
  } else {
    pdf::dict_remove(prefs, "Direction");
  }
  const bool replaceable =
      open_action_replaceable(resolve_entry(document, *catalog->dict, "OpenAction", catalog->object));
  std::optional<CosObject> destination = open_destination(d, (*pages)[d.open_page].id);

  auto owned = owned_dictionary_object(document, catalog->id);
  if (!owned) return std::unexpected(OrganizeError::from_pdf(std::move(owned.error())));
  CosDictionary& dict = *owned->dict();
  // Full screen and the side panel share the PageMode key, so full screen wins and `page_mode` is
  // then not written.
  if (d.full_screen) {
    pdf::dict_set(dict, "PageMode", CosObject::name("FullScreen"));
  } else if (d.page_mode == PageMode::None) {
    pdf::dict_remove(dict, "PageMode");
  } else {
    pdf::dict_set(dict, "PageMode",
                  CosObject::name(std::string(page_mode_names[static_cast<std::size_t>(d.page_mode)])));
  }
  if (d.page_layout == PageLayout::Default) {
    pdf::dict_remove(dict, "PageLayout");
  } else {
    pdf::dict_set(dict, "PageLayout",
                  CosObject::name(std::string(page_layout_names[static_cast<std::size_t>(d.page_layout)])));
  }
  if (!prefs.empty()) {
    pdf::dict_set(dict, "ViewerPreferences", CosObject::dictionary(std::move(prefs)));
  } else {
    pdf::dict_remove(dict, "ViewerPreferences");
  }
  const std::string lang = d.lang ? trim_unicode_white_space(*d.lang) : std::string();
  if (!lang.empty()) {
    pdf::dict_set(dict, "Lang", CosObject(std::in_place_type<pdf::CosString>, pdf::encode_text_string(lang)));
  } else {
    pdf::dict_remove(dict, "Lang");
  }
  // Three outcomes for a changed place: a destination replaces the entry, no destination removes a
  // replaceable one, and no destination leaves an action of another kind standing.
  if (!open_unchanged) {
    if (destination) {
      pdf::dict_set(dict, "OpenAction", std::move(*destination));
    } else if (replaceable) {
      pdf::dict_remove(dict, "OpenAction");
    }
  }
  if (auto stored = store(document, catalog->id, std::move(owned->object)); !stored) {
    return std::unexpected(OrganizeError::from_pdf(std::move(stored.error())));
  }
  return {};
}

}  // namespace varnosta::organize
