// editar-comentarios: comments made, changed and removed in one batch, all
// of them or none. Comments of the twenty kinds are made with their colour,
// opacity, width, fill and text, text boxes and callouts with the size and
// standard face (bold, italic) of their text; stamps come from the engine's
// set or from a picture (the request's second file), measurements with
// their scale, 3D models from a U3D or PRC file; comments already on a page
// (named by their page and their place among its annotations, as the list
// of comments gives them) are moved, resized, reshaped, erased, restyled,
// answered, locked, given a review state, drawn again with the engine's
// appearance (those another program drew) or removed. Every place and size
// comes in points from the top left of the page as shown, as the other
// edits of the page take them.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "annot/standard_stamps.hpp"
#include "content/page_view_mapping.hpp"
#include "engine/change_item.hpp"
#include "engine/session_document.hpp"
#include "fonts/text_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace annot = varnosta::annot;
namespace measure = varnosta::measure;
namespace content = varnosta::content;

namespace {

// The most points of one shape, and strokes of one drawing.
constexpr std::size_t max_points = 10000;
// The same cap holds for the outlines of a typed signature and for the rectangles of marked text.
constexpr std::size_t max_strokes = 1000;
// Coordinates beyond this are no place on a page.
constexpr double coordinate_limit = 1e6;

// One action being read: its place in the list, its object, the page it
// works on and how that page is shown.
struct Reading {
  // A reference, not a copy: the JSON object must live as long as the Reading does. endings_of
  // relies on this when it wraps a small object of its own for one call.
  const Json& entry;
  // The place counts from 0 and goes into the error texts through action_error.
  std::size_t i;
  std::span<const varnosta::render::PageInfo> pages;
  // Counts from 0 and must be below pages.size(), because mapping() indexes with it unchecked.
  // comment_edit fills it from action_page before it builds a Reading.
  std::uint64_t page = 0;

  MotorError error(std::string_view what) const { return action_error(i, what); }

