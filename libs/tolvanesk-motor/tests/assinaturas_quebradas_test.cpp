// The break warnings for a signed file that an operation rewrites: a form
// signed here with the openssl command line, its field named as the
// validator's own report on an unread form is named.
#include "funcoes/assinaturas_quebradas.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include "funcoes/operacoes.hpp"
#include "motor-protocol/operation.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace bt = base_testing;

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A one-page form, "Hello" on its page, whose signature field `name` holds a detached CMS
// signature over its exact byte range, made by a throwaway self-signed key
// (so, with no trust, its verdict is unknown, not invalid). With `encrypt`
// (qpdf's arguments after --encrypt), the form is encrypted by qpdf before
// it is signed, its signature's contents left unencrypted. Empty when
// openssl or qpdf failed.
std::string signed_form(const bt::TempDir& dir, const std::string& name,
                        const std::string& encrypt = "") {
  const std::string range_placeholder = "1000000000 1000000000 1000000000";
  const std::string contents_placeholder = "<" + std::string(8192, '0') + ">";
  std::string file = varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] /Contents 6 0 R "
      "/Resources << /Font << /F1 7 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + name +
          ") /V 5 0 R /Rect [10 10 110 60] /P 3 0 R >>",
      "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 " +
          range_placeholder + "] /Contents " + contents_placeholder + " >>",
      "<< /Length 36 >>\nstream\nBT /F1 12 Tf 20 150 Td (Hello) Tj ET\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  const auto p = [&](const char* leaf) { return bt::shell_quote((dir.path() / leaf).string()); };
  if (!encrypt.empty()) {
    write(dir.path() / "plain.pdf", file);
    const auto encrypted = bt::run_command("qpdf --encrypt " + encrypt + " -- " + p("plain.pdf") +
                                           " " + p("encrypted.pdf") + " 2>&1");
    EXPECT_EQ(encrypted.status, 0) << encrypted.output;
    if (encrypted.status != 0) return {};
    const std::vector<std::uint8_t> bytes = bt::read_file_bytes(dir.path() / "encrypted.pdf");
    file.assign(bytes.begin(), bytes.end());
  }
  const std::size_t b = file.find(contents_placeholder);
  const std::size_t at = file.find(range_placeholder);
  EXPECT_NE(b, std::string::npos);
  EXPECT_NE(at, std::string::npos);
  if (b == std::string::npos || at == std::string::npos) return {};
  const std::size_t c = b + contents_placeholder.size();
  char range[64];
  std::snprintf(range, sizeof range, "%010zu %010zu %010zu", b, c, file.size() - c);
  file.replace(at, range_placeholder.size(), range);
  write(dir.path() / "data", file.substr(0, b) + file.substr(c));
  const auto made = bt::run_command(
      "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Signer -days 2 -keyout " + p("key.pem") +
      " -out " + p("cert.pem") +
      " 2>&1 && openssl cms -sign -binary -nosmimecap -outform DER -in " + p("data") + " -signer " +
      p("cert.pem") + " -inkey " + p("key.pem") + " -out " + p("sig.der") + " 2>&1");
  EXPECT_EQ(made.status, 0) << made.output;
  if (made.status != 0) return {};
  std::string hex;
  for (const std::uint8_t byte : bt::read_file_bytes(dir.path() / "sig.der")) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  EXPECT_LE(hex.size(), contents_placeholder.size() - 2);
  if (hex.size() > contents_placeholder.size() - 2) return {};
  file.replace(b + 1, hex.size(), hex);
  return file;
}

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A signature field may carry any name, the one of the validator's report
// on an unread form among them: its signature, dropped by the new file, is
// told as any other.
TEST(AssinaturasQuebradas, EveryFieldNameIsWarnedOf) {
  TOLVANESK_REQUIRE_PROGRAM("openssl");
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const std::string plain = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
  for (const std::string name : {"Signature1", "UnreadFields"}) {
    const bt::TempDir dir("tvk-quebradas");
    const std::string sent = signed_form(dir, name);
    ASSERT_FALSE(sent.empty());
    // pdfsig reads the signature as intact, as the validator must.
    write(dir.path() / "sent.pdf", sent);
    const std::string sig =
        bt::run_command("pdfsig " + bt::shell_quote((dir.path() / "sent.pdf").string()) + " 2>&1")
            .output;
    EXPECT_NE(sig.find("Signature Validation"), std::string::npos) << sig;
    EXPECT_EQ(sig.find("Digest Mismatch"), std::string::npos) << sig;
    const nlohmann::json notes = tolvanesk::motor::signature_break_notes(
        std::make_shared<const std::vector<std::uint8_t>>(sent.begin(), sent.end()),
        std::make_shared<const std::vector<std::uint8_t>>(plain.begin(), plain.end()));
    ASSERT_EQ(notes.size(), 1u) << name << ": " << notes.dump();
    EXPECT_EQ(notes[0]["texto"], "A assinatura digital «" + name + "» não está no PDF novo.")
        << notes.dump();
  }
}

