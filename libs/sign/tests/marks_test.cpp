/*
 * Draws validity marks into the layered appearance of a signature widget and checks the result
 * both as PDF objects and as rendered pixels. The tests open the fixture, copy a widget's
 * dictionary and pass both to draw_signature_mark with a status. They then follow the widget's new
 * appearance down to its layers and read the contents. A MarkContext carries finished and failed
 * appearances from one call to the next, so calls that should share work must use the same one.
 */
#include "sign/marks.hpp"

#include "pdf/incremental_save.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;

// Length counts the content alone, without the line break before endstream.
std::string form(const std::string& entries, const std::string& content) {
  return "<< /Type /XObject /Subtype /Form " + entries + " /Length " + std::to_string(content.size()) +
         " >>\nstream\n" + content + "\nendstream";
}

// The way signing products write a signature appearance: the widget's
// normal appearance (7) invokes a frame form (8) holding n0 to n4.
// Objects: 1 catalog, 2 pages, 3 page, 4 field and widget, 5 a second
// widget of the same appearance, 6 signature, 7 appearance, 8 frame,
// 9 to 13 n0 to n4, 14 a plain appearance, 15 a widget with it.
std::string fixture() {
  // The numbers in the references are positions in this list, so a body inserted in the middle
  // would shift the ones after it. The boxes of n1 and n3 are 100 by 50 and their matrix doubles
  // them to the full 200 by 100 of the widget. Object 14 has no Resources and thus no layers to
  // draw in.
  return varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [4 0 R 5 0 R 15 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 6 0 R /Rect [0 0 200 100] /F 4 /P 3 0 R "
      "/AP << /N 7 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /Rect [0 0 20 10] /AP << /N 7 0 R /D 7 0 R >> >>",
      "<< /Type /Sig /SubFilter /adbe.pkcs7.detached /ByteRange [0 1 2 3] /Contents <3082> >>",
      form("/BBox [0 0 200 100] /Resources << /XObject << /FRM 8 0 R >> >>", "q 1 0 0 1 0 0 cm /FRM Do Q"),
      form("/BBox [0 0 200 100] /Resources << /XObject << /n0 9 0 R /n1 10 0 R /n2 11 0 R /n3 12 0 R /n4 13 0 R >> >>",
           "q /n0 Do Q q /n1 Do Q q /n2 Do Q q /n3 Do Q q /n4 Do Q"),
      form("/BBox [0 0 100 50]", "% DSBlank"),
      form("/BBox [0 0 100 50] /Matrix [2 0 0 2 0 0]", "% DSBlank"),
      form("/BBox [0 0 100 50]", "0.8 g 0 0 100 50 re f"),
      form("/BBox [0 0 100 50] /Matrix [2 0 0 2 0 0]", "% DSBlank"),
      form("/BBox [0 0 200 30]", "BT /F1 10 Tf (old) Tj ET"),
      form("/BBox [0 0 10 10]", "0 0 10 10 re f"),
      "<< /Type /Annot /Subtype /Widget /Rect [0 0 20 10] /AP << /N 14 0 R >> >>",
  });
}

