/*
 * Turns the engine's English notes and refusals into Portuguese sentences and gathers them in the
 * "avisos" array of a report. Notes come from the opening, the session document and the save; they
 * are merged by their English text, translated one by one, and stored with the English beside the
 * Portuguese. Translation tries the patterns that carry a name, a page or a cause first, then a
 * table of fragments in order, then a general sentence. Refusals take a separate path, where
 * nullopt tells the caller that there is no Portuguese wording here.
 */
#include "funcoes/avisos.hpp"

#include "content/pages.hpp"
#include "funcoes/padroes/busca.hpp"
#include "funcoes/recusas.hpp"

#include "engine/session_document.hpp"
#include "forms/set_field_value.hpp"
#include "forms/value_appearances.hpp"
#include "organize/page_tree.hpp"
#include "pdf/open_document.hpp"
#include "pdf/page_tree_walk.hpp"
#include "redact/patterns.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;

namespace {

// The opening's note for a dynamic form that could not be laid out.
constexpr std::string_view layout_failure_prefix = "This dynamic XFA form could not be laid out: ";

// A piece of an English note and the sentence that tells the person what it
// means; the first entry whose piece the note holds wins.
struct NoteSentence {
  // Looked for anywhere in the note, with case and punctuation as written, so a change in the
  // engine's wording makes the row stop matching without an error.
  std::string_view piece;
  std::string_view texto;
};

// Order is part of the meaning, so a narrow piece must stand before a broader one that it
// contains. "is larger than 32 MB and is left out" comes before "and is left out", and "comment(s)
// set not to print were drawn into the page" before the same words without "comment(s)"; swapped,
// the broader sentence would hide the narrower. The array size has to follow the rows: too small
// does not compile, too large leaves empty rows at the end.
constexpr std::array<NoteSentence, 67> note_sentences{{
    {layout_failure_prefix,
     "Este formulário XFA dinâmico não pôde ser montado em páginas; o documento não foi mudado."},
    // Taking the XFA out of a form.
    {"The XFA was taken out of the form",
     "O XFA do formulário foi retirado do arquivo; os campos do formulário ficam no lugar dele."},
    {"The template could not be read, so data",
     "O modelo XFA do formulário não pôde ser lido: dados que nenhum campo mostrava podem ter "
     "saído com o XFA."},
    {"that no field showed are gone with it",
     "Valores dos dados XFA que nenhum campo mostrava saíram com o XFA."},
    {"that ran XFA scripts",
     "Botões que rodavam scripts XFA e campos de imagem do formulário não fazem mais nada."},
    {"Adobe Reader extended features were removed",
     "Os recursos estendidos do Adobe Reader foram retirados do formulário: mudá-lo os "
     "invalidaria."},
    {"held a value other than the form's XFA data",
     "Campos tinham valores diferentes dos dados XFA do formulário; os valores dos dados XFA "
     "saíram com o XFA."},
    {"Characters XML can't hold were left out of the XFA data",
     "Caracteres de controle que os dados XFA não guardam ficaram fora dos dados destes campos: a "
     "página mostra o valor, mas um leitor de XFA o mostra sem eles."},
    {"XFA data not written for fields",
     "Os valores de alguns campos não foram gravados nos dados XFA do formulário."},
    {"XFA data password values could not be cleared",
     "As senhas digitadas nos dados XFA do formulário não puderam ser apagadas."},
    {"usage rights were removed",
     "Os direitos de uso do formulário foram retirados: em outros leitores ele pode abrir com "
     "todos os campos "
     "bloqueados."},
    {"were taken from this form's XFA data",
     "Valores de campos foram tirados dos dados XFA do formulário, preenchidos por outro leitor."},
    {"The values in this form's XFA data could not be applied",
     "Os valores guardados nos dados XFA do formulário não puderam ser aplicados aos campos."},
    {"XFA data could not be read",
     "Os dados XFA do formulário não puderam ser lidos; ele foi montado sem eles."},
    {"the field values were not written to it",
     "Os valores dos campos não foram gravados nos dados XFA do formulário."},
    {"The XFA data would", "Os valores dos campos não foram gravados nos dados XFA do formulário."},
    {"rows; only the first",
     "Uma tabela do formulário tem mais linhas do que as que se montam; só as primeiras aparecem."},
    {"which its font can't draw",
     "Um campo do formulário tem um caractere que a fonte não desenha: ele aparece como \"?\"."},
    {"barcode fields show their value as text",
     "Os códigos de barras do formulário aparecem como texto, não como barras."},
    {"is larger than 32 MB and is left out", "Uma imagem dos dados do formulário ficou de fora."},
    {"and is left out", "Uma parte do formulário ficou de fora ao montá-lo."},
    {"a field of an unknown kind is left blank", "Um campo de tipo desconhecido ficou em branco."},
    {"to views other than print",
     "Partes do formulário aparecem só em vistas que não a de impressão."},
    {"could not be laid out", "Parte do formulário não pôde ser montada."},
    {"XFA removed: ", "O XFA do formulário foi retirado."},
    {"pages were found by scanning the file",
     "A árvore de páginas estava danificada; as páginas foram achadas percorrendo o arquivo."},
    {"which rebuilding the page tree voids",
     "Os direitos de uso do formulário (os recursos estendidos do Adobe Reader) foram retirados: "
     "refazer a árvore de páginas os anulou."},
    {"/Fields list omits",
     "A lista de campos do formulário não tinha todos os campos; os que faltavam foram lidos das "
     "páginas."},
    {"Page labels",
     "Os rótulos das páginas não foram lidos por inteiro; algumas mostram o número da página."},
    {"(/Prev)",
     "A última atualização do arquivo não aponta as anteriores; as páginas foram achadas "
     "reconstruindo o "
     "arquivo."},
    {"has more than 1000 items",
     "Uma lista do formulário tem mais de 1000 itens; os demais ficaram de fora."},
    {"objects where they are not; they are read from their",
     "O arquivo estava danificado: o índice dava lugares errados para alguns objetos, que foram "
     "achados pelo arquivo."},
    // A file cut off inside its last object (a download cut short).
    {"the file ends inside the stream of object",
     "O arquivo estava danificado: ele termina no meio de um objeto; o que havia dele foi "
     "mantido."},
    {"the file ends inside object",
     "O arquivo estava danificado: ele termina no meio de um objeto, que não pôde ser lido e "
     "ficou de fora."},
    {"cross-reference",
     "O arquivo estava danificado; o índice dos seus objetos foi reconstruído ao lê-lo."},
    {"retrying relative to the header",
     "O arquivo estava danificado: havia bytes a mais antes do começo do PDF, e ele foi lido a "
     "partir desse começo."},
    {"Some colours of the converted pages were left as they were",
     "Algumas cores das páginas ficaram como estavam: degradês, padrões, imagens embutidas no "
     "conteúdo, tintas "
     "especiais de cor desconhecida, glifos coloridos, imagens que não puderam ser convertidas ou "
     "conteúdo que não "
     "pôde ser lido."},
    {"could not be read, and their lines were left as they were",
     "O conteúdo de algumas páginas não pôde ser lido, e as linhas delas ficaram como estavam."},
    {"also drawn by other pages or comments, which show the wider lines too",
     "Glifos Type 3 ou padrões corrigidos também aparecem em outras páginas ou comentários, que "
     "mostram as linhas "
     "mais largas também."},
    {"that no page showed went with the flattened form",
     "Campos do formulário que nenhuma página mostrava saíram com o formulário achatado, com os "
     "seus valores."},
    {"chosen for flattening could not be drawn",
     "Algumas anotações escolhidas para achatar não puderam ser desenhadas e ficaram nas páginas."},
    {"could not be embedded for the form's text",
     "Uma fonte embutida não pôde ser usada no texto do formulário; alguns caracteres aparecem "
     "como \"?\"."},
    // The PDF/A conversion.
    {"in place of the font",
     "Uma fonte que o sistema não tem foi trocada por uma parecida, embutida no PDF/A."},
    {"for the font ",
     "Uma fonte que o documento não embutia foi embutida no PDF/A a partir das fontes do sistema."},
    {"PDF/A-2 keeps only attachments",
     "Um anexo que não é PDF/A foi retirado: o PDF/A-2 só aceita anexos PDF/A (o PDF/A-3b os "
     "mantém)."},
    {"Removed the form's XFA data",
     "Os dados XFA do formulário foram retirados; os campos do formulário ficam no lugar deles."},
    {"Removed document-level JavaScript",
     "O JavaScript do documento foi retirado: o PDF/A não aceita scripts."},
    {"Removed encryption",
     "A proteção por senha foi retirada: o PDF/A não aceita arquivos cifrados."},
    {"removed multimedia annotations",
     "Anotações de multimídia ou de tipos que o PDF/A não conhece foram retiradas."},
    {"showed annotations that were hidden",
     "Anotações que estavam ocultas passaram a aparecer, como o PDF/A pede."},
    {"set annotations to print that didn't",
     "Anotações que não saíam na impressão passaram a ser impressas, como o PDF/A pede."},
    {"removed the actions of widgets",
     "Ações de botões e campos do formulário foram retiradas: o PDF/A não as aceita."},
    {"is animated: only", "A imagem é animada: só o primeiro quadro dela ficou no PDF."},
    {"(U+0000), drawn as",
     "O texto tem caracteres nulos (U+0000), que ficaram como espaços em branco."},
    {"control character",
     "O texto tem caracteres de controle, que ficaram como espaços em branco."},
    {"Removed the open action",
     "A ação de abertura do documento foi retirada: o PDF/A não a aceita."},
    {"additional actions", "Ações que o PDF/A não aceita foram retiradas do documento."},
    {"longer than PDF/A allows", "Um texto mais longo do que o PDF/A aceita foi retirado."},
    // Redaction on a page that the file lists under several page numbers.
    {"are one page that the page tree lists more than once",
     "Essas páginas são uma só página que o arquivo lista mais de uma vez: a tarja aplicada nela "
     "aparece em "
     "cada uma delas."},
    // A data import that placed some of its values.
    {"in the imported data match",
     "Nomes dos dados importados não correspondem a nenhum campo deste formulário: os valores "
     "deles não foram "
     "postos em campo nenhum."},
    {"did not take the value the imported data gave",
     "Campos não aceitaram o valor que os dados importados davam para eles."},
    // Flattening draws the widgets and comments set not to print too.
    {"comment(s) set not to print were drawn into the page",
     "Comentários marcados para não sair na impressão foram desenhados na página e agora saem "
     "na impressão."},
    {"set not to print were drawn into the page",
     "Campos marcados para não sair na impressão foram desenhados na página e agora saem na "
     "impressão."},
    {"were flattened as their widgets showed them",
     "Botões do formulário foram achatados como apareciam na página, não como dizia o valor "
     "deles."},
    // Redaction of whole pages whose own actions said a redacted word.
    {"that pages redacted whole ran on opening or closing",
     "Páginas tarjadas inteiras tinham ações ao abrir ou fechar (scripts, endereços ou "
     "arquivos) que diziam o texto tarjado: essas ações foram retiradas."},
    // Pictures under the marks whose transparency lies in the JPEG 2000
    // data, which the cleared picture cannot take back.
    {"keep their transparency inside their JPEG 2000 data",
     "Imagens sob as tarjas guardam a transparência dentro dos dados JPEG 2000, que não puderam "
     "ser gravados de novo com a imagem tarjada: elas saíram inteiras da página."},
    // Looks of fields not shown now that showed a redacted word.
    {"shown only when pressed, pointed at or in another state showed a removed word",
     "Campos do formulário tinham o texto tarjado na aparência que mostram ao serem clicados, "
     "com o ponteiro em cima ou em outro estado: essas aparências foram retiradas."},
}};

// What the engine says of a page tree, as a refusal says it now and as
// the note of an opening that rebuilt the tree says what it was.
struct PageTreeSentence {
  // The text is used in two ways: rebuilt_page_tree_texto needs it to equal the whole cause, while
  // page_tree_recusa replaces it wherever it appears in a longer message. The recusa is a
  // lower-case clause that fits inside a sentence; the aviso starts with a capital and has no
  // final period, because the caller adds what follows.
  std::string_view engine;
  std::string_view recusa;
  std::string_view aviso;
};

// The last three rows take the engine's text from its own constants and follow it when it changes.
// The first three repeat the text literally, so they must be kept equal by hand; a row that no
// longer matches leaves the message in English.
constexpr std::array<PageTreeSentence, 6> page_tree_sentences{{
    {"the page tree is missing", "a árvore de páginas falta", "A árvore de páginas faltava"},
    {"the document has no page tree", "o documento não tem árvore de páginas",
     "O documento não tinha árvore de páginas"},
    {"the document's page tree lists no pages: the file is damaged",
     "a árvore de páginas do documento não lista nenhuma página: o arquivo está danificado",
     "A árvore de páginas do documento não listava nenhuma página"},
    {varnosta::organize::page_tree_node_met_again,
     "a árvore de páginas está danificada: lista um de seus nós de novo, e os leitores não "
     "concordam sobre as suas páginas",
     "A árvore de páginas estava danificada: listava um de seus nós de novo"},
    {varnosta::pdf::page_written_inside_kids,
     "a árvore de páginas está danificada: tem uma página escrita dentro de uma lista Kids, não "
     "como um objeto próprio",
     "A árvore de páginas estava danificada: tinha uma página escrita dentro de uma lista Kids, "
     "não como um objeto próprio"},
    {varnosta::organize::page_tree_cut_off,
     "a árvore de páginas lista mais de 1.000.000 de nós e páginas, mais do que as operações de "
     "páginas leem",
     "A árvore de páginas listava mais de 1.000.000 de nós e páginas, mais do que as operações "
     "de páginas leem"},
}};

// The note of an opening that rebuilt the page tree: what was wrong with
// it, then how its pages were found.
std::optional<std::string> rebuilt_page_tree_texto(std::string_view mensagem) {
  // The note has the form "cause; how". For example "the page tree is missing; its 4 pages were
  // found by scanning the file" splits into "the page tree is missing" and "its 4 pages were found
  // by scanning the file", and gives "A árvore de páginas faltava; as páginas foram achadas
  // percorrendo o arquivo."
  const std::size_t cut = mensagem.find("; ");
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view wrong = mensagem.substr(0, cut);
  const std::string_view how = mensagem.substr(cut + 2);
  const auto row = std::find_if(page_tree_sentences.begin(), page_tree_sentences.end(),
                                [&](const PageTreeSentence& s) { return s.engine == wrong; });
  // An unknown cause gives up even when the second half is known. aviso_texto then goes on to its
  // table, which still has a row for pages found by scanning.
  if (row == page_tree_sentences.end()) return std::nullopt;
  if (how.starts_with("it was rebuilt with the ") && how.ends_with(", each node's pages once")) {
    return fmt::format("{}. Foi refeita com as páginas mostradas aqui, as de cada nó uma vez só.",
                       row->aviso);
  }
  if (how.starts_with("its ") && how.ends_with(" pages were found by scanning the file")) {
    return fmt::format("{}; as páginas foram achadas percorrendo o arquivo.", row->aviso);
  }
  return std::nullopt;
}

// The pages (1-based) whose content is object `number`, or which are it.
std::vector<std::size_t> pages_of_object(const pdf::CosDocument& document, std::uint32_t number) {
  std::vector<std::size_t> pages;
  pdf::PageTreeWalker walker(document);
  std::size_t index = 0;
  // Compares the object number and leaves the generation out, since the caller reads just the
  // number from the note.
  const auto names = [number](const pdf::CosObject& value) {
    const pdf::CosObjectId* ref = value.as_reference();
    return ref != nullptr && ref->number == number;
  };
  while (const std::optional<pdf::PageTreeStep> step = walker.next()) {
    // Counted before the tests, so the numbering stays right after a page that does not match or
    // is not a dictionary.
    ++index;
    // The damaged object may be the page itself. A page without an id can match only through its
    // Contents.
    bool found = step->id && step->id->number == number;
    if (const pdf::CosDictionary* page = step->page->as_dictionary()) {
      if (const pdf::CosObject* contents = page->get("Contents")) {
        // The reference has to be tested before it is resolved, because the resolved value no
        // longer tells its number. With object 12, "/Contents 12 0 R" matches here, whether 12 is
        // a stream or an array, while "/Contents [11 0 R 12 0 R]" matches in the loop over the
        // parts below.
        found = found || names(*contents);
        const pdf::SharedObject list = pdf::resolve_object(document, *contents);
        if (const pdf::CosArray* parts = list->as_array()) {
          found = found || std::any_of(parts->begin(), parts->end(), names);
        }
      }
    }
    if (found) pages.push_back(index);
  }
  return pages;
}

// What the opening of a file cut off inside its last object says, with the
// pages whose content that object is; nothing when no page's content is it.
std::optional<std::string> cut_object_texto(const engine::SessionDocument& session,
                                            std::string_view mensagem) {
  constexpr std::string_view stream_lead = "the file ends inside the stream of object ";
  constexpr std::string_view object_lead = "the file ends inside object ";
  // Tells the two notes apart: inside a stream, what there was of the content was kept; inside
  // another object, the object was left out. Other notes return here, before the costly reopening
  // of the file further down.
  const bool kept = mensagem.starts_with(stream_lead);
  if (!kept && !mensagem.starts_with(object_lead)) return std::nullopt;
  const std::string_view rest = mensagem.substr(kept ? stream_lead.size() : object_lead.size());
  std::uint32_t number = 0;
  // Reading stops at the first character that is not a digit, so "12 0 R" gives 12. Text without a
  // leading number, or a number too large for 32 bits, is an error and leaves the note to the
  // general table.
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (ec != std::errc()) return std::nullopt;
  // The pages are those of the file as it came: an edit may have moved
  // them since.
  pdf::SecurityCredentials credentials;
  // The source is opened anew, so an encrypted file needs the session's password again.
  if (session.password) credentials.password = *session.password;
  const auto opened =
      pdf::open_document(session.source, std::move(credentials), pdf::max_decode_limit);
  if (!opened) return std::nullopt;
  const std::vector<std::size_t> pages = pages_of_object(*opened, number);
  // An object that is no page's content, such as a font, has no page to name; the table's sentence
  // about the cut file is used instead.
  if (pages.empty()) return std::nullopt;
  // The pages {3} give "da página 3", and {3, 7} give "das páginas 3, 7". The contraction agrees
  // with the number of pages, so the sentences below must not add their own preposition.
  const std::string which =
      fmt::format("{} {}", pages.size() == 1 ? "da página" : "das páginas", fmt::join(pages, ", "));
  if (kept) {
    return fmt::format(
        "O arquivo estava danificado: ele termina no meio do conteúdo {}; o que havia dele foi "
        "mantido, e {} pode aparecer incompleta.",
        which, pages.size() == 1 ? "ela" : "cada uma");
  }
  return fmt::format(
      "O arquivo estava danificado: ele termina no meio do conteúdo {}, que não pôde ser lido e "
      "ficou de fora.",
      which);
}

// What part of the file a save left out, from the engine's sentence
// "object 12 0 R could not be read and was left out of the saved file: the
// content of page 3"; nothing for another sentence.
std::optional<std::string> unread_object_part(std::string_view mensagem) {
  // This phrase decides that the note is about a left-out object; what follows it names the place.
  constexpr std::string_view lead = "could not be read and was left out of the saved file: ";
  const std::size_t at = mensagem.find(lead);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view where = mensagem.substr(at + lead.size());
  // Each English lead ends right before the page number, and its Portuguese partner ends the same
  // way, so the remainder can be appended unchanged. Both halves need their final space.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 6> places{{
      {"the content of page ", "o conteúdo da página "},
      {"the resources of page ", "os recursos (fontes, imagens) da página "},
      {"an annotation of page ", "uma anotação da página "},
      {"the thumbnail of page ", "a miniatura da página "},
      {"the transparency group of page ", "o grupo de transparência da página "},
      {"page ", "uma parte da página "},
  }};
  for (const auto& [engine, texto] : places) {
    if (where.starts_with(engine)) {
      // For "the content of page 3" the remainder is "3" and the result is "o conteúdo da página
      // 3".
      return fmt::format("{}{}", texto, where.substr(engine.size()));
    }
  }
  // A place that is not in the list is still a left-out object. Returning nullopt here would tell
  // the callers that the note is of another kind.
  return std::string("uma parte do documento");
}

