// oculto and sanitizar: what a PDF carries besides its visible pages,
// counted and removed.
#include "funcoes/avisos.hpp"
#include "base/timed_step.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/partes.hpp"
#include "funcoes/proteger.hpp"
#include "funcoes/sessao.hpp"

#include "engine/edit_action.hpp"
#include "engine/session_document.hpp"
#include "engine/signed_document.hpp"
#include "pdf/open_document.hpp"
#include "redact/cleanup.hpp"
#include "redact/hidden_info.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;
namespace redact = varnosta::redact;

namespace {

CategoryCounts counts_of(const std::vector<redact::HiddenInfoFinding>& findings) {
  CategoryCounts counts{};
  for (const redact::HiddenInfoFinding& f : findings) {
    const auto c = static_cast<std::uint8_t>(f.category);
    if (c < hidden_category_count) counts[c] = f.count;
  }
  return counts;
}

CategoryCounts survey(const engine::SessionDocument& document, std::span<const std::uint8_t> categories,
                      redact::HiddenInfoSurveyRecord* record, const redact::HiddenInfoSurveyRecord* earlier,
                      redact::ContentUsages* usages = nullptr) {
  if (!document.document) return CategoryCounts{};
  return counts_of(
      redact::survey_hidden_information(*document.document, categories, record, earlier, usages).findings);
}

// A document with more pages than the engine's page walk follows is
// refused before anything is counted or removed: what its last pages hold
// could not be told.
std::optional<MotorError> whole_document_refusal(const engine::SessionDocument& document, MotorErrorKind kind) {
  if (!document.document) return std::nullopt;
  auto refusal = redact::whole_document_refusal(*document.document);
  if (!refusal) return std::nullopt;
  return motor_error(kind, refusal->text());
}

// The names read from the pages' contents go to `usages` when given. The
// bytes outside the document are those `outside` reads, when given.
LeftInFile left_in(const pdf::CosDocument& file, redact::ContentUsages* usages = nullptr,
                   std::future<redact::BytesOutsideDocument>* outside = nullptr) {
  const std::uint64_t revisions = redact::count_earlier_revisions(file);
  const std::uint64_t unreferenced = redact::count_unreferenced_objects(file, usages);
  const redact::BytesOutsideDocument bytes = outside != nullptr && outside->valid()
                                                 ? outside->get()
                                                 : redact::bytes_outside_document(file);
  return LeftInFile{revisions,       unreferenced,           bytes.before_header,
                    bytes.after_end, bytes.unused_stretches, bytes.unused_bytes};
}

// The bytes outside the document, read from a copy on a thread of their
// own while the survey runs, in a document that is the file as it was
// given; none (the caller reads them itself) for any other, or where no
// thread can be had.
std::future<redact::BytesOutsideDocument> bytes_outside_given_file(
    const engine::SessionDocument& document) {
  if (!document.document || document.document->source() != document.source) return {};
  try {
    return std::async(std::launch::async,
                      [copy = *document.document] { return redact::bytes_outside_document(copy); });
  } catch (const std::system_error&) {
    return {};
  }
}

// What the file's bytes keep besides the document: its earlier revisions,
// the objects nothing refers to and the bytes outside the document. Read in
// the file as it was given:
// opening an XFA form may have written an update after it, which is the
// engine's and not the file's.
LeftInFile left_in_given_file(const pdf::CosDocument& document, const pdf::SharedBuffer& source,
                              redact::ContentUsages* usages = nullptr,
                              std::future<redact::BytesOutsideDocument>* outside = nullptr) {
  const pdf::CosDocument* given = &document;
  std::optional<pdf::CosDocument> reopened;
  if (given->source() != source) {
    if (auto opened_again = pdf::open_document(source, pdf::SecurityCredentials::none())) {
      reopened = std::move(*opened_again);
      given = &*reopened;
    }
  }
  return left_in(*given, usages, outside);
}

LeftInFile left_in_given_file(const engine::SessionDocument& document,
                              redact::ContentUsages* usages = nullptr,
                              std::future<redact::BytesOutsideDocument>* outside = nullptr) {
  if (!document.document) return {};
  return left_in_given_file(*document.document, document.source, usages, outside);
}

// What an attached PDF document still runs, or that it could not be looked
// into: the survey counts it, and the removal takes it, as one attachment,
// whole and unopened.
std::string attached_scripts_text(const redact::AttachedDocumentScripts& attached) {
  const std::string name = attached.name.empty() ? "sem nome" : attached.name;
  if (attached.locked) {
    return fmt::format(
        "O anexo \"{}\" é um PDF que só abre com senha: o que ele tem por dentro não pôde ser "
        "examinado, e só sai com a categoria \"{}\".",
        name, hidden_category_label(1));
  }
  if (attached.count == 0) {
    return fmt::format(
        "O anexo \"{}\" guarda um PDF que só abre com senha: o que este tem por dentro não pôde "
        "ser "
        "examinado, e só sai com a categoria \"{}\".",
        name, hidden_category_label(1));
  }
  std::string text = fmt::format(
      "O anexo \"{}\" é um PDF com {} {} de links, ações ou JavaScript: os anexos não são abertos "
      "nem limpos por dentro, e o que ele tem só sai com a categoria \"{}\".",
      name, attached.count, attached.count == 1 ? "item" : "itens", hidden_category_label(1));
  if (attached.locked_inside) {
    text +=
        " Um PDF anexado a ele só abre com senha, e o que este tem por dentro não pôde ser "
        "examinado.";
  }
  return text;
}

std::vector<std::string> attached_scripts_texts(const pdf::CosDocument& document) {
  std::vector<std::string> texts;
  for (const redact::AttachedDocumentScripts& attached :
       redact::attached_documents_with_scripts(document)) {
    texts.push_back(attached_scripts_text(attached));
  }
  return texts;
}

// The pictures whose files keep metadata that cannot be taken out: a JPEG
// 2000 file that places its data by byte offsets would be damaged by it.
std::vector<std::string> pictures_left_texts(const pdf::CosDocument& document) {
  std::vector<std::string> texts;
  for (const redact::PictureMetadata& picture : redact::pictures_with_metadata(document)) {
    if (!picture.left_as_is) continue;
    texts.push_back(
        fmt::format("Uma imagem JPEG 2000 (objeto {}) guarda {} {} de metadados em seu arquivo, "
                    "mas põe seus dados "
                    "por posição (uma tabela de fragmentos): tirá-los a estragaria, e ela foi "
                    "deixada como está.",
                    picture.id.number, picture.pieces, picture.pieces == 1 ? "item" : "itens"));
  }
  return texts;
}

bool holds_any(const LeftInFile& left) {
  return left.earlier_revisions != 0 || left.unreferenced_objects != 0 || left.bytes_before_header != 0 ||
         left.bytes_after_end != 0 || left.unused_stretches != 0;
}

}  // namespace

