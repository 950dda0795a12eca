// Imported comments onto their pages: per-page lists kept in memory with
// their NM positions, replacement by name, redaction marks made drawable,
// appearances drawn where none is usable, pop-ups and reply targets.
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "annot/redraw.hpp"
#include "forms/exchange/comments.hpp"
#include "forms/field_tree.hpp"
#include "forms/form_field.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace varnosta::forms {

namespace {

using pdf::CosObject;
using pdf::CosObjectId;

ExchangeError pdf_failure(pdf::PdfError error) { return {ExchangeErrorKind::Pdf, {}, std::move(error)}; }

// Integers are widened to double; NaN and infinities give nothing, so the geometry built on this
// works with finite input.
std::optional<double> finite_number(const CosObject& value) {
  if (const std::int64_t* i = value.as_integer()) return static_cast<double>(*i);
  if (const double* r = value.as_real(); r != nullptr && std::isfinite(*r)) return *r;
  return std::nullopt;
}

// An integer, or a real with an integral value that fits.
std::optional<std::int64_t> integral(const CosObject* value) {
  if (value == nullptr) return std::nullopt;
  if (const std::int64_t* i = value->as_integer()) return *i;
  // The bound lies under 2^63, about 9.22e18, so the cast below cannot overflow. 4.0 gives 4; 4.5
  // and 1e19 give nothing.
  if (const double* r = value->as_real();
      r != nullptr && std::isfinite(*r) && std::trunc(*r) == *r && std::fabs(*r) < 9.0e18) {
    return static_cast<std::int64_t>(*r);
  }
  return std::nullopt;
}

CosObject reals(std::span<const double> numbers) {
  pdf::CosArray out;
  out.reserve(numbers.size());
  for (double n : numbers) out.push_back(CosObject::real(n));
  return CosObject::array(std::move(out));
}

// Four points of a group of eight that do not all lie on one line.
bool true_quadrilateral(std::span<const double, 8> q) {
  const double x1 = q[0], y1 = q[1], x2 = q[2], y2 = q[3], x3 = q[4], y3 = q[5], x4 = q[6], y4 = q[7];
  // One cross product for each of the four ways to pick three points: 123, 124, 143, 243. All four
  // are needed because points may coincide: with (0,0), (0,0), (1,0), (0,1) the first two products
  // are zero and the third is 1. Points (0,0), (1,1), (2,2), (3,3) give four zeros and fail.
  return (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1) != 0 || (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1) != 0 ||
         (y4 - y1) * (x3 - x1) - (x4 - x1) * (y3 - y1) != 0 || (y4 - y2) * (x3 - x2) - (x4 - x2) * (y3 - y2) != 0;
}

// Direct finite numbers, at least eight, in whole groups of eight, each a
// true quadrilateral.
std::optional<std::vector<double>> usable_quad_points(const CosObject* value) {
  const pdf::CosArray* array = value != nullptr ? value->as_array() : nullptr;
  // Twelve numbers are refused as a whole; the first eight are not salvaged. The multiple of eight
  // also keeps the spans taken below inside the vector.
  if (array == nullptr || array->size() < 8 || array->size() % 8 != 0) return std::nullopt;
  std::vector<double> numbers;
  numbers.reserve(array->size());
  for (const CosObject& item : *array) {
    const std::optional<double> n = finite_number(item);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i < numbers.size(); i += 8) {
    // One flat group discards the whole list, and the caller then falls back to Rect.
    if (!true_quadrilateral(std::span<const double, 8>(numbers.data() + i, 8))) return std::nullopt;
  }
  return numbers;
}

// Rewrites the mark in place before it is stored: hiding flags cleared, opacity, border effect and
// old appearance dropped, QuadPoints made usable, Rect widened to hold them. Whether QuadPoints
// survive matters to add_imported_annotation, which treats a failed drawing as an error when they
// do.
void make_redaction_drawable(const pdf::CosDocument& document, pdf::CosDictionary& dict) {
  if (const std::optional<std::int64_t> flags = integral(dict.get("F"))) {
    constexpr std::int64_t hiding = 1 | 2 | 32;
    // Other bits stay as they were: F 38 (32 + 4 + 2) becomes 4. F is left untouched when no
    // hiding bit is set.
    if ((*flags & hiding) != 0) pdf::dict_set(dict, "F", CosObject::integer(*flags & ~hiding));
  }
  for (std::string_view key : {"CA", "ca", "AP", "BE"}) pdf::dict_remove(dict, key);
  const CosObject* rect_value = dict.get("Rect");
  const std::optional<std::array<double, 4>> rect =
      rect_value != nullptr ? read_finite_rect(document, *rect_value) : std::nullopt;
  std::optional<std::vector<double>> quads = usable_quad_points(dict.get("QuadPoints"));
  if (!quads && rect) {
    const auto [a, b, c, d] = *rect;
    // The corners go in as upper left, upper right, lower left, lower right. Rect [10 20 110 40]
    // gives 10 40 110 40 10 20 110 20, and the min and max calls give the same result for a Rect
    // with swapped corners.
    quads = std::vector<double>{std::min(a, c), std::max(b, d), std::max(a, c), std::max(b, d),
                                std::min(a, c), std::min(b, d), std::max(a, c), std::min(b, d)};
    pdf::dict_set(dict, "QuadPoints", reals(*quads));
  } else if (!quads) {
    // With neither quads nor a readable Rect there is no area to derive, so the unusable
    // QuadPoints go and Rect is left as it came.
    pdf::dict_remove(dict, "QuadPoints");
    return;
  }
  // Starts from the first quad point rather than from zero, which would otherwise pull the box
  // towards the page origin.
  double x_min = (*quads)[0], y_min = (*quads)[1], x_max = x_min, y_max = y_min;
  const auto cover = [&](double x, double y) {
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    y_min = std::min(y_min, y);
    y_max = std::max(y_max, y);
  };
  for (std::size_t i = 0; i + 1 < quads->size(); i += 2) cover((*quads)[i], (*quads)[i + 1]);
  // The box only grows: Rect [10 20 50 40] with a quad reaching x = 110 becomes [10 20 110 40]; a
  // Rect already larger than the quads keeps its size.
  if (rect) {
    cover((*rect)[0], (*rect)[1]);
    cover((*rect)[2], (*rect)[3]);
  }
  const std::array<double, 4> box{x_min, y_min, x_max, y_max};
  // The comparison also catches swapped corners: [110 40 10 20] covers the same area but is
  // rewritten as [10 20 110 40].
  if (!rect || *rect != box) pdf::dict_set(dict, "Rect", reals(box));
}

// AP resolved is a dictionary whose N is a stream, or a non-empty
// dictionary of streams.
bool usable_appearance(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  const CosObject* ap = dict.get("AP");
  if (ap == nullptr) return false;
  const pdf::SharedObject ap_object = pdf::resolve_object(document, *ap);
  const pdf::CosDictionary* ap_dict = ap_object->as_dictionary();
  const CosObject* n = ap_dict != nullptr ? ap_dict->get("N") : nullptr;
  if (n == nullptr) return false;
  const pdf::SharedObject normal = pdf::resolve_object(document, *n);
  if (normal->as_stream() != nullptr) return true;
  const pdf::CosDictionary* states = normal->as_dictionary();
  // The empty case needs its own test, since all_of is true for an empty range.
  if (states == nullptr || states->empty()) return false;
  // A single state that is not a stream makes the whole appearance unusable, so the comment is
  // drawn anew.
  return std::all_of(states->entries().begin(), states->entries().end(), [&](const pdf::DictEntry& e) {
    return pdf::resolve_object(document, e.value)->as_stream() != nullptr;
  });
}

// Tells which existing annotations an imported namesake may not replace: those with the PDF Locked
// flag (128) in F, form widgets, redaction marks, and dictionaries carrying a field type.
bool is_protected(const pdf::CosDictionary& dict) {
  if (const std::optional<std::int64_t> flags = pdf::object_as_integer(dict.get("F") ? *dict.get("F") : CosObject());
      flags && (*flags & 128) != 0) {
    return true;
  }
  const std::optional<std::string_view> subtype = pdf::dict_get_name(dict, "Subtype");
  return (subtype && (*subtype == "Widget" || *subtype == "Redact")) || dict.get("FT") != nullptr;
}

std::optional<std::string> nm_string(const pdf::CosDictionary& dict) {
  const CosObject* nm = dict.get("NM");
  const pdf::CosString* s = nm != nullptr ? nm->as_string() : nullptr;
  if (s == nullptr) return std::nullopt;
  // Names are compared as decoded text, not as raw bytes, so the way a string was encoded does not
  // decide a match.
  return pdf::decode_text_string(s->bytes);
}

// Wider than nm_string: a reply may name its target through an NM written as a name object, while
// such an NM does not take part in replacement.
std::optional<std::string> nm_text(const pdf::CosDictionary& dict) {
  const CosObject* nm = dict.get("NM");
  if (nm == nullptr) return std::nullopt;
  return text_of_string_or_name(*nm);
}

// One entry of a page's Annots.
struct Slot {
  CosObject entry;
  // Removed slots stay in the vector. The indexes hold positions into it, and erasing an element
  // would shift those that follow.
  bool removed = false;
  // Set for entries that are references to annotation dictionaries.
  std::optional<std::string> nm_string;  // NM as a string: what replacement compares
  std::optional<std::string> nm_any;     // NM as a string or name: what reply targets compare
  // Filled for pop-ups whose Parent is a reference, so that they can leave the page together with
  // the comment they belong to.
  std::optional<CosObjectId> popup_parent;
};

struct PageState {
  std::size_t order = 0;  // the page's index in page order
  CosObjectId id;
  bool dirty = false;  // the list changed and must be written
  // Grows at the end and never shrinks until finish, which keeps stored positions valid.
  std::vector<Slot> slots;
  // Keyed by nm_string. Positions of removed slots can linger here and in popups_of, so a reader
  // must test the removed flag.
  std::unordered_map<std::string, std::vector<std::size_t>> by_nm;
  std::unordered_map<CosObjectId, std::vector<std::size_t>, pdf::CosObjectIdHash> popups_of;
};

}  // namespace