// A note of the document told to the person.
std::string told_texto(const engine::SessionDocument& document, std::string_view mensagem) {
  // Tried first because aviso_texto also knows these notes, but without the pages: its table would
  // answer with the general sentence about an object cut off.
  if (std::optional<std::string> cut = cut_object_texto(document, mensagem)) return std::move(*cut);
  return aviso_texto(mensagem);
}

// Drops empty text and keeps the first of equal texts in its place, so the order in which the
// sources are read becomes the order of the notes. The scan is linear, which suits short lists.
void push_unique(std::vector<std::string>& out, const std::string& text) {
  if (text.empty()) return;
  if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
}

}  // namespace

Json aviso(std::string texto, std::optional<std::string> mensagem) {
  // The nested braces matter: a list of pairs that begin with a string becomes a JSON object. The
  // "mensagem" key is left out, not set to null, when there is no English text.
  Json entry{{"texto", std::move(texto)}};
  if (mensagem) entry["mensagem"] = std::move(*mensagem);
  return entry;
}

// Finds the Portuguese for one English note and has a sentence for whatever comes in. The forms
// that carry a variable part are tried before the table, whose sentences are fixed and would lose
// the field, the page or the cause. The order of the tests is therefore part of the result.
std::string aviso_texto(std::string_view mensagem) {
  // What the layout of a form noted, kept when its XFA was taken out: the
  // layout's own note, told as such.
  constexpr std::string_view kept_prefix = "Kept as laid out: ";
  if (mensagem.starts_with(kept_prefix)) {
    // The rest is translated by the same function, and it is shorter than the input, so the
    // recursion ends. "Kept as laid out: barcode fields show their value as text" gives the
    // sentence about the XFA followed by the one about the barcodes.
    return "O formulário ficou como foi montado ao retirar o XFA. " + aviso_texto(mensagem.substr(kept_prefix.size()));
  }
  // A value given to a field of one line with line breaks, stored with
  // spaces: the field's name leads the note.
  if (mensagem.ends_with(varnosta::forms::one_line_value_notice)) {
    // What stands before the notice is taken as the field's name, whatever characters it has;
    // cutting by the constant's size keeps this right if the engine rewords the notice.
    return fmt::format(
        "O campo \"{}\" tem uma linha só: as quebras de linha do valor dado viraram espaços.",
        mensagem.substr(0, mensagem.size() - varnosta::forms::one_line_value_notice.size()));
  }
  // A text field drawn from a value written as a list.
  if (mensagem.ends_with(varnosta::forms::array_text_value_notice)) {
    return fmt::format(
        "O valor do campo \"{}\" está gravado como uma lista: foi desenhado o primeiro item, mas "
        "outros leitores "
        "mostram o campo vazio.",
        mensagem.substr(0, mensagem.size() - varnosta::forms::array_text_value_notice.size()));
  }
  // Has to come before the table: the row "pages were found by scanning the file" matches such a
  // note too and would replace the exact cause with a general one.
  if (std::optional<std::string> rebuilt = rebuilt_page_tree_texto(mensagem))
    return std::move(*rebuilt);
  if (mensagem.find("(an update left half written) were left out of the saved file") !=
      std::string_view::npos) {
    return "O arquivo estava danificado: terminava com uma gravação deixada pela metade, depois "
           "da última versão completa; ela ficou de fora do arquivo gravado.";
  }
  if (std::optional<std::string> part = unread_object_part(mensagem)) {
    // Pages copied from another file are told by its name, as the engine
    // leads its sentence: "outro.pdf: object 12 0 R could not be read …".
    const std::size_t object = mensagem.rfind("object ", mensagem.find(" could not be read"));
    // The last "object " before the phrase is taken, so a file name that has the word itself, as
    // in "object list.pdf: object 12 0 R could not be read …", stays whole: the lead is "object
    // list.pdf: ".
    const std::string_view lead = object == std::string_view::npos ? std::string_view() : mensagem.substr(0, object);
    // A lead is kept when it ends in ": ", as a file name does. The engine's own "the file is
    // damaged: " is dropped, because the Portuguese sentence already says so and the English would
    // stand in front of it.
    return fmt::format(
        "{}O arquivo estava danificado: não foi possível ler {}, que ficou de fora do arquivo "
        "gravado.",
        lead.ends_with(": ") && !lead.ends_with("the file is damaged: ") ? lead : std::string_view(), *part);
  }
  for (const NoteSentence& s : note_sentences) {
    // An empty piece is found at position 0 of whatever text is searched, so without the first
    // test an empty row would match notes that have nothing to do with it.
    if (!s.piece.empty() && mensagem.find(s.piece) != std::string_view::npos) return std::string(s.texto);
  }
  // Reached by a note that the engine words in a way not listed here. The callers that build
  // avisos in this module keep the English text as "mensagem", so the detail is not lost.
  return "O motor deixou uma observação sobre este documento.";
}

