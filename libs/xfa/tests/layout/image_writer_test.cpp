// Pictures written into the static form: the image dictionaries, their
// samples, the placements and the refusals.
#include "image-codecs/decoded_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "pdf/crypt.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "xfa/form_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes png(std::uint32_t w, std::uint32_t h, image::ChannelLayout layout, image::SampleType type, Bytes pixels) {
  auto decoded = image::check_image_size(w, h, layout, type, std::move(pixels));
  EXPECT_TRUE(decoded);
  auto file = image::encode_png(*decoded, type, layout, image::EncodeOptions{});
  EXPECT_TRUE(file);
  return file ? *file : Bytes{};
}

// A PNG signature and IHDR of the given size, with no image data: enough for
// the header probe.
Bytes png_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }
  b.insert(b.end(), {8, 0, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

// The markers a JPEG needs to be read without decoding: SOI, optionally an
// Adobe APP14 segment, a baseline frame header, EOI.
Bytes jpeg(std::uint16_t w, std::uint16_t h, std::uint8_t components, bool adobe) {
  Bytes b = {0xFF, 0xD8};
  if (adobe) b.insert(b.end(), {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2});
  b.insert(b.end(), {0xFF, 0xC0, 0, static_cast<std::uint8_t>(8 + 3 * components), 8,
                     static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                     static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), components});
  for (std::uint8_t c = 0; c < components; ++c) b.insert(b.end(), {static_cast<std::uint8_t>(c + 1), 0x11, 0});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// A bottom-up 24-bit BMP of one row.
Bytes bmp_row(const std::vector<std::array<std::uint8_t, 3>>& rgb) {
  const auto w = static_cast<std::uint32_t>(rgb.size());
  const std::uint32_t row = (w * 3 + 3) / 4 * 4;
  Bytes b(54 + row, 0);
  auto le32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le32(2, static_cast<std::uint32_t>(b.size()));
  le32(10, 54);
  le32(14, 40);
  le32(18, w);
  le32(22, 1);
  b[26] = 1;
  b[28] = 24;
  le32(34, row);
  for (std::uint32_t i = 0; i < w; ++i) {
    b[54 + 3 * i] = rgb[i][2];
    b[54 + 3 * i + 1] = rgb[i][1];
    b[54 + 3 * i + 2] = rgb[i][0];
  }
  return b;
}

PageItem picture(Bytes bytes, std::string name = "logo", double x = 10, double y = 40, double w = 40, double h = 30) {
  return PageItem{Image{std::move(name), std::make_shared<const pdf::ByteBuffer>(std::move(bytes)), x, y, w, h}};
}

const pdf::CosDictionary& page_dict(const pdf::CosDocument& doc, pdf::CosObjectId page) {
  return *pdf::get_object(doc, page.number, 0)->as_dictionary();
}

std::string content_of(const pdf::CosDocument& doc, pdf::CosObjectId page) {
  const auto contents = pdf::dict_get_reference(page_dict(doc, page), "Contents");
  auto data = pdf::decode_stream(*pdf::get_object(doc, contents->number, 0)->as_stream(), 1 << 20);
  return data ? std::string(data->begin(), data->end()) : std::string("(undecodable)");
}

// The page's XObjects by resource name.
std::vector<std::pair<std::string, pdf::CosObjectId>> xobjects_of(const pdf::CosDocument& doc, pdf::CosObjectId page) {
  std::vector<std::pair<std::string, pdf::CosObjectId>> out;
  const pdf::CosObject* xobjects = page_dict(doc, page).get("Resources")->as_dictionary()->get("XObject");
  if (xobjects == nullptr) return out;
  for (const auto& e : xobjects->as_dictionary()->entries()) out.emplace_back(e.key, *e.value.as_reference());
  return out;
}

// The image's dictionary written as "Key value" pairs, a reference as R.
std::string describe(const pdf::CosDictionary& dict) {
  std::string out;
  for (const auto& e : dict.entries()) {
    if (!out.empty()) out += ' ';
    out += e.key + "=";
    const pdf::CosObject& v = e.value;
    if (const auto* n = v.as_name()) {
      out += n->bytes;
    } else if (const auto* i = v.as_integer()) {
      out += std::to_string(*i);
    } else if (v.as_reference() != nullptr) {
      out += "R";
    } else if (const auto* a = v.as_array()) {
      for (const auto& x : *a) out += x.as_integer() ? std::to_string(*x.as_integer()) : "?";
    } else if (v.as_string() != nullptr) {
      out += "(" + std::to_string(v.as_string()->bytes.size()) + ")";
    }
  }
  return out;
}

struct Written {
  pdf::CosDocument doc = pdf::new_document();
  std::vector<std::string> warnings;
  std::string content;
  pdf::SharedObject image_object;
  const pdf::CosStream* image = nullptr;
  Bytes samples;  // decoded
  std::optional<Bytes> mask;
};

Written write_one(PageItem item) {
  Written w;
  FormWriteContext ctx(w.doc);
  LaidOutPage page;
  page.height = 792;
  page.items.push_back(std::move(item));
  auto id = write_form_page(ctx, page, {3, 0});
  EXPECT_TRUE(id);
  if (!id) return w;
  w.warnings = ctx.warnings;
  w.content = content_of(w.doc, *id);
  const auto xobjects = xobjects_of(w.doc, *id);
  if (xobjects.empty()) return w;
  w.image_object = pdf::get_object(w.doc, xobjects[0].second.number, 0);
  w.image = w.image_object ? w.image_object->as_stream() : nullptr;
  if (w.image == nullptr) return w;
  if (pdf::dict_get_name(w.image->dict, "Filter") == "FlateDecode") {
    auto data = pdf::decode_stream(*w.image, 1 << 26);
    if (data) w.samples.assign(data->begin(), data->end());
  } else {
    {
    const auto raw = w.image->data.bytes();
    w.samples.assign(raw.begin(), raw.end());
  }
  }
  if (const auto smask = pdf::dict_get_reference(w.image->dict, "SMask")) {
    auto data = pdf::decode_stream(*pdf::get_object(w.doc, smask->number, 0)->as_stream(), 1 << 26);
    if (data) w.mask = Bytes(data->begin(), data->end());
  }
  return w;
}

TEST(StaticFormPictures, DictionariesSamplesAndPlacement) {
  using image::ChannelLayout;
  using image::SampleType;
  const Bytes cmyk = jpeg(3, 2, 4, true);
  // 16-bit grey 0x1234 and 0xABCD: the high bytes stay, in native order in
  // the decoded buffer.
  Bytes gray16(4);
  const std::uint16_t wide[] = {0x1234, 0xABCD};
  std::memcpy(gray16.data(), wide, 4);
  struct Case {
    const char* what;
    Bytes file;
    std::string dict;
    Bytes samples;
    std::optional<Bytes> mask;
  };
  const Case cases[] = {
      {"CMYK JPEG, Adobe", cmyk,
       "VNXfaSHA256=(64) Type=XObject Subtype=Image BitsPerComponent=8 Width=3 Height=2 ColorSpace=DeviceCMYK "
       "Decode=10101010 Filter=DCTDecode",
       cmyk, std::nullopt},
      {"CMYK JPEG", jpeg(3, 2, 4, false),
       "VNXfaSHA256=(64) Type=XObject Subtype=Image BitsPerComponent=8 Width=3 Height=2 ColorSpace=DeviceCMYK "
       "Filter=DCTDecode",
       jpeg(3, 2, 4, false), std::nullopt},
      {"grey JPEG", jpeg(5, 7, 1, true),
       "VNXfaSHA256=(64) Type=XObject Subtype=Image BitsPerComponent=8 Width=5 Height=7 ColorSpace=DeviceGray "
       "Filter=DCTDecode",
       jpeg(5, 7, 1, true), std::nullopt},
      {"RGBA PNG, one clear pixel", png(2, 1, ChannelLayout::Rgba, SampleType::U8, {1, 2, 3, 255, 4, 5, 6, 0}),
       "VNXfaSHA256=(64) Type=XObject Subtype=Image BitsPerComponent=8 Width=2 Height=1 ColorSpace=DeviceRGB SMask=R "
       "Filter=FlateDecode",
       {1, 2, 3, 4, 5, 6}, Bytes{255, 0}},
      {"opaque RGBA PNG", png(2, 1, ChannelLayout::Rgba, SampleType::U8, {1, 2, 3, 255, 4, 5, 6, 255}),
       "VNXfaSHA256=(64) Type=XObject Subtype=Image BitsPerComponent=8 Width=2 Height=1 ColorSpace=DeviceRGB "
       "Filter=FlateDecode",
       {1, 2, 3, 4, 5, 6}, std::nullopt},
      {"grey-alpha PNG", png(1, 2, ChannelLayout::GrayA, SampleType::U8, {9, 128, 10, 255}),
       "VNXfaSHA256=(64) Type=XObject Subtype=Image BitsPerComponent=8 Width=1 Height=2 ColorSpace=DeviceGray SMask=R "
       "Filter=FlateDecode",
       {9, 10}, Bytes{128, 255}},
      {"16-bit grey PNG", png(2, 1, ChannelLayout::Gray, SampleType::U16, gray16),
       "VNXfaSHA256=(64) Type=XObject Subtype=Image BitsPerComponent=8 Width=2 Height=1 ColorSpace=DeviceGray "
       "Filter=FlateDecode",
       {0x12, 0xAB}, std::nullopt},
      {"grey BMP", bmp_row({{7, 7, 7}, {200, 200, 200}}),
       "VNXfaSHA256=(64) Type=XObject Subtype=Image BitsPerComponent=8 Width=2 Height=1 ColorSpace=DeviceGray "
       "Filter=FlateDecode",
       {7, 200}, std::nullopt},
      {"colour BMP", bmp_row({{7, 8, 9}, {200, 200, 200}}),
       "VNXfaSHA256=(64) Type=XObject Subtype=Image BitsPerComponent=8 Width=2 Height=1 ColorSpace=DeviceRGB "
       "Filter=FlateDecode",
       {7, 8, 9, 200, 200, 200}, std::nullopt},
  };
  for (const Case& c : cases) {
    const Written w = write_one(picture(c.file));
    ASSERT_TRUE(w.image) << c.what << ": " << (w.warnings.empty() ? "" : w.warnings[0]);
    EXPECT_TRUE(w.warnings.empty()) << c.what;
    EXPECT_TRUE(describe(w.image->dict).starts_with(c.dict)) << c.what << "\n" << describe(w.image->dict);
    EXPECT_EQ(w.samples, c.samples) << c.what;
    EXPECT_EQ(w.mask, c.mask) << c.what;
    EXPECT_EQ(w.content, "q 40 0 0 30 10 722 cm /Im0 Do Q\n") << c.what;
    // The digest is the file's SHA-256 in lower-case hexadecimal.
    const base::SecureBytes sum = pdf::digest(pdf::DigestKind::Sha256, {c.file});
    std::string hex;
    for (std::size_t i = 0; i < sum.size(); ++i) hex += fmt::format("{:02x}", sum[i]);
    EXPECT_EQ(w.image->dict.get("VNXfaSHA256")->as_string()->bytes, hex) << c.what;
  }
}

TEST(StaticFormPictures, RefusalsWarnAndDrawNothing) {
  Bytes broken = png(4, 4, image::ChannelLayout::Rgb, image::SampleType::U8, Bytes(48, 90));
  broken.resize(broken.size() - 20);  // into the image data
  struct Case {
    const char* what;
    PageItem item;
    std::string warning;
  };
  const std::string pixels = "an image has more than 20 million pixels and is left out";
  Case cases[] = {
      {"a PDF", picture({'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'}),
       "a logo image is not a JPEG, PNG, GIF, BMP or TIFF and is left out"},
      {"no bytes", PageItem{Image{"", nullptr, 0, 0, 1, 1}},
       "a picture image is not a JPEG, PNG, GIF, BMP or TIFF and is left out"},
      {"a JPEG without a frame", picture({0xFF, 0xD8, 0xFF, 0xD9}, ""),
       "a picture image is not a readable JPEG and is left out"},
      {"a JPEG of zero width", picture(jpeg(0, 5, 3, false), "seal"),
       "a seal image is not a readable JPEG and is left out"},
      {"65536 x 1", picture(png_header(65536, 1)), pixels},
      {"5000 x 4001", picture(png_header(5000, 4001)), pixels},
      {"a header alone", picture(png_header(5000, 4000)), "an image could not be decoded and is left out: "},
      {"a cut PNG", picture(broken), "an image could not be decoded and is left out: "},
      {"a PNG cut in its header", picture({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}),
       "an image could not be decoded and is left out: unreadable header"},
  };
  for (Case& c : cases) {
    const Written w = write_one(std::move(c.item));
    EXPECT_FALSE(w.image) << c.what;
    EXPECT_EQ(w.content, "") << c.what;
    ASSERT_EQ(w.warnings.size(), 1u) << c.what;
    EXPECT_TRUE(w.warnings[0].starts_with(c.warning)) << c.what << ": " << w.warnings[0];
    if (c.warning.ends_with(": ")) {
      EXPECT_GT(w.warnings[0].size(), c.warning.size()) << c.what;  // the decoder's reason follows
    }
  }
}

TEST(StaticFormPictures, OnePictureIsStoredOncePerDocument) {
  const Bytes file = png(2, 2, image::ChannelLayout::Rgb, image::SampleType::U8, Bytes(12, 50));
  pdf::CosDocument doc = pdf::new_document();
  FormWriteContext ctx(doc);
  std::vector<pdf::CosObjectId> pages;
  for (int p = 0; p < 3; ++p) {
    LaidOutPage page;
    page.height = 100;
    for (int i = 0; i <= p; ++i) page.items.push_back(PageItem{FillRect{}});
    page.items.push_back(picture(file, "logo", 0, 0, 10, 10));
    auto id = write_form_page(ctx, page, {3, 0});
    ASSERT_TRUE(id);
    pages.push_back(*id);
  }
  std::vector<std::string> names;
  std::optional<pdf::CosObjectId> shared;
  for (const pdf::CosObjectId page : pages) {
    const auto xobjects = xobjects_of(doc, page);
    ASSERT_EQ(xobjects.size(), 1u);
    names.push_back(xobjects[0].first);
    if (!shared) shared = xobjects[0].second;
    EXPECT_EQ(xobjects[0].second, *shared);
  }
  // Each placement is named by its place among the page's items.
  EXPECT_EQ(names, (std::vector<std::string>{"Im1", "Im2", "Im3"}));
  EXPECT_EQ(content_of(doc, pages[2]).substr(content_of(doc, pages[2]).rfind('q')), "q 10 0 0 10 0 90 cm /Im3 Do Q\n");

  // A digest whose object is gone or no image is written again and replaced.
  const std::string key = ctx.images_by_digest.begin()->first;
  pdf::set_object(doc, shared->number, 0, pdf::CosObject::integer(1));
  LaidOutPage again;
  again.items.push_back(picture(file));
  auto id = write_form_page(ctx, again, {3, 0});
  ASSERT_TRUE(id);
  const auto xobjects = xobjects_of(doc, *id);
  ASSERT_EQ(xobjects.size(), 1u);
  EXPECT_NE(xobjects[0].second, *shared);
  EXPECT_EQ(ctx.images_by_digest.at(key), xobjects[0].second);
  EXPECT_NE(pdf::get_object(doc, xobjects[0].second.number, 0)->as_stream(), nullptr);
  EXPECT_TRUE(ctx.warnings.empty());
}

// The largest picture the limits let in: 5000 x 4000 pixels, decoded and
// stored whole.
TEST(StaticFormPictures, TwentyMillionPixelsAreWritten) {
  Bytes pixels(5000 * 4000);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 251);
  const Written w = write_one(picture(png(5000, 4000, image::ChannelLayout::Gray, image::SampleType::U8, pixels)));
  ASSERT_TRUE(w.image) << (w.warnings.empty() ? "" : w.warnings[0]);
  EXPECT_EQ(pdf::dict_get_integer(w.image->dict, "Width"), 5000);
  EXPECT_EQ(pdf::dict_get_integer(w.image->dict, "Height"), 4000);
  EXPECT_EQ(w.samples, pixels);
}

}  // namespace
}  // namespace varnosta::xfa
