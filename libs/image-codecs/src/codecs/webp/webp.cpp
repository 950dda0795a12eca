// WebP through libwebp: the first frame (the whole first canvas of an
// animation) into our buffer, with the ICCP, EXIF and XMP chunks.
#include "codecs/webp/webp.hpp"

#include "codecs/codec_routes.hpp"
#include "image-codecs/orientation.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace varnosta::image {

namespace {

constexpr ImageFormat webp = ImageFormat::WebP;

ImageError malformed(std::string text) { return image_error_from_string(webp, std::move(text)); }

// Prints the bytes in hex without padding, so "RIFX" reads [52, 49, 46, 58]. The span must hold at
// least four bytes, which the length test in open_webp ensures.
std::string hex_list(std::span<const std::uint8_t> four) {
  return fmt::format("[{:x}, {:x}, {:x}, {:x}]", four[0], four[1], four[2], four[3]);
}

// The decoder's status as the nearest of our descriptions.
ImageError webp_error(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return malformed("IO Error: the file ends before the image data does");
    case VP8_STATUS_BITSTREAM_ERROR: return malformed("Corrupt bitstream");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return malformed("Unsupported feature: the file uses a feature the decoder does not read");
    case VP8_STATUS_INVALID_PARAM: return malformed("Invalid parameter: the decoder refused its parameters");
    case VP8_STATUS_OUT_OF_MEMORY: return malformed("Memory limit exceeded");
    // Statuses without a case of their own are reported as a corrupt bitstream.
    default: return malformed("Corrupt bitstream");
  }
}

// The two deleters let unique_ptr free libwebp's objects on the early returns in decode_webp too.
struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// The demuxer keeps pointing into the bytes, so they must outlive the returned pointer. The
// pointer is null when libwebp cannot parse the container.
DemuxPtr open_demux(std::span<const std::uint8_t> bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  return DemuxPtr(WebPDemux(&data));
}

// Copies the payload of the first chunk with the id, since the iterator only points into the file.
// Ids are exactly four characters, hence the trailing space in "XMP ".
std::optional<std::vector<std::uint8_t>> chunk(const WebPDemuxer* demux, const char* id, std::uint64_t max_size) {
  // A container that could not be parsed counts as having no such chunk, not as an error.
  if (demux == nullptr) return std::nullopt;
  WebPChunkIterator it{};
  std::optional<std::vector<std::uint8_t>> out;
  // A chunk above max_size is treated as absent.
  if (WebPDemuxGetChunk(demux, id, 1, &it) != 0 && it.chunk.size <= max_size) {
    out.emplace(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  }
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

}  // namespace

std::expected<WebPOpened, ImageError> open_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // Shorter input skips the signature tests and is left to WebPGetFeatures to judge. From 12 bytes
  // up a bare bitstream without the RIFF wrapper is refused here, though libwebp itself can read
  // one.
  if (bytes.size() >= 12) {
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0) {
      return std::unexpected(malformed(fmt::format("Invalid RIFF signature: {}", hex_list(bytes.subspan(0, 4)))));
    }
    if (std::memcmp(bytes.data() + 8, "WEBP", 4) != 0) {
      return std::unexpected(malformed(fmt::format("Invalid WebP signature: {}", hex_list(bytes.subspan(8, 4)))));
    }
  }
  WebPBitstreamFeatures features{};
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected(webp_error(status));
  WebPOpened opened;
  opened.width = static_cast<std::uint32_t>(features.width);
  opened.height = static_cast<std::uint32_t>(features.height);
  opened.layout = features.has_alpha != 0 ? ChannelLayout::Rgba : ChannelLayout::Rgb;
  opened.animated = features.has_animation != 0;
  // Only headers have been read so far, so an oversized image is refused before its pixel buffer
  // exists.
  if (auto ok = check_decode_limits(limits, opened.width, opened.height, opened.layout, SampleType::U8); !ok) {
    return std::unexpected(ok.error());
  }
  // Widened before multiplying, because the byte count can pass 32 bits.
  const std::uint64_t needed = std::uint64_t{opened.width} * opened.height * channel_count(opened.layout);
  if (auto ok = check_expansion(needed, bytes.size(), 65536); !ok) return std::unexpected(ok.error());
  // libwebp takes no memory limit of its own: the checks above and our
  // buffer bound what it decodes into.
  return opened;
}

std::optional<std::vector<std::uint8_t>> webp_exif_chunk(std::span<const std::uint8_t> bytes, std::uint64_t max_size) {
  const DemuxPtr demux = open_demux(bytes);
  return chunk(demux.get(), "EXIF", max_size);
}