std::string data_of(const pdf::CosDocument& document, const pdf::CosObject* reference) {
  const pdf::SharedObject object = pdf::resolve_object(document, *reference);
  const pdf::CosStream* stream = object->as_stream();
  // The marker text keeps a missing stream apart from an emptied one, which the tests expect to
  // read as an empty string.
  if (stream == nullptr) return "<not a stream>";
  const auto bytes = stream->data.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The layers of the widget's current appearance.
pdf::CosDictionary frame_layers(const pdf::CosDocument& document, std::uint32_t widget) {
  // Follows AP, N, the FRM form and its XObject resources. Only N and FRM are resolved as
  // references; the dictionaries between them are expected to be direct, as the fixture writes
  // them.
  const auto w = pdf::get_object(document, widget, 0);
  const auto appearance = pdf::resolve_object(
      document, *w->as_dictionary()->get("AP")->as_dictionary()->get("N"));
  const auto& resources = *appearance->as_stream()->dict.get("Resources")->as_dictionary();
  const auto frame = pdf::resolve_object(document, *resources.get("XObject")->as_dictionary()->get("FRM"));
  // Returns a copy of the entries, so the caller does not depend on the objects held here.
  return pdf::clone_dict_entries(
      *frame->as_stream()->dict.get("Resources")->as_dictionary()->get("XObject")->as_dictionary());
}

TEST(ValidityMarks, ValidDrawsTheCheckInN1AndEmptiesN3) {
  pdf::CosDocument document = varnosta::pdf_testing::open_text(fixture());
  sign::MarkContext context;
  // Copied before the drawing, because the call replaces the widget object in the document.
  const auto widget = pdf::clone_dict_entries(*pdf::get_object(document, 4, 0)->as_dictionary());
  ASSERT_TRUE(sign::draw_signature_mark(document, 4, widget, sign::mark_valid, context));
  const pdf::CosDictionary layers = frame_layers(document, 4);
  const std::string n1 = data_of(document, layers.get("n1"));
  // The icon's grid of 24 units is fitted to the shorter side of the 100 by 50 box: 50 / 24 is
  // 2.0833, and (100 - 50) / 2 centres it at 25. The negative scale turns the y axis downwards
  // from 50, so the point 22 12 lands at about 70.8 25. The colour is 45, 157, 120 divided by 255.
  EXPECT_NE(n1.find("0.1765 0.6157 0.4706 RG\n2 w\n1 J\n1 j\n2.0833 0 0 -2.0833 25 50 cm\n22 12 m"),
            std::string::npos)
      << n1;
  // The closing Q restores the graphics state, so the icon's colour and scale do not reach what is
  // drawn after it.
  EXPECT_TRUE(n1.ends_with("8 12 l S\nQ\n"));
  EXPECT_EQ(data_of(document, layers.get("n3")), "");
  // The emptied layer keeps its box and matrix.
  const auto n3 = pdf::resolve_object(document, *layers.get("n3"));
  EXPECT_NE(n3->as_stream()->dict.get("Matrix"), nullptr);
  EXPECT_NE(data_of(document, layers.get("n4")).find("(Signature valid) Tj"), std::string::npos);
  // n0 and n2 are the old objects.
  EXPECT_EQ(*layers.get("n0"), pdf::CosObject::reference(9, 0));
  EXPECT_EQ(*layers.get("n2"), pdf::CosObject::reference(11, 0));
}

TEST(ValidityMarks, InvalidDrawsTheCrossInN3) {
  // The mirror image of the valid mark: the cross goes into n3 and n1 is emptied, so the two
  // symbols never show together.
  pdf::CosDocument document = varnosta::pdf_testing::open_text(fixture());
  sign::MarkContext context;
  const auto widget = pdf::clone_dict_entries(*pdf::get_object(document, 4, 0)->as_dictionary());
  ASSERT_TRUE(sign::draw_signature_mark(document, 4, widget, sign::mark_invalid, context));
  const pdf::CosDictionary layers = frame_layers(document, 4);
  EXPECT_EQ(data_of(document, layers.get("n1")), "");
  EXPECT_NE(data_of(document, layers.get("n3")).find("0.8431 0.2157 0.2471 RG"), std::string::npos);
  EXPECT_NE(data_of(document, layers.get("n4")).find("(Signature invalid) Tj"), std::string::npos);
}

TEST(ValidityMarks, SharedAppearancesAndFailuresAreCachedPerStatus) {
  pdf::CosDocument document = varnosta::pdf_testing::open_text(fixture());
  sign::MarkContext context;
  const auto first = pdf::clone_dict_entries(*pdf::get_object(document, 4, 0)->as_dictionary());
  // Both copies are taken before any drawing, so they go on naming appearance 7 even after the
  // document's widgets have moved to a new one. The later call with another status relies on that.
  const auto second = pdf::clone_dict_entries(*pdf::get_object(document, 5, 0)->as_dictionary());
  ASSERT_TRUE(sign::draw_signature_mark(document, 4, first, sign::mark_valid, context));
  ASSERT_TRUE(sign::draw_signature_mark(document, 5, second, sign::mark_valid, context));
  auto normal = [&](std::uint32_t n) {
    return *pdf::get_object(document, n, 0)->as_dictionary()->get("AP")->as_dictionary()->get("N");
  };
  // The second call reuses the appearance made by the first, since both widgets started from
  // object 7 and have the same status.
  EXPECT_EQ(normal(4), normal(5));
  // Other entries of AP stay.
  EXPECT_EQ(*pdf::get_object(document, 5, 0)->as_dictionary()->get("AP")->as_dictionary()->get("D"),
            pdf::CosObject::reference(7, 0));
  ASSERT_TRUE(sign::draw_signature_mark(document, 5, second, sign::mark_unknown, context));
  // Another status gets an appearance of its own and leaves the one widget 4 uses untouched.
  EXPECT_NE(normal(4), normal(5));

  const auto plain = pdf::clone_dict_entries(*pdf::get_object(document, 15, 0)->as_dictionary());
  EXPECT_FALSE(sign::draw_signature_mark(document, 15, plain, sign::mark_valid, context));
  // The cache is keyed by the appearance's object number and then by status. The outer optional
  // says that the drawing was tried, the inner one is empty because it failed, so a failure is
  // remembered too.
  ASSERT_TRUE(context.appearances.at(14)[sign::mark_valid].has_value());
  EXPECT_FALSE(context.appearances.at(14)[sign::mark_valid]->has_value());
  EXPECT_EQ(*pdf::get_object(document, 15, 0)->as_dictionary()->get("AP")->as_dictionary()->get("N"),
            pdf::CosObject::reference(14, 0));
}

TEST(ValidityMarks, IconOfAnEmptyBoxDoesNotFit) {
  sign::AppearanceLayer layer;
  // The box has a height of 10 but no width, and an icon cannot be scaled into that.
  layer.x1 = 0;
  layer.y1 = 10;
  EXPECT_FALSE(sign::validity_icon_content(sign::mark_valid, layer));
}

// Each status drawn, saved as an incremental update and rendered by
// pdftoppm at 144 dpi: the widget shows the status colour, the file passes
// qpdf --check and starts with the input's bytes, and pdftotext reads the
// label.
TEST(ValidityMarks, RenderedMarksShowTheStatusColour) {
  for (const char* program : {"pdftoppm", "qpdf", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(program);
  const std::string input = fixture();
  // Indexed by status like default_labels, so the order of both must agree. The rows are the drawn
  // colours times 255: 0.8431 gives 215 in the last one.
  const std::array<std::array<int, 3>, 3> colours = {{{45, 157, 120}, {230, 134, 25}, {215, 55, 63}}};
  base_testing::TempDir dir("validity-marks");
  for (std::uint8_t status = 0; status < 3; ++status) {
    // A fresh document and context for each status keep one mark from building on another.
    pdf::CosDocument document = varnosta::pdf_testing::open_text(input);
    sign::MarkContext context;
    const auto widget = pdf::clone_dict_entries(*pdf::get_object(document, 4, 0)->as_dictionary());
    ASSERT_TRUE(sign::draw_signature_mark(document, 4, widget, status, context));
    const auto saved = pdf::save_incremental(document, pdf::SaveOptions{});
    ASSERT_TRUE(saved) << saved.error().text();
    ASSERT_TRUE(std::equal(input.begin(), input.end(), saved->begin()));
    const std::string path = (dir.path() / ("mark" + std::to_string(status) + ".pdf")).string();
    // The temporary stream is closed at the end of this statement, so the file is fully written
    // before qpdf opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    EXPECT_EQ(base_testing::run_command("qpdf --check " + base_testing::shell_quote(path)).status, 0);
    const std::string label(sign::default_labels[status]);
    EXPECT_NE(base_testing::run_command("pdftotext " + base_testing::shell_quote(path) + " -").output.find(label),
              std::string::npos);
    // pdftoppm adds the extension .ppm itself, and with -singlefile no page number, which gives
    // the name opened below.
    const std::string image = (dir.path() / ("mark" + std::to_string(status))).string();
    ASSERT_EQ(base_testing::run_command("pdftoppm -r 144 -singlefile " + base_testing::shell_quote(path) + " " +
                                        base_testing::shell_quote(image))
                  .status,
              0);
    std::ifstream ppm(image + ".ppm", std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int max = 0;
    ppm >> magic >> width >> height >> max;
    // Exactly one white space byte separates the header from the pixels, and the extraction above
    // leaves it unread. Without this the colour channels would be shifted by one.
    ppm.get();
    // Three bytes a pixel: at 144 dpi the page of 200 by 100 points is 400 by 200 pixels, or
    // 240,000 bytes.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    ppm.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    std::size_t matching = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
      bool near = true;
      // The margin of 16 in each channel allows for rounding and for softened edges, so 45 matches
      // from 29 to 61.
      for (int c = 0; c < 3; ++c) near = near && std::abs(pixels[i + c] - colours[status][c]) <= 16;
      matching += near ? 1 : 0;
    }
    EXPECT_GT(matching, 50u) << "status " << int(status);
  }
}

}  // namespace
