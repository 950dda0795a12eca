/*
 * Produces the bytes that pages are shown from: the committed file with missing comment
 * appearances, regenerated form appearances and signature marks drawn in, in that order. All of
 * them go into one clone that is made on first need, so a document that needs nothing drawn shares
 * the committed buffer. Comment drawings are kept in a cache that outlives the build. The parsed
 * document stays as it is, apart from a notice when the copy cannot be written.
 */
#include "engine/display_copy.hpp"

#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "annot/redraw.hpp"
#include "annot/standard_stamps.hpp"
#include "annot/appearance.hpp"
#include "annot/appearance_objects.hpp"
#include "content/pages.hpp"
#include "engine/commit_batch.hpp"
#include "pdf/incremental_save.hpp"
#include "sign/signature_appearance.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace varnosta::engine {
namespace {

// Limits on the steps spent resolving annotation entries, for one annotation and for a whole pass.
// The second is 64 times the first, so 64 annotations that use their full share exhaust it.
constexpr std::uint64_t annotation_copy_steps = 65536;
constexpr std::uint64_t display_copy_steps = 4194304;
// 64 MiB, counted over the data of the cached streams and not over their dictionaries.
constexpr std::uint64_t cache_byte_limit = 67108864;
constexpr std::size_t cache_entry_limit = 1000000;

// The colour is a fallback for a stamp annotation that gives none of its own.
struct NamedStamp {
  std::string_view name;
  std::string_view caption;
  annot::Colour colour;
};

constexpr annot::Colour green = {0.13, 0.55, 0.13};
constexpr annot::Colour red = {0.8, 0.1, 0.1};
constexpr annot::Colour blue = {0.1, 0.3, 0.7};

// The stamp names other programs write without an appearance, in the order
// they are looked up.
constexpr std::array<NamedStamp, 14> named_stamps = {{
    {"Approved", "APPROVED", green},
    {"NotApproved", "NOT APPROVED", red},
    {"NotForPublicRelease", "NOT FOR PUBLIC RELEASE", red},
    {"Confidential", "CONFIDENTIAL", red},
    {"Final", "FINAL", green},
    {"ForComment", "FOR COMMENT", blue},
    {"Draft", "DRAFT", blue},
    {"ForPublicRelease", "FOR PUBLIC RELEASE", blue},
    {"Sold", "SOLD", green},
    {"AsIs", "AS IS", blue},
    {"Expired", "EXPIRED", red},
    {"TopSecret", "TOP SECRET", red},
    {"Departmental", "DEPARTMENTAL", blue},
    {"Experimental", "EXPERIMENTAL", blue},
}};

using PageBox = std::array<double, 4>;

// A missing entry and one that is not a boolean both count as false.
bool is_true(const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  return value != nullptr && value->as_boolean() != nullptr && *value->as_boolean();
}

// Accepts both integers and reals, since PDF lets either stand for a number. Anything else gives
// nullopt, which callers can tell apart from 0.
std::optional<double> number_of(const pdf::CosObject* object) {
  if (object == nullptr) return std::nullopt;
  if (const auto* i = object->as_integer()) return static_cast<double>(*i);
  if (const auto* r = object->as_real()) return *r;
  return std::nullopt;
}

// Tests just that /N is present, not that it can be drawn. The holder has to live as long as the
// dictionary pointer, which may point into the resolved object.
bool has_normal_appearance(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, dict.get("AP"), holder);
  return ap != nullptr && ap->get("N") != nullptr;
}

