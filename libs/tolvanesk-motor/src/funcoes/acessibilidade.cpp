// acessibilidade: what the document's structure tree holds and what is wrong
// with it for a screen reader: every element with its type, page, the text
// its content shows and its alternate text, and the problems found, with
// the list of the checks made. The document does not change.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include "a11y/mcid_text.hpp"
#include "a11y/parent_tree.hpp"
#include "a11y/structure_tree.hpp"
#include "a11y/tag_coverage.hpp"
#include "base/utf8.hpp"
#include "content/annotation_appearance.hpp"
#include "content/pages.hpp"
#include "engine/session_document.hpp"
#include "pdf/document.hpp"
#include "pdf/object_helpers.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;
namespace a11y = varnosta::a11y;

namespace {

// The most elements one report lists, the characters of text kept for each,
// and the pages whose content is read for that text.
constexpr std::size_t element_list_limit = 5000;
constexpr std::size_t element_text_chars = 200;
// Elements on pages past this count are still checked and listed, only without their `texto`.
constexpr std::size_t text_page_limit = 2000;
// The pages whose content is searched for text the tree does not reach.
constexpr std::size_t coverage_page_limit = 2000;
// The most problems of one kind the report lists by element.
constexpr std::size_t problems_per_kind = 200;

// The checks this report makes, in the order it lists their problems.
constexpr std::array<std::string_view, 15> checks = {
    "sem-marcas",    "nao-marcado",       "sem-idioma",        "sem-titulo",       "figura-sem-texto",
    "tipo-desconhecido", "titulo-pulado", "tabela-irregular",  "texto-sem-marca",  "anotacao-sem-marca",
    "arvore-de-pais", "conteudo-nao-lido", "arvore-vazia", "elemento-direto", "conteudo-repetido"};

// Steps over whole decoded characters, so the cut never falls inside a UTF-8 sequence. The
// ellipsis is added only when something was left over: with a limit of 200, a text of 200
// characters comes back unchanged and one of 201 becomes its first 200 and "…".
std::string cut_chars(const std::string& text, std::size_t most) {
  std::size_t pos = 0;
  std::size_t kept = 0;
  while (pos < text.size() && kept < most) {
    base::decode_utf8_lossy(text, pos);
    ++kept;
  }
  return pos < text.size() ? text.substr(0, pos) + "…" : text;
}

// Nothing for a key that is missing or whose value, after following a reference, is not a string.
// An empty string is not nothing: it comes back as empty text, so callers that need real words
// have to test for blank themselves.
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
  // The pointer looks into the object that `holder` keeps, so the caller must hold on to `holder`
  // for as long as it uses the dictionary.
  return holder ? holder->dictionary_or_stream_dict() : nullptr;
}

// An object is named by number and generation, so that "12 0 R" becomes [12, 0].
Json id_json(const pdf::CosObjectId& id) { return Json::array({id.number, id.generation}); }

// `key` says what the identifier points at: an element by default, or "anotacao" for an
// annotation. Without an identifier the key is left out altogether, as for problems of a page or
// of the whole document.
Json problem(std::string_view code, std::string texto, std::optional<pdf::CosObjectId> element = std::nullopt,
             std::string_view key = "elemento") {
  Json p{{"codigo", code}, {"texto", std::move(texto)}};
  if (element) p[std::string(key)] = id_json(*element);
  return p;
}

// Only H1 to H6 have a level. A plain "H", or "H7", gives nothing and so neither causes a
// skipped-level problem nor changes the level that the next heading is compared with.
std::optional<int> heading_level(const std::string& role) {
  if (role.size() == 2 && role[0] == 'H' && role[1] >= '1' && role[1] <= '6') return role[1] - '0';
  return std::nullopt;
}

