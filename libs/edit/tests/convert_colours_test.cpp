// Page colour conversion over pages, their forms, images and comment
// appearances, and the page streams it rewrites.
#include "edit/convert_colours.hpp"

#include "content/pages.hpp"

#include "edit/content_core.hpp"
#include "edit/page_content_streams.hpp"
#include "page_fixture.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"

#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using edit_testing::stream_object;

// Objects 1 the catalogue, 2 the page tree, 3 and 4 the two pages (their
// entries given), then the extra objects from 5 on.
pdf::CosDocument two_pages(const std::string& first, const std::string& second, const std::vector<std::string>& extra) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + first + " >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + second + " >>"};
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

const pdf::CosDictionary& dict_of(const pdf::SharedObject& object) {
  static const pdf::CosDictionary none;
  const pdf::CosDictionary* d = object ? object->dictionary_or_stream_dict() : nullptr;
  return d ? *d : none;
}

pdf::SharedObject object(const pdf::CosDocument& document, std::uint32_t number) {
  return pdf::get_object(document, number, 0);
}

std::string data_of(const pdf::CosDocument& document, const pdf::CosObject& reference) {
  const pdf::SharedObject o = pdf::resolve_object(document, reference);
  if (!o || o->as_stream() == nullptr) return "<not a stream>";
  auto decoded = pdf::decode_stream(*o->as_stream(), 1 << 20);
  return decoded ? std::string(decoded->begin(), decoded->end()) : "<undecodable>";
}

// The reference under Resources/XObject/NAME of a page object.
pdf::CosObjectId xobject_of(const pdf::CosDocument& document, std::uint32_t page, const std::string& name) {
  const pdf::CosDictionary& p = dict_of(object(document, page));
  pdf::SharedObject holder, xholder;
  const pdf::CosDictionary* resources = pdf::resolve_to_dictionary(document, p.get("Resources"), holder);
  const pdf::CosDictionary* xobjects = resources ? pdf::resolve_to_dictionary(document, resources->get("XObject"), xholder)
                                                 : nullptr;
  const pdf::CosObject* entry = xobjects ? xobjects->get(name) : nullptr;
  return entry && entry->as_reference() ? *entry->as_reference() : pdf::CosObjectId{};
}

ColourConversionOptions gray() { return {}; }

std::expected<ColourConversionCounts, EditError> convert(pdf::CosDocument& document, std::vector<std::uint64_t> pages,
                                                         ColourConversionOptions options = gray()) {
  return convert_page_colours(document, pages, options);
}

const std::string red_form = stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f");
const std::string draws_form = stream_object("", "/Fm0 Do");
const std::string resources_fm = "/Resources << /XObject << /Fm0 7 0 R >> >>";

TEST(ConvertColours, SharedFormIsCopiedForTheChosenPage) {
  // 5 and 6 the pages' contents, 7 the red form both draw.
  pdf::CosDocument document =
      two_pages("/Contents 5 0 R " + resources_fm, "/Contents 6 0 R " + resources_fm, {draws_form, draws_form, red_form});
  auto counts = convert(document, {0});
  ASSERT_TRUE(counts) << counts.error().text();
  EXPECT_EQ(*counts, (ColourConversionCounts{1, 0, 0, 1}));
  const pdf::CosObjectId copy = xobject_of(document, 3, "Fm0");
  EXPECT_NE(copy, (pdf::CosObjectId{7, 0}));
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(copy.number, 0)), "0.299 g\n0 0 10 10 re\nf\n");
  EXPECT_EQ(xobject_of(document, 4, "Fm0"), (pdf::CosObjectId{7, 0}));
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(7, 0)), "1 0 0 rg 0 0 10 10 re f");
  // Page 1's resources are its own now, written on the page.
  EXPECT_NE(dict_of(object(document, 3)).get("Resources")->as_dictionary(), nullptr);
}

TEST(ConvertColours, FormOfEveryChosenPageConvertsInPlace) {
  pdf::CosDocument document =
      two_pages("/Contents 5 0 R " + resources_fm, "/Contents 6 0 R " + resources_fm, {draws_form, draws_form, red_form});
  const pdf::CosObject resources_before = pdf::clone_object(*dict_of(object(document, 4)).get("Resources"));
  auto counts = convert(document, {0, 1});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (ColourConversionCounts{1, 0, 0, 1}));
  EXPECT_EQ(xobject_of(document, 3, "Fm0"), (pdf::CosObjectId{7, 0}));
  EXPECT_EQ(xobject_of(document, 4, "Fm0"), (pdf::CosObjectId{7, 0}));
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(7, 0)), "0.299 g\n0 0 10 10 re\nf\n");
  EXPECT_EQ(*dict_of(object(document, 4)).get("Resources"), resources_before);
}

TEST(ConvertColours, SharedContentStream) {
  const std::string red = stream_object("", "1 0 0 rg 0 0 5 5 re f");
  pdf::CosDocument document = two_pages("/Contents 5 0 R", "/Contents 5 0 R", {red});
  auto counts = convert(document, {1});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (ColourConversionCounts{1, 0, 0, 1}));
  const pdf::CosObject* second = dict_of(object(document, 4)).get("Contents");
  ASSERT_NE(second->as_reference(), nullptr);  // a single stream stays a single reference
  EXPECT_NE(second->as_reference()->number, 5u);
  EXPECT_EQ(data_of(document, *second), "0.299 g\n0 0 5 5 re\nf\n");
  EXPECT_EQ(*dict_of(object(document, 3)).get("Contents"), pdf::CosObject::reference(5, 0));
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(5, 0)), "1 0 0 rg 0 0 5 5 re f");
}

TEST(ConvertColours, FormDrawingItselfConvertsOnce) {
  const std::string self = stream_object("/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm0 6 0 R >> >>",
                                         "0 1 0 rg /Fm0 Do");
  pdf::CosDocument document = two_pages("/Contents 5 0 R /Resources << /XObject << /Fm0 6 0 R >> >>", "",
                                        {draws_form, self});
  auto counts = convert(document, {0});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (ColourConversionCounts{1, 0, 0, 1}));
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(6, 0)), "0.587 g\n/Fm0 Do\n");
}

TEST(ConvertColours, PageListedTwice) {
  const std::string red = stream_object("", "1 0 0 RG");
  pdf::CosDocument document = two_pages("/Contents 5 0 R", "", {red});
  auto counts = convert(document, {0, 0});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (ColourConversionCounts{1, 0, 0, 1}));
}

TEST(ConvertColours, PageOutOfRangeChangesNothing) {
  const std::string red = stream_object("", "1 0 0 RG");
  pdf::CosDocument document = two_pages("/Contents 5 0 R", "", {red});
  const pdf::CosDocument before = document;
  auto counts = convert(document, {0, 2});
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(), EditError::missing_page(2));
  EXPECT_EQ(*dict_of(object(document, 3)).get("Contents"), pdf::CosObject::reference(5, 0));
  EXPECT_EQ(document.objects().size(), before.objects().size());
}

