// oculto and sanitizar through `tolvanesk-motor run` on named corpus files:
// the report's shape, what sanitizar says it removed against what oculto
// counted, and the cleaned file judged by qpdf and pdfinfo.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

using motor_testing::MotorRun;
constexpr auto run = motor_testing::run_motor;

const char* const ids[] = {"metadata",     "attachments", "comments",  "form-fields",          "hidden-text",
                           "hidden-layers", "bookmarks",  "links-actions-scripts", "private-data"};

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One page whose second line is drawn in a layer that is off, with that
// layer named `depth` arrays deep in the default configuration's Order.
std::string layer_named_deep(int depth) {
  std::string order = "4 0 R";
  for (int i = 0; i < depth; ++i) order = "[" + order + "]";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Visivel) Tj ET /OC /L1 BDC BT /F1 12 Tf 72 600 Td (Escondido) Tj ET EMC";
  return varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [4 0 R] /D << /OFF [4 0 R] /Order " + order +
           " >> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
       "/Resources << /Font << /F1 6 0 R >> /Properties << /L1 4 0 R >> >> >>",
       "<< /Type /OCG /Name (Camada) >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

std::uint64_t total_of(const nlohmann::json& report) { return report["total"].get<std::uint64_t>(); }

// One incremental update appended to the file, the last trailer's Root and
// Size kept; with `words`, it replaces object 4 by a content stream that
// shows them.
void append_update(std::string& file, const std::string& words = "") {
  const auto number_after = [&](std::string_view key) {
    return std::stoull(file.substr(file.rfind(key) + key.size()));
  };
  const std::size_t prev = number_after("startxref");
  const std::string trailer = "/Size " + std::to_string(number_after("/Size ")) + " /Root " +
                              std::to_string(number_after("/Root ")) + " 0 R /Prev " + std::to_string(prev);
  std::string entries = "0 1\n0000000000 65535 f \n";
  if (!words.empty()) {
    const std::string ops = "BT /F1 24 Tf 72 700 Td (" + words + ") Tj ET";
    char entry[32];
    std::snprintf(entry, sizeof entry, "4 1\n%010zu 00000 n \n", file.size());
    entries += entry;
    file += "4 0 obj\n<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream\nendobj\n";
  }
  const std::size_t xref = file.size();
  file += "xref\n" + entries + "trailer\n<< " + trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A one-page file whose page shows the words, with object 4 its content.
std::string page_showing(const std::string& words) {
  const std::string ops = "BT /F1 24 Tf 72 700 Td (" + words + ") Tj ET";
  return varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// A file whose words "Public words" every reader shows, and the stretches
// of data in it that none shows.
struct Leftover {
  const char* name;
  std::string file;
  std::uint64_t stretches;
};

// Every stream's data decoded, as pikepdf gives it.
std::string decoded_streams(const fs::path& file) {
  return run_command("/usr/bin/python3 -c " + shell_quote(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for o in pdf.objects:
    if isinstance(o, pikepdf.Stream): print(o.read_bytes().decode("latin-1"))
)") + " " + q(file),
                     60)
      .output;
}

// oculto counts each case's stretches under between-objects, where decoding
// the streams gives `secret` back; sanitizar removes as many, leaving a sound
// file that shows its words and holds nothing of `secret`, which oculto
// then finds clean.
void expect_counted_and_removed(const fs::path& dir, std::span<const Leftover> cases, const std::string& secret) {
  for (const Leftover& c : cases) {
    const fs::path in = dir / (std::string(c.name) + ".pdf");
    std::ofstream(in, std::ios::binary) << c.file;
    ASSERT_NE(run_command("pdftotext " + q(in) + " -", 60).output.find("Public words"), std::string::npos) << c.name;
    const MotorRun found = run("oculto", "{}", in, dir / "none.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    EXPECT_EQ(total_of(found.report), c.stretches) << c.name << found.output;
    if (c.stretches == 0) continue;
    ASSERT_NE(decoded_streams(in).find(secret), std::string::npos) << c.name;
    ASSERT_EQ(found.report["categorias"].size(), 10u) << c.name << found.output;
    EXPECT_EQ(found.report["categorias"][9]["id"], "between-objects") << c.name;
    const fs::path clean = dir / (std::string(c.name) + "-clean.pdf");
    const MotorRun cleaned = run("sanitizar", R"({"categorias":["metadata"]})", in, clean);
    ASSERT_EQ(cleaned.status, 0) << c.name << cleaned.output;
    EXPECT_EQ(cleaned.report["removidos"], c.stretches) << c.name << cleaned.output;
    EXPECT_EQ(decoded_streams(clean).find(secret), std::string::npos) << c.name;
    EXPECT_EQ(file_bytes(clean).find(secret), std::string::npos) << c.name;
    EXPECT_EQ(run_command("qpdf --check " + q(clean), 60).status, 0) << c.name;
    EXPECT_NE(run_command("pdftotext " + q(clean) + " -", 60).output.find("Public words"), std::string::npos) << c.name;
    EXPECT_EQ(total_of(run("oculto", "{}", clean, dir / "none.pdf").report), 0u) << c.name;
  }
}

class OcultoRun : public testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  }
  base_testing::TempDir dir{"oculto-run"};
};

TEST_F(OcultoRun, SanitizarRemovesWhatOcultoCounted) {
  for (const std::string file : {"pypdf/001-trivial/minimal-document.pdf",
                                 "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf"}) {
    const fs::path in = corpus + file;
    const MotorRun before = run("oculto", "{}", in, dir / "none.pdf");
    ASSERT_EQ(before.status, 0) << before.output;
    ASSERT_EQ(before.report["categorias"].size(), 9u);
    std::uint64_t sum = 0;
    for (std::size_t c = 0; c < 9; ++c) {
      EXPECT_EQ(before.report["categorias"][c]["id"], ids[c]);
      sum += before.report["categorias"][c]["quantos"].get<std::uint64_t>();
    }
    EXPECT_EQ(total_of(before.report), sum);
    EXPECT_GT(before.report["categorias"][0]["quantos"].get<std::uint64_t>(), 0u) << file << ": its Info";

    const fs::path out = dir / "clean.pdf";
    const MotorRun cleaned = run("sanitizar", "{}", in, out);
    ASSERT_EQ(cleaned.status, 0) << cleaned.output;
    EXPECT_EQ(cleaned.report["removidos"].get<std::uint64_t>(), sum) << file;
    EXPECT_EQ(cleaned.report["categorias"].size(), 9u);
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0) << file;
    const std::string info = run_command("pdfinfo " + q(out), 60).output;
    EXPECT_EQ(info.find("Producer"), std::string::npos) << info;
    const MotorRun after = run("oculto", "{}", out, dir / "none.pdf");
    ASSERT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(total_of(after.report), 0u) << after.output;
  }
}

TEST_F(OcultoRun, OneCategoryAloneAndTwiceReported) {
  const fs::path in = corpus + "pypdf/001-trivial/minimal-document.pdf";
  const MotorRun cleaned = run("sanitizar", R"({"categorias":["metadata","metadata"]})", in, dir / "meta.pdf");
  ASSERT_EQ(cleaned.status, 0) << cleaned.output;
  ASSERT_EQ(cleaned.report["categorias"].size(), 2u);
  EXPECT_EQ(cleaned.report["categorias"][0], cleaned.report["categorias"][1]);
  EXPECT_EQ(cleaned.report["categorias"][0]["ficaram"], 0);
  const MotorRun after = run("oculto", "{}", dir / "meta.pdf", dir / "none.pdf");
  EXPECT_EQ(total_of(after.report), 0u) << after.output;
}

