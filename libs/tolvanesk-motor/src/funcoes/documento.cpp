// The operations on documents: page marks, page organisation, merging, the
// privacy operations and the text-block operations, each over a fresh
// engine session of its own.
#include "funcoes/operacoes.hpp"

#include "funcoes/avisos.hpp"
#include "funcoes/marcas.hpp"
#include "base/timed_step.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/organizar.hpp"
#include "funcoes/padroes/busca.hpp"
#include "funcoes/partes.hpp"
#include "funcoes/proteger.hpp"
#include "funcoes/sessao.hpp"
#include "funcoes/tarjar.hpp"
#include "funcoes/texto.hpp"
#include "funcoes/utilidades.hpp"

#include "annot/comment_access.hpp"
#include "annot/info.hpp"
#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "edit/place.hpp"
#include "engine/apply_batch.hpp"
#include "engine/commit_batch.hpp"
#include "engine/edit_permissions.hpp"
#include "engine/rewrite_document.hpp"
#include "engine/session_document.hpp"
#include "engine/signed_document.hpp"
#include "engine/source_to_pdf.hpp"
#include "engine/xfa_removal.hpp"
#include "organize/attachments.hpp"
#include "organize/merge_documents.hpp"
#include "organize/page_boxes.hpp"
#include "organize/page_labels.hpp"
#include "organize/page_tree.hpp"
#include "pdf/open_document.hpp"
#include "pdf/page_tree_walk.hpp"
#include "redact/hidden_info.hpp"
#include "redact/remaining_words.hpp"
#include "redact/shown_glyphs.hpp"
#include "render/extraction_pool.hpp"
#include "render/extraction_session.hpp"
#include "render/search_text.hpp"
#include "xfa/layout_record.hpp"
#include "xfa/xfa_kind.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;

namespace {

#define MOTOR_TRY(var, expr)                                  \
  auto var = (expr);                                          \
  if (!var) return std::unexpected(std::move(var.error()))

engine::PageList page_list(std::span<const std::uint32_t> pages) { return engine::PageList(pages.begin(), pages.end()); }

ByteView input(const MotorRequest& r, std::size_t i) { return i < r.inputs.size() ? r.inputs[i] : ByteView{}; }

varnosta::edit::Colour colour_of(const Colour& c) { return {c.r, c.g, c.b}; }

// The displayed width over height of a PDF picture's first page, opened in a
// session of its own.
PdfAspect pdf_picture_aspect() {
  return [](ByteView pdf, const std::string& name) -> MotorResult<std::optional<double>> {
    MOTOR_TRY(opened, open_input_document(pdf, name));
    MOTOR_TRY(doc, find_session_document(*opened));
    if (document_page_count(**doc) == 0 || (*doc)->report.pages.empty()) return std::optional<double>();
    const auto [w, h] = document_page_size(**doc, 0);
    return std::optional<double>(static_cast<double>(w) / std::max(static_cast<double>(h), 0.001));
  };
}

}  // namespace

// ---- page marks ----

MotorResult<MotorOutput> op_marcas(const MotorRequest& request) {
  const Json& options = request.options;
  MOTOR_TRY(opened, open_request_input(request, 0, string_option(options, "nome")));
  MOTOR_TRY(doc, find_session_document(*opened));
  const std::uint32_t total = document_page_count(**doc);
  MOTOR_TRY(pages, page_list_option(options, "paginas", total));
  const bool replace = bool_option(options, "substituir", true);
  MOTOR_TRY(header, marcas_stamp_texts(options, "cabecalho"));
  MOTOR_TRY(footer, marcas_stamp_texts(options, "rodape"));
  std::vector<std::string> done;
  // The nesting the header and footer leave on the pages, which the
  // watermark placed right after them takes instead of reading it again.
  const auto nesting = std::make_shared<varnosta::edit::PlacedNestings>();
  std::array<std::string, 6> texts = {(*header)[0], (*header)[1], (*header)[2], (*footer)[0], (*footer)[1], (*footer)[2]};
  if (std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return !is_blank(t); })) {
    MOTOR_TRY(settings, header_footer_settings(options));
    engine::SetHeaderFooter action;
    action.pages = page_list(*pages);
    varnosta::edit::HeaderFooterSettings& hf = action.header_footer;
    hf.header = {texts[0], texts[1], texts[2]};
    hf.footer = {texts[3], texts[4], texts[5]};
    hf.font_size = settings->size;
    hf.header_margin = settings->margins[0];
    hf.footer_margin = settings->margins[1];
    hf.left_margin = settings->margins[2];
    hf.right_margin = settings->margins[3];
    hf.shrink_content = settings->shrink;
    hf.colour = colour_of(settings->colour);
    hf.first_page_number = settings->start;
    hf.underline = false;
    hf.font_family = settings->font;
    action.update = replace;
    action.left_nesting = nesting;
    MOTOR_TRY(ran, run_batch_for_operation(*opened, std::move(action)));
    done.emplace_back(mark_kind_name(0));
  }
  const PdfAspect aspect = pdf_picture_aspect();
  if (const Json* mark = member(options, "marca_dagua"); mark != nullptr && mark->is_object()) {
    MOTOR_TRY(plan, watermark_settings(*mark, request.inputs, aspect));
    if (*plan) {
      const WatermarkPlan& w = **plan;
      const auto watermark_action = [&](std::span<const std::uint32_t> group, double offset_x, double offset_y) {
        engine::SetWatermark action;
        action.pages = page_list(group);
        varnosta::edit::WatermarkSettings& settings = action.watermark;
        if (!w.picture) settings.text = w.text;
        settings.picture_scale = w.picture ? w.picture->scale : 0.5;
        settings.font_size = w.picture ? 0 : w.font_size;
        settings.colour = w.picture ? varnosta::edit::Colour{0.6, 0.6, 0.6} : colour_of(w.colour);
        settings.opacity = w.opacity;
        settings.rotation = w.rotation;
        settings.offset_x = offset_x;
        settings.offset_y = offset_y;
        settings.behind = w.behind;
        if (w.picture) action.file = engine::StampSource{w.picture->name, w.picture->bytes, 0};
        action.update = replace;
        action.known_nesting = nesting;
        return action;
      };
      if (w.picture) {
        MOTOR_TRY(now, find_session_document(*opened));
        for (const PageGroup& g : group_pages_by_size(*w.picture, *pages, [&](std::uint32_t p) {
               return document_page_size(**now, p);
             })) {
          MOTOR_TRY(ran, run_batch_for_operation(*opened, watermark_action(g.pages, g.offset_x, g.offset_y)));
        }
      } else {
        MOTOR_TRY(ran, run_batch_for_operation(*opened, watermark_action(*pages, 0, 0)));
      }
      done.emplace_back(mark_kind_name(1));
    }
  }
  if (const Json* mark = member(options, "fundo"); mark != nullptr && mark->is_object()) {
    MOTOR_TRY(plan, background_settings(*mark, request.inputs, aspect));
    const auto background_action = [&](std::span<const std::uint32_t> group, double offset_x, double offset_y) {
      engine::SetBackground action;
      action.pages = page_list(group);
      varnosta::edit::BackgroundSettings& settings = action.background;
      settings.colour = colour_of(plan->colour);
      settings.opacity = plan->opacity;
      settings.picture_scale = plan->picture ? plan->picture->scale : 1.0;
      settings.offset_x = offset_x;
      settings.offset_y = offset_y;
      settings.neutralise_backdrop = true;
      if (plan->picture) action.file = engine::StampSource{plan->picture->name, plan->picture->bytes, 0};
      action.update = replace;
      return action;
    };
    if (plan->picture) {
      MOTOR_TRY(now, find_session_document(*opened));
      for (const PageGroup& g : group_pages_by_size(*plan->picture, *pages, [&](std::uint32_t p) {
             return document_page_size(**now, p);
           })) {
        MOTOR_TRY(ran, run_batch_for_operation(*opened, background_action(g.pages, g.offset_x, g.offset_y)));
      }
    } else {
      MOTOR_TRY(ran, run_batch_for_operation(*opened, background_action(*pages, 0, 0)));
    }
    done.emplace_back(mark_kind_name(2));
  }
  if (done.empty()) {
    return std::unexpected(motor_error(
        MotorErrorKind::Nada, "nada para pôr: escreva um cabeçalho, um rodapé, uma marca d'água ou escolha um fundo"));
  }
  MOTOR_TRY(bytes, session_document_bytes(*opened));
  return report_and_pdf(
      with_avisos(Json{{"feitas", done}, {"paginas", pages->size()}, {"total", total}}, *opened),
      std::move(*bytes), *opened);
}