MotorResult<MotorOutput> op_oculto(const MotorRequest& request) {
  auto opened = open_request_input(request, 0, "documento.pdf");
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // The survey cannot read the whole document: the page is told so, with
  // the engine's reason, as other reading refusals are.
  if (auto refusal = whole_document_refusal(**doc, MotorErrorKind::Ilegivel)) return std::unexpected(std::move(*refusal));
  if (!(*doc)->document) return report_only(with_avisos(oculto_report(CategoryCounts{}, LeftInFile{}), *opened));
  // The names the survey's walks read from the pages' contents serve the
  // count of the objects that only unused resources keep.
  redact::ContentUsages usages;
  std::future<redact::BytesOutsideDocument> outside = bytes_outside_given_file(**doc);
  const redact::HiddenInfoSurveyResult found =
      redact::survey_hidden_information(*(*doc)->document, redact::all_hidden_categories, nullptr, nullptr, &usages);
  // Incremental saves keep the file as it was before each of them: what
  // an earlier revision held is still there for anyone who cuts the file.
  const LeftInFile left = left_in_given_file(**doc, &usages, &outside);
  const std::uint64_t revisions = left.earlier_revisions;
  const std::uint64_t unreferenced = left.unreferenced_objects;
  Json report = with_avisos(oculto_report(counts_of(found.findings), left), *opened);
  if (revisions != 0) {
    add_aviso(report,
              aviso(revisions == 1
                        ? std::string("O arquivo guarda uma versão anterior de si mesmo, de antes da última vez em "
                                      "que foi salvo: o que ela tinha (textos apagados, anexos retirados) pode ser "
                                      "recuperado cortando o arquivo.")
                        : fmt::format("O arquivo guarda {} versões anteriores de si mesmo, de antes das últimas "
                                      "vezes em que foi salvo: o que elas tinham (textos apagados, anexos "
                                      "retirados) pode ser recuperado cortando o arquivo.",
                                      revisions)));
  }
  if (unreferenced != 0) {
    add_aviso(report, aviso(fmt::format("O arquivo guarda {} {} que o documento não usa mais, mas que qualquer "
                                        "programa que liste os objetos do arquivo lê.",
                                        unreferenced, unreferenced == 1 ? "objeto" : "objetos")));
  }
  for (const auto& [bytes, where] : {std::pair{left.bytes_before_header, "antes do início"},
                                     std::pair{left.bytes_after_end, "depois do fim"}}) {
    if (bytes == 0) continue;
    add_aviso(report, aviso(fmt::format("O arquivo guarda {} {} {} do documento, que os leitores de PDF não "
                                        "mostram mas qualquer um lê cortando o arquivo.",
                                        bytes, bytes == 1 ? "byte" : "bytes", where)));
  }
  if (left.unused_stretches != 0) {
    add_aviso(report, aviso(fmt::format("O arquivo guarda {} {} entre os objetos do documento ({} {}) que nenhum "
                                        "objeto usa: os leitores de PDF não os mostram, mas qualquer um os lê no "
                                        "arquivo.",
                                        left.unused_bytes, left.unused_bytes == 1 ? "byte" : "bytes",
                                        left.unused_stretches, left.unused_stretches == 1 ? "trecho" : "trechos")));
  }
  if (counts_of(found.findings)[1] != 0) {
    for (std::string& text : attached_scripts_texts(*(*doc)->document))
      add_aviso(report, aviso(std::move(text)));
  }
  if (counts_of(found.findings)[0] != 0) {
    for (std::string& text : pictures_left_texts(*(*doc)->document))
      add_aviso(report, aviso(std::move(text)));
  }
  // What could not be looked through is counted; the person is told why.
  for (const std::string& note : found.notes) {
    add_aviso(report, aviso("Uma parte do documento não pôde ser examinada por inteiro e foi contada como se "
                            "escondesse algo.",
                            note));
  }
  return report_only(std::move(report));
}