// 64 arrays below the Order key are followed and the layer goes; one more
// level refuses the whole operation and writes nothing.
TEST_F(OcultoRun, LayerOrderNestedTooDeepIsRefused) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  for (const int depth : {64, 65}) {
    const fs::path in = dir / ("deep" + std::to_string(depth) + ".pdf");
    {
      std::ofstream(in, std::ios::binary) << layer_named_deep(depth);
    }
    const std::string original = file_bytes(in);
    const fs::path out = dir / ("deep" + std::to_string(depth) + "-out.pdf");
    const MotorRun r = run("sanitizar", R"({"categorias":["hidden-layers"]})", in, out);
    EXPECT_EQ(file_bytes(in), original) << depth;
    if (depth == 64) {
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.report["categorias"][0]["ficaram"], 0) << r.output;
      ASSERT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
      const std::string text = run_command("pdftotext " + q(out) + " -", 60).output;
      EXPECT_NE(text.find("Visivel"), std::string::npos) << text;
      EXPECT_EQ(text.find("Escondido"), std::string::npos) << text;
      continue;
    }
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("os objetos do documento se aninham fundo demais para remover por inteiro as "
                            "informações ocultas; a operação foi recusada"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

// A file saved incrementally keeps each earlier revision whole: the words
// an update took off the page read again from the file cut at an earlier
// end. oculto counts those revisions rather than call the file clean; a
// linearized file's first-page trailer is no earlier revision, and
// sanitizar writes the file anew without them.
TEST_F(OcultoRun, EarlierRevisionsAreCounted) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  std::string saved = page_showing("Public Firstsecret");
  std::vector<std::size_t> ends{saved.size()};
  append_update(saved, "Public Secondsecret");
  ends.push_back(saved.size());
  append_update(saved, "Public words");
  const fs::path in = dir / "saved.pdf";
  std::ofstream(in, std::ios::binary) << saved;
  const auto text_of = [&](const fs::path& file) { return run_command("pdftotext " + q(file) + " -", 60).output; };
  ASSERT_EQ(text_of(in).find("secret"), std::string::npos) << text_of(in);
  const std::string recovered[] = {"Firstsecret", "Secondsecret"};
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const fs::path cut = dir / ("cut" + std::to_string(i) + ".pdf");
    std::ofstream(cut, std::ios::binary) << saved.substr(0, ends[i]);
    EXPECT_NE(text_of(cut).find(recovered[i]), std::string::npos) << text_of(cut);
  }

  const MotorRun found = run("oculto", "{}", in, dir / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  ASSERT_EQ(found.report["categorias"].size(), 10u) << found.output;
  EXPECT_EQ(found.report["categorias"][9]["id"], "earlier-revisions");
  EXPECT_EQ(found.report["categorias"][9]["quantos"], 2) << found.output;
  EXPECT_EQ(total_of(found.report), 2u) << found.output;
  ASSERT_TRUE(found.report.contains("avisos")) << found.output;
  EXPECT_NE(found.report["avisos"].dump().find("2 versões anteriores"), std::string::npos) << found.output;

  // An earlier revision whose end names no section (its startxref written
  // as zeros) can't be told as one: the copy of the page's content that the
  // update replaced is still bytes between the objects, and cutting the
  // file where that revision ended gives it back.
  {
    std::string broken = page_showing("Public Firstsecret");
    const std::size_t first_end = broken.size();
    append_update(broken, "Public words");
    const std::size_t digits = broken.find("startxref\n") + 10;
    const std::size_t width = broken.find('\n', digits) - digits;
    broken.replace(digits, width, std::string(width, '0'));
    const fs::path damaged = dir / "damaged.pdf";
    std::ofstream(damaged, std::ios::binary) << broken;
    const fs::path cut = dir / "damaged-cut.pdf";
    std::ofstream(cut, std::ios::binary) << broken.substr(0, first_end);
    EXPECT_NE(text_of(cut).find("Firstsecret"), std::string::npos) << text_of(cut);
    const MotorRun left = run("oculto", "{}", damaged, dir / "none.pdf");
    ASSERT_EQ(left.status, 0) << left.output;
    ASSERT_EQ(left.report["categorias"].size(), 10u) << left.output;
    EXPECT_EQ(left.report["categorias"][9]["id"], "between-objects") << left.output;
    EXPECT_EQ(left.report["categorias"][9]["quantos"], 1) << left.output;
    const fs::path rewritten = dir / "damaged-clean.pdf";
    const MotorRun cleaned = run("sanitizar", R"({"categorias":["comments"]})", damaged, rewritten);
    ASSERT_EQ(cleaned.status, 0) << cleaned.output;
    EXPECT_EQ(file_bytes(rewritten).find("secret"), std::string::npos);
    EXPECT_NE(text_of(rewritten).find("Public words"), std::string::npos) << text_of(rewritten);
  }

  // An earlier revision behind a cross-reference stream and object streams.
  const fs::path packed = dir / "packed.pdf";
  ASSERT_EQ(run_command("qpdf --object-streams=generate " + q(in) + " " + q(packed), 60).status, 0);
  std::string updated = file_bytes(packed);
  append_update(updated);
  std::ofstream(packed, std::ios::binary | std::ios::trunc) << updated;
  ASSERT_EQ(run_command("qpdf --check " + q(packed), 60).status, 0);
  const MotorRun streamed = run("oculto", "{}", packed, dir / "none.pdf");
  ASSERT_EQ(streamed.report["categorias"].size(), 10u) << streamed.output;
  EXPECT_EQ(streamed.report["categorias"][9]["quantos"], 1) << streamed.output;

  // One revision, linearized: nine categories, nothing found.
  const fs::path linear = dir / "linear.pdf";
  ASSERT_EQ(run_command("qpdf --linearize " + q(in) + " " + q(linear), 60).status, 0);
  const MotorRun one = run("oculto", "{}", linear, dir / "none.pdf");
  ASSERT_EQ(one.status, 0) << one.output;
  EXPECT_EQ(one.report["categorias"].size(), 9u) << one.output;
  EXPECT_EQ(total_of(one.report), 0u) << one.output;

  // A dynamic XFA form of one revision: what opening it lays out and
  // writes after the file is the engine's, neither a revision nor objects
  // left in the file.
  const MotorRun laid_out = run("oculto", "{}", corpus + "xfa/pdfium-simple_xfa.pdf", dir / "none.pdf");
  ASSERT_EQ(laid_out.status, 0) << laid_out.output;
  EXPECT_EQ(laid_out.report["categorias"].size(), 9u) << laid_out.output;

  // The whole removal says what it left of the revisions, read while it ran.
  const fs::path clean = dir / "clean.pdf";
  const MotorRun whole = run("sanitizar", "{}", in, clean);
  ASSERT_EQ(whole.status, 0) << whole.output;
  EXPECT_EQ(whole.report["removidos"], 2) << whole.output;
  EXPECT_EQ(whole.report["categorias"].back()["id"], "earlier-revisions") << whole.output;
  EXPECT_EQ(file_bytes(clean).find("secret"), std::string::npos);
  const MotorRun after = run("oculto", "{}", clean, dir / "none.pdf");
  EXPECT_EQ(after.report["categorias"].size(), 9u) << after.output;
  EXPECT_EQ(total_of(after.report), 0u) << after.output;

  // Chosen categories that hold nothing, as the page sends them: the file
  // is still written without its earlier revisions, and the answer says so.
  const fs::path chosen = dir / "chosen.pdf";
  const MotorRun some = run("sanitizar", R"({"categorias":["metadata","comments"]})", in, chosen);
  ASSERT_EQ(some.status, 0) << some.output;
  EXPECT_EQ(some.report["removidos"], 2) << some.output;
  EXPECT_EQ(some.report["categorias"].back()["id"], "earlier-revisions") << some.output;
  EXPECT_EQ(file_bytes(chosen).find("secret"), std::string::npos);
  EXPECT_EQ(total_of(run("oculto", "{}", chosen, dir / "none.pdf").report), 0u);
}

