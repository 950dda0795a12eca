// objetos and editar-objetos: the objects of a page the person can select
// (added text boxes and pictures, paragraphs, images, drawn forms and the
// painted paths of the page content), and
// the edits of them in one batch: text boxes and pictures added, changed and
// removed; images moved, turned, mirrored, cropped, replaced and deleted;
// a selection moved or deleted, or pasted again at an offset on its page or
// another one (added items as items; paragraphs, images, drawn forms and
// drawings of the page as page content); a page's whole content pasted onto a page.
//
// Every rectangle and offset is in points of the page as shown, from its
// top left corner, y downward (as tarjar's marks and editar-links' areas);
// the engine's display space grows upward from the bottom left.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include "edit/added/store.hpp"
#include "edit/group_selection.hpp"
#include "edit/paste.hpp"
#include "engine/session_document.hpp"

#include "content/page_view_mapping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace edit = varnosta::edit;
namespace pdf = varnosta::pdf;

namespace {

// The longest text of one text box.
constexpr std::size_t max_box_text = 20000;
// The largest coordinate or offset accepted, in points.
constexpr double max_coordinate = 1e7;

MotorResult<std::uint64_t> whole_of(const Json& entry, std::string_view key, std::size_t i,
                                    std::string_view what) {
  const Json* v = member(entry, key);
  if (v == nullptr || !is_whole_number(*v))
    return std::unexpected(action_error(i, fmt::format("{}: {}", key, what)));
  return v->get<std::uint64_t>();
}

// A true-or-false setting of the entry: absent or null keeps `fallback`;
// anything but true or false is refused, not read as the default.
MotorResult<bool> flag_of(const Json& entry, std::string_view key, std::size_t i, bool fallback) {
  const Json* v = member(entry, key);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_boolean()) return std::unexpected(action_error(i, fmt::format("{}: true ou false", key)));
  return v->get<bool>();
}

// Where the view's numbers go: the display space of added text boxes and
// pictures (the page as shown, upright, y up from its bottom left), or the
// page's own space, which the page's content, its images and the objects
// listed for choosing are in.
enum class Space : std::uint8_t { Display, Page };

varnosta::content::PageViewMapping mapping_of(const varnosta::render::PageInfo& p) {
  return {p.x0, p.y0, p.x1, p.y1, p.width, p.height, static_cast<std::uint16_t>(p.rotation)};
}

// A rectangle of the view (x0 y0 x1 y1, y down from the top left) in the
// space asked for, ordered.
std::array<double, 4> from_view(const varnosta::render::PageInfo& page,
                                const std::array<double, 4>& r, Space space) {
  if (space == Space::Display) {
    const double h = page.height;
    return {std::min(r[0], r[2]), h - std::max(r[1], r[3]), std::max(r[0], r[2]),
            h - std::min(r[1], r[3])};
  }
  const std::array<double, 8> quad = varnosta::content::view_rect_to_page_quad(
      mapping_of(page), {static_cast<float>(r[0]), static_cast<float>(r[1]),
                         static_cast<float>(r[2]), static_cast<float>(r[3])});
  return {std::min({quad[0], quad[2], quad[4], quad[6]}),
          std::min({quad[1], quad[3], quad[5], quad[7]}),
          std::max({quad[0], quad[2], quad[4], quad[6]}),
          std::max({quad[1], quad[3], quad[5], quad[7]})};
}

// A box of the page's own space in the view, to a thousandth of a point.
std::array<double, 4> page_box_in_view(const varnosta::render::PageInfo& page,
                                       const std::array<double, 4>& b) {
  const auto mapping = mapping_of(page);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const auto& [x, y] : {std::pair{b[0], b[1]}, std::pair{b[2], b[1]}, std::pair{b[0], b[3]},
                             std::pair{b[2], b[3]}}) {
    const auto [vx, vy] = varnosta::content::page_point_to_view(mapping, static_cast<float>(x),
                                                                static_cast<float>(y));
    x0 = std::min<double>(x0, vx), y0 = std::min<double>(y0, vy), x1 = std::max<double>(x1, vx),
    y1 = std::max<double>(y1, vy);
  }
  const auto thousandth = [](double v) { return std::round(v * 1000) / 1000; };
  return {thousandth(x0), thousandth(y0), thousandth(x1), thousandth(y1)};
}

