#pragma once

#include "funcoes/escaneado/catalogo.hpp"

#include <base/siphash.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Small services of the text-block module for the scanned-page operations:
// the page's measured widths, the likeness of sample glyphs to catalogue
// fonts, and the pixel tests of the area reading.
namespace tolvanesk::motor {

// Keys of these tables come from the request: they are hashed with a keyed
// hash.
struct RequestKeyHash {
  base::SipKey key = base::random_sip_key();
  std::size_t operator()(const std::pair<std::string, std::string>& k) const;
  std::size_t operator()(const std::pair<std::string, std::uint32_t>& k) const;
  std::size_t operator()(const std::pair<std::uint64_t, std::uint32_t>& k) const;
};

// Widths by (font name, character text).
using FontMeasures = std::unordered_map<std::pair<std::string, std::string>, double, RequestKeyHash>;

// The `medidas` array of aplicar-texto: {fonte, larguras: [[text, width]…]}
// objects; anything malformed is skipped, a later pair replaces an earlier.
FontMeasures read_font_measures(const nlohmann::json& medidas);

// A glyph image: 4154 grey bytes (255 paper, 0 ink), as the page draws them
// for both the document and the catalogue fonts.
inline constexpr std::size_t glyph_image_size = 4154;

using DocumentImageKey = std::pair<std::uint64_t, std::uint32_t>;  // sample number, character
using FontImageKey = std::pair<std::string, std::uint32_t>;        // font name, character

// The glyph images of one font recognition request, and the ones it still
// needs. An image that is absent is known not to exist.
struct GlyphImageStore {
  std::vector<DocumentImageKey> document_requests;
  std::vector<FontImageKey> font_requests;
  std::unordered_map<DocumentImageKey, std::optional<std::vector<std::uint8_t>>, RequestKeyHash> document_images;
  std::unordered_map<FontImageKey, std::optional<std::vector<std::uint8_t>>, RequestKeyHash> font_images;
  bool scoring_off = false;

  // Appends a request unless it was made before.
  void request_document_image(const DocumentImageKey& key);
  void request_font_image(const FontImageKey& key);

 private:
  std::unordered_set<DocumentImageKey, RequestKeyHash> document_requested_;
  std::unordered_set<FontImageKey, RequestKeyHash> font_requested_;
};

struct SipStringHash {
  base::SipHasher hasher{base::random_sip_key()};
  std::size_t operator()(const std::string& s) const { return hasher(s); }
};
using FontScores = std::unordered_map<std::string, double, SipStringHash>;

// Each candidate (by its key, `chave`) scored by the mean correlation of its
// glyph images with the sample's. Nothing when scoring is off, a sample
// image is unusable, or an image is missing: then every missing image has
// been requested in the store.
std::optional<FontScores> score_catalogue_fonts(GlyphImageStore& store, std::uint64_t sample,
                                                std::span<const std::uint32_t> characters,
                                                std::span<const Face> candidates);

// Whether the RGBA pixel at (x, y) is ink: inside the image and the buffer,
// and 0.299 R + 0.587 G + 0.114 B at most the threshold.
bool is_ink_pixel(std::span<const std::uint8_t> rgba, std::uint64_t width, std::uint64_t height, double threshold,
                  std::int64_t x, std::int64_t y);

// Whether the byte of a one-byte-per-pixel bitmap at (x, y) is not 0; false
// for a position outside the bitmap.
bool is_bitmap_pixel_set(std::span<const std::uint8_t> bitmap, std::uint64_t row_width, std::int64_t x,
                         std::int64_t y);

}  // namespace tolvanesk::motor