// An attachment taken out of the document but not out of the file: no
// category sees it, any tool that lists the file's objects reads it. oculto
// counts it (and not the stream's indirect Length, nor the empty dictionary
// nothing uses); sanitizar writes the file without it.
TEST_F(OcultoRun, UnreferencedObjectsAreCounted) {
  const std::string ops = "BT /F1 24 Tf 72 700 Td (Public words) Tj ET";
  const fs::path in = dir / "orphan.pdf";
  std::ofstream(in, std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length 6 0 R >>\nstream\n" + ops + "\nendstream", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       std::to_string(ops.size()), "<< /Type /EmbeddedFile /Length 24 >>\nstream\nOrphansecret payload...\nendstream",
       "<< >>"});
  const auto shown = run_command("qpdf --show-object=7 --filtered-stream-data " + q(in), 60);
  ASSERT_NE(shown.output.find("Orphansecret"), std::string::npos) << shown.output;

  const MotorRun found = run("oculto", "{}", in, dir / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  ASSERT_EQ(found.report["categorias"].size(), 10u) << found.output;
  EXPECT_EQ(found.report["categorias"][9]["id"], "unreferenced-objects");
  EXPECT_EQ(found.report["categorias"][9]["quantos"], 1) << found.output;
  EXPECT_EQ(total_of(found.report), 1u) << found.output;

  const fs::path clean = dir / "clean.pdf";
  const MotorRun whole = run("sanitizar", "{}", in, clean);
  ASSERT_EQ(whole.status, 0) << whole.output;
  EXPECT_EQ(whole.report["categorias"].back()["id"], "unreferenced-objects") << whole.output;
  EXPECT_EQ(whole.report["removidos"], 1) << whole.output;
  EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(clean) + " -", 60).output.find("Orphansecret"),
            std::string::npos);
  const MotorRun after = run("oculto", "{}", clean, dir / "none.pdf");
  EXPECT_EQ(after.report["categorias"].size(), 9u) << after.output;
  EXPECT_EQ(total_of(after.report), 0u) << after.output;
}

// An object stream that no entry names serves no object, nor does a
// cross-reference stream that no section of the chain is: every tool that
// decodes the file's objects still reads them. oculto counts each with the
// objects nothing refers to (an object stream that holds the document's
// objects, the chain's own sections, are the file's structure) and
// sanitizar writes the file without them.
TEST_F(OcultoRun, StructureStreamsNothingReadsAreCounted) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 60).status == 0, "python3-pikepdf");
  const std::string ops = "BT /F1 24 Tf 72 700 Td (Public words) Tj ET";
  const std::string members = "8 0 9 26 (Packedsecret member one) (Packedsecret member two)";
  const std::string rows = "Packedsecret rows";
  const struct {
    const char* name;
    std::string stream;
  } cases[] = {
      {"object-stream", "<< /Type /ObjStm /N 2 /First 9 /Length " + std::to_string(members.size()) +
                            " >>\nstream\n" + members + "\nendstream"},
      {"cross-reference-stream", "<< /Type /XRef /Size 1 /W [1 1 1] /Length " + std::to_string(rows.size()) +
                                     " >>\nstream\n" + rows + "\nendstream"},
  };
  for (const auto& c : cases) {
    const fs::path in = dir / (std::string(c.name) + ".pdf");
    std::ofstream(in, std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", c.stream});
    ASSERT_NE(decoded_streams(in).find("Packedsecret"), std::string::npos) << c.name;

    const MotorRun found = run("oculto", "{}", in, dir / "none.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    ASSERT_EQ(found.report["categorias"].size(), 10u) << c.name << found.output;
    EXPECT_EQ(found.report["categorias"][9]["id"], "unreferenced-objects") << c.name;
    EXPECT_EQ(found.report["categorias"][9]["quantos"], 1) << c.name << found.output;
    EXPECT_EQ(total_of(found.report), 1u) << c.name << found.output;

    const fs::path clean = dir / (std::string(c.name) + "-clean.pdf");
    const MotorRun cleaned = run("sanitizar", "{}", in, clean);
    ASSERT_EQ(cleaned.status, 0) << cleaned.output;
    EXPECT_EQ(cleaned.report["removidos"], 1) << c.name << cleaned.output;
    EXPECT_EQ(decoded_streams(clean).find("Packedsecret"), std::string::npos) << c.name;
    EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(clean) + " -", 60).output.find("Packedsecret"),
              std::string::npos)
        << c.name;
    EXPECT_NE(run_command("pdftotext " + q(clean) + " -", 60).output.find("Public words"), std::string::npos) << c.name;
    EXPECT_EQ(total_of(run("oculto", "{}", clean, dir / "none.pdf").report), 0u) << c.name;
  }
}

// A form or a picture the page's resources list and nothing paints shows
// nowhere, and any tool that lists the page's pictures or decodes the
// file's objects reads it: oculto counts it with the objects the document
// does not use (with what only it paints) and sanitizar, which leaves such
// entries out, writes the file without them. A painted picture is the page's.
TEST_F(OcultoRun, FormsAndPicturesNothingPaintsAreCounted) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 60).status == 0, "python3-pikepdf");
  const std::string shown = "BT /F1 24 Tf 72 700 Td (Public words) Tj ET";
  const std::string pixels = "Picturesecret pixels";
  // The page lists `xobjects` (object 6 a picture, 7 a form that paints it,
  // there when `form` is).
  const auto page_with = [&](const std::string& ops, const std::string& xobjects, bool form = false) {
    const std::string painting = "q 10 0 0 10 0 0 cm /Im1 Do Q";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /XObject << " + xobjects + " >> >> >>",
        "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(pixels.size()) +
            " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " + std::to_string(pixels.size()) +
            " >>\nstream\n" + pixels + "\nendstream"};
    if (form) {
      objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Im1 6 0 R >> >> "
                        "/Length " + std::to_string(painting.size()) + " >>\nstream\n" + painting + "\nendstream");
    }
    return varnosta::pdf_testing::make_pdf(objects);
  };
  const struct {
    const char* name;
    std::string file;
    std::uint64_t unused;
  } cases[] = {
      {"unpainted-picture", page_with(shown, "/Im1 6 0 R"), 1},
      {"unpainted-form-and-its-picture", page_with(shown, "/Fm1 7 0 R", true), 2},
      {"painted-picture", page_with(shown + " q 20 0 0 1 72 600 cm /Im1 Do Q", "/Im1 6 0 R"), 0},
  };
  for (const auto& c : cases) {
    const fs::path in = dir / (std::string(c.name) + ".pdf");
    std::ofstream(in, std::ios::binary) << c.file;
    ASSERT_EQ(run_command("qpdf --check " + q(in), 60).status, 0) << c.name;
    ASSERT_NE(decoded_streams(in).find("Picturesecret"), std::string::npos) << c.name;
    const MotorRun found = run("oculto", "{}", in, dir / "none.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    EXPECT_EQ(total_of(found.report), c.unused) << c.name << found.output;
    if (c.unused == 0) continue;
    ASSERT_EQ(found.report["categorias"].size(), 10u) << c.name << found.output;
    EXPECT_EQ(found.report["categorias"][9]["id"], "unreferenced-objects") << c.name;
    EXPECT_EQ(found.report["categorias"][9]["quantos"], c.unused) << c.name << found.output;
    const fs::path clean = dir / (std::string(c.name) + "-clean.pdf");
    const MotorRun cleaned = run("sanitizar", R"({"categorias":["metadata"]})", in, clean);
    ASSERT_EQ(cleaned.status, 0) << c.name << cleaned.output;
    EXPECT_EQ(cleaned.report["removidos"], c.unused) << c.name << cleaned.output;
    EXPECT_EQ(decoded_streams(clean).find("Picturesecret"), std::string::npos) << c.name;
    EXPECT_EQ(run_command("qpdf --check " + q(clean), 60).status, 0) << c.name;
    EXPECT_NE(run_command("pdftotext " + q(clean) + " -", 60).output.find("Public words"), std::string::npos) << c.name;
    EXPECT_EQ(total_of(run("oculto", "{}", clean, dir / "none.pdf").report), 0u) << c.name;
  }
}

