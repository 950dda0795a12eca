/*
 * Keeps the running totals behind off-screen drawing and decides whether one more surface or
 * render fits. A request goes through hold, spend_pixels or hold_render; what is granted raises
 * the totals, and a refusal is counted and flagged on the run. Held bytes come back when the Hold
 * is released, shrunk or destroyed, while spent pixels stay spent. Caches registered by owner are
 * asked to empty themselves before bytes are refused.
 */
#include "offscreen.hpp"

#include "tovrin-interpret/settings.hpp"

#include <algorithm>

namespace tovrin {

std::uint64_t OffscreenLedger::pixel_allowance(std::uint32_t width, std::uint32_t height) {
  // The product is taken in 64 bits. A 1000 × 1000 page gives 64,000,000, so 2^30 applies; the
  // first term takes over past 16,777,216 pixels.
  return std::max<std::uint64_t>(64 * std::uint64_t{width} * height, std::uint64_t{1} << 30);
}

std::shared_ptr<OffscreenLedger> OffscreenLedger::make(std::uint64_t ceiling_bytes,
                                                       std::uint64_t pixel_allowance,
                                                       std::shared_ptr<interpret::RunLimits> run) {
  return std::shared_ptr<OffscreenLedger>(
      new OffscreenLedger(ceiling_bytes, pixel_allowance, std::move(run)));
}

OffscreenLedger::Hold::Hold(Hold&& other) noexcept
    : ledger_(std::move(other.ledger_)), bytes_(std::exchange(other.bytes_, 0)) {}

OffscreenLedger::Hold& OffscreenLedger::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // The old bytes go back before the new ledger is taken over, or they would stay counted as
    // live.
    release();
    ledger_ = std::move(other.ledger_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

OffscreenLedger::Hold::~Hold() { release(); }

void OffscreenLedger::Hold::release() {
  if (ledger_) ledger_->give_back(bytes_);
  ledger_.reset();
  bytes_ = 0;
}

void OffscreenLedger::Hold::shrink(std::uint64_t bytes) {
  if (!ledger_ || bytes >= bytes_) return;
  ledger_->give_back(bytes_ - bytes);
  bytes_ = bytes;
}

void OffscreenLedger::give_back(std::uint64_t bytes) { live_ -= std::min(bytes, live_); }

void OffscreenLedger::note_refused() {
  ++refused_;
  run_->limit_flag = true;
}

OffscreenLedger::Hold OffscreenLedger::hold(std::uint64_t bytes) {
  // Written as a subtraction so that a huge request cannot wrap the sum around and appear to fit.
  auto fits = [&] { return bytes <= ceiling_ && live_ <= ceiling_ - bytes; };
  if (!fits()) {
    // Emptying a cache may free masks or cells whose holds come back here;
    // the list is copied in case one of them goes meanwhile.
    const std::vector<Cache> caches = caches_;
    for (const Cache& cache : caches) cache.empty();
  }
  if (!fits()) {
    note_refused();
    return {};
  }
  live_ += bytes;
  peak_ = std::max(peak_, live_);
  return Hold(shared_from_this(), bytes);
}

bool OffscreenLedger::spend_pixels(std::uint64_t pixels) {
  if (pixels > pixels_allowed_ || pixels_spent_ > pixels_allowed_ - pixels) {
    note_refused();
    return false;
  }
  pixels_spent_ += pixels;
  return true;
}

OffscreenLedger::Hold OffscreenLedger::hold_render(std::uint64_t bytes, std::uint64_t pixels) {
  // Tested before the bytes are held, and spent after, so a refusal of either leaves both totals
  // unchanged.
  if (pixels > pixels_allowed_ || pixels_spent_ > pixels_allowed_ - pixels) {
    note_refused();
    return {};
  }
  Hold held = hold(bytes);
  if (held) pixels_spent_ += pixels;
  return held;
}

void OffscreenLedger::add_cache(const void* owner, std::function<void()> empty) {
  remove_cache(owner);
  caches_.push_back({owner, std::move(empty)});
}

void OffscreenLedger::remove_cache(const void* owner) {
  std::erase_if(caches_, [&](const Cache& c) { return c.owner == owner; });
}

}  // namespace tovrin
