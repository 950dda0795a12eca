// The readers behind the comment list and the list itself.
#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "annot/info.hpp"
#include "annot/redraw.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace varnosta::annot {
namespace {

constexpr double number_limit = 10000000.0;
// Each call of can_redraw_annotation starts with this full amount, so a costly annotation doesn't
// use up what the next one may spend.
constexpr std::uint64_t redraw_check_budget = 65536;

// Refuses NaN, infinities and magnitudes from ten million up: 9999999.5 passes, 10000000 doesn't.
// Arithmetic and casts to float done after this check stay finite.
bool usable(double v) { return std::isfinite(v) && std::fabs(v) < number_limit; }

// A reference is not followed here and gives none like any other non-number, so callers resolve
// the object first.
std::optional<double> number_of(const pdf::CosObject& object) {
  if (const auto* i = object.as_integer()) return static_cast<double>(*i);
  if (const auto* r = object.as_real()) return *r;
  return std::nullopt;
}

// min and max where a NaN gives way to the other value.
float low(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float high(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// Corners may come in any order: (50, 700, 10, 650) gives {10, 650, 50, 700}. Index 3 is thus the
// top edge, which sort_annotation_list relies on.
std::array<float, 4> normalised(float x1, float y1, float x2, float y2) {
  return {low(x1, x2), low(y1, y2), high(x1, x2), high(y1, y2)};
}

// Exactly four usable numbers.
std::optional<std::vector<double>> four_usable(const pdf::CosDocument& document,
                                               const pdf::CosDictionary& annotation,
                                               std::string_view key) {
  // A missing entry fails here just as a malformed one does; no default is put in its place.
  auto numbers = read_numbers(document, annotation, key);
  if (!numbers || numbers->size() != 4) return std::nullopt;
  if (!std::all_of(numbers->begin(), numbers->end(), usable)) return std::nullopt;
  return numbers;
}

// Follows a reference before comparing. A missing entry and a value that isn't a name both answer
// false, so callers can't tell them from a different name.
bool name_is(const pdf::CosDocument& document, const pdf::CosDictionary& dict, std::string_view key,
             std::string_view name) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosName* n = resolved->as_name();
  return n != nullptr && n->bytes == name;
}

std::optional<std::string> name_text(const pdf::CosDocument& document,
                                     const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosName* n = resolved->as_name();
  if (n == nullptr) return std::nullopt;
  // Returned by value, so the result doesn't depend on the object that `resolved` holds.
  return n->bytes;
}

// Turns CR LF and a lone CR into LF and keeps a lone LF: "a\r\nb\rc" becomes "a\nb\nc". The result
// is never longer than the input, so the one reservation is enough.
std::string unified_line_ends(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // Skips the LF of a CR LF pair, which would otherwise add a second line break. The bounds test
    // covers a CR at the very end.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// The three operands before the first rg of a text box's DA.
std::optional<std::array<float, 3>> da_fill_colour(const pdf::CosDocument& document,
                                                   const pdf::CosDictionary& annotation) {
  const pdf::CosObject* value = annotation.get("DA");
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosString* da = resolved->as_string();
  if (da == nullptr) return std::nullopt;
  // The pieces are views into the string's bytes, so `resolved` has to stay alive until the
  // operands are parsed.
  std::vector<std::string_view> pieces;
  const std::string_view text = da->bytes;
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
  };
  // Splits at white space alone. "/Helv 12 Tf 1 0 0 rg" gives seven pieces with rg at index 6, so
  // the operands are pieces 3 to 5 and the colour is {1, 0, 0}.
  for (std::size_t pos = 0; pos < text.size();) {
    while (pos < text.size() && space(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !space(text[pos])) ++pos;
    if (pos > start) pieces.push_back(text.substr(start, pos - start));
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i] != "rg") continue;
    // An rg with too few operands ends the search; a later rg is not tried.
    if (i < 3) return std::nullopt;
    std::array<float, 3> rgb{};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string_view piece = pieces[i - 3 + k];
      float v = 0;
      const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
      // An operand that can't be parsed counts as 0 instead of discarding the whole colour.
      rgb[k] = error == std::errc() ? v : 0.0f;
    }
    return rgb;
  }
  return std::nullopt;
}