// Unlike the QuadPoints reader, this follows references, for the array and for its four numbers.
// The corners come back in the order written, not sorted.
std::optional<std::array<double, 4>> read_finite_rect(const pdf::CosDocument& document, const CosObject& value) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, value);
  const pdf::CosArray* array = resolved->as_array();
  if (array == nullptr || array->size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> n = finite_number(*pdf::resolve_object(document, (*array)[i]));
    if (!n) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

struct CommentPlacer::State {
  // Held by reference, so the document must outlive the placer.
  pdf::CosDocument& document;
  std::vector<CosObjectId> pages;
  // Set when the pages could not be listed; pages is then empty, and the failure is left for the
  // caller to query.
  std::optional<ExchangeError> numbering_failure;
  std::unordered_map<CosObjectId, std::size_t, pdf::CosObjectIdHash> page_order;
  // A map keeps addresses of its values stable while other pages are added, so a PageState pointer
  // stays good across later page_state calls.
  std::map<std::size_t, PageState> touched;  // by page order
  bool nm_index_built = false;
  // Pairs of page order and slot position. The set sorts them, so its first element is the
  // earliest annotation in page order, then list order.
  std::unordered_map<std::string, std::set<std::pair<std::size_t, std::size_t>>> nm_index;

  // Pages as readers number them, as data files name them: a page object
  // the tree lists twice is two pages, and keeps the order of the first.
  explicit State(pdf::CosDocument& d) : document(d) {
    if (auto numbered = annot::list_pages_as_numbered(d)) {
      pages = std::move(*numbered);
    } else {
      numbering_failure = ExchangeError{ExchangeErrorKind::PageTree, numbered.error().text(), {}};
    }
    // emplace ignores a key already present: pages A, B, A give A order 0 and B order 1, and 2
    // stays unused.
    for (std::size_t i = 0; i < pages.size(); ++i) page_order.emplace(pages[i], i);
  }

  // The slot must already be in the list. nm_index is fed here only once built, because
  // build_nm_index collects the earlier slots itself.
  void index_slot(PageState& page, std::size_t position) {
    const Slot& slot = page.slots[position];
    if (slot.nm_string) page.by_nm[*slot.nm_string].push_back(position);
    if (slot.popup_parent) page.popups_of[*slot.popup_parent].push_back(position);
    if (nm_index_built && slot.nm_any) nm_index[*slot.nm_any].emplace(page.order, position);
  }

  // Marks the slot and takes it out of nm_index, so a reply lookup cannot return it; by_nm and
  // popups_of are left to the caller.
  void remove_slot(PageState& page, std::size_t position) {
    Slot& slot = page.slots[position];
    slot.removed = true;
    page.dirty = true;
    if (nm_index_built && slot.nm_any) {
      auto found = nm_index.find(*slot.nm_any);
      if (found != nm_index.end()) found->second.erase({page.order, position});
    }
  }

  Slot slot_of(CosObject entry) {
    Slot slot{std::move(entry), false, std::nullopt, std::nullopt, std::nullopt};
    const CosObjectId* ref = slot.entry.as_reference();
    // A direct entry is kept for writing back but gets no names or parent. The indexes therefore
    // hold only references, which is what lets their readers dereference as_reference() unchecked.
    if (ref == nullptr) return slot;
    const pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return slot;
    slot.nm_string = nm_string(*dict);
    slot.nm_any = nm_text(*dict);
    if (pdf::dict_get_name(*dict, "Subtype") == "Popup") {
      if (const std::optional<CosObjectId> parent = pdf::dict_get_reference(*dict, "Parent")) slot.popup_parent = parent;
    }
    return slot;
  }

  // The page's list as the document has it, on first use. Pages that are
  // not in the page list get an order past every listed page.
  std::expected<PageState*, ExchangeError> page_state(CosObjectId page) {
    // With three distinct listed pages, the first unlisted page gets 3 + 3 = 6 and the next 3 + 4
    // = 7: the map grows with each insertion, so orders do not collide. A known page keeps its
    // stored order.
    const std::size_t order = page_order.emplace(page, pages.size() + page_order.size()).first->second;
    if (auto found = touched.find(order); found != touched.end()) return &found->second;
    const pdf::SharedObject page_object = pdf::get_object(document, page.number, page.generation);
    const pdf::CosDictionary* page_dict = page_object->dictionary_or_stream_dict();
    if (page_dict == nullptr) return std::unexpected(pdf_failure(pdf::PdfError::not_a_dictionary(page)));
    // Created after the dictionary check, so a page that fails leaves no empty state behind for
    // finish or the name index to meet.
    PageState& state = touched[order];
    state.order = order;
    state.id = page;
    // A page without Annots, or with something other than an array there, starts with an empty
    // list.
    if (const CosObject* annots = page_dict->get("Annots")) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, *annots);
      if (const pdf::CosArray* entries = resolved->as_array()) {
        state.slots.reserve(entries->size());
        for (const CosObject& entry : *entries) {
          state.slots.push_back(slot_of(pdf::clone_object(entry)));
          index_slot(state, state.slots.size() - 1);
        }
      }
    }
    return &state;
  }

  // Marks the page dirty, unlike the loading in page_state, which pushes slots directly so that
  // merely reading a page does not cause it to be rewritten.
  std::size_t append(PageState& page, Slot slot) {
    page.slots.push_back(std::move(slot));
    page.dirty = true;
    index_slot(page, page.slots.size() - 1);
    return page.slots.size() - 1;
  }

  // Loads the list of every numbered page, so it is put off until the first lookup by name and
  // done once.
  void build_nm_index() {
    if (nm_index_built) return;
    for (CosObjectId page : pages) {
      // A page that is no dictionary lists nothing.
      if (!page_state(page)) continue;
    }
    // Set after the loading loop, so index_slot leaves nm_index alone until then; the pass below
    // covers all touched pages, including unlisted ones touched earlier.
    nm_index_built = true;
    for (auto& [order, page] : touched) {
      for (std::size_t i = 0; i < page.slots.size(); ++i) {
        const Slot& slot = page.slots[i];
        if (!slot.removed && slot.nm_any) nm_index[*slot.nm_any].emplace(order, i);
      }
    }
  }
};

