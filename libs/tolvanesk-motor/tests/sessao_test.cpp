/*
 * Checks how the motor's session layer turns engine failures into one-line Portuguese messages and
 * how it carries a PDF from input bytes to output bytes. The error tests build engine errors
 * directly and compare the text that comes out of motor_error_from_engine followed by
 * motor_error_line. The document tests open corpus files, look the document up through the session
 * handle that opening returns, and compare the bytes session_document_bytes gives back. Opening
 * has to succeed before a lookup or a save means anything, so those tests stop at a failed open.
 * Each test opens its own sessions, and no state passes from one test to the next.
 */
#include "funcoes/sessao.hpp"

#include "engine/edit_action.hpp"
#include "engine/history_label.hpp"
#include "engine/session_document.hpp"
#include "pdf/open_document.hpp"
#include "redact/patterns.hpp"
#include "redact/redaction_error.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>

namespace {

using namespace tolvanesk::motor;
namespace engine = varnosta::engine;

std::vector<std::uint8_t> corpus_file(const std::string& rel) {
  return base_testing::read_file_bytes(base_testing::corpus_dir() / rel);
}

// The word before the first colon is the motor's error category: a signed document, an unreadable
// one and a missing permission have their own, and the other rows here fall into "edicao" with the
// engine's text appended. The label given to signed_document, "Reverse pages", does not appear in
// the line.
TEST(EngineErrors, KindsAndTexts) {
  struct Case {
    engine::EngineError error;
    std::string line;
  };
  // The last row makes a RedactionError from a bare string, so its English sentence passes through
  // unchanged. The next test expects K::SharedJbig2Symbols, which tells of the same refusal, in
  // Portuguese: the kind decides the translation, not the subject of the text.
  const Case cases[] = {
      {engine::EngineError::signed_document(engine::plain_history_label("Reverse pages")),
       "assinado: o PDF tem assinatura digital, e a mudança a invalidaria"},
      {engine::EngineError::not_editable("the document structure could not be read for editing"),
       "ilegivel: não deu para ler o PDF: the document structure could not be read for editing"},
      {engine::EngineError::not_permitted("changing pages"),
       "nao-permitido: as permissões do PDF não deixam copiar o texto e as imagens"},
      {engine::EngineError::no_such_document(), "edicao: o motor recusou a mudança: no such document"},
      {engine::EngineError::write_failed("disk full"),
       "edicao: o motor recusou a mudança: the edited document could not be written: disk full"},
      {engine::EngineError::reopen_failed("x"), "edicao: o motor recusou a mudança: the edited document could not be reopened: x"},
      {engine::EngineError::could_not_use("a.pdf: it is password-protected"),
       "edicao: o motor recusou a mudança: couldn't use a.pdf: it is password-protected"},
      {engine::EngineError::detail("notas.txt", "bad"), "edicao: o motor recusou a mudança: notas.txt: bad"},
      {engine::EngineError::failed("nothing to undo"), "edicao: o motor recusou a mudança: nothing to undo"},
      {engine::EngineError::redaction(varnosta::redact::RedactionError{
           "something else in the file refers to JBIG2 symbol data shared with something being removed, so that data, "
           "which can show what was removed, would stay in the file; this was refused"}),
       "edicao: o motor recusou a mudança: something else in the file refers to JBIG2 symbol data shared with "
       "something being removed, so that data, which can show what was removed, would stay in the file; this was refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(motor_error_line(motor_error_from_engine(c.error)), c.line);
}

// The redaction's refusals reach the person in Portuguese, each kind by
// its own sentence; one that carries a text of its own keeps it.
TEST(EngineErrors, RedactionRefusalsInPortuguese) {
  using varnosta::redact::RedactionError;
  using K = varnosta::redact::RedactionErrorKind;
  using varnosta::redact::PatternRefusal;
  // The refusal enters the error only as its English text beside page 1, so the translation has to
  // tell the three refusals apart by that text. Taking it from pattern_refusal_text keeps the test
  // in step if the wording changes.
  const auto pattern = [](PatternRefusal r) {
    return RedactionError::unsafe_pattern(1,
                                          std::string(varnosta::redact::pattern_refusal_text(r)));
  };
  struct Case {
    RedactionError error;
    std::string line;
  };
  // The number given to with_kind is read according to the kind. For UnreadableContent and
  // VerticalWriting it is a page, so 3 becomes "página 3"; for StillUnderMarks and
  // SharedJbig2Symbols it is a count, so 2 becomes "2 item(ns)". Content that cannot be read falls
  // under "ilegivel", the refusals to change the file under "edicao".
  const Case cases[] = {
      {pattern(PatternRefusal::Unreadable),
       "edicao: o motor recusou a mudança: a página 1 não pode ser tarjada com segurança: os "
       "recursos ou o conteúdo de um padrão não podem ser "
       "lidos por inteiro; nada foi alterado"},
      {pattern(PatternRefusal::CarriesContent),
       "edicao: o motor recusou a mudança: a página 1 não pode ser tarjada com segurança: um "
       "padrão de ladrilhos traz texto ou imagens que não "
       "podem ser removidos com segurança; nada foi alterado"},
      {pattern(PatternRefusal::OverBudget),
       "edicao: o motor recusou a mudança: a página 1 não pode ser tarjada com segurança: a "
       "inspeção dos padrões passou do limite de recursos, "
       "de profundidade ou de conteúdo decodificado; nada foi alterado"},
      {RedactionError::with_kind(K::UnreadableContent, 3),
       "ilegivel: não deu para ler o PDF: página 3: o conteúdo está danificado e não pôde ser lido "
       "por inteiro, então não dá para saber o que "
       "ela contém"},
      {RedactionError::content_too_large(3),
       "ilegivel: não deu para ler o PDF: página 3: o conteúdo passa do limite de 256 MiB que pode "
       "ser lido, então não dá para saber o que ela contém"},
      {RedactionError::with_kind(K::StillUnderMarks, 2),
       "edicao: o motor recusou a mudança: a tarja não pôde ser verificada: 2 item(ns) ainda foram "
       "encontrados sob as marcas, então nada foi "
       "alterado"},
      {RedactionError::with_kind(K::VerticalWriting, 4),
       "edicao: o motor recusou a mudança: a página 4 tem texto em escrita vertical com uma marca "
       "de tarja pendente, e ainda não dá para saber "
       "se esse texto está sob a marca; nada foi alterado"},
      {RedactionError::with_kind(K::SharedJbig2Symbols, 2),
       "edicao: o motor recusou a mudança: 2 item(ns) compartilham dados de símbolos JBIG2 com "
       "algo que está sendo removido e não podem ser "
       "gravados sem eles, então esses dados, que podem mostrar o que foi removido, ficariam no "
       "arquivo; isso foi "
       "recusado"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(motor_error_line(motor_error_from_engine(engine::EngineError::redaction(c.error))),
              c.line);
  // Every other kind that stands by itself is told in Portuguese too.
  for (const K kind : {K::NoMarks, K::PageCountMismatch, K::MarksWithoutArea, K::AppearanceBudget,
                       K::TagsNotCleanable, K::NestingTooDeep, K::ImageBudget,
                       K::SharedJbig2Symbols, K::Jbig2SearchBudget, K::NothingToRemove}) {
    const RedactionError error = RedactionError::with_kind(kind, 1);
    const std::string line =
        motor_error_line(motor_error_from_engine(engine::EngineError::redaction(error)));
    // Only the absence of the English text is checked, not the Portuguese wording. A kind without
    // a translation that fell back to error.text() would be caught here, and so would an empty
    // text, because an empty string is found at position 0.
    EXPECT_EQ(line.find(error.text()), std::string::npos) << line;
  }
}

TEST(OpenInput, NamesPasswordsAndUnreadableFiles) {
  const auto pdf = corpus_file("pypdf/001-trivial/minimal-document.pdf");
  // The folder part is cut first and the blanks after it: what follows the last slash is "
  // Contrato.pdf ", which becomes "Contrato.pdf".
  auto opened = open_input_document(pdf, " pasta\\sub/ Contrato.pdf ");
  ASSERT_TRUE(opened) << motor_error_line(opened.error());
  auto doc = find_session_document(*opened);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)->name, "Contrato.pdf");
  EXPECT_EQ((*doc)->id, 1u);
  EXPECT_EQ(document_page_count(**doc), 1u);
  // Nothing is left after the folder "pasta/", so the document gets the default name.
  auto blank = open_input_document(pdf, "pasta/");
  EXPECT_EQ((*find_session_document(*blank))->name, "documento.pdf");
  const auto locked = open_input_document(corpus_file("pypdf/005-libreoffice-writer-password/libreoffice-writer-password.pdf"), "");
  ASSERT_FALSE(locked);
  // The whole error is compared, so a missing password must give the bare Senha error with no
  // detail added.
  EXPECT_EQ(locked.error(), motor_error(MotorErrorKind::Senha));
  // A PDF header alone does not make a file readable: this text starts like a PDF but has no
  // objects behind it. It is kept in a named string because the view below does not own the bytes.
  const std::string junk = "%PDF-1.4 not really";
  const auto unreadable = open_input_document(ByteView(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()), "");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, MotorErrorKind::Ilegivel);
  EXPECT_FALSE(unreadable.error().message.empty());
  // A document the session no longer holds.
  opened->id = 99;
  // With the id changed to 99 the handle points at nothing. The lookup reports this as Falhou in
  // the session's own words, while asking for the bytes reports Edicao with the engine's text, so
  // callers see a different kind depending on which they call.
  EXPECT_EQ(find_session_document(*opened).error(), motor_error(MotorErrorKind::Falhou, "o documento sumiu da sessão"));
  EXPECT_EQ(session_document_bytes(*opened).error(), motor_error(MotorErrorKind::Edicao, "no such document"));
}

// Every input is the request's own buffer, the views made from it; past
// the inputs, or for a null entry, an empty file. Copies are made only
// where a caller asks for them.
TEST(OpenInput, TheRequestsBuffersAreTheInputs) {
  // Held by shared_ptr so that the checks below can compare addresses: equal pointers prove that
  // the same buffer was used, which equal contents would not.
  const auto pdf = std::make_shared<const std::vector<std::uint8_t>>(
      corpus_file("pypdf/001-trivial/minimal-document.pdf"));
  const nlohmann::json options = nlohmann::json::object();
  const std::vector<InputFile> shared = {pdf, nullptr, pdf};
  const MotorRequest request{Operation::Oculto, shared, options};
  ASSERT_EQ(request.inputs.size(), 3u);
  EXPECT_EQ(request.inputs[0].data(), pdf->data());
  EXPECT_EQ(request.inputs[0].size(), pdf->size());
  EXPECT_TRUE(request.inputs[1].empty());
  EXPECT_EQ(request_input_buffer(request, 0), pdf);
  EXPECT_EQ(request_input_buffer(request, 2), pdf);
  // Index 1 is the null entry and index 3 is one past the three inputs. Both must give a non-null
  // pointer to an empty buffer, so a caller can dereference the result without a check.
  for (std::size_t i : {1u, 3u}) {
    const auto empty = request_input_buffer(request, i);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty()) << i;
  }
  const std::vector<ByteView> views = {ByteView(*pdf)};
  const std::vector<InputFile> copies = copied_input_files(views);
  ASSERT_EQ(copies.size(), 1u);
  // The pointers must differ while the contents match, which is what makes this a real copy.
  EXPECT_NE(copies[0], pdf);
  EXPECT_EQ(*copies[0], *pdf);
  // The document opened from the shared buffer rests on it, with a
  // password as without one.
  auto opened = open_request_input(request, 0, "a.pdf");
  ASSERT_TRUE(opened) << motor_error_line(opened.error());
  EXPECT_EQ((*find_session_document(*opened))->source, pdf);
  const auto locked = std::make_shared<const std::vector<std::uint8_t>>(
      corpus_file("pypdf/005-libreoffice-writer-password/libreoffice-writer-password.pdf"));
  const std::vector<InputFile> locked_shared = {locked};
  const MotorRequest with_password{Operation::TirarSenha, locked_shared, options};
  // A wrong password gives the same error as no password at all.
  EXPECT_EQ(open_request_input(with_password, 0, "b.pdf", "errada").error(), motor_error(MotorErrorKind::Senha));
  auto unlocked = open_request_input(with_password, 0, "b.pdf", "openpassword");
  ASSERT_TRUE(unlocked) << motor_error_line(unlocked.error());
  // Decryption does not replace the source: it is still the locked buffer that was sent in.
  EXPECT_EQ((*find_session_document(*unlocked))->source, locked);
}

TEST(OutputBytes, UnsignedGetsAnUpdateSignedComesBackAsSent) {
  const auto pdf = corpus_file("pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  auto opened = open_input_document(pdf, "");
  ASSERT_TRUE(opened);
  const auto out = session_document_bytes(*opened);
  ASSERT_TRUE(out) << motor_error_line(out.error());
  // Must stop the test on failure: the three-iterator std::equal below reads pdf.size() bytes from
  // the output and would run past its end if that were shorter.
  ASSERT_GT(out->size(), pdf.size());
  EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), out->begin()));  // the update follows the bytes as sent
  const auto signed_pdf = corpus_file("qpdf/qpdf/qtest/qpdf/digitally-signed.pdf");
  ASSERT_FALSE(signed_pdf.empty());
  auto s = open_input_document(signed_pdf, "");
  ASSERT_TRUE(s);
  // A signature covers exact bytes, so the output must equal the input, with no update appended as
  // for the unsigned file above.
  EXPECT_EQ(session_document_bytes(*s), signed_pdf);
}