// Words a left-out object as the reason why nothing was saved, whereas aviso_texto tells the same
// loss as a note on a finished save. Returns nullopt for a message of another kind, and for a loss
// other than page content that does not carry the engine's "the file is damaged: ".
std::optional<std::string> unread_content_recusa(std::string_view mensagem) {
  std::optional<std::string> part = unread_object_part(mensagem);
  if (!part) return std::nullopt;
  // Lost page content is a refusal with or without that lead, since the page would come out blank;
  // the test looks for the exact place that unread_object_part turns into "o conteúdo da página
  // N".
  if (mensagem.find("left out of the saved file: the content of page ") != std::string_view::npos) {
    return fmt::format(
        "O arquivo estava danificado: não foi possível ler {}, e gravá-lo deixaria a página em "
        "branco; nada foi gravado.",
        *part);
  }
  // A save whose caller has nobody to tell what it left out refuses it too.
  if (mensagem.find("the file is damaged: ") == std::string_view::npos) return std::nullopt;
  return fmt::format(
      "O arquivo estava danificado: não foi possível ler {}, que ficaria de fora do arquivo "
      "gravado; nada foi gravado.",
      *part);
}

// Chooses the Portuguese refusal by the kind of error and not by its English text, except for
// patterns, where the text is the one thing that tells the reasons apart. A nullopt means there is
// no wording for it here, and the caller has to use something else.
std::optional<std::string> redaction_recusa(const varnosta::redact::RedactionError& error) {
  namespace redact = varnosta::redact;
  using Kind = redact::RedactionErrorKind;
  // Its meaning depends on the kind: a page number for UnreadableContent, ContentTooLarge,
  // UnsafePattern and VerticalWriting, but a count of marks or items for MarksWithoutArea,
  // StillUnderMarks and SharedJbig2Symbols. A new case has to know which one it gets.
  const std::uint64_t n = error.number;
  // There is no default, so a compiler that checks enum switches can point out a kind added later;
  // the return after the switch covers values outside the enumerators.
  switch (error.kind) {
    case Kind::NoMarks:
      return "não há marcas de tarja para aplicar";
    case Kind::UnreadableContent:
      return fmt::format("página {}: {}", n, damaged_page_content);
    case Kind::ContentTooLarge:
      return fmt::format("página {}: {}", n, large_page_content);
    case Kind::PageCountMismatch:
      return "a árvore de páginas do documento e as páginas desenhadas não concordam quanto ao "
             "número de "
             "páginas, então a tarja não pôde ser verificada; nada foi alterado";
    case Kind::MarksWithoutArea:
      return fmt::format(
          "{} marca(s) de tarja não têm área legível (nem QuadPoints nem Rect utilizáveis), então "
          "não dá para "
          "saber o texto sob elas; nada foi tarjado. Remova essas marcas ou marque o texto de novo "
          "e aplique "
          "outra vez",
          n);
    case Kind::StillUnderMarks:
      return fmt::format(
          "a tarja não pôde ser verificada: {} item(ns) ainda foram encontrados sob as marcas, "
          "então nada foi "
          "alterado",
          n);
    case Kind::UnsafePattern: {
      using Refusal = redact::PatternRefusal;
      std::string_view motivo;
      // Compared with the whole text from the engine's own function, so a rewording there needs no
      // change here. A reason added to PatternRefusal does need a branch of its own; until then it
      // ends in the nullopt below.
      if (error.message == redact::pattern_refusal_text(Refusal::CarriesContent)) {
        motivo =
            "um padrão de ladrilhos traz texto ou imagens que não podem ser removidos com "
            "segurança";
      } else if (error.message == redact::pattern_refusal_text(Refusal::Unreadable)) {
        motivo = "os recursos ou o conteúdo de um padrão não podem ser lidos por inteiro";
      } else if (error.message == redact::pattern_refusal_text(Refusal::UnreadableFont)) {
        motivo =
            "uma fonte que a página usa não pode ser lida (falta, é null ou não é um dicionário), "
            "então não dá para saber onde fica o texto escrito com ela";
      } else if (error.message == redact::pattern_refusal_text(Refusal::OverBudget)) {
        motivo =
            "a inspeção dos padrões passou do limite de recursos, de profundidade ou de conteúdo "
            "decodificado";
      } else {
        return std::nullopt;
      }
      // The reasons above are bare clauses without a final period because they are placed between
      // the page and "nada foi alterado".
      return fmt::format("a página {} não pode ser tarjada com segurança: {}; nada foi alterado", n,
                         motivo);
    }
    case Kind::VerticalWriting:
      return fmt::format(
          "a página {} tem texto em escrita vertical com uma marca de tarja pendente, e ainda não "
          "dá para saber "
          "se esse texto está sob a marca; nada foi alterado",
          n);
    case Kind::AppearanceBudget:
      return "a aparência da tarja tem geometria inválida ou passa do limite de 8 MiB; reduza a "
             "área marcada, "
             "desligue o texto repetido ou aplique menos páginas de uma vez (nada foi tarjado)";
    case Kind::TagsNotCleanable:
      return "as etiquetas do documento não podem ser limpas por inteiro (um elemento escrito no "
             "lugar, ou uma "
             "árvore de estrutura grande ou profunda demais para seguir); a operação foi recusada";
    case Kind::NestingTooDeep:
      return "os objetos do documento se aninham fundo demais para remover por inteiro as "
             "informações ocultas; "
             "a operação foi recusada";
    case Kind::ImageBudget:
      return "as imagens sob essas marcas são mais do que uma tarja consegue decodificar, então "
             "nada foi "
             "alterado; tarje menos páginas de cada vez";
    case Kind::SharedJbig2Symbols:
      // A count of 0 selects the wording without a figure. The parentheses let the shared ending
      // follow both wordings, and the first branch is built as a std::string so that both have the
      // same type.
      return (n == 0
                  ? std::string("outra coisa no arquivo usa dados de símbolos JBIG2 compartilhados "
                                "com algo "
                                "que está sendo removido")
                  : fmt::format(
                        "{} item(ns) compartilham dados de símbolos JBIG2 com algo que está sendo "
                        "removido e não podem ser gravados sem eles",
                        n)) +
             ", então esses dados, que podem mostrar o que foi removido, ficariam no arquivo; isso "
             "foi recusado";
    case Kind::Jbig2SearchBudget:
      return "encontrar e gravar de novo o que compartilha dados de símbolos JBIG2 com algo que "
             "está sendo "
             "removido leria mais deste arquivo do que uma execução permite, então não dá para "
             "mostrar que os "
             "dados saem junto; isso foi recusado";
    case Kind::NothingToRemove:
      return "os tipos de informação oculta escolhidos não estão neste documento; nada foi "
             "alterado";
    // These kinds have no fixed sentence here. They are listed one by one to show that they were
    // considered, and they end in the same nullopt as an unknown kind.
    case Kind::Message:
    case Kind::Edit:
    case Kind::Form:
    case Kind::Pdf:
      return std::nullopt;
  }
  return std::nullopt;
}