TEST(ConvertColours, FormWithoutResourcesReadsNamesAsGray) {
  // The page's CS0 is CMYK; the form has no resources of its own, so its
  // CS0 is unknown there and reads as DeviceGray.
  const std::string form = stream_object("/Subtype /Form /BBox [0 0 1 1]", "/CS0 cs 1 sc");
  pdf::CosDocument document = two_pages(
      "/Contents 5 0 R /Resources << /ColorSpace << /CS0 /DeviceCMYK >> /XObject << /Fm0 6 0 R >> >>", "",
      {draws_form, form});
  ASSERT_TRUE(convert(document, {0}));
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(6, 0)), "0 g\n1 g\n");
}

TEST(ConvertColours, Images) {
  // 6 an RGB image, 7 a CMYK image, 8 a stencil mask (never converted).
  const std::string rgb = stream_object("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                        std::string("\xff\x00\x00", 3));
  const std::string cmyk = stream_object("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
                                         std::string("\x00\xff\xff\x00", 4));
  const std::string mask = stream_object("/Subtype /Image /Width 1 /Height 1 /ImageMask true /BitsPerComponent 1",
                                         std::string("\x80", 1));
  const std::string content = stream_object("", "/Im0 Do /Im1 Do /Im2 Do");
  const std::string page = "/Contents 5 0 R /Resources << /XObject << /Im0 6 0 R /Im1 7 0 R /Im2 8 0 R >> >>";
  {
    pdf::CosDocument document = two_pages(page, "", {content, rgb, cmyk, mask});
    ColourConversionOptions options = gray();
    options.convert_images = false;
    auto counts = convert(document, {0}, options);
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, (ColourConversionCounts{0, 0, 0, 0}));
  }
  pdf::CosDocument document = two_pages(page, "", {content, rgb, cmyk, mask});
  auto counts = convert(document, {0});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (ColourConversionCounts{0, 2, 0, 1}));
  const pdf::CosDictionary& image = dict_of(object(document, 6));
  EXPECT_EQ(pdf::dict_get_name(image, "ColorSpace"), "DeviceGray");
  EXPECT_EQ(xobject_of(document, 3, "Im0"), (pdf::CosObjectId{6, 0}));  // converted in place
  EXPECT_EQ(pdf::dict_get_name(dict_of(object(document, 7)), "ColorSpace"), "DeviceGray");
  // Magenta and yellow full are red, whose grey is 0.299 × 255.
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(7, 0)), std::string(1, '\x4c'));
}

// Page 1 saved and drawn by pdftoppm at 36 dpi, in colour.
std::optional<base_testing::PpmImage> colour_picture(const pdf::CosDocument& document,
                                                     const base_testing::TempDir& dir) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(bytes);
  if (!bytes) return std::nullopt;
  const std::string path = (dir.path() / "grey.pdf").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  const std::string out = (dir.path() / "grey").string();
  EXPECT_EQ(base_testing::run_command("pdftoppm -r 36 -f 1 -l 1 -singlefile " + base_testing::shell_quote(path) + " " +
                                      base_testing::shell_quote(out))
                .status,
            0);
  return base_testing::read_ppm(out + ".ppm");
}

// Images in the spaces of print files, turned grey: poppler draws no pixel
// with a chroma above 2 %.
TEST(ConvertColours, PrintImagesTurnGrey) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const auto image = [](const std::string& space, int bits, const std::string& data, const std::string& more = "") {
    return stream_object("/Subtype /Image /Width 2 /Height 2 /ColorSpace " + space + " /BitsPerComponent " +
                             std::to_string(bits) + " " + more,
                         data);
  };
  const std::string cmyk_data("\xff\x00\x00\x00\x00\xff\x00\x00\x00\x00\xff\x00\x00\x80\x80\x00", 16);
  const std::vector<std::string> objects = {
      stream_object("", "q 90 0 0 90 5 105 cm /I0 Do Q q 90 0 0 90 105 105 cm /I1 Do Q "
                        "q 90 0 0 90 5 5 cm /I2 Do Q q 90 0 0 90 105 5 cm /I3 Do Q q 40 0 0 40 80 80 cm /I4 Do Q"),
      image("/DeviceCMYK", 8, cmyk_data),
      image("[/ICCBased 13 0 R]", 8, cmyk_data),
      // Four-bit indices into a CMYK palette: cyan, magenta, yellow, red.
      image("[/Indexed /DeviceCMYK 3 <ff000000 00ff0000 0000ff00 00ffff00>]", 4, std::string("\x01\x00\x23\x00", 4)),
      image("[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>]", 8,
            std::string("\x20\x80\xc0\xff", 4)),
      image("[/DeviceN [/Cyan /Spot] /DeviceCMYK 14 0 R]", 8, std::string("\xff\x00\x00\xff\x80\x80\x10\xf0", 8)),
      stream_object("/N 4 /Alternate /DeviceCMYK", "not a profile"),
      stream_object("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 0 4 2 roll }"),
  };
  const std::string page =
      "/Contents 5 0 R /Resources << /XObject << /I0 6 0 R /I1 7 0 R /I2 8 0 R /I3 9 0 R /I4 10 0 R >> >>";
  pdf::CosDocument document = two_pages(page, "", objects);
  auto counts = convert(document, {0});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (ColourConversionCounts{0, 5, 0, 1}));
  const base_testing::TempDir dir;
  const auto picture = colour_picture(document, dir);
  ASSERT_TRUE(picture);
  int worst = 0;
  std::size_t dark = 0;
  for (std::size_t i = 0; i + 2 < picture->rgb.size(); i += 3) {
    const auto [lo, hi] = std::minmax({picture->rgb[i], picture->rgb[i + 1], picture->rgb[i + 2]});
    worst = std::max(worst, hi - lo);
    if (hi < 200) ++dark;
  }
  EXPECT_LE(worst, 5) << "a pixel keeps colour";
  EXPECT_GT(dark, picture->rgb.size() / 3 / 4) << "the images are gone";
}