// Bytes before the header and after the end of the last revision are read
// by anyone who cuts the file, by no PDF reader: oculto counts them (a
// second "startxref" after the end does not move it), white space there is
// none, and sanitizar writes the file without them and says so.
TEST_F(OcultoRun, DataOutsideTheDocumentIsCounted) {
  const std::string page = page_showing("Public words");
  const std::string end = page.substr(page.rfind("startxref"));
  const struct {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"appended", "", "Trailsecret appended notes\n"},
      {"appended-with-an-end", "", "Trailsecret\n" + end},
      {"leading", "Leadsecret junk\n", ""},
      {"both", "Leadsecret\n", "Trailsecret"},
      {"white-space", "", std::string("\r\n\0\0\0 \n", 8)},
  };
  for (const auto& c : cases) {
    const fs::path in = dir / (std::string(c.name) + ".pdf");
    std::ofstream(in, std::ios::binary) << c.before + page + c.after;
    ASSERT_EQ(run_command("qpdf --check " + q(in), 60).status, 0) << c.name;
    const MotorRun found = run("oculto", "{}", in, dir / "none.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    const std::uint64_t pieces = (c.before.empty() ? 0 : 1) + (c.after.find("secret") == std::string::npos ? 0 : 1);
    if (pieces == 0) {
      EXPECT_EQ(found.report["categorias"].size(), 9u) << c.name << found.output;
      EXPECT_EQ(total_of(found.report), 0u) << c.name << found.output;
      continue;
    }
    ASSERT_EQ(found.report["categorias"].size(), 10u) << c.name << found.output;
    EXPECT_EQ(found.report["categorias"][9]["id"], "outside-document") << c.name;
    EXPECT_EQ(found.report["categorias"][9]["quantos"], pieces) << c.name << found.output;
    EXPECT_EQ(total_of(found.report), pieces) << c.name;
    // The avisos tell how many bytes lie there: what head and tail give
    // back (the page's last newline ends its end-of-file marker, and is
    // not counted).
    const std::string avisos = found.report["avisos"].dump();
    if (!c.before.empty()) {
      EXPECT_NE(avisos.find(std::to_string(c.before.size()) + " bytes antes do início"), std::string::npos) << avisos;
      EXPECT_NE(run_command("head -c " + std::to_string(c.before.size()) + " " + q(in), 60).output.find("Leadsecret"),
                std::string::npos);
    }
    if (!c.after.empty()) {
      const std::string tail = std::to_string(c.after.size());
      EXPECT_NE(avisos.find(tail + " bytes depois do fim"), std::string::npos) << avisos;
      EXPECT_NE(run_command("tail -c " + tail + " " + q(in), 60).output.find("Trailsecret"), std::string::npos);
    }
    const fs::path clean = dir / (std::string(c.name) + "-clean.pdf");
    const MotorRun cleaned = run("sanitizar", R"({"categorias":["metadata"]})", in, clean);
    ASSERT_EQ(cleaned.status, 0) << c.name << cleaned.output;
    EXPECT_EQ(cleaned.report["removidos"], pieces) << c.name << cleaned.output;
    EXPECT_EQ(cleaned.report["categorias"].back()["id"], "outside-document") << cleaned.output;
    EXPECT_EQ(file_bytes(clean).find("secret"), std::string::npos) << c.name;
    EXPECT_EQ(total_of(run("oculto", "{}", clean, dir / "none.pdf").report), 0u) << c.name;
  }
}

// Bytes between the objects that no cross-reference entry, section or
// trailer uses are read by anyone who greps the file, by no PDF reader: an
// object no section lists, one the section lists as free, a comment line.
// oculto counts each stretch and sanitizar, with categories that hold
// nothing, still writes the file without them. White space and what writers
// put there (end markers, qpdf's QDF notes) are none.
TEST_F(OcultoRun, DataBetweenObjectsIsCounted) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string ops = "BT /F1 24 Tf 72 700 Td (Public words) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  // The objects with `between` after the second, and, with `free`, a sixth
  // object whose entry says free; with `catalog`, another catalog; with
  // `entry_at_between`, the third object's entry giving where `between`
  // starts (the reader skips a comment there).
  const auto file_with = [&](const std::string& between, bool free, const std::string& catalog = "",
                             bool entry_at_between = false) {
    std::string file = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    std::size_t between_at = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(file.size());
      file += std::to_string(i + 1) + " 0 obj\n" + (i == 0 && !catalog.empty() ? catalog : objects[i]) + "\nendobj\n";
      if (i == 1) {
        between_at = file.size();
        file += between;
      }
    }
    if (entry_at_between) offsets[2] = between_at;
    if (free) file += "6 0 obj\n(Freesecret kept) endobj\n";
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(objects.size() + (free ? 2 : 1)) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
      file += entry;
    }
    if (free) file += "0000000000 00001 f \n";
    file += "trailer\n<< /Size " + std::to_string(objects.size() + (free ? 2 : 1)) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
  };
  struct {
    const char* name;
    std::string file;
    std::uint64_t stretches;
  } cases[] = {
      {"unlisted-object", file_with("99 0 obj\n(Freesecret unlisted) endobj\n", false), 1},
      {"free-entry", file_with("", true), 1},
      {"comment", file_with("% Commentsecret\n", false), 1},
      {"two-stretches", file_with("% Commentsecret\n", true), 2},
      {"inside-an-object",
       file_with(
           "", false,
           "<< /Type /Catalog /Lang (50% kept) % Commentsecret\n/Pages 2 0 R /OutputIntents [<< /S "
           "/GTS_PDFA1 /OutputConditionIdentifier <4142> >>] >>"),
       1},
      {"in-the-table", file_with("", false), 1},
      {"entry-at-a-comment", file_with("% Commentsecret\n", false, "", true), 1},
      {"writers-comments",
       file_with("\n%% Original object ID: 3 0\n%QDF: ignore_newline\n%%EOF\n\r\n", false), 0},
  };
  for (auto& c : cases) {
    // A comment among the table's rows, the reader reading past it.
    if (std::string_view(c.name) == "in-the-table") c.file.insert(c.file.find("trailer"), "% Commentsecret\n");
    const fs::path in = dir / (std::string(c.name) + ".pdf");
    std::ofstream(in, std::ios::binary) << c.file;
    ASSERT_EQ(run_command("qpdf --check " + q(in), 60).status, 0) << c.name;
    const MotorRun found = run("oculto", "{}", in, dir / "none.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    if (c.stretches == 0) {
      EXPECT_EQ(found.report["categorias"].size(), 9u) << c.name << found.output;
      EXPECT_EQ(total_of(found.report), 0u) << c.name << found.output;
      continue;
    }
    EXPECT_NE(c.file.find("secret"), std::string::npos) << c.name;
    ASSERT_EQ(found.report["categorias"].size(), 10u) << c.name << found.output;
    EXPECT_EQ(found.report["categorias"][9]["id"], "between-objects") << c.name;
    EXPECT_EQ(found.report["categorias"][9]["quantos"], c.stretches) << c.name << found.output;
    EXPECT_EQ(total_of(found.report), c.stretches) << c.name;
    EXPECT_NE(found.report["avisos"].dump().find("entre os objetos"), std::string::npos) << found.output;
    const fs::path clean = dir / (std::string(c.name) + "-clean.pdf");
    const MotorRun cleaned = run("sanitizar", R"({"categorias":["metadata"]})", in, clean);
    ASSERT_EQ(cleaned.status, 0) << c.name << cleaned.output;
    EXPECT_EQ(cleaned.report["removidos"], c.stretches) << c.name << cleaned.output;
    EXPECT_EQ(cleaned.report["categorias"].back()["id"], "between-objects") << cleaned.output;
    EXPECT_EQ(file_bytes(clean).find("secret"), std::string::npos) << c.name;
    EXPECT_EQ(run_command("qpdf --check " + q(clean), 60).status, 0) << c.name;
    EXPECT_NE(run_command("pdftotext " + q(clean) + " -", 60).output.find("Public words"), std::string::npos) << c.name;
    EXPECT_EQ(total_of(run("oculto", "{}", clean, dir / "none.pdf").report), 0u) << c.name;
  }
}