// Gives either one note for each unread object or a single error for the whole copy. The refusal
// is sought over the full list first, so no notes are built for a copy that is not going to be
// made.
MotorResult<std::vector<Json>> unread_copy_avisos(
    const std::vector<varnosta::pdf::UnreadObject>& unread, std::string_view name) {
  // With the name "outro.pdf" the lead is "outro.pdf: "; without a name it is empty, and the
  // sentences stand alone.
  const std::string lead = name.empty() ? std::string() : fmt::format("{}: ", name);
  if (std::optional<std::string> refusal = varnosta::pdf::left_out_content_refusal(unread)) {
    const std::optional<std::string> recusa = unread_content_recusa(*refusal);
    // If the refusal has no Portuguese form, the engine's sentence is passed on as it is, so the
    // error still carries its reason.
    return std::unexpected(
        motor_error(MotorErrorKind::Edicao, lead + (recusa ? *recusa : *refusal)));
  }
  std::vector<Json> out;
  for (const varnosta::pdf::UnreadObject& u : unread) {
    const std::string mensagem = varnosta::pdf::unread_object_message(u);
    // The translation gets the message without the lead. With it, aviso_texto would repeat the
    // file name in its own result, and the name would appear twice.
    out.push_back(aviso(lead + aviso_texto(mensagem), lead + mensagem));
  }
  return out;
}

