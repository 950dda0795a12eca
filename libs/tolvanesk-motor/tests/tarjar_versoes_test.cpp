// tarjar on a file whose last version no longer shows the name while a
// version before an incremental update still does: nothing is marked and no
// file is written, so the answer must say the file still holds the name
// (and, when it is signed, that the signature keeps that version). The
// fixtures are judged by cutting them at their first "%%EOF" and with
// pikepdf over every object; the rewrite the answer points to, by the same.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;
constexpr auto run = motor_testing::run_motor;

const std::string fixtures =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/tarjar_versoes.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The file up to its first "%%EOF": the first version it was saved as.
fs::path first_version(const fs::path& pdf, const fs::path& out) {
  const std::string bytes = read_file(pdf);
  const std::size_t end = bytes.find("%%EOF");
  EXPECT_NE(end, std::string::npos);
  std::ofstream(out, std::ios::binary) << bytes.substr(0, end + 5);
  return out;
}

int objects_holding(const fs::path& pdf, const std::string& word) {
  const auto r = run_command(
      "/usr/bin/python3 " + q(fixtures) + " objetos " + q(pdf) + " " + shell_quote(word), 60);
  EXPECT_EQ(r.status, 0) << r.output;
  return std::stoi(r.output);
}

class TarjarVersoes : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/python3", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
    TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 60).status == 0,
                      "python3-pikepdf");
  }
  fs::path make(const std::string& kind) {
    const fs::path file = dir / (kind + ".pdf");
    EXPECT_EQ(
        run_command("/usr/bin/python3 " + q(fixtures) + " " + kind + " " + q(file), 60).status, 0)
        << kind;
    return file;
  }
  base_testing::TempDir dir{"tarjar-versoes"};
};

TEST_F(TarjarVersoes, NothingToMarkTellsWhatAnEarlierVersionStillHolds) {
  const std::string plain = "nada: nada para tarjar: nenhuma ocorrência, página ou área";
  const struct {
    const char* kind;
    bool earlier_holds;
    const char* told;  // what the answer says past the plain refusal
  } cases[] = {
      {"apagado", true, "sanitizar grava o arquivo sem as versões anteriores"},
      {"assinado", true, "a assinatura do documento guarda essa versão"},
      // Usage rights sign no version for the author: sanitizar writes the
      // form whole, without them.
      {"direitos", true, "sanitizar grava o arquivo sem as versões anteriores"},
      {"sem_nome", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path file = make(c.kind);
    // The fixture hides the name from the current version and from the
    // file's bytes, and the first version shows it again.
    EXPECT_EQ(run_command("pdftotext " + q(file) + " -", 60).output.find("Maria"),
              std::string::npos);
    EXPECT_EQ(read_file(file).find("Maria"), std::string::npos);
    const fs::path cut = first_version(file, dir / (std::string(c.kind) + "-cut.pdf"));
    EXPECT_EQ(run_command("pdftotext " + q(cut) + " -", 60).output.find("Maria Silva") !=
                  std::string::npos,
              c.earlier_holds);
    EXPECT_EQ(objects_holding(cut, "Maria Silva"), c.earlier_holds ? 1 : 0);

    const fs::path out = dir / (std::string(c.kind) + "-out.pdf");
    const motor_testing::MotorRun r = run("tarjar", R"({"termos":["Maria Silva"]})", file, out);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(r.output.starts_with(plain)) << r.output;
    if (c.earlier_holds) {
      EXPECT_NE(r.output.find("uma versão anterior do arquivo"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find(c.told), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(r.output.substr(0, r.output.find_last_not_of("\n") + 1), plain);
    }
  }
}

TEST_F(TarjarVersoes, TheRewriteItPointsToLeavesNoEarlierVersion) {
  const fs::path file = make("apagado");
  const fs::path out = dir / "sanitized.pdf";
  const motor_testing::MotorRun r = run("sanitizar", "{}", file, out);
  ASSERT_EQ(r.status, 0) << r.output;
  // One version: cut at its first end, the file is the file whole.
  const std::string bytes = read_file(out);
  const std::size_t end = bytes.find("%%EOF");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(bytes.find_first_not_of("\r\n", end + 5), std::string::npos);
  EXPECT_EQ(objects_holding(out, "Maria"), 0);
  EXPECT_EQ(objects_holding(out, "Segunda versao"), 1);
  // A term the current version does show is still marked.
  const motor_testing::MotorRun shown =
      run("tarjar", R"({"termos":["Segunda"]})", file, dir / "shown.pdf");
  ASSERT_EQ(shown.status, 0) << shown.output;
  EXPECT_EQ(shown.report["ocorrencias"], 1) << shown.output;
}

}  // namespace
