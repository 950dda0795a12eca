// Pictures of the static form: one image XObject per distinct picture in the
// document, found again through the digest of its file bytes.
#include "image-codecs/convert_image.hpp"
#include "image-codecs/decode_image.hpp"
#include "pdf/crypt.hpp"
#include "pdf/filters.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/picture_probe.hpp"
#include "xfa/writer_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace varnosta::xfa {

namespace {

constexpr std::uint32_t max_side = 65'535;
constexpr std::uint64_t max_pixels = 20'000'000;
// Four bytes for each of the 20,000,000 pixels allowed, which is what an 8-bit RGBA picture of the
// largest size takes.
constexpr std::uint64_t max_decoded_bytes = 80'000'000;

std::string too_many_pixels_warning() {
  return fmt::format("an image has more than {} million pixels and is left out", max_pixels / 1'000'000);
}

// Both sides are bounded as well as the area, and the product is taken in 64 bits. 5000 by 4000 is
// exactly 20,000,000 and passes; 5001 by 4000 is 20,004,000 and fails.
bool within_pixel_limits(std::uint32_t width, std::uint32_t height) {
  return width <= max_side && height <= max_side && std::uint64_t{width} * height <= max_pixels;
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// False for an id that no longer leads to an image, so write_image_item can pass over a remembered
// id whose object was deleted or replaced.
bool is_image_stream(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
  return stream != nullptr && pdf::dict_get_name(stream->dict, "Subtype") == "Image";
}

// Colour bytes, colour space and alpha plane of a decoded picture.
struct Samples {
  std::vector<std::uint8_t> colour;
  // One byte per pixel, or empty when the picture has no alpha channel; add_decoded then writes no
  // soft mask.
  std::vector<std::uint8_t> alpha;
  std::string_view colour_space;
};

// Keeps the channel layout of the PNG, so a gray picture stays gray without a look at its pixels.
// Samples are first brought to 8 bits, then colour and alpha are split into two planes.
std::expected<Samples, std::string> png_samples(const image::DecodedImage& decoded) {
  using image::ChannelLayout;
  const ChannelLayout layout = decoded.layout();
  if (layout != ChannelLayout::Gray && layout != ChannelLayout::GrayA && layout != ChannelLayout::Rgb &&
      layout != ChannelLayout::Rgba) {
    return std::unexpected(image_decode_warning("unexpected PNG colour layout"));
  }
  std::vector<std::uint8_t> bytes;
  if (decoded.sample_type() == image::SampleType::U8) {
    bytes.assign(decoded.pixels().begin(), decoded.pixels().end());
  } else if (const auto wide = image::image_samples_u16(decoded)) {
    bytes.reserve(wide->size());
    // Keeps the high byte without rounding: 0x12FF becomes 0x12.
    for (const std::uint16_t v : *wide) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  } else {
    return std::unexpected(image_decode_warning("expected 8-bit or 16-bit samples"));
  }
  const std::size_t channels = image::channel_count(layout);
  const bool alpha = image::has_alpha(layout);
  const std::size_t colours = alpha ? channels - 1 : channels;
  // The division drops trailing bytes that don't fill a pixel, which keeps the loop below inside
  // the buffer.
  const std::size_t count = bytes.size() / channels;
  Samples out;
  out.colour_space = colours == 1 ? "DeviceGray" : "DeviceRGB";
  if (!alpha) {
    bytes.resize(count * channels);
    out.colour = std::move(bytes);
    return out;
  }
  out.colour.reserve(count * colours);
  out.alpha.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + i * channels;
    out.colour.insert(out.colour.end(), p, p + colours);
    // Alpha is the last channel, so it sits right after the colours: index 1 for GrayA, index 3
    // for Rgba.
    out.alpha.push_back(p[colours]);
  }
  return out;
}

// Takes GIF, BMP and TIFF through RGBA. If red, green and blue are equal in all pixels, the
// picture is stored as DeviceGray, with one colour byte a pixel in place of three. The alpha plane
// is filled even when opaque; add_decoded decides whether it is needed.
Samples rgba_samples(const image::DecodedImage& decoded) {
  const std::vector<std::uint8_t> rgba = image::convert_decoded_image(decoded);
  const std::size_t count = rgba.size() / 4;
  bool gray = true;
  for (std::size_t i = 0; i < count && gray; ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    gray = p[0] == p[1] && p[1] == p[2];
  }
  Samples out;
  out.colour_space = gray ? "DeviceGray" : "DeviceRGB";
  out.colour.reserve(count * (gray ? 1 : 3));
  out.alpha.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    out.colour.insert(out.colour.end(), p, p + (gray ? 1 : 3));
    out.alpha.push_back(p[3]);
  }
  return out;
}

