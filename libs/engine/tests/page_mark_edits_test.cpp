// Printer marks, headers and footers, watermarks, backgrounds and their
// removal through the batch flow, and picked files made form objects; the
// written files read by qpdf, pdftotext and pdfimages.
#include "engine_fixtures.hpp"

#include "engine/file_page_object.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace edit = varnosta::edit;

std::string q(const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); }

// pdftotext counts pages from 1, while the page lists of the edits count from 0: index 1 in an
// edit is page 2 here.
std::string page_text(const std::filesystem::path& file, int page) {
  return run_tool("pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + q(file) + " -").output;
}

// Success becomes an empty string, so a comparison with "" prints the engine's own message when an
// edit is refused unexpectedly.
template <typename T>
std::string error_text(const std::expected<T, EngineError>& result) {
  return result ? "" : result.error().text();
}

// A session whose clock reads 2023-11-14 22:13:20 UTC.
OpenedSession dated_session(const std::string& bytes) {
  OpenedSession s = open_bytes(shared(bytes));
  s.session.clock = [] { return std::uint64_t{1700000000}; };
  // The offset is fixed along with the clock, or the printed date would depend on the machine: two
  // hours further east the same moment already falls on 15 November.
  s.session.utc_offset = [] { return std::int32_t{0}; };
  return s;
}

TEST(PageMarkEdits, MarksGoOnAndComeOffThroughTheBatch) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TempDir dir;
  OpenedSession s = dated_session(simple_document(3).build());
  const PageList all = {0, 1, 2};

  SetHeaderFooter header;
  header.pages = all;
  // The placeholders are filled in for each page, with numbers that count from 1: the page at
  // index 1 of three reads "2 of 3".
  header.header_footer.header = {"", "<<1>> of <<n>>", ""};
  header.header_footer.footer = {"<<yyyy-mm-dd>>", "", ""};
  header.header_footer.header_margin = 36;
  header.header_footer.footer_margin = 36;
  header.header_footer.left_margin = 72;
  header.header_footer.right_margin = 72;
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, header)), "");
  SetWatermark watermark;
  // Only the page at index 1 gets the word, so page 2 must show it and page 3 must not.
  watermark.pages = {1};
  watermark.watermark.text = "DRAFT";
  watermark.watermark.rotation = 0;  // pdftotext reads a slanted word letter by letter
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, watermark)), "");
  SetBackground background;
  background.pages = all;
  background.background.colour = {1, 1, 0.8};
  background.background.neutralise_backdrop = true;
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, background)), "");
  AddPrinterMarks printer;
  printer.pages = {0};
  printer.marks.crop_marks = true;
  printer.marks.page_information = true;
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, printer)), "");

  write_file(dir / "marked.pdf", s.document().committed_bytes);
  EXPECT_EQ(run_tool("qpdf --check " + q(dir / "marked.pdf") + " >/dev/null").status, 0);
  const std::string second = page_text(dir / "marked.pdf", 2);
  EXPECT_NE(second.find("2 of 3"), std::string::npos) << second;
  EXPECT_NE(second.find("2023-11-14"), std::string::npos) << second;
  EXPECT_NE(second.find("DRAFT"), std::string::npos) << second;
  EXPECT_EQ(page_text(dir / "marked.pdf", 3).find("DRAFT"), std::string::npos);
  EXPECT_NE(page_text(dir / "marked.pdf", 1).find("1 of 3"), std::string::npos);

  // Each kind comes off every page; a kind with nothing left refuses and
  // leaves the document as it was.
  for (const PlacedMarkKind kind : {PlacedMarkKind::Watermark, PlacedMarkKind::HeaderFooter,
                                    PlacedMarkKind::Background, PlacedMarkKind::PrinterMarks}) {
    ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, RemovePlacedMarks{kind})), "");
  }
  // Taken once all four kinds are off, this is the state that both refused edits below must leave
  // untouched.
  const pdf::SharedBuffer before = s.document().committed_bytes;
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, RemovePlacedMarks{PlacedMarkKind::Watermark})),
            "there is nothing to remove");
  // The contents are compared as text, so a commit that wrote the same bytes again would pass and
  // a changed byte would not.
  EXPECT_EQ(text_of(s.document().committed_bytes), text_of(before));
  write_file(dir / "clean.pdf", s.document().committed_bytes);
  EXPECT_EQ(run_tool("qpdf --check " + q(dir / "clean.pdf") + " >/dev/null").status, 0);
  const std::string clean = page_text(dir / "clean.pdf", 2);
  EXPECT_EQ(clean.find("of 3"), std::string::npos) << clean;
  EXPECT_EQ(clean.find("DRAFT"), std::string::npos) << clean;

  // A refused edit: the printer marks' settings are checked first.
  AddPrinterMarks none;
  none.pages = {0};
  // Crop marks are switched off explicitly so that no kind is chosen. The page itself exists,
  // which leaves the settings as the only reason to refuse.
  none.marks.crop_marks = false;
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, none)), "choose at least one kind of mark");
  EXPECT_EQ(text_of(s.document().committed_bytes), text_of(before));
}