// An object stream's decoded data holds more than its members: bytes
// between or after them, before /First past the header's pairs, a copy of
// an object that a later one supersedes or that no entry lists, a comment.
// No reader shows them; decoding the stream gives them back. oculto counts
// each stretch and sanitizar writes the file without them; qpdf's notes of
// the QDF form before each member are the writer's.
TEST_F(OcultoRun, DataInsideObjectStreamsIsCounted) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 60).status == 0, "python3-pikepdf");
  const std::string ops = "BT /F1 24 Tf 72 700 Td (Public words) Tj ET";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  struct Member {
    std::uint32_t number;
    std::string body;
  };
  const std::vector<Member> members = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
          ">> >>"}};
  // Objects 1 to 3 in stream 6 (its data unfiltered, `before` ahead of each
  // member, `gap` between the pairs and /First, `after` at the end), 4 and 5
  // plain, 7 the cross-reference stream. `extra` is one more member: an
  // older copy of 5, or 8, which no entry lists. With `notes`, each member
  // starts with qpdf's note, as the QDF form writes it.
  const auto file_with = [&](const std::vector<std::string>& before, const std::string& gap, const std::string& after,
                             const std::optional<Member>& extra, bool notes = false) {
    std::vector<Member> stored = members;
    if (extra) stored.push_back(*extra);
    for (std::size_t i = 0; notes && i < stored.size(); ++i) {
      stored[i].body = "%% Object stream: object " + std::to_string(stored[i].number) + ", index " + std::to_string(i) +
                       (i == 0 ? "; original object ID: 9" : "") + "\n" + stored[i].body;
    }
    std::string pairs, bodies;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      bodies += i < before.size() ? before[i] : "";
      pairs += std::to_string(stored[i].number) + " " + std::to_string(bodies.size()) + " ";
      bodies += stored[i].body + "\n";
    }
    const std::string data = pairs + gap + bodies + after;
    std::string file = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets(8, 0);
    const auto add = [&](std::uint32_t number, const std::string& body) {
      offsets[number] = file.size();
      file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(4, "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
    add(5, font);
    add(6, "<< /Type /ObjStm /N " + std::to_string(stored.size()) + " /First " +
               std::to_string(pairs.size() + gap.size()) + " /Length " + std::to_string(data.size()) +
               " >>\nstream\n" + data + "\nendstream");
    offsets[7] = file.size();
    std::string rows;
    const auto row = [&](int type, std::size_t field, int second) {
      rows += static_cast<char>(type);
      for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xff);
      rows += static_cast<char>((second >> 8) & 0xff);
      rows += static_cast<char>(second & 0xff);
    };
    row(0, 0, 65535);
    for (int number = 1; number <= 3; ++number) row(2, 6, number - 1);
    for (int number = 4; number <= 7; ++number) row(1, offsets[number], 0);
    file += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
            " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets[7]) + "\n%%EOF\n";
    return file;
  };
  const Leftover cases[] = {
      {"between", file_with({"", "(Streamsecret between) "}, "", "", std::nullopt), 1},
      {"after", file_with({}, "", "(Streamsecret after)", std::nullopt), 1},
      {"before-first", file_with({}, "(Streamsecret gap) ", "", std::nullopt), 1},
      {"comment", file_with({"", "", "% Streamsecret\n"}, "", "", std::nullopt), 1},
      {"older-copy", file_with({}, "", "", Member{5, "(Streamsecret older)"}), 1},
      {"unlisted", file_with({}, "", "", Member{8, "(Streamsecret unlisted)"}), 1},
      {"writers-notes", file_with({}, "\n", "\n", std::nullopt, true), 0},
  };
  expect_counted_and_removed(dir.path(), cases, "Streamsecret");
}