// CMYK JPEGs as Photoshop writes them, with the Adobe marker and inverted
// samples under a Decode of [1 0 ...], and as stored plainly: turned grey,
// each keeps the lightness poppler drew it with.
TEST(ConvertColours, CmykJpegsKeepTheirLightness) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  base_testing::TempDir dir;
  const std::string jpeg = (dir.path() / "red.jpg").string();
  // PIL stores the inks as they are (Adobe transform 0); ImageMagick as
  // YCCK (transform 2), which was left unconverted.
  for (const std::string& maker :
       {std::string("/usr/bin/python3 -c \"import sys; from PIL import Image; Image.new('CMYK', (8, 8), (0, 255, 255, "
                    "0)).save(sys.argv[1], 'JPEG', quality=95)\" "),
        std::string("convert -size 8x8 xc:red -colorspace CMYK -quality 95 ")}) {
    SCOPED_TRACE(maker);
    const auto made = base_testing::run_command(maker + base_testing::shell_quote(jpeg));
    TOLVANESK_REQUIRE(made.status == 0, maker << " (" << made.output << ")");
    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(jpeg);
    const std::string data(bytes.begin(), bytes.end());
    const auto image = [&](const std::string& decode) {
      return stream_object("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                           "/Filter /DCTDecode " + decode,
                           data);
    };
    const std::vector<std::string> objects = {
        stream_object("", "q 100 0 0 200 0 0 cm /I0 Do Q q 100 0 0 200 100 0 cm /I1 Do Q"),
        image("/Decode [1 0 1 0 1 0 1 0]"), image("")};
    const std::string page = "/Contents 5 0 R /Resources << /XObject << /I0 6 0 R /I1 7 0 R >> >>";
    const auto lightness = [&](const pdf::CosDocument& document, const std::string& name) {
      auto saved = pdf::save_document(document, pdf::SaveOptions{});
      EXPECT_TRUE(saved);
      const std::string path = (dir.path() / (name + ".pdf")).string();
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
      const std::string out = (dir.path() / name).string();
      EXPECT_EQ(base_testing::run_command("pdftoppm -r 18 -f 1 -l 1 -singlefile " + base_testing::shell_quote(path) +
                                          " " + base_testing::shell_quote(out))
                    .status,
                0);
      const auto picture = base_testing::read_ppm(out + ".ppm");
      std::array<double, 2> sides{};
      if (!picture) return sides;
      // The middle row's pixel a quarter and three quarters across.
      const auto width = static_cast<std::size_t>(picture->width);
      const auto height = static_cast<std::size_t>(picture->height);
      for (std::size_t side = 0; side < 2; ++side) {
        const std::size_t x = width * (1 + 2 * side) / 4;
        const std::size_t at = 3 * (width * (height / 2) + x);
        sides[side] = 0.299 * picture->rgb[at] + 0.587 * picture->rgb[at + 1] + 0.114 * picture->rgb[at + 2];
      }
      return sides;
    };
    pdf::CosDocument document = two_pages(page, "", objects);
    const std::array<double, 2> before = lightness(document, "before");
    auto counts = convert(document, {0});
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->images_converted, 2u);
    const std::array<double, 2> after = lightness(document, "after");
    EXPECT_GT(before[0], 60);  // red
    EXPECT_LT(before[1], 40);  // the inverted samples read as stored: nearly black
    // poppler turns CMYK into RGB its own way; the naive turn of the
    // conversion differs by some 15 levels, a reading inverted by 60 or more.
    EXPECT_NEAR(after[0], before[0], 20);
    EXPECT_NEAR(after[1], before[1], 20);
  }
}

// The page drawn by pdftoppm in grey at 18 dpi: the PGM file's bytes.
std::vector<std::uint8_t> grey_picture(const pdf::CosDocument& document, const base_testing::TempDir& dir,
                                       const std::string& name) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(bytes);
  if (!bytes) return {};
  const std::string path = (dir.path() / (name + ".pdf")).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  const std::string out = (dir.path() / name).string();
  EXPECT_EQ(base_testing::run_command("pdftoppm -r 18 -f 1 -l 1 -gray -singlefile " + base_testing::shell_quote(path) +
                                      " " + base_testing::shell_quote(out))
                .status,
            0);
  return base_testing::read_file_bytes(out + ".pgm");
}

// The largest difference between two grey pictures of one size over their
// last 2500 samples (the part of the page the tests draw on).
int worst_difference_at_the_end(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
  EXPECT_GT(before.size(), 2500u);
  int worst = 0;
  for (std::size_t i = before.size() < 2500 ? 0 : before.size() - 2500; i < before.size(); ++i) {
    worst = std::max(worst, std::abs(int{before[i]} - int{after[i]}));
  }
  return worst;
}


// Images of 16 bits a component turned grey keep the lightness poppler
// draws them with; they were left in colour.
TEST(ConvertColours, SixteenBitImagesTurnGrey) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  std::string rgb, cmyk;
  for (int i = 0; i < 16; ++i) {
    const auto high = [](std::string& out, int v) {
      out += static_cast<char>(v >> 8);
      out += static_cast<char>(v & 0xff);
    };
    high(rgb, i * 4369), high(rgb, 65535 - i * 4000), high(rgb, 30000);
    high(cmyk, i * 4000), high(cmyk, 20000), high(cmyk, 65535 - i * 4369), high(cmyk, 5000);
  }
  const auto image = [](const std::string& space, const std::string& data, const std::string& more) {
    return stream_object("/Subtype /Image /Width 4 /Height 4 /ColorSpace " + space + " /BitsPerComponent 16 " + more,
                         data);
  };
  pdf::CosDocument document = two_pages(
      "/Contents 5 0 R /Resources << /XObject << /I0 6 0 R /I1 7 0 R /I2 8 0 R >> >>", "",
      {stream_object("", "q 100 0 0 100 0 0 cm /I0 Do Q q 100 0 0 100 100 0 cm /I1 Do Q "
                         "q 100 0 0 100 0 100 cm /I2 Do Q"),
       image("/DeviceRGB", rgb, ""), image("/DeviceCMYK", cmyk, ""), image("/DeviceRGB", rgb, "/Decode [1 0 1 0 1 0]")});
  base_testing::TempDir dir;
  const auto before = grey_picture(document, dir, "before");
  auto counts = convert(document, {0});
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->images_converted, 3u);
  EXPECT_EQ(counts->images_left_unconverted, 0u);
  const auto after = grey_picture(document, dir, "after");
  // 50 by 50 pixels after the header: the RGB images on the left half,
  // the CMYK one at the bottom right.
  ASSERT_EQ(before.size(), after.size());
  ASSERT_GE(before.size(), 2500u);
  const std::size_t header = before.size() - 2500;
  std::array<int, 2> worst{};
  for (std::size_t y = 0; y < 50; ++y) {
    for (std::size_t x = 0; x < 50; ++x) {
      const std::size_t at = header + y * 50 + x;
      int& side = worst[x < 25 ? 0 : 1];
      side = std::max(side, std::abs(int{before[at]} - int{after[at]}));
    }
  }
  EXPECT_LE(worst[0], 3);
  // poppler turns CMYK grey its own way: within some levels of the
  // conversion's naive turn, where an image left in colour or read wrong
  // differs by far more.
  EXPECT_LE(worst[1], 20);
}