// A batch whose later action fails leaves the committed bytes as they were,
// the watermark placed before it included.
TEST(PageMarkEdits, AFailingActionAfterAWatermarkChangesNothing) {
  OpenedSession s = dated_session(simple_document(2).build());
  const pdf::SharedBuffer before = s.document().committed_bytes;
  SetWatermark watermark;
  watermark.pages = {0, 1};
  watermark.watermark.text = "DRAFT";
  std::vector<EditAction> actions;
  actions.push_back(std::move(watermark));
  // No printer marks were placed, so this second action fails after the watermark has already
  // succeeded within the same batch.
  actions.push_back(RemovePlacedMarks{PlacedMarkKind::PrinterMarks});
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, RunBatch{"marks", std::move(actions)})),
            "there is nothing to remove");
  EXPECT_EQ(text_of(s.document().committed_bytes), text_of(before));
  EXPECT_EQ(text_of(s.document().committed_bytes).find("VNMark"), std::string::npos);
}

TEST(PageMarkEdits, PickedFilesBecomePictures) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TempDir dir;
  OpenedSession s = dated_session(simple_document(2).build());
  // A page of another PDF drawn as a watermark: its text shows on top.
  SetWatermark from_pdf;
  from_pdf.pages = {0};
  // Full opacity and no rotation keep the drawn page upright, so that pdftotext reads its word in
  // one piece.
  from_pdf.watermark.opacity = 1;
  from_pdf.watermark.rotation = 0;
  // The objects are numbered in the order they are added, and the references between them rely on
  // it: the content is object 4 and the font is object 5.
  PdfBuilder other;
  other.add("<< /Type /Catalog /Pages 2 0 R >>");
  other.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  other.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  other.add(stream_body("", "BT /F1 24 Tf 100 400 Td (Stamped) Tj ET"));
  other.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  from_pdf.file = StampSource{"stamp.pdf", shared(other.build()), 0};
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, from_pdf)), "");
  // A PNG as a background of both pages.
  ASSERT_EQ(run_tool("convert -size 300x200 xc:red " + q(dir / "red.png")).status, 0);
  SetBackground picture;
  picture.pages = {0, 1};
  picture.file = StampSource{"red.png", shared(read_file(dir / "red.png")), 0};
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, picture)), "");
  write_file(dir / "out.pdf", s.document().committed_bytes);
  EXPECT_NE(page_text(dir / "out.pdf", 1).find("Stamped"), std::string::npos);
  const std::string images = run_tool("pdfimages -list " + q(dir / "out.pdf")).output;
  // pdfimages sets the page number right-aligned at the start of a line. The line break put before
  // it in the search keeps numbers from other columns from matching.
  for (const std::string page : {"   1 ", "   2 "}) {
    EXPECT_NE(images.find("\n" + page), std::string::npos) << images;
  }
  // A file that is neither: the image reader's refusal, nothing changed.
  const pdf::SharedBuffer before = s.document().committed_bytes;
  SetWatermark junk;
  junk.pages = {0};
  // The bytes hold no PDF marker and are no picture, so neither way of reading the file can
  // succeed.
  junk.file = StampSource{"notes.txt", shared(std::string(2000, 'x')), 0};
  EXPECT_FALSE(apply_batch_with_history(s.session, s.id, junk));
  EXPECT_EQ(text_of(s.document().committed_bytes), text_of(before));
}

// A one-page file with the page's own entries and its content streams.
std::string picked_pdf(const std::string& page_entries, const std::vector<std::string>& contents) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string refs;
  // Objects 1 to 3 are the catalog, the page tree and the page, so the streams start at 4: two of
  // them give "4 0 R 5 0 R ".
  for (std::size_t i = 0; i < contents.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
  b.add("<< /Type /Page /Parent 2 0 R " + page_entries + " /Contents [" + refs + "] >>");
  for (const std::string& data : contents) b.add(stream_body("", data));
  return b.build();
}

// A number may be stored as an integer or as a real, and both are read as double so that 612 and
// 612.0 compare equal. Null, or an object that isn't an array, gives an empty list, which then
// fails against the expected numbers.
std::vector<double> numbers(const pdf::CosObject* array) {
  std::vector<double> out;
  if (array == nullptr || array->as_array() == nullptr) return out;
  for (const pdf::CosObject& item : *array->as_array()) {
    if (const auto* r = item.as_real()) out.push_back(*r);
    if (const auto* i = item.as_integer()) out.push_back(static_cast<double>(*i));
  }
  return out;
}