MotorResult<MotorOutput> op_tirar_marcas(const MotorRequest& request) {
  const Json& options = request.options;
  MOTOR_TRY(opened, open_request_input(request, 0, string_option(options, "nome")));
  MOTOR_TRY(doc, find_session_document(*opened));
  MOTOR_TRY(kinds, tirar_marcas_kinds(options));
  static constexpr engine::PlacedMarkKind engine_kinds[] = {
      engine::PlacedMarkKind::HeaderFooter, engine::PlacedMarkKind::Watermark, engine::PlacedMarkKind::Background};
  std::vector<std::string> removed;
  for (std::uint8_t k : *kinds) {
    // A removal that fails, as when the document has no mark of the kind,
    // is skipped.
    if (run_batch_for_operation(*opened, engine::RemovePlacedMarks{engine_kinds[k]})) {
      removed.emplace_back(mark_kind_name(k));
    }
  }
  MOTOR_TRY(bytes, session_document_bytes(*opened));
  const ByteView sent = input(request, 0);
  if (std::equal(bytes->begin(), bytes->end(), sent.begin(), sent.end())) {
    return std::unexpected(
        motor_error(MotorErrorKind::Nada, "este PDF não tem cabeçalho, rodapé, marca d'água ou fundo marcados"));
  }
  return report_and_pdf(with_avisos(Json{{"tiradas", removed}}, *opened), std::move(*bytes));
}

// ---- page organisation ----

namespace {

// The page tree's notes of the document as it was sent: the edit writes
// the tree anew, sound.
std::vector<Json> sent_page_tree_avisos(const engine::SessionDocument& document) {
  return document.document ? page_tree_avisos(*document.document, "") : std::vector<Json>{};
}

Json with_page_tree_avisos(Json report, std::vector<Json> tree) {
  for (Json& entry : tree) add_aviso(report, std::move(entry));
  return report;
}

}  // namespace

MotorResult<MotorOutput> op_inverter(const MotorRequest& request) {
  MOTOR_TRY(opened, open_request_input(request, 0, string_option(request.options, "nome")));
  MOTOR_TRY(doc, find_session_document(*opened));
  MOTOR_TRY(pages, inverter_pages(request.options, document_page_count(**doc)));
  std::vector<Json> tree = sent_page_tree_avisos(**doc);
  MOTOR_TRY(ran, run_batch_for_operation(*opened, engine::ReversePages{page_list(*pages)}));
  MOTOR_TRY(bytes, session_document_bytes(*opened));
  return report_and_pdf(
      with_page_tree_avisos(with_avisos(Json{{"paginas", pages->size()}}, *opened),
                            std::move(tree)),
      std::move(*bytes));
}

MotorResult<MotorOutput> op_substituir(const MotorRequest& request) {
  MOTOR_TRY(opened, open_request_input(request, 0, string_option(request.options, "nome")));
  MOTOR_TRY(doc, find_session_document(*opened));
  const std::uint32_t n = document_page_count(**doc);
  std::uint32_t m = 0;
  {
    MOTOR_TRY(other, open_request_input(request, 1, "outro.pdf"));
    MOTOR_TRY(other_doc, find_session_document(*other));
    m = document_page_count(**other_doc);
  }
  MOTOR_TRY(plan, substituir_plan(request.options, n, m));
  std::vector<Json> tree = sent_page_tree_avisos(**doc);
  const ByteView source = input(request, 1);
  engine::ReplacePages action;
  action.pages = page_list(plan->targets);
  action.source_name = plan->source_name;
  action.source = std::make_shared<const varnosta::pdf::ByteBuffer>(source.begin(), source.end());
  action.source_pages = page_list(plan->sources);
  MOTOR_TRY(ran, run_batch_for_operation(*opened, std::move(action)));
  MOTOR_TRY(bytes, session_document_bytes(*opened));
  return report_and_pdf(
      with_page_tree_avisos(with_avisos(Json{{"trocadas", plan->targets.size()}}, *opened),
                            std::move(tree)),
      std::move(*bytes));
}

MotorResult<MotorOutput> op_rotulos(const MotorRequest& request) {
  MOTOR_TRY(opened, open_request_input(request, 0, string_option(request.options, "nome")));
  MOTOR_TRY(doc, find_session_document(*opened));
  MOTOR_TRY(plan, rotulos_plan(request.options, document_page_count(**doc)));
  std::vector<Json> tree = sent_page_tree_avisos(**doc);
  engine::NumberPages range;
  range.prefix = plan->prefix;
  range.first_page = plan->first;
  range.last_page = plan->last;
  range.first_number = plan->start;
  range.style = static_cast<varnosta::organize::PageLabelStyle>(plan->style);
  MOTOR_TRY(ran, run_batch_for_operation(*opened, std::move(range)));
  MOTOR_TRY(bytes, session_document_bytes(*opened));
  return report_and_pdf(
      with_page_tree_avisos(with_avisos(Json{{"ate", plan->last + std::uint64_t{1}},
                                             {"de", plan->first + std::uint64_t{1}}},
                                        *opened),
                            std::move(tree)),
      std::move(*bytes));
}

MotorResult<MotorOutput> op_caixa(const MotorRequest& request) {
  MOTOR_TRY(opened, open_request_input(request, 0, string_option(request.options, "nome")));
  MOTOR_TRY(doc, find_session_document(*opened));
  MOTOR_TRY(plan, caixa_plan(request.options, document_page_count(**doc)));
  std::vector<Json> tree = sent_page_tree_avisos(**doc);
  engine::SetPageBoxes action;
  action.pages = page_list(plan->pages);
  action.box = static_cast<varnosta::organize::PageBoxKind>(plan->box);
  action.change.kind = plan->mode == 0 ? varnosta::organize::BoxChange::Kind::Remove
                                       : varnosta::organize::BoxChange::Kind::Margins;
  action.change.values = plan->margins;
  MOTOR_TRY(ran, run_batch_for_operation(*opened, std::move(action)));
  MOTOR_TRY(bytes, session_document_bytes(*opened));
  return report_and_pdf(
      with_page_tree_avisos(with_avisos(Json{{"paginas", plan->pages.size()}}, *opened),
                            std::move(tree)),
      std::move(*bytes));
}

