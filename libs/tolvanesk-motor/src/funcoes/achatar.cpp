// achatar: the comments and/or the form fields of every page drawn into the
// page content and taken off the pages, so that what they showed stays and
// can no longer be changed as a comment or a field. Fields and comments the
// author set not to print stay as they are: in the page content they would
// print.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include "annot/comment_access.hpp"
#include "annot/info.hpp"
#include "content/annotation_appearance.hpp"
#include "content/pages.hpp"
#include "engine/session_document.hpp"
#include "pdf/document.hpp"

#include <fmt/format.h>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;

namespace {

struct AnnotationCounts {
  std::uint64_t comments = 0;
  std::uint64_t widgets = 0;
  // Of each, those that show on screen without the Print flag: the author
  // set them not to print, and flattening leaves them as they are.
  std::uint64_t unprinted_comments = 0;
  std::uint64_t unprinted_widgets = 0;
};

// Whether the annotation shows on screen without the Print flag; a reply
// (IRT, unless RT is Group) stays or goes with the comment it answers, and
// so is weighed by that comment, 64 replies up at most.
bool unprinted_annotation(const pdf::CosDocument& d, const pdf::CosDictionary& annotation) {
  const pdf::CosDictionary* dict = &annotation;
  pdf::SharedObject holder;
  for (int step = 0; step < 64; ++step) {
    const pdf::CosObject* irt = dict->get("IRT");
    const pdf::CosObject* rt = dict->get("RT");
    if (irt == nullptr || irt->as_reference() == nullptr || (rt != nullptr && rt->is_name("Group")))
      break;
    pdf::SharedObject target = pdf::resolve_object(d, *irt);
    const pdf::CosDictionary* next = target ? target->dictionary_or_stream_dict() : nullptr;
    if (next == nullptr) break;
    holder = std::move(target);
    dict = next;
  }
  return varnosta::content::annotation_shown(*dict) && !varnosta::content::annotation_prints(*dict);
}

// The comments and the field widgets the pages list.
AnnotationCounts count_annotations(const engine::SessionDocument& document) {
  AnnotationCounts out;
  if (!document.document) return out;
  const pdf::CosDocument& d = *document.document;
  for (const pdf::CosObjectId& page : varnosta::content::list_page_ids(d)) {
    for (const pdf::CosObject& entry : varnosta::annot::page_annotation_refs(d, page)) {
      const pdf::SharedObject object = pdf::resolve_object(d, entry);
      const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
      if (dict == nullptr) continue;
      const std::string_view subtype = pdf::dict_get_name(*dict, "Subtype").value_or("");
      if (subtype == "Widget") {
        ++out.widgets;
        if (varnosta::content::annotation_shown(*dict) &&
            !varnosta::content::annotation_prints(*dict)) {
          ++out.unprinted_widgets;
        }
      } else if (subtype != "Popup" && varnosta::annot::is_markup_subtype(subtype)) {
        ++out.comments;
        if (unprinted_annotation(d, *dict)) ++out.unprinted_comments;
      }
    }
  }
  return out;
}

}  // namespace

MotorResult<engine::Flatten> flatten_plan(const Json& options) {
  engine::Flatten flatten;
  flatten.comments = bool_option(options, "comentarios", true);
  flatten.form_fields = bool_option(options, "campos", true);
  if (!flatten.comments && !flatten.form_fields) {
    return std::unexpected(option_error("comentarios: escolha achatar os comentários, os campos ou os dois"));
  }
  return flatten;
}