// A comment inside a content stream (a page's, a form's, an annotation's
// appearance) draws nothing and no reader shows it; decoding the stream
// gives it back. oculto counts each content that holds one and sanitizar
// writes it without them, its drawing as it was. A "%" inside a string or an inline image's data is none, nor
// Acrobat's note in a signature's blank layer, nor the mark of the streams
// this engine wraps a page's content in.
TEST_F(OcultoRun, CommentsInsideContentStreamsAreCounted) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 60).status == 0, "python3-pikepdf");
  const std::string shown = "BT /F1 24 Tf 72 700 Td (Public words) Tj ET";
  const auto stream = [](const std::string& data, const std::string& keys = "") {
    return "<< " + keys + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  // The page draws `first` and `second` (object 4 and 7, the latter only
  // when given) and paints form 6, which draws `form` (after `first` when
  // neither paints it: a form nothing paints is an unused object). With
  // `appearance`, the page lists a pop-up (7 or 8) whose appearance, without
  // its Subtype, draws it.
  const auto page_with = [&](std::string first, const std::string& second, const std::string& form,
                             const std::string& appearance = "") {
    if ((first + second).find("/X1 Do") == std::string::npos) first += " q /X1 Do Q";
    const std::size_t popup = second.empty() ? 7 : 8;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
            std::string(second.empty() ? "4 0 R" : "[4 0 R 7 0 R]") +
            (appearance.empty() ? "" : " /Annots [" + std::to_string(popup) + " 0 R]") +
            " /Resources << /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >> >>",
        stream(first), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream(form, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> ")};
    if (!second.empty()) objects.push_back(stream(second));
    if (!appearance.empty()) {
      objects.push_back("<< /Type /Annot /Subtype /Popup /Rect [100 100 110 110] /AP << /N " +
                        std::to_string(popup + 1) + " 0 R >> >>");
      objects.push_back(stream(appearance, "/BBox [0 0 10 10] "));
    }
    return varnosta::pdf_testing::make_pdf(objects);
  };
  const Leftover cases[] = {
      {"in-the-page", page_with("% Commentsecret\n" + shown, "", ""), 1},
      {"among-operands", page_with("BT /F1 24 Tf 72 700 % Commentsecret\nTd (Public words) Tj ET", "", ""), 1},
      {"in-a-form", page_with("q /X1 Do Q", "", shown + "\n%Commentsecret"), 1},
      {"in-a-second-part", page_with("q", "Q " + shown + " %Commentsecret", ""), 1},
      {"in-an-appearance", page_with(shown, "", "", "% Commentsecret\n0 0 1 rg 0 0 10 10 re f"), 1},
      {"in-a-string", page_with("BT /F1 24 Tf 72 700 Td (50% ) Tj (Public words) Tj ET", "", ""), 0},
      {"in-an-inline-image",
       page_with("q 10 0 0 10 100 100 cm BI /W 4 /H 1 /BPC 8 /CS /G ID %%%%\nEI Q " + shown, "", ""), 0},
      {"acrobats-blank-layer", page_with("q /X1 Do Q " + shown, "", "% DSBlank\n"), 0},
      {"the-engines-wrap", page_with("q %Varnosta\n", shown + "\nQ %Varnosta\n", ""), 0},
  };
  expect_counted_and_removed(dir.path(), cases, "Commentsecret");
}

// A Type 1 font program opens with comments by nature (its "%!" line, the
// structuring comments, the copyright notes), which font tools show; a
// comment after them, where the program's code runs, no tool shows and
// decoding the stream gives back. So does a comment inside an XMP packet,
// which no reader of the metadata shows. oculto counts each program or
// packet that holds one and sanitizar turns them into spaces, the lengths
// the stream's dictionary gives staying true; a definition put out of use
// as MetaType1 writes it, the packet's processing instructions and a
// "<!--" inside a CDATA section are none.
TEST_F(OcultoRun, CommentsInFontProgramsAndMetadataAreCounted) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 60).status == 0, "python3-pikepdf");
  const std::string ops = "BT /F1 24 Tf 72 700 Td (Public words) Tj ET";
  const std::string header =
      "%!PS-AdobeFont-1.0: Probe 001.000\n%%CreationDate: 1 Jan 2026\n% Copyright (c) nobody, any use\n"
      "%%EndComments\n";
  // The page's font embeds `clear` as its program's clear text, with
  // Length1 its length, then "eexec" data; `packet` is the catalog's XMP.
  const auto file_with = [&](const std::string& clear, const std::string& packet = "") {
    const std::string program = clear + "currentfile eexec\n" + std::string(64, '\x9c') + "\n" +
                                std::string(64, '0') + "\ncleartomark\n";
    const std::size_t clear_length = clear.size() + std::string("currentfile eexec\n").size();
    std::vector<std::string> objects = {
        packet.empty() ? "<< /Type /Catalog /Pages 2 0 R >>" : "<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Probe /FirstChar 32 /LastChar 126 /Widths 8 0 R "
        "/FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /Probe /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
        "/Descent -200 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>",
        "<< /Length1 " + std::to_string(clear_length) + " /Length2 130 /Length3 77 /Length " +
            std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream",
        "[" + [] {
          std::string widths;
          for (int i = 32; i <= 126; ++i) widths += "500 ";
          return widths;
        }() + "]"};
    if (!packet.empty()) {
      objects.push_back("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" +
                        packet + "\nendstream");
    }
    return varnosta::pdf_testing::make_pdf(objects);
  };
  const std::string code = "/FontName /Probe def\n/PaintType 0 def\n";
  const Leftover cases[] = {
      {"after-the-header", file_with(header + code + "% Commentsecret\n/FontType 1 def\n"), 1},
      {"at-a-line-end", file_with(header + "/FontName /Probe def %Commentsecret\n"), 1},
      {"header-and-an-unused-definition",
       file_with(header + code + "%/UniqueID 0 def\n/Notice (50% of (nested) text) readonly def\n"), 0},
  };
  expect_counted_and_removed(dir.path(), cases, "Commentsecret");

  // The packet: the catalog's metadata is counted as such beside it, and a
  // sanitizar that keeps the metadata still takes the comment out.
  const auto xmp = [](const std::string& inside) {
    return "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" +
           inside + "</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  };
  const struct {
    const char* name;
    std::string packet;
    std::uint64_t stretches;
  } packets[] = {
      {"xmp-comment", xmp("<!-- Commentsecret --><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"), 1},
      {"xmp-cdata", xmp("<x:n><![CDATA[ <!-- Cdatasecret --> ]]></x:n>"), 0},
  };
  for (const auto& c : packets) {
    const fs::path in = dir / (std::string(c.name) + ".pdf");
    std::ofstream(in, std::ios::binary) << file_with(header + code, c.packet);
    const MotorRun found = run("oculto", "{}", in, dir / "none.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    EXPECT_EQ(found.report["categorias"][0]["quantos"], 1) << c.name << found.output;
    EXPECT_EQ(total_of(found.report), 1 + c.stretches) << c.name << found.output;
    if (c.stretches == 0) continue;
    ASSERT_NE(decoded_streams(in).find("Commentsecret"), std::string::npos) << c.name;
    EXPECT_EQ(found.report["categorias"][9]["id"], "between-objects") << c.name;
    const fs::path clean = dir / (std::string(c.name) + "-clean.pdf");
    const MotorRun cleaned = run("sanitizar", R"({"categorias":["bookmarks"]})", in, clean);
    ASSERT_EQ(cleaned.status, 0) << cleaned.output;
    EXPECT_EQ(cleaned.report["removidos"], c.stretches) << cleaned.output;
    const std::string left = decoded_streams(clean);
    EXPECT_EQ(left.find("Commentsecret"), std::string::npos) << c.name;
    EXPECT_NE(left.find("<?xpacket end=\"w\"?>"), std::string::npos) << left;
    EXPECT_EQ(run_command("qpdf --check " + q(clean), 60).status, 0) << c.name;
    // The metadata stays (with the date of the save).
    const MotorRun after = run("oculto", "{}", clean, dir / "none.pdf");
    EXPECT_EQ(after.report["categorias"].size(), 9u) << c.name << after.output;
    EXPECT_NE(after.report["categorias"][0]["quantos"], 0) << c.name << after.output;
  }
}

// Replacement text (ActualText) is what copying, extraction and screen
// readers give for the glyphs it covers. One that says what the glyphs do
// not show is hidden text: oculto counts it and sanitizar takes it out, the
// glyphs staying; so is one over paths alone, which no text of the page
// shows, and one over a form whose glyphs show other words. One that reads
// as the glyphs do (case, spacing), those of the forms it covers among
// them, is the file's own accessibility and stays uncounted.
TEST_F(OcultoRun, ActualTextThatThePageDoesNotShowIsHiddenText) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 60).status == 0, "python3-pikepdf");
  // Every object's ActualText and every content stream, as pikepdf reads
  // them (text strings decoded).
  const auto replacement_texts = [](const fs::path& file) {
    return run_command("/usr/bin/python3 -c " + shell_quote(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for o in pdf.objects:
    if isinstance(o, pikepdf.Dictionary) and "/ActualText" in o: print(str(o.ActualText))
    if isinstance(o, pikepdf.Stream): print(o.read_bytes().decode("latin-1"))
)") + " " + q(file),
                       60)
        .output;
  };
  const std::string shown = "BT /F1 24 Tf 72 700 Td (Public words) Tj ET";
  // Object 6 is the named property list, object 7 a form drawing `form`.
  // The form is painted after `ops` when they do not paint it.
  const auto page_with = [](std::string ops, const std::string& properties, const std::string& form = "") {
    if (ops.find("/X1 Do") == std::string::npos) ops += " q /X1 Do Q";
    return varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> /Properties << /P1 6 0 R >> /XObject << /X1 7 0 R >> >> >>",
         "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", properties,
         "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Length " +
             std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"});
  };
  const struct {
    const char* name;
    std::string file;
    std::uint64_t hidden;
  } cases[] = {
      {"inline", page_with("/Span <</ActualText (Spacesecret words)>> BDC " + shown + " EMC", "<< >>"), 1},
      {"named", page_with("/Span /P1 BDC " + shown + " EMC", "<< /ActualText <FEFF005300700061006300650073006500630072006500740021> >>"), 1},
      {"in-a-form", page_with("q /X1 Do Q", "<< >>", "/Span <</ActualText (Spacesecret)>> BDC " + shown + " EMC"), 1},
      {"same-words", page_with("/Span <</ActualText (public  WORDS)>> BDC " + shown + " EMC", "<< >>"), 0},
      {"over-paths", page_with("/Span <</ActualText (Spacesecret)>> BDC 0 0 10 10 re f EMC " + shown, "<< >>"), 1},
      {"over-a-form", page_with("/Span <</ActualText (Public words)>> BDC q /X1 Do Q EMC", "<< >>", shown), 0},
      {"over-a-form-saying-otherwise", page_with("/Span <</ActualText (Spacesecret)>> BDC q /X1 Do Q EMC", "<< >>", shown), 1},
      {"over-glyphs-and-a-form",
       page_with("/Span <</ActualText (Public words)>> BDC BT /F1 24 Tf 72 650 Td (Public) Tj ET q /X1 Do Q EMC", "<< >>",
                 "BT /F1 24 Tf 72 700 Td (words) Tj ET"),
       0},
  };
  for (const auto& c : cases) {
    const fs::path in = dir / (std::string(c.name) + ".pdf");
    std::ofstream(in, std::ios::binary) << c.file;
    const MotorRun found = run("oculto", "{}", in, dir / "none.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    EXPECT_EQ(found.report["categorias"][4]["quantos"], c.hidden) << c.name << found.output;
    EXPECT_EQ(total_of(found.report), c.hidden) << c.name << found.output;
    if (c.hidden == 0) continue;
    const auto text_of = [&](const fs::path& file) { return run_command("pdftotext " + q(file) + " -", 60).output; };
    ASSERT_NE(replacement_texts(in).find("Spacesecret"), std::string::npos) << c.name;
    // pdftotext gives what the glyphs' spans say, not what a span over
    // paths alone says (pikepdf reads that one above).
    if (std::string_view(c.name) != "named" && std::string_view(c.name) != "over-paths") {
      ASSERT_NE(text_of(in).find("Spacesecret"), std::string::npos) << text_of(in);
    }
    const fs::path clean = dir / (std::string(c.name) + "-clean.pdf");
    const MotorRun cleaned = run("sanitizar", R"({"categorias":["hidden-text"]})", in, clean);
    ASSERT_EQ(cleaned.status, 0) << cleaned.output;
    EXPECT_EQ(cleaned.report["categorias"][0]["removidos"], 1) << cleaned.output;
    EXPECT_EQ(cleaned.report["categorias"][0]["ficaram"], 0) << cleaned.output;
    ASSERT_EQ(run_command("qpdf --check " + q(clean), 60).status, 0) << c.name;
    EXPECT_NE(text_of(clean).find("Public words"), std::string::npos) << c.name << text_of(clean);
    EXPECT_EQ(replacement_texts(clean).find("ecret"), std::string::npos) << c.name;
    EXPECT_EQ(text_of(clean).find("ecret"), std::string::npos) << c.name;
  }
}

