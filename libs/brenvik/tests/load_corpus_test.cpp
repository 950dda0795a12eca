// Real files: a named sample of the corpus against qpdf, variants that qpdf
// writes of them, damaged variants, and encrypted files made with qpdf.
#include "corpus_support.hpp"

#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using namespace testing;

// A sample of the corpus: producers of many kinds, cross-reference streams,
// object streams, hybrid files, incremental updates with deleted and reused
// objects, linearized files, and the files that qpdf's view differs on.
const std::vector<std::string> sample = {
    "pypdf/001-trivial/minimal-document.pdf",
    "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
    "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
    "pypdf/006-pdflatex-outline/pdflatex-outline.pdf",
    "pypdf/011-google-doc-document/google-doc-document.pdf",
    "pypdf/012-libreoffice-form/libreoffice-form.pdf",
    "pypdf/022-pdfkit/pdfkit.pdf",
    "pypdf/024-annotations/annotated_pdf.pdf",
    "pypdf/025-attachment/with-attachment.pdf",
    "pypdf/026-latex-multicolumn/multicolumn.pdf",
    "qpdf/qpdf/qtest/qpdf/big-ostream.pdf",
    "qpdf/qpdf/qtest/qpdf/form-filled-with-atril.pdf",
    "qpdf/qpdf/qtest/qpdf/incremental-1.pdf",
    "qpdf/qpdf/qtest/qpdf/good19.pdf",
    "qpdf/qpdf/qtest/qpdf/delete-and-reuse.pdf",
    "qpdf/qpdf/qtest/qpdf/lin-delete-and-reuse.pdf",
    "qpdf/qpdf/qtest/qpdf/tiff-predictor.pdf",
    "qpdf/qpdf/qtest/qpdf/many-nulls.pdf",
    "qpdf/qpdf/qtest/qpdf/hybrid-xref.pdf",
    "qpdf/qpdf/qtest/qpdf/filter-abbreviation.pdf",
    "qpdf/qpdf/qtest/qpdf/minimal.pdf",
};


const CorpusFile* find_entry(const std::vector<CorpusFile>& manifest, const std::string& path) {
  for (const CorpusFile& e : manifest) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

TEST(LoadCorpus, NamedSampleAgreesWithQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const auto& manifest = base_testing::corpus_manifest().files;
  std::size_t compared = 0;
  for (const std::string& path : sample) {
    const CorpusFile* entry = find_entry(manifest, path);
    ASSERT_NE(entry, nullptr) << path;
    const std::string bytes = read_file(corpus_dir() / path);
    for (const bool strict : {false, true}) {
      const TimedLoad load = timed_load(bytes, {.strict = strict});
      EXPECT_LT(load.seconds, 10) << path;
    }
    if (known_differences().contains(path)) continue;
    if (agrees_with_qpdf(corpus_dir() / path, bytes, manifest_pages(*entry), path)) ++compared;
  }
  EXPECT_GE(compared, 16u);
}

TEST(LoadCorpus, VariantsWrittenByQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const auto& manifest = base_testing::corpus_manifest().files;
  base_testing::TempDir dir("brenvik-variants");
  std::size_t compared = 0;
  for (const std::string& path : {sample[0], sample[3], sample[5], sample[11]}) {
    const CorpusFile* entry = find_entry(manifest, path);
    ASSERT_NE(entry, nullptr);
    for (const std::string options : {"--object-streams=generate", "--object-streams=disable", "--qdf"}) {
      const fs::path out = dir / "variant.pdf";
      const auto made = base_testing::run_command(
          "qpdf " + options + " " + quoted(corpus_dir() / path) + " " + quoted(out), 120);
      ASSERT_TRUE(made.status == 0 || made.status == 3) << path << " " << options << ": " << made.output;
      if (agrees_with_qpdf(out, read_file(out), manifest_pages(*entry), path + " " + options)) ++compared;
    }
  }
  EXPECT_EQ(compared, 12u);
}

TEST(LoadCorpus, DamagedVariantsLoadLeniently) {
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t checked = 0;
  for (const std::string& path : {sample[1], sample[3], sample[10], sample[14]}) {
    const std::string intact = read_file(corpus_dir() / path);
    auto original = load_text(intact);
    ASSERT_TRUE(original) << path;
    const std::size_t keyword = intact.rfind("startxref");
    ASSERT_NE(keyword, std::string::npos);
    const std::uint64_t value = std::stoull(intact.substr(keyword + 10));
    const auto pointing_at = [&](std::uint64_t offset) {
      return intact.substr(0, keyword) + fmt::format("startxref\n{}\n%%EOF\n", offset);
    };
    const std::vector<std::pair<std::string, std::string>> variants = {
        {"startxref off by 10", pointing_at(value - 10)},
        {"startxref at garbage", pointing_at(value / 2 + 1)},
        {"no %%EOF", intact.substr(0, intact.rfind("%%EOF"))},
    };
    for (const auto& [name, text] : variants) {
      auto lenient = load_text(text);
      ASSERT_TRUE(lenient) << path << " " << name << ": " << lenient.error().message();
      EXPECT_EQ(pages_of_document(*lenient), pages_of_document(*original)) << path << " " << name;
      std::size_t kept = 0;
      for (const auto& [id, object] : original->objects) kept += lenient->objects.contains(id) ? 1 : 0;
      EXPECT_EQ(kept, original->objects.size()) << path << " " << name;
      auto strict = load_text(text, {.strict = true});
      ASSERT_FALSE(strict) << path << " " << name;
      const ModelErrorKind kind = strict.error().kind();
      EXPECT_TRUE(kind == ModelErrorKind::XrefParseFailed || kind == ModelErrorKind::ParseFailed)
          << path << " " << name << ": " << strict.error().message();
      ++checked;
    }
  }
  EXPECT_EQ(checked, 12u);
}

}  // namespace
}  // namespace brenvik
