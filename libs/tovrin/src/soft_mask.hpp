#pragma once

#include "offscreen.hpp"
#include "raster/raster.hpp"

#include <base/siphash.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

namespace tovrin::interpret {
struct InterpSoftMask;
}

// Soft masks of the graphics state, built by drawing their group on an
// off-screen device of the size of the device they are used on (the page,
// a pattern cell, another mask's surface) and kept for the rest of the
// page.
// One store serves a page and every off-screen device made under it, so
// its bounds hold for the page as a whole:
// - the masks kept total at most `cache_bytes`; past it the least recently
//   used go first (a mask still in use lives on through its shared count);
// - off-screen bytes alive at once (kept masks and surfaces being drawn)
//   stay within `offscreen_bytes`: a build that would pass it first empties
//   the cache, and when still over it is refused;
// - off-screen pixels rendered per page stay within `offscreen_pixels`.
// A refused mask leaves out what it would have masked; the caller sends
// warning 2.
namespace tovrin {

struct PatternCellWork;

struct SoftMaskLimits {
  std::uint64_t cache_bytes = std::uint64_t{256} << 20;
  std::uint64_t offscreen_bytes = std::uint64_t{1} << 30;
  // Zero: max(64 × raster pixels, 2^30).
  std::uint64_t offscreen_pixels = 0;
};

struct SoftMaskStats {
  std::uint64_t built = 0;
  std::uint64_t reused = 0;
  std::uint64_t evicted = 0;
  std::uint64_t refused = 0;
  std::uint64_t peak_cache_bytes = 0;
  std::uint64_t peak_offscreen_bytes = 0;
  std::uint64_t offscreen_pixels = 0;
};

using BuiltMask = std::shared_ptr<const raster::Pixmap>;

class SoftMaskStore {
 public:
  // `run` is the page's run limits, which the store's ledger and mask
  // surfaces warn into.
  SoftMaskStore(std::uint32_t width, std::uint32_t height,
                std::shared_ptr<interpret::RunLimits> run, SoftMaskLimits limits = {});
  ~SoftMaskStore();
  SoftMaskStore(const SoftMaskStore&) = delete;
  SoftMaskStore& operator=(const SoftMaskStore&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::shared_ptr<interpret::RunLimits>& run_limits() const { return run_; }

  // The built mask of `mask` at the store's size, from the cache or built
  // now; none when the bounds refuse it.
  BuiltMask mask_for(const interpret::InterpSoftMask& mask, bool skip_tiny_images);
  // The same for a device of width × height (a pattern cell, a mask's own
  // surface): masks are kept per mask and size, all under the one bound.
  BuiltMask mask_for(const interpret::InterpSoftMask& mask, std::uint32_t width, std::uint32_t height,
                     bool skip_tiny_images);
  // The same for the rows `band` of such a device (a band of the page):
  // the mask holds only those rows, each as the whole mask has it.
  BuiltMask mask_for(const interpret::InterpSoftMask& mask, std::uint32_t width, std::uint32_t height,
                     raster::Rows band, bool skip_tiny_images);

  // What the page's pattern cells may cost, shared by every device the
  // store serves (the page's, its cells' and its masks'), made on first use.
  const std::shared_ptr<PatternCellWork>& cell_work();

  SoftMaskStats stats() const;
  // A mask was drawn for a band with a draw that may depend on the band.
  bool inexact() const { return inexact_; }
  void mark_inexact() { inexact_ = true; }
  // The page's off-screen ledger: the store's masks and every off-screen
  // surface of the devices drawing on the page count against it.
  const std::shared_ptr<OffscreenLedger>& ledger() const { return ledger_; }
  // Drops every kept mask (masks still in use live on).
  void empty();
  // For a store drawing one band of a page drawn in bands: a band that
  // refuses a mask makes the whole run be drawn again on one thread, so the
  // first refusal in any band sets `flag` and throws BandsAbandoned, and
  // every later mask of the bands throws it too, instead of the bands
  // drawing on to be thrown away.
  void abandon_bands_on_refusal(std::atomic<bool>* flag) { abandon_bands_ = flag; }
  std::uint64_t cache_bytes() const { return cache_bytes_; }
  std::size_t cached() const { return map_.size(); }

 private:
  struct Entry {
    BuiltMask mask;
    std::list<base::SipHash128>::iterator age;
  };
  struct KeyHash {
    base::SipKey key;
    std::size_t operator()(const base::SipHash128& k) const;
  };
  void evict_oldest();
  void keep(const base::SipHash128& key, BuiltMask mask);

  std::uint32_t width_;
  std::uint32_t height_;
  std::shared_ptr<interpret::RunLimits> run_;
  SoftMaskLimits limits_;
  std::unordered_map<base::SipHash128, Entry, KeyHash> map_;
  // Most recently used at the front.
  std::list<base::SipHash128> ages_;
  std::uint64_t cache_bytes_ = 0;
  std::shared_ptr<OffscreenLedger> ledger_;
  SoftMaskStats stats_;
  std::shared_ptr<PatternCellWork> cell_work_;
  bool inexact_ = false;
  std::atomic<bool>* abandon_bands_ = nullptr;
};

// Thrown out of a band's draw once the bands are known to be drawn again.
struct BandsAbandoned {};

// The pixels of a width × height surface that the mask's group can reach
// (its BBox through its Matrix and the saved transform, grown by two
// pixels); the whole surface when that cannot be told.
struct MaskReach {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;
  std::uint64_t pixels() const { return std::uint64_t{x1 - x0} * (y1 - y0); }
};
MaskReach soft_mask_reach(const interpret::InterpSoftMask& mask, std::uint32_t width, std::uint32_t height);

// Draws the mask's group on a fresh off-screen device of width × height
// over its backdrop and turns the result into coverage (alpha or
// luminosity, then the transfer function). Only the group's reach is
// drawn; the rest of the mask holds the value of the bare backdrop. Masks
// met inside the group come from `store` too.
BuiltMask build_soft_mask(const interpret::InterpSoftMask& mask, std::uint32_t width, std::uint32_t height,
                          bool skip_tiny_images, SoftMaskStore& store);
// Only the rows `band` of that mask (width × band.count coverage bytes).
BuiltMask build_soft_mask(const interpret::InterpSoftMask& mask, std::uint32_t width, std::uint32_t height,
                          raster::Rows band, bool skip_tiny_images, SoftMaskStore& store);

}  // namespace tovrin