// The colour shown in the list. Three plain numbers in C are the starting value. For a FreeText
// the fill colour of DA replaces it; for other kinds the clamped result of read_rgb_colour does.
// Where the replacement yields nothing, the starting value stays, unclamped.
std::optional<std::array<float, 3>> info_colour(const pdf::CosDocument& document,
                                                const pdf::CosDictionary& annotation,
                                                std::string_view subtype) {
  std::optional<std::array<float, 3>> colour;
  if (const std::vector<float> c = read_f32_numbers(document, annotation, "C"); c.size() == 3) {
    colour = std::array<float, 3>{c[0], c[1], c[2]};
  }
  if (subtype == "FreeText") {
    if (auto da = da_fill_colour(document, annotation)) colour = da;
    // Returns before read_rgb_colour on purpose of order: a text box never takes the converted C,
    // only DA or the three raw numbers.
    return colour;
  }
  if (auto rgb = read_rgb_colour(document, annotation)) {
    colour = std::array<float, 3>{static_cast<float>((*rgb)[0]), static_cast<float>((*rgb)[1]),
                                  static_cast<float>((*rgb)[2])};
  }
  return colour;
}

// The total order of single-precision numbers, as a signed key.
std::int32_t total_order_key(float v) {
  std::int32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  // For a negative number the shifted sign gives 0x7FFFFFFF, which flips every bit but the sign; a
  // positive one is unchanged. -1.0 (0xBF800000) becomes 0xC07FFFFF and -2.0 (0xC0000000) becomes
  // 0xBFFFFFFF, so -2.0 sorts below -1.0 as a signed integer. NaNs get a fixed place too.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace

// The colour of C as three components clamped to 0..1, or none when C is missing, can't be read as
// a colour or holds an unusable number.
std::optional<Colour> read_rgb_colour(const pdf::CosDocument& document,
                                      const pdf::CosDictionary& annotation) {
  const pdf::CosObject* c = annotation.get("C");
  if (c == nullptr) return std::nullopt;
  ColourEntry entry;
  if (c->as_reference() != nullptr) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *c);
    const pdf::CosArray* items = resolved->as_array();
    // The length is checked before the array is cloned below, so a long one is refused without
    // being copied.
    if (items == nullptr || items->size() >= 5) return std::nullopt;
    // read_colour_entry takes a dictionary and a key but no document, so a C behind a reference is
    // put into a temporary dictionary and read the same way as a direct one.
    pdf::CosDictionary holder;
    pdf::dict_set(holder, "C", pdf::clone_object(*resolved));
    entry = read_colour_entry(holder, "C");
  } else {
    entry = read_colour_entry(annotation, "C");
  }
  const std::optional<Colour> rgb = entry.get();
  // Has to come before the clamp: std::clamp hands a NaN back unchanged. A component of 1.2 passes
  // and becomes 1, while one of ten million or more drops the colour.
  if (!rgb || !std::all_of(rgb->begin(), rgb->end(), usable)) return std::nullopt;
  Colour out = *rgb;
  for (double& v : out) v = std::clamp(v, 0.0, 1.0);
  return out;
}

// Keeps positions: an item that isn't a number becomes 0, so the result is as long as the array. A
// missing entry, a non-array and an empty array all give an empty vector, which is why callers
// test the size before indexing.
std::vector<float> read_f32_numbers(const pdf::CosDocument& document,
                                    const pdf::CosDictionary& annotation, std::string_view key) {
  std::vector<float> out;
  const pdf::CosObject* value = annotation.get(key);
  if (value == nullptr) return out;
  // `items` points into what followed_object returns, so `holder`, which is passed to it, stays in
  // scope until the loop has finished.
  pdf::SharedObject holder;
  const pdf::CosArray* items = followed_object(document, *value, holder).as_array();
  if (items == nullptr) return out;
  out.reserve(items->size());
  for (const pdf::CosObject& item : *items) {
    pdf::SharedObject item_holder;
    const auto n = number_of(followed_object(document, item, item_holder));
    out.push_back(n ? static_cast<float>(*n) : 0.0f);
  }
  return out;
}

