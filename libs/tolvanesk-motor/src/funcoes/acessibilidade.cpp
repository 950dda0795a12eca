// acessibilidade: what the document's structure tree holds and what is wrong
// with it for a screen reader: every element with its type, page, the text
// its content shows and its alternate text, and the problems found, with
// the list of the checks made. The document does not change.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include "a11y/mcid_text.hpp"
#include "a11y/structure_tree.hpp"
#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "engine/session_document.hpp"
#include "pdf/document.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <map>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;
namespace a11y = varnosta::a11y;

namespace {

// The most elements one report lists, the characters of text kept for each,
// and the pages whose content is read for that text.
constexpr std::size_t element_list_limit = 5000;
constexpr std::size_t element_text_chars = 200;
constexpr std::size_t text_page_limit = 2000;
// The most problems of one kind the report lists by element.
constexpr std::size_t problems_per_kind = 200;

// The checks this report makes, in the order it lists their problems.
constexpr std::array<std::string_view, 7> checks = {"sem-marcas",         "nao-marcado",  "sem-idioma", "sem-titulo",
                                                    "figura-sem-texto",   "tipo-desconhecido", "titulo-pulado"};

std::string cut_chars(const std::string& text, std::size_t most) {
  std::size_t pos = 0;
  std::size_t kept = 0;
  while (pos < text.size() && kept < most) {
    base::decode_utf8_lossy(text, pos);
    ++kept;
  }
  return pos < text.size() ? text.substr(0, pos) + "…" : text;
}

std::optional<std::string> text_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosString* s = resolved ? resolved->as_string() : nullptr;
  if (s == nullptr) return std::nullopt;
  return pdf::decode_text_string(s->bytes);
}

// The catalog as stored.
const pdf::CosDictionary* catalog_of(const pdf::CosDocument& document, pdf::SharedObject& holder) {
  const pdf::CosObject* root = document.trailer().get("Root");
  if (root == nullptr) return nullptr;
  holder = pdf::resolve_object(document, *root);
  return holder ? holder->dictionary_or_stream_dict() : nullptr;
}

Json id_json(const pdf::CosObjectId& id) { return Json::array({id.number, id.generation}); }

Json problem(std::string_view code, std::string texto, std::optional<pdf::CosObjectId> element = std::nullopt) {
  Json p{{"codigo", code}, {"texto", std::move(texto)}};
  if (element) p["elemento"] = id_json(*element);
  return p;
}

std::optional<int> heading_level(const std::string& role) {
  if (role.size() == 2 && role[0] == 'H' && role[1] >= '1' && role[1] <= '6') return role[1] - '0';
  return std::nullopt;
}

}  // namespace

