// achatar: the comments and/or the form fields of every page drawn into the
// page content and taken off the pages, so that what they showed stays and
// can no longer be changed as a comment or a field. Fields and comments the
// author set not to print are drawn as the others and, in the page content,
// print: the answer says so.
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

#include <map>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;

namespace {

// The widgets the pages list, each once however often a page lists it, with
// the field each belongs to: a widget with a name is its own field, one
// without is a widget of its parent. A widget written into the list itself
// (no object of its own) is a field of its own, counted apart.
struct FieldsListed {
  std::map<pdf::CosObjectId, pdf::CosObjectId> widgets;
  std::uint64_t direct = 0;

  void add(const pdf::CosObject& entry, const pdf::CosDictionary& widget) {
    const pdf::CosObjectId* id = entry.as_reference();
    if (id == nullptr) {
      ++direct;
      return;
    }
    const pdf::CosObject* parent = widget.get("Parent");
    const pdf::CosObjectId* field =
        widget.get("T") == nullptr && parent != nullptr ? parent->as_reference() : nullptr;
    widgets.emplace(*id, field != nullptr ? *field : *id);
  }
  // The fields a widget of which is listed.
  std::uint64_t fields() const {
    pdf::CosObjectIdSet out;
    for (const auto& [widget, field] : widgets) out.insert(field);
    return out.size() + direct;
  }
  // The fields a widget of which is listed here and no longer in `later`.
  std::uint64_t fields_gone_by(const FieldsListed& later) const {
    pdf::CosObjectIdSet out;
    for (const auto& [widget, field] : widgets) {
      if (!later.widgets.contains(widget)) out.insert(field);
    }
    return out.size() + (direct > later.direct ? direct - later.direct : 0);
  }
};

// The comments the pages list, each once however often the pages list it;
// one written into a list itself (no object of its own) counted apart.
struct CommentsListed {
  pdf::CosObjectIdSet ids;
  std::uint64_t direct = 0;

  void add(const pdf::CosObject& entry) {
    if (const pdf::CosObjectId* id = entry.as_reference()) {
      ids.insert(*id);
    } else {
      ++direct;
    }
  }
  std::uint64_t count() const { return ids.size() + direct; }
  // The comments listed here and no longer in `later`.
  std::uint64_t gone_by(const CommentsListed& later) const {
    std::uint64_t gone = direct > later.direct ? direct - later.direct : 0;
    for (const pdf::CosObjectId& id : ids) {
      if (!later.ids.contains(id)) ++gone;
    }
    return gone;
  }
};

struct AnnotationCounts {
  CommentsListed comments;
  FieldsListed fields;
  // Of each, those that show on screen without the Print flag: the author
  // set them not to print. Replies, which go with what they answer undrawn,
  // are not among the comments counted so.
  FieldsListed unprinted_fields;
  CommentsListed unprinted_comments;
};

// The comments and the fields of the widgets the pages list.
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
      const bool unprinted = varnosta::content::annotation_shown(*dict) &&
                             !varnosta::content::annotation_prints(*dict);
      if (subtype == "Widget") {
        out.fields.add(entry, *dict);
        if (unprinted) out.unprinted_fields.add(entry, *dict);
      } else if (subtype != "Popup" && varnosta::annot::is_markup_subtype(subtype)) {
        out.comments.add(entry);
        const pdf::CosObject* irt = dict->get("IRT");
        const pdf::CosObject* rt = dict->get("RT");
        const bool reply = irt != nullptr && irt->as_reference() != nullptr &&
                           (rt == nullptr || !rt->is_name("Group"));
        if (unprinted && !reply) out.unprinted_comments.add(entry);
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
  const std::uint64_t comments = before.comments.gone_by(after.comments);
  const std::uint64_t fields = before.fields.fields_gone_by(after.fields);
  if (comments == 0 && fields == 0) {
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
  Json report = with_avisos(Json{{"comentarios", comments}, {"campos", fields}}, *opened);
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
  // Widgets and comments the author set not to print that were drawn into
  // the page now print with it.
  const auto tell_drawn = [&](bool chosen, std::uint64_t gone, std::string_view engine_words,
                              const char* one_kind, const char* many_kind) {
    const std::uint64_t drawn = chosen ? gone : 0;
    if (drawn == 0) return;
    const bool one = drawn == 1;
    tell(engine_words,
         fmt::format("{} {} para não sair na impressão {} na página e agora {} na impressão.",
                     counted(drawn, one_kind, many_kind), one ? "marcado" : "marcados",
                     one ? "foi desenhado" : "foram desenhados", one ? "sai" : "saem"));
  };
  tell_drawn(plan->form_fields, before.unprinted_fields.fields_gone_by(after.unprinted_fields),
             "widget(s) set not to print were drawn into the page", "campo", "campos");
  tell_drawn(plan->comments, before.unprinted_comments.gone_by(after.unprinted_comments),
             "comment(s) set not to print were drawn into the page", "comentário", "comentários");
  // Hidden ones, those with no appearance to draw (a field with a value and
  // none) and those whose layers cannot go with them stay as they were.
  const std::uint64_t left_comments = plan->comments ? after.comments.count() : 0;
  const std::uint64_t left_widgets = plan->form_fields ? after.fields.fields() : 0;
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