// Translates parts of a message in place and leaves the rest as it came, so a message with none of
// the known sentences is returned unchanged. The causes are replaced first and the "page N can't
// be read: " before them last.
std::string page_tree_recusa(std::string message) {
  const auto replace_all = [&](std::string_view engine, std::string_view recusa) {
    // The search goes on after the inserted text, so a translation is not searched again and the
    // loop advances even if it were to hold the text it replaces.
    for (std::size_t at = message.find(engine); at != std::string::npos;
         at = message.find(engine, at + recusa.size())) {
      message.replace(at, engine.size(), recusa);
    }
  };
  for (const PageTreeSentence& s : page_tree_sentences) replace_all(s.engine, s.recusa);
  // The page list cut short at its limits, in the words of the page list
  // (which name the limits in figures).
  static_assert(varnosta::content::page_list_node_limit == 1000000 &&
                    varnosta::content::page_list_copy_budget == 1073741824,
                "the Portuguese sentences of the page list's limits name them");
  // The engine's sentence is fetched from its function, while the Portuguese one has its figures
  // written out; the assertion above stops the build if the limits move away from them.
  replace_all(varnosta::content::page_list_cut_text(varnosta::content::PageListCut::Nodes),
              "a árvore de páginas lista mais de 1.000.000 de nós e páginas, mais do que a lista "
              "de páginas lê");
  replace_all(varnosta::content::page_list_cut_text(varnosta::content::PageListCut::CopyBudget),
              "as páginas herdam mais de 1.073.741.824 bytes de atributos (recursos, caixas) ao "
              "todo, mais do que a lista de páginas copia");
  // The lead the page reading gives such a sentence, "page N can't be
  // read: ": told in Portuguese, or dropped where the answer already leads
  // with that page ("página N: ").
  constexpr std::string_view lead = "page ";
  constexpr std::string_view unread = " can't be read: ";
  // Goes on one character further after a "page " that is not followed by digits and the expected
  // phrase, so an earlier mention of a page does not end the search.
  for (std::size_t at = message.find(lead); at != std::string::npos; at = message.find(lead, at + 1)) {
    const std::size_t digits = message.find_first_not_of("0123456789", at + lead.size());
    // Three ways not to match: the digits run to the end of the message, there are no digits, or
    // something other than " can't be read: " follows them.
    if (digits == std::string::npos || digits == at + lead.size() ||
        !std::string_view(message).substr(digits).starts_with(unread))
      continue;
    const std::string number = message.substr(at + lead.size(), digits - at - lead.size());
    const std::string told = fmt::format("página {}: ", number);
    // The size test comes first because the subtraction is unsigned and would wrap near the start
    // of the message. Sizes are in bytes on both sides, so the accent in "página" does not disturb
    // the comparison.
    const bool led = at >= told.size() && std::string_view(message).substr(at - told.size(), told.size()) == told;
    // "página 3: page 3 can't be read: X" becomes "página 3: X", and "page 3 can't be read: X"
    // alone becomes "a página 3 não pode ser lida: X". The lead is dropped only when the page
    // numbers agree, since the comparison includes the number.
    message.replace(at, digits + unread.size() - at, led ? std::string() : fmt::format("a página {} não pode ser lida: ", number));
  }
  return message;
}

