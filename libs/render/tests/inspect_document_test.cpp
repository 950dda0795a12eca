// The four phases of an inspection, the document information and the page
// labels.
#include "inspect_support.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <algorithm>
#include <fstream>

namespace {

using namespace inspect_test;

// Each refused file goes through all three entry points, which must fail with the same text, so
// that a caller listing only pages shows the same message as one asking for the full report.
TEST(InspectDocument, OpenErrors) {
  struct Case {
    std::string bytes;
    std::optional<std::string_view> password;
    std::string text;
  };
  // This file is well formed and its page tree is found but empty, so it reaches the page-count
  // refusal instead of the parse failure that the first case gives.
  const std::string no_pages = make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  const std::vector<Case> cases = {
      {"not a pdf", std::nullopt, "the file is not a readable PDF: no readable page tree or cross-reference data was found"},
      {no_pages, std::nullopt, "the file is not a readable PDF: the document has no pages"},
  };
  for (const Case& c : cases) {
    auto report = inspect_document(shared(c.bytes), c.password);
    // The check must end the test on success, because the next line reads error(), which is there
    // only when no report was returned.
    ASSERT_FALSE(report) << c.text;
    EXPECT_EQ(brenvik::open_error_text(report.error()), c.text);
    // The pages alone fail alike.
    auto pages = inspect_pages(shared(c.bytes), c.password);
    ASSERT_FALSE(pages) << c.text;
    EXPECT_EQ(brenvik::open_error_text(pages.error()), c.text);
    auto kept = inspect_pages_for_reading(shared(c.bytes), c.password);
    ASSERT_FALSE(kept) << c.text;
    EXPECT_EQ(brenvik::open_error_text(kept.error()), c.text);
  }
}

TEST(InspectDocument, VersionsAndPageSizes) {
  struct Case {
    std::string header;
    std::string catalog;
    std::string page;
    std::string version;
    // Width and height are the page as shown, after cropping, rotation and /UserUnit, while box
    // below stays in the page's own unrotated, unscaled coordinates.
    float width;
    float height;
    std::int16_t rotation;
    std::array<float, 4> box;
  };
  // A catalog /Version replaces the header's even when it is lower (1.4 over 1.7), and a header
  // without %PDF- gives 1.0. The crop box is cut to the media box, so its top of 900 becomes 792.
  // That leaves 290 by 772, which /Rotate 90 swaps to 772 by 290. An empty media box falls back to
  // 612 by 792. /UserUnit 2 doubles the size to 1224 by 1584 but leaves the box alone.
  const std::vector<Case> cases = {
      {"%PDF-1.7", "/Version /1.4", "", "1.4", 612, 792, 0, {0, 0, 612, 792}},
      {"%PDF-1.6", "", "/Rotate 90 /CropBox [10 20 300 900]", "1.6", 772, 290, 90, {10, 20, 300, 792}},
      {"%PDF-1.7", "", "/MediaBox [0 0 0 0]", "1.7", 612, 792, 0, {0, 0, 612, 792}},
      {"%PDF-1.5", "", "/UserUnit 2", "1.5", 1224, 1584, 0, {0, 0, 612, 792}},
      {"%XXX-1.5", "", "", "1.0", 612, 792, 0, {0, 0, 612, 792}},
  };
  for (const Case& c : cases) {
    std::string text = one_page_file(c.catalog, {}, c.page);
    // Every header in the table is eight characters long, like the bytes it replaces. A header of
    // another length would shift the objects away from their cross-reference offsets, and the case
    // would then test repair instead.
    text.replace(0, 8, c.header);
    auto report = inspect_document(shared(text), std::nullopt);
    ASSERT_TRUE(report) << c.header << c.page;
    EXPECT_EQ(report->version, c.version) << c.header << c.catalog;
    ASSERT_EQ(report->pages.size(), 1u);
    const PageInfo& p = report->pages[0];
    EXPECT_EQ(p.label, "1");
    EXPECT_FLOAT_EQ(p.width, c.width) << c.page;
    EXPECT_FLOAT_EQ(p.height, c.height) << c.page;
    EXPECT_EQ(p.rotation, c.rotation);
    EXPECT_EQ((std::array<float, 4>{p.x0, p.y0, p.x1, p.y1}), c.box) << c.page;
    EXPECT_EQ(report->file_size, text.size());
    // The pages alone are the report's.
    auto pages = inspect_pages(shared(text), std::nullopt);
    ASSERT_TRUE(pages) << c.header << c.page;
    EXPECT_EQ(*pages, report->pages) << c.header << c.page;
    // So are those listed with the parse kept for reading.
    auto kept = inspect_pages_for_reading(shared(text), std::nullopt);
    ASSERT_TRUE(kept) << c.header << c.page;
    EXPECT_EQ(kept->pages, report->pages) << c.header << c.page;
    // The pages alone would not show that the parse was handed over with them.
    EXPECT_NE(kept->parse, nullptr);
  }
}

TEST(InspectDocument, StructureModelReadsWhatTheObjectLayerRepaired) {
  // A broken cross-reference offset: the object layer repairs it with a
  // notice, so the structure comes from the structure model.
  std::string text = one_page_file("", {"<< /Title (Repaired) >>"}, "", "/Info 4 0 R");
  // This is the entry of the object at byte 9, directly after the header line. The assertion after
  // it guards against a change in the generated layout, which would otherwise make the replacement
  // throw.
  const std::size_t entry = text.find("0000000009 00000 n");
  ASSERT_NE(entry, std::string::npos);
  // Ten digits replace ten digits, so the table keeps its fixed-width entries and only this one
  // offset is wrong: byte 1 lies inside the header, where no object starts.
  text.replace(entry, 10, "0000000001");
  auto report = inspect_document(shared(text), std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->title, "Repaired");
}

TEST(InspectDocument, AFileWithoutTrailerIsReadFromItsCatalog) {
  // No cross-reference data and an empty trailer (a download cut short):
  // the syntax loader finds the page by scanning, the object layer repairs
  // (so its attempt ends), and the structure model reads the structure
  // from the catalog, as the object layer's rebuild takes it. Where the
  // structure model finds nothing, the first report stays and says so.
  const auto file = [](std::uint32_t first) {
    // The three objects take consecutive numbers from first: 1, 2, 3 or 2000000, 2000001, 2000002.
    // Only the numbering differs between the two cases, so a difference in the reports comes from
    // that alone.
    return fmt::format(
        "%PDF-1.4\n{0} 0 obj\n<< /Type /Catalog /Pages {1} 0 R /PageLabels << /Nums [0 << /S /r "
        ">>] >> >>\nendobj\n"
        "{1} 0 obj\n<< /Type /Pages /Kids [{2} 0 R] /Count 1 >>\nendobj\n{2} 0 obj\n"
        "<< /Type /Page /Parent {1} 0 R /MediaBox [0 0 10 10] >>\nendobj\ntrailer\n<< >>\n%%EOF\n",
        first, first + 1, first + 2);
  };
  const std::string unread =
      "Some document structure (bookmarks, comments, fields) could not be read: failed parsing "
      "cross reference table";
  struct Case {
    std::uint32_t first;  // the catalog's number
    std::string label;
    std::vector<std::string> notices;
  };
  const std::vector<Case> cases = {
      {1, "i", {}},
      // Numbers past the structure model's rebuild: the structure is unread.
      {2000000, "1", {unread}},
  };
  for (const Case& c : cases) {
    // Both orders must end alike: starting with the object layer may not change the label or add a
    // notice of its own.
    for (StructureReaders readers :
         {StructureReaders::ObjectLayerFirst, StructureReaders::ModelOnly}) {
      auto report = inspect_document(shared(file(c.first)), std::nullopt, readers);
      ASSERT_TRUE(report) << c.first << ": " << brenvik::open_error_text(report.error());
      ASSERT_EQ(report->pages.size(), 1u) << c.first;
      EXPECT_EQ(report->version, "1.4");
      // The label "i" proves that the /PageLabels tree was read, since its style is lower-case
      // roman. A page whose labels are unread shows its physical number, "1".
      EXPECT_EQ(report->pages[0].label, c.label) << c.first;
      EXPECT_EQ(report->notices, c.notices) << c.first;
    }
  }
}

// White space around a text is trimmed, and a text left empty counts as absent, as for /Subject
// here. The author is UTF-16 with a byte order mark and comes out as UTF-8. Of the keys without a
// field of their own, only /Company is listed: /Empty trims to nothing, /Number is no string, and
// /Trapped and /CreationDate are standard keys.
TEST(InspectResources, DocumentInformation) {
  std::string info = "<< /Title (  Annual report ) /Author <FEFF00C9006C0069> /Subject () /Trapped /True "
                     "/CreationDate (D:2020) /Company (Tolvanesk) /Empty (   ) /Number 5 >>";
  const InspectionReport r = inspect_both(one_page_file("/MarkInfo << /Marked true >>", {info}, "", "/Info 4 0 R"));
  EXPECT_EQ(r.title, "Annual report");
  EXPECT_EQ(r.author, "\xC3\x89li");
  EXPECT_FALSE(r.subject);
  EXPECT_FALSE(r.producer);
  ASSERT_EQ(r.other_info.size(), 1u);
  EXPECT_EQ(r.other_info[0], (std::pair<std::string, std::string>{"Company", "Tolvanesk"}));
  EXPECT_TRUE(r.marked);
  EXPECT_FALSE(r.encrypted);
  EXPECT_FALSE(r.xfa_dynamic);
  EXPECT_TRUE(r.outline.empty());
  EXPECT_FALSE(r.outline_truncated);

  // The integer 1 does not stand in for the boolean true, so the document is not marked.
  const InspectionReport unmarked = inspect_both(one_page_file("/MarkInfo << /Marked 1 >>"));
  EXPECT_FALSE(unmarked.marked);
  EXPECT_FALSE(unmarked.title);
  EXPECT_TRUE(unmarked.other_info.empty());
}

TEST(InspectResources, OtherInfoStopsAt256) {
  std::string info = "<<";
  for (int i = 0; i < 300; ++i) info += fmt::format(" /K{} (v{})", i, i);
  info += " >>";
  const InspectionReport r = inspect_both(one_page_file("", {info}, "", "/Info 4 0 R"));
  ASSERT_EQ(r.other_info.size(), 256u);
  // K0 to K255 are 256 entries, so the limit keeps the first ones in file order and drops the
  // other 44.
  EXPECT_EQ(r.other_info.back().first, "K255");
}

// A file of `pages` pages whose catalog has the given /PageLabels value.
std::string labelled_file(std::size_t pages, const std::string& labels, const std::vector<std::string>& more = {}) {
  std::string kids;
  // Objects 1 and 2 are the catalog and the page tree, and the pages follow from 3. The bodies in
  // more are therefore numbered from 3 + pages, which is 4 for a single page; label values that
  // refer to them depend on this.
  for (std::size_t i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", 3 + i);
  std::vector<std::string> bodies = {fmt::format("<< /Type /Catalog /Pages 2 0 R /PageLabels {} >>", labels),
                                     fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages)};
  // Built in place: g++ 12 misreads the copy of a pushed temporary as a read past it (-Warray-bounds).
  for (std::size_t i = 0; i < pages; ++i) bodies.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  bodies.insert(bodies.end(), more.begin(), more.end());
  return make_pdf(bodies);
}

TEST(InspectResources, PageLabels) {
  struct Case {
    std::string name;
    std::size_t pages;
    std::string labels;
    std::vector<std::string> more;
    std::vector<std::string> expected;
    std::vector<std::string> notices;
  };
  const std::string skipped = "Page labels were skipped: {}; using physical page numbers.";
  // Range keys count pages from 0, so key 3 is page 4. In the first case pages 1 to 3 run i to
  // iii, and the later of the two ranges at page 4 starts again at I. A start of -5 is raised to
  // 1. Letters repeat after Z: 26 is Z, 27 is AA, 28 is BB. Without /S a label is the prefix
  // alone, so both pages show P. A prefix of 1024 bytes plus one digit makes 1025, over the limit,
  // and the pages fall back to their numbers.
  const std::vector<Case> cases = {
      {"styles and a repeated start", 5, "<< /Nums [0 << /S /r >> 3 << /S /D /P (A-) >> 3 << /S /R >>] >>", {},
       {"i", "ii", "iii", "I", "II"},
       {"Page labels: a range starts on page 4 twice; the later one is used."}},
      {"start numbers below one", 2, "<< /Nums [0 << /S /D /St -5 >>] >>", {}, {"1", "2"}, {}},
      {"letters and a prefix", 3, "<< /Nums [0 << /S /A /St 26 /P (\\000x\\000) >>] >>", {}, {"xZ", "xAA", "xBB"}, {}},
      {"an odd Nums array", 2, "<< /Nums [0 << /P (P) >> 1] >>", {}, {"P", "P"}, {}},
      {"a range after the last page", 2, "<< /Nums [5 << /S /D >>] >>", {}, {"1", "2"}, {}},
      {"not a dictionary", 1, "5", {}, {"1"}, {}},
      {"a missing reference", 1, "9 0 R", {}, {"1"}, {fmt::format(fmt::runtime(skipped), "a number tree reference is missing or cyclic")}},
      {"a repeated kid", 1, "<< /Kids [4 0 R 4 0 R] >>", {"<< /Nums [0 << /S /D >>] >>"}, {"1"},
       {fmt::format(fmt::runtime(skipped), "the number tree repeats a node or contains a cycle")}},
      {"a prefix too long for digits", 2, "<< /Nums [0 << /S /D /P (" + std::string(1024, 'p') + ") >>] >>", {}, {"1", "2"},
       {"Page labels: labels from page 1 exceed 1024 UTF-8 bytes; those pages show their physical page numbers."}},
  };
  for (const Case& c : cases) {
    const InspectionReport r = inspect_both(labelled_file(c.pages, c.labels, c.more));
    std::vector<std::string> labels;
    for (const PageInfo& p : r.pages) labels.push_back(p.label);
    EXPECT_EQ(labels, c.expected) << c.name;
    // The whole list is compared, so a case with no expected notice also fails when an unexpected
    // one appears.
    EXPECT_EQ(r.notices, c.notices) << c.name;
  }
}

TEST(InspectResources, PageLabelTreeTooDeep) {
  // Depth 32 with a non-empty /Kids is too deep; the same depth without
  // kids is read.
  const auto chain = [](int depth, bool leaf_kids) {
    std::vector<std::string> nodes;
    // Node i is object 5 + i and points to the next, 6 + i. With depth 32 the links are objects 5
    // to 36, and the end node is object 37, 32 steps below the root.
    for (int i = 0; i < depth; ++i) nodes.push_back(fmt::format("<< /Kids [{} 0 R] >>", 6 + i));
    // The end node either holds the labels itself or has one more kid, object 4, which is what
    // takes the tree past the limit.
    nodes.push_back(leaf_kids ? "<< /Kids [4 0 R] >>" : "<< /Nums [0 << /S /a >>] >>");
    return labelled_file(1, "5 0 R", [&] {
      // Object 4 comes first among the extra bodies so that the root is object 5 at any depth. Its
      // decimal style would give "1", so the "a" expected below can only come from the end node.
      std::vector<std::string> more = {"<< /Nums [0 << /S /D >>] >>"};
      more.insert(more.end(), nodes.begin(), nodes.end());
      return more;
    }());
  };
  EXPECT_EQ(inspect_both(chain(32, false)).pages[0].label, "a");
  const InspectionReport deep = inspect_both(chain(32, true));
  EXPECT_EQ(deep.notices, std::vector<std::string>{
                              "Page labels were skipped: the number tree is too deep; using physical page numbers."});
}

}  // namespace