// A grey box crossed corner to corner, for a stamp name nobody knows.
pdf::CosStream crossed_box(const annot::Rect& rect, double opacity) {
  using annot::format_appearance_number;
  std::string content;
  pdf::CosDictionary resources;
  // Full opacity needs no graphics state. Otherwise the name used in the content has to match the
  // one entered in the resources.
  if (opacity < 1) {
    content += "/GS0 gs\n";
    pdf::CosDictionary states;
    pdf::dict_set(states, "GS0", pdf::CosObject::dictionary(annot::opacity_ext_gstate(false, opacity, opacity)));
    pdf::dict_set(resources, "ExtGState", pdf::CosObject::dictionary(std::move(states)));
  }
  // Moves the lines in by half their width of 1, so the stroke stays inside the rectangle: an edge
  // from 0 to 100 is drawn from 0.5 to 99.5.
  const double x0 = rect[0] + 0.5;
  const double y0 = rect[1] + 0.5;
  const double x1 = rect[2] - 0.5;
  const double y1 = rect[3] - 0.5;
  const auto n = [](double v) { return format_appearance_number(v); };
  content += fmt::format("{} {} {} RG\n", n(0.45), n(0.45), n(0.45));
  // Box and both diagonals form one path that a single S strokes.
  content += fmt::format("{}1 w\n{} {} {} {} re\n{} {} m {} {} l\n{} {} m {} {} l\nS\n", "", n(x0), n(y0),
                         n(x1 - x0), n(y1 - y0), n(x0), n(y0), n(x1), n(y1), n(x0), n(y1), n(x1), n(y0));
  return annot::make_appearance_xobject(rect, content, std::move(resources));
}

// The appearance of a stamp written with only a name (or none).
std::optional<pdf::CosStream> name_only_stamp(const pdf::CosDictionary& loaded) {
  pdf::CosDictionary dict = loaded;
  pdf::dict_remove(dict, "AP");
  // A stamp with one of these entries is not described by its name alone, so no drawing is made
  // from the name.
  if (is_true(dict, "VNStamp") || dict.get("VNPicture") != nullptr || dict.get("VNOutline") != nullptr) {
    return std::nullopt;
  }
  if (pdf::dict_get_name(dict, "Subtype") != "Stamp") return std::nullopt;
  const pdf::CosObject* rect_entry = dict.get("Rect");
  const pdf::CosArray* items = rect_entry != nullptr ? rect_entry->as_array() : nullptr;
  if (items == nullptr || items->size() != 4) return std::nullopt;
  annot::Rect raw{};
  // The rectangle needs four finite numbers; one bad entry means no drawing at all.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto v = number_of(&(*items)[i]);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    raw[i] = *v;
  }
  // The corners may be stored in either order: [200 300 100 250] becomes [100 250 200 300].
  const annot::Rect rect = {std::min(raw[0], raw[2]), std::min(raw[1], raw[3]), std::max(raw[0], raw[2]),
                            std::max(raw[1], raw[3])};
  // Also keeps the inset in crossed_box from turning the box inside out.
  if (rect[2] - rect[0] < 1 || rect[3] - rect[1] < 1) return std::nullopt;
  // A missing, non-numeric or non-finite opacity becomes 1, and others are brought into range: 1.7
  // gives 1 and -0.2 gives 0.
  double opacity = number_of(dict.get("CA")).value_or(1);
  opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1;
  const std::optional<annot::Colour> colour = annot::read_colour_entry(dict, "C").get();
  // Draft is the name the PDF format gives a stamp that has none. Names are compared exactly, so
  // "draft" matches nothing and ends as the crossed box.
  const std::string_view name = pdf::dict_get_name(dict, "Name").value_or("Draft");
  for (const NamedStamp& stamp : named_stamps) {
    if (stamp.name != name) continue;
    return annot::write_stamp_text_appearance(stamp.caption, false, rect, colour.value_or(stamp.colour),
                                              opacity, std::nullopt, {});
  }
  return crossed_box(rect, opacity);
}

// Steps 2 to 4 of the display copy: the appearances other programs left
// out, drawn into a clone made on first need.
class AnnotationPass {
 public:
  // Holds references, so document and cache must outlive the pass. The step budget and the page
  // boxes belong to one pass, while the cache carries over to the next.
  AnnotationPass(const pdf::CosDocument& document, AppearanceCache& cache) : document_(document), cache_(cache) {}

  void run(std::optional<pdf::CosDocument>& clone) {
    // Without a page list the clone stays unmade, and the document counts as needing no drawings.
    const auto pages = annot::list_pages_in_order(document_);
    if (!pages) return;
    pdf::CosObjectIdSet visited;
    for (const pdf::CosObjectId& page : *pages) {
      for (const pdf::CosObject& entry : annot::page_annotation_refs(document_, page)) {
        const pdf::CosObjectId* id = entry.as_reference();
        // An entry written directly in the page has no id to draw or cache by and is passed over.
        // An annotation listed on several pages is handled once, with the first of them.
        if (id == nullptr || pdf::object_id_set_insert(visited, *id)) continue;
        handle(page, *id, clone);
      }
    }
  }