// A signed file that opens only with its user's password, handed with it
// to the operations that take the protection off or change it: both write
// the file whole, so they are refused as breaking the signature. A new PDF
// must never come back without its break note (the note's reopen reads
// with the empty password only, so it would be silently missing). pdfsig,
// given the password, reads the signature sent as intact.
TEST(AssinaturasQuebradas, ProtectedSignedFilesAreNotRewrittenUntold) {
  TOLVANESK_REQUIRE_PROGRAM("openssl");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  struct Case {
    const char* what;
    tolvanesk::motor::Operation operation;
    const char* options;
  };
  const Case cases[] = {
      {"the protection taken off", tolvanesk::motor::Operation::TirarSenha,
       R"({"senha":"leitor"})"},
      {"the password changed", tolvanesk::motor::Operation::ProtegerComSenha,
       R"({"senhaAtual":"leitor","senha":"outra","nivel":"aes-128"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bt::TempDir dir("tvk-quebradas");
    const std::string sent = signed_form(dir, "Signature1", "leitor dono 128 --use-aes=y");
    ASSERT_FALSE(sent.empty());
    write(dir.path() / "sent.pdf", sent);
    const std::string sig =
        bt::run_command("pdfsig -upw leitor " +
                        bt::shell_quote((dir.path() / "sent.pdf").string()) + " 2>&1")
            .output;
    EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;
    const nlohmann::json options = nlohmann::json::parse(c.options);
    const std::vector<tolvanesk::motor::ByteView> inputs = {as_bytes(sent)};
    const auto out = tolvanesk::motor::run_operation_with(
        tolvanesk::motor::MotorRequest{c.operation, tolvanesk::motor::copied_input_files(inputs),
                                       options},
        tolvanesk::motor::default_services());
    if (!out) {
      EXPECT_EQ(out.error().kind, tolvanesk::motor::MotorErrorKind::Assinado)
          << tolvanesk::motor::motor_error_line(out.error());
      continue;
    }
    ASSERT_TRUE(out->pdf);
    const nlohmann::json report = nlohmann::json::parse(out->report);
    ASSERT_TRUE(report.contains("avisos")) << out->report;
    EXPECT_NE(report["avisos"].dump().find("Signature1"), std::string::npos) << out->report;
  }
}

// Every operation that writes a PDF, on a signed file: either pdfsig still
// finds the signature intact in the new PDF (the change went after the
// signed bytes), or the answer names the signature it broke. A refusal
// breaks nothing. Two-file operations take the signed file first.
TEST(AssinaturasQuebradas, EveryWritingOperationKeepsTheSignatureOrSaysSo) {
  TOLVANESK_REQUIRE_PROGRAM("openssl");
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const std::string plain = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
  const bt::TempDir dir("tvk-quebradas");
  const std::string sent = signed_form(dir, "Signature1");
  ASSERT_FALSE(sent.empty());
  struct Case {
    const char* op;
    const char* options;
    bool second = false;  // takes a second file, the plain one
  };
  const Case cases[] = {
      {"marcas", R"({"cabecalho":["{pagina}"]})"},
      {"tirar-marcas", ""},
      {"sanitizar", ""},
      {"tarjar", R"({"paginas_inteiras":[1]})"},
      {"tarjar", R"({"areas":[{"pagina":1,"retangulo":[15,140,80,170]}]})"},
      {"juntar", "", true},
      {"substituir", R"({"paginas":[1]})", true},
      {"rotulos", ""},
      {"caixa", R"({"margens":[1,1,1,1]})"},
      {"editar-texto", R"({"pagina":1,"bloco":0,"texto":"Adeus"})"},
      {"preencher-formulario", R"({"campos":[]})"},
      {"converter-pdfa", R"({"nivel":"2b"})"},
      {"extrair-paginas", R"({"paginas":[1]})"},
      {"proteger-com-senha", R"({"senha":"abre"})"},
      {"compactar", ""},
      {"editar-links", R"({"acoes":[{"tipo":"remover-todos"}]})"},
      {"achatar", ""},
      {"corrigir-linhas-finas", ""},
      {"marcar-acessibilidade", R"({"acoes":[{"tipo":"automatico"}]})"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[20,20,120,40],"texto":"a"}]})"},
      {"converter-cores", R"({"para":"cmyk"})"},
      {"editar-comentarios",
       R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"nota","pontos":[[160,160]],"texto":"nota"}]})"},
      {"importar-dados", R"({"nome":"outro.pdf"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.options);
    const auto operation = tolvanesk::motor::operation_by_name(c.op);
    ASSERT_TRUE(operation);
    std::vector<tolvanesk::motor::ByteView> inputs = {as_bytes(sent)};
    if (c.second) inputs.push_back(as_bytes(plain));
    const nlohmann::json options =
        std::string_view(c.options).empty() ? nlohmann::json::object() : nlohmann::json::parse(c.options);
    const auto out = tolvanesk::motor::run_operation_with(
        tolvanesk::motor::MotorRequest{*operation, tolvanesk::motor::copied_input_files(inputs), options},
        tolvanesk::motor::default_services());
    if (!out || !out->pdf) continue;
    write(dir.path() / "made.pdf", std::string(out->pdf->begin(), out->pdf->end()));
    const std::string sig =
        bt::run_command("pdfsig " + bt::shell_quote((dir.path() / "made.pdf").string()) + " 2>&1").output;
    const bool intact = sig.find("Signature is Valid") != std::string::npos &&
                        out->pdf->size() >= sent.size() &&
                        std::equal(sent.begin(), sent.end(), out->pdf->begin());
    // The note names the field, or, for new documents made of the pages,
    // says that no signature goes with them.
    const bool told = out->report.find("Signature1") != std::string::npos ||
                      out->report.find("As assinaturas digitais do PDF não valem") != std::string::npos;
    EXPECT_TRUE(intact || told) << sig << "\n" << out->report;
  }
}

}  // namespace