// "retangulo" (or another key): x0 y0 x1 y1 in the view, turned into the
// space asked for; nothing when absent and allowed.
MotorResult<std::optional<std::array<double, 4>>> rect_of(const Json& entry, std::string_view key,
                                                          std::size_t i,
                                                          const varnosta::render::PageInfo& page,
                                                          bool required, Space space) {
  const Json* v = member(entry, key);
  if ((v == nullptr || v->is_null()) && !required) return std::optional<std::array<double, 4>>();
  std::array<double, 4> r{};
  bool ok = v != nullptr && v->is_array() && v->size() == 4;
  for (std::size_t k = 0; ok && k < 4; ++k) {
    ok = (*v)[k].is_number() && std::isfinite((*v)[k].get<double>()) &&
         std::abs((*v)[k].get<double>()) <= max_coordinate;
    if (ok) r[k] = (*v)[k].get<double>();
  }
  ok = ok && std::abs(r[2] - r[0]) >= 1 && std::abs(r[3] - r[1]) >= 1;
  if (ok) {
    // A page whose box has no area maps every rectangle to nothing.
    r = from_view(page, r, space);
    ok = std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]) &&
         r[2] > r[0] && r[3] > r[1];
  }
  if (!ok) {
    return std::unexpected(
        action_error(i, fmt::format("{}: 4 números, em pontos a partir do canto de cima à esquerda "
                                  "(x0, y0, x1, y1), com ao menos 1 "
                                  "ponto de largura e de altura",
                                  key)));
  }
  return std::optional<std::array<double, 4>>(r);
}

// "deslocamento": dx, dy in the view (right and down), turned into the
// space asked for.
MotorResult<std::array<double, 2>> offset_of(const Json& entry, std::size_t i,
                                             const varnosta::render::PageInfo& page, Space space) {
  const Json* v = member(entry, "deslocamento");
  bool ok = v != nullptr && v->is_array() && v->size() == 2;
  std::array<double, 2> d{};
  for (std::size_t k = 0; ok && k < 2; ++k) {
    ok = (*v)[k].is_number() && std::isfinite((*v)[k].get<double>()) &&
         std::abs((*v)[k].get<double>()) <= max_coordinate;
    if (ok) d[k] = (*v)[k].get<double>();
  }
  std::array<double, 2> out{d[0], -d[1]};
  if (ok && space == Space::Page) {
    const auto mapping = mapping_of(page);
    const auto [ox, oy] = varnosta::content::view_point_to_page(mapping, 0, 0);
    const auto [px, py] = varnosta::content::view_point_to_page(mapping, static_cast<float>(d[0]),
                                                                static_cast<float>(d[1]));
    out = {static_cast<double>(px) - ox, static_cast<double>(py) - oy};
  }
  // A page whose box has no area moves nothing.
  ok = ok && std::isfinite(out[0]) && std::isfinite(out[1]) && (out[0] != 0 || out[1] != 0);
  if (!ok)
    return std::unexpected(action_error(
        i, "deslocamento: [dx, dy] em pontos, para a direita e para baixo, não ambos 0"));
  return out;
}

// "arquivo": which of the files sent after the document, from 1.
MotorResult<pdf::SharedBuffer> picture_of(const Json& entry, std::size_t i,
                                          std::span<const ByteView> pictures) {
  const Json* v = member(entry, "arquivo");
  if (v == nullptr || !is_whole_number(*v) || v->get<std::uint64_t>() < 1 ||
      v->get<std::uint64_t>() > pictures.size()) {
    return std::unexpected(action_error(
        i,
        fmt::format(
            "arquivo: o número da imagem entre os arquivos enviados depois do documento, de 1 a {}",
            pictures.size())));
  }
  const ByteView bytes = pictures[v->get<std::uint64_t>() - 1];
  if (bytes.empty())
    return std::unexpected(action_error(i, "arquivo: o arquivo da imagem está vazio"));
  return std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end());
}

std::string file_name_of(const Json& entry) {
  std::string name = string_option(entry, "nomeDoArquivo");
  if (name.empty() || name.size() > 255) name = "imagem";
  return name;
}

