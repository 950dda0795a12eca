#pragma once

#include "tovrin-interpret/device.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The text-extraction device's answers to the non-text calls: clip boxes,
// where graphics were painted, and which marked content is left out. The
// text device embeds one and forwards those calls to it.
namespace tovrin::interpret {

struct GraphicsExtent {
  double dir_x = 1;
  double dir_y = 0;
  std::uint8_t quadrant = 0;
  double along_min = 0;
  double along_max = 0;
  double across_min = 0;
  double across_max = 0;
};

struct ReplacementSpan {
  std::string text;
  std::uint64_t depth = 0;
  std::vector<std::uint32_t> glyphs;
};

struct TextExtractionOptions {
  bool exclude_table_structure = false;
  bool exclude_code = false;
  bool exclude_figures = false;
  std::unordered_set<std::int64_t> excluded_mcids;
};

class TextDeviceHooks {
 public:
  TextDeviceHooks(const Rect& page_box, TextExtractionOptions options, bool collect_graphics = true);

  void push_clip(const InterpPath& path, FillRule rule);
  void pop_clip();
  void record_path(const InterpPath& path, const Matrix& m);
  void record_rect(const Rect& rect, const Matrix& m);
  void record_image(const Matrix& m);
  void begin_marked_content(std::string_view tag, std::optional<std::int64_t> mcid);
  void begin_replacement_text(std::string_view text);
  // The span closed at this level, when one was.
  std::optional<ReplacementSpan> end_marked_content();

  bool skipping() const { return skip_depth_.has_value(); }
  bool excluded_graphics() const { return excluded_graphics_; }
  bool hidden_graphics() const { return hidden_graphics_; }
  const std::optional<GraphicsExtent>& extent() const { return extent_; }
  const std::vector<Rect>& clip_boxes() const { return clip_boxes_; }
  std::uint64_t depth() const { return depth_; }
  std::optional<ReplacementSpan>& span() { return span_; }

 private:
  void record_box(const Rect& box, const Matrix& m, bool image);

  std::vector<Rect> clip_boxes_;
  bool collect_;
  std::optional<GraphicsExtent> extent_;
  bool excluded_graphics_ = false;
  bool hidden_graphics_ = false;
  std::uint64_t depth_ = 0;
  std::optional<std::uint64_t> skip_depth_;
  TextExtractionOptions options_;
  std::optional<ReplacementSpan> span_;
};

}  // namespace tovrin::interpret
