#pragma once

#include "tovrin-interpret/color.hpp"

#include "tovrin-syntax/syntax_object.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

// ICC profiles of ICCBased spaces and the built-in CMYK profile: parsed
// once, with their transforms to sRGB, shared between threads.
namespace tovrin::interpret {

// A usable profile: N components (1, 3 or 4), the 8-bit transform to sRGB
// and a float transform built on first use. The colour-management handles
// stay inside the implementation.
class InterpIccProfile {
 public:
  struct Handles;
  explicit InterpIccProfile(std::unique_ptr<Handles> handles);
  ~InterpIccProfile();
  InterpIccProfile(const InterpIccProfile&) = delete;
  InterpIccProfile& operator=(const InterpIccProfile&) = delete;

  std::size_t components() const;
  bool is_srgb() const;
  bool is_lab() const;
  const Handles& handles() const { return *handles_; }

 private:
  std::unique_ptr<Handles> handles_;
};

inline std::size_t icc_profile_components(const InterpIccProfile& profile) { return profile.components(); }

// Parses the bytes and builds the 8-bit transform for n components; none
// when the bytes are no profile, n is not 1, 3 or 4, the profile's data
// space has another channel count, or no transform can be built.
IccProfileHandle load_icc_profile(std::span<const std::uint8_t> bytes, std::uint64_t n);

// Whole pixels of N bytes in, whole pixels of three bytes out; false when
// the counts do not match or the transform fails.
bool icc_convert_bytes(const InterpIccProfile& profile, std::span<const std::uint8_t> in,
                       std::span<std::uint8_t> out);
// Reals in 0..1 (N per pixel) to sRGB reals (three per pixel) through the
// float transform; false when it cannot be built or the counts differ.
bool icc_convert_floats(const InterpIccProfile& profile, std::span<const float> in, std::span<float> out);

// The outcome of reading an ICCBased profile stream.
struct IccOutcome {
  enum class Kind : std::uint8_t { NotDecodable, Unusable, DeviceRgb, IccBased };
  Kind kind = Kind::NotDecodable;
  IccProfileHandle profile;
};

// The cached steps: by the stream's object identity, then by its raw bytes
// and filters. A null cache computes every time.
IccOutcome icc_space_by_object_id(syntax::ObjectId id, const syntax::SyntaxStream& stream, InterpObjectCache* cache,
                                  std::uint64_t n);
IccOutcome icc_space_by_content(const syntax::SyntaxStream& stream, InterpObjectCache* cache, std::uint64_t n);

// The built-in CMYK profile (loaded once for the program) and its bytes.
const InterpIccProfile& builtin_cmyk_profile();
std::span<const std::uint8_t> builtin_cmyk_profile_bytes();
// The float CMYK to sRGB transform of the built-in profile: four reals in,
// three out; false when it could not be built.
bool builtin_cmyk_to_srgb(std::span<const float> cmyk, std::span<float> rgb);

}  // namespace tovrin::interpret
