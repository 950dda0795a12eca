// The annotation listing: one record per listed annotation of the pages,
// the attached files of file attachment annotations, and the reply threads
// made sound.
#include "links.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace varnosta::render::detail {

using brenvik::ModelArray;

namespace {

// 64 MiB, the most that the summed size estimates of the listed annotations may reach in one
// inspection.
constexpr std::uint64_t annotation_size_limit = 67108864;

// The test is made by subtraction, before adding, so it cannot wrap itself. A sum too large for 64
// bits stays at UINT64_MAX and therefore still exceeds the limit it is compared with.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Null stands both for an object that does not resolve and for one that is not a dictionary;
// callers skip the two alike.
const ModelDictionary* resolve_dictionary(InspectionContext& context, const ModelObject& object) {
  auto resolved = context.source().resolve(object);
  return resolved ? DocumentView::dictionary_of(*resolved) : nullptr;
}

bool name_is(const ModelObject* object, std::string_view name) {
  const brenvik::ModelName* n = object ? object->as_name() : nullptr;
  return n != nullptr && n->bytes == name;
}

// The reference an element of /Annots names last, if any.
std::optional<ObjectId> last_reference(InspectionContext& context, const ModelObject& element) {
  std::optional<ObjectId> last;
  const ModelObject* current = &element;
  // If 12 0 R leads to 15 0 R and that to a dictionary, the answer is 15 0. The bound ends a chain
  // that circles back on itself, and an object that cannot be fetched still leaves its own id as
  // the answer. An element written in place has no id.
  for (std::uint32_t i = 0; i < brenvik::model_dereference_limit; ++i) {
    const ObjectId* id = current->as_reference();
    if (id == nullptr) break;
    last = *id;
    auto next = context.source().get_object(*id);
    if (!next) break;
    current = *next;
  }
  return last;
}

// Every element resolved and read as a number; one non-number makes the
// list unusable.
std::optional<std::vector<float>> read_number_list(InspectionContext& context, const ModelObject* value) {
  const ModelArray* items = value ? value->as_array() : nullptr;
  // An empty array is different: it gives an empty list, which callers turn away by its size.
  if (items == nullptr) return std::nullopt;
  std::vector<float> out;
  for (const ModelObject& item : *items) {
    auto resolved = context.source().resolve(item);
    auto n = resolved ? number_value(*resolved) : std::nullopt;
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// Two readings are made of /C. The lenient one, for arrays of three, is the fallback; the second
// depends on the subtype and wins when it succeeds. The result is empty when neither gives a
// colour.
std::optional<std::array<float, 3>> read_colour(InspectionContext& context, const ModelDictionary& dict,
                                                const std::string& subtype) {
  std::optional<std::array<float, 3>> colour;
  const ModelObject* c = resolved_entry(context, dict, "C");
  const ModelArray* items = c ? c->as_array() : nullptr;
  // The lenient reading follows references and counts whatever is not a number as 0. It does not
  // clamp.
  if (items != nullptr && items->size() == 3) {
    std::array<float, 3> lenient{};
    for (std::size_t i = 0; i < 3; ++i) {
      auto resolved = context.source().resolve((*items)[i]);
      lenient[i] = (resolved ? number_value(*resolved) : std::nullopt).value_or(0);
    }
    colour = lenient;
  }
  if (subtype != "FreeText") {
    if (items == nullptr) return colour;
    std::vector<float> n;
    bool stopped = false;
    for (const ModelObject& item : *items) {
      // This reading takes the items as they stand, without resolving them. A non-number ends it,
      // except that in an array of four an item which is not a reference counts as 0.
      auto v = number_value(&item);
      if (!v) {
        if (items->size() != 4 || item.as_reference() != nullptr) {
          stopped = true;
          break;
        }
        v = 0.0f;
      }
      n.push_back(*v);
    }
    if (stopped) return colour;
    std::array<float, 3> rgb{};
    if (n.size() == 1) {
      rgb = {n[0], n[0], n[0]};
    } else if (n.size() == 3) {
      rgb = {n[0], n[1], n[2]};
    } else if (n.size() == 4) {
      // CMYK to RGB, each ink reduced by black: 0 1 1 0 gives 1, 0, 0, and with black at 0.5 it
      // gives 0.5, 0, 0.
      rgb = {(1 - n[0]) * (1 - n[3]), (1 - n[1]) * (1 - n[3]), (1 - n[2]) * (1 - n[3])};
    } else {
      // For an empty array or one of two numbers the fallback is empty too, as it needs three
      // items.
      return colour;
    }
    // Checked before clamping, which would turn an infinity into an ordinary 0 or 1. Values
    // slightly out of range pass and are clamped, so 1.5 becomes 1.
    for (float v : rgb) {
      if (!std::isfinite(v) || std::fabs(v) >= 10000000.0f) return colour;
    }
    for (float& v : rgb) v = std::clamp(v, 0.0f, 1.0f);
    return rgb;
  }
  // A FreeText takes its colour from the rg operator of /DA.
  const std::optional<std::string> da = read_text_entry(context, dict, "DA");
  if (!da) return colour;
  // Splitting "1 0 0 rg /Helv 12 Tf" at white space puts rg at index 3 and its operands at 0 to 2.
  std::vector<std::string> pieces;
  for (std::size_t pos = 0; pos < da->size();) {
    while (pos < da->size() && std::isspace(static_cast<unsigned char>((*da)[pos]))) ++pos;
    const std::size_t start = pos;
    while (pos < da->size() && !std::isspace(static_cast<unsigned char>((*da)[pos]))) ++pos;
    if (pos > start) pieces.push_back(da->substr(start, pos - start));
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i] != "rg") continue;
    // The first rg decides. With fewer than three pieces before it, the colour from /C is used,
    // and later rg operators are not looked at.
    if (i < 3) return colour;
    std::array<float, 3> rgb{};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string& piece = pieces[i - 3 + k];
      char* end = nullptr;
      const float v = std::strtof(piece.c_str(), &end);
      // strtof leaves end at the start when it reads no number, and such an operand counts as 0. A
      // numeric beginning is enough, so "0.5x" reads as 0.5.
      rgb[k] = end == piece.c_str() ? 0.0f : v;
    }
    return rgb;
  }
  return colour;
}