  // Gathers the page's box, its shown size and its rotation, which together let a place on the
  // turned, top-down view be found in the page's own bottom-up coordinates.
  content::PageViewMapping mapping() const {
    const varnosta::render::PageInfo& p = pages[page];
    return {p.x0, p.y0, p.x1, p.y1, p.width, p.height, static_cast<std::uint16_t>(p.rotation)};
  }
  // The numbers are narrowed to float on the way in. Callers pass them through finite_coordinate
  // first, so they are below a million in size and fit.
  annot::Point to_page(double x, double y) const {
    const auto [px, py] =
        content::view_point_to_page(mapping(), static_cast<float>(x), static_cast<float>(y));
    return {px, py};
  }
};

// The type is tested first, as get<double>() throws on a JSON value that is no number. The limit
// itself is refused: 999999 passes and 1000000 doesn't.
bool finite_coordinate(const Json& v) {
  return v.is_number() && std::isfinite(v.get<double>()) &&
         std::abs(v.get<double>()) < coordinate_limit;
}

// The index is required, and null is refused like a missing key. Whether the page has that many
// annotations isn't tested here; the number goes to the engine inside the edit.
MotorResult<std::uint64_t> index_of(const Reading& r) {
  const Json* v = member(r.entry, "indice");
  if (v == nullptr || !is_whole_number(*v)) {
    return std::unexpected(
        r.error("indice: a posição do comentário entre as anotações da página, de 0 em diante"));
  }
  return v->get<std::uint64_t>();
}

// "retangulo": x0 y0 x1 y1 in the page's view, made the page's own
// rectangle (left, bottom, right, top).
MotorResult<std::optional<annot::Rect>> rect_of(const Reading& r,
                                                std::string_view key = "retangulo") {
  const Json* v = member(r.entry, key);
  // Absent and null both answer an empty optional, which is not an error: needed_rect turns it
  // into one, while picture_stamp and the "escala" action have their own fallback.
  if (v == nullptr || v->is_null()) return std::optional<annot::Rect>();
  if (!v->is_array() || v->size() != 4 || !std::all_of(v->begin(), v->end(), finite_coordinate)) {
    return std::unexpected(r.error(fmt::format(
        "{}: 4 números, em pontos a partir do canto de cima à esquerda (x0, y0, x1, y1)", key)));
  }
  const std::array<float, 4> view{(*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>(),
                                  (*v)[3].get<float>()};
  // The four corners come back as eight numbers, x and y in turn. On a turned page the view's top
  // left needn't be the page's, so no corner can be taken as the lowest or leftmost.
  const std::array<double, 8> quad = content::view_rect_to_page_quad(r.mapping(), view);
  // Taking the smallest and largest of all four corners puts the rectangle in order however the
  // page is turned and whichever two opposite corners the caller gave. On an upright page 800
  // points high with its origin at 0, 0, the view's [100, 50, 300, 80] becomes 100, 720, 300, 750.
  // The braces pick the overload of std::minmax that answers values and not references to
  // temporaries.
  const auto [x0, x1] = std::minmax({quad[0], quad[2], quad[4], quad[6]});
  const auto [y0, y1] = std::minmax({quad[1], quad[3], quad[5], quad[7]});
  return std::optional<annot::Rect>(annot::Rect{x0, y0, x1, y1});
}

// For the kinds that have no place without a rectangle. Two layers are opened: the outer result
// carries a malformed rectangle's own error, the inner optional a missing one.
MotorResult<annot::Rect> needed_rect(const Reading& r) {
  auto rect = rect_of(r);
  if (!rect) return std::unexpected(std::move(rect.error()));
  if (!*rect) return std::unexpected(r.error("retangulo: diga onde fica o comentário"));
  return **rect;
}

// Reads one list of points into page coordinates, in the order given. An empty list passes, so the
// least number of points is for the callers to check; `key` only names the list in the errors.
MotorResult<std::vector<annot::Point>> points_from(const Reading& r, const Json& v,
                                                   std::string_view key) {
  // The length is tested before any point is converted, so an overlong list costs nothing.
  if (!v.is_array() || v.size() > max_points) {
    return std::unexpected(
        r.error(fmt::format("{}: uma lista de até {} pontos [x, y]", key, max_points)));
  }
  std::vector<annot::Point> out;
  for (const Json& p : v) {
    if (!p.is_array() || p.size() != 2 || !finite_coordinate(p[0]) || !finite_coordinate(p[1])) {
      return std::unexpected(r.error(fmt::format(
          "{}: cada ponto é [x, y], em pontos a partir do canto de cima à esquerda", key)));
    }
    out.push_back(r.to_page(p[0].get<double>(), p[1].get<double>()));
  }
  return out;
}

// "pontos": at least `fewest` points.
MotorResult<std::vector<annot::Point>> points_of(const Reading& r, std::size_t fewest) {
  // A null here is a value and not a missing key: it goes on to points_from, which refuses it as
  // no list.
  const Json* v = member(r.entry, "pontos");
  if (v == nullptr)
    return std::unexpected(r.error(fmt::format("pontos: pelo menos {} pontos [x, y]", fewest)));
  auto points = points_from(r, *v, "pontos");
  if (!points) return std::unexpected(std::move(points.error()));
  // Counted after the points are read, so a malformed point is told before a short list is.
  // Callers that need an exact number, such as the two ends of a line, test that themselves.
  if (points->size() < fewest)
    return std::unexpected(r.error(fmt::format("pontos: pelo menos {} pontos [x, y]", fewest)));
  return points;
}

// "tracos": the strokes of a drawing, each a list of points.
MotorResult<std::vector<std::vector<annot::Point>>> strokes_of(const Reading& r) {
  const Json* v = member(r.entry, "tracos");
  if (v == nullptr || !v->is_array() || v->empty() || v->size() > max_strokes) {
    return std::unexpected(r.error(fmt::format(
        "tracos: uma lista de 1 a {} traços, cada um uma lista de pontos [x, y]", max_strokes)));
  }
  std::vector<std::vector<annot::Point>> out;
  // points_from limits each stroke alone, so the sum is kept here too: two strokes of 6000 points
  // each pass one by one, yet their 12000 together are refused.
  std::size_t total = 0;
  for (const Json& stroke : *v) {
    auto points = points_from(r, stroke, "tracos");
    if (!points) return std::unexpected(std::move(points.error()));
    // A single point is enough for a stroke; an empty one is refused, so whoever draws the strokes
    // can count on a first point.
    if (points->empty())
      return std::unexpected(r.error("tracos: um traço tem pelo menos um ponto"));
    total += points->size();
    if (total > max_points)
      return std::unexpected(
          r.error(fmt::format("tracos: no máximo {} pontos ao todo", max_points)));
    out.push_back(std::move(*points));
  }
  return out;
}

// "contornos": the filled outlines of a typed signature's letters, each a
// closed list of at least three points given as fractions (0 to 1) of the
// signature's rectangle from its top left; the comment keeps them from its
// bottom left.
MotorResult<std::vector<std::vector<annot::Point>>> outlines_of(const Reading& r) {
  // One text for every malformed shape below; only the limit on the total has its own.
  constexpr std::string_view what =
      "contornos: os contornos das letras, cada um uma lista de pelo menos 3 pontos [x, y] de 0 a "
      "1 no retângulo";
  const Json* v = member(r.entry, "contornos");
  if (v == nullptr || !v->is_array() || v->empty() || v->size() > max_strokes)
    return std::unexpected(r.error(what));
  std::vector<std::vector<annot::Point>> out;
  std::size_t total = 0;
  for (const Json& outline : *v) {
    if (!outline.is_array() || outline.size() < 3) return std::unexpected(r.error(what));
    // The points are counted before they are read, so an outline that breaks the total is refused
    // without being stored.
    total += outline.size();
    if (total > max_points)
      return std::unexpected(
          r.error(fmt::format("contornos: no máximo {} pontos ao todo", max_points)));
    std::vector<annot::Point> points;
    for (const Json& p : outline) {
      // The two comparisons are enough: a number that is not finite fails one of them, so no
      // separate test is needed.
      const auto fraction = [](const Json& n) {
        return n.is_number() && n.get<double>() >= 0 && n.get<double>() <= 1;
      };
      if (!p.is_array() || p.size() != 2 || !fraction(p[0]) || !fraction(p[1]))
        return std::unexpected(r.error(what));
      // These points don't pass through to_page, since they are fractions of the rectangle and not
      // places on the page. Only the height is turned over: [0.25, 0.1], near the top, is kept as
      // 0.25, 0.9 measured from the bottom.
      points.emplace_back(p[0].get<double>(), 1 - p[1].get<double>());
    }
    out.push_back(std::move(points));
  }
  return out;
}

// "retangulos": the rectangles of the marked text, one per line, each made
// a quadrilateral of the page.
MotorResult<std::vector<annot::Quad>> quads_of(const Reading& r) {
  const Json* v = member(r.entry, "retangulos");
  // An empty list is refused, as a text mark without a rectangle would mark nothing.
  if (v == nullptr || !v->is_array() || v->empty() || v->size() > max_strokes) {
    return std::unexpected(r.error(fmt::format(
        "retangulos: de 1 a {} retângulos [x0, y0, x1, y1] do texto marcado", max_strokes)));
  }
  std::vector<annot::Quad> out;
  for (const Json& rect : *v) {
    if (!rect.is_array() || rect.size() != 4 ||
        !std::all_of(rect.begin(), rect.end(), finite_coordinate)) {
      return std::unexpected(
          r.error("retangulos: cada retângulo é [x0, y0, x1, y1], em pontos a partir do canto de "
                  "cima à esquerda"));
    }
    // The four corners are kept as the mapping gives them, not flattened to a smallest and largest
    // as rect_of does, so a turned page keeps the order of the corners along the text.
    out.push_back(content::view_rect_to_page_quad(
        r.mapping(),
        {rect[0].get<float>(), rect[1].get<float>(), rect[2].get<float>(), rect[3].get<float>()}));
  }
  return out;
}

// A colour under `key`: "RRGGBB" or "RGB" with an optional "#", or null
// for none; absent answers nothing.
MotorResult<std::optional<std::optional<annot::Colour>>> colour_of(const Reading& r,
                                                                   std::string_view key) {
  const Json* v = member(r.entry, key);
  // The outer optional tells whether the key was there and the inner one whether it names a
  // colour. Callers such as "preenchimento" need the two apart: absent means nothing was asked,
  // null asks for no colour.
  if (v == nullptr) return std::optional<std::optional<annot::Colour>>();
  if (v->is_null())
    return std::optional<std::optional<annot::Colour>>(std::optional<annot::Colour>());
  if (!v->is_string())
    return std::unexpected(
        r.error(fmt::format("{}: uma cor como \"#RRGGBB\", ou null para nenhuma", key)));
  // The shared reader takes an object and looks under "cor", so the value is wrapped under that
  // name whatever `key` is. Its own error is dropped for one that names the caller's key.
  const Json holder{{"cor", *v}};
  auto colour = read_colour_option(holder, Colour{});
  if (!colour)
    return std::unexpected(
        r.error(fmt::format("{}: uma cor como \"#RRGGBB\", ou null para nenhuma", key)));
  return std::optional<std::optional<annot::Colour>>(
      annot::Colour{colour->r, colour->g, colour->b});
}

// A number under `key` within [lo, hi]; absent answers nothing.
MotorResult<std::optional<double>> number_of(const Reading& r, std::string_view key, double lo,
                                             double hi, std::string_view what) {
  // Null counts as absent here, unlike in colour_of, so a number can't be cleared through this
  // reader. Both limits are inclusive, and `what` only completes the error text.
  const Json* v = member(r.entry, key);
  if (v == nullptr || v->is_null()) return std::optional<double>();
  if (!v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() < lo ||
      v->get<double>() > hi) {
    return std::unexpected(r.error(fmt::format("{}: {} de {} a {}", key, what, lo, hi)));
  }
  return std::optional<double>(v->get<double>());
}

MotorResult<std::optional<std::string>> text_of(const Reading& r, std::string_view key) {
  const Json* v = member(r.entry, key);
  // An empty string is a given text and not an absent one. "editar" depends on the difference: it
  // takes "" as the new text but refuses a missing key.
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(r.error(fmt::format("{}: um texto", key)));
  return std::optional<std::string>(v->get<std::string>());
}

// A name of a list under `key`: its position, or the option error naming
// the names.
template <std::size_t N>
MotorResult<std::size_t> choice_of(const Reading& r, std::string_view key,
                                   const std::array<std::string_view, N>& names,
                                   std::size_t fallback) {
  const Json* v = member(r.entry, key);
  // The fallback is returned as it is and needn't be a position in the list: "estado" passes the
  // list's size, 5, to recognise a missing key.
  if (v == nullptr || v->is_null()) return fallback;
  // A value that is no string becomes the empty name, which none of the lists holds, so it ends in
  // the error below, where json_text shows what was really given.
  const std::string name = v->is_string() ? v->get<std::string>() : std::string();
  const auto at = std::find(names.begin(), names.end(), name);
  if (at != names.end()) return static_cast<std::size_t>(at - names.begin());
  std::string listed;
  // Joins the names with commas and " ou " before the last, as in "helvetica, times ou courier".
  for (std::size_t k = 0; k < N; ++k)
    listed += std::string(k == 0 ? "" : k + 1 == N ? " ou " : ", ") + std::string(names[k]);
  return std::unexpected(r.error(fmt::format("{}: {} ({})", key, json_text(*v), listed)));
}

// The line endings by the engine's number.
constexpr std::array<std::string_view, 10> endings = {"nenhuma",
                                                      "quadrado",
                                                      "circulo",
                                                      "losango",
                                                      "seta-aberta",
                                                      "seta-fechada",
                                                      "traco",
                                                      "seta-aberta-invertida",
                                                      "seta-fechada-invertida",
                                                      "barra"};
// The position in this and the next three lists is stored or cast as the engine's own number, so
// reordering or inserting a name would silently change what existing requests make.
constexpr std::array<std::string_view, 4> attachment_icons = {"alfinete", "clipe", "grafico",
                                                              "etiqueta"};
// Positions are cast straight to annot::FillSignMark.
constexpr std::array<std::string_view, 4> fill_sign_marks = {"visto", "xis", "ponto", "linha"};
constexpr std::array<std::string_view, 3> border_shapes = {"retangulo", "oval", "circulo"};
// Positions are cast straight to annot::ReviewState; the size of the list serves as the mark of a
// missing "estado".
constexpr std::array<std::string_view, 5> review_states = {"nenhum", "aceito", "rejeitado",
                                                           "cancelado", "concluido"};

// The kinds of comment the page makes, with the engine's kind (and the
// markup style of the four text marks).
struct KindName {
  // What the request writes under "especie", matched letter for letter.
  std::string_view name;
  annot::CommentKind kind;
  // Copied into the record of every kind but chosen on purpose only in the four text mark rows;
  // the others just carry the default.
  annot::MarkupStyle markup = annot::MarkupStyle::Highlight;
};
// The stated size must match the rows. A spare row would be filled with an empty name, which an
// "especie" read as empty would then match. A row with a new kind also needs its case in the
// switch of new_comment.
constexpr std::array<KindName, 22> kind_names = {{
    {"nota", annot::CommentKind::Note},
    {"realce", annot::CommentKind::TextMarkup, annot::MarkupStyle::Highlight},
    {"sublinhado", annot::CommentKind::TextMarkup, annot::MarkupStyle::Underline},
    {"tachado", annot::CommentKind::TextMarkup, annot::MarkupStyle::Strikethrough},
    {"ondulado", annot::CommentKind::TextMarkup, annot::MarkupStyle::Squiggly},
    {"retangulo", annot::CommentKind::Rectangle},
    {"oval", annot::CommentKind::Oval},
    {"linha", annot::CommentKind::Line},
    {"marca-texto", annot::CommentKind::FreehandHighlight},
    {"lapis", annot::CommentKind::Pencil},
    {"caixa-de-texto", annot::CommentKind::TextBox},
    {"maquina-de-escrever", annot::CommentKind::Typewriter},
    {"marca", annot::CommentKind::FillSignMark},
    {"assinatura-desenhada", annot::CommentKind::InkSignature},
    {"carimbo", annot::CommentKind::StandardStamp},
    {"assinatura-digitada", annot::CommentKind::TypedSignature},
    {"tarja", annot::CommentKind::Redact},
    {"poligono", annot::CommentKind::Polygon},
    {"linhas-ligadas", annot::CommentKind::ConnectedLines},
    {"chamada", annot::CommentKind::Callout},
    {"texto-inserido", annot::CommentKind::InsertedText},
    {"anexo", annot::CommentKind::FileAttachment},
}};

std::string kind_list() {
  std::string out;
  for (std::size_t k = 0; k < kind_names.size(); ++k) {
    out += std::string(k == 0                       ? ""
                       : k + 1 == kind_names.size() ? " ou "
                                                    : ", ") +
           std::string(kind_names[k].name);
  }
  return out;
}

// "cor", "opacidade" and "largura": what a new comment and a restyle read
// alike.
MotorResult<annot::CommentStyle> line_style_of(const Reading& r) {
  // A key that is absent leaves its member unset. The "estilo" change tests exactly that to find
  // out whether it was asked to change something.
  annot::CommentStyle style;
  auto colour = colour_of(r, "cor");
  if (!colour) return std::unexpected(std::move(colour.error()));
  if (*colour) style.colour = **colour;
  auto opacity = number_of(r, "opacidade", 0, 1, "a opacidade");
  if (!opacity) return std::unexpected(std::move(opacity.error()));
  style.opacity = *opacity;
  // Zero is a valid width. The "apagar" change reads the same key with other limits, since there
  // it is the reach of the eraser.
  auto width = number_of(r, "largura", 0, 100, "a largura da linha em pontos");
  if (!width) return std::unexpected(std::move(width.error()));
  style.width = *width;
  return style;
}

// The colour, fill, border colour, opacity and width every kind reads.
MotorResult<void> read_style(const Reading& r, annot::CommentRecord& c) {
  // Called before the kind's own fields are read, and by measurement() too, so it must ask nothing
  // that only some kinds have. All of its keys are optional; an error comes only from a malformed
  // value.
  auto line = line_style_of(r);
  if (!line) return std::unexpected(std::move(line.error()));
  c.colour = line->colour;
  c.opacity = line->opacity;
  c.width = line->width;
  auto fill = colour_of(r, "preenchimento");
  if (!fill) return std::unexpected(std::move(fill.error()));
  // Assigned only when the key was given, so that otherwise the record keeps the engine's default.
  // A null key still assigns, as an empty colour.
  if (*fill) c.fill = **fill;
  auto border = colour_of(r, "corDaBorda");
  if (!border) return std::unexpected(std::move(border.error()));
  if (*border) c.border_colour = **border;
  auto font = number_of(r, "tamanho", 1, 400, "o tamanho da letra em pontos");
  if (!font) return std::unexpected(std::move(font.error()));
  if (*font) c.font_size = **font;
  auto contents = text_of(r, "conteudo");
  if (!contents) return std::unexpected(std::move(contents.error()));
  // Here absent and empty text fall together, as a new comment has no earlier text to keep.
  c.contents = contents->value_or("");
  auto author = text_of(r, "autor");
  if (!author) return std::unexpected(std::move(author.error()));
  c.author = author->value_or("");
  return {};
}

MotorResult<std::array<annot::LineEnding, 2>> endings_of(const Reading& r) {
  const Json* v = member(r.entry, "pontas");
  // Both ends default to 0, "nenhuma". A caller that must tell "not given" from "no endings" has
  // to look at the key itself, as the "estilo" change does.
  if (v == nullptr || v->is_null()) return std::array<annot::LineEnding, 2>{0, 0};
  if (!v->is_array() || v->size() != 2) {
    return std::unexpected(
        r.error("pontas: as duas pontas da linha, como [\"nenhuma\", \"seta-aberta\"]"));
  }
  std::array<annot::LineEnding, 2> out{};
  for (std::size_t k = 0; k < 2; ++k) {
    // choice_of looks a name up under a key, so each element is put in an object of its own under
    // "pontas", which also makes the error name the right key. The temporary Reading refers to
    // `holder` and ends with the call. ["nenhuma", "seta-aberta"] gives 0 and 4.
    const Json holder{{"pontas", (*v)[k]}};
    auto e = choice_of(Reading{holder, r.i, r.pages, r.page}, "pontas", endings, 0);
    if (!e) return std::unexpected(std::move(e.error()));
    out[k] = static_cast<annot::LineEnding>(*e);
  }
  return out;
}

// The order is part of the number font_of builds: each family starts at its position times 4.
constexpr std::array<std::string_view, 3> font_families = {"helvetica", "times", "courier"};

// "fonte", "negrito" and "italico" of text that a comment draws: one of the
// standard faces, by the engine's number (four to a family: regular, bold,
// italic, bold italic).
MotorResult<std::uint8_t> font_of(const Reading& r) {
  auto family = choice_of(r, "fonte", font_families, 0);
  if (!family) return std::unexpected(std::move(family.error()));
  // Only a JSON true or false is taken; 1 or "true" is refused instead of being read as a yes.
  const auto flag = [&](std::string_view key) -> MotorResult<bool> {
    const Json* v = member(r.entry, key);
    if (v == nullptr || v->is_null()) return false;
    if (!v->is_boolean()) return std::unexpected(r.error(fmt::format("{}: true ou false", key)));
    return v->get<bool>();
  };
  auto bold = flag("negrito");
  if (!bold) return std::unexpected(std::move(bold.error()));
  auto italic = flag("italico");
  if (!italic) return std::unexpected(std::move(italic.error()));
  // Bold adds 1 and italic 2 to the family's first number, so the results run from 0 to 11: plain
  // Helvetica is 0, Times bold italic is 1 * 4 + 1 + 2 = 7 and Courier bold italic is 11.
  return static_cast<std::uint8_t>(*family * 4 + (*bold ? 1 : 0) + (*italic ? 2 : 0));
}

MotorResult<engine::EditAction> new_comment(const Reading& r, const FileForComments& file) {
  // Builds one AddComment in three steps: the row of kind_names gives the kind, read_style the
  // looks and texts shared by all, and the switch the place and the fields of that kind. The font
  // comes last, since only some kinds take one.
  const std::string name = string_option(r.entry, "especie");
  const auto named = std::find_if(kind_names.begin(), kind_names.end(),
                                  [&](const KindName& k) { return k.name == name; });
  if (named == kind_names.end()) {
    return std::unexpected(
        r.error(fmt::format("especie: {} ({})", json_text(Json(name)), kind_list())));
  }
  annot::CommentRecord c;
  c.kind = named->kind;
  c.markup_style = named->markup;
  c.page = r.page;
  // Runs ahead of the switch, so a bad colour or width is told before a missing place.
  if (auto style = read_style(r, c); !style) return std::unexpected(std::move(style.error()));
  using K = annot::CommentKind;
  // There is no default case: a kind left out would pass through without a place and still be sent
  // as an AddComment. Add a case with every new kind.
  switch (c.kind) {
    case K::Note:
    case K::FileAttachment: {
      // Asks for at least one point so that a missing list gets the usual error, then for exactly
      // one, because the icon has a single place.
      auto at = points_of(r, 1);
      if (!at) return std::unexpected(std::move(at.error()));
      if (at->size() != 1)
        return std::unexpected(r.error("pontos: um ponto [x, y], onde fica o ícone"));
      c.points = std::move(*at);
      if (c.kind == K::Note) {
        auto icon = choice_of(r, "icone", note_icon_names, 0);
        if (!icon) return std::unexpected(std::move(icon.error()));
        c.note_icon = static_cast<std::uint8_t>(*icon);
        // Leaves the switch early: what follows in this case is for the attachment alone, with its
        // own icon list and the file.
        break;
      }
      auto icon = choice_of(r, "icone", attachment_icons, 0);
      if (!icon) return std::unexpected(std::move(icon.error()));
      c.attachment_icon = static_cast<std::uint8_t>(*icon);
      // The attached file doesn't travel in the action but as the request's second input, so all
      // attachments of one batch carry the same file.
      if (!file.bytes)
        return std::unexpected(r.error("especie: o anexo é o segundo arquivo do pedido"));
      // The attachment gets a name even when the request gives none.
      c.file_name = file.name.empty() ? std::string("anexo") : file.name;
      c.file_contents = file.bytes;
      break;
    }
    case K::TextMarkup:
    case K::Redact: {
      auto quads = quads_of(r);
      if (!quads) return std::unexpected(std::move(quads.error()));
      c.quads = std::move(*quads);
      // Both kinds mark text by quadrilaterals; only the redaction has a text to lay over them.
      if (c.kind == K::Redact) {
        auto overlay = text_of(r, "textoPorCima");
        if (!overlay) return std::unexpected(std::move(overlay.error()));
        c.overlay_text = overlay->value_or("");
      }
      break;
    }
    case K::Rectangle:
    case K::Oval:
    case K::TextBox:
    case K::Typewriter:
    case K::FillSignMark:
    case K::StandardStamp:
    case K::InsertedText: {
      // These kinds share a rectangle as their place; the tests below add what one kind alone
      // needs.
      auto rect = needed_rect(r);
      if (!rect) return std::unexpected(std::move(rect.error()));
      c.rect = *rect;
      if (c.kind == K::TextBox) {
        auto shape = choice_of(r, "formaDaBorda", border_shapes, 0);
        if (!shape) return std::unexpected(std::move(shape.error()));
        c.border_shape = static_cast<std::uint8_t>(*shape);
      }
      if (c.kind == K::FillSignMark) {
        auto mark = choice_of(r, "marca", fill_sign_marks, 0);
        if (!mark) return std::unexpected(std::move(mark.error()));
        c.fill_sign_mark = static_cast<annot::FillSignMark>(*mark);
      }
      if (c.kind == K::StandardStamp) {
        const std::string stamp = string_option(r.entry, "carimbo");
        const auto kind = annot::stamp_kind_for_name(stamp);
        if (!kind) {
          std::string listed;
          // The list of stamp names is built only for the error, from the engine's own table, so
          // it can't fall behind the stamps that exist.
          for (annot::StampKind k = 0; k < annot::stamp_kind_count; ++k) {
            listed += std::string(k == 0 ? "" : ", ") + std::string(annot::stamp_name(k));
          }
          return std::unexpected(
              r.error(fmt::format("carimbo: {} ({})", json_text(Json(stamp)), listed)));
        }
        c.stamp = *kind;
        auto by_line = text_of(r, "assinadoPor");
        if (!by_line) return std::unexpected(std::move(by_line.error()));
        // Kept as an optional, so a stamp without a by-line stays distinct from one with an empty
        // by-line.
        c.by_line = std::move(*by_line);
      }
      break;
    }
    case K::Line:
    case K::Polygon:
    case K::ConnectedLines: {
      // A polygon needs three corners to enclose an area. Connected lines may have two points or
      // more, a single line exactly two, which the next test sees to.
      auto points = points_of(r, c.kind == K::Polygon ? 3 : 2);
      if (!points) return std::unexpected(std::move(points.error()));
      if (c.kind == K::Line && points->size() != 2)
        return std::unexpected(r.error("pontos: as duas pontas da linha [x, y]"));
      c.points = std::move(*points);
      // Read for all three kinds alike, the polygon included, as is the cloud flag after it.
      auto ends = endings_of(r);
      if (!ends) return std::unexpected(std::move(ends.error()));
      c.line_endings = *ends;
      c.cloud = bool_option(r.entry, "nuvem", false);
      break;
    }
    case K::FreehandHighlight:
    case K::Pencil:
    case K::InkSignature: {
      // The three freehand kinds differ in how the engine draws them, not in what the request
      // gives.
      auto strokes = strokes_of(r);
      if (!strokes) return std::unexpected(std::move(strokes.error()));
      c.strokes = std::move(*strokes);
      break;
    }
    case K::TypedSignature: {
      auto rect = needed_rect(r);
      if (!rect) return std::unexpected(std::move(rect.error()));
      c.rect = *rect;
      auto outlines = outlines_of(r);
      if (!outlines) return std::unexpected(std::move(outlines.error()));
      // Stored in the same field as pen strokes, but with another meaning: these are fractions of
      // c.rect, not page coordinates. Code that moves or scales strokes has to look at the kind
      // first.
      c.strokes = std::move(*outlines);
      break;
    }
    case K::Callout: {
      auto rect = needed_rect(r);
      if (!rect) return std::unexpected(std::move(rect.error()));
      // The rectangle holds the callout's text; the points below are its arrow.
      c.rect = *rect;
      auto points = points_of(r, 2);
      if (!points) return std::unexpected(std::move(points.error()));
      // The order counts: first the knee, then the tip of the arrow.
      if (points->size() != 2)
        return std::unexpected(r.error("pontos: o joelho e a ponta da seta [x, y]"));
      c.points = std::move(*points);
      // Without "seta" the arrow gets ending 4, "seta-aberta" in the list of endings.
      auto arrow = choice_of(r, "seta", endings, 4);
      if (!arrow) return std::unexpected(std::move(arrow.error()));
      c.arrow_ending = static_cast<annot::LineEnding>(*arrow);
      break;
    }
    // No row of kind_names leads to this kind, so "especie" can't reach the case; it gives a clear
    // answer should such a row be added.
    case K::PictureStamp:
      // Made by carimbo-de-imagem, from the picture itself.
      return std::unexpected(r.error("especie: o carimbo de imagem é o tipo carimbo-de-imagem"));
  }
  // For the other kinds the mere presence of a font key is an error, even with a null value, so
  // the caller learns that the choice would have had no effect.
  if (c.kind == K::TextBox || c.kind == K::Typewriter || c.kind == K::Callout) {
    auto font = font_of(r);
    if (!font) return std::unexpected(std::move(font.error()));
    c.font = *font;
  } else if (member(r.entry, "fonte") != nullptr || member(r.entry, "negrito") != nullptr ||
             member(r.entry, "italico") != nullptr) {
    return std::unexpected(r.error(
        "fonte: só as caixas de texto, a máquina de escrever e as chamadas escolhem a fonte"));
  }
  return engine::EditAction(engine::AddComment{std::move(c)});
}

// A stamp made of a picture or of a page of a PDF: the request's second
// file.
MotorResult<engine::EditAction> picture_stamp(const Reading& r, const FileForComments& file) {
  // Tested first: without the picture there is nothing to place.
  if (!file.bytes)
    return std::unexpected(r.error("tipo: o carimbo de imagem vem no segundo arquivo do pedido"));
  engine::AddStamp stamp;
  stamp.file =
      engine::StampSource{file.name.empty() ? std::string("carimbo") : file.name, file.bytes, 0};
  // The place may be a rectangle or a single point, with the rectangle winning when both are
  // given.
  auto rect = rect_of(r);
  if (!rect) return std::unexpected(std::move(rect.error()));
  if (*rect) {
    stamp.rect = **rect;
  } else {
    // Only the first point is used. The reader's own error is replaced by one that names both ways
    // to give the place.
    auto at = points_of(r, 1);
    if (!at)
      return std::unexpected(
          r.error("retangulo: diga onde fica o carimbo (retangulo, ou pontos com um ponto)"));
    // The point becomes a rectangle whose two corners are equal, so it has a position but no size:
    // a point at 100, 700 on the page gives 100, 700, 100, 700.
    stamp.rect = {at->front().first, at->front().second, at->front().first, at->front().second};
  }
  auto by_line = text_of(r, "assinadoPor");
  if (!by_line) return std::unexpected(std::move(by_line.error()));
  // The engine's `text` carries the by-line and `second_text`, further down, the author; both stay
  // optional.
  stamp.text = std::move(*by_line);
  auto label = text_of(r, "nome");
  if (!label) return std::unexpected(std::move(label.error()));
  // Falls back to the file's name, which was set above and is itself never empty.
  stamp.name = label->value_or(stamp.file.name);
  auto author = text_of(r, "autor");
  if (!author) return std::unexpected(std::move(author.error()));
  stamp.second_text = std::move(*author);
  stamp.page = r.page;
  return engine::EditAction(std::move(stamp));
}

// "escala": the ratio of the drawing, "1 pol = 10 m" made of "papel"
// (points of paper in one unit) and "real" with its "unidade".
MotorResult<measure::MeasurementScale> scale_of(const Reading& r) {
  measure::MeasurementScale scale;
  const Json* v = member(r.entry, "escala");
  // Without a scale the engine's default one is returned, so a measurement can be made with none.
  // The "escala" action, which makes no sense without it, checks for the key itself.
  if (v == nullptr || v->is_null()) return scale;
  const Json& s = *v;
  if (!s.is_object())
    return std::unexpected(r.error(
        "escala: {\"papel\": pontos no papel, \"real\": o tamanho real, \"unidade\": \"m\"}"));
  // A number of the scale within [lo, hi]; absent answers the default.
  const auto part = [&](std::string_view key, double lo, double hi, double fallback,
                        std::string_view what) -> MotorResult<double> {
    const Json* n = member(s, key);
    if (n == nullptr || n->is_null()) return fallback;
    if (!n->is_number() || !std::isfinite(n->get<double>()) || n->get<double>() < lo || n->get<double>() > hi) {
      return std::unexpected(r.error(fmt::format("escala.{}: {} de {:g} a {:g}", key, what, lo, hi)));
    }
    return n->get<double>();
  };
  // The lower limit also keeps the division below away from zero. The default of 72 points is one
  // inch, so "real" alone reads as so many units per inch of paper.
  auto paper = part("papel", 1e-6, 1e6, 72, "os pontos no papel");
  if (!paper) return std::unexpected(std::move(paper.error()));
  auto real = part("real", 1e-9, 1e9, 1, "o tamanho real");
  if (!real) return std::unexpected(std::move(real.error()));
  const std::string unit = string_option(s, "unidade");
  // The size counts bytes, so an accented letter in UTF-8 takes two of the 20.
  if (unit.empty() || unit.size() > 20)
    return std::unexpected(r.error("escala.unidade: o nome da unidade, como \"m\" ou \"cm\""));
  // Real units in one point of paper. With "papel" 72, "real" 10 and "unidade" "m" it is 10 / 72,
  // about 0.1389, so a line of 360 points measures 50 m.
  const double per_point = *real / *paper;
  scale.distance_unit = unit;
  scale.area_unit = "sq " + unit;
  scale.x_factor = per_point;
  scale.y_factor = per_point;
  // The x and y factors already lead to the final unit, so distance and area need no further
  // conversion.
  scale.distance_factor = 1;
  scale.area_factor = 1;
  // The text shown for the scale, such as "72 pt = 10 m"; the factors above are what gets
  // calculated with.
  scale.ratio = fmt::format("{:g} pt = {:g} {}", *paper, *real, unit);
  auto precision = part("casas", 0, 6, scale.precision, "as casas decimais");
  if (!precision) return std::unexpected(std::move(precision.error()));
  scale.precision = static_cast<std::uint8_t>(*precision);
  return scale;
}

// Positions are cast straight to measure::MeasurementKind, so the order must follow that type.
constexpr std::array<std::string_view, 3> measurement_kinds = {"distancia", "perimetro", "area"};

MotorResult<engine::EditAction> measurement(const Reading& r) {
  auto kind = choice_of(r, "medida", measurement_kinds, 0);
  if (!kind) return std::unexpected(std::move(kind.error()));
  measure::MeasurementSpec spec;
  spec.kind = static_cast<measure::MeasurementKind>(*kind);
  spec.page = r.page;
  // An area needs three corners, a perimeter at least two points and a distance exactly two.
  auto points = points_of(r, spec.kind == measure::MeasurementKind::Area ? 3 : 2);
  if (!points) return std::unexpected(std::move(points.error()));
  if (spec.kind == measure::MeasurementKind::Distance && points->size() != 2) {
    return std::unexpected(r.error("pontos: as duas pontas da medida [x, y]"));
  }
  spec.points.assign(points->begin(), points->end());
  auto scale = scale_of(r);
  if (!scale) return std::unexpected(std::move(scale.error()));
  spec.scale = std::move(*scale);
  // A scratch record, there only so that read_style can check the shared keys. The fields a
  // measurement has are copied out below and the record is dropped; the contents become the label.
  annot::CommentRecord style;
  if (auto read = read_style(r, style); !read) return std::unexpected(std::move(read.error()));
  spec.style.colour = style.colour;
  spec.style.fill = style.fill;
  spec.style.opacity = style.opacity;
  spec.style.width = style.width;
  spec.label = style.contents;
  spec.author = style.author;
  // Members of a braced list are evaluated from left to right, so the kind is read before the spec
  // is moved from.
  return engine::EditAction(engine::AddMeasurement{spec.kind, std::move(spec)});
}

// The position is stored as the engine's number for when the model comes alive; the first is the
// default.
constexpr std::array<std::string_view, 3> activations = {"clique", "ao-abrir", "ao-ver"};

MotorResult<engine::EditAction> model_3d(const Reading& r, const FileForComments& file) {
  // Only the presence of the file is tested here; its format is not looked at before the engine
  // gets it.
  if (!file.bytes)
    return std::unexpected(
        r.error("tipo: o modelo 3D (U3D ou PRC) vem no segundo arquivo do pedido"));
  engine::Add3dModel model;
  model.page = r.page;
  model.model = file.bytes;
  auto rect = needed_rect(r);
  if (!rect) return std::unexpected(std::move(rect.error()));
  model.rect = *rect;
  auto contents = text_of(r, "conteudo");
  if (!contents) return std::unexpected(std::move(contents.error()));
  model.contents = contents->value_or("");
  auto activation = choice_of(r, "ativar", activations, 0);
  if (!activation) return std::unexpected(std::move(activation.error()));
  model.activation = static_cast<std::uint8_t>(*activation);
  return engine::EditAction(std::move(model));
}

// The edits of a comment already on the page.
MotorResult<engine::EditAction> comment_change(const Reading& r, std::string_view kind,
                                               std::uint64_t index) {
  // A chain of tests on `kind`, each reading its own keys and returning one edit for the
  // annotation at `index`. A new kind belongs in the list of the closing error too, and in
  // comment_rights if it does something other than change an annotation.
  const std::uint64_t page = r.page;
  if (kind == "excluir") return engine::EditAction(engine::DeleteComment{page, index});
  if (kind == "redesenhar") return engine::EditAction(engine::RedrawComment{page, index});
  if (kind == "editar") {
    auto text = text_of(r, "conteudo");
    if (!text) return std::unexpected(std::move(text.error()));
    // Only a missing text is refused: an empty one is a valid edit that clears the comment's text.
    if (!*text) return std::unexpected(r.error("conteudo: o novo texto do comentário"));
    return engine::EditAction(engine::EditComment{page, index, std::move(**text)});
  }
  if (kind == "responder") {
    auto text = text_of(r, "conteudo");
    if (!text) return std::unexpected(std::move(text.error()));
    // Unlike "editar", an empty text is refused as well, since a reply with nothing in it says
    // nothing.
    if (!*text || (*text)->empty())
      return std::unexpected(r.error("conteudo: o texto da resposta"));
    auto author = text_of(r, "autor");
    if (!author) return std::unexpected(std::move(author.error()));
    return engine::EditAction(engine::ReplyToComment{
        page, index, std::move(**text), annot::ReplyOptions{std::move(*author), false}});
  }
  if (kind == "estado") {
    // The fallback is one past the last state, a value no name can give, so the next test
    // recognises a missing or null "estado". Falling back to 0 would quietly set "nenhum".
    auto state = choice_of(r, "estado", review_states, review_states.size());
    if (!state) return std::unexpected(std::move(state.error()));
    if (*state == review_states.size())
      return std::unexpected(r.error("estado: nenhum, aceito, rejeitado, cancelado ou concluido"));
    auto author = text_of(r, "autor");
    if (!author) return std::unexpected(std::move(author.error()));
    return engine::EditAction(engine::SetReviewStatus{
        page, index, static_cast<annot::ReviewState>(*state), author->value_or("")});
  }
  if (kind == "marcar") {
    auto author = text_of(r, "autor");
    if (!author) return std::unexpected(std::move(author.error()));
    // "marcado" defaults to true, so the plain action sets the checkmark and false takes it away.
    return engine::EditAction(engine::MarkWithCheckmark{
        page, index, bool_option(r.entry, "marcado", true), author->value_or("")});
  }
  // Two names for one edit; the flag tells locking from unlocking.
  if (kind == "travar" || kind == "destravar")
    return engine::EditAction(engine::LockComment{page, index, kind == "travar"});
  if (kind == "mover") {
    const Json* v = member(r.entry, "deslocamento");
    if (v == nullptr || !v->is_array() || v->size() != 2 || !finite_coordinate((*v)[0]) ||
        !finite_coordinate((*v)[1])) {
      return std::unexpected(r.error(
          "deslocamento: [dx, dy] em pontos, para a direita e para baixo na página como mostrada"));
    }
    // A shift of the view is the difference of two of its points on the page.
    const annot::Point a = r.to_page(0, 0);
    // Subtracting the image of the view's origin leaves the pure shift, turned as the page is. On
    // an upright page [10, 20], right and down, becomes 10, -20, because the page's y grows
    // upwards; on a page turned by 90 degrees the two numbers trade places.
    const annot::Point b = r.to_page((*v)[0].get<double>(), (*v)[1].get<double>());
    return engine::EditAction(
        engine::MoveComment{page, index, b.first - a.first, b.second - a.second});
  }
  if (kind == "redimensionar") {
    auto rect = needed_rect(r);
    if (!rect) return std::unexpected(std::move(rect.error()));
    return engine::EditAction(engine::ResizeComment{page, index, *rect});
  }
  if (kind == "remodelar") {
    // A callout's arrow may move alone, its knee kept; the engine tells
    // each other kind how many points it has.
    auto points = points_of(r, 1);
    if (!points) return std::unexpected(std::move(points.error()));
    return engine::EditAction(engine::ReshapeComment{page, index, std::move(*points)});
  }
  if (kind == "apagar") {
    auto path = points_of(r, 1);
    if (!path) return std::unexpected(std::move(path.error()));
    // The reach falls back to 4 points when none is given.
    auto width = number_of(r, "largura", 0.1, 200, "o alcance da borracha em pontos");
    if (!width) return std::unexpected(std::move(width.error()));
    return engine::EditAction(engine::EraseInk{page, index, std::move(*path), width->value_or(4)});
  }
  if (kind == "estilo") {
    // The local name hides the function read_style within this block. The shorter reader is the
    // right one here, as it tells a key that wasn't given from one that was.
    auto read_style = line_style_of(r);
    if (!read_style) return std::unexpected(std::move(read_style.error()));
    annot::CommentStyle style = std::move(*read_style);
    // Tested before endings_of is called, because that answers two plain ends for a missing key:
    // changing just the colour would otherwise strip a line of its arrows.
    if (const Json* ends = member(r.entry, "pontas"); ends != nullptr && !ends->is_null()) {
      auto read = endings_of(r);
      if (!read) return std::unexpected(std::move(read.error()));
      style.endings = std::vector<annot::LineEnding>(read->begin(), read->end());
    }
    // An edit that changes nothing is refused instead of being counted as done.
    if (!style.colour && !style.opacity && !style.width && !style.endings) {
      return std::unexpected(
          r.error("tipo: diga o que mudar no estilo (cor, opacidade, largura ou pontas)"));
    }
    // This engine edit carries the whole style, colour, opacity and width included, not the
    // endings alone.
    return engine::EditAction(engine::SetLineEndings{page, index, std::move(style)});
  }
  if (kind == "preenchimento") {
    auto fill = colour_of(r, "preenchimento");
    if (!fill) return std::unexpected(std::move(fill.error()));
    // Only a missing key is refused. Null passes as an empty colour, which takes the fill away.
    if (!*fill)
      return std::unexpected(
          r.error("preenchimento: uma cor como \"#RRGGBB\", ou null para nenhuma"));
    return engine::EditAction(engine::SetFillColour{page, index, **fill});
  }
  if (kind == "cor-da-borda") {
    auto border = colour_of(r, "corDaBorda");
    if (!border) return std::unexpected(std::move(border.error()));
    // As with the fill, null is a real request here: no border colour.
    if (!*border)
      return std::unexpected(r.error("corDaBorda: uma cor como \"#RRGGBB\", ou null para nenhuma"));
    return engine::EditAction(engine::SetBorderColour{page, index, **border});
  }
  if (kind == "tamanho") {
    auto size = number_of(r, "tamanho", 1, 400, "o tamanho da letra em pontos");
    if (!size) return std::unexpected(std::move(size.error()));
    // number_of answers nothing for null too, so a null size is refused just like a missing one.
    if (!*size) return std::unexpected(r.error("tamanho: o tamanho da letra em pontos de 1 a 400"));
    return engine::EditAction(engine::SetFontSize{page, index, **size});
  }
  if (kind == "autor") {
    auto author = text_of(r, "autor");
    if (!author) return std::unexpected(std::move(author.error()));
    auto subject = text_of(r, "assunto");
    if (!subject) return std::unexpected(std::move(subject.error()));
    // A reserved value that tells the engine to leave the icon alone; 0 wouldn't do, being the
    // first icon of the list.
    std::uint8_t icon = annot::unchanged_icon;
    if (member(r.entry, "icone") != nullptr) {
      auto chosen = choice_of(r, "icone", note_icon_names, 0);
      if (!chosen) return std::unexpected(std::move(chosen.error()));
      icon = static_cast<std::uint8_t>(*chosen);
    }
    if (!*author && !*subject && icon == annot::unchanged_icon) {
      return std::unexpected(r.error("tipo: diga o que mudar (autor, assunto ou icone)"));
    }
    // One engine edit covers author, subject and icon. The two texts go on as optionals, so one
    // that wasn't given stays apart from one given empty.
    return engine::EditAction(
        engine::SetNoteIcon{page, index, std::move(*author), std::move(*subject), icon});
  }
  return std::unexpected(
      r.error(fmt::format("tipo: {} (criar, carimbo-de-imagem, medida, escala, modelo-3d, excluir, "
                          "redesenhar, editar, responder, estado, marcar, travar, "
                          "destravar, mover, redimensionar, remodelar, apagar, estilo, "
                          "preenchimento, cor-da-borda, tamanho ou autor)",
                          json_text(Json(std::string(kind))))));
}

MotorResult<engine::EditAction> comment_edit(const Json& entry, std::size_t i,
                                             std::span<const varnosta::render::PageInfo> pages,
                                             const FileForComments& file) {
  // Comes first because the readers below look keys up in an object. There is no Reading yet, so
  // the error is made directly from the place in the list.
  if (!entry.is_object())
    return std::unexpected(action_error(i, "tipo: cada ação é um objeto com o seu tipo"));
  // Held to the largest 32-bit number before the cast, which would otherwise wrap.
  const auto page_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), 0xFFFFFFFFu));
  const std::string kind = string_option(entry, "tipo");
  // The page is settled before the Reading exists, as its mapping indexes the list of pages with
  // it.
  auto page = action_page(entry, i, page_count);
  if (!page) return std::unexpected(std::move(page.error()));
  const Reading r{entry, i, pages, *page};
  // The kinds that add something come first and need no "indice"; all that reach the end of this
  // function work on an annotation already there.
  if (kind == "criar") return new_comment(r, file);
  if (kind == "carimbo-de-imagem") return picture_stamp(r, file);
  if (kind == "medida") return measurement(r);
  if (kind == "modelo-3d") return model_3d(r, file);
  if (kind == "escala") {
    auto scale = scale_of(r);
    if (!scale) return std::unexpected(std::move(scale.error()));
    // scale_of answers the default scale for a missing key, which would set a scale nobody asked
    // for.
    if (member(entry, "escala") == nullptr)
      return std::unexpected(r.error("escala: a escala do desenho"));
    auto rect = rect_of(r);
    if (!rect) return std::unexpected(std::move(rect.error()));
    // The whole page when no area is given.
    const varnosta::render::PageInfo& p = pages[*page];
    // The scale holds for one viewport: the given area, or the page's box. Its "nome" goes along
    // as it was read.
    measure::Viewport viewport{rect->value_or(annot::Rect{p.x0, p.y0, p.x1, p.y1}),
                               string_option(entry, "nome")};
    return engine::EditAction(
        engine::SetMeasurementScale{*page, std::move(*scale), {std::move(viewport)}});
  }
  auto index = index_of(r);
  if (!index) return std::unexpected(std::move(index.error()));
  return comment_change(r, kind, *index);
}