// Masked images turned grey show what they showed: a stencil mask of the
// image's own is kept, and a colour key, whose ranges name values of the
// old samples, becomes the stencil mask of the pixels it masked. Both were
// left in colour.
TEST(ConvertColours, MaskedImages) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  std::string rgb;
  for (int i = 0; i < 16; ++i) rgb += {static_cast<char>(i * 16), static_cast<char>(255 - i * 12), '\x40'};
  const std::string image = "/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  const struct {
    const char* name;
    std::string mask;
    std::uint64_t converted, left;
  } cases[] = {
      {"stencil", "/Mask 7 0 R", 1, 0},
      {"colour key", "/Mask [0 64 0 255 0 255]", 1, 0},
      {"colour key of the wrong length", "/Mask [0 64 0 255]", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::CosDocument document = two_pages(
        "/Contents 5 0 R /Resources << /XObject << /I0 6 0 R >> >>", "",
        {stream_object("", "0.2 0.6 0.9 rg 0 0 200 200 re f q 200 0 0 200 0 0 cm /I0 Do Q"),
         stream_object(image + c.mask, rgb),
         stream_object("/Subtype /Image /Width 4 /Height 4 /ImageMask true /BitsPerComponent 1",
                       std::string("\x50\xa0\x50\xa0", 4))});
    base_testing::TempDir dir;
    const auto before = grey_picture(document, dir, "before");
    auto counts = convert(document, {0});
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->images_converted, c.converted);
    EXPECT_EQ(counts->images_left_unconverted, c.left);
    const pdf::CosObject* mask = dict_of(object(document, 6)).get("Mask");
    ASSERT_NE(mask, nullptr);
    if (c.converted != 0) {
      EXPECT_EQ(pdf::dict_get_name(dict_of(object(document, 6)), "ColorSpace"), "DeviceGray");
      ASSERT_NE(mask->as_reference(), nullptr);
      if (c.mask.find('[') == std::string::npos) {
        EXPECT_EQ(*mask->as_reference(), (pdf::CosObjectId{7, 0}));
      } else {
        const pdf::SharedObject stencil = pdf::resolve_object(document, *mask);
        ASSERT_TRUE(stencil && stencil->as_stream() != nullptr);
        EXPECT_NE(stencil->as_stream()->dict.get("ImageMask"), nullptr);
        // Pixels 0 to 4 have red at most 64: the first row and the first
        // pixel of the second.
        EXPECT_EQ(data_of(document, *mask).substr(0, 2), std::string("\xf0\x80", 2));
      }
    }
    const auto after = grey_picture(document, dir, "after");
    ASSERT_EQ(before.size(), after.size());
    int worst = 0;
    for (std::size_t i = 15; i < before.size(); ++i) worst = std::max(worst, std::abs(int{before[i]} - int{after[i]}));
    EXPECT_LE(worst, 3);
  }
}

TEST(ConvertColours, AnnotationAppearances) {
  // 5 the page content; 6 an appearance used by both pages' annotations,
  // 7 one used by page 1 alone; 8 and 9 page 1's annotations, 10 page 2's.
  const std::string content = stream_object("", "0 0 1 1 re f");
  const std::string shared = stream_object("/Subtype /Form /BBox [0 0 1 1]", "1 0 0 rg");
  const std::string own = stream_object("/Subtype /Form /BBox [0 0 1 1]", "0 0 1 rg");
  pdf::CosDocument document =
      two_pages("/Contents 5 0 R /Annots [8 0 R 9 0 R]", "/Annots [10 0 R]",
                {content, shared, own, "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 6 0 R >> >>",
                 "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N << /On 7 0 R >> >> >>",
                 "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 6 0 R >> >>"});
  ColourConversionOptions options = gray();
  options.convert_annotations = true;
  auto counts = convert(document, {0}, options);
  ASSERT_TRUE(counts);
  // The shared appearance is converted into a copy that page 1's annotation
  // points at; page 2's keeps the old one. It was left red, uncounted.
  EXPECT_EQ(*counts, (ColourConversionCounts{2, 0, 0, 1}));
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(6, 0)), "1 0 0 rg");
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(7, 0)), "0.114 g\n");
  const pdf::SharedObject annotation = object(document, 8);
  const pdf::CosDictionary& first = dict_of(annotation);
  ASSERT_NE(first.get("AP"), nullptr);
  ASSERT_NE(first.get("AP")->as_dictionary(), nullptr);
  const pdf::CosObject* normal = first.get("AP")->as_dictionary()->get("N");
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(normal->as_reference(), nullptr);
  EXPECT_NE(*normal->as_reference(), (pdf::CosObjectId{6, 0}));
  EXPECT_EQ(data_of(document, *normal), "0.299 g\n");
  EXPECT_EQ(data_of(document, *dict_of(object(document, 10)).get("AP")->as_dictionary()->get("N")), "1 0 0 rg");

  // An annotation that page 2 lists too keeps what it shares, counted.
  pdf::CosDocument listed_twice =
      two_pages("/Annots [6 0 R]", "/Annots [6 0 R]",
                {shared, "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 5 0 R >> >>"});
  counts = convert(listed_twice, {0}, options);
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (ColourConversionCounts{0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(data_of(listed_twice, pdf::CosObject::reference(5, 0)), "1 0 0 rg");

  // An annotation written in the page's list: its own appearance converts
  // in place; one it shares with page 2 is counted. Both were passed over.
  pdf::CosDocument written_in =
      two_pages("/Annots [<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 5 0 R /D 6 0 R >> >>]", "/Annots [7 0 R]",
                {own, shared, "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 6 0 R >> >>"});
  counts = convert(written_in, {0}, options);
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (ColourConversionCounts{1, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(data_of(written_in, pdf::CosObject::reference(5, 0)), "0.114 g\n");
  EXPECT_EQ(data_of(written_in, pdf::CosObject::reference(6, 0)), "1 0 0 rg");
}

// The colours readers draw an annotation with where they build its drawing
// themselves: a link's border, a square's border and inside, a field's
// border, background and text colour; and an appearance stream without a
// Subtype. A link's border stays RGB (poppler draws no other); what page 2
// lists too keeps its colours, counted.
TEST(ConvertColours, AnnotationsOwnColours) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  pdf::CosDocument document = two_pages(
      "/Annots [5 0 R 6 0 R 7 0 R 8 0 R]", "/Annots [8 0 R]",
      {"<< /Type /Annot /Subtype /Link /Rect [10 170 190 190] /Border [0 0 3] /C [1 0 0] >>",
       "<< /Type /Annot /Subtype /Square /Rect [10 90 90 160] /BS << /W 4 >> /C [0 0 1] /IC [1 1 0] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [100 90 190 160] /MK << /BC [0 1 0] /BG [1 0 1] >> "
       "/DA (0 0.4 0 rg /Helv 12 Tf) /AP << /N 9 0 R >> >>",
       "<< /Type /Annot /Subtype /Square /Rect [10 10 90 80] /C [1 0 0] >>",
       // An appearance without a Subtype, which readers draw all the same.
       stream_object("/BBox [0 0 90 70]", "0 0 1 rg 10 10 70 50 re f")});
  ColourConversionOptions options = gray();
  options.convert_annotations = true;
  auto counts = convert(document, {0}, options);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->annotation_colours_converted, 3u);
  EXPECT_EQ(counts->appearances_left, 1u);
  const auto numbers = [&](std::uint32_t number, const char* key, const char* inside = nullptr) {
    const pdf::CosDictionary& a = dict_of(object(document, number));
    const pdf::CosObject* holder = inside != nullptr ? a.get(inside) : nullptr;
    const pdf::CosDictionary* d = inside == nullptr ? &a : holder != nullptr ? holder->as_dictionary() : nullptr;
    return d != nullptr && d->get(key) != nullptr ? array_numbers(document, *d->get(key)) : std::vector<double>{};
  };
  EXPECT_EQ(numbers(5, "C"), (std::vector<double>{0.299, 0.299, 0.299}));
  EXPECT_EQ(numbers(6, "C"), (std::vector<double>{0.114}));
  EXPECT_EQ(numbers(6, "IC"), (std::vector<double>{0.886}));
  EXPECT_EQ(numbers(7, "BC", "MK"), (std::vector<double>{0.587}));
  EXPECT_EQ(numbers(7, "BG", "MK"), (std::vector<double>{0.413}));
  const pdf::CosObject* da = dict_of(object(document, 7)).get("DA");
  ASSERT_TRUE(da != nullptr && da->as_string() != nullptr);
  EXPECT_EQ(da->as_string()->bytes, "0.235 g /Helv 12 Tf");
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(9, 0)).find("rg"), std::string::npos);
  EXPECT_EQ(numbers(8, "C"), (std::vector<double>{1, 0, 0}));

  // Drawn by poppler, page 1 shows no colour but the square page 2 lists.
  const base_testing::TempDir dir;
  const auto picture = colour_picture(document, dir);
  ASSERT_TRUE(picture);
  std::size_t coloured = 0, dark = 0;
  for (std::size_t i = 0; i + 2 < picture->rgb.size(); i += 3) {
    const auto [lo, hi] = std::minmax({picture->rgb[i], picture->rgb[i + 1], picture->rgb[i + 2]});
    // Below the square that keeps its red (y 80 and under: rows 60 on).
    if (i / 3 / static_cast<std::size_t>(picture->width) < 55) {
      coloured += hi - lo > 3 ? 1 : 0;
      dark += hi < 200 ? 1 : 0;
    }
  }
  EXPECT_EQ(coloured, 0u);
  // The borders are drawn: the link's, the square's and the field's.
  EXPECT_GT(dark, 100u);
}