// A true VNFillSign settles the matter for any subtype. A false, missing or non-boolean one does
// not rule it out; the tests by subtype still run.
bool is_fill_sign(InspectionContext& context, const ModelDictionary& dict, const std::string& subtype) {
  const ModelObject* marker = resolved_entry(context, dict, "VNFillSign");
  if (marker != nullptr && marker->as_boolean() != nullptr && *marker->as_boolean()) return true;
  if (subtype == "Ink") return read_text_entry(context, dict, "Subj") == "Signature";
  if (subtype == "Stamp") {
    const std::optional<std::string> name = name_as_string(context, dict, "Name");
    if (!name) return false;
    if (*name == "VNDot" || *name == "VNLine" || *name == "VNCheck" || *name == "VNCross" ||
        *name == "VNTypedSignature") {
      return true;
    }
    // These two names are not enough alone: the stamp must also carry VNPictureImage set to true.
    if (*name == "VNCustomInitials" || *name == "VNCustomSignature") {
      const ModelObject* picture = resolved_entry(context, dict, "VNPictureImage");
      return picture != nullptr && picture->as_boolean() != nullptr && *picture->as_boolean();
    }
    return false;
  }
  if (subtype == "FreeText") return name_as_string(context, dict, "IT") == "FreeTextTypeWriter";
  return false;
}

pdf::CosObjectId cos_id(const ObjectId& id) {
  return {id.number, id.generation};
}

