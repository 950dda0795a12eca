/*
 * Shifts laid-out page items, reports how much height they cover and formats numbers for PDF
 * content. A move has to touch all the coordinates an item keeps, since the extents are read from
 * the same fields later. Vertical positions grow down the page, so an extent is a pair of top and
 * bottom.
 */
#include "xfa/page_item.hpp"

#include <fmt/format.h>

#include <cmath>

namespace varnosta::xfa {
namespace {

// Moves in place; groups and wrappers through their own items (the layout
// never nests groups, and a wrapper holds one item, so depth stays small).
void translate(PageItem& item, double dx, double dy) {
  std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, FillRect> || std::is_same_v<K, Image>) {
          k.x += dx;
          k.y += dy;
        } else if constexpr (std::is_same_v<K, Line>) {
          k.x1 += dx;
          k.y1 += dy;
          k.x2 += dx;
          k.y2 += dy;
        } else if constexpr (std::is_same_v<K, RoundedBox>) {
          if (k.box) {
            k.box->x += dx;
            k.box->y += dy;
          }
        } else if constexpr (std::is_same_v<K, TextRun>) {
          k.x += dx;
          k.baseline += dy;
        } else if constexpr (std::is_same_v<K, Widget>) {
          if (k.record) {
            k.record->x += dx;
            k.record->y += dy;
          }
        } else if constexpr (std::is_same_v<K, ViewLimited>) {
          if (k.inner) translate(*k.inner, dx, dy);
        } else {
          // The return leaves only the visitor, so a group without a record stays as it is.
          if (!k.group) return;
          k.group->anchor_x += dx;
          k.group->anchor_y += dy;
          // The stored top and bottom must move with the children, because laid_out_item_extent
          // reads them rather than measuring the children again.
          k.group->top += dy;
          k.group->bottom += dy;
          for (PageItem& child : k.group->items) translate(child, dx, dy);
        }
      },
      item.item);
}

}  // namespace

PageItem translate_laid_out_item(PageItem item, double dx, double dy) {
  translate(item, dx, dy);
  return item;
}

// A text run counts 0.8 of its size above the baseline and 0.2 below: size 10 at baseline 100
// gives 92 to 102. Fills, lines and boxes give nullopt, as do wrappers, widgets and groups with
// nothing inside.
std::optional<std::pair<double, double>> laid_out_item_extent(const PageItem& item) {
  const PageItem* current = &item;
  while (const auto* wrapper = std::get_if<ViewLimited>(&current->item)) {
    if (!wrapper->inner) return std::nullopt;
    current = wrapper->inner.get();
  }
  if (const auto* t = std::get_if<TextRun>(&current->item)) {
    return std::pair(t->baseline - 0.8 * t->font_size, t->baseline + 0.2 * t->font_size);
  }
  if (const auto* i = std::get_if<Image>(&current->item)) return std::pair(i->y, i->y + i->h);
  if (const auto* w = std::get_if<Widget>(&current->item)) {
    if (!w->record) return std::nullopt;
    return std::pair(w->record->y, w->record->y + w->record->h);
  }
  if (const auto* g = std::get_if<RotatedGroup>(&current->item)) {
    if (!g->group) return std::nullopt;
    return std::pair(g->group->top, g->group->bottom);
  }
  return std::nullopt;
}

// Fixed notation keeps exponents out of the output. 12.5 goes from "12.500" to "12.5" and 100 from
// "100.000" to "100", the point stopping the loop before the whole-number zeros. Non-finite values
// become "0".
std::string fmt_pdf_real_trimmed(double x) {
  if (!std::isfinite(x) || std::fabs(x) < 0.0005) return "0";
  std::string s = fmt::format("{:.3f}", x);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") return "0";
  return s;
}

}  // namespace varnosta::xfa