MotorResult<MotorOutput> op_achatar(const MotorRequest& request) {
  const Json& options = request.options;
  auto plan = flatten_plan(options);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const AnnotationCounts before = count_annotations(**doc);
  const pdf::CosObjectIdSet rights =
      (*doc)->document ? usage_rights_signatures(*(*doc)->document) : pdf::CosObjectIdSet{};
  if (auto ran = run_batch_for_operation(*opened, *plan); !ran) return std::unexpected(std::move(ran.error()));
  doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const AnnotationCounts after = count_annotations(**doc);
  const std::uint64_t comments = before.comments > after.comments ? before.comments - after.comments : 0;
  const std::uint64_t widgets = before.widgets > after.widgets ? before.widgets - after.widgets : 0;
  // Fields and comments the author set not to print stay as they are.
  const std::uint64_t unprinted = plan->form_fields ? after.unprinted_widgets : 0;
  const std::uint64_t unprinted_comments = plan->comments ? after.unprinted_comments : 0;
  if (comments == 0 && widgets == 0 && unprinted + unprinted_comments > 0) {
    const bool one = unprinted + unprinted_comments == 1;
    const auto the = [](std::uint64_t n, const char* one_name, const char* many) {
      return n == 1 ? fmt::format("o {}", one_name) : fmt::format("os {} {}", n, many);
    };
    const std::string what = unprinted > 0 && unprinted_comments > 0
                                 ? the(unprinted, "campo", "campos") + " e " +
                                       the(unprinted_comments, "comentário", "comentários")
                             : unprinted > 0 ? the(unprinted, "campo", "campos")
                                             : the(unprinted_comments, "comentário", "comentários");
    return std::unexpected(motor_error(
        MotorErrorKind::Nada,
        fmt::format("{} do documento {} para não sair na impressão: {}, {} na impressão", what,
                    one ? "está marcado" : "estão marcados", one ? "achatado" : "achatados",
                    one ? "sairia" : "sairiam")));
  }
  if (comments == 0 && widgets == 0) {
    return std::unexpected(motor_error(
        MotorErrorKind::Nada, plan->comments && plan->form_fields ? "não há comentários nem campos visíveis para achatar"
                              : plan->comments                    ? "não há comentários visíveis para achatar"
                                                                  : "não há campos visíveis para achatar"));
  }
  // What was flattened would live on as it was, fields and values, comments
  // and their texts, in the revisions an incremental update leaves before
  // it, and so would the XFA data the flattening took out: the file is
  // written whole. A signed file keeps its revisions, which its signatures
  // cover, and says so.
  auto bytes = bytes_after_removal(*opened, rights);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  Json report = with_avisos(Json{{"comentarios", comments}, {"campos", widgets}}, *opened);
  if (bytes->earlier_kept) {
    add_aviso(report, aviso("O que foi achatado continua, como estava, nas versões anteriores do "
                            "arquivo, guardadas "
                            "pela assinatura."));
  }
  const auto counted = [](std::uint64_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
  };
  // The engine's note on a kind of annotation left on the pages, given
  // the sentence that says it here; added when the engine left none.
  const auto tell = [&](std::string_view engine_words, std::string texto) {
    if (auto avisos = report.find("avisos"); avisos != report.end() && avisos->is_array()) {
      for (Json& a : *avisos) {
        const auto mensagem = a.find("mensagem");
        if (mensagem != a.end() && mensagem->is_string() &&
            mensagem->get<std::string>().find(engine_words) != std::string::npos) {
          a["texto"] = std::move(texto);
          return;
        }
      }
    }
    add_aviso(report, aviso(std::move(texto)));
  };
  // Widgets and comments the author set not to print stay as they were:
  // drawn into the page they would print.
  const auto tell_unprinted = [&](std::string_view engine_words, std::uint64_t n,
                                  const char* one_name, const char* many) {
    if (n == 0) return;
    const bool one = n == 1;
    tell(engine_words, fmt::format("{} {} para não sair na impressão {}: {}, {} na impressão.",
                                   counted(n, one_name, many), one ? "marcado" : "marcados",
                                   one ? "ficou como estava" : "ficaram como estavam",
                                   one ? "achatado" : "achatados", one ? "sairia" : "sairiam"));
  };
  tell_unprinted("set not to print stay as fields", unprinted, "campo", "campos");
  tell_unprinted("set not to print stay as comments", unprinted_comments, "comentário",
                 "comentários");
  // Hidden ones, those with no appearance to draw (a field with a value and
  // none) and those whose layers cannot go with them stay as they were.
  const std::uint64_t left_comments = plan->comments ? after.comments - unprinted_comments : 0;
  const std::uint64_t left_widgets = plan->form_fields ? after.widgets - unprinted : 0;
  if (left_comments + left_widgets > 0) {
    const std::string what = left_comments > 0 && left_widgets > 0
                                 ? counted(left_comments, "comentário", "comentários") + " e " +
                                       counted(left_widgets, "campo", "campos")
                             : left_comments > 0 ? counted(left_comments, "comentário", "comentários")
                                                 : counted(left_widgets, "campo", "campos");
    const bool one = left_comments + left_widgets == 1;
    std::string texto = fmt::format("{} {}: {} {}, sem aparência para desenhar ou em camadas que o achatamento "
                                    "não leva.",
                                    what, one ? "ficou como estava" : "ficaram como estavam", one ? "está" : "estão",
                                    one ? "oculto" : "ocultos");
    // The engine's own note on what it could not draw says part of this:
    // one note, with the engine's words and the whole count.
    tell("chosen for flattening could not be drawn", std::move(texto));
  }
  return report_and_pdf(std::move(report), std::move(bytes->bytes));
}

}  // namespace tolvanesk::motor