// Unlike read_f32_numbers, this tells a missing or non-array entry (none) from an array that was
// read. Count and range are left to the caller, as four_usable and read_callout_points check them.
std::optional<std::vector<double>> read_numbers(const pdf::CosDocument& document,
                                                const pdf::CosDictionary& annotation,
                                                std::string_view key) {
  const pdf::CosObject* value = annotation.get(key);
  if (value == nullptr) return std::nullopt;
  pdf::SharedObject holder;
  const pdf::CosArray* items = followed_object(document, *value, holder).as_array();
  if (items == nullptr) return std::nullopt;
  return read_resolved_numbers(document, *items);
}

// Two or three points, from exactly 4 or 6 usable numbers; one bad number refuses the whole
// callout. The even count is what keeps the i + 1 access below in range.
std::optional<std::vector<Point>> read_callout_points(const pdf::CosDocument& document,
                                                      const pdf::CosDictionary& annotation) {
  const auto numbers = read_numbers(document, annotation, "CL");
  if (!numbers || (numbers->size() != 4 && numbers->size() != 6)) return std::nullopt;
  if (!std::all_of(numbers->begin(), numbers->end(), usable)) return std::nullopt;
  std::vector<Point> points;
  for (std::size_t i = 0; i < numbers->size(); i += 2) points.emplace_back((*numbers)[i], (*numbers)[i + 1]);
  return points;
}

// The box inside Rect once the distances of RD are taken off; both entries must be present. Rect
// [300 200 100 100] with RD [10 5 10 5] gives {110, 105, 290, 195}: the corners are put in order
// first, so RD applies to left, bottom, right and top.
std::optional<Rect> read_annotation_rect(const pdf::CosDocument& document,
                                         const pdf::CosDictionary& annotation) {
  const auto rect = four_usable(document, annotation, "Rect");
  const auto rd = four_usable(document, annotation, "RD");
  if (!rect || !rd) return std::nullopt;
  // A negative distance would push the box outside Rect, so it refuses the result.
  if (!std::all_of(rd->begin(), rd->end(), [](double v) { return v >= 0; })) return std::nullopt;
  const Rect box = {std::min((*rect)[0], (*rect)[2]) + (*rd)[0],
                    std::min((*rect)[1], (*rect)[3]) + (*rd)[1],
                    std::max((*rect)[0], (*rect)[2]) - (*rd)[2],
                    std::max((*rect)[1], (*rect)[3]) - (*rd)[3]};
  // Besides tiny boxes this catches an RD larger than the rectangle, where the right edge would
  // land left of the left one.
  if (box[2] - box[0] < 1 || box[3] - box[1] < 1) return std::nullopt;
  return box;
}

// One ending for a callout, two for a Line or PolyLine, none for other kinds or an unreadable LE.
// No document is passed, so a reference is not followed: as LE of a Line it gives none, as LE of a
// callout it reads as "None".
std::optional<std::vector<LineEnding>> read_comment_line_endings(
    const pdf::CosDictionary& annotation) {
  const auto subtype = pdf::dict_get_name(annotation, "Subtype");
  if (!subtype) return std::nullopt;
  const pdf::CosObject* le = annotation.get("LE");
  if (*subtype == "FreeText") {
    // A text box without a callout line has no end to decorate.
    if (annotation.get("CL") == nullptr) return std::nullopt;
    const pdf::CosName* name = le != nullptr ? le->as_name() : nullptr;
    const auto style = line_ending_from_name(name != nullptr ? std::string_view(name->bytes) : "None");
    if (!style) return std::nullopt;
    return std::vector<LineEnding>{*style};
  }
  if (*subtype != "Line" && *subtype != "PolyLine") return std::nullopt;
  // An absent LE is valid and means two plain ends; an LE that is there but isn't a pair is
  // refused below.
  if (le == nullptr) return std::vector<LineEnding>{0, 0};
  const pdf::CosArray* items = le->as_array();
  if (items == nullptr || items->size() != 2) return std::nullopt;
  return read_line_endings(*items);
}