// The objects of a selection:
// [{"tipo": "item"|"texto"|"imagem"|"desenho"|"imagem-embutida", "indice": n}].
MotorResult<std::vector<edit::SelectedObject>> selection_of(const Json& entry, std::size_t i) {
  const Json* v = member(entry, "objetos");
  if (v == nullptr || !v->is_array() || v->empty() || v->size() > 1000) {
    return std::unexpected(
        action_error(i, "objetos: uma lista de 1 a 1000 objetos {tipo, indice}, como objetos os dá"));
  }
  std::vector<edit::SelectedObject> out;
  for (std::size_t k = 0; k < v->size(); ++k) {
    const Json& o = (*v)[k];
    const std::string kind = string_option(o, "tipo");
    const Json* index = member(o, "indice");
    std::uint8_t code = 0;
    if (kind == "item") {
      code = 0;
    } else if (kind == "texto") {
      code = 1;
    } else if (kind == "imagem") {
      code = 2;
    } else if (kind == "desenho") {
      code = 3;
    } else if (kind == "imagem-embutida") {
      code = 4;
    } else {
      return std::unexpected(action_error(
          i, fmt::format("objetos[{}].tipo: item, texto, imagem, desenho ou imagem-embutida", k)));
    }
    if (index == nullptr || !is_whole_number(*index)) {
      return std::unexpected(
          action_error(i, fmt::format("objetos[{}].indice: a posição do objeto, de 0 em diante", k)));
    }
    out.push_back({code, index->get<std::uint64_t>()});
  }
  return out;
}

// The text box settings the entry gives, over `box` (a new box's defaults
// or the box being changed).
MotorResult<void> read_text_settings(const Json& entry, std::size_t i, edit::AddedText& box,
                                     bool text_required) {
  const Json* text = member(entry, "texto");
  if (text != nullptr || text_required) {
    if (text == nullptr || !text->is_string() || text->get<std::string>().empty() ||
        text->get<std::string>().size() > max_box_text) {
      return std::unexpected(
          action_error(i, fmt::format("texto: o texto da caixa, de 1 a {} bytes", max_box_text)));
    }
    std::string clean;
    for (char c : text->get<std::string>()) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '\r') continue;
      if (u < 0x20 && c != '\n') c = ' ';
      clean.push_back(c);
    }
    box.text = std::move(clean);
    box.aligns.clear();
  }
  if (const Json* size = member(entry, "tamanho"); size != nullptr) {
    if (!size->is_number() || !(size->get<double>() >= 1 && size->get<double>() <= 500)) {
      return std::unexpected(action_error(i, "tamanho: o tamanho da letra, de 1 a 500 pontos"));
    }
    box.size = size->get<double>();
  }
  if (member(entry, "cor") != nullptr) {
    auto colour = read_colour_option(entry, Colour{});
    if (!colour) return std::unexpected(action_error(i, "cor: a cor como \"RRGGBB\""));
    box.colour = {colour->r, colour->g, colour->b};
    box.exact_colour = {};
  }
  if (const Json* font = member(entry, "fonte"); font != nullptr) {
    const std::string name = font->is_string() ? font->get<std::string>() : std::string();
    if (name == "helvetica") {
      box.family = edit::standard_family::helvetica;
    } else if (name == "times") {
      box.family = edit::standard_family::times;
    } else if (name == "courier") {
      box.family = edit::standard_family::courier;
    } else {
      return std::unexpected(
          action_error(i, fmt::format("fonte: {} (helvetica, times ou courier)", json_text(*font))));
    }
  }
  auto bold = flag_of(entry, "negrito", i, box.bold);
  if (!bold) return std::unexpected(std::move(bold.error()));
  auto italic = flag_of(entry, "italico", i, box.italic);
  if (!italic) return std::unexpected(std::move(italic.error()));
  box.bold = *bold;
  box.italic = *italic;
  if (const Json* align = member(entry, "alinhamento"); align != nullptr) {
    static constexpr std::pair<std::string_view, edit::TextAlign> aligns[] = {
        {"esquerda", edit::TextAlign::Left},
        {"centro", edit::TextAlign::Centre},
        {"direita", edit::TextAlign::Right},
        {"justificado", edit::TextAlign::Justify}};
    const std::string name = align->is_string() ? align->get<std::string>() : std::string();
    const auto at = std::find_if(std::begin(aligns), std::end(aligns),
                                 [&](const auto& a) { return a.first == name; });
    if (at == std::end(aligns)) {
      return std::unexpected(
          action_error(i, fmt::format("alinhamento: {} (esquerda, centro, direita ou justificado)",
                                    json_text(*align))));
    }
    box.align = at->second;
  }
  return {};
}