TEST(ConvertColours, DirectContentElementSkipsOnlyTheContent) {
  const std::string form = stream_object("/Subtype /Form /BBox [0 0 1 1]", "0 0 1 rg");
  pdf::CosDocument document =
      two_pages("/Contents [5 0 R 42] /Resources << /XObject << /Fm0 6 0 R >> >>", "",
                {stream_object("", "1 0 0 rg /Fm0 Do"), form});
  auto counts = convert(document, {0});
  ASSERT_TRUE(counts);
  // The page whose content was not read is told.
  EXPECT_EQ(*counts, (ColourConversionCounts{1, 0, 0, 1, 0, 1}));
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(5, 0)), "1 0 0 rg /Fm0 Do");
}

// What the conversion does not reach is counted, so that the conversion
// can say the page still shows those colours; what draws in the target
// model, or in the text's colour, is not.
TEST(ConvertColours, ColoursLeftAreCounted) {
  struct Case {
    std::string name, content, resources;
    std::vector<std::string> extra;  // objects 6 on
    std::uint64_t left;
    std::uint64_t forms_unread = 0;
  };
  const std::string shading = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType 2 "
                              "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  const std::string type3 = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                            "/CharProcs << /a 7 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
                            "/LastChar 97 /Widths [1] >>";
  const std::string red = "1 0 0 rg 0 0 5 5 re f ";
  const Case cases[] = {
      {"shading", red + "/Sh0 sh", "/Shading << /Sh0 " + shading + " >>", {}, 1},
      {"RGB inline image", red + "BI /W 1 /H 1 /CS /RGB /BPC 8 ID \xFF\x01\x01 EI", "", {}, 1},
      {"Indexed inline image over RGB", red + "BI /W 1 /H 1 /CS [/I /RGB 1 <FF0000 00FF00>] /BPC 8 ID \x01 EI", "", {}, 1},
      {"grey inline image", red + "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI", "", {}, 0},
      {"grey inline image through a resource", red + "BI /W 1 /H 1 /CS /CS0 /BPC 8 ID \x80 EI",
       "/ColorSpace << /CS0 /DeviceGray >>", {}, 0},
      {"stencil inline image", red + "BI /W 1 /H 1 /IM true /BPC 1 ID \x80 EI", "", {}, 0},
      {"coloured pattern", red + "/Pattern cs /P0 scn 0 0 5 5 re f", "/Pattern << /P0 6 0 R >>",
       {stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2 2] /XStep 2 /YStep 2 /Resources << >>",
                      "0 0 1 rg 0 0 1 1 re f")},
       1},
      {"Type 3 glyph with its own colour", red + "BT /T3 1 Tf (a) Tj ET", "/Font << /T3 6 0 R >>",
       {type3, stream_object("", "1 0 d0 0 0 1 rg 0 0 1 1 re f")}, 1},
      {"Type 3 glyph in the text's colour", red + "BT /T3 1 Tf (a) Tj ET", "/Font << /T3 6 0 R >>",
       {type3, stream_object("", "1 0 0 0 1 1 d1 0 0 1 1 re f")}, 0},
      {"ink of a sampled tint transform", red + "/CS0 cs 1 scn 0 0 5 5 re f /CS0 CS 0.5 SCN 0 0 m 5 5 l S",
       "/ColorSpace << /CS0 [/Separation /Spot /DeviceCMYK 6 0 R] >>",
       {stream_object("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
                      std::string("\0\0\0\0\0\xff\xff\0", 8))},
       2},
      {"palette over an ink of a stitching tint transform", red + "/CS0 cs 0 sc 0 0 5 5 re f",
       "/ColorSpace << /CS0 [/Indexed [/Separation /Spot /DeviceCMYK << /FunctionType 3 /Domain [0 1] /Functions "
       "[<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>] /Bounds [] /Encode [0 1] >>] 0 <ff>] >>",
       {},
       1},
      {"form that does not decode", red + "/Fm0 Do", "/XObject << /Fm0 6 0 R >>",
       {stream_object("/Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode", "0 0 1 rg 0 0 1 1 re f")},
       0, 1},
      {"shading in a form", red + "/Fm0 Do", "/XObject << /Fm0 6 0 R >>",
       {stream_object("/Subtype /Form /BBox [0 0 1 1] /Resources << /Shading << /Sh0 " + shading + " >> >>",
                      "/Sh0 sh")},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra = {stream_object("", c.content)};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    pdf::CosDocument document = two_pages("/Contents 5 0 R /Resources << " + c.resources + " >>", "", extra);
    auto counts = convert(document, {0});
    ASSERT_TRUE(counts) << counts.error().text();
    EXPECT_GE(counts->operators_rewritten, 1u);
    EXPECT_EQ(counts->colours_left, c.left);
    EXPECT_EQ(counts->forms_unread, c.forms_unread);
    // What keeps its colours keeps the operators that select it.
    const std::string written = data_of(document, *dict_of(object(document, 3)).get("Contents"));
    if (c.content.find("/CS0 cs") != std::string::npos) {
      EXPECT_NE(written.find("/CS0 cs"), std::string::npos) << written;
    }
  }
}

