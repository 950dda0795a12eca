#pragma once

#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/page.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// Images: the record read eagerly from an image dictionary (XObject or
// inline), decoded lazily into 8-bit samples with an alpha channel, and
// the decoded-image cache shared by the contexts of a document.
namespace tovrin::interpret {

struct InterpTransferFunction;
struct InterpSharedCaches;
struct InterpImageCache;

using ImageSize = std::pair<std::uint32_t, std::uint32_t>;

struct InterpImage {
  std::optional<CacheKey> default_space_identity;
  std::shared_ptr<InterpImageCache> cache;
  bool cache_flag = false;
  std::shared_ptr<const WarningSink> warnings;
  std::shared_ptr<const InterpTransferFunction> transfer;
  std::shared_ptr<InterpSharedCaches> context_handles;
  // The limits of the run the image is drawn in: its decoding budget and
  // flags.
  std::shared_ptr<RunLimits> limits;
  syntax::SyntaxStream stream;
  // An inline image's dictionary and data live in content bytes that go
  // with the parser: the record keeps its own copy, which `stream` views.
  std::shared_ptr<const std::vector<std::uint8_t>> owned_bytes;
  // The indirect object the stream came from, when known.
  std::optional<syntax::ObjectId> object_id;
  ColorSpaceHandle color_space;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool interpolate = false;
  bool decodes_as_mask = false;
  bool image_mask = false;
  bool is_sub_mask = false;

  void report(InterpWarning warning) const {
    if (warnings && *warnings) (*warnings)(warning);
  }
};

// The pixels of a decoded image: 8-bit RGB, or 8-bit gray for 8-bit
// DeviceGray samples taken as they are.
enum class DecodedImageKind : std::uint8_t { Rgb8, Luma8 };

struct InterpDecodedMask {
  std::vector<std::uint8_t> alpha;
  float scale_x = 1;
  float scale_y = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool interpolate = false;
  friend bool operator==(const InterpDecodedMask&, const InterpDecodedMask&) = default;
};

struct InterpDecodedImage {
  DecodedImageKind kind = DecodedImageKind::Luma8;
  std::vector<std::uint8_t> pixels;
  float scale_x = 1;
  float scale_y = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool interpolate = false;
  std::optional<InterpDecodedMask> alpha;
  std::size_t pixel_bytes() const { return pixels.size(); }
  friend bool operator==(const InterpDecodedImage&, const InterpDecodedImage&) = default;
};

// What the reader of an image dictionary takes from where it was painted.
struct ImageLoadContext {
  std::shared_ptr<InterpSharedCaches> handles;
  std::shared_ptr<const WarningSink> warnings;
  std::shared_ptr<const InterpTransferFunction> transfer;
  std::shared_ptr<InterpImageCache> cache;
  bool cache_flag = false;
  std::shared_ptr<RunLimits> limits;
  const syntax::SyntaxResources* resources = nullptr;
  // The run's DefaultGray/RGB/CMYK; when none, those of `resources` are
  // looked up for the image.
  InterpDefaultSpaces* defaults = nullptr;
  std::optional<syntax::ObjectId> object_id;
};

std::optional<InterpImage> load_image_xobject(const syntax::SyntaxStream& stream, const ImageLoadContext& load);
std::optional<InterpImage> load_mask_image(const syntax::SyntaxStream& mask, const InterpImage& parent);
bool image_has_mask_entries(const InterpImage& image);

std::optional<InterpDecodedImage> decode_interp_image(const InterpImage& image,
                                                      std::optional<ImageSize> requested = std::nullopt);
std::optional<InterpDecodedImage> decode_interp_image_uncached(const InterpImage& image,
                                                               std::optional<ImageSize> requested = std::nullopt);
std::optional<InterpDecodedMask> decode_alpha_mask(const InterpImage& image,
                                                   std::optional<ImageSize> requested = std::nullopt);
std::optional<InterpDecodedMask> decode_alpha_mask_uncached(const InterpImage& image,
                                                            std::optional<ImageSize> requested = std::nullopt);
// The same decodes as the cache holds them, shared rather than copied
// (none where the calls above give none).
std::shared_ptr<const InterpDecodedImage> decode_interp_image_shared(const InterpImage& image,
                                                                     std::optional<ImageSize> requested = std::nullopt);
std::shared_ptr<const InterpDecodedMask> decode_alpha_mask_shared(const InterpImage& image,
                                                                   std::optional<ImageSize> requested = std::nullopt);
// The mask decoded straight into its reduction by shrink_mask to at most
// `largest`, a row at a time, so that it is never held at full size; the
// same pixels as shrink_mask of decode_alpha_mask_uncached.
std::optional<InterpDecodedMask> decode_alpha_mask_shrunk(const InterpImage& image, ImageSize largest,
                                                          std::optional<ImageSize> requested = std::nullopt);

// 1 to 16 bits per sample, rows starting on byte boundaries; none for
// other depths.
std::optional<std::vector<std::uint16_t>> unpack_samples(syntax::ByteView bytes, std::uint32_t width,
                                                         std::uint32_t height, std::size_t components,
                                                         std::uint8_t bpc);
using DecodeRanges = syntax::SmallVector<std::pair<float, float>, 4>;
std::vector<float> apply_decode_ranges(std::span<const std::uint16_t> samples, std::size_t components,
                                       std::uint8_t bpc, const DecodeRanges& ranges);
InterpDecodedMask shrink_mask_or_same(const InterpDecodedMask& mask, std::uint32_t largest_width,
                                      std::uint32_t largest_height);
std::optional<InterpDecodedMask> shrink_mask(const InterpDecodedMask& mask, std::uint32_t largest_width,
                                             std::uint32_t largest_height);

// The cache key; none bypasses the cache.
struct ImageCacheKey {
  bool for_mask = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> dict_span;
  CacheKey dict_hash{};
  std::optional<syntax::ObjectId> object_id;
  bool decodes_as_mask = false;
  bool image_mask = false;
  bool interpolate = false;
  std::optional<CacheKey> default_space_identity;
  std::optional<ImageSize> size_part;
  bool cache_flag = false;
  std::optional<ImageSize> result_size;
  friend bool operator==(const ImageCacheKey&, const ImageCacheKey&) = default;
};
std::optional<ImageCacheKey> image_cache_key(const InterpImage& image, bool for_mask,
                                             std::optional<ImageSize> requested);

struct InterpImageCache {
  static constexpr std::uint64_t max_bytes = 67108864;
  static constexpr std::uint64_t failure_charge = 128;

  struct Failure {
    std::uint8_t flags = 0;
  };
  using Value = std::variant<std::shared_ptr<const InterpDecodedImage>, std::shared_ptr<const InterpDecodedMask>,
                             Failure>;
  struct KeyHasher {
    std::size_t operator()(const ImageCacheKey& key) const;
  };

  std::mutex mutex;
  std::unordered_map<ImageCacheKey, Value, KeyHasher> entries;
  std::uint64_t held_bytes = 0;
  // Decodes done on misses (for tests and benches).
  std::uint64_t misses = 0;
  // Times the cache was emptied to make room.
  std::uint64_t clears = 0;
  // Keys a thread is decoding now (one decode for threads that ask at
  // once: the others wait for its result), and their end.
  std::unordered_map<ImageCacheKey, std::thread::id, KeyHasher> decoding;
  std::condition_variable decoded;
};

}  // namespace tovrin::interpret