// The added items of each page as the entries before in the batch leave
// them: an entry names an item by its index in this list, which is how the
// engine finds it when the entry runs. An item whose content an earlier entry
// changed past knowing here (moved), or a page whose items an earlier entry
// added to or pasted onto (their order then is the engine's), can no longer
// be named in the same batch, rather than named wrongly.
class BatchItems {
 public:
  explicit BatchItems(std::span<const edit::AddedItem> added) : added_(added) {}

  // The item `index` of the page now; `content` when the entry needs what it
  // holds, not only where it is.
  MotorResult<edit::AddedItem> item(std::uint64_t page, std::uint64_t index, std::size_t i,
                                    bool content = true) {
    Page& listed = page_items(page);
    if (!listed.order_known || (index < listed.items.size() && content && !listed.items[index]))
      return std::unexpected(changed_before(page, i));
    if (index >= listed.items.size()) {
      return std::unexpected(action_error(
          i, fmt::format("item: a página {} tem {} caixa(s) de texto ou imagem(ns) acrescentada(s)",
                         page + 1, listed.items.size())));
    }
    return listed.items[index] ? *listed.items[index] : edit::AddedItem{};
  }

  void changed(std::uint64_t page, std::uint64_t index, std::optional<edit::AddedItem> now) {
    Page& listed = page_items(page);
    if (index < listed.items.size()) listed.items[index] = std::move(now);
  }
  // Removed: the items after it come one place nearer.
  void removed(std::uint64_t page, std::uint64_t index) {
    Page& listed = page_items(page);
    if (index < listed.items.size())
      listed.items.erase(listed.items.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void added_to(std::uint64_t page) { page_items(page).order_known = false; }

 private:
  struct Page {
    bool order_known = true;
    std::vector<std::optional<edit::AddedItem>> items;
  };

  Page& page_items(std::uint64_t page) {
    auto [at, inserted] = pages_.try_emplace(page);
    if (inserted) {
      for (const edit::AddedItem& item : added_)
        if (item.page_index == page) at->second.items.emplace_back(item);
    }
    return at->second;
  }

  static MotorError changed_before(std::uint64_t page, std::size_t i) {
    return action_error(
        i, fmt::format("item: as caixas de texto e imagens acrescentadas da página {} mudaram numa "
                       "ação anterior desta lista; mande esta mudança numa lista à parte",
                       page + 1));
  }

  std::span<const edit::AddedItem> added_;
  std::map<std::uint64_t, Page> pages_;
};

MotorResult<engine::ImageEditRequest> image_request_of(const Json& entry, std::size_t i,
                                                       const varnosta::render::PageInfo& page,
                                                       std::span<const ByteView> pictures) {
  engine::ImageEditRequest request;
  const std::string mode = string_option(entry, "modo");
  if (mode == "mover") {
    auto rect = rect_of(entry, "retangulo", i, page, true, Space::Page);
    if (!rect) return std::unexpected(std::move(rect.error()));
    request.mode = 0;
    request.rect = **rect;
  } else if (mode == "girar") {
    const Json* value = member(entry, "voltas");
    const std::optional<std::int64_t> turns = value != nullptr ? signed_whole_number(*value) : std::nullopt;
    if (!turns || *turns < -1000 || *turns > 1000) {
      return std::unexpected(action_error(
          i, "voltas: quantos quartos de volta, no sentido do relógio (negativo ao contrário)"));
    }
    request.mode = 1;
    request.quarter_turns = static_cast<std::uint64_t>(((*turns % 4) + 4) % 4);
  } else if (mode == "espelhar") {
    auto horizontal = flag_of(entry, "horizontal", i, true);
    if (!horizontal) return std::unexpected(std::move(horizontal.error()));
    request.mode = 3;
    request.horizontal = *horizontal;
  } else if (mode == "cortar") {
    auto rect = rect_of(entry, "retangulo", i, page, true, Space::Page);
    if (!rect) return std::unexpected(std::move(rect.error()));
    request.mode = 4;
    request.rect = **rect;
  } else if (mode == "substituir") {
    auto picture = picture_of(entry, i, pictures);
    if (!picture) return std::unexpected(std::move(picture.error()));
    request.mode = 5;
    request.file_name = file_name_of(entry);
    request.file = std::move(*picture);
  } else if (mode == "apagar") {
    request.mode = 6;
  } else if (mode == "tirar-corte") {
    request.mode = 9;
  } else {
    return std::unexpected(action_error(
        i,
        fmt::format("modo: {} (mover, girar, espelhar, cortar, substituir, apagar ou tirar-corte)",
                    json_text(Json(mode)))));
  }
  return request;
}

MotorResult<engine::EditAction> object_edit(const Json& entry, std::size_t i,
                                            std::span<const varnosta::render::PageInfo> pages,
                                            std::span<const ByteView> pictures, BatchItems& items) {
  if (!entry.is_object())
    return std::unexpected(action_error(i, "tipo: cada ação é um objeto com o seu tipo"));
  const std::string kind = string_option(entry, "tipo");
  static constexpr std::string_view kinds[] = {
      "adicionar-texto", "adicionar-imagem", "mudar-item", "apagar-item", "imagem",
      "mover",           "apagar",           "colar",      "colar-pagina"};
  if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds)) {
    return std::unexpected(
        action_error(i, fmt::format("tipo: {} (adicionar-texto, adicionar-imagem, mudar-item, "
                                  "apagar-item, imagem, mover, apagar, "
                                  "colar ou colar-pagina)",
                                  json_text(Json(kind)))));
  }
  auto page = action_page(entry, i, pages.size());
  if (!page) return std::unexpected(std::move(page.error()));
  const varnosta::render::PageInfo& info = pages[*page];
  if (kind == "adicionar-texto") {
    auto rect = rect_of(entry, "retangulo", i, info, true, Space::Display);
    if (!rect) return std::unexpected(std::move(rect.error()));
    edit::AddedText box;
    box.rect = **rect;
    if (auto read = read_text_settings(entry, i, box, true); !read)
      return std::unexpected(std::move(read.error()));
    edit::AddedItem item;
    item.content = std::move(box);
    items.added_to(*page);
    return engine::EditAction(engine::AddText{*page, std::move(item)});
  }
  if (kind == "adicionar-imagem") {
    auto picture = picture_of(entry, i, pictures);
    if (!picture) return std::unexpected(std::move(picture.error()));
    auto rect = rect_of(entry, "retangulo", i, info, false, Space::Display);
    if (!rect) return std::unexpected(std::move(rect.error()));
    engine::AddImage add{*page, file_name_of(entry), std::move(*picture), 0, {}};
    if (*rect) {
      add.placement = 1;
      add.rect = **rect;
    }
    items.added_to(*page);
    return engine::EditAction(std::move(add));
  }
  if (kind == "mudar-item" || kind == "apagar-item") {
    auto index = whole_of(entry, "item", i,
                          "a posição da caixa ou imagem acrescentada na página, de 0 em diante");
    if (!index) return std::unexpected(std::move(index.error()));
    auto item = items.item(*page, *index, i, kind == "mudar-item");
    if (!item) return std::unexpected(std::move(item.error()));
    if (kind == "apagar-item") {
      items.removed(*page, *index);
      return engine::EditAction(engine::DeleteAddedItem{*page, *index});
    }
    auto rect = rect_of(entry, "retangulo", i, info, false, Space::Display);
    if (!rect) return std::unexpected(std::move(rect.error()));
    if (edit::AddedText* box = item->text()) {
      if (*rect) box->rect = **rect;
      if (auto read = read_text_settings(entry, i, *box, false); !read)
        return std::unexpected(std::move(read.error()));
    } else if (edit::AddedImage* picture = item->image()) {
      if (*rect) picture->rect = **rect;
    }
    items.changed(*page, *index, *item);
    return engine::EditAction(engine::EditAddedItem{*page, *index, std::move(*item)});
  }
  if (kind == "imagem") {
    auto index = whole_of(entry, "imagem", i,
                          "a posição da imagem na página, de 0 em diante, como objetos a dá");
    if (!index) return std::unexpected(std::move(index.error()));
    auto request = image_request_of(entry, i, info, pictures);
    if (!request) return std::unexpected(std::move(request.error()));
    return engine::EditAction(engine::EditImage{*page, *index, std::move(*request)});
  }
  if (kind == "colar-pagina") {
    // Filled in by the operation, which holds the document to copy from.
    auto from = whole_of(entry, "dePagina", i, "o número da página copiada, de 1 em diante");
    if (!from || *from < 1 || *from > pages.size()) {
      return std::unexpected(action_error(
          i, fmt::format("dePagina: o número da página copiada, de 1 a {}", pages.size())));
    }
    auto offset = member(entry, "deslocamento") == nullptr
                      ? MotorResult<std::array<double, 2>>(std::array<double, 2>{})
                      : offset_of(entry, i, info, Space::Page);
    if (!offset) return std::unexpected(std::move(offset.error()));
    engine::PasteContent paste{*page, {}, *offset};
    paste.objects.box = {static_cast<double>(*from - 1), 0, 0, 0};
    items.added_to(*page);
    return engine::EditAction(std::move(paste));
  }
  auto selection = selection_of(entry, i);
  if (!selection) return std::unexpected(std::move(selection.error()));
  if (kind == "apagar" || kind == "mover") {
    // The added items chosen, each once, from the last: as the engine
    // takes them.
    std::set<std::uint64_t, std::greater<>> chosen;
    for (const edit::SelectedObject& object : *selection) {
      if (object.kind != 0) continue;
      if (auto item = items.item(*page, object.index, i, false); !item)
        return std::unexpected(std::move(item.error()));
      chosen.insert(object.index);
    }
    if (kind == "apagar") {
      for (std::uint64_t index : chosen) items.removed(*page, index);
      return engine::EditAction(engine::DeleteContent{*page, std::move(*selection)});
    }
    auto offset = offset_of(entry, i, info, Space::Page);
    if (!offset) return std::unexpected(std::move(offset.error()));
    for (std::uint64_t index : chosen) items.changed(*page, index, std::nullopt);
    return engine::EditAction(engine::MoveObjects{*page, std::move(*selection), *offset});
  }
  // colar: copies of the selected objects on this page or on the page
  // `pagina_destino`, moved by the offset (none needed on another page).
  // Added items are pasted as items; the page's own paragraphs, images and
  // forms are copied from the document as sent by the operation, which
  // fills in the paste this leaves it (its box names the page they are on).
  std::uint64_t target = *page;
  if (const Json* to = member(entry, "pagina_destino"); to != nullptr) {
    if (!is_whole_number(*to) || to->get<std::uint64_t>() < 1 ||
        to->get<std::uint64_t>() > pages.size()) {
      return std::unexpected(action_error(
          i, fmt::format("pagina_destino: o número da página onde colar, de 1 a {}", pages.size())));
    }
    target = to->get<std::uint64_t>() - 1;
  }
  const varnosta::render::PageInfo& target_info = pages[target];
  const bool stays = member(entry, "deslocamento") == nullptr && target != *page;
  auto offset = stays ? MotorResult<std::array<double, 2>>(std::array<double, 2>{})
                      : offset_of(entry, i, target_info, Space::Display);
  if (!offset) return std::unexpected(std::move(offset.error()));
  auto content_offset = stays ? MotorResult<std::array<double, 2>>(std::array<double, 2>{})
                              : offset_of(entry, i, target_info, Space::Page);
  if (!content_offset) return std::unexpected(std::move(content_offset.error()));
  std::vector<engine::EditAction> pastes;
  if (std::any_of(selection->begin(), selection->end(),
                  [](const edit::SelectedObject& o) { return o.kind != 0; })) {
    engine::PasteContent paste{target, {}, *content_offset};
    paste.objects.box = {static_cast<double>(*page), 0, 0, 0};
    pastes.emplace_back(std::move(paste));
  }
  for (const edit::SelectedObject& object : *selection) {
    if (object.kind != 0) continue;
    auto item = items.item(*page, object.index, i);
    if (!item) return std::unexpected(std::move(item.error()));
    item->page_index = target;
    std::array<double, 4>* rect =
        item->text() != nullptr ? &item->text()->rect : &item->image()->rect;
    for (std::size_t k = 0; k < 4; ++k) (*rect)[k] += (*offset)[k % 2];
    // A picture pasted in its own document draws the image object it was
    // copied from: the item names that object, and it is added as it is.
    if (item->is_image()) {
      pastes.emplace_back(engine::AddText{target, std::move(*item)});
    } else {
      pastes.emplace_back(engine::PasteItem{target, std::move(*item), std::nullopt, std::nullopt});
    }
  }
  if (std::any_of(selection->begin(), selection->end(),
                  [](const edit::SelectedObject& o) { return o.kind == 0; }))
    items.added_to(target);
  if (pastes.size() == 1) return std::move(pastes.front());
  return engine::EditAction(engine::RunBatch("Paste", std::move(pastes)));
}

