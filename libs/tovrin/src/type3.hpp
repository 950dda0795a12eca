#pragma once

#include "tovrin-interpret/geometry.hpp"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovrin::interpret {
class InterpContext;
struct InterpGlyph;
struct InterpPaint;
struct Type3Font;
}  // namespace tovrin::interpret

// Type 3 glyphs: each shown glyph runs its procedure through the content
// interpreter as nested content on the page's device. Small procedures are
// decoded once per page and kept (at most `max_held_bytes` together);
// every run takes the procedure's length from the page run's decode budget
// for good, so a page cannot run one procedure per content byte without
// bound.
namespace tovrin {

class RasterDevice;

class Type3Procedures {
 public:
  static constexpr std::uint32_t max_depth = 16;
  static constexpr std::uint64_t max_kept_length = 65536;
  static constexpr std::uint64_t max_held_bytes = std::uint64_t{32} << 20;

  enum class Outcome : std::uint8_t { Drawn, NotDrawn, Uncoloured };

  Type3Procedures();
  ~Type3Procedures();
  Type3Procedures(const Type3Procedures&) = delete;
  Type3Procedures& operator=(const Type3Procedures&) = delete;

  // Fills one glyph: `shown_in` is the context the text was shown in,
  // `m` the glyph's procedure space to device space, `paint` the paint
  // the text is shown with. A coloured procedure (first d0) runs on the
  // device itself; an uncoloured one (first d1, or neither d0 nor d1)
  // runs as a shape painted with `paint`, and comes back as `Uncoloured`.
  Outcome draw(RasterDevice& device, interpret::InterpContext& shown_in, const interpret::InterpGlyph& glyph,
               const interpret::Matrix& m, const interpret::InterpPaint& paint);

  std::uint64_t held_bytes() const { return held_bytes_; }
  std::uint64_t decodes() const { return decodes_; }

 private:
  struct Procedure {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    bool coloured = false;
  };
  // What a procedure that is not kept taught: its length, or the budget
  // its decoding failed under; no decode is tried again that cannot pass.
  struct Seen {
    std::shared_ptr<const interpret::Type3Font> font;
    std::uint64_t length = 0;
    bool failed = false;
    std::uint64_t failed_budget = 0;
  };
  using Key = std::pair<const interpret::Type3Font*, std::uint32_t>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  struct Held {
    std::shared_ptr<const interpret::Type3Font> font;
    Procedure procedure;
  };

  std::unordered_map<Key, Held, KeyHash> kept_;
  std::unordered_map<Key, Seen, KeyHash> seen_;
  std::uint64_t held_bytes_ = 0;
  std::uint64_t decodes_ = 0;
};

}  // namespace tovrin
