#include "tovrin-interpret/icc.hpp"

#include "tovrin-interpret/cache.hpp"

#include "tovrin-syntax/filters.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace tovrin::interpret {

// Generated at build time (see the profile generator beside this library).
extern const unsigned char builtin_cmyk_icc[];
extern const std::size_t builtin_cmyk_icc_size;

namespace {

// Source layouts carry the channel count and sample size only: lcms2 then
// takes the samples as they are (floats in 0..1) for any data space, and
// the channel count is checked against the profile here.
cmsUInt32Number byte_layout(std::size_t n) {
  return CHANNELS_SH(static_cast<cmsUInt32Number>(n)) | BYTES_SH(1);
}
cmsUInt32Number float_layout(std::size_t n) {
  return FLOAT_SH(1) | CHANNELS_SH(static_cast<cmsUInt32Number>(n)) | BYTES_SH(4);
}

struct ProfileCloser {
  void operator()(void* p) const {
    if (p != nullptr) cmsCloseProfile(p);
  }
};
struct TransformDeleter {
  void operator()(void* t) const {
    if (t != nullptr) cmsDeleteTransform(t);
  }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// The destination of every transform; read-only once made.
cmsHPROFILE srgb_profile() {
  static const ProfilePtr profile(cmsCreate_sRGBProfile());
  return profile.get();
}

cmsHTRANSFORM make_transform(cmsHPROFILE source, cmsUInt32Number in, cmsUInt32Number out) {
  cmsHPROFILE dest = srgb_profile();
  if (source == nullptr || dest == nullptr) return nullptr;
  // No one-pixel cache: the transforms are shared between threads.
  return cmsCreateTransform(source, in, dest, out, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
}

constexpr std::uint32_t signature(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

std::uint32_t header_word(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (bytes.size() < at + 4) return 0;
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

// Channels of an ICC data colour space signature; 0 for one this code
// does not take.
std::uint64_t channels_of_data_space(std::uint32_t space) {
  switch (space) {
    case signature("GRAY"): return 1;
    case signature("RGB "):
    case signature("Lab "):
    case signature("XYZ "):
    case signature("Luv "):
    case signature("YCbr"):
    case signature("Yxy "):
    case signature("HSV "):
    case signature("HLS "):
    case signature("CMY "):
    case signature("3CLR"): return 3;
    case signature("CMYK"):
    case signature("4CLR"): return 4;
    default: return 0;
  }
}

// cmsDoTransform counts pixels in 32 bits: long runs go in pieces.
constexpr std::size_t max_pixels_per_call = 1U << 20;

}  // namespace

struct InterpIccProfile::Handles {
  ProfilePtr profile;
  TransformPtr byte_transform;
  std::size_t n = 0;
  bool is_srgb = false;
  bool is_lab = false;
  std::vector<std::uint8_t> bytes;  // kept to build the float transform from a copy
  mutable std::once_flag float_once;
  mutable ProfilePtr float_profile;
  mutable TransformPtr float_transform;
};

InterpIccProfile::InterpIccProfile(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
InterpIccProfile::~InterpIccProfile() = default;
std::size_t InterpIccProfile::components() const { return handles_->n; }
bool InterpIccProfile::is_srgb() const { return handles_->is_srgb; }
bool InterpIccProfile::is_lab() const { return handles_->is_lab; }

IccProfileHandle load_icc_profile(std::span<const std::uint8_t> bytes, std::uint64_t n) {
  if (n != 1 && n != 3 && n != 4) return nullptr;
  if (bytes.empty() || bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
  auto handles = std::make_unique<InterpIccProfile::Handles>();
  handles->profile.reset(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!handles->profile) return nullptr;
  // The data colour space from the header itself: a file may hold any
  // 32-bit value there, which is no value of lcms2's enumeration.
  const std::uint32_t data_space = header_word(bytes, 16);
  if (channels_of_data_space(data_space) != n) return nullptr;
  handles->n = static_cast<std::size_t>(n);
  handles->is_srgb = bytes.size() >= 56 && std::memcmp(bytes.data() + 52, "sRGB", 4) == 0;
  handles->is_lab = data_space == signature("Lab ");
  handles->byte_transform.reset(make_transform(handles->profile.get(), byte_layout(handles->n), TYPE_RGB_8));
  if (!handles->byte_transform) return nullptr;
  handles->bytes.assign(bytes.begin(), bytes.end());
  return std::make_shared<const InterpIccProfile>(std::move(handles));
}

namespace {

// Converts `pixels` samples of n bytes (at most 4) through `transform`,
// each distinct colour once: the transform evaluates the profile's whole
// pipeline for every pixel it is given, and images repeat their colours.
// Each pixel gets exactly what the transform gives its colour alone.
void convert_distinct(void* transform, std::size_t n, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t pixels) {
  // Open addressing over the packed colour; a slot holds colour + 1 << 32
  // (0: empty) and its colour's place among the distinct ones.
  constexpr std::size_t max_distinct = std::size_t{1} << 15;
  std::size_t slots = 64;
  while (slots < 2 * std::min(pixels, max_distinct)) slots *= 2;
  std::vector<std::uint64_t> keys(slots, 0);
  std::vector<std::uint32_t> places(slots, 0);
  std::vector<std::uint8_t> distinct;
  std::vector<std::uint8_t> converted;
  std::vector<std::uint32_t> place_of(pixels);
  std::size_t count = 0;
  std::size_t first = 0;  // the first pixel not yet written
  auto flush = [&](std::size_t end) {
    converted.resize(count * 3);
    if (count > 0) {
      cmsDoTransform(transform, distinct.data(), converted.data(), static_cast<cmsUInt32Number>(count));
    }
    for (std::size_t p = first; p < end; ++p) std::memcpy(out + p * 3, converted.data() + place_of[p] * 3, 3);
    first = end;
    if (end == pixels) return;
    count = 0;
    distinct.clear();
    std::fill(keys.begin(), keys.end(), 0);
  };
  for (std::size_t p = 0; p < pixels; ++p) {
    std::uint32_t colour = 0;
    for (std::size_t c = 0; c < n; ++c) colour = colour << 8 | in[p * n + c];
    const std::uint64_t key = colour | std::uint64_t{1} << 32;
    std::size_t at = (colour * 0x9E3779B1u) & (slots - 1);
    while (keys[at] != 0 && keys[at] != key) at = (at + 1) & (slots - 1);
    if (keys[at] == 0) {
      if (count == max_distinct) {
        flush(p);
        at = (colour * 0x9E3779B1u) & (slots - 1);
      }
      keys[at] = key;
      places[at] = static_cast<std::uint32_t>(count++);
      distinct.insert(distinct.end(), in + p * n, in + p * n + n);
    }
    place_of[p] = places[at];
  }
  flush(pixels);
}

}  // namespace

bool icc_convert_bytes(const InterpIccProfile& profile, std::span<const std::uint8_t> in,
                       std::span<std::uint8_t> out) {
  const auto& h = profile.handles();
  if (!h.byte_transform || h.n == 0 || in.size() % h.n != 0 || out.size() % 3 != 0) return false;
  const std::size_t pixels = in.size() / h.n;
  if (out.size() / 3 != pixels) return false;
  for (std::size_t done = 0; done < pixels;) {
    const std::size_t count = std::min(max_pixels_per_call, pixels - done);
    if (count >= 16 && h.n <= 4) {
      convert_distinct(h.byte_transform.get(), h.n, in.data() + done * h.n, out.data() + done * 3, count);
    } else {
      cmsDoTransform(h.byte_transform.get(), in.data() + done * h.n, out.data() + done * 3,
                     static_cast<cmsUInt32Number>(count));
    }
    done += count;
  }
  return true;
}

namespace {

void* float_transform(const InterpIccProfile& profile) {
  const auto& h = profile.handles();
  std::call_once(h.float_once, [&h] {
    h.float_profile.reset(cmsOpenProfileFromMem(h.bytes.data(), static_cast<cmsUInt32Number>(h.bytes.size())));
    if (h.float_profile) h.float_transform.reset(make_transform(h.float_profile.get(), float_layout(h.n), TYPE_RGB_FLT));
  });
  return h.float_transform.get();
}

bool run_floats(void* transform, std::size_t n, std::span<const float> in, std::span<float> out) {
  if (transform == nullptr || n == 0 || in.size() % n != 0 || out.size() % 3 != 0) return false;
  const std::size_t pixels = in.size() / n;
  if (out.size() / 3 != pixels) return false;
  for (std::size_t done = 0; done < pixels;) {
    const std::size_t count = std::min(max_pixels_per_call, pixels - done);
    cmsDoTransform(transform, in.data() + done * n, out.data() + done * 3, static_cast<cmsUInt32Number>(count));
    done += count;
  }
  return true;
}

}  // namespace

bool icc_convert_floats(const InterpIccProfile& profile, std::span<const float> in, std::span<float> out) {
  return run_floats(float_transform(profile), profile.components(), in, out);
}

namespace {

bool header_names_srgb(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 56 || std::memcmp(bytes.data() + 52, "sRGB", 4) != 0) return false;
  if (bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) return false;
  const ProfilePtr parsed(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  return parsed != nullptr;
}

}  // namespace

IccOutcome icc_space_by_content(const syntax::SyntaxStream& stream, InterpObjectCache* cache, std::uint64_t n) {
  auto compute = [&]() -> std::optional<IccOutcome> {
    auto decoded = syntax::syntax_stream_decoded_bytes(stream);
    if (!decoded) return std::nullopt;
    // A profile that names the sRGB device model is DeviceRGB whatever N
    // says; any other profile must have N channels to be used.
    if (header_names_srgb(decoded->view())) return IccOutcome{IccOutcome::Kind::DeviceRgb, nullptr};
    IccProfileHandle profile = load_icc_profile(decoded->view(), n);
    if (!profile) return IccOutcome{IccOutcome::Kind::Unusable, nullptr};
    return IccOutcome{IccOutcome::Kind::IccBased, std::move(profile)};
  };
  if (cache == nullptr) return compute().value_or(IccOutcome{});
  // The raw bytes with the filter names, and N: two streams with the same
  // bytes but different N must not share a profile loaded for the other.
  const syntax::SyntaxFilterChain chain = syntax::read_filter_chain(stream.dict);
  std::vector<std::string_view> filters;
  static constexpr std::string_view filter_names[] = {"ASCIIHexDecode", "ASCII85Decode", "LZWDecode",
                                                      "FlateDecode",    "RunLengthDecode", "CCITTFaxDecode",
                                                      "JBIG2Decode",    "DCTDecode",       "JPXDecode",
                                                      "Crypt"};
  for (syntax::SyntaxFilter f : chain.filters) filters.push_back(filter_names[static_cast<std::size_t>(f)]);
  const CacheKey record = fixed_hash_record(filters, fixed_hash_bytes(stream.data));
  const std::uint64_t words[1] = {n};
  const CacheKey key = fixed_hash_u64(words, std::span<const CacheKey>(&record, 1));
  return cache_get_or_insert<IccOutcome>(*cache, key, compute).value_or(IccOutcome{});
}

IccOutcome icc_space_by_object_id(syntax::ObjectId id, const syntax::SyntaxStream& stream, InterpObjectCache* cache,
                                  std::uint64_t n) {
  if (cache == nullptr) return icc_space_by_content(stream, nullptr, n);
  const CacheKey identity = fixed_hash_record(id);
  const std::uint64_t words[1] = {n};
  const CacheKey key = fixed_hash_u64(words, std::span<const CacheKey>(&identity, 1));
  return cache_get_or_insert<IccOutcome>(*cache, key, [&]() -> std::optional<IccOutcome> {
           IccOutcome outcome = icc_space_by_content(stream, cache, n);
           if (outcome.kind == IccOutcome::Kind::NotDecodable) return std::nullopt;
           return outcome;
         })
      .value_or(IccOutcome{});
}

std::span<const std::uint8_t> builtin_cmyk_profile_bytes() {
  return {reinterpret_cast<const std::uint8_t*>(builtin_cmyk_icc), builtin_cmyk_icc_size};
}

const InterpIccProfile& builtin_cmyk_profile() {
  static const IccProfileHandle profile = [] {
    IccProfileHandle p = load_icc_profile(builtin_cmyk_profile_bytes(), 4);
    if (!p) {
      // The bytes are part of the program: failing to load them is a
      // fault of the build itself.
      std::fputs("tovrin-interpret: the built-in CMYK profile does not load\n", stderr);
      std::abort();
    }
    return p;
  }();
  return *profile;
}

bool builtin_cmyk_to_srgb(std::span<const float> cmyk, std::span<float> rgb) {
  struct FloatCmyk {
    ProfilePtr profile;
    TransformPtr transform;
  };
  static const FloatCmyk built = [] {
    FloatCmyk f;
    const auto bytes = builtin_cmyk_profile_bytes();
    f.profile.reset(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (f.profile) f.transform.reset(make_transform(f.profile.get(), float_layout(4), TYPE_RGB_FLT));
    return f;
  }();
  return run_floats(built.transform.get(), 4, cmyk, rgb);
}

}  // namespace tovrin::interpret
