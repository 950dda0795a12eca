/*
 * Decides what the layout lets onto its pages and under which field names. LayoutState carries the
 * counters, names, warnings and view flags from call to call. push_page_item is the gate that
 * applies the limits and the flags, and draw_text_runs goes through it too. state.screen and
 * state.print must therefore be set before an item is pushed.
 */
#include "xfa/layout_admission.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "xfa/layout_lookup.hpp"
#include "xfa/layout_text.hpp"

#include <cmath>

namespace varnosta::xfa {

// A node can't undo what its parent hides, since both results are combined with the inherited
// flags. relevant_print overrides presence for print: a node that isn't visible but has
// relevant_print 1 gets screen 0 and print 1 when both inherited flags are set.
ViewFlags object_view_flags(const NodeProperties& node, ViewFlags inherited) {
  const bool shown = node.presence == PresenceKind::Visible;
  bool print = shown;
  if (node.relevant_print == 0) print = false;
  if (node.relevant_print == 1) print = true;
  return ViewFlags{static_cast<std::uint8_t>(shown && inherited.screen != 0),
                   static_cast<std::uint8_t>(print && inherited.print != 0)};
}

void warn_view_relevance(LayoutState& state, const NodeProperties& node) {
  if (!node.relevant_other) return;
  add_warning(state, "the form limits some objects to views other than print (relevant \"" + *node.relevant_other +
                         "\"); they are drawn as if it didn't");
}

std::expected<void, XfaError> push_page_item(LayoutState& state, PageItem item) {
  if (auto budget = check_work_budget(state, 0); !budget) return budget;
  // Counted before the flags are looked at, so hidden items use up the limit too.
  state.page_items = base::saturating_add<std::uint64_t>(state.page_items, 1);
  if (state.page_items > page_item_limit) {
    return std::unexpected(XfaError::with_message("the form has too many objects to lay out"));
  }
  // Widgets are kept even when hidden in both views, with the flags noted in their record. Other
  // items are dropped when hidden in both and wrapped in ViewLimited when shown in just one.
  if (auto* widget = std::get_if<Widget>(&item.item)) {
    if (widget->record) {
      widget->record->screen = state.screen;
      widget->record->print = state.print;
    }
  } else if (state.screen == 0 && state.print == 0) {
    return {};
  } else if (state.screen == 0 || state.print == 0) {
    ViewLimited wrapped;
    wrapped.inner = std::make_unique<PageItem>(std::move(item));
    wrapped.screen = state.screen;
    wrapped.print = state.print;
    item = PageItem{std::move(wrapped)};
  }
  if (state.pages.empty()) return {};
  state.pages.back().items.push_back(std::move(item));
  return {};
}

void add_warning(LayoutState& state, std::string message) {
  const bool fresh = state.warning_set.insert(message).second;
  if (fresh && state.warnings.size() < warning_limit) state.warnings.push_back(std::move(message));
}

void add_warning_text(LayoutState& state, std::string_view message) { add_warning(state, std::string(message)); }

std::string sanitize_field_name(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = base::decode_utf8_lossy(name, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    // A period separates the parts of a full field name in PDF, so it can't stay inside one part:
    // "a.b" becomes "a_b".
    if (c == U'.') {
      out.push_back('_');
    } else {
      base::append_utf8(out, c);
    }
  }
  std::string trimmed(base::trim_white_space(out));
  return trimmed.empty() ? std::string("field") : trimmed;
}

// Without always_suffix, three calls for "Total" give "Total", "Total_2" and "Total_3", unless
// template_names holds a suffixed one, which is skipped. With it, the plain name can still come
// out of the first round if it is neither used nor in template_names. The counter stays in the
// state, so later calls go on from the last number.
std::string unique_field_name(LayoutState& state, std::string_view name, bool always_suffix) {
  const std::string base_name = sanitize_field_name(name);
  if (!always_suffix && state.used_names.emplace(base_name, true).second) return base_name;
  for (;;) {
    std::uint64_t& counter = state.name_counts[base_name];
    const std::uint64_t c = counter;
    counter = base::saturating_add<std::uint64_t>(counter, 1);
    const std::uint64_t next = counter;
    std::string candidate = c == 0 ? base_name : base_name + "_" + std::to_string(next);
    if ((always_suffix || next > 1) && state.template_names.contains(candidate)) continue;
    if (state.used_names.emplace(candidate, true).second) return candidate;
    if (c == next) return candidate;  // the counter is spent: nothing new can come
  }
}

std::expected<void, XfaError> check_text_budget(std::uint64_t count) {
  if (count <= drawn_text_limit) return {};
  return std::unexpected(XfaError::with_message("the form draws far more text than the reader lays out"));
}

// Counts decoded characters, not bytes, and adds them to drawn_chars without comparing the total
// to a limit.
std::string count_display_text(LayoutState& state, std::optional<std::string_view> context, std::string_view reference,
                               std::uint64_t budget) {
  std::string text = bound_field_display_text(state, reference, budget, context);
  std::uint64_t chars = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    base::decode_utf8_lossy(text, pos);
    ++chars;
  }
  state.drawn_chars = base::saturating_add(state.drawn_chars, chars);
  return text;
}

std::expected<void, XfaError> draw_text_runs(LayoutState& state, std::vector<DrawnTextRun> runs) {
  for (DrawnTextRun& r : runs) {
    const TextRun& run = r.run;
    if (r.underline) {
      FontMetrics font;
      font.size = run.font_size;
      font.scale = run.horizontal_scale;
      font.family = run.family == 1 ? FontFamily::Courier : run.family == 2 ? FontFamily::Times : FontFamily::Helvetica;
      font.weight = run.bold;
      font.posture = run.italic;
      const double width = styled_text_width(font, run.text);
      // Vertical positions grow downward, so the line lies below the baseline. At size 10 it is 1
      // unit below and 0.6 thick; at size 4 the thickness would be 0.24 and is raised to 0.3.
      const double y = run.baseline + 0.1 * run.font_size;
      Line line{run.x, y, run.x + width, y, std::fmax(0.06 * run.font_size, 0.3), run.r, run.g, run.b, 0};
      if (auto pushed = push_page_item(state, PageItem{line}); !pushed) return pushed;
    }
    // Only the text is skipped: the underline of a blank run has been pushed already.
    if (base::is_blank(run.text)) continue;
    if (auto pushed = push_page_item(state, PageItem{std::move(r.run)}); !pushed) return pushed;
  }
  return {};
}

}  // namespace varnosta::xfa