// Whether a text holds more than white space.
bool has_words(const std::optional<std::string>& text) {
  // A missing text and an empty one both count as having no words.
  if (!text) return false;
  std::size_t pos = 0;
  while (pos < text->size()) {
    const char32_t c = base::decode_utf8_lossy(*text, pos);
    // Unicode's spaces count as blank, and so do the invisible U+200B and U+FEFF: an alternate
    // text made only of these gives a listener nothing and has to count as missing.
    const bool blank = c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0xA0 || c == 0x1680 ||
                       (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
                       c == 0x3000 || c == 0xFEFF;
    if (!blank) return true;
  }
  return false;
}

// The element with the K that names content of its page: read through a
// reference to an array, so that the MCIDs such an array lists count as the
// element's own, and without the marked-content references into a form
// XObject (Stm), whose MCIDs are the form's, not the page's.
pdf::CosDictionary page_kids(const pdf::CosDocument& document, const pdf::CosDictionary& element) {
  const pdf::CosObject* k = element.get("K");
  if (k == nullptr) return element;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *k);
  // True for a marked-content reference that carries Stm. Its number counts inside the form, so
  // MCID 1 there is not the page's MCID 1 and would otherwise be taken for it.
  auto in_form = [&](const pdf::CosObject& entry) {
    const pdf::SharedObject object = pdf::resolve_object(document, entry);
    const pdf::CosDictionary* dict = object->as_dictionary();
    return dict != nullptr && pdf::dict_get_name(*dict, "Type") == "MCR" && dict->get("Stm") != nullptr;
  };
  // The filtering is done on a copy; the element in the document keeps its K.
  pdf::CosDictionary out = element;
  if (const pdf::CosArray* array = resolved->as_array()) {
    // An array written directly in the element and free of form references needs no change. One
    // held by reference is rebuilt inside the copy even when nothing is dropped, so that its MCIDs
    // stand directly in K. An array of 0, a form reference and 2 becomes [0 2].
    if (k->as_reference() == nullptr && std::ranges::none_of(*array, in_form)) return element;
    pdf::CosArray kept;
    for (const pdf::CosObject& entry : *array) {
      if (!in_form(entry)) kept.push_back(pdf::clone_object(entry));
    }
    pdf::dict_set(out, "K", pdf::CosObject::array(std::move(kept)));
  } else if (in_form(*k)) {
    // The only kid belongs to a form, so the element is left with no K and claims nothing of the
    // page.
    pdf::dict_remove(out, "K");
  } else {
    return element;
  }
  return out;
}

// The kids of K (one entry or an array, an array possibly by reference),
// each resolved.
std::vector<pdf::SharedObject> kid_entries(const pdf::CosDocument& document, const pdf::CosDictionary& element) {
  // An element without K has no kids and gives an empty list. MCIDs and content references come
  // out along with elements, so callers have to pick the kind they want.
  std::vector<pdf::SharedObject> out;
  const pdf::CosObject* k = element.get("K");
  if (k == nullptr) return out;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *k);
  if (const pdf::CosArray* array = resolved->as_array()) {
    for (const pdf::CosObject& entry : *array) out.push_back(pdf::resolve_object(document, entry));
  } else {
    out.push_back(resolved);
  }
  return out;
}