// ---- merging ----

namespace {

// A dynamic XFA form that was never laid out has only a placeholder page:
// merged as it is, it would give that page with no fields.
bool needs_layout(const varnosta::pdf::CosDocument& source) {
  const std::optional<varnosta::xfa::XfaKind> kind = varnosta::xfa::is_dynamic_xfa_form(source);
  return kind && kind->needs_rendering && !varnosta::xfa::read_layout_record(source);
}

// The input laid out as opening lays out a dynamic form, its notes added to
// the report; a form that cannot be laid out is refused with the note.
MotorResult<varnosta::pdf::SharedBuffer> laid_out_input(varnosta::pdf::SharedBuffer bytes, const std::string& name,
                                                        Json& report) {
  MOTOR_TRY(opened, open_shared_input_document(std::move(bytes), name));
  MOTOR_TRY(doc, find_session_document(*opened));
  if (std::optional<std::string> failed = layout_failure_note(*opened)) {
    return std::unexpected(motor_error(MotorErrorKind::Edicao, fmt::format("{}: {}", name, *failed)));
  }
  add_document_avisos(report, *opened);
  return current_document_bytes(**doc);
}

// The input as the single-file edits open it: a page tree that lists a
// node again rebuilt as they rebuild it. What the opening repaired is told
// by the file's name.
MotorResult<varnosta::pdf::SharedBuffer> repaired_input(varnosta::pdf::SharedBuffer bytes, const std::string& name,
                                                        std::vector<Json>& told) {
  MOTOR_TRY(opened, open_shared_input_document(std::move(bytes), name));
  MOTOR_TRY(doc, find_session_document(*opened));
  Json report = Json::object();
  add_document_avisos(report, *opened);
  for (const Json& entry : report.value("avisos", Json::array())) {
    told.push_back(aviso(fmt::format("{}: {}", name, entry.value("texto", "")),
                         fmt::format("{}: {}", name, entry.value("mensagem", ""))));
  }
  return current_document_bytes(**doc);
}

}  // namespace

MotorResult<MotorOutput> op_juntar(const MotorRequest& request) {
  namespace organize = varnosta::organize;
  const std::vector<MergePart> parts = merge_parts(request.options, request.inputs.size());
  engine::EngineSession session = engine::session_new();
  std::vector<varnosta::pdf::CosDocument> sources;
  Json notes = Json::object();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const varnosta::pdf::SharedBuffer bytes = request_input_buffer(request, i);
    // Only the opening is timed: the layout below opens through the session,
    // which times its own.
    auto source = [&] {
      const base::TimedStep fase("abrir");
      return engine::open_source_pdf(parts[i].name, bytes, std::nullopt);
    }();
    if (!source) return std::unexpected(motor_error_from_engine(std::move(source.error())));
    if (needs_layout(*source)) {
      MOTOR_TRY(laid, laid_out_input(bytes, parts[i].name, notes));
      source = engine::open_source_pdf(parts[i].name, *laid, std::nullopt);
      if (!source) return std::unexpected(motor_error_from_engine(std::move(source.error())));
    }
    sources.push_back(std::move(*source));
  }
  std::vector<organize::MergeInput> inputs;
  std::vector<Json> tree_notes;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A page tree that cannot be read refuses the merge, named by its file,
    // unless the opening of the single-file edits rebuilds it.
    auto tree = organize::read_page_tree(sources[i]);
    if (!tree) {
      std::vector<Json> repair_notes;
      if (auto repaired = repaired_input(request_input_buffer(request, i), parts[i].name, repair_notes)) {
        auto source = engine::open_source_pdf(parts[i].name, *repaired, std::nullopt);
        if (source && organize::read_page_tree(*source)) {
          sources[i] = std::move(*source);
          tree = organize::read_page_tree(sources[i]);
          for (Json& entry : repair_notes) tree_notes.push_back(std::move(entry));
        }
      }
    }
    if (!tree) {
      return std::unexpected(
          motor_error(MotorErrorKind::Edicao,
                      fmt::format("{}: {}", parts[i].name,
                                  engine::engine_error_message(
                                      engine::EngineError::organize(std::move(tree.error()))))));
    }
    // A file whose page tree names pages the object layer could not read
    // would come in with none of them.
    if (tree->pages.empty()) {
      if (std::optional<std::string> cause = varnosta::pdf::unread_page_tree_object(sources[i])) {
        return std::unexpected(
            motor_error(MotorErrorKind::Ilegivel,
                        fmt::format("{}: the document has no pages: {}", parts[i].name, *cause)));
      }
    }
    // What reading the file repaired, as the other edits tell it, named by
    // its file.
    for (const std::string& notice : sources[i].notices()) {
      tree_notes.push_back(aviso(fmt::format("{}: {}", parts[i].name, aviso_texto(notice)),
                                 fmt::format("{}: {}", parts[i].name, notice)));
    }
    for (Json& entry : page_tree_avisos(sources[i], parts[i].name))
      tree_notes.push_back(std::move(entry));
    organize::MergeInput merge_input{parts[i].name, &sources[i], std::nullopt};
    if (parts[i].range) {
      const auto pages =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(tree->pages.size(), 0xFFFFFFFFu));
      MOTOR_TRY(selected, merge_part_pages(parts[i], pages));
      merge_input.pages.emplace(selected->begin(), selected->end());
    }
    inputs.push_back(std::move(merge_input));
  }
  auto merged = organize::import_pages_carrying(inputs);
  if (!merged) return std::unexpected(motor_error_from_engine(engine::EngineError::organize(std::move(merged.error()))));
  // What a file's pages reached and could not read came as nothing.
  std::vector<Json> unread_notes;
  for (const organize::MergeResult::UnreadInput& input : merged->unread) {
    MOTOR_TRY(told, unread_copy_avisos(input.unread, input.name));
    for (Json& entry : *told) unread_notes.push_back(std::move(entry));
  }
  // The fields of each file call the functions its own scripts define.
  // Those scripts come as they are: a field they name that the merge
  // renamed is told.
  std::vector<Json> script_notes;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const organize::MergeInput& merge_input = inputs[i];
    if (merge_input.pages && merge_input.pages->empty()) continue;
    if (auto carried = organize::carry_document_scripts(merged->document, *merge_input.document); !carried) {
      return std::unexpected(motor_error_from_engine(engine::EngineError::organize(std::move(carried.error()))));
    }
    const std::vector<std::string> named =
        i < merged->renamed_by_input.size()
            ? organize::renamed_fields_in_document_scripts(*merge_input.document, merged->renamed_by_input[i])
            : std::vector<std::string>{};
    if (named.empty()) continue;
    std::string list;
    for (const std::string& name : named) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", name);
    script_notes.push_back(aviso(
        fmt::format("{}: os scripts do documento chamam pelo nome antigo campos que a junção renomeou ({}); eles "
                    "vieram como estavam e, no arquivo juntado, alcançam os campos de outro arquivo com esses nomes",
                    parts[i].name, list),
        fmt::format("{}: its document scripts name fields the merge renamed by their old names ({}); they came as "
                    "they were and, in the joined file, reach another file's fields of those names",
                    parts[i].name, list)));
  }
  std::vector<std::string> left_out;
  std::optional<base::TimedStep> gravar(std::in_place, "gravar");
  auto rewritten = engine::rewrite_document_bytes(session.clock, merged->document, left_out);
  gravar.reset();
  if (!rewritten) return std::unexpected(motor_error_from_engine(std::move(rewritten.error())));
  // The joined file is lent to the session that counts its pages and taken
  // back for the answer once that session is gone, rather than copied.
  auto written = std::make_shared<varnosta::pdf::ByteBuffer>(std::move(*rewritten));
  std::uint32_t pages = 0;
  {
    // The page count of the joined file, read again.
    MOTOR_TRY(opened, open_shared_input_document(written, "juntado.pdf"));
    MOTOR_TRY(doc, find_session_document(*opened));
    pages = document_page_count(**doc);
  }
  std::vector<std::pair<std::string, std::string>> changes;
  for (organize::RenamedField& field : merged->renamed_fields) {
    changes.emplace_back(std::move(field.old_name), std::move(field.new_name));
  }
  Json report{{"arquivos", parts.size()}, {"campos_renomeados", field_name_changes_json(changes)}, {"paginas", pages}};
  if (const auto found = notes.find("avisos"); found != notes.end()) {
    for (const Json& entry : *found) add_aviso(report, entry);
  }
  for (Json& entry : tree_notes) add_aviso(report, std::move(entry));
  for (Json& entry : unread_notes) add_aviso(report, std::move(entry));
  for (const std::string& name : merged->untagged_inputs) {
    add_aviso(report, aviso(fmt::format("{}: as páginas vieram sem as etiquetas de acessibilidade (tags), que só "
                                        "acompanham um arquivo juntado inteiro, com cada página uma vez e uma árvore "
                                        "de etiquetas que não seja profunda demais",
                                        name),
                            fmt::format("{}: the pages came without their tags, which come along only with a file "
                                        "joined whole, each page once, and a tag tree that is not too deep",
                                        name)));
  }
  for (const Json& entry : script_notes) add_aviso(report, entry);
  for (std::string& n : left_out) add_aviso(report, aviso(aviso_texto(n), std::move(n)));
  if (merged->open_action_left) {
    const std::string& first = parts.front().name;
    if (*merged->open_action_left == "Next") {
      add_aviso(report, aviso(fmt::format("{}: o arquivo juntado abre onde este abria, mas sem as ações que vinham "
                                          "depois dessa abertura",
                                          first),
                              fmt::format("{}: the joined file opens where this one opened, without the actions "
                                          "that followed that opening",
                                          first)));
    } else {
      add_aviso(report, aviso(fmt::format("{}: a ação de abertura ({}) ficou de fora: feita para este arquivo, ela "
                                          "rodaria a cada abertura do arquivo juntado, também sobre as páginas e os "
                                          "campos dos outros",
                                          first, *merged->open_action_left),
                              fmt::format("{}: its opening action ({}) was left out: made for this file, it would run "
                                          "each time the joined file opens, over the other files' pages and fields "
                                          "too",
                                          first, *merged->open_action_left)));
    }
  }
  for (const auto& [name, events] : merged->document_actions_left) {
    std::string list;
    for (const std::string& event : events) list += fmt::format("{}{}", list.empty() ? "" : ", ", event);
    add_aviso(report, aviso(fmt::format("{}: as ações do documento ({}), que rodam ao fechar, salvar ou imprimir, "
                                        "ficaram de fora: feitas para este arquivo, elas rodariam sobre o arquivo "
                                        "juntado inteiro",
                                        name, list),
                            fmt::format("{}: its document actions ({}), which run on closing, saving or printing, "
                                        "were left out: made for this file, they would run over the whole joined "
                                        "file",
                                        name, list)));
  }
  for (const std::string& name : merged->threads_left) {
    add_aviso(report, aviso(fmt::format("{}: os fios de artigo (a ordem de leitura de um artigo pelas colunas) "
                                        "ficaram de fora: o arquivo juntado não os tem",
                                        name),
                            fmt::format("{}: its article threads (an article's reading order through its columns) "
                                        "were left out: the joined file has none",
                                        name)));
  }
  for (const auto& [name, count] : merged->jumps_left_behind)
    add_aviso(report, jumps_left_behind_aviso(name, count));
  for (const std::string& name : merged->attachments_left)
    add_aviso(report, attachments_left_aviso(name));
  for (const auto& [name, count] : merged->names_left)
    add_aviso(report, names_left_aviso(name, count));
  for (const organize::MergeResult::PrunedActions& pruned : merged->pruned_actions) {
    add_pruned_actions_avisos(report, pruned.name, pruned.field_actions, pruned.empty_hides,
                              pruned.replies);
  }
  // The joined file is written without any input's security handler.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (engine::document_permissions(sources[i]))
      add_aviso(report, protection_left_aviso(parts[i].name));
    if (!usage_rights_signatures(sources[i]).empty()) {
      add_aviso(report, usage_rights_aviso(UsageRightsFate::NotInNewDocuments));
    }
  }
  if (written.use_count() == 1) return report_and_pdf(report, std::move(*written));
  return report_and_pdf(report, std::vector<std::uint8_t>(written->begin(), written->end()));
}