CommentPlacer::CommentPlacer(pdf::CosDocument& document) : state_(std::make_unique<State>(document)) {}
// Defaulted here, where State is complete, as the unique_ptr needs in order to delete it.
CommentPlacer::~CommentPlacer() = default;

const std::vector<CosObjectId>& CommentPlacer::pages() const { return state_->pages; }
const std::optional<ExchangeError>& CommentPlacer::page_numbering_failure() const {
  return state_->numbering_failure;
}

// The redaction changes come first, as the drawing decisions read their result. Then namesakes on
// the same page are settled, the object is stored, the appearance is drawn on the stored object,
// and the slot joins the end of the page's list. Annots itself is not written until finish.
std::expected<CosObjectId, ExchangeError> CommentPlacer::add_imported_annotation(CosObjectId page,
                                                                                 pdf::CosDictionary annotation) {
  pdf::CosDocument& document = state_->document;
  const bool redact = pdf::dict_get_name(annotation, "Subtype") == "Redact";
  if (redact) make_redaction_drawable(document, annotation);
  const bool draw = redact || !usable_appearance(document, annotation);
  const bool redact_with_quads = redact && annotation.get("QuadPoints") != nullptr;

  // Fetched before anything is written, so a page that is no dictionary fails without leaving a
  // new object.
  auto state = state_->page_state(page);
  if (!state) return std::unexpected(state.error());
  PageState& page_state = **state;

  // Replacement by name: unprotected namesakes leave the list, the first
  // one's object takes the new comment; a protected one stays and the new
  // comment loses its NM.
  std::vector<CosObjectId> replaced;
  if (const std::optional<std::string> name = nm_string(annotation)) {
    bool protected_namesake = false;
    if (auto found = page_state.by_nm.find(*name); found != page_state.by_nm.end()) {
      std::vector<std::size_t> kept;
      for (std::size_t position : found->second) {
        const Slot& slot = page_state.slots[position];
        // A position left over from an earlier removal must not be replaced a second time.
        if (slot.removed) continue;
        const CosObjectId id = *slot.entry.as_reference();
        const pdf::SharedObject old = pdf::get_object(document, id.number, id.generation);
        const pdf::CosDictionary* old_dict = old->dictionary_or_stream_dict();
        if (old_dict != nullptr && is_protected(*old_dict)) {
          protected_namesake = true;
          kept.push_back(position);
          continue;
        }
        replaced.push_back(id);
        state_->remove_slot(page_state, position);
      }
      // Replaced positions drop out of the index; the protected ones remain to be found by the
      // next import of that name.
      found->second = std::move(kept);
    }
    // This applies even when other namesakes were replaced: the comment then takes over the first
    // replaced object but carries no name, so the protected annotation keeps its own to itself.
    if (protected_namesake) pdf::dict_remove(annotation, "NM");
    // Pop-ups of the replaced comments leave too. The erase matters because the first id is about
    // to be reused, and old pop-ups must not count as belonging to the new comment.
    for (CosObjectId id : replaced) {
      if (auto popups = page_state.popups_of.find(id); popups != page_state.popups_of.end()) {
        for (std::size_t position : popups->second) {
          if (!page_state.slots[position].removed) state_->remove_slot(page_state, position);
        }
        page_state.popups_of.erase(popups);
      }
    }
  }

  // Read after a possible loss of NM and before the dictionary is moved away, so the slot records
  // the name as stored.
  std::optional<std::string> stored_nm_string = nm_string(annotation);
  std::optional<std::string> stored_nm_any = nm_text(annotation);
  CosObjectId id;
  if (!replaced.empty()) {
    // With namesakes 12 0 and 15 0, the new comment is stored as 12 0, so references to that
    // object now reach it; 15 0 merely leaves the page's list.
    id = replaced.front();
    if (auto set = pdf::replace_object(document, id.number, id.generation, CosObject::dictionary(std::move(annotation)));
        !set) {
      return std::unexpected(pdf_failure(set.error()));
    }
  } else {
    id = pdf::add_new_object(document, CosObject::dictionary(std::move(annotation)));
  }

  if (draw) {
    const pdf::CosDictionary stored = annot::load_annotation_dict(document, id.number, id.generation);
    std::expected<void, annot::AnnotationError> drawn = annot::check_annotation_redraw(document, stored);
    if (drawn) drawn = annot::rebuild_annotation_appearance(document, id.number, id.generation, page);
    // A failed drawing is tolerated for other comments, which are listed without a new appearance.
    // For a redaction mark with an area it stops the import, since the area to be removed would be
    // invisible.
    if (!drawn && redact_with_quads) {
      return std::unexpected(ExchangeError::unreadable(fmt::format(
          "a redaction mark could not be drawn, so what it removes would not show ({})", drawn.error().text())));
    }
  }

  Slot slot{CosObject::reference(id.number, id.generation), false, std::move(stored_nm_string),
            std::move(stored_nm_any), std::nullopt};
  state_->append(page_state, std::move(slot));
  return id;
}

