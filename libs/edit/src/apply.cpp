#include "edit/page_mark_helpers.hpp"

#include "edit/place.hpp"
#include "mark_pages.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::edit {

namespace {

std::uint64_t text_line_count(std::string_view text) {
  std::uint64_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size()) ++lines;
  }
  return lines;
}

}  // namespace

std::optional<std::uint64_t> header_line_count(std::span<const std::string> texts) {
  std::optional<std::uint64_t> most;
  for (const std::string& text : texts) {
    if (base::is_blank(text)) continue;
    const std::uint64_t n = text_line_count(text);
    if (!most || n > *most) most = n;
  }
  return most;
}

std::expected<std::optional<content::Matrix>, EditError> shrink_page_for_margins(
    const HeaderFooterSettings& settings, const pdf::CosDocument& document, std::span<const content::PageEntry> pages,
    std::uint64_t page_index) {
  if (!settings.shrink_content) return std::optional<content::Matrix>{};
  if (page_index >= pages.size()) return std::unexpected(EditError::missing_page(page_index));
  const pdf::CosDictionary& page = pages[page_index].dictionary;
  const double tfs = settings.font_size;
  double h_top = 0, h_bottom = 0;
  if (auto n = header_line_count(settings.header)) {
    h_top = settings.header_margin + tfs + 1.2 * tfs * static_cast<double>(*n - 1) + 0.5 * tfs;
  }
  if (auto m = header_line_count(settings.footer)) {
    h_bottom = settings.footer_margin + 0.8 * tfs + 1.2 * tfs * static_cast<double>(*m - 1) + 0.5 * tfs;
  }
  const auto [w, h] = content::page_display_size(page, document);
  const double u = h - h_top - h_bottom;
  if (!std::isfinite(u) || u < 1 || !std::isfinite(w) || !(w > 0)) {
    return std::unexpected(
        EditError::with_message("the header and footer margins leave no room for the page content to shrink into"));
  }
  const content::Matrix v = content::page_matrix(page, document);
  const double det = v.a * v.d - v.b * v.c;
  if (!std::isfinite(det) || !(std::abs(det) > 1e-12)) {
    return std::unexpected(EditError::with_message("the page can't be shrunk: its view matrix is degenerate"));
  }
  const double s = u / h;
  const double t = (w - w * s) / 2;
  const content::Matrix inverse{v.d / det, -v.b / det, -v.c / det, v.a / det, (v.c * v.f - v.d * v.e) / det,
                                (v.b * v.e - v.a * v.f) / det};
  const content::Matrix scale{s, 0, 0, s, t, h_bottom};
  // Display space first: V⁻¹, then the scaling, then V.
  return std::optional<content::Matrix>{content::concat_matrix(content::concat_matrix(inverse, scale), v)};
}

}  // namespace varnosta::edit

namespace varnosta::edit {

namespace {

constexpr std::uint64_t wrap_read_limit = 65536;

// Wrap pairs by position, for content the nesting analysis could not
// follow: each opening wrap is closed by the next closing wrap after it.
std::vector<WrapPair> wrap_pairs_by_position(const pdf::CosDocument& document,
                                             std::span<const pdf::CosObject> elements) {
  std::vector<WrapPair> pairs;
  std::vector<std::uint64_t> openings;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (placed_stream_kind(document, elements[i]) != "Wrap") continue;
    const pdf::SharedObject object = pdf::resolve_object(document, elements[i]);
    if (!object || object->as_stream() == nullptr) continue;
    pdf::DecodeBudget budget = pdf::new_decode_budget(wrap_read_limit, 0);
    auto decoded = pdf::decode_stream_capped(budget, document, *object->as_stream(), wrap_read_limit);
    if (!decoded) continue;
    if (is_wrap_opening(decoded->data)) {
      openings.push_back(i);
    } else if (is_wrap_closing(decoded->data) && !openings.empty()) {
      pairs.push_back({openings.back(), i});
      openings.pop_back();
    }
  }
  return pairs;
}

}  // namespace

std::expected<std::uint64_t, EditError> remove_added_marks(pdf::CosDocument& document,
                                                           std::span<const std::uint64_t> page_indices,
                                                           MarkKind kind) {
  // The pages are listed once; each is read again by id when its turn comes.
  const std::vector<pdf::CosObjectId> pages = content::list_page_ids(document);
  for (const std::uint64_t index : page_indices) {
    if (index >= pages.size()) return std::unexpected(EditError::missing_page(index));
  }
  const std::string_view name = mark_kind_name(kind);
  std::uint64_t removed = 0;
  for (const std::uint64_t index : page_indices) {
    const pdf::CosObjectId page = pages[index];
    std::vector<pdf::CosObject> kept;
    std::uint64_t dropped = 0;
    for (pdf::CosObject& element : page_contents_elements(document, page)) {
      if (placed_stream_kind(document, element) == name) {
        ++dropped;
      } else {
        kept.push_back(std::move(element));
      }
    }
    if (dropped == 0) continue;
    removed += dropped;

    const ContentNesting nesting = analyse_content_nesting(document, kept);
    const std::vector<WrapPair> pairs =
        nesting.kind == NestingKind::Balanced || nesting.kind == NestingKind::NeedsWrap
            ? nesting.wrap_pairs
            : wrap_pairs_by_position(document, kept);
    // Wraps that close the content with nothing placed after them go.
    std::vector<bool> drop(kept.size(), false);
    for (std::size_t i = kept.size(); i-- > 0;) {
      if (drop[i]) continue;
      const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const WrapPair& p) { return p.closing == i; });
      if (pair == pairs.end()) break;
      drop[i] = true;
      if (pair->opening < drop.size()) drop[pair->opening] = true;
    }
    std::vector<pdf::CosObject> elements;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!drop[i]) elements.push_back(std::move(kept[i]));
    }
    auto owned = detail::owned_page(document, page);
    if (!owned) return std::unexpected(std::move(owned.error()));
    pdf::dict_set(owned->dict(), "Contents", pdf::CosObject::array(std::move(elements)));
    if (auto stored = detail::store_page(document, page, std::move(*owned)); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  }
  return removed;
}

}  // namespace varnosta::edit
