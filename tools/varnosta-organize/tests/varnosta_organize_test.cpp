// varnosta-organize run as a program over a named sample of the corpus:
// its page list, boxes, labels and outline against qpdf and pdfinfo.
#include "corpus_checks.hpp"

#include "base_testing/temp_dir.hpp"

namespace {

using namespace organize_tool_test;

// Trees with inherited attributes, labels, outlines (named, nested,
// closed, direct), rotations, boxes, duplicate and repeated pages.
const char* const sample[] = {
    "pypdf/001-trivial/minimal-document.pdf",
    "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
    "pypdf/006-pdflatex-outline/pdflatex-outline.pdf",
    "pypdf/014-outlines/mistitled_outlines_example.pdf",
    "pypdf/015-arabic/habibi-rotated.pdf",
    "qpdf/examples/qtest/bookmarks/1.pdf",
    "qpdf/examples/qtest/bookmarks/5.pdf",
    "qpdf/examples/qtest/double-page-size/in.pdf",
    "qpdf/qpdf/qtest/qpdf/11-pages-with-labels.pdf",
    "qpdf/qpdf/qtest/qpdf/page-labels-and-outlines.pdf",
    "qpdf/qpdf/qtest/qpdf/boxes.pdf",
    "qpdf/qpdf/qtest/qpdf/boxes2.pdf",
    "qpdf/qpdf/qtest/qpdf/annotations-rotated-90.pdf",
    "qpdf/qpdf/qtest/qpdf/direct-outlines.pdf",
    "qpdf/qpdf/qtest/qpdf/duplicate-pages.pdf",
    "qpdf/qpdf/qtest/qpdf/deep-duplicate-pages.pdf",
    "qpdf/qpdf/qtest/qpdf/duplicate-page-inherited-1-fixed.pdf",
    "qpdf/qpdf/qtest/qpdf/c-pages.pdf",
    "qpdf/qpdf/qtest/qpdf/many-nulls.pdf",
    "qpdf/qpdf/qtest/qpdf/append-page-content.pdf",
};

// A sample file that is absent stops the test at once, while differences are added as failures
// without stopping, so the remaining files are still checked.
TEST(VarnostaOrganize, SampleAgainstQpdfAndPdfinfo) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  std::size_t compared = 0;
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* file : sample) {
    ASSERT_TRUE(std::filesystem::exists(corpus + file)) << file;
    const Findings f = check_file(file);
    compared += f.compared;
    for (const std::string& d : f.differences) ADD_FAILURE() << file << ": " << d;
  }
  // Every page of the sample was held against both tools, with its label,
  // and every bookmark against qpdf.
  EXPECT_GT(compared, 1200u);
}

// Covers what the comparison with other tools doesn't: literal output, exit statuses, messages and
// passwords. The label text from the first run is kept as the reference for the encrypted copy at
// the end.
TEST(VarnostaOrganize, ListingsAndErrors) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const std::string file = corpus + "qpdf/qpdf/qtest/qpdf/page-labels-and-outlines.pdf";
  const auto labels = run_command(tool + " labels " + shell_quote(file));
  ASSERT_EQ(labels.status, 0);
  // The first range starts at page index 0 with no style, the second at index 2 in lower-case
  // roman from 1. Index 2 is page 3, so its label must be "i". The newline before "page 3" in the
  // search ties the match to the start of a line.
  EXPECT_TRUE(labels.output.starts_with("range 0 - 1 \"\"\nrange 2 r 1 \"\"\n")) << labels.output.substr(0, 200);
  EXPECT_NE(labels.output.find("\npage 3 \"i\"\n"), std::string::npos);
  const auto outline = run_command(tool + " outline " + shell_quote(file));
  // The two escaped bytes are í in UTF-8, so this also checks that the title is decoded. The
  // escape ends where it should because the following s is not a hex digit.
  EXPECT_TRUE(outline.output.starts_with("[0]\topen\t6\tIs\xc3\xads 1 -> 5: /XYZ null null null\n"))
      << outline.output.substr(0, 200);
  const auto pages = run_command(tool + " pages " + shell_quote(corpus + "qpdf/qpdf/qtest/qpdf/boxes.pdf"));
  EXPECT_TRUE(pages.output.starts_with("page 1: ")) << pages.output;

  // Errors exit 2 with the message.
  std::ofstream(dir / "bad.pdf") << "not a pdf";
  // The messages are searched for in the captured output, so unlike the corpus checks these runs
  // don't ask for error output to be discarded. The cases are a file that isn't a PDF, an absent
  // file and an unknown command.
  const struct {
    std::string args;
    std::string message;
  } failures[] = {
      {"pages " + shell_quote((dir / "bad.pdf").string()), "not a PDF file (no %PDF- header)"},
      {"pages " + shell_quote((dir / "absent.pdf").string()), "cannot read"},
      {"sideways " + shell_quote(file), "usage: varnosta-organize"},
  };
  for (const auto& c : failures) {
    const auto r = run_command(tool + " " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  // An encrypted file opens with its password.
  const std::string encrypted = (dir / "enc.pdf").string();
  // Sets the user password u and the owner password o with a 256-bit key. Without a password the
  // tool must then fail with 2; with u it must print exactly the labels of the plain file.
  ASSERT_EQ(run_command("qpdf --encrypt u o 256 -- " + shell_quote(file) + " " + shell_quote(encrypted)).status, 0);
  EXPECT_EQ(run_command(tool + " labels " + shell_quote(encrypted)).status, 2);
  const auto opened = run_command(tool + " labels " + shell_quote(encrypted) + " --password u");
  EXPECT_EQ(opened.output, labels.output);
}

}  // namespace

namespace {

// The properties from an XMP packet and the attachments, against what
// pdfinfo -meta and qpdf show of the same files.
TEST(VarnostaOrganize, MetadataAndAttachmentsListings) {
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const std::string xmp = corpus + "pypdf/020-xmp/output_with_metadata_pymupdf.pdf";
  const auto metadata = run_command(tool + " metadata " + shell_quote(xmp));
  ASSERT_EQ(metadata.status, 0);
  // pdfinfo -meta prints the XMP packet itself, so each value the tool shows must occur in it
  // literally.
  const std::string packet = run_command("pdfinfo -meta " + shell_quote(xmp)).output;
  for (const char* key : {"Title", "Author", "Subject"}) {
    const std::size_t at = metadata.output.find(std::string(key) + ": ");
    ASSERT_NE(at, std::string::npos) << key;
    // Skips the key, its colon and the space: for "Title: " found at 0 the value starts at 7 and
    // runs to the end of the line.
    const std::size_t start = at + std::string(key).size() + 2;
    const std::string value = metadata.output.substr(start, metadata.output.find('\n', start) - start);
    // "-" stands for an absent property and has to be ruled out separately, since a lone hyphen
    // could well be found somewhere in the packet.
    EXPECT_NE(value, "-") << key;
    EXPECT_NE(packet.find(value), std::string::npos) << key << ": " << value;
  }
  const std::string attached = corpus + "qpdf/examples/qtest/attach-file/output.pdf";
  const auto attachments = run_command(tool + " attachments " + shell_quote(attached));
  ASSERT_EQ(attachments.status, 0);
  // qpdf writes the attachment's bytes to its output, so their count is the expected size. The
  // whole listing is compared, which also requires that there is exactly one attachment; its empty
  // description gives the two tabs in a row.
  const std::string shown = run_command("qpdf --show-attachment=potato.png " + shell_quote(attached)).output;
  EXPECT_EQ(attachments.output, "potato.png\t\t" + std::to_string(shown.size()) + "\timage/png\n");
}

}  // namespace