// Collects the notes in English, because they are compared and merged in that form; translating
// first could join different notes that share one Portuguese sentence. The notices of the report
// come first, then the session's notes, the open document's notices and the warnings of the
// layout.
std::vector<std::string> document_notes(const engine::SessionDocument& document) {
  std::vector<std::string> out;
  for (const std::string& n : document.report.notices) push_unique(out, n);
  for (const std::string& n : document.notes) push_unique(out, n);
  // The open document and the layout record are both optional, so each is tested before its notes
  // are read.
  if (document.document) {
    for (const std::string& n : document.document->notices()) push_unique(out, n);
  }
  if (document.layout_record) {
    for (const std::string& n : document.layout_record->warnings) push_unique(out, n);
  }
  return out;
}

Json document_avisos(const engine::SessionDocument& document) {
  Json out = Json::array();
  for (std::string& n : document_notes(document)) {
    // The sentence has to be made before the next line moves the note away; within a single call
    // the order in which the arguments are evaluated would not be fixed.
    std::string texto = told_texto(document, n);
    out.push_back(aviso(std::move(texto), std::move(n)));
  }
  return out;
}

namespace {

// Puts the file's name before a sentence when there is one. The Portuguese and the English text
// both go through it, so the two halves of an aviso name the same file.
std::string led_by(std::string_view name, std::string_view sentence) {
  return name.empty() ? std::string(sentence) : fmt::format("{}: {}", name, sentence);
}

}  // namespace

