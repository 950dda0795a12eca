#pragma once

#include "pdf/object.hpp"
#include "xfa/layout_fields.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The items of a laid-out XFA page, in points with y growing downwards.
namespace varnosta::xfa {

// An owned value behind a pointer that copies deeply, so that laid-out
// items can be copied (the splitter copies items across content areas).
template <class T>
class DeepBox {
 public:
  DeepBox() = default;
  DeepBox(std::unique_ptr<T> p) : p_(std::move(p)) {}  // NOLINT: converts like the pointer it holds
  DeepBox(const DeepBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  DeepBox& operator=(const DeepBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  DeepBox(DeepBox&&) noexcept = default;
  DeepBox& operator=(DeepBox&&) noexcept = default;
  ~DeepBox() = default;

  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const DeepBox& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  std::unique_ptr<T> p_;
};

struct FillRect {
  double x = 0, y = 0, w = 0, h = 0;
  double r = 0, g = 0, b = 0;
};

struct Line {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double thickness = 0;
  double r = 0, g = 0, b = 0;
  std::uint8_t dashed = 0;
};

struct RoundedBoxRecord {
  bool fill = false;
  double fill_r = 0, fill_g = 0, fill_b = 0;
  double stroke_thickness = 0;
  double stroke_r = 0, stroke_g = 0, stroke_b = 0;
  std::uint8_t stroke_style = 0;  // 0 solid, 1 dashed, 2 no stroke
  double x = 0, y = 0, w = 0, h = 0;
  double radii[4] = {0, 0, 0, 0};
  std::uint8_t inverted[4] = {0, 0, 0, 0};
  std::uint8_t open_top = 0;
  std::uint8_t open_bottom = 0;
};

struct RoundedBox {
  DeepBox<RoundedBoxRecord> box;
};

struct TextRun {
  std::string text;
  double font_size = 0;
  double r = 0, g = 0, b = 0;
  double horizontal_scale = 1;
  std::uint8_t family = 0;  // 0 Helvetica, 1 Courier, 2 Times
  std::uint8_t bold = 0;
  std::uint8_t italic = 0;
  double x = 0;
  double baseline = 0;
  std::shared_ptr<const std::string> link;
};

struct Image {
  std::string name;
  std::shared_ptr<const pdf::ByteBuffer> bytes;
  double x = 0, y = 0, w = 0, h = 0;
};

enum class WidgetKind : std::uint8_t {
  Text = 0,
  Password,
  Choice,
  Signature,
  Image,
  DateTime,
  CheckBox,
  Radio,
  PushButton,
};

// The kind of a field widget with what that kind carries.
struct WidgetKindRecord {
  WidgetKind kind = WidgetKind::Text;
  std::vector<std::pair<std::string, std::string>> options;  // choice: (save value, display text)
  std::uint8_t list_box = 0, multi_select = 0, editable = 0;  // choice
  std::string date_format;                                    // date/time: AcroForm pattern
  std::string on_value;                                       // check box, radio button
  std::string group_name;                                     // radio button
  std::string label;                                          // push button
  std::uint8_t round = 0;                                     // check box, radio: circular check
};

// Everything the page writer needs to make one AcroForm field widget; x, y,
// w, h are the value box.
struct WidgetRecord {
  double x = 0, y = 0, w = 0, h = 0;
  std::uint8_t screen = 1;  // shown when viewing
  std::uint8_t print = 1;   // shown when printing
  std::optional<std::uint64_t> max_length;
  WidgetBorderStyle border;
  ButtonAction action;
  std::string field_name;  // unique partial name
  std::string som_path;    // also the data key
  std::vector<std::string> items;  // check box item values
  std::optional<std::string> tooltip;
  std::optional<std::string> value;
  std::optional<std::string> default_value;
  WidgetKindRecord kind;
  double font_size = 10;
  double font_r = 0, font_g = 0, font_b = 0;
  std::uint8_t family = 0, bold = 0, italic = 0;
  std::uint8_t multi_line = 0, read_only = 0, no_scroll = 0, required = 0;
  std::uint8_t align = 0;  // 0 left, 1 centre, 2 right
};

struct Widget {
  DeepBox<WidgetRecord> record;
};

struct PageItem;

// An item shown in one view only (never a widget).
struct ViewLimited {
  DeepBox<PageItem> inner;
  std::uint8_t screen = 1;
  std::uint8_t print = 1;
};

struct RotatedGroupRecord;
struct RotatedGroup {
  DeepBox<RotatedGroupRecord> group;
};

struct PageItem {
  std::variant<FillRect, Line, RoundedBox, TextRun, Image, Widget, ViewLimited, RotatedGroup> item;
};

struct RotatedGroupRecord {
  std::vector<PageItem> items;
  double anchor_x = 0, anchor_y = 0;  // the point the group turns about
  double top = 0, bottom = 0;         // its vertical extent on the page
  std::uint8_t quarter_turns = 1;     // counter-clockwise
};

// The item moved by (dx, dy), everything inside it with it.
PageItem translate_laid_out_item(PageItem item, double dx, double dy);
// The vertical extent (top, bottom) of text runs, images, widgets, groups
// and what a view-limited item holds; none for the other kinds.
std::optional<std::pair<double, double>> laid_out_item_extent(const PageItem& item);
// A coordinate for a content stream: three decimals at most, trailing
// zeros and point dropped; not finite or below 0.0005 in magnitude is "0".
std::string fmt_pdf_real_trimmed(double x);

}  // namespace varnosta::xfa