 private:
  void handle(pdf::CosObjectId page, pdf::CosObjectId id, std::optional<pdf::CosDocument>& clone) {
    const pdf::CosDictionary loaded = annot::load_annotation_dict(document_, id.number, id.generation);
    const auto subtype = pdf::dict_get_name(loaded, "Subtype");
    // Widgets are left to the regeneration of form appearances that follows this pass; popups and
    // links get no drawing here.
    if (!subtype || *subtype == "Widget" || *subtype == "Popup" || *subtype == "Link") return;
    // An appearance that came with the file is kept and not drawn again.
    if (has_normal_appearance(document_, loaded)) return;
    std::optional<PageBox> box;
    // Only kinds whose look depends on the page get a box. For the others it stays empty, so a
    // changed page size does not make their cache entry stale.
    if (annot::is_page_geometry_kind(loaded)) box = page_box(page);
    if (const auto found = cache_.entries.find(id); found != cache_.entries.end()) {
      const CachedAppearance& entry = found->second;
      // A drawing made for another page box is not reused; the annotation is drawn afresh below
      // and its entry replaced.
      if (entry.page_box == box) {
        ++cache_.reuses;
        if (entry.appearance && entry.appearance->as_stream() != nullptr) {
          draw(id, loaded, *entry.appearance->as_stream(), clone);
          return;
        }
      }
    }
    // The annotation gets its own limit or what is left of the pass, whichever is less. The steps
    // it used are then taken from the budget: 1000 used out of 4194304 leave 4193304.
    std::uint64_t steps = std::min(budget_, annotation_copy_steps);
    const std::uint64_t before = steps;
    const std::optional<pdf::CosDictionary> copy = annot::resolve_annotation_entries(document_, loaded, steps);
    budget_ -= before - steps;
    std::optional<pdf::CosStream> appearance =
        annot::picture_stamp_appearance(document_, loaded, copy ? *copy : loaded);
    // Tried after the picture stamp, and it declines whatever is not a stamp, so a free-text
    // comment goes on to the next attempt. Where no resolved copy came back, the entries as loaded
    // are used.
    if (!appearance) appearance = name_only_stamp(copy ? *copy : loaded);
    // A free-text comment without an appearance is drawn from its text and
    // its /DA, as other viewers draw it.
    if (!appearance && *subtype == "FreeText") {
      appearance = annot::build_annotation_appearance(document_, copy ? *copy : loaded, box);
    }
    if (!appearance) return;
    ++cache_.generations;
    // A full cache is emptied as a whole instead of dropping single entries, and the byte total
    // has to go to zero with it.
    if (cache_.entries.size() >= cache_entry_limit) {
      cache_.entries = decltype(cache_.entries){};
      cache_.total_bytes = 0;
    }
    const std::uint64_t size = appearance->data.size();
    // A drawing that would exceed the byte limit is still drawn, but has to be generated again at
    // the next build.
    if (cache_.total_bytes + size <= cache_byte_limit) {
      // The old entry for this id is about to be overwritten, so its size comes off first;
      // otherwise the total would count bytes no longer held.
      if (const auto old = cache_.entries.find(id); old != cache_.entries.end()) {
        if (old->second.appearance && old->second.appearance->as_stream() != nullptr) {
          cache_.total_bytes -= old->second.appearance->as_stream()->data.size();
        }
      }
      cache_.total_bytes += size;
      cache_.entries[id] = CachedAppearance{pdf::CosObject::stream(*appearance), box};
    }
    draw(id, loaded, *appearance, clone);
  }

  void draw(pdf::CosObjectId id, const pdf::CosDictionary& loaded, const pdf::CosStream& appearance,
            std::optional<pdf::CosDocument>& clone) {
    // The first drawing pays for the copy of the document, and later ones share it.
    if (!clone) clone.emplace(document_);
    // A failed drawing leaves the comment as the file has it.
    (void)annot::draw_annotation(*clone, id.number, id.generation, loaded,
                                 annot::appearance_bbox_for_rect(appearance, loaded));
  }

