// The render-side syntax layer on real files: a named sample agrees with
// pdfinfo, qpdf and pikepdf.
#include "corpus_support.hpp"

namespace tovrin::syntax {
namespace {

using namespace testing;

// The three Sample tests below loop over this list and join each name to corpus_dir() with a
// slash. They end with minimum counts (80 pages, 100 streams, 30 pages with 600 operators), so
// dropping or swapping entries can fail them even when no value differs.
const std::vector<std::string> sample = {
    "pypdf/001-trivial/minimal-document.pdf",
    "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
    "pypdf/003-pdflatex-image/pdflatex-image.pdf",
    "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
    "pypdf/007-imagemagick-images/imagemagick-CCITTFaxDecode.pdf",
    "pypdf/007-imagemagick-images/imagemagick-lzw.pdf",
    "pypdf/007-imagemagick-images/imagemagick-ASCII85Decode.pdf",
    "pypdf/008-reportlab-inline-image/inline-image.pdf",
    "pypdf/015-arabic/habibi-rotated.pdf",
    "pypdf/024-annotations/annotated_pdf.pdf",
    "qpdf/qpdf/qtest/qpdf/boxes.pdf",
    "qpdf/qpdf/qtest/qpdf/boxes2.pdf",
    "qpdf/qpdf/qtest/qpdf/c-object-streams.pdf",
    "qpdf/qpdf/qtest/qpdf/c-linearized.pdf",
    "qpdf/qpdf/qtest/qpdf/annotations-rotated-90.pdf",
    "qpdf/qpdf/qtest/qpdf/large-inline-image-ii-some.pdf",
    "qpdf/examples/qtest/parse-content/input.pdf",
    "qpdf/qpdf/qtest/qpdf/damaged-inline-image-out.pdf",
    "qpdf/qpdf/qtest/qpdf/append-page-content.pdf",
    "qpdf/qpdf/qtest/qpdf/c-ignore-xref-streams.pdf",
};

TEST(SyntaxCorpus, SampleBoxesAgainstPdfinfo) {
  REQUIRE_TOOL("pdfinfo");
  std::size_t pages = 0;
  for (const std::string& name : sample) {
    const std::string path = corpus_dir() + "/" + name;
    auto doc = syntax_pdf_open(read_data(path), {});
    ASSERT_TRUE(doc) << name;
    // pdfinfo_boxes sizes its result from the page count passed in and empties it when pdfinfo
    // exits with an error. The size check therefore ends the test after a failed run, before
    // theirs[i] is used.
    const auto theirs = pdfinfo_boxes(path, doc->pages.size());
    ASSERT_EQ(theirs.size(), doc->pages.size()) << name;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      const SyntaxPage& p = doc->pages[i];
      const SyntaxRect& m = p.media_box;
      EXPECT_TRUE(close_box({m.x0, m.y0, m.x1, m.y1}, theirs[i].media)) << name << " page " << i + 1;
      EXPECT_TRUE(close_box(clipped_crop(p), theirs[i].crop)) << name << " page " << i + 1;
      // The layer stores quarter turns and pdfinfo prints degrees, so a rotation of 1 is compared
      // with 90.
      EXPECT_EQ(p.rotation * 90, theirs[i].rotate) << name << " page " << i + 1;
      ++pages;
    }
  }
  // Documents that open with no pages would run the inner loop zero times and report nothing; the
  // floor keeps such a run from passing.
  EXPECT_GE(pages, 80u);
}

TEST(SyntaxCorpus, SampleStreamsAgainstQpdf) {
  REQUIRE_TOOL("qpdf");
  std::size_t compared = 0;
  for (const std::string& name : sample) {
    const std::string path = corpus_dir() + "/" + name;
    auto doc = syntax_pdf_open(read_data(path), {});
    ASSERT_TRUE(doc) << name;
    // At most 12 streams are picked per file, so the 20 files can give 240. Streams that qpdf does
    // not list as in use, or cannot decode, are skipped and do not count towards the floor of 100.
    const StreamComparison c = compare_streams(path, *doc, 12);
    EXPECT_TRUE(c.differences.empty()) << name << ": objects " << ::testing::PrintToString(c.differences);
    compared += c.compared;
  }
  EXPECT_GE(compared, 100u);
}

TEST(SyntaxCorpus, SampleOperatorsAgainstPikepdf) {
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  std::size_t pages = 0;
  std::size_t operators = 0;
  for (const std::string& name : sample) {
    const std::string path = corpus_dir() + "/" + name;
    auto doc = syntax_pdf_open(read_data(path), {});
    ASSERT_TRUE(doc) << name;
    const PikeOperators theirs = pikepdf_operators(path);
    // A failed pikepdf run returns no pages, so it stops here instead of passing with nothing
    // compared.
    ASSERT_EQ(theirs.pages.size(), doc->pages.size()) << name;
    // Three pages a file through the tool, each in three chunk sizes.
    for (std::size_t i = 0; i < theirs.pages.size() && i < 3; ++i) {
      // Without a reference there is nothing to compare. The page still takes one of the three
      // places but adds nothing to the totals.
      if (!theirs.ok[i]) continue;
      // The operator list must not depend on where the input is cut. A chunk of 1 splits any name
      // of two or more letters, 7 moves the cut to changing places inside tokens, and 65536 takes
      // content up to that size in one piece.
      for (std::size_t chunk : {1, 7, 65536}) {
        const auto r = base_testing::run_command(tool_path() + " ops " + quote(path) + " " + std::to_string(i + 1) +
                                                     " --chunk " + std::to_string(chunk),
                                                 120, base_testing::ErrorOutput::inherited);
        ASSERT_EQ(r.status, 0) << name;
        std::vector<std::string> ours;
        std::istringstream lines(r.output);
        // The tool prints one operator a line. Comparing whole vectors checks order and repeats as
        // well as names.
        for (std::string line; std::getline(lines, line);) ours.push_back(line);
        EXPECT_EQ(ours, theirs.pages[i]) << name << " page " << i + 1 << " chunk " << chunk;
      }
      // Counted after the chunk loop, so a page adds its operators once and not three times. With
      // three pages a file the sample can reach 60 pages, against the floor of 30.
      operators += theirs.pages[i].size();
      ++pages;
    }
  }
  EXPECT_GE(pages, 30u);
  EXPECT_GE(operators, 600u);
}

// The four kinds of protection qpdf writes, made here from a corpus file.
TEST(SyntaxCorpus, QpdfEncryptedFixtures) {
  REQUIRE_TOOL("qpdf");
  const std::string source = corpus_dir() + "/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  struct Case {
    std::string_view name;
    std::string arguments;
  };
  // U is the user password and O the owner password, followed by the key length in bits. The first
  // two use RC4, which qpdf writes only with the weak-crypto flag; the third asks for AES at 128
  // bits, and 256 bits implies AES. The closing -- ends the encryption options, so the file names
  // can follow.
  const Case cases[] = {
      {"R2", "--allow-weak-crypto --encrypt U O 40 --"},
      {"R3", "--allow-weak-crypto --encrypt U O 128 --"},
      {"R4", "--encrypt U O 128 --use-aes=y --"},
      {"R6", "--encrypt U O 256 --"},
  };
  base_testing::TempDir dir;
  std::size_t compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const std::string out = (dir / (std::string(c.name) + ".pdf")).string();
    // The arguments stay unquoted because they are several shell words, while the two paths are
    // quoted. The assert matters because the rest of the case reads the file written here.
    ASSERT_EQ(base_testing::run_command("qpdf " + c.arguments + " " + quote(source) + " " + quote(out)).status, 0);
    const SyntaxData data = read_data(out);
    auto user = syntax_pdf_open(data, as_bytes("U"));
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->xref->security().is_none());
    EXPECT_EQ(user->pages.size(), 4u);
    // The owner's password opens every revision, with the same file key.
    auto owner = syntax_pdf_open(data, as_bytes("O"));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->xref->security().file_key, user->xref->security().file_key);
    // With no password the failure must be reported as PasswordProtected, so a caller can tell a
    // locked file from a broken one.
    auto none = syntax_pdf_open(data, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), SyntaxLoadError::PasswordProtected);
    // The password goes along because qpdf opens the file itself; our side uses the document
    // already opened as user.
    const StreamComparison s = compare_streams(out, *user, 40, "U");
    EXPECT_TRUE(s.differences.empty()) << ::testing::PrintToString(s.differences);
    compared += s.compared;
    EXPECT_EQ(user->xref->info->producer.has_value(), true);
  }
  EXPECT_GE(compared, 20u);
}

