// Whole-corpus sweeps and scale checks (label heavy): every file loads or
// fails within its time, every clean file and the variants qpdf writes of it
// agree with qpdf, and so do the encrypted files that open without a
// password.
#include "../corpus_support.hpp"

#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using namespace testing;

// Encrypted files the model opens differently from qpdf, by name.
const std::map<std::string, std::string> known_encrypted = {
    {"qpdf/qpdf/qtest/qpdf/bad-encryption-length.pdf",
     "its /Length does not fit /V, so the empty password is refused and the file loads undecrypted"},
};

std::vector<fs::path> every_file() {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code, a corpus directory that cannot be opened gives an empty list instead of
  // an exception, and the first test checks for that. Directory order is unspecified, so the list
  // is sorted.
  for (const auto& e : fs::recursive_directory_iterator(corpus_dir(), ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}


TEST(CorpusSweep, EveryFileLoadsOrFailsInTime) {
  const auto files = every_file();
  TOLVANESK_REQUIRE(!files.empty(), "the shared corpus at " << corpus_dir());
  std::size_t loaded = 0;
  for (const fs::path& file : files) {
    const std::string bytes = read_file(file);
    for (const bool strict : {false, true}) {
      // The limit is on processor time, so other work on the machine does not count against it. A
      // load that fails is accepted as long as it is quick.
      const TimedLoad load = timed_load(bytes, {.strict = strict});
      EXPECT_LT(load.seconds, 10) << file << (strict ? " strict" : "");
      if (load.document) ++loaded;
    }
  }
  EXPECT_GE(files.size(), 700u);
  // Each file is loaded twice, so 700 files give up to 1400 loads; the floor catches a loader that
  // refuses too many.
  EXPECT_GE(loaded, 900u);
}

TEST(CorpusSweep, CleanFilesAgreeWithQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const auto& manifest = base_testing::corpus_manifest().files;
  std::size_t compared = 0;
  for (const CorpusFile& entry : manifest) {
    if (!entry.clean() || entry.encrypted || known_differences().contains(entry.path)) continue;
    const fs::path file = corpus_dir() / entry.path;
    // agrees_with_qpdf returns true even when it has reported differences, so `compared` measures
    // how many files were covered, not how many agreed.
    if (agrees_with_qpdf(file, read_file(file), manifest_pages(entry), entry.path)) ++compared;
  }
  EXPECT_GE(compared, 540u);
}

TEST(CorpusSweep, QpdfVariantsAgreeWithQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const auto& manifest = base_testing::corpus_manifest().files;
  base_testing::TempDir dir("brenvik-sweep-variants");
  std::size_t compared = 0;
  for (const CorpusFile& entry : manifest) {
    if (!entry.clean() || entry.encrypted || known_differences().contains(entry.path)) continue;
    // Each file is rewritten, loaded and listed by qpdf three times, which makes large ones
    // costly.
    if (fs::file_size(corpus_dir() / entry.path) > 4'000'000) continue;
    for (const std::string options : {"--object-streams=generate", "--object-streams=disable", "--qdf"}) {
      const fs::path out = dir / "variant.pdf";
      const auto made = base_testing::run_command(
          "qpdf " + options + " " + quoted(corpus_dir() / entry.path) + " " + quoted(out), 120);
      // Status 3 means that qpdf wrote the file but gave warnings. The variant has to keep the
      // page count that the manifest gives for the original.
      if (made.status != 0 && made.status != 3) continue;  // qpdf could not write it
      if (agrees_with_qpdf(out, read_file(out), manifest_pages(entry), entry.path + " " + options)) ++compared;
    }
  }
  EXPECT_GE(compared, 1500u);
}

TEST(CorpusSweep, EncryptedFilesWithoutPasswordAgreeWithQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const auto& manifest = base_testing::corpus_manifest().files;
  std::size_t compared = 0;
  for (const CorpusFile& entry : manifest) {
    if (!entry.clean() || !entry.encrypted || entry.needs_password) continue;
    if (known_encrypted.contains(entry.path)) continue;
    const fs::path file = corpus_dir() / entry.path;
    auto doc = load_text(read_file(file));
    ASSERT_TRUE(doc) << entry.path << ": " << doc.error().message();
    // Loading alone proves little, since a document also loads when its password is refused;
    // `security` is set only once it was decrypted.
    EXPECT_TRUE(doc->security) << entry.path;
    const auto qpdf = qpdf_object_kinds(file);
    ASSERT_TRUE(qpdf) << entry.path;
    const auto diff = differences(*doc, *qpdf);
    EXPECT_TRUE(diff.empty()) << entry.path << ": " << diff.front();
    EXPECT_EQ(pages_of_document(*doc), manifest_pages(entry)) << entry.path;
    ++compared;
  }
  EXPECT_GE(compared, 12u);
}

TEST(ObjectStreamScale, AMemberHoldsAtMostItsShareOfTheBudget) {
  // A member may hold at most 0x400000 items at once, so a body of more
  // values fails even with budget to spare.
  for (const auto& [values, parses] : std::vector<std::pair<int, bool>>{{0x3FFFFF, true}, {0x400000, false}}) {
    // 0x3FFFFF values and the array around them make 0x400000 items, just the limit; one value
    // more goes over it.
    std::string body = "[";
    for (int i = 0; i < values; ++i) body += "1 ";
    body += "]";
    // Each round gets its own budget, more than twice the 4194304 items allowed, so it cannot be
    // what makes the larger body fail.
    std::atomic<std::uint64_t> budget{10000000};
    const std::vector<ObjectStreamMember> one = {{0, 1, body.size()}};
    // A member that fails to parse shows as an empty result.
    EXPECT_EQ(!model_parse_members_sequential(one, bytes_of(body), budget).empty(), parses) << values;
  }
}

}  // namespace
}  // namespace brenvik