// Both CR LF and a lone CR become one LF, so "a\r\nb\rc" turns into "a\nb\nc". Skipping the LF
// after a CR keeps a pair from giving two lines.
std::string normalise_line_ends(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<AnnotationPopup> read_popup(InspectionContext& context, const ModelDictionary& dict,
                                          const std::optional<ObjectId>& self) {
  const ModelObject* value = resolved_entry(context, dict, "Popup");
  const ModelDictionary* popup = DocumentView::dictionary_of(value);
  if (popup == nullptr || !name_is(resolved_entry(context, *popup, "Subtype"), "Popup")) return std::nullopt;
  // A popup that names a Parent must name this annotation, by reference. An annotation written in
  // place has no id to match, so any Parent entry then refuses the popup; a popup without Parent
  // is accepted.
  if (const ModelObject* parent = popup->get("Parent")) {
    const ObjectId* id = parent->as_reference();
    if (id == nullptr || !self || *id != *self) return std::nullopt;
  }
  const ModelObject* rect = resolved_entry(context, *popup, "Rect");
  const ModelArray* items = rect ? rect->as_array() : nullptr;
  if (items == nullptr) return std::nullopt;
  std::vector<float> n;
  for (const ModelObject& item : *items) {
    auto resolved = context.source().resolve(item);
    // Items that are not numbers are skipped, so the count tested below is that of the numbers
    // found, not the length of the array.
    if (auto v = resolved ? number_value(*resolved) : std::nullopt) n.push_back(*v);
  }
  if (n.size() != 4 || !std::all_of(n.begin(), n.end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
  AnnotationPopup out;
  // The corners may come in either order: 300 200 100 50 is stored as 100, 50, 300, 200.
  out.rect = {std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
  const ModelObject* open = resolved_entry(context, *popup, "Open");
  out.open = open != nullptr && open->as_boolean() != nullptr && *open->as_boolean();
  return out;
}

// Fills points for lines and polygons, and both callout and points for a FreeText. For a FreeText
// info.rect is an input, so it must be set before the call.
void read_points_and_callout(InspectionContext& context, const ModelDictionary& dict, AnnotationInfo& info) {
  const bool line = info.subtype == "Line";
  const ModelObject* value = resolved_entry(context, dict, line ? "L" : "Vertices");
  const ModelArray* items = value ? value->as_array() : nullptr;
  if (items != nullptr && (info.subtype == "PolyLine" || info.subtype == "Polygon" || line)) {
    // Numbers are taken in pairs, and an odd one at the end is dropped. A coordinate that is not a
    // number becomes 0 so that the later pairs keep their places.
    for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
      info.points.push_back({number_value(&(*items)[i]).value_or(0), number_value(&(*items)[i + 1]).value_or(0)});
    }
    // A Line is kept only with exactly two end points; otherwise it has none.
    if (line && info.points.size() != 2) info.points.clear();
  }
  if (info.subtype != "FreeText") return;
  auto cl = read_number_list(context, resolved_entry(context, dict, "CL"));
  auto rd = read_number_list(context, resolved_entry(context, dict, "RD"));
  // From here on, each return leaves the FreeText without a callout: CL must hold two or three
  // points, and RD four distances that are not negative.
  if (!cl || (cl->size() != 4 && cl->size() != 6)) return;
  if (!std::all_of(cl->begin(), cl->end(), [](float v) { return std::isfinite(v); })) return;
  if (!rd || rd->size() != 4) return;
  if (!std::all_of(rd->begin(), rd->end(), [](float v) { return std::isfinite(v) && v >= 0; })) return;
  // RD gives the insets from left, bottom, right and top. A rectangle of 100, 100, 300, 200 with
  // insets 10, 5, 10, 5 leaves a box of 110, 105, 290, 195.
  const std::array<float, 4> box = {info.rect[0] + (*rd)[0], info.rect[1] + (*rd)[1], info.rect[2] - (*rd)[2],
                                    info.rect[3] - (*rd)[3]};
  if (box[2] - box[0] < 1 || box[3] - box[1] < 1) return;
  info.callout = box;
  info.points.clear();
  // The bound leaves out the last pair of CL: six numbers give two points and four give one.
  for (std::size_t i = 0; i + 2 < cl->size(); i += 2) info.points.push_back({(*cl)[i], (*cl)[i + 1]});
}

// A record is added even when the file specification is missing or unusable. The name is looked
// for in UF, then F, then the annotation's Contents, and ends as "attachment".
void add_attachment(InspectionContext& context, const ModelDictionary& annotation, AnnotationKey key,
                    InspectionReport& report, std::uint64_t& budget) {
  EmbeddedFileInfo info;
  info.source = EmbeddedFileSource::Annotation;
  info.annotation = key;
  const ModelDictionary* spec = dictionary_entry(context, annotation, "FS");
  std::optional<std::string> name;
  const auto text = [&](const ModelDictionary& d, std::string_view k) -> std::optional<std::string> {
    // Any outcome but readable text counts as absent, which sends the name on to its next source.
    BudgetedText read = budgeted_text_entry(context, d, k, budget);
    if (read.kind != BudgetedText::Kind::Text) return std::nullopt;
    return std::move(read.text);
  };
  if (spec != nullptr) {
    if (const ModelDictionary* ef = dictionary_entry(context, *spec, "EF")) {
      // F is preferred whenever the key exists, even if it then leads to no stream; UF is tried
      // only without it. The name below is looked up in the opposite order.
      const ModelObject* file = ef->get("F") ? resolved_entry(context, *ef, "F") : resolved_entry(context, *ef, "UF");
      if (const brenvik::ModelStream* stream = file ? file->as_stream() : nullptr) {
        const ModelDictionary* params = dictionary_entry(context, stream->dictionary, "Params");
        const ModelObject* size = params ? resolved_entry(context, *params, "Size") : nullptr;
        // The declared size is believed when it is an integer of 0 or more. Otherwise the length
        // of the stream's stored content is used.
        if (size != nullptr && size->as_integer() != nullptr && *size->as_integer() >= 0) {
          info.size = static_cast<std::uint64_t>(*size->as_integer());
        } else {
          info.size = stream->content.size();
        }
      }
    }
    name = text(*spec, "UF");
    if (!name) name = text(*spec, "F");
    info.description = text(*spec, "Desc");
    // Set from the key alone, so a description that is present but could not be read can be told
    // from none at all.
    info.has_description = spec->get("Desc") != nullptr;
  }
  if (!name) name = text(annotation, "Contents");
  info.name = name.value_or("attachment");
  report.embedded_files.push_back(std::move(info));
}

}  // namespace

// Works in two passes. The first gathers the elements and gives each referenced annotation its
// key, so that in the second a reply can point to an annotation that comes later. The records are
// then sorted and their reply links checked.
void inspect_annotations(InspectionContext& context, InspectionReport& report, std::uint64_t& budget) {
  // The element pointer leads into an array held by the document source and not to a copy, so that
  // array must outlive the entries.
  struct Entry {
    std::uint64_t page;
    std::uint64_t index;
    const ModelObject* element;
    std::optional<ObjectId> id;
  };
  std::vector<std::pair<std::uint64_t, ObjectId>> pages;
  // The index goes first in the pair so that sorting gives page order. That order decides which
  // page owns an annotation that several pages share: the lowest.
  for (const auto& [id, index] : context.page_numbers) pages.emplace_back(index, id);
  std::sort(pages.begin(), pages.end());
  std::set<ObjectId> arrays_walked;
  std::map<ObjectId, AnnotationKey> listed;
  std::vector<Entry> entries;
  for (const auto& [page_index, page_id] : pages) {
    auto page = context.source().get_dictionary(page_id);
    if (!page) continue;
    const ModelObject* annots = (*page)->get("Annots");
    if (annots == nullptr) continue;
    if (const ObjectId* id = annots->as_reference()) {
      // Pages referring to one and the same array list its annotations once, under the first page.
      // An array written in place has no id and is always walked.
      if (!arrays_walked.insert(*id).second) continue;
    }
    auto resolved = context.source().resolve(*annots);
    const ModelArray* items = resolved ? (*resolved)->as_array() : nullptr;
    if (items == nullptr) continue;
    for (std::size_t i = 0; i < items->size(); ++i) {
      const std::optional<ObjectId> id = last_reference(context, (*items)[i]);
      if (id) {
        // A repeated reference keeps the key of its first place. Elements without an id cannot be
        // matched and are all kept.
        if (listed.contains(*id)) continue;
        listed.emplace(*id, AnnotationKey{page_index, i});
      }
      entries.push_back({page_index, i, &(*items)[i], id});
    }
  }

  static constexpr std::array<std::string_view, 9> passed_over = {"Popup",  "Widget",  "RichMedia", "3D",
                                                                   "Movie",  "Screen",  "TrapNet",   "Watermark",
                                                                   "PrinterMark"};
  std::uint64_t total = 0;
  // Once set, no more annotation records are made, but the loop goes on, because links and
  // attached files are handled before this flag is looked at.
  bool stopped = false;
  LinkWalkState links;
  for (const Entry& entry : entries) {
    const ModelDictionary* dict = resolve_dictionary(context, *entry.element);
    if (dict == nullptr) continue;
    if (const ModelObject* type = dict->get("Type")) {
      auto resolved = context.source().resolve(*type);
      // A missing or null Type is accepted. Any other value has to be the name Annot.
      const bool null = resolved && (*resolved)->kind() == brenvik::ModelObjectKind::Null;
      if (!null && !name_is(resolved ? *resolved : type, "Annot")) continue;
    }
    const std::optional<std::string> subtype = name_as_string(context, *dict, "Subtype");
    if (!subtype) continue;
    // There is no continue here: a file attachment also gets an annotation record of its own
    // below.
    if (*subtype == "FileAttachment" && dict->get("FS") != nullptr) {
      add_attachment(context, *dict, {entry.page, entry.index}, report, budget);
    }
    if (*subtype == "Link") {
      inspect_link(context, *dict, entry.page, entry.index, report, budget, links);
      continue;
    }
    if (std::find(passed_over.begin(), passed_over.end(), *subtype) != passed_over.end()) continue;
    if (stopped) continue;
    // Measures the undecoded strings first, so an annotation with a huge text is refused before
    // any of it is decoded. The total is not raised until the record has been built.
    std::uint64_t raw = 0;
    for (std::string_view key : {"T", "Contents", "M", "NM", "State", "DA"}) {
      const ModelObject* v = resolved_entry(context, *dict, key);
      if (v == nullptr) continue;
      if (const brenvik::ModelName* n = v->as_name()) raw = saturating_add(raw, n->bytes.size());
      if (const brenvik::ModelString* s = v->as_string()) raw = saturating_add(raw, s->bytes.size());
    }
    if (saturating_add(total, raw) > annotation_size_limit) {
      stopped = true;
      continue;
    }
    AnnotationInfo info;
    info.subtype = *subtype;
    info.page_index = entry.page;
    info.annot_index = entry.index;
    // Must come before read_points_and_callout, which insets this rectangle to find the callout
    // box.
    if (const ModelObject* rect = resolved_entry(context, *dict, "Rect")) info.rect = read_rect(*rect);
    info.colour = read_colour(context, *dict, info.subtype);
    if (const ModelObject* q = resolved_entry(context, *dict, "QuadPoints"); q && q->as_array()) {
      const ModelArray& items = *q->as_array();
      // Eight numbers make a quad and a shorter remainder is ignored: 20 numbers give two quads. A
      // quad with a missing or non-finite number is dropped alone, and the others stay.
      for (std::size_t i = 0; i + 8 <= items.size(); i += 8) {
        std::array<float, 8> quad{};
        bool usable = true;
        for (std::size_t k = 0; k < 8 && usable; ++k) {
          auto resolved = context.source().resolve(items[i + k]);
          auto v = resolved ? number_value(*resolved) : std::nullopt;
          usable = v && std::isfinite(*v);
          if (usable) quad[k] = *v;
        }
        if (usable) info.quads.push_back(quad);
      }
    }
    if (const ModelObject* irt = dict->get("IRT")) {
      if (const ModelDictionary* parent = resolve_dictionary(context, *irt)) {
        info.in_reply_to_name = read_text_entry(context, *parent, "NM");
      }
      // The key is found for any referenced annotation of the first pass, even one of a subtype
      // that gets no record. collect_key_pair_set later clears such links.
      if (auto id = last_reference(context, *irt)) {
        if (auto found = listed.find(*id); found != listed.end()) info.reply_to = found->second;
      }
    }
    info.fill_sign = is_fill_sign(context, *dict, info.subtype);
    read_points_and_callout(context, *dict, info);
    info.popup = read_popup(context, *dict, entry.id);
    // The Popup entry must exist if read_popup succeeded, so get needs no null test here. A popup
    // written in place has no reference and leaves popup_id empty.
    if (info.popup) {
      if (const ObjectId* popup = dict->get("Popup")->as_reference()) info.popup_id = cos_id(*popup);
    }
    if (entry.id) info.id = cos_id(*entry.id);
    info.author = read_text_entry(context, *dict, "T");
    if (auto contents = read_text_entry(context, *dict, "Contents")) info.contents = normalise_line_ends(std::move(*contents));
    if (auto modified = read_text_entry(context, *dict, "M")) info.modified = parse_pdf_date(*modified);
    info.name = read_text_entry(context, *dict, "NM");
    info.reply_group = name_is(resolved_entry(context, *dict, "RT"), "Group");
    info.state = read_text_entry(context, *dict, "State");
    info.state_model = read_text_entry(context, *dict, "StateModel");
    // A state model without a state gets that model's starting value; for other models the state
    // stays empty.
    if (!info.state) {
      if (info.state_model == "Marked") info.state = "Unmarked";
      if (info.state_model == "Review") info.state = "None";
    }
    const ModelObject* flags = resolved_entry(context, *dict, "F");
    // Bit value 128 is the PDF Locked flag: 132 is 128 + 4 and counts as locked. Only an integer F
    // is considered here, whereas the test for no_rotate also takes a real.
    info.locked = flags != nullptr && flags->as_integer() != nullptr && (*flags->as_integer() & 128) != 0;
    info.intent = name_as_string(context, *dict, "IT");
    if (flags != nullptr) {
      std::optional<double> f;
      if (const std::int64_t* i = flags->as_integer()) f = static_cast<double>(*i);
      if (const float* r = flags->as_real()) f = std::isnan(*r) ? 0.0 : std::trunc(static_cast<double>(*r));
      // The range is checked before the conversion, as casting a double that does not fit the
      // integer type is undefined. A real 20.7 was cut to 20, which is 16 + 4, so the flag is set.
      info.no_rotate = f && *f >= 0 && *f <= 4294967295.0 && (static_cast<std::uint64_t>(*f) & 16) != 0;
    }
    // A rough cost of the finished record. A Highlight with one quad and no texts costs 360 + 9 +
    // 32 = 401.
    std::uint64_t estimate = 360 + info.subtype.size() + 32 * info.quads.size() + 8 * info.points.size();
    for (const std::optional<std::string>* text : {&info.author, &info.contents, &info.modified, &info.name,
                                                   &info.in_reply_to_name, &info.state, &info.intent}) {
      if (*text) estimate = saturating_add(estimate, (*text)->size());
    }
    // The larger of the two measures counts, since text may grow or shrink when decoded.
    estimate = std::max(estimate, raw);
    total = saturating_add(total, estimate);
    // The annotation that crosses the limit is itself left out, so the report's estimates stay
    // within it.
    if (total > annotation_size_limit) {
      stopped = true;
      continue;
    }
    report.annotations.push_back(std::move(info));
  }
  // Orders by page, then from the top of the page down. Being stable, the sort keeps annotations
  // with the same top edge in the order of their array.
  std::stable_sort(report.annotations.begin(), report.annotations.end(),
                   [](const AnnotationInfo& a, const AnnotationInfo& b) {
                     if (a.page_index != b.page_index) return a.page_index < b.page_index;
                     // The top edge, descending, in IEEE total order.
                     const auto key = [](float v) {
                       std::int32_t bits = 0;
                       std::memcpy(&bits, &v, sizeof bits);
                       // For negative floats the bits grow as the value falls, so the lower 31 are
                       // flipped; positive ones stay as they are. This puts -1.0 below -0.5 and
                       // gives NaN a fixed place, where comparing floats directly would break the
                       // ordering the sort needs.
                       return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
                     };
                     return key(a.rect[3]) > key(b.rect[3]);
                   });
  // Sorting does not harm the links, which hold page and array index and not positions. The links
  // are checked first because the second call follows those that remain.
  collect_key_pair_set(report.annotations);
  collect_key_pair_map(report.annotations);
}

}  // namespace varnosta::render::detail

namespace varnosta::render {

// Clears reply_to where the target is not among the records, is the record itself, or lies on a
// chain that runs into a loop. Internally records are known by position, so the vector must keep
// its order throughout.
void collect_key_pair_set(std::vector<AnnotationInfo>& records) {
  std::map<AnnotationKey, std::size_t> keys;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].subtype != "Popup") keys[{records[i].page_index, records[i].annot_index}] = i;
  }
  std::vector<std::optional<std::size_t>> parent(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].reply_to) continue;
    auto found = keys.find(*records[i].reply_to);
    if (found != keys.end() && found->second != i) parent[i] = found->second;
  }
  // Open means not yet decided, Sound that the chain comes to an end, Broken that it loops.
  enum class Status : std::uint8_t { Open, Sound, Broken };
  std::vector<Status> status(records.size(), Status::Open);
  for (std::size_t p = 0; p < records.size(); ++p) {
    std::vector<std::size_t> walk;
    std::set<std::size_t> seen;
    Status result = Status::Sound;
    std::optional<std::size_t> at = p;
    while (at) {
      // Meeting a decided record ends the walk with its status, so no chain is followed twice.
      if (status[*at] != Status::Open) {
        result = status[*at];
        break;
      }
      // With A replying to B, B to C and C to B, the walk from A meets B again and marks all three
      // Broken. A record that only leads into a loop thus loses its link too.
      if (!seen.insert(*at).second) {
        result = Status::Broken;
        break;
      }
      walk.push_back(*at);
      at = parent[*at];
    }
    for (std::size_t w : walk) status[w] = result;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A record whose target was not found has a Sound status but no parent, hence both tests.
    if (!parent[i] || status[i] != Status::Sound) records[i].reply_to.reset();
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    AnnotationInfo& r = records[i];
    // A grouped reply must be on its target's page, or it loses the name as well as the link.
    // Ordinary replies may cross pages. parent[i] is set here, since a link without one was
    // cleared above.
    if (r.reply_group && r.reply_to && records[*parent[i]].page_index != r.page_index) {
      r.reply_to.reset();
      r.in_reply_to_name.reset();
    }
  }
}