// A form with usage rights, signed as Reader's extended features are
// (contents that are not all zeros), beside a signature field that the
// author signed or left empty.
std::string form_with_usage_rights(bool author_signed) {
  const std::string content = "BT /F1 12 Tf 72 700 Td (Public words) Tj ET";
  const std::string signature =
      "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] "
      "/Contents <3080> ";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R /Perms << /UR3 4 0 R >> /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots [5 0 R] "
      "/Resources << /Font << /F1 7 0 R >> >> >>",
      "<< " + signature +
          "/Reference [<< /Type /SigRef /TransformMethod /UR3 /TransformParams << /Type "
          "/TransformParams "
          "/V /2.2 /Form [/FillIn] >> >>] >>",
      std::string(
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Author) /Rect [0 0 0 0] /P 3 0 R ") +
          (author_signed ? "/V 8 0 R " : "") + ">>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  if (author_signed) objects.push_back("<< " + signature + ">>");
  return varnosta::pdf_testing::make_pdf(objects);
}

// Usage rights are signed by the program that granted a form Reader's
// extended features, not by its author: sanitizar cleans a form whose only
// signatures they are, writes it anew without its earlier revisions, and
// says what became of the rights, which leave with the data of other
// programs and hold no longer in the new file when they stay. A form its
// author signed is refused as before.
TEST_F(OcultoRun, UsageRightsAloneDoNotSignTheDocument) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0,
                    "python3-pikepdf");
  const fs::path made = dir / "rights.pdf";
  const fs::path signed_too = dir / "rights-signed.pdf";
  std::ofstream(made, std::ios::binary) << form_with_usage_rights(false);
  std::ofstream(signed_too, std::ios::binary) << form_with_usage_rights(true);
  struct Case {
    fs::path in;
    const char* options;
    const char* told;  // a piece of the note on the rights; none: refused
    const char* read;  // pikepdf: rights in the catalog, an earlier revision
  };
  const std::string gone = "foram retirados com os dados de outros programas";
  const std::string stay = "ficaram no arquivo, mas não valem mais nele";
  for (const Case& c :
       {Case{corpus + "xfa/pdfcpu-usageRights.pdf", "{}", gone.c_str(), "False False"},
        Case{corpus + "xfa/pdfcpu-usageRights.pdf", R"({"categorias":["form-fields"]})",
             stay.c_str(), "True False"},
        Case{corpus + "xfa/pdf-lib-with_xfa_fields.pdf", "{}", gone.c_str(), "False False"},
        Case{corpus + "xfa/pdf-lib-with_xfa_fields.pdf",
             R"({"categorias":["comments","private-data"]})", gone.c_str(), "False False"},
        Case{made, R"({"categorias":["form-fields"]})", stay.c_str(), "True False"},
        Case{made, "{}", gone.c_str(), "False False"}, Case{signed_too, "{}", nullptr, nullptr}}) {
    SCOPED_TRACE(c.in.filename().string() + " " + c.options);
    const fs::path out = dir / "clean.pdf";
    fs::remove(out);
    const MotorRun r = run("sanitizar", c.options, c.in, out);
    if (c.told == nullptr) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.output.find("assinado: o PDF tem assinatura digital"), std::string::npos)
          << r.output;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.told), std::string::npos) << r.output;
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
    const auto read = run_command(
        "/usr/bin/python3 -c " +
            shell_quote("import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n"
                        "print('/UR3' in pdf.Root.get('/Perms', {}), '/Prev' in pdf.trailer)") +
            " " + q(out),
        60);
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output, std::string(c.read) + "\n");
    const MotorRun after = run("oculto", "{}", out, dir / "none.pdf");
    ASSERT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(after.report["categorias"][8]["quantos"], std::string(c.read) == "True False" ? 1 : 0)
        << after.output;
  }
}

// The other operations that write a form whole treat a form whose only
// signatures are its usage rights as unsigned: the new file could not keep
// the rights valid, so it goes without them and the answer says so. A fill,
// written as an appended update, keeps them and the earlier revision they
// sign. Each file is judged by qpdf and pikepdf (the password given to both
// where the operation sets one).
TEST_F(OcultoRun, WholeRewritesOfAFormDropItsUsageRights) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0,
                    "python3-pikepdf");
  const fs::path made = dir / "rights.pdf";
  std::ofstream(made, std::ios::binary) << form_with_usage_rights(false);
  const std::string xfa_form = corpus + "xfa/pdfcpu-usageRights.pdf";
  const std::string other_form = corpus + "xfa/pdf-lib-with_xfa_fields.pdf";
  // The same forms behind an open password, for tirar-senha.
  const auto locked = [&](const fs::path& in) {
    const fs::path out = dir / ("locked-" + in.filename().string());
    const auto r = run_command(
        "/usr/bin/python3 -c " +
            shell_quote(
                "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n"
                "pdf.save(sys.argv[2], encryption=pikepdf.Encryption(user='abre', owner='dono'))") +
            " " + q(in) + " " + q(out),
        60);
    EXPECT_EQ(r.status, 0) << r.output;
    return out;
  };
  struct Case {
    const char* op;
    const char* options;
    fs::path in;
    const char* password;  // of the written file
    bool whole;            // written whole, without the rights
  };
  const Case cases[] = {
      {"compactar", "{}", made, "", true},
      {"compactar", "{}", xfa_form, "", true},
      {"compactar", "{}", other_form, "", true},
      {"converter-pdfa", "{}", made, "", true},
      {"converter-pdfa", "{}", xfa_form, "", true},
      {"proteger-com-senha", R"({"senha":"abre","senhaDoDono":"dono"})", made, "abre", true},
      {"proteger-com-senha", R"({"senha":"abre","senhaDoDono":"dono"})", other_form, "abre", true},
      {"tirar-senha", R"({"senha":"dono"})", locked(made), "", true},
      {"tirar-senha", R"({"senha":"dono"})", locked(xfa_form), "", true},
      {"tarjar", R"({"paginas_inteiras":[1]})", made, "", true},
      {"tarjar", R"({"paginas_inteiras":[1]})", xfa_form, "", true},
      {"editar-texto", R"({"pagina":1,"bloco":0,"texto":"Changed words","empurrar":false})", made,
       "", true},
      {"preencher-formulario",
       R"({"campos":[{"nome":"topmostSubform[0].Page1[0].Step1a[0].f1_01[0]","valor":"Ana"}]})",
       xfa_form, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.in.filename().string());
    const fs::path out = dir / "written.pdf";
    fs::remove(out);
    const MotorRun r = run(c.op, c.options, c.in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    // The note on the rights: this one's, or the one taking the XFA out
    // of a form gives.
    EXPECT_EQ(r.output.find("recursos estendidos do Adobe Reader") != std::string::npos, c.whole)
        << r.output;
    EXPECT_EQ(
        run_command("qpdf --check --password=" + shell_quote(c.password) + " " + q(out), 60).status,
        0);
    const auto read = run_command(
        "/usr/bin/python3 -c " +
            shell_quote(
                "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1], password=sys.argv[2])\n"
                "print('/UR3' in pdf.Root.get('/Perms', {}), '/Prev' in pdf.trailer)") +
            " " + q(out) + " " + shell_quote(c.password),
        60);
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output, c.whole ? "False False\n" : "True True\n");
  }
}