// The comments the batch left showing "?" where their font can't draw a
// character: the engine keeps the text and tells which character it is.
void add_undrawn_avisos(Json& report, const engine::SessionDocument& doc) {
  for (const engine::ChangeItem& item : doc.change_summary) {
    const auto* undrawn = std::get_if<engine::UndrawableCharacter>(&item);
    // Items that carry a field name belong to a form field and not to a comment, so they are
    // passed over here.
    if (undrawn == nullptr || undrawn->field_name) continue;
    // The engine counts pages from 0, people from 1.
    const std::uint64_t page = undrawn->page_index + 1;
    // The first text is for the user, the second gives the detail with the character and its code,
    // padded to at least four digits: "é" is shown as U+00E9.
    add_aviso(report,
              aviso(fmt::format("Um comentário da página {} tem um caractere que a fonte não desenha: ele "
                                "aparece como \"?\".",
                                page),
                    fmt::format("a comment on page {} holds \"{}\" (U+{:04X}), which its font can't draw: it "
                                "shows ? in its place",
                                page, varnosta::fonts::escaped_message_char(undrawn->character),
                                static_cast<std::uint32_t>(undrawn->character))));
  }
}

}  // namespace

// Turns the request into engine edits without touching the document. The first bad action ends it
// with an error, so a batch with a mistake applies nothing. There is exactly one edit per action,
// in the same order; check_border_colours relies on that when it uses a place in the list as a
// place in the plan.
MotorResult<std::vector<engine::EditAction>> comment_edit_plan(
    const Json& options, std::span<const varnosta::render::PageInfo> pages,
    const FileForComments& file) {
  auto listed = action_list(options, "uma lista de mudanças nos comentários", max_tool_edits);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Points into `options`, which has to outlive the loop.
  const Json* list = *listed;
  std::vector<engine::EditAction> edits;
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto edit = comment_edit((*list)[i], i, pages, file);
    if (!edit) return std::unexpected(std::move(edit.error()));
    edits.push_back(std::move(*edit));
  }
  return edits;
}

