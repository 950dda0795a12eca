// links: the link annotations of the document's pages, each with its page,
// its place among the page's annotations (how editar-links names it), its
// rectangle in the page's view and where it leads. The document does not
// change.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/retangulos.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "content/page_view_mapping.hpp"
#include "content/pages.hpp"
#include "engine/session_document.hpp"
#include "pdf/document.hpp"
#include "pdf/value_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;
namespace render = varnosta::render;

std::optional<std::array<double, 4>> link_rect(const pdf::CosDocument& document, const pdf::CosDictionary& link) {
  const pdf::CosObject* value = link.get("Rect");
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject rect = pdf::resolve_object(document, *value);
  const pdf::CosArray* items = rect ? rect->as_array() : nullptr;
  if (items == nullptr || items->size() != 4) return std::nullopt;
  std::array<double, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> v = pdf::resolved_is_number(document, (*items)[i]);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    n[i] = *v;
  }
  return std::array<double, 4>{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

// A rectangle of the page's space as x0 y0 x1 y1 in the page's view (from
// the top left of the page as shown), rounded to hundredths.
std::optional<std::array<double, 4>> view_rect(const render::PageInfo& p, const std::array<double, 4>& r) {
  const varnosta::content::PageViewMapping mapping{p.x0, p.y0, p.x1, p.y1, p.width, p.height,
                                                   static_cast<std::uint16_t>(p.rotation)};
  const auto a = varnosta::content::page_point_to_view(mapping, static_cast<float>(r[0]), static_cast<float>(r[1]));
  const auto b = varnosta::content::page_point_to_view(mapping, static_cast<float>(r[2]), static_cast<float>(r[3]));
  auto round = [](double v) { return std::round(v * 100) / 100; };
  const std::array<double, 4> out{round(std::min(a.first, b.first)), round(std::min(a.second, b.second)),
                                  round(std::max(a.first, b.first)), round(std::max(a.second, b.second))};
  if (!std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
  return out;
}

namespace {

// The most links one report lists.
constexpr std::size_t link_list_limit = 20000;

// Where the link leads, as the structure report read it.
Json link_target(const render::ActionInfo& target, std::uint64_t pages) {
  if (const auto* go = std::get_if<render::GoToAction>(&target)) {
    if (go->destination.page < pages) return Json{{"pagina", go->destination.page + 1}};
    return Json::object();
  }
  if (const auto* uri = std::get_if<render::UriAction>(&target)) return Json{{"endereco", uri->uri}};
  return Json::object();
}

}  // namespace

MotorResult<MotorOutput> op_links(const MotorRequest& request, const MotorServices& services) {
  const Json& options = request.options;
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto found = find_session_document(*opened);
  if (!found) return std::unexpected(std::move(found.error()));
  const engine::SessionDocument& doc = **found;
  if (!doc.document) return std::unexpected(motor_error_from_engine(engine::EngineError::not_editable(doc.parse_failure)));
  auto chosen = page_list_option(options, "paginas", document_page_count(doc));
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  std::map<std::pair<std::uint64_t, std::uint64_t>, const render::LinkInfo*> read;
  for (const render::LinkInfo& info : doc.report.links) read.emplace(std::pair(info.page_index, info.annot_index), &info);
  // The pages as readers number them (a page object the tree lists twice
  // is two pages), as the edits of comments and links take them.
  // A tree these numbers cannot follow is refused, not listed as empty.
  // A walk cut short lists the pages before the cut and says so.
  auto numbered = varnosta::annot::read_pages_as_numbered(*doc.document, services.page_list);
  if (!numbered && numbered.error().kind != varnosta::annot::AnnotationErrorKind::NoPageTree)
    return std::unexpected(motor_error(MotorErrorKind::Ilegivel, numbered.error().text()));
  const std::vector<pdf::CosObjectId> pages =
      numbered ? std::move(numbered->pages) : std::vector<pdf::CosObjectId>{};
  const varnosta::content::PageListCut page_cut =
      numbered ? numbered->cut : varnosta::content::PageListCut::None;
  Json list = Json::array();
  bool cut = false;
  for (std::uint32_t page : *chosen) {
    if (page >= pages.size() || cut) break;
    const std::vector<pdf::CosObject> entries = varnosta::annot::page_annotation_refs(*doc.document, pages[page]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const pdf::SharedObject object = pdf::resolve_object(*doc.document, entries[i]);
      const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
      if (dict == nullptr || pdf::dict_get_name(*dict, "Subtype") != std::optional<std::string_view>("Link")) continue;
      if (list.size() >= link_list_limit) {
        cut = true;
        break;
      }
      Json entry{{"pagina", page + 1}, {"indice", i}, {"editavel", entries[i].as_reference() != nullptr}};
      if (const auto rect = link_rect(*doc.document, *dict); rect && page < doc.report.pages.size()) {
        if (const auto shown = view_rect(doc.report.pages[page], *rect)) entry["retangulo"] = *shown;
      }
      const auto at = read.find(std::pair<std::uint64_t, std::uint64_t>(page, i));
      entry["destino"] = at == read.end() ? Json::object() : link_target(at->second->target, pages.size());
      list.push_back(std::move(entry));
    }
  }
  Json report{{"links", std::move(list)}};
  if (cut) report["cortados"] = true;
  if (page_cut != varnosta::content::PageListCut::None)
    add_aviso(report, aviso(paginas_nao_examinadas(pages.size()),
                            varnosta::content::page_list_cut_text(page_cut, services.page_list)));
  return report_only(with_avisos(std::move(report), *opened));
}

}  // namespace tolvanesk::motor