// A two-page form, a text field "Nome" on its first page, whose usage
// rights (when `rights`) grant filling it and, unless `fill_only`,
// commenting it; the first page paints red, a hairline and words, the
// second words.
std::string two_page_form(bool rights, bool fill_only = false) {
  const std::string first =
      "1 0 0 rg 72 100 200 200 re f 0.1 w 72 72 m 500 72 l S "
      "BT /F1 12 Tf 72 700 Td (Public words) Tj ET";
  const std::string second = "BT /F1 12 Tf 72 700 Td (Second page) Tj ET";
  const auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  return varnosta::pdf_testing::make_pdf(
      {std::string("<< /Type /Catalog /Pages 2 0 R ") + (rights ? "/Perms << /UR3 5 0 R >> " : "") +
           "/AcroForm << /Fields [6 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 8 0 R >> >> "
           ">> >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Annots [6 0 R] "
       "/Resources << /Font << /F1 8 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R "
       "/Resources << /Font << /F1 8 0 R >> >> >>",
       std::string("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                   "/ByteRange [0 0 0 0] /Contents <3080> /Reference [<< /Type /SigRef "
                   "/TransformMethod /UR3 /TransformParams << /Type /TransformParams /V /2.2 "
                   "/Form [/FillIn] ") +
           (fill_only ? "" : "/Annots [/Create /Delete /Modify] ") + ">> >>] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Nome) /Rect [72 600 300 630] /P 3 0 R "
       "/DA (/Helv 12 Tf 0 g) >>",
       stream(first), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", stream(second)});
}

// The worker run on several inputs.
MotorRun run_inputs(const std::string& op, const std::string& options,
                    const std::vector<fs::path>& in, const fs::path& out) {
  std::string command = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor run " + op +
                        " --opcoes " + shell_quote(options) + " --saida " + q(out);
  for (const fs::path& p : in) command += " " + q(p);
  const auto r = run_command(command, 300);
  return {r.status, nlohmann::json::parse(r.output, nullptr, false), r.output};
}

// Usage rights grant a form's filling and comments, and hold through the
// appended updates of those: any other change voids them, and Reader then
// says the extended features are no longer available. Such an update takes
// them out and the answer says so; a fill and a comment keep them where
// they grant them (a comment on a form whose rights grant only its filling
// takes them out). Every file keeps the bytes given before its update, and
// qpdf reads it. A form without rights gets no note.
TEST_F(OcultoRun, ChangesTheUsageRightsDoNotGrantTakeThemOut) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0,
                    "python3-pikepdf");
  const fs::path form = dir / "form.pdf";
  const fs::path fill_only = dir / "fill-only.pdf";
  const fs::path plain = dir / "plain.pdf";
  const fs::path other = dir / "other.pdf";
  std::ofstream(form, std::ios::binary) << two_page_form(true);
  std::ofstream(fill_only, std::ios::binary) << two_page_form(true, true);
  std::ofstream(plain, std::ios::binary) << two_page_form(false);
  std::ofstream(other, std::ios::binary) << page_showing("Other page");
  const std::string taken_out = "valem enquanto o arquivo só muda das maneiras que eles concedem";
  struct Case {
    const char* op;
    const char* options;
    bool second_input;
    bool kept;
    const fs::path* in = nullptr;  // the form granting filling and comments
  };
  const std::string comment =
      R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"nota","pontos":[[10,10]]}]})";
  const Case cases[] = {
      {"inverter", "{}", false, false},
      {"rotulos", R"({"estilo":"i"})", false, false},
      {"caixa", R"({"margens":[10,10,10,10]})", false, false},
      {"marcas", R"({"marca_dagua":{"texto":"CONFIDENCIAL","rotacao":45}})", false, false},
      {"substituir", R"({"paginas":[2]})", true, false},
      {"converter-cores", R"({"para":"cinza"})", false, false},
      {"corrigir-linhas-finas", R"({"limite":0.5,"largura":2})", false, false},
      {"preencher-formulario", R"({"campos":[{"nome":"Nome","valor":"Ana"}]})", false, true},
      {"editar-comentarios", comment.c_str(), false, true},
      {"preencher-formulario", R"({"campos":[{"nome":"Nome","valor":"Ana"}]})", false, true,
       &fill_only},
      {"editar-comentarios", comment.c_str(), false, false, &fill_only},
  };
  for (const Case& c : cases) {
    const fs::path& in = c.in != nullptr ? *c.in : form;
    SCOPED_TRACE(std::string(c.op) + " " + in.filename().string());
    const std::string given = file_bytes(in);
    const fs::path out = dir / "changed.pdf";
    fs::remove(out);
    std::vector<fs::path> inputs{in};
    if (c.second_input) inputs.push_back(other);
    const MotorRun r = run_inputs(c.op, c.options, inputs, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find(taken_out) == std::string::npos, c.kept) << r.output;
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
    const std::string written = file_bytes(out);
    EXPECT_GT(written.size(), given.size());
    EXPECT_EQ(written.compare(0, given.size(), given), 0);
    const auto read = run_command(
        "/usr/bin/python3 -c " +
            shell_quote("import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n"
                        "print('/UR3' in pdf.Root.get('/Perms', {}), '/Perms' in pdf.Root,\n"
                        "      sum(1 for o in pdf.objects if isinstance(o, pikepdf.Dictionary)\n"
                        "          and o.get('/Type') == '/Sig'))") +
            " " + q(out),
        60);
    ASSERT_EQ(read.status, 0) << read.output;
    // The update frees the rights' signature, which would otherwise stay in
    // its object table and make the file read as signed by its author.
    EXPECT_EQ(read.output, c.kept ? "True True 1\n" : "False False 0\n");
    if (!c.kept) {
      const MotorRun again = run("compactar", "{}", out, dir / "again.pdf");
      EXPECT_EQ(again.status, 0) << again.output;
    }
  }
  for (const char* op : {"inverter", "marcas"}) {
    const MotorRun r = run(op, R"({"marca_dagua":{"texto":"CONFIDENCIAL","rotacao":45}})", plain,
                           dir / "plain-out.pdf");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("recursos estendidos do Adobe Reader"), std::string::npos)
        << op << r.output;
  }
}

// New documents made of a form's pages (split, extracted, joined) come
// without its usage rights, which hold only in the file that was granted
// them: the answer says so, of a form that had them only.
TEST_F(OcultoRun, NewDocumentsOfAFormsPagesTellItsUsageRightsStayedBehind) {
  const fs::path form = dir / "form.pdf";
  const fs::path plain = dir / "plain.pdf";
  std::ofstream(form, std::ios::binary) << two_page_form(true);
  std::ofstream(plain, std::ios::binary) << two_page_form(false);
  const std::string left = "não vêm para um documento novo feito de suas páginas";
  struct Case {
    const char* op;
    const char* options;
  };
  for (const Case& c : {Case{"dividir-pdf", R"({"modo":"a-cada","aCada":1})"},
                        Case{"extrair-paginas", R"({"paginas":[2]})"}, Case{"juntar", "{}"}}) {
    for (const bool rights : {true, false}) {
      SCOPED_TRACE(std::string(c.op) + (rights ? " with rights" : " without"));
      const fs::path out = dir / "new.pdf";
      fs::remove(out);
      const fs::path& in = rights ? form : plain;
      std::vector<fs::path> inputs{in};
      if (std::string_view(c.op) == "juntar") inputs.push_back(plain);
      const MotorRun r = run_inputs(c.op, c.options, inputs, out);
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.output.find(left) != std::string::npos, rights) << r.output;
      EXPECT_EQ(file_bytes(out).find("/UR3"), std::string::npos);
    }
  }
}

// pdfTeX writes beside each figure it includes from a PDF that file's name,
// page and Info dictionary (author, title, dates): nine figures here, three
// entries each, private data that leaves with that category alone while
// every page draws as it did and says what it said.
TEST_F(OcultoRun, WhatTexKeepsOfTheFilesItIncludesIsPrivateData) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const fs::path in = corpus + "pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  const MotorRun before = run("oculto", "{}", in, dir / "none.pdf");
  ASSERT_EQ(before.status, 0) << before.output;
  EXPECT_EQ(before.report["categorias"][8]["quantos"], 27) << before.output;
  const fs::path out = dir / "clean.pdf";
  const MotorRun cleaned = run("sanitizar", R"({"categorias":["private-data"]})", in, out);
  ASSERT_EQ(cleaned.status, 0) << cleaned.output;
  EXPECT_EQ(cleaned.report["removidos"], 27) << cleaned.output;
  const std::string json = run_command("qpdf --json " + q(out), 120).output;
  for (const char* key : {"PTEX.FileName", "PTEX.PageNumber", "PTEX.InfoDict"})
    EXPECT_EQ(json.find(key), std::string::npos) << key;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 120).status, 0);
  EXPECT_EQ(before.report["categorias"][0], run("oculto", "{}", out, dir / "none.pdf").report["categorias"][0]);
  EXPECT_EQ(run_command("pdftotext " + q(in) + " -", 120).output, run_command("pdftotext " + q(out) + " -", 120).output);
  for (const auto& [file, name] : {std::pair{in, "a"}, std::pair{out, "b"}})
    ASSERT_EQ(run_command("pdftoppm -r 10 " + q(file) + " " + q(dir / name), 300).status, 0);
  std::size_t pages = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("a-")) continue;
    ++pages;
    EXPECT_EQ(file_bytes(entry.path()), file_bytes(dir / ("b-" + name.substr(2)))) << name;
  }
  EXPECT_GT(pages, 100u);
}

}  // namespace