// An undated save of the document as the batch's commit wrote it is the
// commit's own save: its bytes are the answer (a sanitised file's random
// identifier shows it is not a second save). A document edited after the
// commit is saved anew, with the edit.
TEST(OutputBytes, TheCommitsBytesServeOnlyTheStateItWrote) {
  const auto pdf = corpus_file("pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  // Opens and sanitises a new session on each call, so an edit made in one case cannot show up in
  // another. It uses EXPECT because the ASSERT macros return without a value and cannot stand in a
  // lambda that returns one.
  const auto sanitised = [&] {
    auto opened = open_input_document(pdf, "");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(run_batch_for_operation(*opened, engine::SanitizeDocument{}));
    return opened;
  };
  {
    auto opened = sanitised();
    const auto doc = find_session_document(*opened);
    ASSERT_TRUE(doc);
    ASSERT_TRUE((*doc)->committed_bytes);
    const auto out = session_document_bytes(*opened, false);
    ASSERT_TRUE(out) << motor_error_line(out.error());
    EXPECT_EQ(*out, *(*doc)->committed_bytes);
    // Dated, the save is another one.
    const auto dated = session_document_bytes(*opened, true);
    ASSERT_TRUE(dated) << motor_error_line(dated.error());
    EXPECT_NE(*dated, *(*doc)->committed_bytes);
  }
  namespace pdf_layer = varnosta::pdf;
  // The lambdas below capture nothing, so they convert to plain function pointers. The first
  // changes the live document; the second looks for that change in the saved file after it is read
  // again.
  struct Edit {
    const char* name;
    void (*apply)(pdf_layer::CosDocument&);
    bool (*kept)(const pdf_layer::CosDocument&);
  };
  // The two edits touch different places. A test for changes that looked only at the objects would
  // notice the first and miss the second, which adds no object.
  const Edit edits[] = {
      {"an object added",
       [](pdf_layer::CosDocument& d) {
         const auto id = pdf_layer::add_new_object(d, pdf_layer::CosObject::integer(424242));
         // The reference makes the new object reachable from the trailer, which is how the check
         // below finds it.
         d.set_trailer_entry("Probe", pdf_layer::CosObject::reference(id.number, id.generation));
       },
       [](const pdf_layer::CosDocument& d) {
         const pdf_layer::CosObject* probe = d.trailer().get("Probe");
         if (probe == nullptr) return false;
         // The trailer holds a reference here, not the number, so it has to be followed before the
         // integer can be read.
         const auto value = pdf_layer::resolve_object(d, *probe);
         return value->as_integer() != nullptr && *value->as_integer() == 424242;
       }},
      {"an entry of the trailer only",
       [](pdf_layer::CosDocument& d) {
         d.set_trailer_entry("Probe", pdf_layer::CosObject::integer(7));
       },
       [](const pdf_layer::CosDocument& d) {
         const pdf_layer::CosObject* probe = d.trailer().get("Probe");
         return probe != nullptr && probe->as_integer() != nullptr && *probe->as_integer() == 7;
       }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    auto opened = sanitised();
    const auto doc = find_session_document(*opened);
    ASSERT_TRUE(doc);
    // The edit goes straight to the document and not through a batch, so committed_bytes still
    // holds the save made before it. The session has to see for itself that those bytes no longer
    // match the document.
    edit.apply(*(*doc)->document);
    const auto out = session_document_bytes(*opened, false);
    ASSERT_TRUE(out) << motor_error_line(out.error());
    // Differing bytes are not enough, since a second save could differ by its random identifier
    // alone. Reading the output again shows that the edit itself was written.
    EXPECT_NE(*out, *(*doc)->committed_bytes);
    auto reread = pdf_layer::open_document(std::make_shared<const pdf_layer::ByteBuffer>(*out),
                                           pdf_layer::SecurityCredentials::none());
    ASSERT_TRUE(reread);
    EXPECT_TRUE(edit.kept(*reread));
  }
}

}  // namespace