// Allocates one tightly packed buffer and fills it by one of two ways: an animation's first canvas
// is copied in, while a still image is decoded straight into it. Metadata is read only after the
// pixels have succeeded.
DecodeResult decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  auto opened = open_webp(bytes, limits);
  if (!opened) return std::unexpected(opened.error());
  const std::uint32_t channels = channel_count(opened->layout);
  const auto size = webp_pixel_bytes(*opened);
  if (!size) return std::unexpected(malformed("image too large"));
  auto pixels = alloc_image_buffer(*size);
  if (!pixels) return std::unexpected(pixels.error());
  const DemuxPtr demux = open_demux(bytes);
  std::uint32_t frames = 1;
  if (opened->animated) {
    WebPAnimDecoderOptions options;
    if (WebPAnimDecoderOptionsInit(&options) == 0) return std::unexpected(webp_error(VP8_STATUS_INVALID_PARAM));
    // The animation decoder offers only four-byte pixel modes, so the canvas has four bytes per
    // pixel even when the result is RGB.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimDeleter> anim(WebPAnimDecoderNew(&data, &options));
    if (!anim) return std::unexpected(webp_error(VP8_STATUS_BITSTREAM_ERROR));
    WebPAnimInfo info{};
    // The copy loop below reads width x height pixels from the canvas, so its size must equal the
    // one the buffer was made for.
    if (WebPAnimDecoderGetInfo(anim.get(), &info) == 0 || info.canvas_width != opened->width ||
        info.canvas_height != opened->height) {
      return std::unexpected(malformed("Inconsistent image sizes"));
    }
    frames = info.frame_count;
    // The canvas stays the property of the decoder and is gone once anim is destroyed, so it is
    // copied out within this block.
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp) == 0 || canvas == nullptr) {
      return std::unexpected(webp_error(VP8_STATUS_BITSTREAM_ERROR));
    }
    const std::size_t count = std::size_t{opened->width} * opened->height;
    std::uint8_t* out = pixels->data();
    // For RGB this drops the fourth byte: pixel 2 is read at canvas offset 8 and written at output
    // offset 6.
    for (std::size_t i = 0; i < count; ++i, out += channels) std::memcpy(out, canvas + 4 * i, channels);
  } else {
    WebPDecoderConfig config;
    // Initialising resets the whole structure, so it has to come before the output fields are set.
    if (WebPInitDecoderConfig(&config) == 0) return std::unexpected(webp_error(VP8_STATUS_INVALID_PARAM));
    config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
    // Makes libwebp write into our buffer and also keeps WebPFreeDecBuffer from freeing it.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels->data();
    // Rows have no padding: 100 RGB pixels give a stride of 300 bytes.
    config.output.u.RGBA.stride = static_cast<int>(std::size_t{opened->width} * channels);
    config.output.u.RGBA.size = pixels->size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    // Comes before the status test so that it also runs when decoding failed.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::unexpected(webp_error(status));
  }
  auto image = check_image_size(opened->width, opened->height, opened->layout, SampleType::U8, std::move(*pixels));
  if (!image) return image;
  // A missing or oversized chunk leaves its field empty and does not fail the decode.
  image->icc_profile = chunk(demux.get(), "ICCP", limits.max_alloc);
  image->metadata.exif = chunk(demux.get(), "EXIF", limits.max_alloc);
  if (auto xmp = chunk(demux.get(), "XMP ", limits.max_alloc)) {
    std::string text(xmp->begin(), xmp->end());
    // XMP that is not valid UTF-8 is dropped without an error.
    if (base::is_valid_utf8(text)) image->metadata.xmp = std::move(text);
  }
  // An animation with a single frame loses nothing, so it gets no note.
  if (opened->animated && frames >= 2) {
    image->notes.push_back(FidelityNote{FidelityNoteKind::FirstFrameOnly, webp, {1, frames, 0, 0}});
  }
  return image;
}

std::optional<std::size_t> webp_pixel_bytes(const WebPOpened& opened) {
  const std::uint64_t n = std::uint64_t{opened.width} * opened.height;
  const std::uint64_t c = channel_count(opened.layout);
  // Dividing the limit avoids overflow in the test itself. The product above always fits, as both
  // factors are below 2^32.
  if (n > SIZE_MAX / c) return std::nullopt;
  return static_cast<std::size_t>(n * c);
}

}  // namespace varnosta::image