// Follows objects that are themselves references and returns the last id, so two ids can be
// compared even when one reaches the object by a detour. Eight steps at most, so a ring of
// references still ends.
pdf::CosObjectId resolve_reference_chain(const pdf::CosDocument& document, pdf::CosObjectId id) {
  for (int step = 0; step < 8; ++step) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosObjectId* next = object->as_reference();
    if (next == nullptr) break;
    id = *next;
  }
  return id;
}

// The id from Popup, accepted only if it leads to a Popup annotation whose Parent is absent or
// leads back to this annotation. This keeps a comment from claiming another comment's popup.
std::optional<pdf::CosObjectId> find_popup(const pdf::CosDocument& document,
                                           std::optional<pdf::CosObjectId> self,
                                           const pdf::CosDictionary& annotation) {
  const auto popup_id = pdf::dict_get_reference(annotation, "Popup");
  if (!popup_id) return std::nullopt;
  const pdf::SharedObject popup = pdf::get_object(document, popup_id->number, popup_id->generation);
  const pdf::CosDictionary* dict = popup->dictionary_or_stream_dict();
  if (dict == nullptr || !name_is(document, *dict, "Subtype", "Popup")) return std::nullopt;
  const pdf::CosObject* parent = dict->get("Parent");
  if (parent == nullptr) return popup_id;
  const pdf::CosObjectId* parent_id = parent->as_reference();
  // An annotation written directly in the page's list has no id to compare, so a popup that names
  // a Parent can't be matched to it.
  if (parent_id == nullptr || !self) return std::nullopt;
  if (resolve_reference_chain(document, *parent_id) != resolve_reference_chain(document, *self)) {
    return std::nullopt;
  }
  return popup_id;
}

// Rectangle and open state of the popup find_popup accepts. One bad number refuses the whole popup
// here, where read_f32_numbers would have put 0 in its place.
std::optional<AnnotationPopup> read_popup_state(const pdf::CosDocument& document,
                                                std::optional<pdf::CosObjectId> self,
                                                const pdf::CosDictionary& annotation) {
  const auto id = find_popup(document, self, annotation);
  if (!id) return std::nullopt;
  const pdf::SharedObject popup = pdf::get_object(document, id->number, id->generation);
  const pdf::CosDictionary* dict = popup->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  const pdf::CosObject* rect = dict->get("Rect");
  if (rect == nullptr) return std::nullopt;
  pdf::SharedObject holder;
  const pdf::CosArray* items = followed_object(document, *rect, holder).as_array();
  if (items == nullptr || items->size() != 4) return std::nullopt;
  std::array<float, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    pdf::SharedObject item_holder;
    const auto v = number_of(followed_object(document, (*items)[i], item_holder));
    // Checked after the cast, because the float is what gets stored.
    if (!v || !std::isfinite(static_cast<float>(*v))) return std::nullopt;
    n[i] = static_cast<float>(*v);
  }
  AnnotationPopup out;
  out.rect = normalised(n[0], n[1], n[2], n[3]);
  const pdf::CosObject* open = dict->get("Open");
  if (open != nullptr) {
    const pdf::SharedObject value = pdf::resolve_object(document, *open);
    // An Open that isn't a boolean reads as closed.
    out.open = value->as_boolean() != nullptr && *value->as_boolean();
  }
  return out;
}

// Answers by building the appearance and discarding it, so it costs as much as a redraw. The
// document is const and stays unchanged. No page box is given to the build.
bool can_redraw_annotation(const pdf::CosDocument& document, const pdf::CosDictionary& annotation) {
  std::uint64_t budget = redraw_check_budget;
  const std::optional<pdf::CosDictionary> resolved =
      resolve_annotation_entries(document, annotation, budget);
  return build_redraw_appearance(document, annotation, resolved ? &*resolved : nullptr, std::nullopt)
      .has_value();
}

