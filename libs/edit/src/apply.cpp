#include "edit/page_mark_helpers.hpp"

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