TEST(FilePageAsFormObject, BoxesRotationsMatricesAndKinds) {
  // The box is the crop box with its corners put in order, or the media box when the crop box
  // isn't four numbers. For [10 20 612 792] the size is 602 by 772, and the matrix moves the lower
  // left corner to the origin by -10 and -20. The reversed crop box keeps its height of 800
  // although the media box ends at 792.
  struct Case {
    const char* name;
    std::string junk;
    std::string entries;
    std::vector<double> bbox;
    std::vector<double> matrix;
    double width, height;
  };
  const std::string letter = "/MediaBox [0 0 612 792]";
  // A matrix a b c d e f takes x, y to ax + cy + e, bx + dy + f. For 90 degrees the corner 612,
  // 792 goes to 792, 0 and the origin goes to 0, 612, so the result fills 792 by 612 from the
  // origin. 450 degrees turn like 90, and 45, which is no quarter turn, is ignored. For -90 the
  // box's own corner counts too: 792 - 6 = 786 wide and 612 - 5 = 607 high.
  const Case cases[] = {
      {"no boxes", "", "", {0, 0, 612, 792}, {1, 0, 0, 1, 0, 0}, 612, 792},
      {"1019 junk bytes", std::string(1019, 'j'), letter, {0, 0, 612, 792}, {1, 0, 0, 1, 0, 0}, 612, 792},
      {"crop box reversed", "", "/MediaBox [0 0 612 792] /CropBox [600 800 0 0]", {0, 0, 600, 800}, {1, 0, 0, 1, 0, 0},
       600, 800},
      {"crop box of three numbers", "", "/MediaBox [10 20 612 792] /CropBox [1 2 3]", {10, 20, 612, 792},
       {1, 0, 0, 1, -10, -20}, 602, 772},
      {"rotate 90", "", letter + " /Rotate 90", {0, 0, 612, 792}, {0, -1, 1, 0, 0, 612}, 792, 612},
      {"rotate 450", "", letter + " /Rotate 450", {0, 0, 612, 792}, {0, -1, 1, 0, 0, 612}, 792, 612},
      {"rotate -90", "", "/MediaBox [5 6 612 792] /Rotate -90", {5, 6, 612, 792}, {0, 1, -1, 0, 792, -5}, 786, 607},
      {"rotate 180", "", letter + " /Rotate 180", {0, 0, 612, 792}, {-1, 0, 0, -1, 612, 792}, 612, 792},
      {"rotate 45", "", letter + " /Rotate 45", {0, 0, 612, 792}, {1, 0, 0, 1, 0, 0}, 612, 792},
  };
  for (const Case& c : cases) {
    pdf::CosDocument target = pdf::open_document(shared(simple_document(1).build()), pdf::SecurityCredentials::none()).value();
    const std::string file = c.junk + picked_pdf(c.entries, {"0 0 m", "1 1 l S"});
    auto made = file_page_as_form_object(target, StampSource{"p.pdf", shared(file), 0});
    ASSERT_TRUE(made) << c.name << ": " << made.error().text();
    EXPECT_FALSE(made->is_image) << c.name;
    EXPECT_EQ(made->width, c.width) << c.name;
    EXPECT_EQ(made->height, c.height) << c.name;
    // The result names an object that was added to the target, so it is looked up there and not in
    // the picked file.
    const pdf::SharedObject object = pdf::get_object(target, made->object.number, made->object.generation);
    ASSERT_TRUE(object && object->as_stream()) << c.name;
    const pdf::CosDictionary& dict = object->as_stream()->dict;
    EXPECT_EQ(pdf::dict_get_name(dict, "Subtype"), "Form");
    EXPECT_EQ(numbers(dict.get("BBox")), c.bbox) << c.name;
    EXPECT_EQ(numbers(dict.get("Matrix")), c.matrix) << c.name;
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    auto data = pdf::decode_stream_budgeted(budget, target, *object->as_stream());
    ASSERT_TRUE(data);
    // The page's streams are joined with a space after each one. Without it the end of the first
    // and the start of the second would run together as "m1".
    EXPECT_EQ(std::string(data->begin(), data->end()), "0 0 m 1 1 l S ") << c.name;
  }

  pdf::CosDocument target = pdf::open_document(shared(simple_document(1).build()), pdf::SecurityCredentials::none()).value();
  // Counted before two failing calls, so the comparison below covers the file that isn't a PDF as
  // well as the missing page.
  const std::size_t size_before = target.objects().size();
  // 1020 junk bytes: no longer a PDF, and not an image either.
  auto not_pdf = file_page_as_form_object(target, StampSource{"p.pdf", shared(std::string(1020, 'j') + picked_pdf("", {"n"})), 0});
  EXPECT_FALSE(not_pdf);
  // A page index at the page count fails and adds nothing.
  auto missing = file_page_as_form_object(target, StampSource{"p.pdf", shared(picked_pdf("", {"n"})), 1});
  ASSERT_FALSE(missing);
  // The index counts from 0 and the message from 1, so index 1 in a file of one page is told as
  // page 2.
  EXPECT_EQ(missing.error().text(), "page 2 does not exist");
  EXPECT_EQ(target.objects().size(), size_before);
  // The marker stands at the very start, so the bytes are taken for a PDF and fail as one, with
  // the file's name in the message. Only the beginning is compared, since the reader's own reason
  // follows it.
  auto broken = file_page_as_form_object(target, StampSource{"broken.pdf", shared("%PDF-1.7 nothing"), 0});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("couldn't use broken.pdf: ")) << broken.error().text();
}

}  // namespace