  std::optional<PageBox> page_box(pdf::CosObjectId page) {
    // Listing the pages is put off until some annotation needs a box and is done once per pass. If
    // a page is listed twice, its first box stays.
    if (!boxes_) {
      boxes_.emplace();
      for (const content::PageEntry& entry : content::list_pages(document_)) {
        const content::Rect r = content::page_box(entry.dictionary, document_);
        boxes_->try_emplace(entry.id, PageBox{r.x0, r.y0, r.x1, r.y1});
      }
    }
    const auto found = boxes_->find(page);
    if (found == boxes_->end()) return std::nullopt;
    return found->second;
  }

  const pdf::CosDocument& document_;
  AppearanceCache& cache_;
  // Steps still left for this pass, shared by its annotations.
  std::uint64_t budget_ = display_copy_steps;
  std::optional<std::unordered_map<pdf::CosObjectId, PageBox, pdf::CosObjectIdHash>> boxes_;
};

}  // namespace

// An empty result tells the caller that nothing was drawn, so no copy has to be written on account
// of comments.
std::optional<pdf::CosDocument> with_stamp_appearances(const pdf::CosDocument& document, AppearanceCache& appearances) {
  std::optional<pdf::CosDocument> clone;
  AnnotationPass(document, appearances).run(clone);
  return clone;
}

pdf::SharedBuffer write_display_copy(pdf::CosDocument& document, const pdf::SharedBuffer& committed,
                                     const pdf::CosDocument& clone,
                                     std::vector<sign::SignatureReport>& signatures) {
  // If the save fails, pages are shown from the committed bytes. Those lack the marks, so the
  // mark_drawn flags are cleared. The notice is added once, however many builds fail with the same
  // text.
  auto written = pdf::save_incremental(clone, engine_save_options(std::nullopt));
  if (written) return std::make_shared<const pdf::ByteBuffer>(std::move(*written));
  for (sign::SignatureReport& report : signatures) report.mark_drawn = false;
  const std::string notice =
      fmt::format("the display copy could not be written, so pages show the file as stored ({})", written.error().text());
  const std::vector<std::string>& notices = document.notices();
  if (std::find(notices.begin(), notices.end(), notice) == notices.end()) {
    // The notice list is the one part of the parsed document that the
    // display copy changes.
    pdf::add_document_notice(document, notice);
  }
  return committed;
}

pdf::SharedBuffer build_display_copy(pdf::CosDocument& document, const pdf::SharedBuffer& committed,
                                     std::vector<sign::SignatureReport>& signatures, const ValidityLabels& labels,
                                     forms::AppearanceCache& form_appearances, AppearanceCache& appearances) {
  // Clears flags from earlier results, so that the returns below which draw nothing report no
  // marks.
  for (sign::SignatureReport& report : signatures) report.mark_drawn = false;
  std::optional<pdf::CosDocument> clone = with_stamp_appearances(document, appearances);
  // Works on the clone when there is one, so the comment drawings survive in the regenerated
  // document. An empty result leaves the earlier clone in use.
  if (std::optional<pdf::CosDocument> regenerated =
          forms::regenerate_appearances(clone ? *clone : document, form_appearances)) {
    clone = std::move(regenerated);
  }
  if (clone) {
    // Something was drawn already: the marks go into the same copy, and it
    // is written whatever they draw.
    sign::draw_signature_appearance(*clone, signatures, labels.texts);
    return write_display_copy(document, committed, *clone, signatures);
  }
  // Copy the document only when some mark would be drawn.
  if (!sign::wants_signature_marks(document, signatures)) return committed;
  // Marks go into a copy, so the parsed document never carries them into a later commit. If none
  // is drawn after all, the copy is dropped and the committed buffer is shared.
  pdf::CosDocument copy = document;
  if (!sign::draw_signature_appearance(copy, signatures, labels.texts)) return committed;
  return write_display_copy(document, committed, copy, signatures);
}

}  // namespace varnosta::engine
