#include "redaction_check.hpp"

#include "annot/draw.hpp"
#include "brenvik/open_error.hpp"
#include "content/page_view_mapping.hpp"
#include "content/pages.hpp"
#include "engine/commit_batch.hpp"
#include "pdf/incremental_save.hpp"
#include "redact/redaction_error.hpp"
#include "render/extraction_pool.hpp"
#include "render/inspect/inspect_document.hpp"
#include "render/inspect/page_view_mapping.hpp"
#include "render/search_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace varnosta::engine {
namespace {

using PageIdSet = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;

PageIdSet page_id_set(const pdf::CosDocument& document) {
  PageIdSet set;
  for (const pdf::CosObjectId& id : content::list_page_ids(document)) set.insert(id);
  return set;
}

bool adds_pages(const PageIdSet& now, const PageIdSet& before) {
  return std::any_of(now.begin(), now.end(), [&](const pdf::CosObjectId& id) { return !before.contains(id); });
}

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A page's areas (corners ordered) in order of their bottom edges, for
// finding the few that a glyph's rows reach: a page marked at every
// occurrence of a word holds many areas, each a line high, and a glyph meets
// those of its own line only. Only an area that shares some height with a
// glyph can hold any of it.
class AreasByBottom {
 public:
  explicit AreasByBottom(const std::vector<std::array<double, 4>>& areas) {
    for (const auto& a : areas) {
      if (!std::all_of(a.begin(), a.end(), [](double v) { return std::isfinite(v); })) return;
    }
    sorted_ = areas;
    std::sort(
        sorted_.begin(), sorted_.end(),
        [](const std::array<double, 4>& a, const std::array<double, 4>& b) { return a[1] < b[1]; });
    for (const auto& a : sorted_) tallest_ = std::max(tallest_, a[3] - a[1]);
    usable_ = true;
  }
  // Whether the lookup stands: every coordinate is a finite number.
  bool usable() const { return usable_; }

  // Whether `meets` holds for an area whose height overlaps the rows from
  // y0 to y1. An area with its bottom at y1 or above, or its top at y0 or
  // below, shares no height with them (`meets` is false there, a product
  // with a zero height being below any positive half). Areas whose bottom
  // lies more than twice the tallest area's height (and a point, and a
  // billionth of y0 for the rounding of the subtraction) below y0 end below
  // y0: they are passed over.
  template <typename Meets>
  bool any_within_height(double y0, double y1, const Meets& meets) const {
    const double lowest = y0 - (2 * tallest_ + 1 + std::abs(y0) * 1e-9);
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), lowest,
                               [](const std::array<double, 4>& a, double v) { return a[1] < v; });
    for (; it != sorted_.end() && (*it)[1] < y1; ++it) {
      if (meets(*it)) return true;
    }
    return false;
  }

 private:
  std::vector<std::array<double, 4>> sorted_;
  double tallest_ = 0;
  bool usable_ = false;
};

}  // namespace

std::expected<void, EngineError> redaction_page_gate(const pdf::CosDocument& before,
                                                     const pdf::CosDocument& working,
                                                     std::span<const AppliedRedactionMark> marks) {
  const PageIdSet now = page_id_set(working);
  for (const AppliedRedactionMark& mark : marks) {
    if (now.contains(mark.page)) continue;
    if (adds_pages(now, page_id_set(before))) {
      return std::unexpected(EngineError::refused(
          "a batch that deletes a page with a redaction mark and adds pages can't be verified; the document "
          "was not changed"));
    }
    break;
  }
  return {};
}