namespace {

// What usage rights must grant for the comments' edits to keep them: the
// creation, the deletion or the change of an annotation. A comment drawn
// again that the caller made itself since the rights were read (a note the
// editor page drew, "criado": true, as direitos-de-uso lists it) is still
// being created: drawing its appearance is part of its creation.
std::vector<varnosta::engine::UsageRight> comment_rights(const Json& options) {
  std::vector<varnosta::engine::UsageRight> rights;
  // Adds each right once, however many actions ask for it: two "criar" and one "mover" give
  // "Create" and "Modify".
  const auto need = [&](std::string_view name) {
    for (const varnosta::engine::UsageRight& r : rights) {
      if (r.name == name) return;
    }
    rights.push_back({"Annots", name});
  };
  const Json* actions = member(options, "acoes");
  // A missing list needs no rights here; comment_edit_plan has its own error for it.
  if (actions == nullptr || !actions->is_array()) return rights;
  for (const Json& entry : *actions) {
    const std::string kind = entry.is_object() ? string_option(entry, "tipo") : std::string();
    if (kind == "criar" || kind == "carimbo-de-imagem" || kind == "medida" || kind == "modelo-3d" ||
        kind == "responder") {
      need("Create");
    } else if (const Json* made = kind == "redesenhar" ? member(entry, "criado") : nullptr;
               made != nullptr && made->is_boolean() && made->get<bool>()) {
      // Reached only by a "redesenhar" whose "criado" is a true boolean. A redraw without it falls
      // through to "Modify".
      need("Create");
    } else if (kind == "excluir") {
      need("Delete");
    } else {
      // Everything else counts as a change, the "escala" action and unknown kinds included.
      need("Modify");
    }
  }
  return rights;
}

// Whether a border colour given to annotation `index` of page `at` would
// show nowhere: a text box whose border has no width.
bool border_colour_shows_nowhere(const varnosta::pdf::CosDocument& document, std::uint64_t at,
                                 std::uint64_t index) {
  // `at` counts from 1, as "pagina" in the request does, while `index` counts from 0. Whatever
  // can't be found or read answers false: this function only reports what it can see, and the edit
  // itself goes on to the engine.
  const std::vector<varnosta::pdf::CosObjectId> pages =
      annot::list_pages_as_numbered(document).value_or(std::vector<varnosta::pdf::CosObjectId>{});
  // Tested before the subtraction below, which would wrap for 0.
  if (at < 1 || at > pages.size()) return false;
  const std::vector<varnosta::pdf::CosObject> entries =
      annot::page_annotation_refs(document, pages[at - 1]);
  if (index >= entries.size()) return false;
  const varnosta::pdf::SharedObject object =
      varnosta::pdf::resolve_object(document, entries[static_cast<std::size_t>(index)]);
  // Resolving may give nothing, so the object is tested before its dictionary is asked for.
  const varnosta::pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  // Only text boxes are judged; for other kinds of annotation the answer is false.
  return dict != nullptr && varnosta::pdf::dict_get_name(*dict, "Subtype") == "FreeText" &&
         !border_colour_shows(document, *dict);
}

// A border colour given to a text box whose border has no width would show
// nowhere while the edit answered done: it is refused. Every such edit is
// judged on the comments as the edits before it in the batch leave them (a
// width given or a comment deleted before it changes the answer): the
// document as it stands where no earlier edit touched its page, else a
// copy the earlier edits are applied to.
MotorResult<void> check_border_colours(const Json& options, const MotorRequest& request,
                                       const engine::SessionDocument& doc,
                                       const FileForComments& file) {
  // Runs after comment_edit_plan has accepted the batch, so odd shapes are simply skipped here
  // instead of being reported a second time.
  const Json* actions = member(options, "acoes");
  if (actions == nullptr || !actions->is_array() || !doc.document) return {};
  // The pages named by the actions gone through so far, counted from 1; repeats do no harm to the
  // search.
  std::vector<std::uint64_t> touched;
  // Opened only when an edit has to be judged after others on its page, so most batches don't pay
  // for a second document.
  std::optional<OpenedInput> copy;
  std::vector<engine::EditAction> plan;
  // How many actions from the start of the list the copy already holds; it never goes down.
  std::size_t applied = 0;
  for (std::size_t i = 0; i < actions->size(); ++i) {
    const Json& entry = (*actions)[i];
    const Json* page = member(entry, "pagina");
    if (page == nullptr || !is_whole_number(*page)) continue;
    const std::uint64_t at = page->get<std::uint64_t>();
    // Worked out before this action's own page is noted, or no action would ever be the first on
    // its page.
    const bool first = std::find(touched.begin(), touched.end(), at) == touched.end();
    // Noted before the test of the kind, since any action may change what a later border colour
    // finds: a deletion moves the indices, a style may set the width.
    touched.push_back(at);
    const Json* colour = member(entry, "corDaBorda");
    const Json* index = member(entry, "indice");
    // A null colour takes the colour away, so there is nothing that could fail to show.
    if (string_option(entry, "tipo") != "cor-da-borda" || colour == nullptr || colour->is_null() ||
        index == nullptr || !is_whole_number(*index))
      continue;
    const varnosta::pdf::CosDocument* judged = &*doc.document;
    if (!first) {
      if (!copy) {
        auto opened = open_request_input(request, 0, string_option(options, "nome"));
        if (!opened) return std::unexpected(std::move(opened.error()));
        copy.emplace(std::move(*opened));
        // A plan of its own, because the edits are moved out as they run on the copy; the caller's
        // plan must stay whole for the real document.
        auto again = comment_edit_plan(options, doc.report.pages, file);
        if (!again) return std::unexpected(std::move(again.error()));
        plan = std::move(*again);
      }
      // Brings the copy up to just before this action, each edit running once. With border colours
      // at places 2 and 4 of the same page, the first applies 0 and 1, the second 2 and 3. The
      // colour edit judged here runs only if a later one needs it.
      if (applied < i) {
        // The edits in this stretch are left moved-from, which is fine as `applied` then passes
        // them for good.
        std::vector<engine::EditAction> before(std::make_move_iterator(plan.begin() + applied),
                                               std::make_move_iterator(plan.begin() + i));
        if (auto ran = run_edits_for_operation(*copy, std::move(before), "Edit comments"); !ran)
          return std::unexpected(std::move(ran.error()));
        applied = i;
      }
      // Looked up after each run instead of being kept, so the judgement is made on the copy as it
      // now stands.
      auto edited = find_session_document(*copy);
      if (!edited) return std::unexpected(std::move(edited.error()));
      if (!(*edited)->document) continue;
      judged = &*(*edited)->document;
    }
    if (border_colour_shows_nowhere(*judged, at, index->get<std::uint64_t>())) {
      return std::unexpected(action_error(i,
                                          "corDaBorda: a caixa de texto não tem borda (a largura "
                                          "dela é 0), não há borda para colorir"));
    }
  }
  return {};
}

}  // namespace