// ---- privacy ----

// op_oculto and op_sanitizar: oculto.cpp.

namespace {

// Every layer of the document read as shown: text in a layer that is off
// is still in the file, and other readers extract it.
varnosta::render::LayerPrintStates every_layer_shown(const engine::SessionDocument& document) {
  if (document.report.layers.empty()) return nullptr;
  auto states = std::make_shared<std::vector<varnosta::render::LayerPrintState>>();
  for (const varnosta::render::LayerInfo& layer : document.report.layers) {
    states->push_back(varnosta::render::LayerPrintState{static_cast<std::uint32_t>(layer.group.number),
                                                        static_cast<std::uint32_t>(layer.group.generation), 1});
  }
  return states;
}

// The text of pages of `bytes`, read on the engine's extraction workers:
// asked for in the order of `order`, each page asked for sets the next few
// of the list going (a page out of the list is read when asked for).
PageTextSource reading_ahead(varnosta::pdf::SharedBuffer bytes, varnosta::render::TextExtractor extractor,
                             std::vector<std::uint32_t> order) {
  auto ahead = std::make_shared<varnosta::render::PagesInOrder>(
      varnosta::render::start_extraction_pool(std::move(bytes), engine::worker_thread_count(), std::move(extractor),
                                              false),
      std::vector<std::uint64_t>(order.begin(), order.end()));
  return [ahead](std::uint32_t page)
             -> std::expected<std::shared_ptr<const varnosta::render::ExtractedPageText>, std::string> {
    varnosta::render::ExtractedPageResult result = ahead->page(page);
    if (result.error) return std::unexpected(std::move(*result.error));
    return std::move(result.text);
  };
}

// Whether a comment is set to print and not to be viewed (Print on, NoView
// on, Hidden off): the viewer's reading leaves it out, but the printed page
// shows it, so what is searched for redaction reads such comments as shown,
// those /Annots holds in place as well as those it refers to.
bool prints_unviewed_comments(const engine::SessionDocument& document) {
  if (!document.document) return false;
  constexpr std::int64_t hidden = 2;
  constexpr std::int64_t print = 4;
  constexpr std::int64_t no_view = 32;
  for (const varnosta::pdf::CosObjectId page :
       varnosta::content::list_page_ids(*document.document)) {
    for (const varnosta::pdf::CosObject& entry :
         varnosta::annot::page_annotation_refs(*document.document, page)) {
      const varnosta::pdf::SharedObject object =
          varnosta::pdf::resolve_object(*document.document, entry);
      const varnosta::pdf::CosDictionary* dict =
          object ? object->dictionary_or_stream_dict() : nullptr;
      if (dict == nullptr) continue;
      const std::int64_t flags = varnosta::annot::read_annotation_flags(*document.document, *dict);
      if ((flags & (hidden | print | no_view)) == (print | no_view)) return true;
    }
  }
  return false;
}

// The text extractor of the document as opened: its password, every layer
// shown (text in a layer that is off is still in the file) and the comments
// that print shown.
varnosta::render::TextExtractor every_layer_extractor(const engine::SessionDocument& document) {
  varnosta::render::TextExtractor extractor;
  extractor.layer_visibility = every_layer_shown(document);
  extractor.printed_comments_shown = prints_unviewed_comments(document);
  if (auto password = engine::open_password_view(document)) {
    extractor.password = std::make_shared<const std::vector<std::uint8_t>>(password->begin(), password->end());
  }
  return extractor;
}

// The text of the listed pages, extracted from the document's current bytes
// with the password the document was opened with and every layer shown.
PageTextSource extraction_over(const engine::SessionDocument& document, std::span<const std::uint32_t> pages) {
  return reading_ahead(current_document_bytes(document), every_layer_extractor(document),
                       std::vector<std::uint32_t>(pages.begin(), pages.end()));
}

// What a search read of the pages' glyphs that the count of what is left
// after a redaction reads too, by page number; filled as the pages are
// taken.
struct SearchedPageTexts {
  // Terms (ASCII letters in lower case) that a page whose glyphs spell one
  // of them is bound to be marked for: its texts would go unused, and are
  // not made. (Only the time is at stake: a page kept or left out reads
  // the same.)
  std::vector<std::string> marked_by;
  std::mutex mutex;
  std::map<std::uint64_t, varnosta::redact::ShownPageTexts> pages;
};

bool spells_a_term(const std::vector<varnosta::redact::ShownGlyph>& glyphs,
                   std::span<const std::string> terms) {
  if (terms.empty()) return false;
  std::string text;
  for (const varnosta::redact::ShownGlyph& g : glyphs) text += g.text;
  text = base::ascii_lower(text);
  return std::any_of(terms.begin(), terms.end(),
                     [&](const std::string& t) { return text.find(t) != std::string::npos; });
}

// Every glyph the listed pages' content shows, visible or not, as page text
// in view space: lines break where the text jumps, spaces stand where the
// glyphs leave a gap. The pages are asked for in the order of `order`.
// With `texts`, each page taken also leaves there the texts the count of
// what is left matches in.
PageTextSource unseen_text_over(const engine::SessionDocument& document,
                                std::span<const std::uint32_t> order,
                                std::shared_ptr<SearchedPageTexts> texts = nullptr,
                                std::shared_ptr<varnosta::redact::ParsedContents> parsed = nullptr) {
  if (!document.document) {
    return [](std::uint32_t) -> std::expected<std::shared_ptr<const varnosta::render::ExtractedPageText>, std::string> {
      return std::unexpected(std::string("the document can't be read"));
    };
  }
  auto pages = std::make_shared<const std::vector<varnosta::render::PageInfo>>(
      varnosta::render::clone_page_infos(document.report.pages));
  using Text = std::shared_ptr<const varnosta::render::ExtractedPageText>;
  struct Read {
    Text text;
    std::optional<varnosta::redact::ShownPageTexts> texts;
  };
  // Each page as page text, made on the thread that read its glyphs.
  auto digest = [pages, texts](std::uint64_t page,
                               std::vector<varnosta::redact::ShownGlyph>&& glyphs) -> Read {
    Read read;
    if (texts && !spells_a_term(glyphs, texts->marked_by))
      read.texts = varnosta::redact::shown_page_texts(glyphs);
    auto text = std::make_shared<varnosta::render::ExtractedPageText>();
    read.text = text;
    if (page >= pages->size()) return read;
    const varnosta::content::PageViewMapping mapping = page_view_mapping((*pages)[page]);
    std::uint32_t line = 0;
    bool away = false;
    std::vector<std::array<float, 4>> painted;
    const auto view_box = [&](const varnosta::content::Rect& r) -> std::array<float, 4> {
      const auto [ax, ay] = varnosta::content::page_point_to_view(mapping, static_cast<float>(r.x0),
                                                                  static_cast<float>(r.y0));
      const auto [bx, by] = varnosta::content::page_point_to_view(mapping, static_cast<float>(r.x1),
                                                                  static_cast<float>(r.y1));
      return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    };
    text->spans.reserve(glyphs.size());
    text->line_ids.reserve(glyphs.size());
    text->space_before.reserve(glyphs.size());
    painted.reserve(glyphs.size());
    const varnosta::redact::ShownGlyph* previous = nullptr;
    for (varnosta::redact::ShownGlyph& g : glyphs) {
      if (g.text.empty()) continue;
      bool space = false;
      if (previous != nullptr) {
        const double size = std::max({previous->size, g.size, 0.01});
        const varnosta::redact::GlyphStep step = varnosta::redact::step_after(*previous, g);
        const double drop = std::fabs(step.across);
        const double gap = step.gap;
        if (drop > 0.5 * size || gap < -size) {
          ++line;
        } else if (gap > 0.15 * size) {
          space = true;
        }
      }
      previous = &g;
      varnosta::render::TextSpan span;
      span.text = std::move(g.text);
      span.box = view_box(g.box);
      const auto [x0, y0, x1, y1] = span.box;
      span.quad = {x0, y0, x1, y0, x1, y1, x0, y1};
      // A Type 3 glyph paints where its procedure paints, the place the
      // removal judges beside its box.
      std::array<float, 4> paints = span.box;
      if (!g.painted.empty()) {
        varnosta::content::Rect extent = g.painted.front();
        for (const varnosta::content::Rect& piece : g.painted)
          extent = varnosta::redact::joined_rects(extent, piece);
        paints = view_box(extent);
      }
      away = away || paints != span.box;
      painted.push_back(paints);
      text->spans.push_back(std::move(span));
      text->line_ids.push_back(line);
      text->space_before.push_back(space ? 1 : 0);
    }
    if (away) text->painted = std::move(painted);
    return read;
  };
  // The pages are read a few ahead on threads of their own, each reading a
  // font that several pages share once.
  auto reader = std::make_shared<varnosta::redact::DigestedGlyphsAhead<Read>>(
      *document.document, std::vector<std::uint64_t>(order.begin(), order.end()),
      std::min<std::size_t>(4, engine::worker_thread_count()), std::move(digest), std::move(parsed));
  return [reader, texts](std::uint32_t page) -> std::expected<Text, std::string> {
    auto read = reader->page(page);
    if (!read) {
      // Content there that can't be read is damaged, not merely too much
      // to search: told so, in the answer's own words.
      if (read.error().kind == varnosta::redact::RedactionErrorKind::UnreadableContent) {
        return std::unexpected(std::string(damaged_page_content));
      }
      if (read.error().kind == varnosta::redact::RedactionErrorKind::ContentTooLarge) {
        return std::unexpected(std::string(large_page_content));
      }
      return std::unexpected(read.error().text());
    }
    if (texts && read->texts) {
      const std::lock_guard lock(texts->mutex);
      texts->pages.insert_or_assign(page, std::move(*read->texts));
    }
    return std::move(read->text);
  };
}

// Whether an earlier revision the file still holds shows on its pages what
// the search looks for, read as the search reads the current one (every
// layer shown, with the document's password). A revision that does not
// open or read is passed over.
bool earlier_revision_holds(const engine::SessionDocument& document, const SearchOptions& search) {
  if (!document.document) return false;
  // The bytes the document was read from, where the revisions' ends lie.
  const std::span<const std::uint8_t> bytes = document.document->bytes();
  // As many as the reading of a file's chain of sections allows.
  constexpr std::size_t most_revisions = 64;
  std::size_t tried = 0;
  for (const std::size_t end : varnosta::redact::earlier_revision_ends(*document.document)) {
    if (++tried > most_revisions) break;
    if (end > bytes.size()) continue;
    auto cut = std::make_shared<const varnosta::pdf::ByteBuffer>(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    const auto password = engine::open_password_view(document);
    auto earlier = varnosta::pdf::open_document(
        cut, password ? varnosta::pdf::SecurityCredentials::with_password(*password)
                      : varnosta::pdf::SecurityCredentials::none());
    if (!earlier) continue;
    const auto count = varnosta::organize::page_count(*earlier);
    if (!count || *count == 0) continue;
    std::vector<std::uint32_t> pages;
    for (std::uint64_t p = 0; p < *count && p <= std::numeric_limits<std::uint32_t>::max(); ++p)
      pages.push_back(static_cast<std::uint32_t>(p));
    const auto found =
        find_patterns(reading_ahead(cut, every_layer_extractor(document), pages), pages, search);
    if (found && !found->matches.empty()) return true;
  }
  return false;
}

// The text of those of `pages` that the check under the marks of the last
// redaction read, where that reading stands for a reading of `written`
// with `extractor`: the copy it read and `written` show the same text on
// every page (pages_read_alike), the password is the same, and `extractor`
// sets no layer states (that check reads the layers as the document sets
// them, which `extractor` does only then, and shows comments as they say,
// which it does only where no comment prints unviewed). None where any of
// that fails.
std::map<std::uint32_t, std::string> texts_read_back(
    const engine::SessionDocument& document, const varnosta::pdf::SharedBuffer& written,
    const varnosta::render::TextExtractor& extractor, std::span<const std::uint32_t> pages) {
  std::map<std::uint32_t, std::string> out;
  const auto& back = document.redaction_read_back;
  if (!back || !back->bytes || !written || extractor.layer_visibility ||
      extractor.plain_layer_visibility || extractor.printed_comments_shown)
    return out;
  const auto password = engine::open_password_view(document);
  const auto as_bytes = [](const std::shared_ptr<const std::vector<std::uint8_t>>& p) {
    return p ? std::optional<std::string_view>(
                   std::string_view(reinterpret_cast<const char*>(p->data()), p->size()))
             : std::nullopt;
  };
  if (as_bytes(back->password) != password || as_bytes(extractor.password) != password) return out;
  if (std::none_of(pages.begin(), pages.end(),
                   [&](std::uint32_t p) { return back->pages.contains(p); }))
    return out;
  const auto credentials = [&] {
    return password ? varnosta::pdf::SecurityCredentials::with_password(*password)
                    : varnosta::pdf::SecurityCredentials::none();
  };
  const auto now = varnosta::pdf::open_document(written, credentials());
  const auto read = varnosta::pdf::open_document(back->bytes, credentials());
  if (!now || !read || !pages_read_alike(*now, *read)) return out;
  for (const std::uint32_t p : pages) {
    if (const auto it = back->pages.find(p); it != back->pages.end()) out.emplace(p, it->second);
  }
  return out;
}

}  // namespace

MotorResult<MotorOutput> op_localizar(const MotorRequest& request, const MotorServices& services) {
  const Json& options = request.options;
  MOTOR_TRY(opened, open_request_input(request, 0, string_option(options, "nome")));
  MOTOR_TRY(search, search_options(options));
  if (search->patterns.empty() && search->terms.empty()) {
    return std::unexpected(option_error("escolha um padrão ou escreva um termo"));
  }
  MOTOR_TRY(doc, find_session_document(*opened));
  MOTOR_TRY(pages, page_list_option(options, "paginas", document_page_count(**doc)));
  // The text that hides is read over the engine's page list, the text that
  // shows over the renderer's, which reads trees the engine's list cuts
  // short: the pages past the cut are searched by neither, so that the
  // count answers for every page it covers, and the answer says so.
  varnosta::content::PageListCut cut = varnosta::content::PageListCut::None;
  std::size_t listed = 0;
  if ((*doc)->document) {
    cut = varnosta::content::page_list_cut(*(*doc)->document, services.page_list);
    if (cut != varnosta::content::PageListCut::None) {
      listed = varnosta::content::list_pages(*(*doc)->document, services.page_list, cut).size();
      std::erase_if(*pages, [&](std::uint32_t p) { return p >= listed; });
    }
  }
  const PageTextSource unseen = unseen_text_over(**doc, *pages);
  MOTOR_TRY(found, find_patterns(extraction_over(**doc, *pages), *pages, *search, &unseen));
  Json report = localizar_full_report(*found);
  if (cut != varnosta::content::PageListCut::None) {
    add_aviso(report,
              aviso(paginas_nao_examinadas(listed) + " As ocorrências delas não foram contadas.",
                    varnosta::content::page_list_cut_text(cut, services.page_list)));
  }
  return report_only(with_avisos(std::move(report), *opened));
}

MotorResult<MotorOutput> op_tarjar(const MotorRequest& request) {
  const Json& options = request.options;
  MOTOR_TRY(opened, open_request_input(request, 0, string_option(options, "nome")));
  // The pages searched and marked are those the tree is written with.
  MOTOR_TRY(tree, write_page_tree_as_found(*opened));
  MOTOR_TRY(doc, find_session_document(*opened));
  const std::uint32_t total = document_page_count(**doc);
  MOTOR_TRY(search, search_options(options));
  std::vector<std::string> ignore;
  if (const Json* ignorar = member(options, "ignorar"); ignorar != nullptr && ignorar->is_array()) {
    for (const Json& e : *ignorar) {
      if (e.is_string()) ignore.push_back(e.get<std::string>());
    }
  }
  std::vector<SearchMatch> matches;
  // What the search read of the pages where it found nothing to mark: the
  // count of what is left after the redaction takes those of them that the
  // redaction left as they were from here.
  std::shared_ptr<varnosta::redact::EarlierShownPages> searched;
  // The pages' contents as the search's glyph reading parses them: the
  // redaction's walks of the same bytes take them from there.
  auto parsed = std::make_shared<varnosta::redact::ParsedContents>();
  if (!search->patterns.empty() || !search->terms.empty()) {
    MOTOR_TRY(pages, page_list_option(options, "paginas", total));
    auto texts = (*doc)->document ? std::make_shared<SearchedPageTexts>() : nullptr;
    if (texts) {
      for (const std::string& t : search->terms) texts->marked_by.push_back(base::ascii_lower(t));
    }
    {
      const PageTextSource unseen = unseen_text_over(**doc, *pages, texts, parsed);
      MOTOR_TRY(found, find_patterns(extraction_over(**doc, *pages), *pages, *search, &unseen));
      matches = drop_ignored_matches(std::move(found->matches), ignore);
    }
    if (texts) {
      for (const SearchMatch& m : matches) texts->pages.erase(m.page);
      if (!texts->pages.empty()) {
        searched = std::make_shared<varnosta::redact::EarlierShownPages>(
            varnosta::redact::EarlierShownPages{*(*doc)->document, std::move(texts->pages)});
      }
    }
  }
  MOTOR_TRY(places, tarjar_options(options, total));
  MOTOR_TRY(now, find_session_document(*opened));
  const std::vector<varnosta::render::PageInfo> mappings =
      varnosta::render::clone_page_infos((*now)->report.pages);
  std::vector<RedactionHit> hits;
  for (const SearchMatch& m : matches) hits.push_back(RedactionHit{m.page, match_rects_to_quads(m, mappings)});
  for (std::uint32_t p : places->whole_pages) {
    if (p < mappings.size()) hits.push_back(RedactionHit{p, {whole_page_quad(mappings[p])}});
  }
  for (const RedactionArea& a : places->areas) {
    if (a.page >= mappings.size()) continue;
    const std::array<float, 4> r{static_cast<float>(a.rect[0]), static_cast<float>(a.rect[1]),
                                 static_cast<float>(a.rect[2]), static_cast<float>(a.rect[3])};
    hits.push_back(RedactionHit{a.page, {varnosta::content::view_rect_to_page_quad(page_view_mapping(mappings[a.page]), r)}});
  }
  if (hits.empty()) {
    std::string nothing = "nada para tarjar: nenhuma ocorrência, página ou área";
    // The file may still hold what was looked for in a version of itself
    // from before an incremental update: a redaction with nothing to mark
    // writes no file, so the person is told rather than led to believe the
    // file is rid of it.
    if (!search->patterns.empty() || !search->terms.empty()) {
      MOTOR_TRY(current, find_session_document(*opened));
      if ((*current)->document && earlier_revision_holds(**current, *search)) {
        nothing +=
            engine::document_is_signed(*(*current)->document)
                ? "; mas uma versão anterior do arquivo, guardada nele antes de uma alteração "
                  "posterior, "
                  "ainda tem o que foi procurado, e a assinatura do documento guarda essa versão: "
                  "retirá-la invalidaria a assinatura"
                : "; mas uma versão anterior do arquivo, guardada nele antes de uma alteração "
                  "posterior, "
                  "ainda tem o que foi procurado e pode ser lida cortando o arquivo: sanitizar "
                  "grava o "
                  "arquivo sem as versões anteriores";
      }
    }
    return std::unexpected(motor_error(MotorErrorKind::Nada, std::move(nothing)));
  }
  // The marks and their application are one batch: the document is
  // written and read back once, with the marks already gone.
  // The check under the marks keeps what it read of the marked pages for
  // the last check below, where there are occurrences to look for.
  (*now)->keep_redaction_read_back = !matches.empty();
  auto applied = run_batch_for_operation(
      *opened, redaction_batch(hits, redaction_mark_style(), std::move(searched), std::move(parsed)));
  if (auto after = find_session_document(*opened)) (*after)->keep_redaction_read_back = false;
  if (!applied) return std::unexpected(std::move(applied.error()));
  varnosta::redact::RemainingRedactedWords left;
  std::uint64_t images_removed_whole = 0;
  // Of them, those that could not be read (the others are told by the
  // engine's own note).
  std::uint64_t images_unread = 0;
  std::uint64_t fields_cut = 0;
  std::uint64_t fields_not_redrawn = 0;
  std::uint64_t field_names_cut = 0;
  std::uint64_t fields_renamed = 0;
  // What taking the XFA out of the form told, as the engine tells it.
  std::vector<std::string> xfa_notes;
  {
    MOTOR_TRY(after, find_session_document(*opened));
    if ((*after)->last_redaction) {
      if (const auto& removal = (*after)->last_redaction->xfa_removal) {
        xfa_notes =
            engine::xfa_removal_notes(*removal, (*after)->last_redaction->xfa_template_read, 0);
      }
      left = (*after)->last_redaction->names_result;
      images_removed_whole = (*after)->last_redaction->images_removed_whole;
      images_unread = images_removed_whole - (*after)->last_redaction->images_removed_transparency_in_data;
      fields_cut = (*after)->last_redaction->fields_cut;
      fields_not_redrawn = (*after)->last_redaction->fields_not_redrawn;
      field_names_cut = (*after)->last_redaction->field_names_cut;
      fields_renamed = (*after)->last_redaction->fields_renamed;
    }
  }
  varnosta::render::TextExtractor extractor;
  {
    MOTOR_TRY(after, find_session_document(*opened));
    extractor = every_layer_extractor(**after);
  }
  MOTOR_TRY(bytes, session_document_bytes(*opened));

  std::vector<std::uint32_t> checked;
  for (const RedactionHit& h : hits) checked.push_back(static_cast<std::uint32_t>(h.page));
  std::sort(checked.begin(), checked.end());
  checked.erase(std::unique(checked.begin(), checked.end()), checked.end());
  Json remaining = Json::array();
  {
    // The written file is lent to the check's readers and taken back for
    // the answer once they are gone (their pool joins its threads): a copy
    // of it would be another file's worth of fresh memory at the peak.
    auto written = std::make_shared<varnosta::pdf::ByteBuffer>(std::move(*bytes));
    {
      // Each page's occurrences, in their order: a page marked by areas or
      // whole, with none, has nothing to look for and is not read.
      std::map<std::uint32_t, std::vector<const SearchMatch*>> on_page;
      for (const SearchMatch& m : matches) on_page[m.page].push_back(&m);
      std::vector<std::uint32_t> read;
      for (std::uint32_t page : checked) {
        if (on_page.contains(page)) read.push_back(page);
      }
      // Pages the check under the marks read in a copy that shows what the
      // written file shows are not read again.
      std::map<std::uint32_t, std::string> known;
      {
        MOTOR_TRY(after, find_session_document(*opened));
        known = texts_read_back(**after, written, extractor, read);
        (*after)->redaction_read_back.reset();
      }
      std::vector<std::uint32_t> unread;
      for (std::uint32_t page : read) {
        if (!known.contains(page)) unread.push_back(page);
      }
      std::optional<PageTextSource> check;
      if (!unread.empty()) check = reading_ahead(written, std::move(extractor), std::move(unread));
      for (std::uint32_t page : read) {
        std::string text;
        if (const auto it = known.find(page); it != known.end()) {
          text = collapse_whitespace(it->second);
        } else if (auto extracted = (*check)(page); extracted && *extracted) {
          text = collapse_whitespace(varnosta::render::join_span_text(**extracted, 0, (*extracted)->spans.size()));
        }
        for (const SearchMatch* found : on_page[page]) {
          const SearchMatch& m = *found;
          const std::string wanted =
              collapse_whitespace(m.page_text.empty() ? m.text : m.page_text);
          if (!text.empty() && !wanted.empty() && text.find(wanted) != std::string::npos) {
            remaining.push_back(Json{{"pagina", m.page + std::uint64_t{1}}, {"texto", m.text}});
          }
        }
      }
    }
    if (written.use_count() == 1) {
      *bytes = std::move(*written);
    } else {
      bytes->assign(written->begin(), written->end());
    }
  }
  const std::uint64_t left_total = varnosta::redact::remaining_total(left);
  Json checked_numbers = Json::array();
  for (std::uint32_t p : checked) checked_numbers.push_back(p + std::uint64_t{1});
  Json whole_numbers = Json::array();
  for (std::uint32_t p : places->whole_pages) whole_numbers.push_back(p + std::uint64_t{1});
  Json report{{"ainda_em", Json{{"anexos", left.attachments},
                                               {"comentarios", left.annotations},
                                               {"conteudo", left.page_content},
                                               {"conteudo_de_anexos", left.embedded_files},
                                               {"dados_de_aplicativos", left.piece_info},
                                               {"destinos", left.destinations},
                                               {"links", left.links},
                                               {"mapas_de_fontes", left.font_maps},
                                               {"marcadores", left.outline_titles},
                                               {"opcoes_de_campos", left.field_options},
                                               {"outros", left.other_places},
                                               {"rotulos_de_pagina", left.page_labels},
                                               {"scripts", left.scripts},
                                               {"textos_alternativos", left.alternate_texts},
                                               {"total", left_total},
                                               {"valores_de_campos", left.field_values},
                                               {"xmp", left.other_metadata}}},
                             {"imagens_removidas", images_removed_whole},
                             {"ocorrencias", matches.size()},
                             {"paginas", std::move(checked_numbers)},
                             {"paginas_inteiras", std::move(whole_numbers)},
                             {"restantes", std::move(remaining)},
                             {"tarjadas", hits.size()}};
  if (images_unread > 0) {
    add_aviso(report,
              aviso(images_unread == 1
                        ? std::string("1 imagem sob as tarjas não pôde ser lida e saiu inteira da página")
                        : fmt::format("{} imagens sob as tarjas não puderam ser lidas e saíram inteiras das páginas",
                                      images_unread),
                    fmt::format("{} image(s) partly under the marks could not be decoded and were removed whole",
                                images_unread)));
  }
  if (fields_cut > 0) {
    add_aviso(report,
              aviso(fields_cut == 1
                        ? std::string("1 campo do formulário tinha o texto tarjado no valor, nas opções, no texto "
                                      "formatado ou na legenda: ele foi cortado de lá também")
                        : fmt::format("{} campos do formulário tinham o texto tarjado no valor, nas opções, no "
                                      "texto formatado ou na legenda: ele foi cortado de lá também",
                                      fields_cut),
                    fmt::format("the removed text was cut from the values, options, rich text or captions of {} "
                                "form field(s)",
                                fields_cut)));
  }
  if (field_names_cut > 0) {
    std::string texto = field_names_cut == 1
                            ? std::string("1 campo do formulário tinha o texto tarjado no nome, na dica ou no nome de "
                                          "exportação: ele foi cortado de lá também")
                            : fmt::format("{} campos do formulário tinham o texto tarjado no nome, na dica ou no nome "
                                          "de exportação: ele foi cortado de lá também",
                                          field_names_cut);
    std::string message = fmt::format("the removed text was cut from the names, tooltips or export names of {} form "
                                      "field(s)",
                                      field_names_cut);
    if (fields_renamed > 0) {
      texto += "; os campos com o texto no nome receberam um nome neutro, e scripts ou dados que usam o nome antigo "
               "não os encontram mais";
      message += fmt::format("; {} were given a neutral name, which scripts or form data using the old name no "
                             "longer find",
                             fields_renamed);
    }
    add_aviso(report, aviso(std::move(texto), std::move(message)));
  }
  if (fields_not_redrawn > 0) {
    add_aviso(report,
              aviso(fields_not_redrawn == 1
                        ? std::string("1 campo cortado não pôde ser desenhado de novo e ficou sem aparência na página")
                        : fmt::format("{} campos cortados não puderam ser desenhados de novo e ficaram sem aparência "
                                      "na página",
                                      fields_not_redrawn),
                    fmt::format("{} cut form field(s) could not be drawn again and lost their appearance",
                                fields_not_redrawn)));
  }
  for (std::string& note : xfa_notes) {
    std::string texto = aviso_texto(note);
    add_aviso(report, aviso(std::move(texto), std::move(note)));
  }
  if (left.text_unknown) {
    add_aviso(report, aviso("parte do texto tarjado não tem caracteres legíveis, então as cópias dele fora das páginas "
                            "não puderam ser procuradas: confira o documento antes de compartilhar",
                            "some removed text has no readable characters, so its copies elsewhere in the document "
                            "could not be searched for"));
  }
  if (left.walk_incomplete) {
    add_aviso(report, aviso("o documento é grande demais para procurar em todos os lugares as palavras tarjadas: "
                            "confira-o antes de compartilhar",
                            "the search for redacted words stopped at a limit before the end of the document"));
  }
  if (left.unreadable_parts) {
    add_aviso(
        report,
        aviso("parte do documento não pôde ser lida para procurar as palavras tarjadas: "
              "confira-o antes de compartilhar",
              "part of the document could not be read (a stream that does not decode) to search it "
              "for redacted words"));
  }
  report = with_avisos(std::move(report), *opened);
  for (Json& entry : *tree) add_aviso(report, std::move(entry));
  return report_and_pdf(std::move(report), std::move(*bytes), *opened);
}

MotorResult<MotorOutput> op_auditar(const MotorRequest& request, const MotorServices& services) {
  MOTOR_TRY(opened, open_request_input(request, 0, "documento.pdf"));
  MOTOR_TRY(doc, find_session_document(*opened));
  auto findings = engine::audit_content(**doc, services.page_list);
  if (!findings) return std::unexpected(motor_error(MotorErrorKind::Ilegivel, std::move(findings.error())));
  const std::size_t count = findings->size();
  return report_only(
      with_avisos(Json{{"achados", audit_redaction(*findings, (*doc)->report.pages)}, {"total", count}}, *opened));
}

// ---- creation ----

MotorResult<MotorOutput> op_criar_convert(const std::string& name, std::uint8_t kind, ByteView file,
                                          std::string_view report_kind) {
  engine::EngineSession session = engine::session_new();
  auto shared = std::make_shared<const varnosta::pdf::ByteBuffer>(file.begin(), file.end());
  std::vector<std::string> notes;
  auto converted = engine::convert_office_to_pdf(session, kind, name, shared, &notes);
  if (!converted) {
    // A crash inside the conversion reads as an unreadable file; its own
    // text stays out of the answer.
    if (std::holds_alternative<engine::ConversionCrash>(converted.error())) {
      return std::unexpected(
          motor_error(MotorErrorKind::Ilegivel, fmt::format("{}: the file could not be read", name)));
    }
    MotorError e = motor_error_from_engine(std::get<engine::EngineError>(std::move(converted.error())));
    if (e.kind != MotorErrorKind::Edicao) return std::unexpected(std::move(e));
    // A reading failure that names the file; the engine's text may name it
    // already.
    const std::string prefix = name + ": ";
    return std::unexpected(motor_error(MotorErrorKind::Ilegivel,
                                       e.message.starts_with(prefix) ? e.message : prefix + e.message));
  }
  const varnosta::pdf::SharedBuffer pdf = *converted;
  MOTOR_TRY(opened, open_shared_input_document(pdf, name));
  MOTOR_TRY(doc, find_session_document(*opened));
  const std::uint32_t pages = document_page_count(**doc);
  Json report{{"paginas", pages}, {"tipo", report_kind}};
  for (std::string& note : notes) {
    std::string texto = aviso_texto(note);
    add_aviso(report, aviso(std::move(texto), std::move(note)));
  }
  return report_and_pdf(std::move(report), std::vector<std::uint8_t>(pdf->begin(), pdf->end()));
}

#undef MOTOR_TRY

}  // namespace tolvanesk::motor