// Links both ways: the pop-up names the comment as Parent, and the comment names the pop-up as
// Popup. The comment must already be stored, since its object is read back and rewritten.
std::expected<void, pdf::PdfError> CommentPlacer::attach_popup(CosObjectId page, CosObjectId annotation,
                                                              std::span<const double> rect, bool open) {
  pdf::CosDocument& document = state_->document;
  pdf::CosDictionary popup;
  pdf::dict_set(popup, "Type", CosObject::name("Annot"));
  pdf::dict_set(popup, "Subtype", CosObject::name("Popup"));
  pdf::dict_set(popup, "Rect", reals(rect));
  pdf::dict_set(popup, "Parent", CosObject::reference(annotation.number, annotation.generation));
  pdf::dict_set(popup, "Open", CosObject::boolean(open));
  const CosObjectId popup_id = pdf::add_new_object(document, CosObject::dictionary(std::move(popup)));

  const pdf::SharedObject object = pdf::get_object(document, annotation.number, annotation.generation);
  CosObject changed = pdf::clone_object(*object);
  pdf::CosDictionary* dict = changed.as_dictionary();
  if (dict == nullptr && changed.as_stream() != nullptr) dict = &changed.as_stream()->dict;
  if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(annotation));
  pdf::dict_set(*dict, "Popup", CosObject::reference(popup_id.number, popup_id.generation));
  if (auto set = pdf::replace_object(document, annotation.number, annotation.generation, std::move(changed)); !set) {
    return set;
  }
  auto state = state_->page_state(page);
  if (!state) return std::unexpected(state.error().pdf);
  // Recording the parent lets a later replacement of this comment on the page take the pop-up out
  // with it.
  Slot slot{CosObject::reference(popup_id.number, popup_id.generation), false, std::nullopt, std::nullopt, annotation};
  state_->append(**state, std::move(slot));
  return {};
}

