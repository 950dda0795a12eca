// marcar-acessibilidade: the tagging edits the page offers, in one batch:
// automatic tagging of an untagged document, tags for its form fields,
// alternate text, a tag's type (a heading's level) and other properties,
// the reading order (a tag moved among its siblings), decorative figures,
// content made artifact and tables dissolved. The report counts the tags
// of the tagged document by type.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include "a11y/structure_tree.hpp"
#include "engine/session_document.hpp"

#include <fmt/format.h>

#include <array>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;
namespace a11y = varnosta::a11y;

namespace {

// A tag named by its object number and generation, as acessibilidade lists
// it: [number, generation].
MotorResult<pdf::CosObjectId> tag_of(const Json& entry, std::string_view key, std::size_t i) {
  // Both parts are checked against their ranges as 64-bit values before they are narrowed, so a
  // number too large is refused and not cut down to the id of another tag. [12, 0] passes; [0, 0]
  // does not, as object numbers start at 1 here.
  const Json* v = member(entry, key);
  if (v != nullptr && v->is_array() && v->size() == 2 && is_whole_number((*v)[0]) && is_whole_number((*v)[1]) &&
      (*v)[0].get<std::uint64_t>() >= 1 && (*v)[0].get<std::uint64_t>() <= 0xFFFFFFFFu &&
      (*v)[1].get<std::uint64_t>() <= 0xFFFFu) {
    return pdf::CosObjectId{static_cast<std::uint32_t>((*v)[0].get<std::uint64_t>()),
                            static_cast<std::uint16_t>((*v)[1].get<std::uint64_t>())};
  }
  return std::unexpected(action_error(i, fmt::format("{}: a marca como [número, geração]", key)));
}

// The text of a property: a text, or null to take it off.
MotorResult<std::optional<std::string>> text_of(const Json& entry, std::size_t i) {
  const Json* v = member(entry, "texto");
  // A missing key counts as null and takes the property off. An empty string is still a text and
  // is passed on as one.
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(action_error(i, "texto: um texto, ou null para tirá-lo"));
  return std::optional<std::string>(v->get<std::string>());
}

// The properties by the engine's code.
constexpr std::array<std::string_view, 7> properties = {"tipo",   "titulo", "texto-real", "texto-alternativo",
                                                        "idioma", "resumo", "escopo"};

// Turns one entry of the list into one engine action, chosen by its "tipo"; nothing is applied to
// a document here. The entry's position i goes into every refusal, those of tag_of and text_of
// included, so the error can be tied to the entry at fault.
MotorResult<engine::EditAction> tag_edit(const Json& entry, std::size_t i) {
  if (!entry.is_object()) return std::unexpected(action_error(i, "tipo: cada ação é um objeto com o seu tipo"));
  const std::string kind = string_option(entry, "tipo");
  if (kind == "automatico") return engine::EditAction(engine::AutoTagText{});
  if (kind == "campos") return engine::EditAction(engine::TagFormFields{});
  // Both actions name their tag by object number alone, though tag_of still demands a valid
  // generation. A decorative figure returns before "texto" is read, so a text given with it is
  // ignored.
  if (kind == "texto-alternativo" || kind == "decorativa") {
    auto tag = tag_of(entry, "elemento", i);
    if (!tag) return std::unexpected(std::move(tag.error()));
    if (kind == "decorativa") return engine::EditAction(engine::MarkFigureDecorative{tag->number});
    auto text = text_of(entry, i);
    if (!text) return std::unexpected(std::move(text.error()));
    return engine::EditAction(engine::SetAlternateText{tag->number, std::move(*text)});
  }
  if (kind == "propriedade") {
    auto tag = tag_of(entry, "elemento", i);
    if (!tag) return std::unexpected(std::move(tag.error()));
    const std::string name = string_option(entry, "propriedade");
    // The position found here becomes the code sent to the engine, so the order of the array is
    // part of the contract: "texto-alternativo" goes out as 3. Reordering the names would set the
    // wrong property without any error.
    const auto at = std::find(properties.begin(), properties.end(), name);
    if (at == properties.end()) {
      return std::unexpected(action_error(
          i, fmt::format("propriedade: {} (tipo, titulo, texto-real, texto-alternativo, idioma, resumo ou escopo)",
                         json_text(Json(name)))));
    }
    auto text = text_of(entry, i);
    if (!text) return std::unexpected(std::move(text.error()));
    // All seven properties go through this one action, whatever the type of the tag, with an empty
    // optional standing for removal.
    return engine::EditAction(
        engine::SetTableProperties{*tag, static_cast<std::uint8_t>(at - properties.begin()), std::move(*text)});
  }
  if (kind == "mover") {
    auto tag = tag_of(entry, "elemento", i);
    if (!tag) return std::unexpected(std::move(tag.error()));
    auto target = tag_of(entry, "alvo", i);
    if (!target) return std::unexpected(std::move(target.error()));
    // "elemento" is the tag to move and "alvo" the one that gives its new place; when "depois" is
    // absent the flag is false.
    return engine::EditAction(engine::MoveTag{*tag, *target, bool_option(entry, "depois", false)});
  }
  if (kind == "artefato" || kind == "desfazer-tabela") {
    auto tag = tag_of(entry, "elemento", i);
    if (!tag) return std::unexpected(std::move(tag.error()));
    if (kind == "artefato") return engine::EditAction(engine::MarkContentArtifact{*tag});
    // Dissolving a table is sent as a type change that names the tag and no new type.
    return engine::EditAction(engine::ChangeTagType{*tag});
  }
  return std::unexpected(action_error(
      i, fmt::format("tipo: {} (automatico, campos, texto-alternativo, propriedade, mover, decorativa, artefato ou "
                     "desfazer-tabela)",
                     json_text(Json(kind)))));
}

// The tags of the structure tree by type, through the role map.
Json tag_counts(const pdf::CosDocument& document) {
  Json counts = Json::object();
  const std::optional<pdf::CosDictionary> root = a11y::find_struct_tree_root(document);
  if (!root) return counts;
  const pdf::CosDictionary role_map = a11y::struct_tree_role_map(document, *root);
  for (const a11y::StructElementRecord& record : a11y::collect_structure_elements(document)) {
    // An element whose role cannot be told is counted under the empty key, so the counts still add
    // up to the number of elements collected.
    std::string role = a11y::element_role(document, role_map, record.dict).value_or("");
    // The default of 0 starts a type at its first tag: two P and one H1 end as P 2 and H1 1.
    counts[role] = counts.value(role, 0) + 1;
  }
  return counts;
}

}  // namespace

