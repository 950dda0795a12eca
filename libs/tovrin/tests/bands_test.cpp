// Pages drawn in bands of rows on a pool of threads against the same
// pages drawn whole: byte for byte, and drawn whole again where a band
// could differ or a band meets a limit.
#include "render_support.hpp"

#include "tovrin-interpret/image.hpp"

#include <base_testing/require.hpp>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <zlib.h>

namespace tovrin {
namespace {

const std::string helvetica = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// An RGB image of w × h samples in hexadecimal: a gradient with a bright
// diagonal, so that resampling shows in every pixel.
std::string hex_image(int w, int h, int components) {
  std::string out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < components; ++c) {
        const int v = x == y ? 255 : (x * 37 + y * 23 + c * 91) % 256;
        out += fmt::format("{:02x}", v);
      }
    }
  }
  return out + ">";
}

std::string image_object(int w, int h, const std::string& space, const std::string& extra = "") {
  const int components = space == "/DeviceRGB" ? 3 : 1;
  return testing::stream_object(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} "
                                            "/BitsPerComponent 8 /Filter /ASCIIHexDecode {}",
                                            w, h, space, extra),
                                hex_image(w, h, components));
}

std::string form_object(const std::string& entries, const std::string& content) {
  return testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + entries, content);
}

const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 90 100] /Extend [true true] "
                          "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.2 0] /C1 [0 0.3 1] /N 1 >> >>";
const std::string radial = "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [40 45 3 55 50 45] /Extend [false true] "
                           "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0.4 0 0.6] /N 2 >> >>";

// A w × h RGB image of a gradient, compressed: long enough to decode that
// bands asking for it at once meet while it is decoded.
std::string large_image_object(int w, int h) {
  std::vector<std::uint8_t> samples(std::size_t(w) * h * 3);
  for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<std::uint8_t>((k * 7 + k / 3000) & 0xFF);
  uLongf size = compressBound(static_cast<uLong>(samples.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, samples.data(), static_cast<uLong>(samples.size()), 1),
            Z_OK);
  packed.resize(size);
  return testing::stream_object(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                                            "/BitsPerComponent 8 /Filter /FlateDecode",
                                            w, h),
                                packed);
}

struct Fixture {
  const char* name;
  std::string pdf;
  // Whether the page can be drawn band by band (else it is drawn whole).
  bool banded = true;
  std::optional<std::uint64_t> memory_budget;
};