// Plans and checks the whole batch before the first change, then runs it in one call, so an error
// on the way returns no PDF at all.
MotorResult<MotorOutput> op_editar_comentarios(const MotorRequest& request) {
  const Json& options = request.options;
  // Stays empty when the request has a single input; the kinds that need a file test its bytes and
  // refuse.
  FileForComments file;
  if (request.inputs.size() > 1) {
    file.bytes = request_input_buffer(request, 1);
    auto name = text_option(options, "arquivo");
    if (!name) return std::unexpected(std::move(name.error()));
    file.name = std::move(*name);
  }
  // Input 0 is the PDF to edit; the file for a comment is input 1.
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto edits = comment_edit_plan(options, (*doc)->report.pages, file);
  if (!edits) return std::unexpected(std::move(edits.error()));
  // Comes after the plan, whose errors are the more basic ones, and before the run. It may work on
  // a copy but leaves this document as it is.
  if (auto shows = check_border_colours(options, request, **doc, file); !shows)
    return std::unexpected(std::move(shows.error()));
  // Set before the run, which is given `opened` and finds the needed rights there.
  opened->change_needs_rights = comment_rights(options);
  // Taken now, as the edits are moved away in the next step.
  const std::size_t count = edits->size();
  if (auto ran = run_edits_for_operation(*opened, std::move(*edits), "Edit comments"); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  Json report = with_avisos(Json{{"feitas", count}}, *opened);
  // Looked up again so that the summary of the changes is the one after the run. If the lookup
  // fails the report merely goes without these notices; the edited PDF is already made.
  if (auto edited = find_session_document(*opened)) add_undrawn_avisos(report, **edited);
  return report_and_pdf(std::move(report), std::move(*bytes));
}

}  // namespace tolvanesk::motor