std::expected<void, EngineError> verify_redactions(
    const pdf::CosDocument& working, std::span<const pdf::CosObjectId> redaction_objects,
    std::span<const AppliedRedactionMark> marks, std::optional<std::string_view> password,
    std::shared_ptr<const SessionDocument::RedactionReadBack>* read_back) {
  pdf::CosDocument copy = working;
  // The written copy is read back by page number, as readers number the
  // pages: a page object listed twice is two pages, and its marks are
  // judged on the first.
  auto numbered = annot::list_pages_as_numbered(copy);
  if (!numbered && !marks.empty()) {
    return std::unexpected(EngineError::annotation(std::move(numbered.error())));
  }
  const std::vector<pdf::CosObjectId> pages =
      std::move(numbered).value_or(std::vector<pdf::CosObjectId>{});
  std::unordered_map<pdf::CosObjectId, std::uint64_t, pdf::CosObjectIdHash> index_of;
  for (std::uint64_t i = 0; i < pages.size(); ++i) index_of.emplace(pages[i], i);
  std::map<std::uint64_t, std::vector<std::array<double, 4>>> areas;
  for (const AppliedRedactionMark& mark : marks) {
    const auto it = index_of.find(mark.page);
    if (it == index_of.end()) continue;
    auto& list = areas[it->second];
    for (const auto& a : mark.mark.areas) {
      list.push_back({std::min(a[0], a[2]), std::min(a[1], a[3]), std::max(a[0], a[2]), std::max(a[1], a[3])});
    }
  }
  // The overlays are set aside: only what the page itself still shows counts.
  for (const auto& [index, unused] : areas) {
    const pdf::CosObjectId page = pages[index];
    const pdf::SharedObject object = pdf::get_object(copy, page.number, page.generation);
    if (!object || object->dictionary_or_stream_dict() == nullptr) continue;
    const pdf::CosObject* contents = object->dictionary_or_stream_dict()->get("Contents");
    if (contents == nullptr || contents->as_array() == nullptr) continue;
    pdf::CosArray kept;
    for (const pdf::CosObject& element : *contents->as_array()) {
      const auto* ref = element.as_reference();
      if (ref != nullptr &&
          std::find(redaction_objects.begin(), redaction_objects.end(), *ref) != redaction_objects.end()) {
        continue;
      }
      kept.push_back(element);
    }
    pdf::CosObject changed = *object;
    pdf::CosDictionary& dict = changed.as_stream() != nullptr ? changed.as_stream()->dict : *changed.as_dictionary();
    pdf::dict_set(dict, "Contents", pdf::CosObject::array(std::move(kept)));
    if (auto r = pdf::replace_object(copy, page.number, page.generation, std::move(changed)); !r) {
      return std::unexpected(EngineError::write_failed(r.error().text()));
    }
  }
  auto written = pdf::save_incremental(copy, engine_save_options(std::nullopt));
  if (!written) return std::unexpected(EngineError::write_failed(written.error().text()));
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*written));
  // Only the pages' boxes are needed: the copy's structure is not read.
  // The parse they are read from is the one the marked pages are read
  // from below (the same bytes and password), not made twice.
  auto inspected = render::inspect_pages_for_reading(bytes, password);
  if (!inspected)
    return std::unexpected(EngineError::write_failed(brenvik::open_error_text(inspected.error())));
  const std::vector<render::PageInfo>& page_boxes = inspected->pages;
  render::TextExtractor extractor;
  if (password) {
    extractor.password = std::make_shared<const std::vector<std::uint8_t>>(password->begin(), password->end());
  }
  // The marked pages are read on the engine's extraction workers, over one
  // parse of the written copy, a few ahead of the page judged: they are
  // judged in page order, one held at a time.
  std::vector<std::uint64_t> order;
  for (const auto& [index, unused] : areas) {
    if (index >= page_boxes.size()) break;
    order.push_back(index);
  }
  // One page is read on the caller's thread.
  const bool one = areas.size() < 2;
  render::PagesInOrder texts(
      render::start_extraction_pool(bytes, one ? 0 : worker_thread_count(), extractor, one,
                                    std::move(inspected->parse)),
      std::move(order));
  std::shared_ptr<SessionDocument::RedactionReadBack> kept;
  if (read_back != nullptr) {
    kept = std::make_shared<SessionDocument::RedactionReadBack>();
    kept->bytes = bytes;
    kept->password = extractor.password;
  }
  std::uint64_t found = 0;
  for (const auto& [index, page_areas] : areas) {
    auto unreadable = [&] {
      return std::unexpected(EngineError::redaction(redact::RedactionError::unreadable_content(index + 1)));
    };
    if (index >= page_boxes.size()) return unreadable();
    const render::ExtractedPageResult text = texts.page(index);
    if (text.error || !text.text) return unreadable();
    if (kept)
      kept->pages.emplace(index, render::join_span_text(*text.text, 0, text.text->spans.size()));
    const render::PageInfo& info = page_boxes[index];
    const content::ViewToPage to_page(
        render::PageViewMapping{info.x0, info.y0, info.x1, info.y1, info.width, info.height,
                                static_cast<std::uint16_t>(info.rotation)});
    // A glyph clear of the box around all the page's areas meets none of
    // them; an area with an unknown coordinate is judged glyph by glyph.
    std::optional<std::array<double, 4>> around;
    if (std::none_of(page_areas.begin(), page_areas.end(), [](const std::array<double, 4>& a) {
          return std::any_of(a.begin(), a.end(), [](double v) { return std::isnan(v); });
        })) {
      std::array<double, 4> box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
      for (const auto& a : page_areas) {
        box = {std::min(box[0], a[0]), std::min(box[1], a[1]), std::max(box[2], a[2]), std::max(box[3], a[3])};
      }
      around = box;
    }
    const AreasByBottom by_bottom(page_areas);
    for (const render::TextSpan& span : text.text->spans) {
      if (blank(span.text)) continue;
      const auto [ax, ay] = to_page(span.box[0], span.box[1]);
      const auto [bx, by] = to_page(span.box[2], span.box[3]);
      const double x0 = std::min(ax, bx);
      const double y0 = std::min(ay, by);
      const double x1 = std::max(ax, bx);
      const double y1 = std::max(ay, by);
      const double area = (x1 - x0) * (y1 - y0);
      if (!(area > 0)) continue;
      if (around && ((*around)[0] >= x1 || (*around)[2] <= x0 || (*around)[1] >= y1 || (*around)[3] <= y0)) continue;
      const auto half_under = [&](const std::array<double, 4>& a) {
        const double w = std::max(0.0, std::min(x1, a[2]) - std::max(x0, a[0]));
        const double h = std::max(0.0, std::min(y1, a[3]) - std::max(y0, a[1]));
        return w * h >= area / 2;
      };
      if (by_bottom.usable()) {
        if (by_bottom.any_within_height(y0, y1, half_under)) ++found;
      } else if (std::any_of(page_areas.begin(), page_areas.end(), half_under)) {
        ++found;
      }
    }
  }
  if (found > 0) {
    return std::unexpected(EngineError::redaction(
        redact::RedactionError::with_kind(redact::RedactionErrorKind::StillUnderMarks, found)));
  }
  if (read_back != nullptr) *read_back = std::move(kept);
  return {};
}

}  // namespace varnosta::engine