std::optional<CosObjectId> CommentPlacer::find_annotation_by_nm(std::string_view name) {
  state_->build_nm_index();
  const auto found = state_->nm_index.find(std::string(name));
  // The set can be empty while its key remains, after all annotations of that name were removed.
  if (found == state_->nm_index.end() || found->second.empty()) return std::nullopt;
  const auto [order, position] = *found->second.begin();
  return *state_->touched.at(order).slots[position].entry.as_reference();
}

// Call this after the last addition, pop-up and name lookup: the entries are moved out of the
// slots and the lists emptied. It stops at the first page that fails, with earlier pages already
// written.
std::expected<void, ExchangeError> CommentPlacer::finish() {
  pdf::CosDocument& document = state_->document;
  for (auto& [order, page_state] : state_->touched) {
    // Pages only read for the NM index keep their list as it stands.
    if (!page_state.dirty) continue;
    pdf::CosArray annots;
    annots.reserve(page_state.slots.size());
    for (Slot& slot : page_state.slots) {
      if (!slot.removed) annots.push_back(std::move(slot.entry));
    }
    page_state.slots.clear();
    // Cleared together with the slots, so a second call does not write an empty Annots over the
    // list.
    page_state.dirty = false;
    const CosObjectId page = page_state.id;
    // The page is read afresh and only Annots is set, so other changes made to it since its list
    // was loaded are kept.
    CosObject changed = pdf::clone_object(*pdf::get_object(document, page.number, page.generation));
    pdf::CosDictionary* dict = changed.as_dictionary();
    if (dict == nullptr && changed.as_stream() != nullptr) dict = &changed.as_stream()->dict;
    if (dict == nullptr) return std::unexpected(pdf_failure(pdf::PdfError::not_a_dictionary(page)));
    // The page gets a direct array. An array object that Annots referred to before is not
    // modified.
    pdf::dict_set(*dict, "Annots", CosObject::array(std::move(annots)));
    if (auto set = pdf::replace_object(document, page.number, page.generation, std::move(changed)); !set) {
      return std::unexpected(pdf_failure(set.error()));
    }
  }
  return {};
}

// Works on the stored comment and not on the page lists, so it does not depend on finish having
// run. An IRT already present is overwritten.
std::expected<void, ExchangeError> link_reply(pdf::CosDocument& document, CosObjectId comment, CosObjectId target) {
  const pdf::SharedObject object = pdf::get_object(document, comment.number, comment.generation);
  CosObject changed = pdf::clone_object(*object);
  pdf::CosDictionary* dict = changed.as_dictionary();
  if (dict == nullptr && changed.as_stream() != nullptr) dict = &changed.as_stream()->dict;
  if (dict == nullptr) return std::unexpected(pdf_failure(pdf::PdfError::not_a_dictionary(comment)));
  pdf::dict_set(*dict, "IRT", CosObject::reference(target.number, target.generation));
  if (auto set = pdf::replace_object(document, comment.number, comment.generation, std::move(changed)); !set) {
    return std::unexpected(pdf_failure(set.error()));
  }
  return {};
}

}  // namespace varnosta::forms
