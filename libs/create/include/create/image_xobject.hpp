#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Prepared images stored as image XObjects of a document being built.
namespace varnosta::create {

// An image ready to be stored: raw samples (rows top to bottom, components
// interleaved; 1-bit rows padded to whole bytes) or, when already_encoded,
// the whole encoded image whose filter `dictionary` names.
struct PreparedImage {
  pdf::CosDictionary dictionary;
  pdf::ByteBuffer data;
  std::optional<pdf::CosDictionary> smask_dictionary;
  pdf::ByteBuffer smask_data;
  std::optional<pdf::ByteBuffer> icc_profile;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double x_resolution = 72;
  double y_resolution = 72;
  bool already_encoded = false;
  // What the picture leaves out of its file (the later frames of an
  // animated GIF), for the person to be told.
  std::vector<std::string> notes;
};

// ICC streams made for one document, found again by their whole profile.
struct IccStreamCache {
  std::vector<std::pair<pdf::ByteBuffer, pdf::CosObjectId>> entries;
};

// Whether an ICC profile can stand for the colours of an image of `n`
// components (1, 3 or 4): whole as its header declares it, of that colour
// space; otherwise why not, as told to the person.
std::expected<void, std::string> check_icc_profile(const pdf::ByteBuffer& profile, std::uint64_t n);

// Stores the image: encoded data as it is, raw samples with Flate, pure
// black-and-white images as 1-bit CCITT Group 4 or Flate, whichever is
// smaller; a fitting ICC profile becomes an ICCBased colour space and a soft
// mask an SMask stream. Never fails.
pdf::CosObjectId add_image_xobject(pdf::CosDocument& document, PreparedImage image,
                                   IccStreamCache& cache);

}  // namespace varnosta::create