// The digest goes in as hex text, while images_by_digest is keyed by the raw digest bytes. Size
// and colour space are added later by set_size, once the header or the pixels have been read.
pdf::CosDictionary image_dict_start(std::string_view digest_hex) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, std::string(keys::sha256), pdf::CosObject::string(std::string(digest_hex)));
  pdf::dict_set(dict, "Type", pdf::new_name_object("XObject"));
  pdf::dict_set(dict, "Subtype", pdf::new_name_object("Image"));
  pdf::dict_set(dict, "BitsPerComponent", pdf::CosObject::integer(8));
  return dict;
}

void set_size(pdf::CosDictionary& dict, std::uint32_t width, std::uint32_t height, std::string_view colour_space) {
  pdf::dict_set(dict, "Width", pdf::CosObject::integer(width));
  pdf::dict_set(dict, "Height", pdf::CosObject::integer(height));
  pdf::dict_set(dict, "ColorSpace", pdf::new_name_object(colour_space));
}

// The JPEG file as it is, or the warning that leaves it out.
std::expected<pdf::CosObjectId, std::string> add_jpeg(FormWriteContext& ctx, pdf::CosDictionary dict,
                                                      std::span<const std::uint8_t> bytes, std::string_view name) {
  const std::optional<JpegHeader> header = read_jpeg_header(bytes);
  if (!header) return std::unexpected(fmt::format("a {} image is not a readable JPEG and is left out", name));
  const std::string_view space = header->components == 4   ? "DeviceCMYK"
                                 : header->components == 1 ? "DeviceGray"
                                                           : "DeviceRGB";
  set_size(dict, header->width, header->height, space);
  // Adobe CMYK JPEGs commonly hold inverted ink values. The array 1 0 1 0 1 0 1 0 turns them round
  // on display: a stored 255 maps to 0 and a stored 0 to 1.
  if (header->components == 4 && header->adobe != 0) {
    pdf::CosArray decode;
    for (int i = 0; i < 4; ++i) {
      decode.push_back(pdf::CosObject::integer(1));
      decode.push_back(pdf::CosObject::integer(0));
    }
    pdf::dict_set(dict, "Decode", pdf::CosObject::array(std::move(decode)));
  }
  pdf::dict_set(dict, "Filter", pdf::new_name_object("DCTDecode"));
  // The stream gets its own copy, as the span only borrows the bytes from the picture item.
  pdf::ByteBuffer data(bytes.begin(), bytes.end());
  return pdf::add_new_object(ctx.document, pdf::CosObject::stream(pdf::new_stream(std::move(dict), std::move(data))));
}

// PNG, GIF, BMP and TIFF: decoded, then stored as 8-bit Flate samples with a
// soft mask where some pixel is not opaque.
std::expected<pdf::CosObjectId, std::string> add_decoded(FormWriteContext& ctx, pdf::CosDictionary dict,
                                                         std::span<const std::uint8_t> bytes, FormImageKind kind) {
  // The size is probed first, so a picture with too many pixels is refused before memory is spent
  // on decoding it.
  const std::optional<PixelSize> size = probe_form_image_size(bytes);
  if (!size) return std::unexpected(image_decode_warning("unreadable header"));
  if (!within_pixel_limits(size->width, size->height)) return std::unexpected(too_many_pixels_warning());

  image::DecodeLimits limits;
  limits.max_pixels = max_pixels;
  limits.max_alloc = max_decoded_bytes;
  limits.max_width = max_side;
  limits.max_height = max_side;
  limits.keep_orientation = kind == FormImageKind::Png;
  // Must outlive the switch: for a BMP, bytes may point into this buffer until decode_image has
  // run.
  std::optional<std::vector<std::uint8_t>> fixed_bmp;
  image::ImageFormat format = image::ImageFormat::Png;
  switch (kind) {
    case FormImageKind::Gif: format = image::ImageFormat::Gif; break;
    case FormImageKind::Bmp:
      format = image::ImageFormat::Bmp;
      fixed_bmp = fix_bmp_data_offset(bytes);
      if (fixed_bmp) bytes = *fixed_bmp;
      break;
    case FormImageKind::Tiff: format = image::ImageFormat::Tiff; break;
    // Leaves the format at Png. write_image_item sends Jpeg to add_jpeg and stops at Other, so
    // neither arrives here.
    default: break;
  }
  auto decoded = image::decode_image(format, bytes, limits);
  if (!decoded) {
    if (decoded.error().kind == image::ImageErrorKind::LimitExceeded) return std::unexpected(too_many_pixels_warning());
    return std::unexpected(image_decode_warning(image::fmt_image_error(decoded.error())));
  }
  // Checked again because the decoder's size, not the probed one, goes into the dictionary.
  if (!within_pixel_limits(decoded->width(), decoded->height())) return std::unexpected(too_many_pixels_warning());

  Samples samples;
  if (kind == FormImageKind::Png) {
    auto png = png_samples(*decoded);
    if (!png) return std::unexpected(std::move(png.error()));
    samples = std::move(*png);
  } else {
    samples = rgba_samples(*decoded);
  }
  set_size(dict, decoded->width(), decoded->height(), samples.colour_space);
  // An empty alpha plane yields false, and so does one filled with 255, so opaque pictures get no
  // mask object.
  const bool translucent = std::ranges::any_of(samples.alpha, [](std::uint8_t a) { return a != 255; });
  if (translucent) {
    pdf::CosDictionary mask;
    pdf::dict_set(mask, "Type", pdf::new_name_object("XObject"));
    pdf::dict_set(mask, "Subtype", pdf::new_name_object("Image"));
    pdf::dict_set(mask, "Width", pdf::CosObject::integer(decoded->width()));
    pdf::dict_set(mask, "Height", pdf::CosObject::integer(decoded->height()));
    pdf::dict_set(mask, "ColorSpace", pdf::new_name_object("DeviceGray"));
    pdf::dict_set(mask, "BitsPerComponent", pdf::CosObject::integer(8));
    // The mask is added first because the picture's SMask entry needs its object id.
    const pdf::CosObjectId mask_id =
        pdf::add_new_object(ctx.document, pdf::CosObject::stream(pdf::new_flate_stream(std::move(mask), samples.alpha)));
    pdf::dict_set(dict, "SMask", pdf::CosObject::reference(mask_id.number, mask_id.generation));
  }
  return pdf::add_new_object(ctx.document,
                             pdf::CosObject::stream(pdf::new_flate_stream(std::move(dict), samples.colour)));
}

}  // namespace

