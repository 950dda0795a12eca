/*
 * Checks how add_image_xobject turns a PreparedImage into a stream object: when it reduces samples
 * to one bit, which compression it picks, and how it attaches colour profiles and soft masks. The
 * tests add an image to a new document, fetch the object by the returned id and look at its
 * dictionary and its decoded samples. The IccStreamCache passed along is the state shared between
 * calls: images added to one document with the same cache can share a profile stream. Key order
 * and object order are checked as well, so a change there shows up here even if the picture is the
 * same.
 */
#include "create/image_xobject.hpp"

#include "pdf/image_data.hpp"
#include "pdf/image_decode_budget.hpp"
#include "pdf/flate.hpp"
#include "pdf/open_document.hpp"
#include "stream-codecs/ccitt_g4_encoder.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::create;
namespace pdf = varnosta::pdf;
using pdf::CosObject;

// Samples are taken as given, with no check that their length fits the size and depth. One test
// relies on that to hand over data that is too short.
PreparedImage raw(std::string_view space, int bits, std::uint32_t w, std::uint32_t h, pdf::ByteBuffer data) {
  PreparedImage image;
  pdf::dict_set(image.dictionary, "ColorSpace", CosObject::name(std::string(space)));
  pdf::dict_set(image.dictionary, "BitsPerComponent", CosObject::integer(bits));
  image.data = std::move(data);
  image.width = w;
  image.height = h;
  return image;
}

// The result refers into the object that `holder` keeps alive, so `holder` has to outlive its use
// and can't be reused while the stream is still read. The id must name a stream.
const pdf::CosStream& stream_of(const pdf::CosDocument& document, pdf::CosObjectId id, pdf::SharedObject& holder) {
  holder = pdf::get_object(document, id.number, id.generation);
  return *holder->as_stream();
}

// Keeps the dictionary's own order, so comparing the result checks the order of the keys along
// with their presence.
std::vector<std::string> keys(const pdf::CosDictionary& dict) {
  std::vector<std::string> out;
  for (const auto& e : dict.entries()) out.push_back(e.key);
  return out;
}

// The samples the stored image decodes to, through the object layer.
pdf::ByteBuffer decoded(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  pdf::ImageDecodeBudget budget{1 << 28, 0};
  // A failed decode makes value() throw, so it ends the test instead of passing for an empty
  // picture.
  return pdf::decode_image_xobject_data(budget, document, stream, 1 << 26).value();
}

// A profile's header and, from 160 bytes, its size and a table of one tag.
pdf::ByteBuffer icc(std::string_view space, std::size_t size = 160, std::string_view magic = "acsp") {
  pdf::ByteBuffer p(size, 0);
  // Writes the two header fields by which a profile is recognised: its colour space at byte 16 and
  // the signature at byte 36. Sizes below 160 leave the rest zero, which makes them unfit on
  // purpose.
  std::copy(space.begin(), space.end(), p.begin() + 16);
  std::copy(magic.begin(), magic.end(), p.begin() + 36);
  if (size >= 160) {
    // Writes a number with its highest byte first, as ICC profiles store them.
    const auto put = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put(0, static_cast<std::uint32_t>(size));
    // One tag: the count at 128, its entry at 132 and its data at 144, which is 128 + 4 + 12. With
    // 16 bytes of data it ends at 160, the size of the smallest profile that gets a table.
    put(128, 1);
    put(132, 0x64657363);  // desc
    put(136, 144);
    put(140, 16);
  }
  return p;
}