// An encrypted file with object streams whose startxref is broken: the
// members come back through the decrypting second scan.
TEST(SyntaxCorpus, EncryptedObjectStreamsRebuilt) {
  REQUIRE_TOOL("qpdf");
  const std::string source = corpus_dir() + "/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  base_testing::TempDir dir;
  const std::string out = (dir / "objstm.pdf").string();
  ASSERT_EQ(base_testing::run_command("qpdf --object-streams=generate --encrypt U O 256 -- " + quote(source) + " " +
                                      quote(out))
                .status,
            0);
  SyntaxData data = read_data(out);
  std::vector<std::uint8_t> broken = *data;
  const std::string text(broken.begin(), broken.end());
  const std::size_t sx = text.rfind("startxref");
  ASSERT_NE(sx, std::string::npos);
  // "startxref" has 9 characters and a line feed follows, so sx + 10 is the first digit of the
  // offset. Overwriting it in place leaves the file length and the other offsets as they were. The
  // last occurrence is taken because that is the one a reader starts from.
  broken[sx + 10] = 'x';
  const auto damaged = std::make_shared<const std::vector<std::uint8_t>>(std::move(broken));
  auto doc = syntax_pdf_open(damaged, as_bytes("U"));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->xref->rebuilt());
  EXPECT_EQ(doc->pages.size(), 4u);
  // On the damaged file a wrong password ends as Invalid, not as the PasswordProtected that the
  // intact files above give.
  auto wrong = syntax_pdf_open(damaged, as_bytes("nope"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), SyntaxLoadError::Invalid);
}

TEST(SyntaxCorpus, ToolExitsAndNames) {
  const std::string good = corpus_dir() + "/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  TOLVANESK_REQUIRE(fs::exists(good), "the shared corpus");
  const auto pages = base_testing::run_command(tool_path() + " pages " + quote(good));
  EXPECT_EQ(pages.status, 0);
  EXPECT_NE(pages.output.find("pages 4"), std::string::npos);
  const auto info = base_testing::run_command(tool_path() + " info " + quote(good));
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("header-version: Pdf15"), std::string::npos);
  base_testing::TempDir dir;
  {
    // The inner scope destroys the stream, which flushes and closes the file before the tool opens
    // it.
    std::ofstream junk(dir / "junk.pdf");
    junk << "nothing";
  }
  const auto refused = base_testing::run_command(tool_path() + " pages " + quote((dir / "junk.pdf").string()),
                                                 30, base_testing::ErrorOutput::merged);
  EXPECT_EQ(refused.status, 2);
  // The streams are merged and compared whole, so the tool may print the error name and nothing
  // else.
  EXPECT_EQ(refused.output, "Invalid\n");
}

}  // namespace
}  // namespace tovrin::syntax