// The verbs and pronouns follow the count in both languages. For "outro.pdf" and 2 it gives
// "outro.pdf: 2 links levavam a páginas que ficaram de fora; eles não levam mais a lugar nenhum".
// A count of 0 is not filtered and would be told in the plural, so the caller decides whether
// there is something to tell.
Json jumps_left_behind_aviso(std::string_view name, std::uint64_t count) {
  const bool one = count == 1;
  return aviso(
      led_by(name, fmt::format("{} {} a páginas que ficaram de fora; {} não {} mais a lugar nenhum",
                               count, one ? "link levava" : "links levavam", one ? "ele" : "eles",
                               one ? "leva" : "levam")),
      led_by(name, fmt::format("{} {} to pages that were left out; {} nowhere now", count,
                               one ? "link led" : "links led", one ? "it leads" : "they lead")));
}

// Built like the note on links, with no filter for a count of 0. The words that change with the
// number are passed in sentence order, so adding a placeholder to one language means adding its
// argument at the same position.
Json names_left_aviso(std::string_view name, std::uint64_t count) {
  const bool one = count == 1;
  return aviso(
      led_by(name,
             fmt::format(
                 "{} {} (o #nome com que links de outros arquivos levam a um lugar dele) {} de "
                 "fora: o arquivo juntado não tem {}",
                 count, one ? "destino com nome" : "destinos com nome", one ? "ficou" : "ficaram",
                 one ? "esse nome" : "esses nomes")),
      led_by(name,
             fmt::format(
                 "{} {} (the #name by which links from other files lead to a place in it) {} left "
                 "out: the joined file does not have {}",
                 count, one ? "named destination" : "named destinations", one ? "was" : "were",
                 one ? "that name" : "those names")));
}

// Takes no count and does no check: calling it is the statement that attachments were left out.
Json attachments_left_aviso(std::string_view name) {
  return aviso(
      led_by(name,
             "os arquivos anexados ao PDF ficaram de fora: eles só acompanham o PDF com todas as "
             "páginas"),
      led_by(name,
             "the PDF's attached files were left out: they come along only with all of its pages"));
}

Json protection_left_aviso(std::string_view name) {
  return aviso(
      led_by(name,
             "o PDF era protegido (senha ou permissões), e o documento novo não tem essa proteção"),
      led_by(name,
             "the PDF was protected (a password or permissions), and the new document is not"));
}

// The three counts are independent, and a zero adds nothing, so a call leaves between none and
// three new notes, in the order of the parameters. They go straight into the report through
// add_aviso, unlike the functions above, which return the note.
void add_pruned_actions_avisos(Json& report, std::string_view name, std::uint64_t field_actions,
                               std::uint64_t empty_hides, std::uint64_t replies) {
  // One action gives "1 botão ou gatilho enviava ou limpava só campos do formulário que ficaram de
  // fora; ele veio sem essa ação"; the button itself stays, and the action is what was lost.
  if (field_actions > 0) {
    const bool one = field_actions == 1;
    add_aviso(
        report,
        aviso(
            led_by(name, fmt::format(
                             "{} {} só campos do formulário que ficaram de fora; {} sem essa ação",
                             field_actions,
                             one ? "botão ou gatilho enviava ou limpava"
                                 : "botões ou gatilhos enviavam ou limpavam",
                             one ? "ele veio" : "eles vieram")),
            led_by(name,
                   fmt::format("{} {} only form fields that were left out; {} without that action",
                               field_actions,
                               one ? "button or trigger submitted or reset"
                                   : "buttons or triggers submitted or reset",
                               one ? "it came" : "they came"))));
  }
  if (empty_hides > 0) {
    const bool one = empty_hides == 1;
    add_aviso(
        report,
        aviso(
            led_by(name, fmt::format(
                             "{} {} só campos ou comentários que ficaram de fora; {} nada agora",
                             empty_hides,
                             one ? "ação mostrava ou escondia" : "ações mostravam ou escondiam",
                             one ? "ela não mostra nem esconde" : "elas não mostram nem escondem")),
            led_by(name,
                   fmt::format("{} {} showed or hid only fields or comments that were left out; {} "
                               "nothing now",
                               empty_hides, one ? "action" : "actions",
                               one ? "it shows or hides" : "they show or hide"))));
  }
  // The last argument is the plural ending of "próprio": 1 gives "ela aparece como um comentário
  // próprio", and 2 gives "elas aparecem como comentários próprios". The English half chooses
  // between "its" and "their" instead.
  if (replies > 0) {
    const bool one = replies == 1;
    add_aviso(
        report,
        aviso(led_by(name,
                     fmt::format("{} {} a um comentário que ficou de fora; {} como {} próprio{}",
                                 replies, one ? "resposta respondia" : "respostas respondiam",
                                 one ? "ela aparece" : "elas aparecem",
                                 one ? "um comentário" : "comentários", one ? "" : "s")),
              led_by(name, fmt::format("{} {} a comment that was left out; {} as {} of {} own",
                                       replies, one ? "reply answered" : "replies answered",
                                       one ? "it shows" : "they show",
                                       one ? "a comment" : "comments", one ? "its" : "their"))));
  }
}