// A calculator has no loops, but a stream of many operators, or an image
// of 16 bits (a colour for each of 65536 values), times a long program is
// more work than a conversion spends: such an ink is left as it is and
// counted, and the same program in a short stream or an 8-bit image is run.
TEST(ConvertColours, CalculatorsWithinTheirShareOfWork) {
  std::string program = "{";
  for (int i = 0; i < 2500; ++i) program += " dup pop";
  program += " 0 exch dup 0 }";
  const std::string ink = stream_object("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", program);
  std::string many;
  for (int i = 0; i < 60000; ++i) many += "n ";
  const auto image = [](int bits) {
    return stream_object("/Subtype /Image /Width 2 /Height 2 /ColorSpace [/Separation /Red /DeviceCMYK 6 0 R] "
                         "/BitsPerComponent " + std::to_string(bits),
                         std::string(static_cast<std::size_t>(bits / 2), '\x80'));
  };
  const struct {
    const char* name;
    std::string content;
    int bits;
    std::uint64_t operators, images, colours_left, images_left;
  } cases[] = {
      {"a short stream and an 8-bit image", "/CS0 cs 1 scn 0 0 1 1 re f /Im0 Do", 8, 2, 1, 0, 0},
      {"a stream of 60000 operators", "/CS0 cs 1 scn 0 0 1 1 re f /Im0 Do " + many, 8, 0, 1, 1, 0},
      {"a 16-bit image", "/Im0 Do", 16, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::CosDocument document = two_pages(
        "/Contents 5 0 R /Resources << /ColorSpace << /CS0 [/Separation /Red /DeviceCMYK 6 0 R] >> "
        "/XObject << /Im0 7 0 R >> >>",
        "", {stream_object("", c.content), ink, image(c.bits)});
    auto counts = convert(document, {0});
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->operators_rewritten, c.operators);
    EXPECT_EQ(counts->images_converted, c.images);
    EXPECT_EQ(counts->colours_left, c.colours_left);
    EXPECT_EQ(counts->images_left_unconverted, c.images_left);
  }
}

// Spot colours turned grey keep the lightness poppler draws them with in
// grey (the last row of the picture crosses both colours):
// inks whose tint transform is exponential or a calculator are converted,
// one whose transform is sampled is left as it is (it used to become the
// grey of its tint, so a full red printed black).
TEST(ConvertColours, SpotColoursKeepTheirLightness) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const std::string content = "/CS0 cs 1 scn 0 0 100 200 re f 0.4 scn 100 0 100 200 re f";
  const struct {
    const char* name;
    std::string space;
    std::string content;
    std::vector<std::string> extra;  // objects 6 on
    std::uint64_t left;
  } cases[] = {
      {"exponential", "[/Separation /Red /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] "
                      "/N 1 >>]",
       content, {}, 0},
      {"calculator", "[/Separation /Red /DeviceCMYK 6 0 R]", content,
       {stream_object("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 exch dup 0 }")}, 0},
      {"calculator of two inks", "[/DeviceN [/Red /Green] /DeviceCMYK 6 0 R]",
       "/CS0 cs 1 0.2 scn 0 0 100 200 re f 0 0.7 scn 100 0 100 200 re f",
       {stream_object("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ exch 2 copy add 0 }")}, 0},
      {"sampled", "[/Separation /Red /DeviceCMYK 6 0 R]", content,
       {stream_object("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
                      std::string("\0\0\0\0\0\xff\xff\0", 8))},
       1},
  };
  base_testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra = {stream_object("", c.content)};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    pdf::CosDocument document =
        two_pages("/Contents 5 0 R /Resources << /ColorSpace << /CS0 " + c.space + " >> >>", "", extra);
    const auto before = grey_picture(document, dir, "before");
    auto counts = convert(document, {0});
    ASSERT_TRUE(counts || c.left != 0) << counts.error().text();
    if (counts) EXPECT_EQ(counts->colours_left, c.left);
    const auto after = grey_picture(document, dir, "after");
    // The pictures in poppler's grey: same header, then one byte a pixel.
    ASSERT_EQ(before.size(), after.size());
    ASSERT_GT(before.size(), 200u);
    int worst = 0;
    for (std::size_t i = before.size() - 100; i < before.size(); ++i) {
      worst = std::max(worst, std::abs(int{before[i]} - int{after[i]}));
    }
    EXPECT_LE(worst, 3);
  }
}

// A JPEG under Flate ([/FlateDecode /DCTDecode], as some writers squeeze
// it again) is a JPEG like any other: turned grey with the lightness poppler
// draws it with. It was left in colour and counted as left.
TEST(ConvertColours, JpegsUnderAnotherFilterTurnGrey) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  base_testing::TempDir dir;
  const std::string file = (dir.path() / "squeezed").string();
  const auto made = base_testing::run_command(
      "/usr/bin/python3 -c \"import io, sys, zlib; from PIL import Image; b = io.BytesIO(); "
      "Image.new('RGB', (8, 8), (200, 40, 90)).save(b, 'JPEG', quality=95); "
      "open(sys.argv[1], 'wb').write(zlib.compress(b.getvalue()))\" " +
      base_testing::shell_quote(file));
  TOLVANESK_REQUIRE(made.status == 0, "Pillow (" << made.output << ")");
  const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(file);
  const std::string data(bytes.begin(), bytes.end());
  const auto image = [&](const std::string& filters) {
    return stream_object("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 " + filters,
                         data);
  };
  pdf::CosDocument document = two_pages(
      "/Contents 5 0 R /Resources << /XObject << /I0 6 0 R /I1 7 0 R >> >>", "",
      {stream_object("", "q 100 0 0 200 0 0 cm /I0 Do Q q 100 0 0 200 100 0 cm /I1 Do Q"),
       image("/Filter [/FlateDecode /DCTDecode]"),
       image("/Filter [/Fl /DCT] /DecodeParms [null << /ColorTransform 1 >>]")});
  const auto before = grey_picture(document, dir, "before");
  auto counts = convert(document, {0});
  ASSERT_TRUE(counts) << counts.error().text();
  EXPECT_EQ(counts->images_converted, 2u);
  EXPECT_EQ(counts->images_left_unconverted, 0u);
  for (const char* name : {"I0", "I1"}) {
    const pdf::CosObjectId id = xobject_of(document, 3, name);
    EXPECT_EQ(pdf::dict_get_name(dict_of(object(document, id.number)), "ColorSpace"),
              std::optional<std::string_view>("DeviceGray"))
        << name;
  }
  const auto after = grey_picture(document, dir, "after");
  ASSERT_EQ(before.size(), after.size());
  const int worst = worst_difference_at_the_end(before, after);
  EXPECT_LE(worst, 4);
}