// A table's rows of unequal width, by the columns their cells take (ColSpan)
// and those that cells of rows above still hold (RowSpan): the widths of the
// rows in order when they differ, else nothing.
std::optional<std::vector<std::int64_t>> uneven_rows(const pdf::CosDocument& document,
                                                     const pdf::CosDictionary& role_map,
                                                     const pdf::CosDictionary& table) {
  auto elements_in = [&](const pdf::CosDictionary& element) {
    std::vector<std::pair<pdf::SharedObject, std::string>> out;
    for (pdf::SharedObject& kid : kid_entries(document, element)) {
      const pdf::CosDictionary* dict = kid->dictionary_or_stream_dict();
      // Numbers, content references and object references have no S, and are passed over here;
      // what remains are structure elements. The object is returned with its role so that the
      // dictionary stays alive for the caller.
      if (dict == nullptr || dict->get("S") == nullptr) continue;
      std::string role = a11y::element_role(document, role_map, *dict).value_or("");
      out.emplace_back(std::move(kid), std::move(role));
    }
    return out;
  };
  std::vector<pdf::SharedObject> rows;
  for (auto& [kid, role] : elements_in(table)) {
    // Rows are taken from the table itself and from one level down, inside its head, body and foot
    // groups, all in one sequence. Roles have gone through the role map, so a custom type mapped
    // to TR counts as a row.
    if (role == "TR") {
      rows.push_back(kid);
    } else if (role == "THead" || role == "TBody" || role == "TFoot") {
      for (auto& [row, row_role] : elements_in(*kid->dictionary_or_stream_dict())) {
        if (row_role == "TR") rows.push_back(row);
      }
    }
  }
  // A span that is absent, not an integer or outside 1 to 10000 leaves the value as it was, 1 at
  // first. When several attribute dictionaries give a valid one, the last decides.
  auto span = [&](const pdf::CosDictionary& cell, std::string_view key) {
    std::int64_t value = 1;
    for (const auto& [entry, attributes] :
         a11y::table_attribute_dicts(document, a11y::read_attribute_entries(document, cell).first)) {
      if (!attributes) continue;
      if (const pdf::CosObject* v = attributes->get(key)) {
        if (auto n = pdf::object_as_integer(*pdf::resolve_object(document, *v)); n && *n >= 1 && *n <= 10000) value = *n;
      }
    }
    return value;
  };
  std::vector<std::int64_t> widths;
  // Columns that cells of rows above hold, by the row where they stop.
  std::map<std::size_t, std::int64_t> held_until;
  // `held` is the sum of what `held_until` contains, so the two have to change together. If row 0
  // has two cells and one has RowSpan 2, its width is 2 and one column is held until row 2; row 1
  // then needs a single cell to reach 2 as well.
  std::int64_t held = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Frees the columns whose cells ended before this row. The map is ordered by row, so looking
    // at its first entry is enough, and this must happen before the width starts from `held`.
    while (!held_until.empty() && held_until.begin()->first <= r) {
      held -= held_until.begin()->second;
      held_until.erase(held_until.begin());
    }
    // Taken before the row's own cells are read: a cell spanning downwards adds to `width` once
    // here and to `held` for the rows below only.
    std::int64_t width = held;
    for (const auto& [cell, role] : elements_in(*rows[r]->dictionary_or_stream_dict())) {
      if (role != "TH" && role != "TD") continue;
      const pdf::CosDictionary& dict = *cell->dictionary_or_stream_dict();
      const std::int64_t columns = span(dict, "ColSpan");
      width += columns;
      if (const std::int64_t down = span(dict, "RowSpan"); down > 1) {
        held_until[r + static_cast<std::size_t>(down)] += columns;
        held += columns;
      }
    }
    widths.push_back(width);
  }
  for (std::int64_t w : widths) {
    // A table without rows never gets here, so front() always has an element to read; such a table
    // counts as even.
    if (w != widths.front()) return widths;
  }
  return std::nullopt;
}


using Claims = std::map<pdf::CosObjectId, std::map<std::int64_t, pdf::CosObjectId>>;
// A problem by its code and text, with the element (or, under another key,
// the annotation) it is about.
using Note = std::function<void(std::string_view, std::string, std::optional<pdf::CosObjectId>, std::string_view)>;

// Keeps a message short: twelve numbers are written as the first ten followed by " e mais 2".
std::string listed(const std::vector<std::int64_t>& numbers) {
  constexpr std::size_t shown = 10;
  std::string out = fmt::format("{}", fmt::join(numbers.begin(), numbers.begin() + std::min(numbers.size(), shown), ", "));
  if (numbers.size() > shown) out += fmt::format(" e mais {}", numbers.size() - shown);
  return out;
}