MotorResult<MotorOutput> op_acessibilidade(const MotorRequest& request) {
  const Json& options = request.options;
  const ByteView pdf_bytes = request.inputs.empty() ? ByteView{} : request.inputs.front();
  auto opened = open_input_document(pdf_bytes, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto found = find_session_document(*opened);
  if (!found) return std::unexpected(std::move(found.error()));
  const engine::SessionDocument& doc = **found;
  if (!doc.document) return std::unexpected(motor_error_from_engine(engine::EngineError::not_editable(doc.parse_failure)));
  const pdf::CosDocument& d = *doc.document;

  Json problems = Json::array();
  pdf::SharedObject catalog_holder;
  const pdf::CosDictionary* catalog = catalog_of(d, catalog_holder);
  const std::optional<std::string> language = catalog != nullptr ? text_entry(d, *catalog, "Lang") : std::nullopt;
  const std::optional<pdf::CosDictionary> root = a11y::find_struct_tree_root(d);
  if (!root) {
    problems.push_back(problem("sem-marcas",
                               "O documento não tem marcas de acessibilidade: um leitor de tela o lê sem títulos, "
                               "parágrafos nem ordem de leitura. Marque-o automaticamente."));
  } else if (!doc.report.marked) {
    problems.push_back(problem("nao-marcado", "O documento tem marcas, mas não se declara marcado (MarkInfo): "
                                              "alguns leitores as ignoram."));
  }
  if (!language || language->find_first_not_of(" \t") == std::string::npos) {
    problems.push_back(problem("sem-idioma", "O documento não diz o seu idioma: um leitor de tela pode lê-lo com a "
                                             "pronúncia errada."));
  }
  if (!doc.report.title || doc.report.title->find_first_not_of(" \t") == std::string::npos) {
    problems.push_back(problem("sem-titulo", "O documento não tem título nas suas propriedades."));
  }

  Json elements = Json::array();
  Json counts = Json::object();
  bool cut = false;
  if (root) {
    const pdf::CosDictionary role_map = a11y::struct_tree_role_map(d, *root);
    const std::vector<a11y::StructElementRecord> records = a11y::collect_structure_elements(d);
    const std::vector<varnosta::content::PageEntry> pages = varnosta::content::list_pages(d);
    std::map<pdf::CosObjectId, std::size_t> page_index;
    for (std::size_t i = 0; i < pages.size(); ++i) page_index.emplace(pages[i].id, i);
    std::map<std::size_t, a11y::McidTextMap> texts;
    std::map<std::string, std::size_t> per_kind;
    int last_level = 0;
    for (const a11y::StructElementRecord& record : records) {
      const std::string role = a11y::element_role(d, role_map, record.dict).value_or("");
      const std::string type(pdf::dict_get_name(record.dict, "S").value_or(""));
      counts[role.empty() ? type : role] = counts.value(role.empty() ? type : role, 0) + 1;
      const std::optional<std::string> alt = text_entry(d, record.dict, "Alt");
      const std::optional<std::string> actual = text_entry(d, record.dict, "ActualText");
      const std::optional<std::size_t> page =
          record.page ? (page_index.contains(*record.page) ? std::optional(page_index.at(*record.page)) : std::nullopt)
                      : std::nullopt;
      auto note = [&](std::string_view code, std::string texto) {
        if (per_kind[std::string(code)]++ < problems_per_kind) problems.push_back(problem(code, std::move(texto), record.id));
      };
      if (role == "Figure" && !alt && !actual) {
        note("figura-sem-texto", page ? fmt::format("Uma figura da página {} não tem texto alternativo.", *page + 1)
                                      : std::string("Uma figura não tem texto alternativo."));
      }
      if (!role.empty() && !a11y::is_standard_structure_type(role)) {
        note("tipo-desconhecido", fmt::format("A marca \"{}\" não é de um tipo que os leitores de tela conheçam, nem "
                                              "aponta para um no mapa de papéis.",
                                              type));
      }
      if (const std::optional<int> level = heading_level(role)) {
        if (*level > last_level + 1) {
          note("titulo-pulado", fmt::format("O título H{} vem depois de {}: falta um nível entre eles.", *level,
                                            last_level == 0 ? std::string("nenhum título") : fmt::format("um H{}", last_level)));
        }
        last_level = *level;
      }
      if (elements.size() >= element_list_limit) {
        cut = true;
        continue;
      }
      std::string shown;
      if (page && (texts.contains(*page) || texts.size() < text_page_limit)) {
        auto it = texts.find(*page);
        if (it == texts.end()) it = texts.emplace(*page, a11y::collect_mcid_text(d, pages[*page].dictionary)).first;
        for (const a11y::PagedMcid& m : a11y::direct_mcids_with_pages(d, record.dict, record.page)) {
          if (m.page && m.page != record.page) continue;
          const auto t = it->second.find(m.mcid);
          if (t == it->second.end()) continue;
          if (!shown.empty()) shown += ' ';
          shown += t->second;
          if (shown.size() > 4 * element_text_chars) break;
        }
      }
      Json entry{{"id", id_json(record.id)}, {"tipo", type}, {"papel", role}, {"nivel", record.depth}};
      if (page) entry["pagina"] = *page + 1;
      if (record.parent) entry["pai"] = id_json(*record.parent);
      if (!shown.empty()) entry["texto"] = cut_chars(shown, element_text_chars);
      if (alt) entry["alt"] = cut_chars(*alt, element_text_chars);
      if (actual) entry["textoReal"] = cut_chars(*actual, element_text_chars);
      elements.push_back(std::move(entry));
    }
  }
  Json report{{"marcado", root.has_value()}, {"elementos", std::move(elements)}, {"problemas", std::move(problems)},
              {"tipos", std::move(counts)}, {"verificados", Json(std::vector<std::string>(checks.begin(), checks.end()))}};
  if (cut) report["cortados"] = true;
  if (language) report["idioma"] = *language;
  return report_only(with_avisos(std::move(report), *opened));
}

}  // namespace tolvanesk::motor