namespace {

TEST(RenderInspectTool, JsonAndOpenErrors) {
  base_testing::TempDir dir("render-inspect");
  const auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = (dir.path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/render-inspect";
  // Octal 351 is é in the PDF text encoding, and the tool must write it as UTF-8, the two bytes C3
  // A9.
  const std::string good = write("good.pdf", one_page_file("", {"<< /Title (T\\351) >>"}, "", "/Info 4 0 R"));
  for (const char* option : {"", " --model"}) {
    const auto run = base_testing::run_command(tool + " " + good + option, 60, base_testing::ErrorOutput::discarded);
    ASSERT_EQ(run.status, 0) << option;
    const auto json = nlohmann::json::parse(run.output);
    EXPECT_EQ(json["title"], "T\xC3\xA9");
    EXPECT_EQ(json["pages"].size(), 1u);
    // Keys in byte order.
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // This looks at the raw output, not the parsed object: the first quotation mark written must
    // be the one that opens "annotations".
    EXPECT_EQ(run.output.find("\"annotations\""), run.output.find('"') + 0) << "the first key is not the smallest";
  }
  const std::string junk = write("junk.pdf", "not a pdf");
  // The order of the redirections matters: standard error first takes over the captured output,
  // and only then is standard output dropped. The other way round both would be dropped. The
  // comparison below thus sees the error stream alone.
  const auto refused = base_testing::run_command(tool + " " + junk + " 2>&1 >/dev/null", 60);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "the file is not a readable PDF: no readable page tree or cross-reference data was found\n");
}

}  // namespace