// What the pages show that the tree does not reach: text outside every tag
// and artifact, text under MCIDs no element lists, annotations that show
// text and no element lists, and the parent tree's entries for the MCIDs
// the elements list. Content that could not be read is said to be unread.
void check_pages(const pdf::CosDocument& document, const pdf::CosDictionary& root,
                 const std::vector<varnosta::content::PageEntry>& pages, const Claims& claimed,
                 const std::set<pdf::CosObjectId>& referenced, const Note& note) {
  const pdf::CosObject* tree = root.get("ParentTree");
  const a11y::ParentTreeEntries parents =
      tree != nullptr ? a11y::read_parent_tree_entries(document, *tree) : a11y::ParentTreeEntries{};
  // A missing parent tree matters only once some element lists content of a page; when nothing is
  // claimed there is no link back to look for.
  if (tree == nullptr && !claimed.empty()) {
    note("arvore-de-pais", "A árvore de marcas não tem ParentTree: um leitor de tela não acha, a partir do conteúdo, "
                           "a marca a que ele pertence.",
         std::nullopt, "elemento");
  } else if (tree != nullptr && !parents.complete) {
    note("arvore-de-pais", "A ParentTree da árvore de marcas está danificada: parte dela não pôde ser lida.", std::nullopt,
         "elemento");
  }
  const std::size_t read = std::min(pages.size(), coverage_page_limit);
  // One budget serves all the pages and the annotation appearances together, so what an early page
  // spends is no longer there for a later one.
  a11y::CoverageBudget budget;
  // An annotation that several pages list is looked at once.
  std::set<pdf::CosObjectId> annotations_seen;
  for (std::size_t i = 0; i < read; ++i) {
    const pdf::CosDictionary& page = pages[i].dictionary;
    const a11y::ContentCoverage coverage = a11y::page_content_coverage(document, page, budget);
    bool complete = coverage.complete;
    if (coverage.untagged_shows > 0) {
      note("texto-sem-marca",
           fmt::format("A página {} mostra texto fora de qualquer marca, sem ser artefato ({} vezes{}): um leitor de "
                       "tela não o lê.",
                       i + 1, coverage.untagged_shows,
                       coverage.untagged_in_forms > 0 ? fmt::format(", {} em objetos de formulário", coverage.untagged_in_forms)
                                                      : std::string()),
           std::nullopt, "elemento");
    }
    const auto page_claims = claimed.find(pages[i].id);
    std::vector<std::int64_t> unclaimed;
    for (const std::int64_t mcid : coverage.text_mcids) {
      // On a page where no element claims anything, every MCID that shows text is unclaimed.
      if (page_claims == claimed.end() || !page_claims->second.contains(mcid)) unclaimed.push_back(mcid);
    }
    if (!unclaimed.empty()) {
      note("texto-sem-marca",
           fmt::format("A página {} mostra texto em conteúdo marcado que nenhuma marca da árvore lista (MCID {}): um "
                       "leitor de tela não o lê.",
                       i + 1, listed(unclaimed)),
           std::nullopt, "elemento");
    }
    const pdf::SharedObject annots = page.get("Annots") != nullptr ? pdf::resolve_object(document, *page.get("Annots")) : nullptr;
    for (std::size_t a = 0; annots && annots->as_array() != nullptr && a < annots->as_array()->size(); ++a) {
      const pdf::CosObject& entry = (*annots->as_array())[a];
      const pdf::CosObjectId* id = entry.as_reference();
      // An annotation that an element lists needs no further look, and insert both tests and marks
      // the others, so that a second page listing the same one skips it. An annotation written
      // directly in the array has no identifier to compare and is examined each time.
      if (id != nullptr && (referenced.contains(*id) || !annotations_seen.insert(*id).second)) continue;
      const pdf::SharedObject annotation = pdf::resolve_object(document, entry);
      const pdf::CosDictionary* dict = annotation->as_dictionary();
      // A Popup is passed over before any test of its text or its tag.
      if (dict == nullptr || pdf::dict_get_name(*dict, "Subtype") == "Popup") continue;
      if (!varnosta::content::annotation_shown(*dict)) continue;
      std::uint64_t shows = 0;
      if (const auto shown = varnosta::content::normal_appearance(document, *dict)) {
        const pdf::SharedObject stream = pdf::get_object(document, shown->number, shown->generation);
        const a11y::ContentCoverage own = a11y::form_content_coverage(document, *stream->as_stream(), budget);
        shows += own.untagged_shows;
        // An appearance that could not be read to its end makes the page count as partly unread,
        // and leads to the note after this loop.
        complete = complete && own.complete;
      }
      const std::string subtype(pdf::dict_get_name(*dict, "Subtype").value_or(""));
      const std::optional<pdf::CosObjectId> annotation_id = id != nullptr ? std::optional(*id) : std::nullopt;
      // Showing text comes first and the subtype second, so a link or field that draws untagged
      // text gets this one note and not both.
      if (shows > 0) {
        note("anotacao-sem-marca",
             fmt::format("Uma anotação {} da página {} mostra texto, mas nenhuma marca da árvore a lista: um leitor de "
                         "tela não o lê.",
                         subtype.empty() ? "sem tipo" : subtype, i + 1),
             annotation_id, "anotacao");
      } else if (subtype == "Link" || subtype == "Widget") {
        // A link or a field is reached only through its tag.
        note("anotacao-sem-marca",
             fmt::format("{} da página {} não está em nenhuma marca da árvore: um leitor de tela não o anuncia.",
                         subtype == "Link" ? "Um link" : "Um campo de formulário", i + 1),
             annotation_id, "anotacao");
      }
    }
    if (!complete) {
      note("conteudo-nao-lido",
           fmt::format("Parte do conteúdo da página {} não pôde ser lida: o texto fora das marcas não foi procurado "
                       "nela inteira.",
                       i + 1),
           std::nullopt, "elemento");
    }
    // What follows compares the elements' claims with the parent tree, so it needs both. A missing
    // tree has been reported once above and is not repeated for every page.
    if (tree == nullptr || page_claims == claimed.end() || page_claims->second.empty()) continue;
    const pdf::CosObject* key_object = page.get("StructParents");
    const std::optional<std::int64_t> key =
        key_object != nullptr ? pdf::object_as_integer(*pdf::resolve_object(document, *key_object)) : std::nullopt;
    // Without this key the page has no entry to look up in the parent tree, so the comparison of
    // its MCIDs is skipped.
    if (!key) {
      note("arvore-de-pais",
           fmt::format("A página {} tem conteúdo marcado, mas não tem StructParents: um leitor de tela não acha as "
                       "marcas a partir dele.",
                       i + 1),
           std::nullopt, "elemento");
      continue;
    }
    const auto value = parents.values.find(*key);
    const pdf::SharedObject array =
        value != parents.values.end() ? pdf::resolve_object(document, value->second) : nullptr;
    const pdf::CosArray* owners = array ? array->as_array() : nullptr;
    std::vector<std::int64_t> wrong;
    for (const auto& [mcid, element] : page_claims->second) {
      // The MCID is the index into the page's array. If element 20 0 lists MCID 3, entry 3 must be
      // a reference to 20 0; a negative MCID, one past the end or an entry that is no reference
      // gives null and counts as wrong.
      const pdf::CosObjectId* owner =
          owners != nullptr && mcid >= 0 && static_cast<std::uint64_t>(mcid) < owners->size()
              ? (*owners)[static_cast<std::size_t>(mcid)].as_reference()
              : nullptr;
      if (owner == nullptr || *owner != element) wrong.push_back(mcid);
    }
    // With no array every MCID has just been put in `wrong`, so the missing entry is reported by
    // itself instead of as a list of wrong ones.
    if (owners == nullptr) {
      note("arvore-de-pais",
           fmt::format("A ParentTree não tem a entrada {} da página {}: um leitor de tela não acha as marcas a partir "
                       "do seu conteúdo.",
                       *key, i + 1),
           std::nullopt, "elemento");
    } else if (!wrong.empty()) {
      note("arvore-de-pais",
           fmt::format("A ParentTree dá para o conteúdo marcado da página {} (MCID {}) outra marca que a que o lista: "
                       "um leitor de tela o lê no lugar errado.",
                       i + 1, listed(wrong)),
           std::nullopt, "elemento");
    }
  }
  // With 2300 pages this names pages 2001 to 2300, so that silence about them is not taken for a
  // good result.
  if (pages.size() > read) {
    note("conteudo-nao-lido",
         fmt::format("O conteúdo das páginas {} a {} não foi lido: o texto fora das marcas não foi procurado nelas.",
                     read + 1, pages.size()),
         std::nullopt, "elemento");
  }
}

}  // namespace