// The one place here that writes to the "avisos" list, so its shape and the check for repeats are
// kept in a single function. A report that is not an object has nowhere to hold the list, and the
// entry is dropped without an error.
void add_aviso(Json& report, Json entry) {
  if (!report.is_object()) return;
  // Indexing creates the key with a null value when it is absent; the next line turns that, or
  // another value that is not an array, into an empty list, discarding what was there.
  Json& list = report["avisos"];
  if (!list.is_array()) list = Json::array();
  // Whole entries are compared. Two notes with the same "texto" but different "mensagem" both
  // stay, so different English details behind one Portuguese sentence are kept.
  if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(std::move(entry));
}

// The sentence is built from a fixed beginning and an ending chosen by the fate, so an ending has
// to continue "Os direitos de uso do formulário (…) " with a plural verb. A new fate needs its own
// case, or the sentence would stop after the beginning. The note has no "mensagem", since it does
// not come from an engine sentence.
Json usage_rights_aviso(UsageRightsFate fate) {
  std::string texto = "Os direitos de uso do formulário (os recursos estendidos do Adobe Reader) ";
  switch (fate) {
    case UsageRightsFate::Dropped:
      texto += "foram retirados: não valem mais no arquivo, que foi gravado de novo.";
      break;
    case UsageRightsFate::DroppedFromUpdate:
      texto +=
          "foram retirados: valem enquanto o arquivo só muda das maneiras que eles concedem "
          "(preencher, comentar ou, se concederem, incluir ou excluir campos), e esta mudança "
          "não é uma delas.";
      break;
    case UsageRightsFate::NotInNewDocuments:
      texto +=
          "não vêm para um documento novo feito de suas páginas: valem só no arquivo que os "
          "recebeu.";
      break;
    case UsageRightsFate::LeftWithOtherData:
      texto += "foram retirados com os dados de outros programas.";
      break;
    case UsageRightsFate::KeptVoid:
      texto +=
          "ficaram no arquivo, mas não valem mais nele, que foi gravado de novo: "
          "retire os dados de outros programas para tirá-los.";
      break;
  }
  return aviso(std::move(texto));
}

void add_usage_rights_avisos(Json& report, const OpenedInput& opened) {
  // A working copy taken on the way (an update) does not tell of the file
  // that was then written whole.
  if (opened.usage_rights_dropped) {
    // At most one of the two is told. When both flags are set, the full rewrite wins, because it
    // describes the file that was finally written.
    add_aviso(report, usage_rights_aviso(UsageRightsFate::Dropped));
  } else if (opened.usage_rights_dropped_in_update) {
    add_aviso(report, usage_rights_aviso(UsageRightsFate::DroppedFromUpdate));
  }
}

// Adds the notes of an opened input to the report: usage rights first, then the opening's notes,
// those of the session document and those of the save. It has to run after the save to include the
// notes that the save leaves.
void add_document_avisos(Json& report, OpenedInput& opened) {
  add_usage_rights_avisos(report, opened);
  // Taken as a copy, because the loop at the end moves the strings out and layout_failure_note may
  // still need the originals in opened.
  std::vector<std::string> notes = opened.opening_notes;
  // The document may not be found under this id. The opening and save notes are told even then,
  // without the page numbers that need the session document.
  auto found = engine::find_document(opened.session, opened.id);
  if (found) {
    // These notes can repeat what the opening already recorded; comparing the English text keeps
    // the earlier one and its place.
    for (const std::string& n : document_notes(**found)) push_unique(notes, n);
  }
  for (const std::string& n : opened.save_notes) push_unique(notes, n);
  for (std::string& n : notes) {
    // With the document at hand, a note on a cut-off file can name its pages; without it, the
    // general sentence is used. As in document_avisos, this comes before the note is moved.
    std::string texto = found ? told_texto(**found, n) : aviso_texto(n);
    add_aviso(report, aviso(std::move(texto), std::move(n)));
  }
}

// The argument is the number of the last page that was examined: with 500, the pages after page
// 500 are the ones told as not examined.
std::string paginas_nao_examinadas(std::size_t listed) {
  return fmt::format(
      "A árvore de páginas do documento é maior do que o motor lê: as páginas depois da página {} "
      "não foram examinadas.",
      listed);
}

// Takes the report by value and hands it back, so a caller can wrap the report it is about to
// return in one expression. The input is not const because add_document_avisos takes it that way.
Json with_avisos(Json report, OpenedInput& opened) {
  add_document_avisos(report, opened);
  return report;
}

std::optional<std::string> layout_failure_note(const OpenedInput& opened) {
  for (const std::string& n : opened.opening_notes) {
    // Uses the same constant as the first row of note_sentences, so the notes recognised here as a
    // failed layout are the ones that row translates. The note is returned in English as stored,
    // and the first match ends the search.
    if (n.starts_with(layout_failure_prefix)) return n;
  }
  return std::nullopt;
}

}  // namespace tolvanesk::motor