// The page's selectable objects in the view, with what an added item holds;
// the engine's message when they cannot be listed.
std::expected<Json, std::string> page_objects(const pdf::CosDocument& document, std::uint64_t page,
                                              const varnosta::render::PageInfo& info) {
  auto listed = edit::select_objects_together(document, page);
  if (!listed) return std::unexpected(listed.error().message);
  std::vector<edit::AddedItem> items;
  for (edit::AddedItem& item : edit::list_added_items(document)) {
    if (item.page_index == page) items.push_back(std::move(item));
  }
  Json out = Json::array();
  for (const edit::SelectableObject& object : *listed) {
    const auto& b = object.box;
    Json o{{"tipo", object.kind == edit::ObjectKind::AddedItem ? "item"
                    : object.kind == edit::ObjectKind::Text    ? "texto"
                    : object.kind == edit::ObjectKind::Drawing ? "desenho"
                    : object.kind == edit::ObjectKind::InlineImage ? "imagem-embutida"
                                                                   : "imagem"},
           {"indice", object.index},
           {"rotulo", object.label},
           {"retangulo", page_box_in_view(info, b)}};
    if (object.text) o["texto"] = *object.text;
    // Text that is there but not seen, as the layer a scan's recognition
    // lays over its picture, says so.
    if (object.kind == edit::ObjectKind::Text && object.invisible) o["invisivel"] = true;
    if (object.kind == edit::ObjectKind::Drawing) {
      o["traco"] = object.stroked;
      o["preenchimento"] = object.filled;
    }
    if (object.kind == edit::ObjectKind::AddedItem && object.index < items.size()) {
      const edit::AddedItem& item = items[object.index];
      o["imagem"] = item.is_image();
      if (const edit::AddedText* box = item.text()) {
        o["texto"] = box->text;
        // The box's lettering, in the words editar-objetos takes, so that a
        // change of one setting can keep the others.
        o["tamanho"] = box->size;
        o["fonte"] = box->family == edit::standard_family::times     ? "times"
                     : box->family == edit::standard_family::courier ? "courier"
                                                                     : "helvetica";
        o["cor"] = colour_hex(box->colour);
        o["negrito"] = box->bold;
        o["italico"] = box->italic;
        o["alinhamento"] = box->align == edit::TextAlign::Centre    ? "centro"
                           : box->align == edit::TextAlign::Right   ? "direita"
                           : box->align == edit::TextAlign::Justify ? "justificado"
                                                                    : "esquerda";
      }
    }
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

MotorResult<std::vector<engine::EditAction>> object_edit_plan(
    const Json& options, std::span<const varnosta::render::PageInfo> pages,
    std::span<const ByteView> pictures, std::span<const edit::AddedItem> added) {
  auto listed = action_list(options, "uma lista de mudanças nos objetos da página", max_tool_edits);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const Json* list = *listed;
  std::vector<engine::EditAction> edits;
  BatchItems items(added);
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto edit = object_edit((*list)[i], i, pages, pictures, items);
    if (!edit) return std::unexpected(std::move(edit.error()));
    edits.push_back(std::move(*edit));
  }
  return edits;
}

MotorResult<MotorOutput> op_objetos(const MotorRequest& request) {
  const Json& options = request.options;
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const auto& pages = (*doc)->report.pages;
  auto page = action_page(options, 0, pages.size());
  if (!page) {
    return std::unexpected(option_error_from_string(
        fmt::format("pagina: o número da página, de 1 a {}", pages.size())));
  }
  if (!(*doc)->document)
    return std::unexpected(motor_error(MotorErrorKind::Falhou, "o documento não pôde ser lido"));
  auto objects = page_objects(*(*doc)->document, *page, pages[*page]);
  if (!objects) {
    return std::unexpected(motor_error(
        MotorErrorKind::Falhou, "os objetos da página não puderam ser lidos: " + objects.error()));
  }
  return report_only(with_avisos(Json{{"pagina", *page + 1},
                                      {"largura", pages[*page].width},
                                      {"altura", pages[*page].height},
                                      {"objetos", std::move(*objects)}},
                                 *opened));
}

MotorResult<MotorOutput> op_editar_objetos(const MotorRequest& request) {
  const Json& options = request.options;
  const std::span<const ByteView> pictures =
      request.inputs.empty() ? request.inputs : request.inputs.subspan(1);
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!(*doc)->document)
    return std::unexpected(motor_error(MotorErrorKind::Falhou, "o documento não pôde ser lido"));
  const std::vector<varnosta::render::PageInfo> pages = (*doc)->report.pages;
  const std::vector<edit::AddedItem> added = edit::list_added_items(*(*doc)->document);
  auto edits = object_edit_plan(options, pages, pictures, added);
  if (!edits) return std::unexpected(std::move(edits.error()));
  // Pasted page content is copied from the document as sent: a whole page
  // (colar-pagina) or the chosen paragraphs, images and forms (colar).
  std::set<std::uint64_t> touched;
  const Json& entries = *member(options, "acoes");
  std::shared_ptr<const pdf::CosDocument> source;
  for (std::size_t i = 0; i < edits->size(); ++i) {
    const Json& entry = entries[i];
    touched.insert(entry["pagina"].get<std::uint64_t>() - 1);
    // Only a paste reads (and checked) the page it goes to.
    if (const Json* to = member(entry, "pagina_destino"); to != nullptr && string_option(entry, "tipo") == "colar")
      touched.insert(to->get<std::uint64_t>() - 1);
    engine::EditAction& e = (*edits)[i];
    engine::PasteContent* paste = e.get_if<engine::PasteContent>();
    if (auto* batch = e.get_if<engine::RunBatch>(); batch != nullptr && !batch->actions.empty())
      paste = batch->actions.front().get_if<engine::PasteContent>();
    if (paste == nullptr) continue;
    if (!source) source = std::make_shared<const pdf::CosDocument>(*(*doc)->document);
    const auto from = static_cast<std::uint64_t>(paste->objects.box[0]);
    std::expected<edit::CopiedObjects, edit::EditError> copied;
    if (string_option(entry, "tipo") == "colar") {
      std::vector<edit::ObjectKey> keys;
      const auto selection = selection_of(entry, i);
      for (const edit::SelectedObject& o : *selection) {
        if (o.kind != 0) keys.push_back({static_cast<edit::ObjectKind>(o.kind), o.index});
      }
      copied = edit::copy_selected_objects(source, from, keys);
    } else {
      copied = edit::copy_whole_page(source, from);
    }
    if (!copied) return std::unexpected(motor_error(MotorErrorKind::Edicao, copied.error().message));
    paste->objects = std::move(*copied);
  }
  const std::size_t count = edits->size();
  engine::EditAction batch =
      count == 1 ? std::move(edits->front())
                 : engine::EditAction(engine::RunBatch("Edit objects", std::move(*edits)));
  if (auto ran = run_batch_for_operation(*opened, std::move(batch)); !ran)
    return std::unexpected(std::move(ran.error()));
  auto after = find_session_document(*opened);
  if (!after) return std::unexpected(std::move(after.error()));
  // The objects of the pages changed, listed again for choosing; a page
  // whose objects cannot be listed says so.
  Json report{{"feitas", count}, {"objetos", Json::object()}};
  if ((*after)->document) {
    for (std::uint64_t p : touched) {
      if (p >= (*after)->report.pages.size()) continue;
      auto listed = page_objects(*(*after)->document, p, (*after)->report.pages[p]);
      if (listed) {
        report["objetos"][std::to_string(p + 1)] = std::move(*listed);
      } else {
        add_aviso(
            report,
            aviso(fmt::format(
                      "Os objetos da página {} não puderam ser listados de novo para escolher.",
                      p + 1),
                  listed.error()));
      }
    }
  }
  // What a deletion, a replaced image or the new words of a text box took
  // out must not stay readable in the revisions before: an unsigned file is
  // then written anew.
  bool takes_out = false;
  for (const Json& entry : entries) {
    const std::string kind = string_option(entry, "tipo");
    const std::string mode = string_option(entry, "modo");
    takes_out = takes_out || kind == "apagar" || kind == "apagar-item" ||
                (kind == "mudar-item" && member(entry, "texto") != nullptr) ||
                (kind == "imagem" && (mode == "apagar" || mode == "substituir"));
  }
  // A signed file keeps them, as its signatures cover them: the report says so.
  const bool is_signed = (*after)->signed_file;
  auto out = session_document_bytes(*opened, true, takes_out ? EarlierRevisions::Dropped : EarlierRevisions::Kept);
  if (!out) return std::unexpected(std::move(out.error()));
  if (takes_out && is_signed) {
    add_aviso(report, aviso("O que foi tirado continua nas versões anteriores do arquivo, guardadas pela "
                            "assinatura."));
  }
  return report_and_pdf(with_avisos(std::move(report), *opened), std::move(*out));
}

}  // namespace tolvanesk::motor