// CalRGB colours are calibrated, not device values: one of Gamma 1.8 at
// half is lighter than device grey, and poppler draws it so. Fills,
// pictures and an ink drawn in CalRGB keep their lightness when turned
// grey; they were read as plain RGB, some 19 levels darker. Lab colours
// under a white other than sRGB's are adapted to it, as poppler and the
// renderer draw them; they were taken as if their white were sRGB's.
TEST(ConvertColours, CalibratedColoursKeepTheirLightness) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const std::string cal_rgb =
      "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 1.8 1.8] /Matrix [0.4497 0.2446 0.0252 0.3163 0.672 "
      "0.1412 0.1845 0.0833 0.9227] >>]";
  const std::string pixels("\x80\x80\x80\x40\xa0\x60\xc0\x20\x80\x10\x90\xf0", 12);
  struct Case {
    std::string name;
    std::string content;
    std::string resources;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases = {
      {"a fill", "/CS0 cs 0.5 0.5 0.5 sc 0 0 200 200 re f", "/ColorSpace << /CS0 " + cal_rgb + " >>", {}},
      {"a picture", "q 200 0 0 200 0 0 cm /I0 Do Q", "/XObject << /I0 6 0 R >>",
       {stream_object("/Subtype /Image /Width 2 /Height 2 /ColorSpace " + cal_rgb + " /BitsPerComponent 8", pixels)}},
      {"an ink's alternate", "/CS0 cs 0.5 scn 0 0 200 200 re f",
       "/ColorSpace << /CS0 [/Separation /Spot " + cal_rgb +
           " << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] /N 1 >>] >>",
       {}},
      {"Lab under a D50 white", "/CS0 cs 50 60 -40 sc 0 0 100 200 re f /CS0 cs 80 -50 70 sc 100 0 100 200 re f",
       "/ColorSpace << /CS0 [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>] >>", {}},
  };
  base_testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra = {stream_object("", c.content)};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    pdf::CosDocument document = two_pages("/Contents 5 0 R /Resources << " + c.resources + " >>", "", extra);
    const auto before = grey_picture(document, dir, "before");
    auto counts = convert(document, {0});
    ASSERT_TRUE(counts) << counts.error().text();
    const auto after = grey_picture(document, dir, "after");
    ASSERT_EQ(before.size(), after.size());
    const int worst = worst_difference_at_the_end(before, after);
    EXPECT_LE(worst, 3);
  }
}

// Device colours drawn under a DefaultGray, DefaultRGB or DefaultCMYK mean
// that space: converted, they keep the lightness poppler draws them with.
// They were taken as plain device colours.
TEST(ConvertColours, DeviceColoursMeanTheirDefaultSpace) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const std::string cal_rgb =
      "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.6 2.6 2.6] /Matrix [0.4497 0.2446 0.0252 0.3163 0.672 "
      "0.1412 0.1845 0.0833 0.9227] >>]";
  const std::string cal_gray = "[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 1.8 >>]";
  const std::string fills = "0 0 100 200 re f 100 0 100 200 re f";
  struct Case {
    std::string name;
    std::string content;
    std::string spaces;
    ColourTarget target;
    // The renderer here tells CalGray a few levels lighter than poppler.
    int tolerance = 3;
    std::string resources;  // besides the colour spaces
    std::vector<std::string> extra;  // objects 6 on
  };
  const std::string pixels("\x80\x80\x80\x40\xa0\x60\xc0\x20\x80\x10\x90\xf0", 12);
  const std::vector<Case> cases = {
      {"rg under a DefaultRGB", "0.5 0.2 0.8 rg 0 0 100 200 re f 0.9 0.7 0.1 rg 100 0 100 200 re f",
       "/DefaultRGB " + cal_rgb, ColourTarget::Gray},
      {"DeviceRGB selected, by name and through a resource",
       "/DeviceRGB cs 0.5 0.2 0.8 sc 0 0 100 200 re f /CS1 cs 0.9 0.7 0.1 sc 100 0 100 200 re f",
       "/DefaultRGB " + cal_rgb + " /CS1 /DeviceRGB", ColourTarget::Gray},
      {"g and G under a DefaultGray", "0.5 g 0.2 G 20 w 0 0 100 200 re b 0.25 g 100 0 100 200 re f",
       "/DefaultGray " + cal_gray, ColourTarget::Rgb, 8},
      {"an RGB picture under a DefaultRGB", "q 200 0 0 200 0 0 cm /I0 Do Q", "/DefaultRGB " + cal_rgb,
       ColourTarget::Gray, 3, "/XObject << /I0 6 0 R >>",
       {stream_object("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", pixels)}},
  };
  base_testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = [&](const std::string& spaces) {
      std::vector<std::string> extra = {stream_object("", c.content)};
      extra.insert(extra.end(), c.extra.begin(), c.extra.end());
      return two_pages("/Contents 5 0 R /Resources << /ColorSpace << " + spaces + " >> " + c.resources + " >>", "",
                       extra);
    };
    pdf::CosDocument document = page(c.spaces);
    const auto before = grey_picture(document, dir, "before");
    // The default makes a difference poppler shows.
    pdf::CosDocument plain = page("");
    ASSERT_NE(before, grey_picture(plain, dir, "plain"));
    ColourConversionOptions options;
    options.target = c.target;
    auto counts = convert(document, {0}, options);
    ASSERT_TRUE(counts) << counts.error().text();
    EXPECT_GT(counts->operators_rewritten + counts->images_converted, 0u);
    const auto after = grey_picture(document, dir, "after");
    ASSERT_EQ(before.size(), after.size());
    const int worst = worst_difference_at_the_end(before, after);
    EXPECT_LE(worst, c.tolerance) << data_of(document, *dict_of(object(document, 3)).get("Contents"));
  }
}

// A page's content streams are one content cut between tokens: operands
// that end one stream belong to the operator that begins the next. Read
// stream by stream, "1 0 0 | rg" lost its operands and turned black while
// the first stream kept its colours, and a stream the reader can't read
// through kept its colours uncounted.
TEST(ConvertColours, PageContentCutBetweenStreams) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  struct Case {
    std::string name;
    std::vector<std::string> streams;
    std::uint64_t rewritten, left;
  };
  const std::vector<Case> cases = {
      {"operands before the cut",
       {"0.5 0.2 0.8 rg 0 0 100 200 re f 1 0 0", "rg 100 0 100 200 re f"}, 2, 0},
      {"a colour kept across the cut", {"q 0 0 1 rg", "0 0 100 200 re f Q 0 1 0 rg 100 0 100 200 re f"}, 2, 0},
      {"a stream that does not read through", {"0.5 0.2 0.8 rg 0 0 100 200 re f 1 0 0 rg 100 0 100 200 re f 7"}, 0, 2},
      // Read whole, the stray number is one operand too many, and readers
      // take an operator's last operands.
      {"a stray operand at a stream's end", {"0.5 0.2 0.8 rg 0 0 100 200 re f 7", "1 0 0 rg 100 0 100 200 re f"}, 2, 0},
      {"a damaged stream after a sound one", {"1 0 0 rg 100 0 100 200 re f", "0.5 0.2 0.8 rg 0 0 100 200 re f 7"}, 1, 1},
      {"operands too many", {"0.5 0.2 0.8 rg 0 0 100 200 re f 0.2 1 0 0 rg 100 0 100 200 re f"}, 2, 0},
  };
  base_testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string contents;
    std::vector<std::string> extra;
    for (std::size_t i = 0; i < c.streams.size(); ++i) {
      contents += std::to_string(5 + i) + " 0 R ";
      extra.push_back(stream_object("", c.streams[i]));
    }
    pdf::CosDocument document = two_pages("/Contents [" + contents + "]", "", extra);
    const auto before = grey_picture(document, dir, "before");
    auto counts = convert(document, {0});
    ASSERT_TRUE(counts) << counts.error().text();
    EXPECT_EQ(counts->operators_rewritten, c.rewritten);
    EXPECT_EQ(counts->colours_left, c.left);
    const auto after = grey_picture(document, dir, "after");
    ASSERT_EQ(before.size(), after.size());
    const int worst = worst_difference_at_the_end(before, after);
    EXPECT_LE(worst, 3);
  }
}