// Checks the catalog first, then each structure element, and last the pages. The order matters:
// the element walk fills `claimed` and `referenced`, and the page check reads them as the full
// account of what the tree reaches. A document without a tree stops after the first step, with
// empty lists of elements and types.
MotorResult<MotorOutput> op_acessibilidade(const MotorRequest& request,
                                           const MotorServices& services) {
  const Json& options = request.options;
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto found = find_session_document(*opened);
  if (!found) return std::unexpected(std::move(found.error()));
  const engine::SessionDocument& doc = **found;
  // The session may hold a document that was not parsed into objects. There is no tree to read
  // then, and the error carries the reason the parse failed.
  if (!doc.document) return std::unexpected(motor_error_from_engine(engine::EngineError::not_editable(doc.parse_failure)));
  const pdf::CosDocument& d = *doc.document;

  Json problems = Json::array();
  pdf::SharedObject catalog_holder;
  const pdf::CosDictionary* catalog = catalog_of(d, catalog_holder);
  const std::optional<std::string> language = catalog != nullptr ? text_entry(d, *catalog, "Lang") : std::nullopt;
  const std::optional<pdf::CosDictionary> root = a11y::find_struct_tree_root(d);
  if (!root) {
    // The problems about the whole document are pushed directly rather than through `note`: each
    // can occur once at most, so they need no cap.
    problems.push_back(problem("sem-marcas",
                               "O documento não tem marcas de acessibilidade: um leitor de tela o lê sem títulos, "
                               "parágrafos nem ordem de leitura. Marque-o automaticamente."));
  } else if (!doc.report.marked) {
    problems.push_back(problem("nao-marcado", "O documento tem marcas, mas não se declara marcado (MarkInfo): "
                                              "alguns leitores as ignoram."));
  }
  // An entry that is empty or holds only spaces and tabs counts as no language, since
  // find_first_not_of finds nothing in it.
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
  std::map<std::string, std::size_t> per_kind;
  auto note = [&](std::string_view code, std::string texto, std::optional<pdf::CosObjectId> element = std::nullopt,
                  std::string_view key = "elemento") {
    // Every call is counted, but only the first 200 of a kind are listed. The full count is what
    // lets the end of the operation say how many were held back.
    if (per_kind[std::string(code)]++ < problems_per_kind) {
      problems.push_back(problem(code, std::move(texto), element, key));
    }
  };
  if (root) {
    const pdf::CosDictionary role_map = a11y::struct_tree_role_map(d, *root);
    const std::vector<a11y::StructElementRecord> records = a11y::collect_structure_elements(d);
    varnosta::content::PageListCut pages_cut = varnosta::content::PageListCut::None;
    const std::vector<varnosta::content::PageEntry> pages =
        varnosta::content::list_pages(d, services.page_list, pages_cut);
    // The pages past a list cut short are neither checked nor found: said
    // ahead of everything a kind's cap could hold back.
    if (pages_cut != varnosta::content::PageListCut::None) {
      problems.push_back(problem("conteudo-nao-lido", paginas_nao_examinadas(pages.size())));
    }
    std::map<pdf::CosObjectId, std::size_t> page_index;
    // emplace keeps the first index when the page list names the same object twice, so an element
    // is placed on the earliest of them.
    for (std::size_t i = 0; i < pages.size(); ++i) page_index.emplace(pages[i].id, i);
    auto index_of = [&](std::optional<pdf::CosObjectId> page) -> std::optional<std::size_t> {
      if (!page) return std::nullopt;
      const auto it = page_index.find(*page);
      return it == page_index.end() ? std::nullopt : std::optional(it->second);
    };
    auto on_page = [&](std::optional<std::size_t> page, std::string_view what) {
      return page ? fmt::format("{} da página {}", what, *page + 1) : std::string(what);
    };
    std::map<std::size_t, a11y::McidTextMap> texts;
    // Page -> MCID -> the first element that lists it.
    std::map<pdf::CosObjectId, std::map<std::int64_t, pdf::CosObjectId>> claimed;
    // Objects (annotations) that elements list by reference.
    std::set<pdf::CosObjectId> referenced;
    // 0 stands for no heading so far, which makes H1 the only first heading that skips nothing.
    int last_level = 0;
    if (records.empty()) {
      note("arvore-vazia", "O documento tem uma árvore de marcas sem nenhum elemento: um leitor de tela não encontra "
                           "nela títulos, parágrafos nem ordem de leitura.");
    }
    if (records.size() > a11y::structure_walk_record_limit) {
      note("conteudo-nao-lido",
           fmt::format("A árvore de marcas tem mais de {} elementos: só os primeiros foram verificados.",
                       a11y::structure_walk_record_limit));
    }
    // The checks that hold for an element whether or not it is an object of its own.
    auto check_element = [&](const pdf::CosDictionary& dict, std::optional<pdf::CosObjectId> id,
                             std::optional<std::size_t> page) {
      const std::string role = a11y::element_role(d, role_map, dict).value_or("");
      const std::string type(pdf::dict_get_name(dict, "S").value_or(""));
      if (id) {
        // Counted under the mapped role, or under the type as written when no role was found.
        // Elements without an object of their own do not enter these counts; they get a problem
        // instead.
        counts[role.empty() ? type : role] = counts.value(role.empty() ? type : role, 0) + 1;
      } else {
        note("elemento-direto",
             fmt::format("{} está escrita dentro de outra, sem objeto próprio: leitores de tela que seguem a norma "
                         "a ignoram.",
                         on_page(page, fmt::format("A marca \"{}\"", type))));
      }
      // Either text is enough, but it must hold words: an Alt of blanks alone is treated like a
      // missing one.
      if (role == "Figure" && !has_words(text_entry(d, dict, "Alt")) && !has_words(text_entry(d, dict, "ActualText"))) {
        note("figura-sem-texto", fmt::format("{} não tem texto alternativo.", on_page(page, "Uma figura")), id);
      }
      if (!role.empty() && !a11y::is_standard_structure_type(role)) {
        note("tipo-desconhecido", fmt::format("A marca \"{}\" não é de um tipo que os leitores de tela conheçam, nem "
                                              "aponta para um no mapa de papéis.",
                                              type),
             id);
      }
      if (role == "Table") {
        if (const auto widths = uneven_rows(d, role_map, dict)) {
          note("tabela-irregular",
               fmt::format("{} tem linhas com números diferentes de colunas ({}): um leitor de tela perde a "
                           "relação entre as células e os seus cabeçalhos.",
                           on_page(page, "Uma tabela"), listed(*widths)),
               id);
        }
      }
      // Collected for every element, since check_pages uses the set to leave out annotations that
      // the tree already lists.
      a11y::add_object_references(d, dict, referenced);
      return role;
    };
    // Page -> the MCIDs more than one element lists.
    std::map<pdf::CosObjectId, std::set<std::int64_t>> repeated;
    auto claim = [&](const pdf::CosDictionary& dict, std::optional<pdf::CosObjectId> page, pdf::CosObjectId owner) {
      for (const a11y::PagedMcid& m : a11y::direct_mcids_with_pages(d, page_kids(d, dict), page)) {
        if (!m.page) continue;
        // try_emplace keeps the first owner. If elements 10 and 12 both list MCID 4 of a page, the
        // claim stays with 10 and 4 goes into `repeated`; the same element listing it twice is no
        // repetition.
        const auto [at, added] = claimed[*m.page].try_emplace(m.mcid, owner);
        if (!added && at->second != owner) repeated[*m.page].insert(m.mcid);
      }
    };
    // Elements written inside K, which the element walk passes over.
    auto check_direct = [&](const pdf::CosDictionary& holder, std::optional<pdf::CosObjectId> page,
                            std::optional<pdf::CosObjectId> owner) {
      const pdf::CosObject* k = holder.get("K");
      if (k == nullptr) return;
      for (const pdf::CosDictionary& dict : a11y::direct_structure_elements(*k, element_list_limit)) {
        // The inner element's own page comes first; without one it takes the page of the element
        // it is written in.
        const std::optional<pdf::CosObjectId> own = pdf::dict_get_reference(dict, "Pg");
        check_element(dict, std::nullopt, index_of(own ? own : page));
        // An inner element has no object number, so its content is claimed for the numbered
        // element that holds it. For those written directly in the root there is no such owner,
        // and nothing is claimed.
        if (owner) claim(dict, own ? own : page, *owner);
      }
    };
    // The root is no record of the walk, so the elements written directly in its K need this call
    // of their own.
    check_direct(*root, std::nullopt, std::nullopt);
    for (const a11y::StructElementRecord& record : records) {
      const std::optional<std::size_t> page = index_of(record.page);
      const std::string role = check_element(record.dict, record.id, page);
      claim(record.dict, record.page, record.id);
      check_direct(record.dict, record.page, record.id);
      if (const std::optional<int> level = heading_level(role)) {
        // H1 followed by H3 is noted because 3 > 1 + 1. Going back up, from H3 to H1, is no skip.
        if (*level > last_level + 1) {
          note("titulo-pulado",
               fmt::format("O título H{} vem depois de {}: falta um nível entre eles.", *level,
                           last_level == 0 ? std::string("nenhum título") : fmt::format("um H{}", last_level)),
               record.id);
        }
        // Set after a skip too, so H1, H3, H3 gives one problem and not two.
        last_level = *level;
      }
      // Stands after the checks on purpose: an element past the 5000 listed is still checked and
      // still claims its content. Moving it up would make check_pages report that content as
      // untagged.
      if (elements.size() >= element_list_limit) {
        cut = true;
        continue;
      }
      const std::optional<std::string> alt = text_entry(d, record.dict, "Alt");
      const std::optional<std::string> actual = text_entry(d, record.dict, "ActualText");
      std::string shown;
      // A page already read stays usable after the limit is reached; the limit only stops new
      // pages from being read.
      if (page && (texts.contains(*page) || texts.size() < text_page_limit)) {
        auto it = texts.find(*page);
        // The text of a page is collected once, at the first element that needs it, and kept for
        // the others on that page.
        if (it == texts.end()) it = texts.emplace(*page, a11y::collect_mcid_text(d, pages[*page].dictionary)).first;
        for (const a11y::PagedMcid& m : a11y::direct_mcids_with_pages(d, page_kids(d, record.dict), record.page)) {
          // The map in hand belongs to the element's own page. Looking up an MCID of another page
          // in it could fetch unrelated text under the same number.
          if (m.page && m.page != record.page) continue;
          const auto t = it->second.find(m.mcid);
          if (t == it->second.end()) continue;
          if (!shown.empty()) shown += ' ';
          shown += t->second;
          // A UTF-8 character takes at most 4 bytes, so more than 800 bytes are sure to hold the
          // 200 characters that are kept.
          if (shown.size() > 4 * element_text_chars) break;
        }
      }
      const std::string type(pdf::dict_get_name(record.dict, "S").value_or(""));
      Json entry{{"id", id_json(record.id)}, {"tipo", type}, {"papel", role}, {"nivel", record.depth}};
      if (page) entry["pagina"] = *page + 1;
      if (record.parent) entry["pai"] = id_json(*record.parent);
      // Optional keys are left out, not written as null. An Alt that is present but empty is still
      // written, which tells it apart from a missing one.
      if (!shown.empty()) entry["texto"] = cut_chars(shown, element_text_chars);
      if (alt) entry["alt"] = cut_chars(*alt, element_text_chars);
      if (actual) entry["textoReal"] = cut_chars(*actual, element_text_chars);
      elements.push_back(std::move(entry));
    }
    for (const auto& [page, mcids] : repeated) {
      const std::optional<std::size_t> at = index_of(page);
      // A page that is not in the page list has no index, and the sentence then names no page.
      note("conteudo-repetido",
           fmt::format("{} é listado por mais de uma marca (MCID {}): um leitor de tela o lê mais de uma vez.",
                       on_page(at, "O conteúdo marcado"),
                       listed(std::vector<std::int64_t>(mcids.begin(), mcids.end()))));
    }
    // Runs after the loop, when the claims of all the elements are in; earlier it would report
    // text whose element had not been reached yet.
    check_pages(d, *root, pages, claimed, referenced, note);
  }
  // The problems of a kind past those listed are counted, not dropped.
  for (const auto& [code, total] : per_kind) {
    if (total > problems_per_kind) {
      // Pushed directly, because `note` would count this line as one more problem and then hold it
      // back. With 230 problems of a kind, 200 are listed and this one says 30 more.
      problems.push_back(problem(code, fmt::format("Há mais {} problemas deste tipo, não listados.", total - problems_per_kind)));
    }
  }
  Json report{{"marcado", root.has_value()}, {"elementos", std::move(elements)}, {"problemas", std::move(problems)},
              {"tipos", std::move(counts)}, {"verificados", Json(std::vector<std::string>(checks.begin(), checks.end()))}};
  // Written only when the element list was cut; the key's absence means that every element the
  // walk returned is listed.
  if (cut) report["cortados"] = true;
  if (language) report["idioma"] = *language;
  return report_only(with_avisos(std::move(report), *opened));
}

}  // namespace tolvanesk::motor