// Maps each listed annotation object to its page and entry index. Keys are the ends of reference
// chains, so a lookup must pass its id through resolve_reference_chain first, as
// read_annotation_info does.
AnnotationPositions annotation_positions(const pdf::CosDocument& document,
                                         std::span<const pdf::CosObjectId> pages) {
  AnnotationPositions positions;
  // A page listed again lists nothing a first listing didn't.
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> read;
  for (std::size_t page = 0; page < pages.size(); ++page) {
    if (!read.insert(pages[page]).second) continue;
    const std::vector<pdf::CosObject> entries = page_annotation_refs(document, pages[page]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const pdf::CosObjectId* id = entries[i].as_reference();
      // An annotation written directly in the list has no id, so no reply can refer to it; it
      // still uses up an index.
      if (id == nullptr) continue;
      // try_emplace keeps the first place found: an object listed as entry 3 of page 0 and entry 1
      // of page 2 stays at {0, 3}.
      positions.try_emplace(resolve_reference_chain(document, *id), AnnotationKey{page, i});
    }
  }
  return positions;
}

// Gathers one annotation's record. `key` and `positions` must come from the same page numbering,
// since the group check below compares their page indexes. `self` is none for an annotation
// without an object id.
AnnotationInfo read_annotation_info(const pdf::CosDocument& document,
                                    const pdf::CosDictionary& annotation,
                                    std::optional<pdf::CosObjectId> self, AnnotationKey key,
                                    const AnnotationPositions& positions) {
  AnnotationInfo info;
  info.subtype = name_text(document, annotation, "Subtype").value_or("");
  info.page_index = key.first;
  info.annot_index = key.second;
  info.id = self;
  if (const std::vector<float> r = read_f32_numbers(document, annotation, "Rect"); r.size() == 4) {
    info.rect = normalised(r[0], r[1], r[2], r[3]);
  }
  if (const pdf::CosObject* q = annotation.get("QuadPoints")) {
    pdf::SharedObject holder;
    if (const pdf::CosArray* items = followed_object(document, *q, holder).as_array()) {
      for (const Quad& quad : read_quads(document, *items)) {
        std::array<float, 8> f{};
        for (std::size_t k = 0; k < 8; ++k) f[k] = static_cast<float>(quad[k]);
        info.quads.push_back(f);
      }
    }
  }
  const std::string_view subtype = info.subtype;
  if (subtype == "Line") {
    if (const std::vector<float> l = read_f32_numbers(document, annotation, "L"); l.size() == 4) {
      info.points = {{l[0], l[1]}, {l[2], l[3]}};
    }
  } else if (subtype == "Polygon" || subtype == "PolyLine") {
    const std::vector<float> v = read_f32_numbers(document, annotation, "Vertices");
    // An odd last number is dropped: five numbers give two points.
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) info.points.push_back({v[i], v[i + 1]});
  } else if (subtype == "FreeText") {
    const auto callout = read_callout_points(document, annotation);
    const auto box = read_annotation_rect(document, annotation);
    // The points and the box are set together or not at all, so a callout never appears without
    // the box it belongs to.
    if (callout && box) {
      for (const Point& p : *callout) {
        info.points.push_back({static_cast<float>(p.first), static_cast<float>(p.second)});
      }
      info.callout = std::array<float, 4>{static_cast<float>((*box)[0]), static_cast<float>((*box)[1]),
                                          static_cast<float>((*box)[2]), static_cast<float>((*box)[3])};
    }
  }
  info.colour = info_colour(document, annotation, subtype);
  info.author = read_annotation_text(document, annotation, "T");
  if (auto contents = read_annotation_text(document, annotation, "Contents")) {
    info.contents = unified_line_ends(std::move(*contents));
  }
  info.modified = read_annotation_text(document, annotation, "M");
  info.name = read_annotation_text(document, annotation, "NM");
  info.state_model = read_annotation_text(document, annotation, "StateModel");
  info.state = read_annotation_text(document, annotation, "State");
  // A missing State takes the default PDF gives its model. A State that is present is kept as it
  // stands, even if the model doesn't know it.
  if (!info.state) {
    if (info.state_model == "Marked") info.state = "Unmarked";
    if (info.state_model == "Review") info.state = "None";
  }
  info.intent = name_text(document, annotation, "IT");
  info.reply_group = name_is(document, annotation, "RT", "Group");
  // The target's NM is read whether or not a page lists the target; reply_to is set only for a
  // listed one. So a reply can have a name to point to but no position.
  if (const auto irt = pdf::dict_get_reference(annotation, "IRT")) {
    const pdf::CosObjectId target_id = resolve_reference_chain(document, *irt);
    const pdf::SharedObject target = pdf::get_object(document, target_id.number, target_id.generation);
    if (const pdf::CosDictionary* dict = target->dictionary_or_stream_dict()) {
      info.in_reply_to_name = read_annotation_text(document, *dict, "NM");
    }
    if (const auto found = positions.find(target_id); found != positions.end()) {
      info.reply_to = found->second;
      // A group is one comment made of several annotations, so a member on another page is cut
      // loose and loses both links. An ordinary reply to a comment on another page keeps them.
      if (info.reply_group && found->second.first != info.page_index) {
        info.reply_to.reset();
        info.in_reply_to_name.reset();
      }
    }
  }
  const std::int64_t flags = read_annotation_flags(document, annotation);
  info.locked = (flags & 128) != 0;
  // NoRotate counts only when F fits in 32 unsigned bits, while Locked tests its bit alone: an F
  // of -1 gives locked but not no_rotate.
  info.no_rotate = flags >= 0 && flags <= 0xFFFFFFFFll && (flags & 16) != 0;
  info.fill_sign = classify_annotation_kind(document, annotation);
  info.popup_id = find_popup(document, self, annotation);
  // Can be none while popup_id is set, when the popup is the right one but its Rect can't be read.
  info.popup = read_popup_state(document, self, annotation);
  return info;
}

