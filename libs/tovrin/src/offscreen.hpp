#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tovrin::interpret {
struct RunLimits;
}

// What off-screen drawing may cost on one page. Every surface made beside
// the page raster (group layers, soft masks and the surfaces they are
// drawn on, mask layers, CMYK pass bands and the group image they make,
// pattern cells) holds its bytes here while it is alive, cached ones
// included, against one ceiling; and the pixels rendered into mask
// builds, pass bands, mask layers and cells not taken from a cache count
// against one allowance. A surface that would pass the ceiling first
// empties the caches; when still over, it is refused, and so is a render
// past the allowance: the caller leaves out that surface with what it
// holds. Every refusal sets the run's limit flag (warning 2).
namespace tovrin {

class OffscreenLedger : public std::enable_shared_from_this<OffscreenLedger> {
 public:
  // The allowance of a page raster of width × height pixels:
  // max(64 × its pixels, 2^30).
  static std::uint64_t pixel_allowance(std::uint32_t width, std::uint32_t height);
  static constexpr std::uint64_t default_ceiling = std::uint64_t{1} << 30;

  // Made only as a shared object (holds keep it alive). A refusal sets the
  // limit flag of `run`, the run whose surfaces it bounds.
  static std::shared_ptr<OffscreenLedger> make(std::uint64_t ceiling_bytes,
                                               std::uint64_t pixel_allowance,
                                               std::shared_ptr<interpret::RunLimits> run);

  // Bytes alive while the hold is; empty when refused.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();
    explicit operator bool() const { return ledger_ != nullptr; }
    std::uint64_t bytes() const { return bytes_; }
    void release();
    // Gives back all but `bytes` (kept when it is not smaller).
    void shrink(std::uint64_t bytes);

   private:
    friend class OffscreenLedger;
    Hold(std::shared_ptr<OffscreenLedger> ledger, std::uint64_t bytes) : ledger_(std::move(ledger)), bytes_(bytes) {}
    std::shared_ptr<OffscreenLedger> ledger_;
    std::uint64_t bytes_ = 0;
  };

  // A surface of `bytes` made now. Past the ceiling the caches are emptied
  // first; an empty hold when it is still over.
  Hold hold(std::uint64_t bytes);
  // Pixels rendered off-screen; false (nothing spent) past the allowance.
  bool spend_pixels(std::uint64_t pixels);
  // A surface to render `pixels` into: the bytes held and the pixels
  // spent, or neither (an empty hold).
  Hold hold_render(std::uint64_t bytes, std::uint64_t pixels);

  // Caches that give up their entries under pressure, by owner.
  void add_cache(const void* owner, std::function<void()> empty);
  void remove_cache(const void* owner);

  std::uint64_t ceiling() const { return ceiling_; }
  std::uint64_t live_bytes() const { return live_; }
  std::uint64_t peak_bytes() const { return peak_; }
  std::uint64_t pixels_spent() const { return pixels_spent_; }
  std::uint64_t pixels_allowed() const { return pixels_allowed_; }
  // Surfaces and renders refused so far.
  std::uint64_t refused() const { return refused_; }
  // Both passes of one band of a CMYK group count one each.
  std::uint64_t cmyk_passes = 0;

  OffscreenLedger(const OffscreenLedger&) = delete;
  OffscreenLedger& operator=(const OffscreenLedger&) = delete;

 private:
  OffscreenLedger(std::uint64_t ceiling_bytes, std::uint64_t pixel_allowance,
                  std::shared_ptr<interpret::RunLimits> run)
      : run_(std::move(run)), ceiling_(ceiling_bytes), pixels_allowed_(pixel_allowance) {}
  void give_back(std::uint64_t bytes);
  void note_refused();

  std::shared_ptr<interpret::RunLimits> run_;
  std::uint64_t ceiling_;
  std::uint64_t pixels_allowed_;
  std::uint64_t live_ = 0;
  std::uint64_t peak_ = 0;
  std::uint64_t pixels_spent_ = 0;
  std::uint64_t refused_ = 0;
  struct Cache {
    const void* owner;
    std::function<void()> empty;
  };
  std::vector<Cache> caches_;
};

// A shared pixmap (or any shared value) whose bytes stay held as long as
// any user of it lives.
template <typename T>
std::shared_ptr<const T> held_by(std::shared_ptr<const T> value, OffscreenLedger::Hold hold) {
  if (!value || !hold) return value;
  struct Owner {
    std::shared_ptr<const T> value;
    OffscreenLedger::Hold hold;
  };
  auto owner = std::make_shared<Owner>(Owner{value, std::move(hold)});
  const T* raw = owner->value.get();
  return std::shared_ptr<const T>(std::move(owner), raw);
}

}  // namespace tovrin
