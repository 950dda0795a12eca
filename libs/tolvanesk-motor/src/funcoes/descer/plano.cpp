/*
 * Decides which items under a grown paragraph go down with it, without touching the document: the
 * answer is a plan of candidate indices. Each candidate is first classified by its height relative
 * to the block, then a chain of items within reach is gathered downwards in a horizontal band that
 * widens with the artwork and drawings it takes in. The chain moves as a whole or not at all.
 * Boxes are left, bottom, right, top, with y growing upwards.
 */
#include "funcoes/descer/plano.hpp"

#include "funcoes/escaneado/auxiliares.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>

namespace tolvanesk::motor {

// Sides at 100 and 100.9 match, 100 and 101 do not; the negated test also makes a NaN side a
// mismatch.
bool same_push_box(const PushBox& a, const PushBox& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(std::fabs(a[i] - b[i]) < 1.0)) return false;
  }
  return true;
}

namespace {

// Below items may move, a Blocker ends the chain and cancels the move, and a Straddling item
// crosses the block's bottom edge and cancels it when it lies in the band.
enum class PushClassKind : std::uint8_t { Unaffected, Below, Blocker, Straddling };

struct PushClass {
  PushClassKind kind = PushClassKind::Unaffected;
  PushReason reason = PushReason::None;
  // Height used for sorting and for measuring gaps: the item's top, except for a frame around the
  // block, where it is the frame's bottom edge.
  double key = 0;
};

constexpr int chain_passes = 16;

bool encloses(const PushBox& b, const PushBox& area) {
  return b[0] <= area[0] + 2 && b[2] >= area[2] - 2 && b[1] <= area[1] + 1 && b[3] >= area[3] - 1;
}

// The smaller and larger of two values, a value that is not a number never winning.
double lower(double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::min(a, b); }
double higher(double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::max(a, b); }

PushClass classify(const PushCandidate& c, const PushGeometry& g, double tol, double footer, double floor) {
  const PushBox& b = c.box;
  const double top = b[3];
  const PushBox& a = g.area;
  switch (c.category) {
    case PushCategory::Paragraph:
      if (top > a[1] + tol) return {PushClassKind::Unaffected, PushReason::None, top};
      if (top > footer) return {PushClassKind::Below, PushReason::None, top};
      return {PushClassKind::Blocker, PushReason::Page, top};
    case PushCategory::Clip:
      return {PushClassKind::Unaffected, PushReason::None, top};
    case PushCategory::Artwork:
    case PushCategory::Drawing:
      break;
  }
  // Tested before the heights below, since a frame around the block would otherwise count as
  // straddling. One reaching down to the floor leaves room for the text and is ignored.
  if (encloses(b, a)) {
    if (b[1] <= floor) return {PushClassKind::Unaffected, PushReason::None, top};
    return {PushClassKind::Blocker, PushReason::Drawing, b[1]};
  }
  if (top <= a[1] + 1) {
    if (top <= footer) return {PushClassKind::Blocker, PushReason::Page, top};
    if (b[1] > floor) return {PushClassKind::Below, PushReason::None, top};
    return {PushClassKind::Blocker, PushReason::Page, top};
  }
  if (b[1] < a[1] - 1) return {PushClassKind::Straddling, PushReason::None, top};
  return {PushClassKind::Unaffected, PushReason::None, top};
}

}  // namespace