// By page, then from the top edge down; the stable sort keeps entries with equal tops in their
// listed order. Afterwards an element's place in the list says nothing about its entry on the
// page: annot_index does.
void sort_annotation_list(std::vector<AnnotationInfo>& list) {
  std::stable_sort(list.begin(), list.end(), [](const AnnotationInfo& a, const AnnotationInfo& b) {
    if (a.page_index != b.page_index) return a.page_index < b.page_index;
    // Integer keys give even a NaN a consistent place. Comparing the floats directly would break
    // the strict ordering std::stable_sort requires.
    return total_order_key(a.rect[3]) > total_order_key(b.rect[3]);
  });
}

// Walks the pages twice: annotation_positions first records where each object is listed, then each
// markup annotation is read against that map and the result is sorted.
std::vector<AnnotationInfo> list_annotations(const pdf::CosDocument& document) {
  std::vector<AnnotationInfo> list;
  // Pages as readers number them: a page object the tree lists twice is
  // two pages, and its comments are listed once, on the first of them.
  const auto pages = list_pages_as_numbered(document);
  // A page list that can't be read gives an empty list, not an error.
  if (!pages) return list;
  // Complete before the first record is read, because a reply may come earlier in the file's order
  // than the comment it answers.
  const AnnotationPositions positions = annotation_positions(document, *pages);
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> listed;
  for (std::size_t page = 0; page < pages->size(); ++page) {
    // The repeated page is skipped but still counted, so the pages after it keep their numbers.
    if (!listed.insert((*pages)[page]).second) continue;
    const std::vector<pdf::CosObject> entries = page_annotation_refs(document, (*pages)[page]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::optional<pdf::CosObjectId> self;
      pdf::SharedObject holder;
      if (const pdf::CosObjectId* id = entries[i].as_reference()) {
        self = resolve_reference_chain(document, *id);
        holder = pdf::get_object(document, self->number, self->generation);
      }
      // A direct entry is read in place; a referenced one is read from `holder`, which therefore
      // has to live as long as `dict` is used.
      const pdf::CosObject& object = holder ? *holder : entries[i];
      const pdf::CosDictionary* dict = object.dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      const auto subtype = name_text(document, *dict, "Subtype");
      // Skipped entries still advance i, so {page, i} stays the index among all of the page's
      // entries, not among the comments shown. The positions map isn't filtered this way, so
      // reply_to may name an entry that is not in the list.
      if (!subtype || !is_markup_subtype(*subtype)) continue;
      list.push_back(read_annotation_info(document, *dict, self, {page, i}, positions));
    }
  }
  sort_annotation_list(list);
  return list;
}

}  // namespace varnosta::annot