// Gives a StrikeOut without text the contents of a Caret grouped with it, directly or through
// other grouped replies. The Caret keeps its own contents.
void collect_key_pair_map(std::vector<AnnotationInfo>& records) {
  const auto group_reply = [](const AnnotationInfo& r) { return r.reply_group && r.reply_to.has_value(); };
  if (std::none_of(records.begin(), records.end(), group_reply)) return;
  std::map<AnnotationKey, std::size_t> keys;
  for (std::size_t i = 0; i < records.size(); ++i) keys[{records[i].page_index, records[i].annot_index}] = i;
  // Climbs to the first record that is not itself a grouped reply. Nothing is returned for a
  // record outside a group, a target not found or a chain of more than 64 steps.
  const auto root_of = [&](std::size_t i) -> std::optional<std::size_t> {
    if (!group_reply(records[i])) return std::nullopt;
    std::size_t at = i;
    for (int step = 0; step < 64; ++step) {
      auto found = keys.find(*records[at].reply_to);
      if (found == keys.end()) return std::nullopt;
      at = found->second;
      if (!group_reply(records[at])) return at;
    }
    return std::nullopt;
  };
  // Texts are collected first and written after the loop, so each test sees the contents as they
  // were read. When several Carets lead to one StrikeOut, try_emplace keeps the first in record
  // order.
  std::map<std::size_t, std::string> claimed;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const AnnotationInfo& r = records[i];
    if (r.subtype != "Caret" || !r.contents || r.contents->empty()) continue;
    const std::optional<std::size_t> root = root_of(i);
    if (!root) continue;
    const AnnotationInfo& target = records[*root];
    if (target.subtype == "StrikeOut" && (!target.contents || target.contents->empty())) {
      claimed.try_emplace(*root, *r.contents);
    }
  }
  for (auto& [root, text] : claimed) records[root].contents = std::move(text);
}

}  // namespace varnosta::render