PushPlan plan_push(std::span<const PushCandidate> candidates, const PushGeometry& geometry) {
  const PushBox& a = geometry.area;
  const PushBox& t = geometry.text;
  const double g = geometry.growth();
  const double product = 0.4 * geometry.size;
  const double tol = std::isnan(product) ? 1.0 : std::max(product, 1.0);
  // On a page from 0 to 800 the footer line is 56 and the floor 4: a paragraph with its top at 50
  // blocks the push, one with its top at 60 may move.
  const double footer = geometry.page_bottom + 0.07 * (geometry.page_top - geometry.page_bottom);
  const double floor = geometry.page_bottom + 4.0;

  std::vector<PushClass> classes;
  classes.reserve(candidates.size());
  for (const PushCandidate& c : candidates) classes.push_back(classify(c, geometry, tol, footer, floor));

  double band_left = lower(a[0], t[0]);
  double band_right = higher(a[2], t[2]);
  std::vector<std::size_t> moved;
  std::optional<std::size_t> first;
  std::optional<PushReason> blocker;
  // Each pass gathers the chain afresh, as a wider band can let in items that change its order;
  // the loop ends once the band stays the same, or at the cap.
  for (int pass = 0; pass < chain_passes; ++pass) {
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const PushClassKind k = classes[i].kind;
      const PushBox& b = candidates[i].box;
      if ((k == PushClassKind::Below || k == PushClassKind::Blocker) && b[0] <= band_right && band_left <= b[2]) {
        members.push_back(i);
      }
    }
    std::stable_sort(members.begin(), members.end(), [&](std::size_t x, std::size_t y) {
      return std::strong_order(classes[x].key, classes[y].key) > 0;
    });
    double line = a[1];
    moved.clear();
    first.reset();
    blocker.reset();
    for (const std::size_t i : members) {
      // With a growth of 20, an item 26 or more below the last one is out of reach, and so are the
      // rest, as they are sorted from the top down.
      if (line - classes[i].key >= g + 6.0) break;
      if (!first) first = i;
      if (classes[i].kind == PushClassKind::Blocker) {
        blocker = classes[i].reason;
        break;
      }
      moved.push_back(i);
      // The next gap is measured from the lowest bottom so far, so a short item beside a tall one
      // does not raise the line.
      line = lower(line, candidates[i].box[1]);
    }
    double left = band_left;
    double right = band_right;
    for (const std::size_t i : moved) {
      if (candidates[i].category == PushCategory::Paragraph) continue;
      left = lower(left, candidates[i].box[0]);
      right = higher(right, candidates[i].box[2]);
    }
    if (left == band_left && right == band_right) break;
    band_left = left;
    band_right = right;
  }
  // True when the new text already comes within a point of the chain's first item, or runs into
  // it.
  const bool overlap = first && classes[*first].key > t[1] - 1.0;

  PushPlan plan;
  // A clip that holds the block and starts no lower than a point under the
  // new text stretches to a point below it.
  std::vector<TextBlockItem> items;
  items.reserve(candidates.size());
  for (const PushCandidate& c : candidates) items.push_back({c.box, c.object_kind});
  const TextBlockItem text{t, 1};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const PushBox& b = candidates[i].box;
    if (candidates[i].category == PushCategory::Clip && covers_box_within_tolerance(items, i, a, text)) {
      // A clip with its bottom at 300 and new text down to 280 stretches by 21. Stretches are
      // recorded before the returns below, so a plan that moves nothing can still carry them.
      plan.clip_stretches.emplace_back(i, b[1] - t[1] + 1.0);
    }
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const PushBox& b = candidates[i].box;
    if (classes[i].kind == PushClassKind::Straddling && b[0] <= band_right && b[2] >= band_left) {
      plan.not_moved = true;
      plan.reason = PushReason::Drawing;
      return plan;
    }
  }
  if (blocker) {
    // The reason is given either way, but not_moved is set only if the text reaches the first
    // item.
    plan.not_moved = overlap;
    plan.reason = *blocker;
    return plan;
  }
  for (const std::size_t i : moved) {
    // One item without room stops the whole group: a bottom at 20 with a growth of 18 would land
    // at 2, under a floor of 4.
    if (candidates[i].box[1] - g < floor) {
      plan.not_moved = overlap;
      plan.reason = PushReason::Page;
      return plan;
    }
  }
  plan.moved = moved;
  // Clipping paths inside the group's span and band move with it, unless an
  // item that stays overlaps them.
  double top_max = NAN;
  // NaN gives way to the first real value in lower and higher; if nothing moves it remains, and
  // the comparisons below then fail for every clip.
  double bottom_min = NAN;
  for (const std::size_t i : moved) {
    top_max = higher(top_max, candidates[i].box[3]);
    bottom_min = lower(bottom_min, candidates[i].box[1]);
  }
  std::vector<bool> in_moved(candidates.size(), false);
  for (const std::size_t i : moved) in_moved[i] = true;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].category != PushCategory::Clip) continue;
    const PushBox& b = candidates[i].box;
    if (!(b[3] <= a[1] + 1 && b[3] <= top_max + 1 && b[1] >= bottom_min - 1 && b[0] <= band_right &&
          b[2] >= band_left)) {
      continue;
    }
    bool overlapped = false;
    for (std::size_t o = 0; o < candidates.size() && !overlapped; ++o) {
      // Unaffected items and other clips do not hold a clip back.
      if (classes[o].kind == PushClassKind::Unaffected || candidates[o].category == PushCategory::Clip || in_moved[o]) {
        continue;
      }
      const PushBox& ob = candidates[o].box;
      // Overlaps of half a point or less are ignored, so boxes that merely touch do not count.
      overlapped = b[0] < ob[2] - 0.5 && b[2] - 0.5 > ob[0] && b[1] < ob[3] - 0.5 && b[3] - 0.5 > ob[1];
    }
    if (!overlapped) plan.moved.push_back(i);
  }
  return plan;
}

}  // namespace tolvanesk::motor