// Translates the whole list before anything runs, keeping its order. The first entry that cannot
// be translated refuses the plan, so a caller never gets part of one.
MotorResult<std::vector<engine::EditAction>> tag_edit_plan(const Json& options) {
  auto listed = action_list(options, "uma lista de mudanças nas marcas", max_tool_edits);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const Json* list = *listed;
  std::vector<engine::EditAction> edits;
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto edit = tag_edit((*list)[i], i);
    if (!edit) return std::unexpected(std::move(edit.error()));
    edits.push_back(std::move(*edit));
  }
  return edits;
}

MotorResult<MotorOutput> op_marcar_acessibilidade(const MotorRequest& request) {
  const Json& options = request.options;
  // The plan comes before the input is opened, so a malformed request is refused without reading
  // the document.
  auto edits = tag_edit_plan(options);
  if (!edits) return std::unexpected(std::move(edits.error()));
  // Taken now because the edits are moved into the run below. It is the number of actions asked
  // for, not of tags changed, and is reported only when the run succeeds.
  const std::size_t count = edits->size();
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto ran = run_edits_for_operation(*opened, std::move(*edits), "Edit tags"); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  // Looked up after the run, so that the counts describe the tags as the edits left them. A
  // session without a parsed document reports no types.
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  Json counts = (*doc)->document ? tag_counts(*(*doc)->document) : Json::object();
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return report_and_pdf(with_avisos(Json{{"feitas", count}, {"tipos", std::move(counts)}}, *opened), std::move(*bytes));
}

}  // namespace tolvanesk::motor