// Finds or adds the image object, then draws it on the page. Pictures with equal bytes share one
// object, so a repeat adds just a resource entry and a drawing command.
void write_image_item(PageWriter& writer, FormWriteContext& ctx, double page_height, const Image& item) {
  std::span<const std::uint8_t> bytes;
  if (item.bytes) bytes = std::span<const std::uint8_t>(item.bytes->data(), item.bytes->size());
  const base::SecureBytes sum = pdf::digest(pdf::DigestKind::Sha256, {bytes});
  const std::span<const std::uint8_t> sum_bytes(sum.data(), sum.size());
  const std::string key(sum_bytes.begin(), sum_bytes.end());

  std::optional<pdf::CosObjectId> image;
  if (const auto found = ctx.images_by_digest.find(key);
      found != ctx.images_by_digest.end() && is_image_stream(ctx.document, found->second)) {
    image = found->second;
  } else {
    const std::string_view name = item.name.empty() ? std::string_view("picture") : std::string_view(item.name);
    pdf::CosDictionary dict = image_dict_start(lower_hex(sum_bytes));
    const FormImageKind kind = sniff_form_image_kind(bytes);
    std::expected<pdf::CosObjectId, std::string> added;
    if (kind == FormImageKind::Other) {
      added = std::unexpected(fmt::format("a {} image is not a JPEG, PNG, GIF, BMP or TIFF and is left out", name));
    } else if (kind == FormImageKind::Jpeg) {
      added = add_jpeg(ctx, std::move(dict), bytes, name);
    } else {
      added = add_decoded(ctx, std::move(dict), bytes, kind);
    }
    // A picture that can't be used costs a warning, not the page. Returning here leaves no
    // resource, no drawing command and no map entry, so the same picture is tried again at its
    // next use.
    if (!added) {
      ctx.warnings.push_back(std::move(added.error()));
      return;
    }
    ctx.images_by_digest[key] = *added;
    image = *added;
  }
  // entry_index is not advanced here, so the caller must change it between pictures of one page or
  // their names collide.
  const std::string resource = fmt::format("Im{}", writer.entry_index);
  pdf::dict_set(writer.xobjects, resource, pdf::CosObject::reference(image->number, image->generation));
  // The matrix stretches the unit square of the image to the item's box, and q and Q keep it from
  // affecting later content. PDF counts y from the bottom, the item from the top: with page_height
  // 792, y 100 and h 50, the lower edge lands at 792 - 150 = 642.
  writer.content += fmt::format("q {} 0 0 {} {} {} cm /{} Do Q\n", fmt_pdf_real_trimmed(item.w),
                                fmt_pdf_real_trimmed(item.h), fmt_pdf_real_trimmed(item.x),
                                fmt_pdf_real_trimmed(page_height - (item.y + item.h)), resource);
}

}  // namespace varnosta::xfa