MotorResult<MotorOutput> op_sanitizar(const MotorRequest& request) {
  auto opened = open_request_input(request, 0, string_option(request.options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto chosen = sanitizar_categories(request.options);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::vector<std::uint8_t> listed =
      *chosen ? **chosen
              : std::vector<std::uint8_t>(std::begin(redact::all_hidden_categories), std::end(redact::all_hidden_categories));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (auto refusal = whole_document_refusal(**doc, MotorErrorKind::Edicao)) return std::unexpected(std::move(*refusal));
  auto tree = write_page_tree_as_found(*opened);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // Usage rights are signed by the program that granted a form Reader's
  // extended features, not by the document's author (ISO 32000-1 12.8.2.3):
  // a form whose only signatures they are is cleaned as an unsigned one,
  // written anew without its earlier revisions. Sanitizing tells their fate
  // itself: they leave with the data of other programs.
  const bool rights_alone = !(*doc)->signed_file && (*doc)->document &&
                            !usage_rights_signatures(*(*doc)->document).empty();
  opened->keep_usage_rights = true;
  // The survey after the removal walks again only the pages whose content
  // the removal could have changed: the others' counts are this survey's.
  // The names the survey's walks read from the pages' contents serve the
  // count of the objects that only unused resources keep, and then the
  // removal for every content it leaves as it was, and the written file.
  const auto usages = std::make_shared<redact::ContentUsages>();
  redact::HiddenInfoSurveyRecord walked;
  std::future<redact::BytesOutsideDocument> outside = bytes_outside_given_file(**doc);
  const CategoryCounts before = survey(**doc, listed, &walked, nullptr, usages.get());
  // The file is written anew whatever the categories: its earlier revisions
  // and unused objects go with the rewrite, so a file that holds only
  // those is still cleaned. Chosen categories need it before the removal;
  // the whole removal does not, and it is read on a thread of its own
  // meanwhile, from copies of the document and of the names read so far.
  std::optional<LeftInFile> left_now;
  std::future<LeftInFile> left_later;
  if (!*chosen && (*doc)->document) {
    try {
      left_later =
          std::async(std::launch::async, [copy = *(*doc)->document, source = (*doc)->source,
                                          names = *usages, outside = std::move(outside)]() mutable {
            return left_in_given_file(copy, source, &names, &outside);
          });
    } catch (const std::system_error&) {
    }
  }
  if (!left_later.valid()) left_now = left_in_given_file(**doc, usages.get(), &outside);
  MotorResult<void> ran;
  if (*chosen) {
    const LeftInFile& left_before = *left_now;
    std::uint64_t sum = 0;
    for (std::uint8_t c : listed) sum += before[c];
    if (sum == 0 && !holds_any(left_before)) {
      std::string message = "as categorias escolhidas não têm nada neste PDF";
      // The scripts an attached document runs are not the chosen
      // categories' to take: the refusal says they are still there.
      if ((*doc)->document) {
        const std::vector<std::string> texts = attached_scripts_texts(*(*doc)->document);
        if (!texts.empty()) message += ".";
        for (const std::string& text : texts) message += " " + text;
      }
      return std::unexpected(motor_error(MotorErrorKind::Nada, std::move(message)));
    }
    engine::RemoveHiddenInformation remove;
    for (std::uint8_t c : listed) remove.categories.push_back(static_cast<redact::HiddenInfoCategory>(c));
    remove.survey = before;
    remove.rewrite_when_nothing = holds_any(left_before);
    remove.content_usages = usages;
    ran = run_batch_for_operation(*opened, std::move(remove));
  } else {
    // The removal goes by the survey just made of the same document.
    ran = run_batch_for_operation(*opened, engine::SanitizeDocument{before, usages});
  }
  if (!ran) return std::unexpected(std::move(ran.error()));
  auto again = find_session_document(*opened);
  if (!again) return std::unexpected(std::move(again.error()));
  // The survey after the removal reads a copy of the document on a thread
  // of its own while the file is written.
  std::future<CategoryCounts> surveyed_after;
  if ((*again)->document) {
    try {
      surveyed_after = std::async(std::launch::async, [copy = *(*again)->document, &listed, &walked] {
        return counts_of(redact::survey_hidden_information(copy, listed, nullptr, &walked).findings);
      });
    } catch (const std::system_error&) {
    }
  }
  std::optional<CategoryCounts> after_here;
  if (!surveyed_after.valid()) after_here = survey(**again, listed, nullptr, &walked);
  // A file rid of its metadata is saved without a new modification date,
  // and so is one without an information dictionary: the date would give
  // it metadata it did not have. One it keeps takes the date of the save.
  const bool metadata = std::find(listed.begin(), listed.end(), std::uint8_t{0}) != listed.end();
  const bool has_info = (*again)->document && (*again)->document->trailer().get("Info") != nullptr;
  auto bytes = session_document_bytes(*opened, !metadata && has_info);
  const CategoryCounts after = after_here ? *after_here : surveyed_after.get();
  const LeftInFile left_before = left_now ? *left_now : left_later.get();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // What the written file still keeps, read in it.
  LeftInFile left_after;
  if (holds_any(left_before)) {
    // The written file is lent to the reading and taken back for the
    // answer, rather than read from a copy.
    auto written = std::make_shared<pdf::ByteBuffer>(std::move(*bytes));
    {
      std::optional<base::TimedStep> reabrir(std::in_place, "reabrir");
      auto reread = pdf::open_document(written, pdf::SecurityCredentials::none());
      reabrir.reset();
      if (reread) {
        left_after = left_in(*reread, usages.get());
      } else {
        left_after = left_before;
      }
    }
    if (written.use_count() == 1) {
      *bytes = std::move(*written);
    } else {
      bytes->assign(written->begin(), written->end());
    }
  }
  // An attachment that stays keeps what it runs: the links, actions and
  // scripts of the PDF documents kept attached are still in the file, and
  // are told as left (one that could not be looked into as one), though
  // this removal did not take them.
  const bool attachments_gone =
      std::find(listed.begin(), listed.end(), std::uint8_t{1}) != listed.end() && after[1] == 0;
  std::vector<redact::AttachedDocumentScripts> kept_attached;
  if (!attachments_gone && (*again)->document)
    kept_attached = redact::attached_documents_with_scripts(*(*again)->document);
  CategoryCounts held_before = before, held_after = after;
  for (const redact::AttachedDocumentScripts& attached : kept_attached) {
    const std::uint64_t inside = std::max<std::uint64_t>(attached.count, 1);
    held_before[7] += inside;
    held_after[7] += inside;
  }
  Json report = with_avisos(
      sanitizar_report(listed, held_before, held_after, left_before, left_after), *opened);
  for (Json& entry : *tree) add_aviso(report, std::move(entry));
  for (const redact::AttachedDocumentScripts& attached : kept_attached)
    add_aviso(report, aviso(attached_scripts_text(attached)));
  // A picture whose metadata could not go stays with it, and is told.
  if (metadata && after[0] != 0 && (*again)->document) {
    for (std::string& text : pictures_left_texts(*(*again)->document))
      add_aviso(report, aviso(std::move(text)));
  }
  // No usage rights hold in a file written anew: they went with the data of
  // other programs, or stay without holding.
  if (rights_alone) {
    const bool kept = (*again)->document && !usage_rights_signatures(*(*again)->document).empty();
    add_aviso(report, usage_rights_aviso(kept ? UsageRightsFate::KeptVoid
                                              : UsageRightsFate::LeftWithOtherData));
  }
  return report_and_pdf(std::move(report), std::move(*bytes));
}

}  // namespace tolvanesk::motor
