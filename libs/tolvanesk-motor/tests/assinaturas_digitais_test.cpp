// assinaturas on signed corpus files and on copies made hostile here (a byte
// of the signed range changed, an update that rewrites a page after the
// signature), each verdict held against pdfsig's: what pdfsig finds broken
// is never called valid, and the signer and the time are those pdfsig reads.
#include "funcoes/operacoes.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;

std::vector<std::uint8_t> corpus_file(const std::string& rel) {
  return base_testing::read_file_bytes(base_testing::corpus_dir() / rel);
}

Json signatures_of(const std::vector<std::uint8_t>& pdf) {
  const ByteView inputs[] = {ByteView(pdf)};
  const Json options = Json::object();
  auto r =
      run_operation_with(MotorRequest{Operation::Assinaturas, copied_input_files(inputs), options},
                         default_services());
  if (!r) return Json{{"erro", motor_error_line(r.error())}};
  EXPECT_FALSE(r->pdf);
  return Json::parse(r->report);
}

// pdfsig's "Signature Validation:" lines, in its order.
std::vector<std::string> pdfsig_verdicts(const std::vector<std::uint8_t>& pdf) {
  const base_testing::TempDir d("tvk-assinaturas");
  const auto f = d.path() / "a.pdf";
  std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  const std::string out = base_testing::run_command("pdfsig " + base_testing::shell_quote(f.string()) + " 2>&1").output;
  std::vector<std::string> v;
  const std::regex line("Signature Validation: ([^\n]*)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) v.push_back((*it)[1]);
  return v;
}

TEST(Assinaturas, SignerTimeAndVerdictOfASignedFile) {
  TOLVANESK_REQUIRE_CORPUS();
  const Json r = signatures_of(corpus_file("signed/node-signpdf-signed.pdf"));
  ASSERT_EQ(r["total"], 1) << r.dump();
  const Json& a = r["assinaturas"][0];
  EXPECT_EQ(a["quem"], "signpdf");
  EXPECT_EQ(a["quando"], "2019-05-21T10:58:45Z");
  EXPECT_EQ(a["carimboDoDocumento"], false);
  // Intact, but nothing here vouches for the signer's certificate.
  EXPECT_NE(a["estado"], "invalida") << a.dump(2);
  EXPECT_FALSE(a["mensagens"].empty());

  // A file without signatures lists none.
  const Json nenhuma = signatures_of(corpus_file("qpdf/examples/qtest/set-form-values/form-in.pdf"));
  EXPECT_EQ(nenhuma, Json::parse(R"({"assinaturas":[],"total":0})"));
}

// A file whose structure the engine cannot read, though its pages can be
// shown, is not one without signatures: pdfsig lists the signature of a
// signed file behind 5000 bytes of junk (its header past where the parser
// looks). The answer says the file could not be read, and the page falls
// back to the viewer's own listing, unverified, instead of showing none.
TEST(Assinaturas, AnUnreadableFileIsNoFileWithoutSignatures) {
  TOLVANESK_REQUIRE_CORPUS();
  std::vector<std::uint8_t> behind_junk(5000, 'x');
  const std::vector<std::uint8_t> signed_file = corpus_file("signed/node-signpdf-signed.pdf");
  behind_junk.insert(behind_junk.end(), signed_file.begin(), signed_file.end());
  const Json r = signatures_of(behind_junk);
  ASSERT_TRUE(r.contains("erro")) << r.dump();
  EXPECT_TRUE(r["erro"].get<std::string>().starts_with("ilegivel: não deu para ler o PDF: ")) << r.dump();
  // The judge: pdfsig finds the signature there.
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  EXPECT_EQ(pdfsig_verdicts(behind_junk).size(), 1u);
}

TEST(Assinaturas, WhatPdfsigFindsBrokenIsNeverValid) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  std::vector<std::vector<std::uint8_t>> files;
  for (const char* rel : {"signed/node-signpdf-signed-twice.pdf", "signed/pyhanko-extensions-direct.pdf",
                          "signed/pyhanko-ed448-disallowed-hash.pdf", "signed/pdfcpu-testPAdES_BT.pdf"}) {
    files.push_back(corpus_file(rel));
  }
  // Hostile copies of a valid one: a byte of the signed range changed, and a
  // page rewritten by an update appended after the signature.
  std::vector<std::uint8_t> base = corpus_file("signed/node-signpdf-signed.pdf");
  std::vector<std::uint8_t> touched = base;
  const std::string text(base.begin(), base.end());
  const std::size_t at = text.find("/Producer");
  ASSERT_NE(at, std::string::npos);
  touched[at + 1] = 'p';
  files.push_back(touched);
  std::vector<std::uint8_t> forged;
  {
    TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
    const base_testing::TempDir d("tvk-assinaturas");
    const auto f = d.path() / "forjado.pdf";
    std::ofstream(f, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    // PyMuPDF appends the page it wrote on as an update after the signed bytes.
    const auto r = base_testing::run_command(
        "/usr/bin/python3 -c 'import fitz,sys; d=fitz.open(sys.argv[1]); d[0].insert_text((72,72),\"forjado\"); d.saveIncr()' " +
        base_testing::shell_quote(f.string()) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    forged = base_testing::read_file_bytes(f);
    ASSERT_GT(forged.size(), base.size());
    files.push_back(forged);
  }
  for (const auto& f : files) {
    const Json r = signatures_of(f);
    const std::vector<std::string> peer = pdfsig_verdicts(f);
    ASSERT_EQ(r["assinaturas"].size(), peer.size()) << r.dump(2);
    for (std::size_t i = 0; i < peer.size(); ++i) {
      const Json& a = r["assinaturas"][i];
      if (peer[i] != "Signature is Valid.") EXPECT_NE(a["estado"], "valida") << peer[i] << "\n" << a.dump(2);
    }
  }
  // Both hostile copies are invalid: the byte changed, and the page written
  // after signing, though pdfsig calls the signed range alone valid.
  EXPECT_EQ(signatures_of(touched)["assinaturas"][0]["estado"], "invalida");
  EXPECT_EQ(signatures_of(forged)["assinaturas"][0]["estado"], "invalida") << signatures_of(forged).dump(2);
}

// The answer never says that a signature covers bytes it does not: the
// signed file, and copies with white space, a comment or a second end
// marker after the signed bytes, beside pdfsig's "Total document signed".
// Only for the whole file is "not modified" said without a word on bytes
// left unsigned.
TEST(Assinaturas, BytesAfterTheSignatureAreNotSaidToBeSigned) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const std::vector<std::uint8_t> base = corpus_file("signed/node-signpdf-signed.pdf");
  const std::string unchanged =
      "This document has not been modified since this signature was applied.";
  for (const std::string tail : {"", "\r\n", "% written later\n", "%%EOF\n"}) {
    SCOPED_TRACE(tail);
    std::vector<std::uint8_t> file = base;
    file.insert(file.end(), tail.begin(), tail.end());
    const Json r = signatures_of(file);
    ASSERT_EQ(r["total"], 1) << r.dump();
    const Json& messages = r["assinaturas"][0]["mensagens"];
    bool said_unchanged = false;
    bool said_uncovered = false;
    for (const Json& m : messages) {
      const std::string text = m.get<std::string>();
      said_unchanged = said_unchanged || text == unchanged;
      said_uncovered = said_uncovered ||
                       text.find("does not cover the whole file") != std::string::npos ||
                       text.find("unsigned bytes") != std::string::npos;
    }
    EXPECT_EQ(said_uncovered, !tail.empty()) << messages.dump(2);
    EXPECT_EQ(said_unchanged, tail.empty() || tail == "\r\n") << messages.dump(2);
    // The judge.
    const base_testing::TempDir d("tvk-assinaturas");
    const auto f = d.path() / "a.pdf";
    std::ofstream(f, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const std::string out =
        base_testing::run_command("pdfsig " + base_testing::shell_quote(f.string()) + " 2>&1")
            .output;
    EXPECT_EQ(out.find("- Total document signed") != std::string::npos, !said_uncovered) << out;
  }
}

}  // namespace
