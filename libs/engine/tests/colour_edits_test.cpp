// Colour conversion through the batch flow: a conversion that finds nothing
// to convert is refused and leaves the document as it was; one that does is
// written, and the written file reads back grey.
#include "engine_fixtures.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace edit = varnosta::edit;

ConvertColours to_gray(PageList pages, bool images) {
  ConvertColours convert;
  convert.pages = std::move(pages);
  convert.options.convert_images = images;
  convert.options.target = edit::ColourTarget::Gray;
  return convert;
}

TEST(ColourEdits, NothingToConvertIsRefused) {
  TOLVANESK_REQUIRE_CORPUS();
  // Pages 1 to 3 of image-streams.pdf hold only CMYK images and no colour
  // operators: with images left out, nothing needs converting.
  const auto path = base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/image-streams.pdf";
  OpenedSession s = open_bytes(shared(read_file(path)));
  SessionDocument& d = s.document();
  const auto committed = d.committed_bytes;
  auto result = apply_batch_with_history(s.session, s.id, to_gray({0, 1, 2}, false));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, EngineErrorKind::Edit);
  EXPECT_EQ(result.error().text(), "nothing on those pages needed converting");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_EQ(*d.committed_bytes, *shared(read_file(path)));  // byte for byte the file
  EXPECT_TRUE(d.history.empty());
  // With images, their CMYK samples turn grey.
  EXPECT_TRUE(apply_batch_with_history(s.session, s.id, to_gray({0, 1, 2}, true)));
  EXPECT_NE(d.committed_bytes, committed);
}

TEST(ColourEdits, ConvertsAndWrites) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  b.add(stream_body("", "0.2 0.4 0.6 rg 0 0 100 100 re f"));
  OpenedSession s = open_bytes(shared(b.build()));
  SessionDocument& d = s.document();
  auto result = apply_batch_with_history(s.session, s.id, to_gray({0}, false));
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history.back().label.text, "Convert colours");
  TempDir dir;
  write_file(dir.file("out.pdf"), d.committed_bytes);
  const ToolResult trace = run_tool("mutool trace " + dir.file("out.pdf").string() + " 1");
  ASSERT_EQ(trace.status, 0) << trace.output;
  EXPECT_NE(trace.output.find("colorspace=\"DeviceGray\" color=\".363\""), std::string::npos);
  // Out of range: refused before anything changes.
  auto beyond = apply_batch_with_history(s.session, s.id, to_gray({1}, false));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(d.history.size(), 1u);
}

// Pages whose colours the conversion cannot reach are refused with what
// kept its colours, not as pages with nothing to convert; the document
// stays as it was.
TEST(ColourEdits, ColoursOutOfReachAreNoNothingToConvert) {
  const std::string shading =
      "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
      "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
  const std::string sampled_ink =
      "/ColorSpace << /CS0 [/Separation /Spot /DeviceCMYK 5 0 R] >>";
  const struct {
    std::string content;
    std::string resources;
    const char* refusal;
    const char* filter = "";
  } cases[] = {
      {"/Sh0 sh", shading, "nothing on those pages could be converted; these keep their colours: 0 images that could "
                           "not be converted, 1 shadings"},
      {"/CS0 cs 1 scn 0 0 100 100 re f", sampled_ink, "nothing on those pages could be converted; these keep their "
                                                      "colours: 0 images that could not be converted, 1 shadings"},
      {"0.5 g 0 0 100 100 re f", "", "nothing on those pages needed converting"},
      // A page drawn from a Flate stream that fails past its start: readers
      // draw what decodes, in its colours.
      {std::string("x\x9c+T0PH/\xffJ\x00\x07\x00", 12), "",
       "nothing on those pages could be converted; these keep their colours: 0 images that could not be converted, 0 "
       "shadings, patterns, inline images, inks of unknown colour or coloured Type 3 glyphs, 1 pages whose content "
       "could not be read",
       "/Filter /FlateDecode"},
      // A form whose content does not decode keeps its colours.
      {"/Fm0 Do", "/XObject << /Fm0 6 0 R >>",
       "nothing on those pages could be converted; these keep their colours: 0 images that could not be converted, 0 "
       "shadings, patterns, inline images, inks of unknown colour or coloured Type 3 glyphs, 1 forms whose content "
       "could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " + c.resources +
          " >> >>");
    b.add(stream_body(c.filter, c.content));
    b.add(stream_body("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
                      std::string("\0\0\0\0\0\xff\xff\0", 8)));
    b.add(stream_body("/Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode", "0 0 1 rg 0 0 1 1 re f"));
    OpenedSession s = open_bytes(shared(b.build()));
    SessionDocument& d = s.document();
    const auto committed = d.committed_bytes;
    auto result = apply_batch_with_history(s.session, s.id, to_gray({0}, true));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, EngineErrorKind::Edit);
    EXPECT_TRUE(result.error().text().starts_with(c.refusal)) << result.error().text();
    EXPECT_EQ(d.committed_bytes, committed);
    EXPECT_TRUE(d.history.empty());
  }
}

}  // namespace
