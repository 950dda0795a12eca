/*
 * Hashes request keys, reads measured widths, scores catalogue fonts against sample glyphs and
 * tests single pixels. Font scoring works in rounds through GlyphImageStore: score_catalogue_fonts
 * looks up the images it needs, records requests for those not there and returns nothing; once the
 * store holds them, the same call gives the scores. The pixel tests stand apart and treat a
 * position outside their buffer as not set.
 */
#include "funcoes/servicos_escaneado.hpp"

#include "funcoes/correlacao.hpp"

#include <nlohmann/json.hpp>

namespace tolvanesk::motor {

namespace {

// The length goes first so that neighbouring texts cannot run together: ("ab", "c") and ("a",
// "bc") feed the hash different bytes.
void write_text(base::Siphash13Writer& w, std::string_view s) {
  w.write_u64(s.size());
  w.write({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

}  // namespace

// The key is drawn when the hasher is built, so hashes from separately built tables must not be
// compared or stored.
std::size_t RequestKeyHash::operator()(const std::pair<std::string, std::string>& k) const {
  base::Siphash13Writer w(key, base::Siphash13Writer::Output::Bits64);
  write_text(w, k.first);
  write_text(w, k.second);
  return static_cast<std::size_t>(w.finish64());
}

std::size_t RequestKeyHash::operator()(const std::pair<std::string, std::uint32_t>& k) const {
  base::Siphash13Writer w(key, base::Siphash13Writer::Output::Bits64);
  write_text(w, k.first);
  w.write_u64(k.second);
  return static_cast<std::size_t>(w.finish64());
}

std::size_t RequestKeyHash::operator()(const std::pair<std::uint64_t, std::uint32_t>& k) const {
  base::Siphash13Writer w(key, base::Siphash13Writer::Output::Bits64);
  w.write_u64(k.first);
  w.write_u64(k.second);
  return static_cast<std::size_t>(w.finish64());
}

FontMeasures read_font_measures(const nlohmann::json& medidas) {
  FontMeasures out;
  if (!medidas.is_array()) return out;
  for (const auto& entry : medidas) {
    if (!entry.is_object()) continue;
    const auto fonte = entry.find("fonte");
    const auto larguras = entry.find("larguras");
    if (fonte == entry.end() || !fonte->is_string() || larguras == entry.end() || !larguras->is_array()) continue;
    for (const auto& pair : *larguras) {
      // The emptiness test must precede pair[0], since indexing a const JSON array past its end is
      // not checked.
      if (!pair.is_array() || pair.empty() || !pair[0].is_string()) continue;
      if (pair.size() < 2 || !pair[1].is_number()) continue;
      out.insert_or_assign({fonte->get<std::string>(), pair[0].get<std::string>()}, pair[1].get<double>());
    }
  }
  return out;
}

void GlyphImageStore::request_document_image(const DocumentImageKey& key) {
  // The private set, not the public list, decides what is new, so emptying document_requests does
  // not make an old key be requested again.
  if (document_requested_.insert(key).second) document_requests.push_back(key);
}

void GlyphImageStore::request_font_image(const FontImageKey& key) {
  if (font_requested_.insert(key).second) font_requests.push_back(key);
}

std::optional<FontScores> score_catalogue_fonts(GlyphImageStore& store, std::uint64_t sample,
                                                std::span<const std::uint32_t> characters,
                                                std::span<const Face> candidates) {
  if (store.scoring_off) return std::nullopt;
  bool missing = false;
  std::vector<std::vector<float>> document;
  document.reserve(characters.size());
  for (const std::uint32_t c : characters) {
    const auto found = store.document_images.find({sample, c});
    if (found == store.document_images.end()) {
      store.request_document_image({sample, c});
      missing = true;
    } else if (!found->second || found->second->size() != glyph_image_size) {
      // The sample image is known to be absent or has the wrong size, so no candidate can be
      // scored; requests already recorded stay in the store.
      return std::nullopt;
    } else {
      document.push_back(coverage_from_grey(*found->second));
    }
  }
  FontScores scores;
  for (const Face& candidate : candidates) {
    std::vector<std::vector<float>> images;
    bool complete = true;
    for (const std::uint32_t c : characters) {
      FontImageKey key{candidate.chave, c};
      const auto found = store.font_images.find(key);
      if (found == store.font_images.end()) {
        store.request_font_image(key);
        // From here on no scores will be returned, but the loops go on so that one round requests
        // the missing images of all candidates.
        missing = true;
      } else if (!found->second || found->second->size() != glyph_image_size) {
        complete = false;
      } else if (!missing) {
        images.push_back(coverage_from_grey(*found->second));
      }
    }
    // A candidate with an unusable image is left out instead of scored on fewer characters. The
    // empty test avoids dividing by zero when there are no characters.
    if (missing || !complete || images.empty()) continue;
    double sum = 0;
    // Both lists follow the order of characters, and only complete candidates get here, so index k
    // is the same character in each. Correlations of 0.9 and 0.7 give a score of 0.8.
    for (std::size_t k = 0; k < images.size(); ++k) sum += pearson_correlation(document[k], images[k]);
    scores.insert_or_assign(candidate.chave, sum / static_cast<double>(images.size()));
  }
  if (missing) return std::nullopt;
  return scores;
}

bool is_ink_pixel(std::span<const std::uint8_t> rgba, std::uint64_t width, std::uint64_t height, double threshold,
                  std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0) return false;
  const auto ux = static_cast<std::uint64_t>(x);
  const auto uy = static_cast<std::uint64_t>(y);
  if (ux >= width || uy >= height) return false;
  // (y × width + x) × 4 + 4 must not pass the buffer, without overflow.
  const std::uint64_t pixels = rgba.size() / 4;
  // Keeps the product below from overflowing; width is not 0 here, as ux is below it. With 20
  // pixels and width 10, row 1 passes and row 2 does not. With no pixels the subtraction wraps and
  // the index test refuses the position.
  if (uy > (pixels - 1) / width) return false;
  const std::uint64_t index = uy * width + ux;
  if (index >= pixels) return false;
  const std::uint8_t* p = rgba.data() + index * 4;
  // Alpha is ignored. Red 200, green 100, blue 50 weigh 59.8 + 58.7 + 5.7 = 124.2, which is ink at
  // threshold 128.
  return threshold >= 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

bool is_bitmap_pixel_set(std::span<const std::uint8_t> bitmap, std::uint64_t row_width, std::int64_t x,
                         std::int64_t y) {
  if (x < 0 || y < 0 || row_width == 0) return false;
  const auto ux = static_cast<std::uint64_t>(x);
  const auto uy = static_cast<std::uint64_t>(y);
  // The extra row admits a partly filled last one, and the index test settles the rest: with 25
  // bytes and rows of 10, row 2 is readable up to x = 4.
  if (ux >= row_width || uy >= bitmap.size() / row_width + 1) return false;
  const std::uint64_t index = uy * row_width + ux;
  return index < bitmap.size() && bitmap[index] != 0;
}

}  // namespace tolvanesk::motor
