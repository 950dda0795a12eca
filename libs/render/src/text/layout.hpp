#pragma once

#include "render/text_layout.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The line builder's records and steps, shared by the reading order.
namespace varnosta::render::text {

struct LayoutLine {
  std::size_t first = 0;
  std::size_t end = 0;
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> extra_ranges;
  Box bbox{};
  float height = 0.1F;
  float inked_right = -std::numeric_limits<float>::infinity();
  bool stacked = false;
};

inline float height_of(const Box& b) { return std::max(b[3] - b[1], 0.1F); }
inline float centre_y(const Box& b) { return (b[1] + b[3]) / 2; }

// The pair tests one group may still spend.
struct TestBudget {
  std::uint64_t left = layout_test_budget;
  bool spend() {
    if (left == 0) return false;
    --left;
    return true;
  }
};

// Whether q, of height hq, is a superscript or subscript of p, of height
// hp. Inline: the line builder asks it of nearly every glyph.
inline bool is_script_of(const Box& p, const Box& q, float hp, float hq) {
  if (hq < 0.45F * hp) return false;
  if (!(q[2] - q[0] < 3 * hp)) return false;
  if (!(hq < 0.9F * hp)) {
    if (hp < hq) return false;
    if (!(p[2] - p[0] > q[2] - q[0])) return false;
  }
  const float d = centre_y(p) - centre_y(q);
  if (d > 0) {
    if (d < 0.12F * hp) return false;
    if (!(d < 0.7F * hp)) return false;
    if (p[3] - q[3] < 0.15F * hp) return false;
    return q[3] > p[1] + 0.25F * hp;
  }
  const float e = centre_y(q) - centre_y(p);
  if (!(e >= 0.12F * hp)) return false;
  if (!(q[3] > p[3])) return false;
  if (!(e < 0.5F * hp)) return false;
  if (!(p[3] > q[1] + 0.5F * hq)) return false;
  return q[1] >= p[1] - 0.2F * hq;
}

bool mark_attaches_to(const LayoutSpan& base, const LayoutSpan& mark);

std::vector<std::size_t> drop_duplicate_glyphs(const std::vector<LayoutSpan>& spans);
std::vector<LayoutLine> build_lines(const std::vector<LayoutSpan>& kept, std::vector<std::size_t>& base_of);
void drop_repeated_lines(std::vector<LayoutLine>& lines, const std::vector<LayoutSpan>& kept);
void flag_uniform_stacks(std::vector<LayoutLine>& lines);
void merge_line_fragments(std::vector<LayoutLine>& lines, TestBudget& budget);

// A line's spans in reading order with their space flags.
struct OrderedLine {
  std::vector<std::size_t> order;
  std::vector<std::uint8_t> space_before;
  bool rtl = false;  // a span of the line holds right-to-left text
};
// IEEE total order on floats, as a key.
std::int32_t total_key(float v);

// The working lists of `order_line_words`, filled afresh for each line:
// kept across the lines of a group, they are not asked for again each time.
struct LineRoom {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::vector<std::size_t> real;
  std::vector<std::size_t> zero_width;
  std::vector<std::size_t> forced;
  std::vector<float> gap;
  std::vector<std::uint8_t> measured;
  std::vector<std::size_t> prev_of;
  // Zero-width glyphs placed among the others.
  std::vector<float> least_from;
  std::vector<std::size_t> merged;
  // The letter spacing by TJ numbers, for lines that have them.
  std::vector<std::size_t> pairs;
  std::vector<float> value;
  std::vector<std::uint8_t> within;
  std::vector<std::uint8_t> spaced;
  std::vector<float> sorted;
  std::vector<std::uint8_t> in_run;
  std::vector<float> by_numbers;
};

OrderedLine order_line_words(const LayoutLine& line, const std::vector<LayoutSpan>& kept,
                             const std::vector<std::size_t>& base_of, LineRoom* room = nullptr);

// Right-to-left lines (those `order_line_words` marks `rtl`): their
// reordering by a reduced bidirectional algorithm over whole spans.
// Whether a line's right-to-left letters outnumber its others.
bool rtl_majority(const std::vector<std::size_t>& order, const std::vector<LayoutSpan>& kept);
// 0 for a text with a left-to-right letter, 1 for other letters or digits,
// 2 otherwise (marks passed over).
int direction_class(std::string_view text);
// Puts back a space glyph drawn over the start of its logical successor in
// a right-to-left line, so the space stays between the words it divides.
void repair_rtl_spaces(std::vector<std::size_t>& order, const std::vector<LayoutSpan>& kept);
void reorder_rtl_line(OrderedLine& line, const std::vector<LayoutSpan>& kept, const std::vector<std::size_t>& base_of);

}  // namespace varnosta::render::text
