#include "funcoes/tarjar.hpp"

#include "annot/comment_styles.hpp"

#include <algorithm>

namespace tolvanesk::motor {

namespace annot = varnosta::annot;
namespace engine = varnosta::engine;
namespace content = varnosta::content;

std::vector<engine::EditAction> redaction_mark_actions(std::span<const RedactionHit> hits,
                                                       const annot::CommentRecord& style) {
  std::vector<engine::EditAction> out;
  out.reserve(hits.size());
  for (const RedactionHit& hit : hits) {
    annot::CommentRecord mark;
    mark.kind = annot::CommentKind::Redact;
    mark.colour = style.colour;
    mark.fill = style.fill;
    mark.border_colour = style.border_colour;
    mark.opacity = style.opacity;
    mark.fill_opacity = style.fill_opacity;
    mark.text_opacity = style.text_opacity;
    mark.width = style.width;
    mark.border_shape = style.border_shape;
    mark.page = hit.page;
    mark.quads = hit.areas;
    mark.author = "Tolvanesk";
    mark.overlay_style = annot::OverlayTextStyle{0, {1, 0, 0}, 1, 0, false};
    engine::EditAction action;
    action.value = engine::AddComment{std::move(mark)};
    out.push_back(std::move(action));
  }
  return out;
}

engine::RunBatch redaction_batch(std::span<const RedactionHit> hits, const annot::CommentRecord& style) {
  std::vector<engine::EditAction> actions = redaction_mark_actions(hits, style);
  for (engine::EditAction& action : actions) action.get_if<engine::AddComment>()->applied_in_batch = true;
  actions.emplace_back(engine::ApplyRedactions{});
  return engine::RunBatch("Tarjar", std::move(actions));
}

annot::CommentRecord redaction_mark_style() {
  annot::CommentRecord style;
  style.kind = annot::CommentKind::Redact;
  annot::default_annotation_style(style);
  return style;
}

std::vector<SearchMatch> drop_ignored_matches(std::vector<SearchMatch> matches, std::span<const std::string> ignore) {
  std::erase_if(matches, [&](const SearchMatch& m) { return std::find(ignore.begin(), ignore.end(), m.id) != ignore.end(); });
  return matches;
}

content::PageViewMapping page_view_mapping(const varnosta::render::PageInfo& p) {
  return content::PageViewMapping{p.x0, p.y0, p.x1, p.y1, p.width, p.height, static_cast<std::uint16_t>(p.rotation)};
}

std::vector<annot::Quad> match_rects_to_quads(const SearchMatch& match,
                                              std::span<const varnosta::render::PageInfo> pages) {
  std::vector<annot::Quad> quads;
  if (match.page >= pages.size()) return quads;
  const content::PageViewMapping mapping = page_view_mapping(pages[match.page]);
  for (const Rect& r : match.rectangles) quads.push_back(content::view_rect_to_page_quad(mapping, r));
  return quads;
}

annot::Quad whole_page_quad(const varnosta::render::PageInfo& p) {
  // A page's content reaches past its visible box where the file is cropped:
  // text outside the crop box, or beyond the media box, is still read by
  // every extractor. The mark reaches as far as a mark may on every side.
  constexpr double reach = 9'990'000;
  const double xa = std::min({p.x0, p.x1, static_cast<float>(-reach)});
  const double xb = std::max({p.x0, p.x1, static_cast<float>(reach)});
  const double ya = std::min({p.y0, p.y1, static_cast<float>(-reach)});
  const double yb = std::max({p.y0, p.y1, static_cast<float>(reach)});
  return annot::Quad{xa, yb, xb, yb, xa, ya, xb, ya};
}

Json audit_redaction(std::span<const engine::CoveredTextFinding> findings,
                     std::span<const varnosta::render::PageInfo> pages) {
  Json out = Json::array();
  for (const engine::CoveredTextFinding& f : findings) {
    Rect view{static_cast<float>(f.area[0]), static_cast<float>(f.area[1]), static_cast<float>(f.area[2]),
              static_cast<float>(f.area[3])};
    if (f.page < pages.size()) {
      const content::PageViewMapping mapping = page_view_mapping(pages[f.page]);
      const auto [ax, ay] = content::page_point_to_view(mapping, view[0], view[1]);
      const auto [bx, by] = content::page_point_to_view(mapping, view[2], view[3]);
      view = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    }
    out.push_back(Json{{"pagina", f.page + 1},
                       {"retangulo", rect_to_json_rounded(view)},
                       {"texto", f.text},
                       {"tipo", f.redaction ? "marca-nao-aplicada" : "texto-coberto"}});
  }
  return out;
}

}  // namespace tolvanesk::motor