std::vector<Fixture> fixtures() {
  using testing::one_page_text;
  std::vector<Fixture> out;
  out.push_back({"text",
                 one_page_text("BT /F1 17 Tf 4 80 Td (Band edges cross glyphs) Tj 0 -13.37 Td (AVWgjpq|{}) Tj "
                               "1 Tr 0.4 w 0 -19.1 Td (Outlined) Tj 2 Tr 0 -17 Td (Both ways) Tj ET "
                               "q 0.70711 0.70711 -0.70711 0.70711 55 4 cm BT /F1 21.3 Tf 0 0 Td (Turned) Tj ET Q",
                               "<< " + helvetica + " >>")});
  out.push_back({"paths and clips",
                 one_page_text("0.2 0.4 0.8 rg 10 10 m 90 30 40 95 15 60 c h f "
                               "0 0.6 0 rg 10 10 80 80 re 30.3 30.7 39.1 40.2 re f* "
                               "1 0 0 RG 3.3 w 1 J 1 j [4 3] 0.5 d 5 5 m 95 95 l 95 5 l S "
                               "q 50 50 m 80 50 l 80 80 50 80 50 50 c h W n 0.9 0.5 0 rg 0 0 100 100 re f Q "
                               "0 G 0.1 w 0 0 m 100 99.77 l S")});
  out.push_back({"images",
                 one_page_text("q 70 0 0 70 15 15 cm /Im1 Do Q q 40 25 -25 40 60 10 cm /Im2 Do Q "
                               "q 0 0.5 0 rg 33.3 0 0 41.7 4 50 cm /Im3 Do Q",
                               "<< /XObject << /Im1 5 0 R /Im2 6 0 R /Im3 7 0 R >> >>",
                               {{5, image_object(16, 16, "/DeviceRGB")},
                                {6, image_object(24, 9, "/DeviceRGB", "/Interpolate true")},
                                {7, testing::stream_object("/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                                           "/ImageMask true /Filter /ASCIIHexDecode",
                                                           "ff81bda5a5bd81ff>")}})});
  out.push_back({"large image",
                 one_page_text("q 96 0 0 96 2 2 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                               {{5, large_image_object(1600, 1600)}})});
  out.push_back({"image with a soft mask",
                 one_page_text("0.9 0.9 0.2 rg 0 0 100 100 re f q 80 0 10 70 8 12 cm /Im1 Do Q",
                               "<< /XObject << /Im1 5 0 R >> >>",
                               {{5, image_object(12, 12, "/DeviceRGB", "/SMask 6 0 R")},
                                {6, image_object(9, 9, "/DeviceGray")}})});
  out.push_back({"luminosity soft mask",
                 one_page_text("/GS1 gs 0 0 1 rg 0 0 100 100 re f",
                               "<< /ExtGState << /GS1 << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
                               {{5, form_object("/Group << /S /Transparency /CS /DeviceRGB >> /Resources << "
                                                "/Shading << /Sh1 " + radial + " >> >>",
                                                "/Sh1 sh")}})});
  out.push_back({"transparency group with blending",
                 one_page_text("0 0.7 0.3 rg 0 40 100 20 re f /GS2 gs /Fm1 Do",
                               "<< /ExtGState << /GS2 << /ca 0.6 /CA 0.6 /BM /Multiply >> >> /XObject << /Fm1 5 0 R >> >>",
                               {{5, form_object("/Group << /S /Transparency /I true >> /Resources << /ExtGState << "
                                                "/D << /BM /Difference >> >> >>",
                                                "1 0 0 rg 10 10 60 60 re f /D gs 0 0 1 rg 30 30 60 60 re f")}})});
  out.push_back({"tiling pattern",
                 one_page_text("/Pattern cs /P1 scn 5 5 90 90 re f", "<< /Pattern << /P1 5 0 R >> >>",
                               {{5, testing::stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                                                           "/XStep 10 /YStep 10 /Resources << >> "
                                                           "/Matrix [0.8 0.6 -0.6 0.8 3 7]",
                                                           "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f")}})});
  out.push_back({"shadings",
                 one_page_text("q 0 0 100 50 re W n /Sh1 sh Q q 10 50 80 45 re W n /Sh2 sh Q "
                               "/Pattern cs /P1 scn 60 5 35 90 re f",
                               "<< /Shading << /Sh1 " + axial + " /Sh2 " + radial + " >> /Pattern << /P1 << "
                               "/PatternType 2 /Shading " + axial + " /Matrix [0.5 0.2 -0.2 0.5 40 10] >> >> >>")});
  // A knockout group's passes are laid out over its clip, which a band
  // cuts: the page is drawn whole.
  out.push_back({"knockout group",
                 one_page_text("/Fm1 Do", "<< /XObject << /Fm1 5 0 R >> >>",
                               {{5, form_object("/Group << /S /Transparency /K true >> /Resources << /ExtGState << "
                                                "/A << /ca 0.5 >> >> >>",
                                                "/A gs 1 0 0 rg 10 10 60 60 re f 0 0 1 rg 30 30 60 60 re f")}}),
                 false});
  // The page's off-screen bytes are shared out among the bands: a group
  // a band cannot hold under its share sends the page to one thread.
  out.push_back({"group past a band's share of the budget",
                 one_page_text("/GS2 gs /Fm1 Do",
                               "<< /ExtGState << /GS2 << /ca 0.6 >> >> /XObject << /Fm1 5 0 R >> >>",
                               {{5, form_object("/Group << /S /Transparency /I true >>",
                                                "1 0 0 rg 10 10 60 60 re f 0 0 1 rg 30 30 60 60 re f")}}),
                 false, 120000});
  return out;
}

RenderContextParts banded_parts(std::size_t bands) {
  RenderContextParts parts = render_context_parts_new();
  parts.bands = page_bands_new(PageBandSettings{3, bands, 0});
  return parts;
}

// Draws the page whole and in `bands` bands and compares them.
void expect_bands_match(const syntax::SyntaxPage& page, float scale, std::size_t bands, bool banded,
                        std::optional<std::uint64_t> budget) {
  PageRenderSettings render;
  render.scale_x = render.scale_y = scale;
  render.memory_budget = budget;
  RenderContextParts whole_parts = render_context_parts_new();
  const testing::Rendered whole = testing::render_page(page, render, {}, &whole_parts);
  ASSERT_FALSE(whole.error) << *whole.error;
  EXPECT_EQ(whole_parts.stats.bands, 1u);
  RenderContextParts parts = banded_parts(bands);
  // The buffer given is all zero; a page whose bands are abandoned is
  // drawn whole over what they left, which is cleared first.
  render.pixels_cleared = true;
  const testing::Rendered split = testing::render_page(page, render, {}, &parts);
  ASSERT_FALSE(split.error) << *split.error;
  ASSERT_EQ(split.rgba.size(), whole.rgba.size());
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t k = whole.rgba.size(); k-- > 0;) {
    if (split.rgba[k] != whole.rgba[k]) {
      ++differing;
      first = k;
    }
  }
  EXPECT_EQ(differing, 0u) << "first at pixel (" << first / 4 % whole.width << ", " << first / 4 / whole.width
                           << ") of " << whole.width << " x " << whole.height;
  EXPECT_EQ(split.warnings, whole.warnings);
  if (banded) {
    EXPECT_EQ(parts.stats.bands, bands);
    EXPECT_FALSE(parts.stats.bands_abandoned);
    // Bands asking for an image at once share one decode of it.
    EXPECT_EQ(parts.caches->images->misses, whole_parts.caches->images->misses);
  } else {
    EXPECT_EQ(parts.stats.bands, 1u);
    EXPECT_TRUE(parts.stats.bands_abandoned);
  }
  // Something was drawn: a blank page would match trivially.
  std::size_t inked = 0;
  for (std::size_t k = 3; k < whole.rgba.size(); k += 4) inked += whole.rgba[k] != 0 ? 1 : 0;
  EXPECT_GT(inked, whole.rgba.size() / 4 / 20);
}

TEST(PageBands, FixturesMatchThePageDrawnWhole) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    const syntax::SyntaxDocument doc = syntax::testing::open_text(f.pdf);
    ASSERT_EQ(doc.pages.size(), 1u);
    // 213 × 213 pixels in 7 bands of 31 rows (the last of 27): every
    // fixture crosses several band edges off the pixel grid of its paths.
    expect_bands_match(doc.pages[0], 2.13F, 7, f.banded, f.memory_budget);
  }
}

TEST(PageBands, CorpusPagesMatchThePageDrawnWhole) {
  TOLVANESK_REQUIRE_CORPUS();
  struct Case {
    const char* path;
    std::size_t page;
  };
  // A picture and text, shaded vector art, rotated Arabic text, images
  // with soft masks, annotations drawn over the page.
  for (const Case c : {Case{"pypdf/003-pdflatex-image/pdflatex-image.pdf", 1},
                       Case{"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 3},
                       Case{"pypdf/015-arabic/habibi-rotated.pdf", 1},
                       Case{"pypdf/011-google-doc-document/google-doc-document.pdf", 1},
                       Case{"pypdf/022-pdfkit/pdfkit.pdf", 1},
                       Case{"pypdf/024-annotations/annotated_pdf.pdf", 1}}) {
    SCOPED_TRACE(c.path);
    const auto bytes = base_testing::read_file_bytes(base_testing::corpus_dir() / c.path);
    auto doc = syntax::syntax_pdf_open(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), {});
    ASSERT_TRUE(doc);
    ASSERT_GE(doc->pages.size(), c.page);
    expect_bands_match(doc->pages[c.page - 1], 1.25F, 5, true, std::nullopt);
  }
}

}  // namespace
}  // namespace tovrin
