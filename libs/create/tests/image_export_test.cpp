/*
 * Checks the export of one image, named by its object number, against what outside tools make of
 * the same PDF. The PDFs are built as text in memory, so that their object numbers are known
 * beforehand; one copy goes to a file for pdfimages or mutool, and the same text is opened
 * directly for extract_image_by_id. Results in PNG are decoded to RGBA and compared pixel by
 * pixel, while a JPEG that is passed through is compared by its bytes. The remaining tests pin the
 * refusal messages and the arithmetic of resample_mask without outside tools.
 */
#include "create/image_export.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "image-codecs/convert_image.hpp"
#include "image-codecs/decode_image.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <map>

namespace {

using namespace varnosta::create;
namespace pdf = varnosta::pdf;
namespace fs = std::filesystem;
namespace image = varnosta::image;

// The length is counted from `data`, so samples may hold zero bytes or line ends. The line end
// before "endstream" is not part of the count.
std::string image_object(const std::string& entries, const std::string& data) {
  return "<< /Type /XObject /Subtype /Image " + entries + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream";
}

// Takes ints so that samples can be written as 0 to 255 without casts. Bytes are appended singly,
// so a zero doesn't end the string.
std::string raw(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// The fixture: object numbers 4 and up are images, drawn on one page; the
// soft mask (14) and the content (15) follow them.
struct Fixture {
  // Parallel to the objects: names[i] belongs to object i + 4, which is how the test finds its
  // image.
  std::vector<std::string> names;
  std::string text;
};

// Numbers follow from the order in which bodies are pushed: catalog 1, page tree 2, page 3, the
// ten images 4 to 13, then mask and content. `jpeg` must be 30 × 20 in three components, as the
// "photo" entry declares.
Fixture fixture(const std::string& jpeg) {
  // Several samples are edge cases. The last index of "indexed" is 7 although its palette ends at
  // 2; 0x0F and 0xA5 in "onebit" would show a wrong bit order; and 0x1B in "twobit" is 00 01 10
  // 11, all four gray levels once. The names "photo", "masked" and "keyed" are looked for in the
  // test, so they can't be changed here alone.
  const std::vector<std::pair<std::string, std::string>> images = {
      {"gray", image_object("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                            raw({0, 50, 100, 150, 200, 250, 255, 7}))},
      {"rgb", image_object("/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                           raw({255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50, 1, 2, 3}))},
      {"indexed", image_object("/Width 4 /Height 1 /ColorSpace [/Indexed /DeviceRGB 2 <FF000000FF000000FF>] "
                               "/BitsPerComponent 8",
                               raw({0, 1, 2, 7}))},
      {"onebit", image_object("/Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1", raw({0x0F, 0xA5}))},
      {"inverted", image_object("/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
                                raw({0, 64, 128, 255}))},
      {"stencil", image_object("/Width 8 /Height 1 /ImageMask true", raw({0x0F}))},
      {"masked", image_object("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 14 0 R",
                              raw({255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}))},
      {"keyed", image_object("/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 0]",
                             raw({0, 10, 0, 20}))},
      {"photo", image_object("/Width 30 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                             jpeg)},
      {"twobit", image_object("/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2", raw({0x1B}))},
  };
  std::string xobjects, content;
  for (std::size_t i = 0; i < images.size(); ++i) {
    xobjects += "/I" + std::to_string(i) + " " + std::to_string(i + 4) + " 0 R ";
    // The pictures stand 12 points apart and are 10 wide, so they don't overlap, and the tenth
    // ends at 9 × 12 + 10 = 118, inside the 200 point page. Drawing them in list order is what
    // lets the test predict pdfimages' numbers.
    content += "q 10 0 0 10 " + std::to_string(i * 12) + " 0 cm /I" + std::to_string(i) + " Do Q ";
  }
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 20] /Resources << /XObject << " + xobjects +
          ">> >> /Contents " + std::to_string(images.size() + 5) + " 0 R >>"};
  Fixture f;
  for (const auto& [name, body] : images) {
    f.names.push_back(name);
    bodies.push_back(body);
  }
  // This has to be pushed directly after the images, because "masked" names it as 14 0 R in fixed
  // text. An eleventh image would move it to 15, and that reference would have to follow. The
  // content's number is computed from the size of the list.
  bodies.push_back(image_object("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", raw({255, 128, 0, 64})));
  bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  f.text = varnosta::pdf_testing::make_pdf(bodies);
  return f;
}

// RGBA pixels of a PNG file.
std::vector<std::uint8_t> rgba_of(const std::vector<std::uint8_t>& png, std::uint32_t& w, std::uint32_t& h) {
  const image::DecodeLimits limits{1 << 24, 1 << 26, 4096, 4096, true};
  auto decoded = image::decode_image(image::ImageFormat::Png, png, limits);
  EXPECT_TRUE(decoded) << (decoded ? "" : image::fmt_image_error(decoded.error()));
  // After a failed decode `w` and `h` keep the caller's values and the result is empty. The
  // failure is already recorded, so the caller's size checks can stop the test without reading
  // pixels.
  if (!decoded) return {};
  w = decoded->width();
  h = decoded->height();
  return image::convert_decoded_image(*decoded);
}

// pdfimages' three-digit running number.
std::string fmt_number(int n) {
  char text[12];  // room for any int
  // Three is the least width, not a limit: 7 gives "007" and 1000 gives "1000".
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

// Walks the images in object order while a second counter follows the file numbers of pdfimages.
// Colour is compared for all PNG results; alpha is looked at separately for the two images where
// it carries information.
TEST(ImageExport, AgainstPdfimages) {
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  base_testing::TempDir dir;
  // The photo is made by a real encoder because both pdfimages and the export have to accept it as
  // JPEG data.
  ASSERT_EQ(base_testing::run_command("cd " + base_testing::shell_quote(dir.path().string()) +
                                      " && convert -size 30x20 gradient:red-blue photo.jpg")
                .status,
            0);
  const auto jpeg = base_testing::read_file_bytes(dir.path() / "photo.jpg");
  const Fixture f = fixture(std::string(jpeg.begin(), jpeg.end()));
  const fs::path file = dir.path() / "images.pdf";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before pdfimages reads it.
  std::ofstream(file, std::ios::binary) << f.text;
  // pdfimages numbers images in drawing order, with an SMask right after
  // its image.
  ASSERT_EQ(base_testing::run_command("pdfimages -png " + base_testing::shell_quote(file.string()) + " " +
                                      base_testing::shell_quote((dir.path() / "p").string()))
                .status,
            0);
  // A second run for the JPEG: `-all` writes it as it is stored, whereas `-png` converts it. The
  // prefixes "a" and "p" keep the two sets apart in one directory.
  ASSERT_EQ(base_testing::run_command("pdfimages -all " + base_testing::shell_quote(file.string()) + " " +
                                      base_testing::shell_quote((dir.path() / "a").string()))
                .status,
            0);
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(f.text);
  // Runs ahead of `i` once the soft mask has been counted. "masked" is 006 and its mask 007, so
  // "keyed", at i = 7, is 008 and "twobit", at i = 9, is 010.
  int number = 0;  // pdfimages' running number
  int compared = 0;
  for (std::size_t i = 0; i < f.names.size(); ++i) {
    const std::string& name = f.names[i];
    SCOPED_TRACE(name);
    auto budget = pdf::default_decode_budget();
    auto exported = extract_image_by_id(document, {static_cast<std::uint32_t>(i + 4), 0}, budget);
    ASSERT_TRUE(exported) << exported.error();
    const std::string stem = fmt_number(number);
    // The photo has neither a mask nor a Decode array, so its stored bytes already show it rightly
    // and it is expected to come out unchanged.
    if (name == "photo") {
      EXPECT_EQ(exported->format, "jpg");
      EXPECT_EQ(exported->bytes, base_testing::read_file_bytes(dir.path() / ("a-" + stem + ".jpg")));
      ++number;
      ++compared;
      continue;
    }
    ASSERT_EQ(exported->format, "png");
    std::uint32_t w = 0, h = 0, pw = 0, ph = 0;
    const auto ours = rgba_of(exported->bytes, w, h);
    const auto theirs = rgba_of(base_testing::read_file_bytes(dir.path() / ("p-" + stem + ".png")), pw, ph);
    ASSERT_EQ(w, pw);
    ASSERT_EQ(h, ph);
    // Has to stop the test, not just record a failure, since the loop below uses one index for
    // both buffers.
    ASSERT_EQ(ours.size(), theirs.size());
    // Steps over RGBA groups and leaves out the fourth byte: pdfimages writes transparency as a
    // picture of its own, so its alpha says nothing about ours.
    for (std::size_t p = 0; p < ours.size(); p += 4) {
      EXPECT_EQ(ours[p], theirs[p]) << "pixel " << p / 4;
      EXPECT_EQ(ours[p + 1], theirs[p + 1]) << "pixel " << p / 4;
      EXPECT_EQ(ours[p + 2], theirs[p + 2]) << "pixel " << p / 4;
    }
    // Counted before the mask is read, so that `number` then names the file that follows the
    // image's own.
    ++number;
    if (name == "masked") {
      // The alpha equals the soft mask pdfimages writes next.
      std::uint32_t mw = 0, mh = 0;
      const auto mask = rgba_of(base_testing::read_file_bytes(dir.path() / ("p-" + fmt_number(number) + ".png")), mw, mh);
      ASSERT_EQ(mask.size(), ours.size());
      // The mask file is gray, so its red byte is the mask sample, and that has to be the alpha of
      // the same pixel.
      for (std::size_t p = 0; p < ours.size(); p += 4) EXPECT_EQ(ours[p + 3], mask[p]) << "pixel " << p / 4;
      ++number;
    }
    // The key range [0 0] makes samples of value 0 transparent. The row is 0, 10, 0, 20, so the
    // first pixel has alpha 0 at byte 3 and the second has alpha 255 at byte 7.
    if (name == "keyed") {
      EXPECT_EQ(ours[3], 0);
      EXPECT_EQ(ours[7], 255);
    }
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int>(f.names.size()));
}

// Two hexadecimal digits.
std::string fmt_hex(unsigned char b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // The high half comes first: 0xD8 gives "D8". The parameter is unsigned, so the shift yields 0
  // to 15 for bytes above 127 too.
  return {digits[b >> 4], digits[b & 15]};
}

// A JPEG the page does not show as it is stored: inverted by its Decode
// array, or given a soft mask (unfiltered, or a JPEG of its own, also one
// behind another filter). Each is
// drawn over a red page at one point a pixel; the exported picture laid
// over the same red must be the page as mutool draws it (pdftoppm smooths
// a picture drawn at its own size).
TEST(ImageExport, JpegsShownOtherwiseThanStoredAgainstMutool) {
  // Handing out the stored JPEG would lose the inversion or the mask, so all the cases expect a
  // PNG. The comparison is made after compositing because mutool's page has no alpha to compare
  // with.
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  base_testing::TempDir dir;
  const std::string d = base_testing::shell_quote(dir.path().string());
  ASSERT_EQ(base_testing::run_command("cd " + d + " && convert -size 30x20 gradient:yellow-blue -quality 95 rgb.jpg && " +
                                      "convert -size 30x20 gradient:white-black -colorspace gray -quality 95 gray.jpg")
                .status,
            0);
  const auto rgb = base_testing::read_file_bytes(dir.path() / "rgb.jpg");
  const auto gray = base_testing::read_file_bytes(dir.path() / "gray.jpg");
  const std::string rgb_jpeg(rgb.begin(), rgb.end()), gray_jpeg(gray.begin(), gray.end());
  std::string ramp;  // a soft mask clear at the left, opaque at the right
  for (int y = 0; y < 20; ++y) {
    // Reaches both ends exactly: x = 0 gives 0, x = 14 gives 123 and x = 29 gives 255.
    for (int x = 0; x < 30; ++x) ramp.push_back(static_cast<char>(x * 255 / 29));
  }
  // The colour space is missing here because the cases add it, RGB or gray, along with what makes
  // the picture look different. One case spells out its entries in full, since its Filter is
  // written differently.
  const std::string jpeg = "/Width 30 /Height 20 /BitsPerComponent 8 /Filter /DCTDecode ";
  const std::string mask = "/Width 30 /Height 20 /ColorSpace /DeviceGray /BitsPerComponent 8 ";
  // The references inside these entries are object numbers in the page built below: 3 is the plain
  // mask, 4 the JPEG mask, 8 the mask in hexadecimal and 9 the filter's name. Moving an object
  // there means changing them here.
  const struct {
    const char* name;
    std::string image;
  } cases[] = {
      {"rgb inverted", image_object(jpeg + "/ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]", rgb_jpeg)},
      {"gray inverted", image_object(jpeg + "/ColorSpace /DeviceGray /Decode [1 0]", gray_jpeg)},
      {"soft mask", image_object(jpeg + "/ColorSpace /DeviceRGB /SMask 3 0 R", rgb_jpeg)},
      {"jpeg soft mask", image_object(jpeg + "/ColorSpace /DeviceRGB /SMask 4 0 R", rgb_jpeg)},
      {"jpeg soft mask behind a filter", image_object(jpeg + "/ColorSpace /DeviceRGB /SMask 8 0 R", rgb_jpeg)},
      // The filter named through a reference, as some writers store it.
      {"filter by reference", image_object("/Width 30 /Height 20 /BitsPerComponent 8 /Filter [9 0 R] "
                                           "/ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]",
                                           rgb_jpeg)},
  };
  std::string hex;  // the mask JPEG in ASCIIHexDecode, as a compressed JPEG is stored
  for (const unsigned char b : gray_jpeg) hex += fmt_hex(b);
  // The end mark of ASCIIHexDecode data; the digits before it are two for each byte of the JPEG.
  hex += '>';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Paints the page red and then the picture over all of it. The matrix stretches the unit
    // square to 30 × 20 points, one point for each sample.
    const std::string content = "0.9 0.2 0.2 rg 0 0 30 20 re f q 30 0 0 20 0 0 cm /I Do Q";
    // Builds the same nine objects for all cases, whether or not a case refers to them, so that
    // the numbers stay put: page 5, content 6 and the picture under test 7.
    const std::string text = varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [5 0 R] /Count 1 >>", image_object(mask, ramp),
         image_object(mask + "/Filter /DCTDecode", gray_jpeg),
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 20] /Resources << /XObject << /I 7 0 R >> >> "
         "/Contents 6 0 R >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream", c.image,
         image_object(mask + "/Filter [/ASCIIHexDecode /DCTDecode]", hex), "/DCTDecode"});
    const fs::path file = dir.path() / "page.pdf";
    // The same name serves all cases, so the earlier page is cut away before the new one is
    // written.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    // At 72 dots per inch one point is one pixel, which makes the drawing 30 × 20 like the picture
    // and lets pixels be compared in place.
    ASSERT_EQ(base_testing::run_command("mutool draw -q -r 72 -o " +
                                        base_testing::shell_quote((dir.path() / "page.png").string()) + " " +
                                        base_testing::shell_quote(file.string()))
                  .status,
              0);
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(text);
    auto budget = pdf::default_decode_budget();
    auto exported = extract_image_by_id(document, {7, 0}, budget);
    ASSERT_TRUE(exported) << exported.error();
    ASSERT_EQ(exported->format, "png");
    std::uint32_t w = 0, h = 0, pw = 0, ph = 0;
    const auto ours = rgba_of(exported->bytes, w, h);
    const auto page = rgba_of(base_testing::read_file_bytes(dir.path() / "page.png"), pw, ph);
    ASSERT_EQ(w, 30u);
    ASSERT_EQ(h, 20u);
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);
    // The page's fill colour in bytes: 0.9 × 255 = 229.5, rounded to 230, and 0.2 × 255 = 51.
    const int red[3] = {230, 51, 51};
    int worst = 0;
    double total = 0;
    for (std::size_t p = 0; p < ours.size(); p += 4) {
      for (int k = 0; k < 3; ++k) {
        // Lays the picture over red with its alpha, and 127 rounds the division to the nearest
        // level. A sample of 0 with alpha 128 over 230 gives (230 × 127 + 127) / 255 = 115. Alpha
        // 255 gives the sample itself and alpha 0 gives the red.
        const int over = (ours[p + k] * ours[p + 3] + red[k] * (255 - ours[p + 3]) + 127) / 255;
        const int difference = std::abs(over - page[p + k]);
        worst = std::max(worst, difference);
        total += difference;
      }
    }
    // Two limits for two kinds of error. The mean over 3 × 30 × 20 = 1800 components catches a
    // small shift of the whole picture, and the largest difference catches a few wrong pixels that
    // the mean would hide. Neither is zero, since two JPEG decoders needn't round alike.
    EXPECT_LE(total / (3.0 * w * h), 1.5);
    EXPECT_LE(worst, 8);
  }
}

TEST(ImageExport, Refusals) {
  struct Case {
    std::string entries;
    std::string data;
    std::string message;
  };
  // Each message is matched whole. The 10001 × 10000 case has no data at all, yet it expects the
  // message about its size, so the size has to be judged before the length of the data. In the
  // last case 4 × 4 gray samples need 16 bytes and 5 are there.
  const std::vector<Case> cases = {
      {"/Width 2 /Height 1 /Filter /JPXDecode", "xx", "JPEG 2000 images can't be exported yet"},
      {"/Width 0 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "", "the image has no size"},
      {"/Width 10001 /Height 10000 /ColorSpace /DeviceGray /BitsPerComponent 8", "", "10001 × 10000 is too large to export"},
      {"/Width 1 /Height 1 /BitsPerComponent 8", "x", "the image has no colour space"},
      {"/Width 1 /Height 1 /ColorSpace /Lab /BitsPerComponent 8", "x", "Lab images can't be exported yet"},
      {"/Width 1 /Height 1 /ColorSpace [/Separation /A /DeviceGray 5 0 R] /BitsPerComponent 8", "x",
       "Separation images can't be exported yet"},
      {"/Width 1 /Height 1 /ColorSpace 7 /BitsPerComponent 8", "x", "a damaged colour space"},
      {"/Width 1 /Height 1 /ColorSpace [/Indexed [/Indexed /DeviceRGB 1 <00>] 1 <00>] /BitsPerComponent 8", "x",
       "nested indexed colour spaces aren't valid"},
      {"/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 300 <00>] /BitsPerComponent 8", "x",
       "an indexed colour space with an invalid hival"},
      {"/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1] /BitsPerComponent 8", "x",
       "an indexed colour space without a lookup table"},
      {"/Width 1 /Height 1 /ColorSpace [/ICCBased 3 0 R] /BitsPerComponent 8", "x", "a damaged ICC colour space"},
      {"/Width 1 /Height 1 /ColorSpace [/ICCBased 5 0 R] /BitsPerComponent 8", "x",
       "an ICC colour space with an unusual number of components"},
      {"/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 12", "xx", "12 bits per component isn't supported"},
      {"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", "short", "the image data is shorter than its size says"},
  };
  for (const auto& c : cases) {
    // The image is object 2. Objects 3 and 4 are plain dictionaries, so a profile at 3 0 R isn't a
    // stream, and object 5 is a stream that claims two components.
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog >>", image_object(c.entries, c.data), "<< >>", "<< >>", "<< /N 2 /Length 0 >>\nstream\n\nendstream"}));
    auto budget = pdf::default_decode_budget();
    auto exported = extract_image_by_id(document, {2, 0}, budget);
    ASSERT_FALSE(exported) << c.entries;
    EXPECT_EQ(exported.error(), c.message) << c.entries;
  }
  // An object of another subtype is turned away by its own message, before its missing size or
  // colour space could be complained of.
  const pdf::CosDocument document =
      varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf({"<< /Type /Catalog >>", "<< /Subtype /Form >>"}));
  auto budget = pdf::default_decode_budget();
  EXPECT_EQ(extract_image_by_id(document, {2, 0}, budget).error(), "not an image");
}

TEST(ImageExport, MaskResampling) {
  // A 2 × 1 mask brought to 4 × 1 on pixel centres.
  EXPECT_EQ(resample_mask({0, 255}, 2, 1, 4, 1), (std::vector<std::uint8_t>{0, 64, 191, 255}));
  // With one sample there is no neighbour to blend with, so it fills the whole result in both
  // directions.
  EXPECT_EQ(resample_mask({7}, 1, 1, 2, 2), (std::vector<std::uint8_t>{7, 7, 7, 7}));
}

}  // namespace
