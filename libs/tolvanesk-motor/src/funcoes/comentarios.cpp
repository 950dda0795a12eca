// comentarios: the comments of the document's pages, whoever made them,
// each with its page, its place among the page's annotations (how
// editar-comentarios names it), its kind, text, author, rectangle in the
// page's view, whether it is locked and the comment it answers (its place
// and its page, which may be another). The document does not change.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/retangulos.hpp"
#include "funcoes/sessao.hpp"

#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/comment_ties.hpp"
#include "annot/draw.hpp"
#include "annot/info.hpp"
#include "content/pages.hpp"
#include "engine/session_document.hpp"
#include "pdf/document.hpp"

#include <map>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;
namespace annot = varnosta::annot;

namespace {

// The most comments one report lists.
constexpr std::size_t comment_list_limit = 20000;

constexpr std::int64_t locked_flag = 128;

// Whether the object IRT names is a comment the list gives.
bool is_listed_comment(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  return dict != nullptr && annot::is_markup_dict(*dict);
}

// A note's icon by the list's name: Note when it names none, as readers
// draw it; nothing for a name of no icon the engine draws.
std::optional<std::string_view> note_icon(const pdf::CosDictionary& dict) {
  const std::string_view name = pdf::dict_get_name(dict, "Name").value_or("Note");
  for (std::uint8_t i = 0; i < note_icon_names.size(); ++i) {
    if (annot::icon_name(i) == name) return note_icon_names[i];
  }
  return std::nullopt;
}

}  // namespace

bool border_colour_shows(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  return annot::read_callout_points(document, dict).has_value() ||
         annot::cloudy_border_effect(dict).first || annot::border_width(dict) > 0;
}

MotorResult<MotorOutput> op_comentarios(const MotorRequest& request,
                                        const MotorServices& services) {
  const Json& options = request.options;
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto found = find_session_document(*opened);
  if (!found) return std::unexpected(std::move(found.error()));
  const engine::SessionDocument& doc = **found;
  if (!doc.document)
    return std::unexpected(
        motor_error_from_engine(engine::EngineError::not_editable(doc.parse_failure)));
  auto chosen = page_list_option(options, "paginas", document_page_count(doc));
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // The pages as readers number them (a page object the tree lists twice
  // is two pages), as the edits of comments and links take them.
  // A tree these numbers cannot follow is refused, not listed as empty.
  // A walk cut short lists the pages before the cut and says so.
  auto numbered = annot::read_pages_as_numbered(*doc.document, services.page_list);
  if (!numbered && numbered.error().kind != annot::AnnotationErrorKind::NoPageTree)
    return std::unexpected(motor_error(MotorErrorKind::Ilegivel, numbered.error().text()));
  const std::vector<pdf::CosObjectId> pages =
      numbered ? std::move(numbered->pages) : std::vector<pdf::CosObjectId>{};
  const varnosta::content::PageListCut page_cut =
      numbered ? numbered->cut : varnosta::content::PageListCut::None;
  // Where every annotation is first listed, for an answer whose comment is
  // on another page; read once, when the first such answer comes.
  std::optional<annot::AnnotationPositions> everywhere;
  Json list = Json::array();
  bool cut = false;
  for (std::uint32_t page : *chosen) {
    if (page >= pages.size() || cut) break;
    const std::vector<pdf::CosObject> entries =
        annot::page_annotation_refs(*doc.document, pages[page]);
    // An answer names the comment it answers by its place on its page: this
    // page when it lists that comment, else the first page that does.
    std::map<pdf::CosObjectId, std::size_t> places;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (const pdf::CosObjectId* ref = entries[i].as_reference()) places.emplace(*ref, i);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const pdf::SharedObject object = pdf::resolve_object(*doc.document, entries[i]);
      const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
      const std::optional<std::string_view> subtype =
          dict ? pdf::dict_get_name(*dict, "Subtype") : std::nullopt;
      if (!subtype || !annot::is_markup_subtype(*subtype)) continue;
      if (list.size() >= comment_list_limit) {
        cut = true;
        break;
      }
      Json entry{{"pagina", page + 1}, {"indice", i}, {"tipo", std::string(*subtype)}};
      entry["conteudo"] =
          annot::read_annotation_text(*doc.document, *dict, "Contents").value_or("");
      entry["autor"] = annot::read_annotation_text(*doc.document, *dict, "T").value_or("");
      entry["assunto"] = annot::read_annotation_text(*doc.document, *dict, "Subj").value_or("");
      if (annot::is_fillable_subtype(*subtype)) {
        entry["preenchido"] =
            annot::read_colour_entry(*dict, *subtype == "FreeText" ? "C" : "IC").is_colour();
      }
      if (*subtype == "Text") {
        if (const auto icon = note_icon(*dict)) entry["icone"] = std::string(*icon);
      } else if (*subtype == "FreeText") {
        entry["chamada"] = annot::read_callout_points(*doc.document, *dict).has_value();
        entry["borda"] = border_colour_shows(*doc.document, *dict);
      }
      if (const auto rect = link_rect(*doc.document, *dict);
          rect && page < doc.report.pages.size()) {
        if (const auto shown = view_rect(doc.report.pages[page], *rect)) entry["retangulo"] = *shown;
      }
      entry["travado"] = (annot::read_annotation_flags(*doc.document, *dict) & locked_flag) != 0;
      // A group member (RT Group) is part of the comment IRT names, no answer.
      const auto answers =
          annot::is_group_member(*dict) ? std::nullopt : pdf::dict_get_reference(*dict, "IRT");
      const auto target = answers ? std::optional(annot::resolve_reference_chain(*doc.document, *answers))
                                  : std::nullopt;
      if (target && is_listed_comment(*doc.document, *target)) {
        std::optional<annot::AnnotationKey> parent;
        if (const auto at = places.find(*answers); at != places.end()) {
          parent = annot::AnnotationKey{page, at->second};
        } else {
          if (!everywhere) everywhere = annot::annotation_positions(*doc.document, pages);
          if (const auto first = everywhere->find(*target); first != everywhere->end()) parent = first->second;
        }
        if (parent) {
          entry["responde"] = parent->second;
          entry["responde_pagina"] = parent->first + 1;
        }
      }
      list.push_back(std::move(entry));
    }
  }
  Json report{{"comentarios", std::move(list)}};
  if (cut) report["cortados"] = true;
  if (page_cut != varnosta::content::PageListCut::None)
    add_aviso(report, aviso(paginas_nao_examinadas(pages.size()),
                            varnosta::content::page_list_cut_text(page_cut, services.page_list)));
  return report_only(with_avisos(std::move(report), *opened));
}

}  // namespace tolvanesk::motor