TEST(PageContentStreams, ReadAndWrite) {
  // Contents 5 names the array [6 0 R 7 0 R]; 7 carries a predictor and DL.
  const std::string first = stream_object("", "0 g");
  const std::string second = stream_object("/DecodeParms << /Predictor 1 >> /DL 3", "1 g");
  pdf::CosDocument document = two_pages("/Contents 5 0 R", "", {"[6 0 R 7 0 R]", first, second});
  auto page = page_for_edit(document, 0);
  ASSERT_TRUE(page);
  const auto streams = read_page_content_streams(document, page->dictionary);
  ASSERT_TRUE(streams);
  ASSERT_EQ(streams->data.size(), 2u);
  EXPECT_EQ(std::string(streams->data[1].begin(), streams->data[1].end()), "1 g");
  const std::string replaced = "0.5 g\n";
  const std::vector<std::optional<pdf::ByteBuffer>> data = {std::nullopt,
                                                            pdf::ByteBuffer(replaced.begin(), replaced.end())};
  auto written = write_page_content_streams(document, *streams, page->id, data);
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written);
  const pdf::CosObject* contents = dict_of(object(document, 3)).get("Contents");
  ASSERT_NE(contents->as_array(), nullptr);
  ASSERT_EQ(contents->as_array()->size(), 2u);
  EXPECT_EQ((*contents->as_array())[0], pdf::CosObject::reference(6, 0));
  const pdf::CosObject& added = (*contents->as_array())[1];
  EXPECT_EQ(data_of(document, added), replaced);
  const pdf::CosDictionary& dict = dict_of(pdf::resolve_object(document, added));
  EXPECT_EQ(dict.get("DecodeParms"), nullptr);
  EXPECT_EQ(dict.get("DL"), nullptr);
  EXPECT_EQ(pdf::dict_get_name(dict, "Filter"), "FlateDecode");
  // The array object and the old stream are left as they were.
  EXPECT_EQ(object(document, 5)->as_array()->size(), 2u);
  EXPECT_EQ(data_of(document, pdf::CosObject::reference(7, 0)), "1 g");
}

TEST(PageContentStreams, PagesNotOffered) {
  struct Case {
    const char* contents;
    bool offered;
    std::size_t streams;
  };
  const Case cases[] = {
      {"", true, 0},                // no Contents
      {"/Contents 5 0 R", true, 1},
      {"/Contents [5 0 R 6 0 R]", false, 0},  // 6 is not a stream
      {"/Contents [5 0 R 42]", false, 0},
      {"/Contents 7 0 R", false, 0},  // undecodable
      {"/Contents 9 0 R", false, 0},  // missing
  };
  for (const Case& c : cases) {
    pdf::CosDocument document =
        two_pages(c.contents, "", {stream_object("", "0 g"), "<< >>", stream_object("/Filter /FlateDecode", "junk")});
    auto page = page_for_edit(document, 0);
    ASSERT_TRUE(page);
    const auto streams = read_page_content_streams(document, page->dictionary);
    EXPECT_EQ(streams.has_value(), c.offered) << c.contents;
    if (streams) {
      EXPECT_EQ(streams->data.size(), c.streams) << c.contents;
    }
    if (streams) {
      auto written = write_page_content_streams(document, *streams, page->id, {});
      ASSERT_TRUE(written);
      EXPECT_FALSE(*written);
    }
  }
}

}  // namespace
}  // namespace varnosta::edit

namespace varnosta::edit {
namespace {

// A page tree that declares no pages over its one page, and a trailer that
// carries an array of 20 arrays of 20,000 nulls each, the shape of qpdf's
// many-nulls test file. Conversion reads the page all the same and keeps
// the trailer's array, null for null, through a save.
TEST(ConvertColours, PageUnderACountOfNoneAndATrailerOfNulls) {
  std::string nulls = "[";
  for (int i = 0; i < 20; ++i) {
    nulls += "[";
    for (int j = 0; j < 20000; ++j) nulls += "null ";
    nulls += "]";
  }
  nulls += "]";
  const auto file = [&](const std::string& page) {
    return pdf_testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 0 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page + " >>", nulls,
                                  stream_object("", "0.2 0.4 0.6 rg 0 0 10 10 re f")},
                                 "/Nulls 4 0 R");
  };

  // Nothing to convert: the counts say so and no object changes.
  pdf::CosDocument empty = pdf_testing::open_text(file(""));
  const pdf::CosDocument before = empty;
  auto none = convert(empty, {0});
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_EQ(*none, (ColourConversionCounts{}));
  EXPECT_EQ(empty.objects().size(), before.objects().size());
  EXPECT_EQ(*dict_of(object(empty, 3)).get("MediaBox"), *dict_of(object(before, 3)).get("MediaBox"));
  EXPECT_EQ(dict_of(object(empty, 3)).get("Contents"), nullptr);

  pdf::CosDocument document = pdf_testing::open_text(file("/Contents 5 0 R"));
  auto counts = convert(document, {0});
  ASSERT_TRUE(counts) << counts.error().text();
  EXPECT_EQ(*counts, (ColourConversionCounts{1, 0, 0, 1}));
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  ASSERT_TRUE(saved) << saved.error().text();
  const pdf::CosDocument reopened = pdf_testing::open_text(std::string(saved->begin(), saved->end()));
  const auto pages = content::list_page_ids(reopened);
  ASSERT_EQ(pages.size(), 1u);
  const pdf::CosDictionary& page = dict_of(pdf::get_object(reopened, pages[0].number, pages[0].generation));
  ASSERT_NE(page.get("Contents"), nullptr);
  EXPECT_EQ(data_of(reopened, *page.get("Contents")), "0.363 g\n0 0 10 10 re\nf\n");
  const pdf::CosObject* kept = reopened.trailer().get("Nulls");
  ASSERT_NE(kept, nullptr);
  const pdf::SharedObject array = pdf::resolve_object(reopened, *kept);
  ASSERT_TRUE(array && array->as_array());
  ASSERT_EQ(array->as_array()->size(), 20u);
  for (const pdf::CosObject& inner : *array->as_array()) {
    ASSERT_NE(inner.as_array(), nullptr);
    EXPECT_EQ(inner.as_array()->size(), 20000u);
    EXPECT_TRUE(std::all_of(inner.as_array()->begin(), inner.as_array()->end(),
                            [](const pdf::CosObject& o) { return o.is_null(); }));
  }
}

}  // namespace
}  // namespace varnosta::edit