// One bit is expected when all pixels are pure black or pure white in gray or RGB. A level of 254,
// or a single channel at 255, is enough to keep eight bits, and CMYK keeps them even if all its
// samples are zero.
TEST(ImageXObject, TwoToneRule) {
  struct Case {
    std::string space;
    pdf::ByteBuffer pixels;  // two pixels
    bool two_tone;
  };
  const std::vector<Case> cases = {
      {"DeviceRGB", {0, 0, 0, 255, 255, 255}, true},
      {"DeviceRGB", {0, 0, 0, 254, 254, 254}, false},
      {"DeviceRGB", {255, 0, 255, 0, 0, 0}, false},
      {"DeviceRGB", {0, 0, 255, 0, 0, 0}, false},
      {"DeviceGray", {0, 255}, true},
      {"DeviceGray", {0, 128}, false},
      {"DeviceCMYK", {0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = pdf::new_document();
    IccStreamCache cache;
    const auto id = add_image_xobject(document, raw(c.space, 8, 2, 1, c.pixels), cache);
    pdf::SharedObject holder;
    const auto& s = stream_of(document, id, holder);
    EXPECT_EQ(pdf::dict_get_integer(s.dict, "BitsPerComponent"), c.two_tone ? 1 : 8) << c.space;
    if (c.two_tone) {
      EXPECT_EQ(pdf::dict_get_name(s.dict, "ColorSpace"), "DeviceGray");
      // Black is 0 and white is 1, with the first pixel in the highest bit: 01 and six bits of
      // padding make 0x40.
      EXPECT_EQ(decoded(document, s), (pdf::ByteBuffer{0x40}));
    } else {
      EXPECT_EQ(decoded(document, s), c.pixels) << c.space;
    }
  }
}

TEST(ImageXObject, BilevelPicksTheSmallerEncoding) {
  // A blank page codes to a few bits a row in Group 4 and beats Flate's
  // best ratio; noise is the other way round.
  struct Case {
    std::uint32_t w, h;
    bool noise;
    std::string filter;
  };
  pdf::CosDocument document = pdf::new_document();
  IccStreamCache cache;
  for (const Case& c : {Case{2000, 2000, false, "CCITTFaxDecode"}, Case{800, 100, true, "FlateDecode"}}) {
    pdf::ByteBuffer gray(static_cast<std::size_t>(c.w) * c.h, 255);
    // A fixed seed makes the noise the same in all runs, so the choice of filter can't vary. The
    // unsigned arithmetic wraps by design, and bit 16 is used because the lowest bits of such a
    // generator repeat quickly.
    std::uint32_t seed = 7;
    if (c.noise) {
      for (auto& g : gray) {
        seed = seed * 1103515245 + 12345;
        g = (seed >> 16) & 1 ? 0 : 255;
      }
    }
    // Rows are padded to whole bytes: 2000 pixels take 250 bytes and 800 take 100.
    const std::uint32_t row = (c.w + 7) / 8;
    pdf::ByteBuffer packed(static_cast<std::size_t>(row) * c.h, 0);
    for (std::uint32_t p = 0; p < c.w * c.h; ++p) {
      // Sets a bit for a white pixel, highest bit first. Column 10 falls in byte 1 of its row with
      // the mask 0x80 >> 2 = 0x20.
      if (gray[p] == 255) packed[(p / c.w) * row + (p % c.w) / 8] |= static_cast<std::uint8_t>(0x80u >> (p % c.w % 8));
    }
    const auto id = add_image_xobject(document, raw("DeviceGray", 8, c.w, c.h, gray), cache);
    pdf::SharedObject holder;
    const auto& s = stream_of(document, id, holder);
    EXPECT_EQ(pdf::dict_get_name(s.dict, "Filter"), c.filter) << c.w;
    if (c.filter == "CCITTFaxDecode") {
      EXPECT_EQ(keys(s.dict), (std::vector<std::string>{"ColorSpace", "BitsPerComponent", "Type", "Subtype",
                                                       "Width", "Height", "Filter", "DecodeParms"}));
    }
    // Whichever filter was chosen, the decoded rows have to be the same. This would also show a
    // Group 4 stream whose black and white are swapped.
    EXPECT_EQ(decoded(document, s), packed) << c.w;
  }

  // Too wide for CCITT: Flate.
  PreparedImage wide = raw("DeviceGray", 1, 40000, 1, pdf::ByteBuffer(5000, 0xFF));
  // This input is one-bit already and its 5000 bytes are exactly 40000 / 8, so the length gives no
  // reason to avoid Group 4, and a blank row would favour it.
  const auto wide_id = add_image_xobject(document, std::move(wide), cache);
  pdf::SharedObject wide_holder;
  EXPECT_EQ(pdf::dict_get_name(stream_of(document, wide_id, wide_holder).dict, "Filter"), "FlateDecode");

  // One byte short of the 1-bit size: compressed as given.
  const auto short_id = add_image_xobject(document, raw("DeviceGray", 1, 16, 2, {0xFF, 0xFF, 0xFF}), cache);
  // Two rows of 16 pixels need 4 bytes and 3 were given, so there is no full picture to code in
  // Group 4.
  pdf::SharedObject short_holder;
  const auto& short_stream = stream_of(document, short_id, short_holder);
  EXPECT_EQ(pdf::dict_get_name(short_stream.dict, "Filter"), "FlateDecode");
}

TEST(ImageXObject, IccProfilesAndSoftMask) {
  pdf::CosDocument document = pdf::new_document();
  IccStreamCache cache;
  // A two-tone gray image with a GRAY profile: 1-bit, ICCBased N 1.
  PreparedImage gray = raw("DeviceGray", 8, 2, 1, {0, 255});
  gray.icc_profile = icc("GRAY");
  const auto first = add_image_xobject(document, std::move(gray), cache);
  pdf::SharedObject holder;
  const auto& s = stream_of(document, first, holder);
  EXPECT_EQ(pdf::dict_get_integer(s.dict, "BitsPerComponent"), 1);
  const auto* cs = s.dict.get("ColorSpace")->as_array();
  ASSERT_NE(cs, nullptr);
  // The colour space is an array of the name ICCBased and a reference to the profile's stream,
  // hence the second element.
  const auto icc_id = *(*cs)[1].as_reference();
  pdf::SharedObject icc_holder;
  const auto& icc_stream = stream_of(document, icc_id, icc_holder);
  EXPECT_EQ(pdf::dict_get_integer(icc_stream.dict, "N"), 1);
  EXPECT_EQ(pdf::dict_get_name(icc_stream.dict, "Alternate"), "DeviceGray");

  // The same profile again shares the stream; one byte different does not.
  PreparedImage again = raw("DeviceGray", 8, 1, 1, {7});
  again.icc_profile = icc("GRAY");
  add_image_xobject(document, std::move(again), cache);
  PreparedImage other = raw("DeviceGray", 8, 1, 1, {7});
  other.icc_profile = icc("GRAY");
  (*other.icc_profile)[100] = 1;
  add_image_xobject(document, std::move(other), cache);
  // Three images with profiles were added, but the first two profiles are equal byte for byte,
  // which leaves two entries.
  EXPECT_EQ(cache.entries.size(), 2u);

  // Unfitting profiles are dropped.
  pdf::ByteBuffer cut = icc("GRAY");
  // The header still says 160 bytes while 150 are left, so the profile contradicts its own size.
  cut.resize(150);
  // The others are a profile for RGB on a gray picture, one shorter than the 128-byte header, one
  // with a wrong signature, and a bare header with no tag table. The picture itself is still
  // added, with the plain device colour space.
  for (const auto& bad : {icc("RGB "), icc("GRAY", 127), icc("GRAY", 160, "xxxx"), icc("GRAY", 128), cut}) {
    PreparedImage image = raw("DeviceGray", 8, 1, 1, {7});
    image.icc_profile = bad;
    const auto id = add_image_xobject(document, std::move(image), cache);
    pdf::SharedObject h;
    EXPECT_EQ(pdf::dict_get_name(stream_of(document, id, h).dict, "ColorSpace"), "DeviceGray");
  }

  // RGB with any profile is never two-tone; the soft mask comes before the
  // image and SMask before Filter.
  PreparedImage rgb = raw("DeviceRGB", 8, 2, 1, {0, 0, 0, 255, 255, 255});
  // These pixels are black and white, which the two-tone rule would reduce to one bit. The profile
  // is 100 zero bytes and unfit for use, yet its presence alone has to keep the picture at eight
  // bits.
  rgb.icc_profile = pdf::ByteBuffer(100, 0);
  pdf::CosDictionary mask;
  pdf::dict_set(mask, "Type", CosObject::name("XObject"));
  rgb.smask_dictionary = mask;
  rgb.smask_data = {1, 2};
  const auto rgb_id = add_image_xobject(document, std::move(rgb), cache);
  pdf::SharedObject rgb_holder;
  const auto& rgb_stream = stream_of(document, rgb_id, rgb_holder);
  EXPECT_EQ(pdf::dict_get_integer(rgb_stream.dict, "BitsPerComponent"), 8);
  EXPECT_EQ(keys(rgb_stream.dict), (std::vector<std::string>{"ColorSpace", "BitsPerComponent", "Type",
                                                            "Subtype", "Width", "Height", "SMask", "Filter"}));
  // The mask has to be added directly before its image, so that its number is one lower.
  EXPECT_EQ(pdf::dict_get_reference(rgb_stream.dict, "SMask")->number + 1, rgb_id.number);
}

// Encoded data brings its own dictionary entries, and just the type and size are added. No
// ColorSpace, BitsPerComponent or second Filter may appear.
TEST(ImageXObject, EncodedDataIsStoredAsItIs) {
  pdf::CosDocument document = pdf::new_document();
  IccStreamCache cache;
  PreparedImage jpx;
  pdf::dict_set(jpx.dictionary, "Filter", CosObject::name("JPXDecode"));
  jpx.data = {1, 2, 3, 4};
  jpx.width = 3;
  jpx.height = 5;
  jpx.already_encoded = true;
  const auto id = add_image_xobject(document, std::move(jpx), cache);
  pdf::SharedObject holder;
  const auto& s = stream_of(document, id, holder);
  EXPECT_EQ(keys(s.dict), (std::vector<std::string>{"Filter", "Type", "Subtype", "Width", "Height"}));
  // Compares the stored bytes without decoding. Four arbitrary bytes aren't a JPEG 2000 picture,
  // so storing them unchanged also shows that nothing tried to read them.
  EXPECT_EQ(pdf::ByteBuffer(s.data.bytes().begin(), s.data.bytes().end()), (pdf::ByteBuffer{1, 2, 3, 4}));
}

}  // namespace
