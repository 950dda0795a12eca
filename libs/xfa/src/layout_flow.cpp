// The page flow: children of flowing containers stacked at the cursor,
// moved on to the next content area when they do not fit, and cut across
// content areas when they are taller than what is left; the borders of
// open containers drawn per content area.
#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "xfa/layout_admission.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_draws.hpp"
#include "xfa/layout_fields.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/layout_measure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::xfa {

namespace {

constexpr double tol = layout_tolerance;
// Until the first page exists there is no real area, so this height stands in for one and fitting
// can still be worked out.
constexpr double nominal_height = 792;

// area.state is 2 before the first page, 0 when a content area has been entered but nothing
// placed, and 1 once something has been placed in it.
bool no_page_yet(const LayoutState& s) { return s.area.state == 2; }
double area_top(const LayoutState& s) { return no_page_yet(s) ? 0.0 : s.area.y; }
double area_height(const LayoutState& s) { return no_page_yet(s) ? nominal_height : s.area.h; }
double area_bottom(const LayoutState& s) { return area_top(s) + area_height(s); }
double cursor_of(const LayoutState& s) { return no_page_yet(s) ? 0.0 : s.area.cursor_y; }
std::uint64_t last_page_items(const LayoutState& s) { return s.pages.empty() ? 0 : s.pages.back().items.size(); }

// min and max that take the other operand when one is not a number.
double min_of(double a, double b) { return std::fmin(a, b); }
double max_of(double a, double b) { return std::fmax(a, b); }

// True when the container's present fragment began in the content area the cursor is in now. If
// the flow moved on without restamping the container, fragment_top and item_count belong to
// another area and must not be used for a border here.
bool stamped_here(const LayoutState& s, const OpenContainer& c) {
  return !no_page_yet(s) && c.stamp_pages == s.pages.size() && c.stamp_page_area == s.area.page_area &&
         c.stamp_content_area == s.area.content_area;
}

// An overflowed container is closed with a warning and without its border, because its extent can
// no longer be drawn truthfully.
void mark_all_overflowed(LayoutState& s) {
  for (OpenContainer& c : s.open_containers) c.overflowed = true;
}

double reserved_bottom_insets(const LayoutState& s) {
  double r = 0;
  // The bottom margins of all open containers lie below whatever is placed now. A negative one
  // counts as zero, so it can't add room.
  for (const OpenContainer& c : s.open_containers) r += std::fmax(c.bottom_inset, 0.0);
  return r;
}

// Only a text field that grows with its content may be cut; a fixed height or a wish to be kept
// intact rules it out.
bool is_splittable_field(const TemplateItem& item) {
  const FieldNode* f = item.field();
  return f != nullptr && f->ui_kind == UiKind::Text && f->multi_line && !f->properties.h && !f->keep_intact;
}

// These subforms place their children in rows, so they may be cut between rows and need not be
// moved on whole.
bool is_flowed_subform(const TemplateItem& item) {
  const ContainerNode* s = item.subform();
  return s != nullptr && (s->layout == LayoutKind::LrTb || s->layout == LayoutKind::RlTb) && !s->properties.h;
}

const WidgetRecord* widget_of(const PageItem& item) {
  const auto* w = std::get_if<Widget>(&item.item);
  return w != nullptr ? w->record.get() : nullptr;
}

XfaError too_many_cuts() { return XfaError::with_message("a subform is split across too many content areas to lay out"); }

// The pieces of an empty text field's box that continue below a cut.
struct Continuation {
  std::uint8_t state = 0;  // 0 none, 1 without border lines, 2 with border lines
  // The coordinates are those of the item before it was moved to a page; the split loop shifts the
  // finished pieces along with the rest.
  double x = 0, w = 0, y = 0, remaining = 0;
  std::optional<XfaColor> fill, border;
  double thickness = 0;
  std::uint8_t mode = 0;
};

void continuation_piece(const Continuation& c, double cut, std::vector<PageItem>& placed) {
  const double bottom = min_of(c.y + c.remaining, cut);
  const double h = bottom - c.y;
  // Written as a negated comparison so that a height that is not a number is dropped along with
  // one that is too thin.
  if (!(h > tol)) return;
  if (c.fill) placed.push_back(PageItem{FillRect{c.x, c.y, c.w, h, c.fill->r, c.fill->g, c.fill->b}});
  if (c.state == 2 && c.mode != 0 && c.border) {
    const double t = std::fmax(c.thickness, 0.0);
    // Lines are drawn on their centre, so they are moved in by half their thickness to stay within
    // the box: with x 100, width 200 and thickness 2 they run from 101 to 299.
    const double half = 0.5 * t;
    const double x1 = c.x + half, x2 = c.x + c.w - half, y1 = c.y + half, y2 = c.y + h - half;
    const auto line = [&](double ax, double ay, double bx, double by) {
      placed.push_back(PageItem{Line{ax, ay, bx, by, t, c.border->r, c.border->g, c.border->b, 0}});
    };
    // Each piece gets a closed box of its own in mode 1. Otherwise it gets just a bottom line.
    if (c.mode == 1) {
      line(x1, y1, x2, y1);
      line(x2, y1, x2, y2);
      line(x2, y2, x1, y2);
      line(x1, y2, x1, y1);
    } else {
      line(x1, y2, x2, y2);
    }
  }
}

struct WorkItem {
  PageItem item;
  // Top and bottom of the group the item belongs to. Items that share a unit stay on the same side
  // of a cut.
  std::optional<std::pair<double, double>> unit;
};

}  // namespace

// ---- placing ----

void push_split_candidate(LayoutState& state, std::uint64_t first, double y, double h) {
  // The group runs from the given item to the end of the page as it stands, so this has to be
  // called right after its last item is placed. An empty group is not recorded.
  if (state.pages.empty() || first >= state.pages.back().items.size()) return;
  state.split_candidates.push_back(SplitCandidate{first, state.pages.back().items.size(), y, y + h});
}

double advance_cursor(LayoutState& state, double dy) {
  if (no_page_yet(state)) return dy;
  // The cursor does not move up, yet even an advance of 0 marks the area as used, and that is what
  // later lets a break leave it.
  state.area.cursor_y += std::fmax(dy, 0.0);
  state.area.state = 1;
  // Content past the area's end means the open containers no longer fit their fragments, so they
  // lose their borders.
  if (state.area.cursor_y > state.area.y + state.area.h + tol) mark_all_overflowed(state);
  return state.area.cursor_y;
}

LayoutResult next_content_area(LayoutState& state) {
  // The next content area of the same page is tried first; a new page starts only when the page
  // area has no further one.
  if (!no_page_yet(state) && state.page_areas && state.area.page_area < state.page_areas->size()) {
    const PageArea& pa = (*state.page_areas)[state.area.page_area];
    const std::uint64_t next = state.area.content_area + 1;
    if (next < pa.content_areas.size()) {
      const ContentArea& c = pa.content_areas[next];
      state.area.content_area = next;
      state.area.x = c.x;
      state.area.y = c.y;
      state.area.w = c.w;
      state.area.h = c.h;
      state.area.cursor_y = c.y;
      // Fresh again: until something is placed here, break_if_not_fitting won't leave this area,
      // which keeps an item too tall for it from causing empty areas without end.
      state.area.state = 0;
      return {};
    }
  }
  return start_next_page(state);
}

namespace {

// The open containers start their fragments at the cursor of the content
// area just entered, each taking its top inset from the height left;
// answers the height then left.
double restamp_open_containers(LayoutState& state, double remaining) {
  if (no_page_yet(state)) return remaining;
  // Outermost first, so that each inner container starts below the top inset of the one around it.
  for (OpenContainer& c : state.open_containers) {
    c.stamp_pages = state.pages.size();
    c.stamp_page_area = state.area.page_area;
    c.stamp_content_area = state.area.content_area;
    c.fragment_top = state.area.cursor_y;
    // Borders are later inserted at this index, ahead of what the container places from here on,
    // and so lie beneath it.
    c.item_count = last_page_items(state);
    c.has_content = false;
    // An inset takes no more than what is left. Callers set aside the height of the item to come,
    // so insets shrink before they can push that item out of the area.
    const double t = std::fmin(std::fmax(c.top_inset, 0.0), remaining);
    state.area.cursor_y += t;
    remaining = std::fmax(remaining - t, 0.0);
  }
  return remaining;
}

// A page area and, when the target names one of its content areas, that one.
struct AreaTarget {
  std::uint64_t page_area = 0;
  std::optional<std::uint64_t> content_area;
};

std::optional<AreaTarget> find_area_target(const LayoutState& state, std::string_view target) {
  if (!state.page_areas) return std::nullopt;
  // The first of a list of targets; "#id" by id, else the name of the last
  // step of a SOM path without its index.
  std::string_view key = base::trim_white_space(target);
  // For "form1.pageSet.Page2[0] other" this leaves the first target; the steps below cut it to
  // "Page2[0]" and then to "Page2".
  key = key.substr(0, std::min(key.find_first_of(" \t\r\n"), key.size()));
  const bool by_id = key.starts_with('#');
  if (by_id) {
    key.remove_prefix(1);
  } else {
    if (const std::size_t dot = key.rfind('.'); dot != std::string_view::npos) key.remove_prefix(dot + 1);
    key = key.substr(0, std::min(key.find('['), key.size()));
  }
  if (key.empty()) return std::nullopt;
  const auto names = [&](const std::optional<std::string>& id, const std::optional<std::string>& name) {
    return by_id ? id == key : name == key;
  };
  const std::vector<PageArea>& areas = *state.page_areas;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    // Areas are searched in order and a page area is tried before its own content areas, so the
    // first match wins. An area without an id or name can't match.
    if (names(areas[i].id, areas[i].name)) return AreaTarget{i, std::nullopt};
    for (std::size_t j = 0; j < areas[i].content_areas.size(); ++j) {
      if (names(areas[i].content_areas[j].id, areas[i].content_areas[j].name)) return AreaTarget{i, j};
    }
  }
  return std::nullopt;
}

// The page just started holds nothing of the flow yet: it gives way to a
// page of the target's page area, and the open containers start their
// fragments there.
LayoutResult restart_page(LayoutState& state, std::uint64_t page_area) {
  std::uint64_t& uses = state.page_area_uses[state.area.page_area];
  // The page given up must not count as a use of its page area. The counter is unsigned, so it
  // stops at zero.
  if (uses > 0) --uses;
  state.pages.pop_back();
  if (auto started = start_page(state, page_area); !started) return started;
  restamp_open_containers(state, std::fmax(state.area.y + state.area.h - state.area.cursor_y, 0.0));
  return {};
}

}  // namespace

std::expected<bool, XfaError> break_to_target(LayoutState& state, std::string_view target) {
  const std::optional<AreaTarget> found = find_area_target(state, target);
  if (!found) return false;
  // Fresh means the page's first content area with nothing placed in it; such a page can be
  // replaced, where any other has to be left behind.
  const bool fresh = !no_page_yet(state) && state.area.state == 0 && state.area.content_area == 0;
  if (no_page_yet(state) || state.area.page_area != found->page_area) {
    if (fresh && !state.pages.empty()) {
      if (auto restarted = restart_page(state, found->page_area); !restarted) return std::unexpected(restarted.error());
    } else {
      // The wish for a page area holds for this one break. It is cleared before the result is
      // looked at, so a failed break leaves none for a later page.
      state.next_page_area = found->page_area;
      auto moved = break_to_next_content_area(state, true, 0);
      state.next_page_area.reset();
      if (!moved) return std::unexpected(moved.error());
    }
  } else if (!found->content_area || *found->content_area <= state.area.content_area) {
    // The target's page area is this page's: a break to it is a new page of
    // it, unless nothing has been placed on this one yet.
    if (!fresh || (found->content_area && *found->content_area < state.area.content_area)) {
      // A target earlier on this page can't be reached by going back, so a new page of the same
      // page area is started.
      state.next_page_area = found->page_area;
      auto moved = break_to_next_content_area(state, true, 0);
      state.next_page_area.reset();
      if (!moved) return std::unexpected(moved.error());
    }
  }
  // On to the named content area of the page.
  while (found->content_area && state.area.page_area == found->page_area &&
         state.area.content_area < *found->content_area) {
    const std::uint64_t pages = state.pages.size();
    if (auto moved = break_to_next_content_area(state, false, 0); !moved) return std::unexpected(moved.error());
    // A new page means the wanted content area was not reached on this one; stopping here keeps
    // the loop from running through page after page.
    if (state.pages.size() != pages) break;
  }
  return true;
}

std::expected<double, XfaError> break_to_next_content_area(LayoutState& state, bool to_next_page, double reserved) {
  const std::uint64_t items = last_page_items(state);
  const bool has_page = !state.pages.empty();
  std::vector<std::pair<bool, bool>> flags;
  flags.reserve(state.open_containers.size());
  for (const OpenContainer& c : state.open_containers) {
    // A container has something to enclose if it was marked so or if items were added to the page
    // since its fragment began.
    flags.emplace_back(stamped_here(state, c), c.has_content || (has_page && c.item_count < items));
  }
  double running = cursor_of(state);
  const double limit = area_bottom(state);
  // Innermost first, because each container ends below the bottom inset of those inside it. With
  // the cursor at 500 and insets of 10 inside 20, the inner fragment ends at 510 and the outer at
  // 530, neither going past the area's end.
  for (std::size_t k = state.open_containers.size(); k-- > 0;) {
    OpenContainer& c = state.open_containers[k];
    running = min_of(running + c.bottom_inset, limit);
    if (!flags[k].first) {
      c.overflowed = true;
    } else if (flags[k].second && running - c.fragment_top >= tol) {
      c.fragments.push_back(BorderFragment{state.pages.empty() ? 0 : state.pages.size() - 1, c.item_count, c.x,
                                           c.fragment_top, c.w, std::fmax(running - c.fragment_top, 0.0)});
    }
  }
  if (auto moved = to_next_page ? start_next_page(state) : next_content_area(state); !moved) {
    return std::unexpected(moved.error());
  }
  // The reserved height is for what the caller places next. It comes off before the top insets
  // take their share.
  const double remaining =
      std::fmax((no_page_yet(state) ? nominal_height : state.area.y + state.area.h - state.area.cursor_y) - reserved, 0.0);
  return restamp_open_containers(state, remaining);
}

std::expected<bool, XfaError> break_if_not_fitting(LayoutState& state, double height, double extra) {
  // Nothing is gained by leaving an area that holds nothing yet, so the item stays there even if
  // it is too tall.
  if (no_page_yet(state) || state.area.state == 0 || state.area.cursor_y + height <= state.area.y + state.area.h + tol) {
    return false;
  }
  if (height <= state.area.h + tol) {
    // The item's height and the extra are set aside so that insets can't crowd them out. In an
    // area 720 high, a row of 700 leaves 20 for the insets, and a top inset of 36 gets only those
    // 20.
    if (auto moved = break_to_next_content_area(state, false, height + extra); !moved) {
      return std::unexpected(moved.error());
    }
  } else if (auto moved = next_content_area(state); !moved) {
    // The height is more than a whole area holds. The open containers are not restamped on this
    // path, so they are found out of place later and lose their borders.
    return std::unexpected(moved.error());
  }
  return true;
}

LayoutResult insert_border_fragment(LayoutState& state, const Border& border, const TextBox& box, std::uint64_t page,
                                    std::uint64_t item) {
  // draw_border adds to the end of the last page, so the new items are taken off again and put in
  // at the fragment's own page and index. There they lie beneath the content drawn after that
  // point.
  const std::uint64_t before = last_page_items(state);
  if (auto drawn = draw_border(state, border, box); !drawn) return drawn;
  if (state.pages.empty()) return {};
  std::vector<PageItem>& last = state.pages.back().items;
  std::vector<PageItem> drawn(std::make_move_iterator(last.begin() + static_cast<std::ptrdiff_t>(before)),
                              std::make_move_iterator(last.end()));
  last.resize(before);
  if (page >= state.pages.size()) return {};
  std::vector<PageItem>& target = state.pages[page].items;
  // The index is held to the page's length, so an insertion can't go past its end.
  const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(item, target.size()));
  target.insert(target.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(drawn.begin()),
                std::make_move_iterator(drawn.end()));
  return {};
}

LayoutResult lay_out_instances(LayoutState& state, const TemplateItem& item, const InheritedStyle& style,
                               std::uint64_t depth, std::uint64_t som_index, double x, double available) {
  const std::uint64_t n = instance_count(state, item, style.som_path);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t index = base::saturating_add(som_index, i);
    if (auto budget = check_work_budget(state, 1); !budget) return budget;
    // Each instance is measured by itself, as its index changes its path and with it the data it
    // shows.
    const ItemSize size = measure_item(state, item, style, depth, index, available);
    if (auto laid = lay_out_item_instance(state, item, style, depth, index, x, size.width, size.height, true); !laid) {
      return laid;
    }
  }
  return {};
}

LayoutResult lay_out_item_instance(LayoutState& state, const TemplateItem& item, const InheritedStyle& style,
                                   std::uint64_t depth, std::uint64_t som_index, double x, double w, double h,
                                   bool allow_field_split) {
  const bool splittable = allow_field_split && is_splittable_field(item);
  const bool flowed = is_flowed_subform(item);
  // An item that fits a whole area but not the rest of this one is moved on before it is placed.
  // With an area from 36 to 756 and the cursor at 700, a height of 100 ends at 800 and moves,
  // since 100 is within 720.
  if (!splittable && !flowed && cursor_of(state) + h > area_bottom(state) + tol && h <= area_height(state) + tol) {
    if (auto moved = break_if_not_fitting(state, h, 0); !moved) return std::unexpected(moved.error());
  }
  // Read after the possible break above, which changes both the cursor and the page.
  const double y = cursor_of(state);
  const std::uint64_t start = last_page_items(state);

  // What a trial layout of a field changes and a second layout must find as it was. Without the
  // names restored, the field would meet its own earlier name as already taken.
  struct Snapshot {
    NameCounts counts;
    std::unordered_map<std::string, bool, base::SipHasher> used;
    std::uint64_t widgets = 0, page_items = 0;
  };
  std::optional<Snapshot> snapshot;
  if (splittable && y + h > area_bottom(state) + tol) {
    snapshot = Snapshot{state.name_counts, state.used_names, state.field_widgets, state.page_items};
  }

  // Both are cleared so that what is found after the call belongs to this item alone.
  state.split_candidates.clear();
  state.field_border_range.set = false;
  if (auto laid = lay_out_item(state, item, TextBox{x, y, w, std::fmax(h, 0.0)}, style, depth, som_index); !laid) {
    return laid;
  }
  // Copied before the split, because laying out further fields overwrites it.
  const FieldBorderRange range = state.field_border_range;
  state.field_border_range = FieldBorderRange{};

  double lowest = y + h;
  const std::uint64_t end = last_page_items(state);
  if (!state.pages.empty()) {
    for (std::uint64_t i = start; i < end; ++i) {
      // Content may reach below the measured box, so the lowest point is taken from what was
      // really placed.
      if (auto extent = laid_out_item_extent(state.pages.back().items[i])) lowest = max_of(lowest, extent->second);
    }
  }
  const double bottom = area_bottom(state);
  // The item is done if its box fits the area and nothing placed runs off the page. Content below
  // the box but still on the page is left as it is.
  if (y + h <= bottom + tol && (state.pages.empty() || lowest <= state.pages.back().height + tol)) {
    state.split_candidates.clear();
    advance_cursor(state, h);
    return {};
  }

  if (splittable && end > start) {
    const double available = bottom - reserved_bottom_insets(state);
    const WidgetRecord* found = nullptr;
    for (std::uint64_t i = start; i < end && found == nullptr; ++i) {
      const WidgetRecord* wr = widget_of(state.pages.back().items[i]);
      if (wr == nullptr) continue;
      // Only an empty field can be cut as a widget, since the part below a cut is drawn as a plain
      // box with no text. Its first line, 1.2 times the font size, must also fit: 12 units for a
      // size of 10.
      const bool empty = !wr->value || base::trim_white_space(*wr->value).empty();
      if (empty && std::fmax(wr->font_size * 1.2, 1.0) + wr->y <= available) found = wr;
    }
    if (found != nullptr) {
      state.split_candidates.clear();
      const Border* border = item.field()->properties.border ? &*item.field()->properties.border : nullptr;
      const bool redraw = range.set && start <= range.first && border != nullptr;
      std::string name = found->field_name;
      std::uint64_t split_start = start;
      // The border was drawn for the whole height. It is erased here and drawn again per piece
      // once the pieces are known.
      if (redraw && range.first < range.end && range.end <= last_page_items(state)) {
        std::vector<PageItem>& items = state.pages.back().items;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(range.first),
                    items.begin() + static_cast<std::ptrdiff_t>(range.end));
      }
      state.split_field = SplitField{std::move(name), {}, x, y, w, std::fmax(h, 0.0)};
      LayoutResult split = split_across_content_areas(state, split_start, false, y, lowest);
      // The fragments are taken out and the split field cleared before the result is checked, so a
      // failure leaves no split field set for later items.
      std::vector<BorderFragment> fragments = std::move(state.split_field->fragments);
      state.split_field.reset();
      if (!split) return split;
      if (redraw) {
        // Last fragment first: inserting shifts the items behind it, so going backwards keeps the
        // indexes of the earlier fragments right.
        for (auto f = fragments.rbegin(); f != fragments.rend(); ++f) {
          if (auto drawn = insert_border_fragment(state, *border, TextBox{f->x, f->y, f->w, f->h}, f->page, f->item);
              !drawn) {
            return drawn;
          }
        }
      }
      return {};
    }
  }

  // The trial can't be split as a widget. Its items are dropped, the counters put back, and the
  // item laid out again as one that is not splittable. That second call takes no snapshot, so
  // there is no further repeat.
  if (snapshot) {
    if (!state.pages.empty()) state.pages.back().items.resize(start);
    state.field_widgets = snapshot->widgets;
    state.name_counts = std::move(snapshot->counts);
    state.used_names = std::move(snapshot->used);
    state.page_items = snapshot->page_items;
    state.split_candidates.clear();
    return lay_out_item_instance(state, item, style, depth, som_index, x, w, h, false);
  }
  return split_across_content_areas(state, start, flowed, y, lowest);
}

// ---- splitting ----

std::pair<std::optional<PageItem>, std::optional<PageItem>> split_page_item(const PageItem& item, double cut) {
  using Parts = std::pair<std::optional<PageItem>, std::optional<PageItem>>;
  // The wrapped item is cut, and each part is wrapped again with the same flags, so both show in
  // the same views as the whole.
  if (const auto* limited = std::get_if<ViewLimited>(&item.item)) {
    if (limited->inner.get() == nullptr) return {item, std::nullopt};
    auto [above, below] = split_page_item(*limited->inner, cut);
    const auto wrap = [&](std::optional<PageItem> part) -> std::optional<PageItem> {
      if (!part) return std::nullopt;
      return PageItem{ViewLimited{std::make_unique<PageItem>(std::move(*part)), limited->screen, limited->print}};
    };
    return {wrap(std::move(above)), wrap(std::move(below))};
  }
  if (auto extent = laid_out_item_extent(item)) {
    // An item with an extent of its own is not cut. It goes above if its top is above the cut,
    // even when its bottom is below; the choice of the cut tries to avoid that case.
    if (cut - tol > extent->first) return Parts{item, std::nullopt};
    return Parts{std::nullopt, item};
  }
  if (const auto* rect = std::get_if<FillRect>(&item.item)) {
    if (rect->y + rect->h <= cut + tol) return Parts{item, std::nullopt};
    if (rect->y >= cut - tol) return Parts{std::nullopt, item};
    FillRect a = *rect;
    FillRect b = *rect;
    // A rectangle from 700 to 800 cut at 756 gives 56 above and 44 below, the two meeting at the
    // cut.
    a.h = std::fmax(cut - rect->y, 0.0);
    b.y = cut;
    b.h = std::fmax(rect->y + rect->h - cut, 0.0);
    return Parts{PageItem{a}, PageItem{b}};
  }
  if (const auto* line = std::get_if<Line>(&item.item)) {
    // The end points may come in either order, so they are sorted by height first. A level line
    // has both at one height and leaves by one of the two tests below, which also keeps the
    // division from having a zero divisor.
    const bool first_on_top = line->y1 <= line->y2;
    const double tx = first_on_top ? line->x1 : line->x2, ty = first_on_top ? line->y1 : line->y2;
    const double bx = first_on_top ? line->x2 : line->x1, by = first_on_top ? line->y2 : line->y1;
    if (cut <= ty) return Parts{std::nullopt, item};
    if (cut >= by) return Parts{item, std::nullopt};
    // The point where the line meets the cut, so that a slanted line goes on in the same direction
    // in both parts.
    const double xc = tx + (bx - tx) * (cut - ty) / (by - ty);
    Line a = *line;
    Line b = *line;
    a.x1 = tx;
    a.y1 = ty;
    a.x2 = xc;
    a.y2 = cut;
    b.x1 = xc;
    b.y1 = cut;
    b.x2 = bx;
    b.y2 = by;
    return Parts{PageItem{a}, PageItem{b}};
  }
  if (const auto* boxed = std::get_if<RoundedBox>(&item.item)) {
    if (boxed->box.get() == nullptr) return Parts{item, std::nullopt};
    const RoundedBoxRecord& r = *boxed->box;
    if (r.y + r.h <= cut + tol) return Parts{item, std::nullopt};
    if (r.y >= cut - tol) return Parts{std::nullopt, item};
    auto upper = std::make_unique<RoundedBoxRecord>(r);
    auto lower = std::make_unique<RoundedBoxRecord>(r);
    const double m = std::fmax(cut - r.y, 0.0);
    const double u = std::fmax(r.y + r.h - cut, 0.0);
    // The upper part keeps the top corners and the lower part the bottom ones. A radius can't be
    // more than the height of its part, and the side along the cut is square and marked open.
    upper->h = m;
    upper->radii[0] = std::fmin(r.radii[0], m);
    upper->radii[1] = std::fmin(r.radii[1], m);
    upper->radii[2] = upper->radii[3] = 0;
    upper->open_bottom = 1;
    lower->y = cut;
    lower->h = u;
    lower->radii[0] = lower->radii[1] = 0;
    lower->radii[2] = std::fmin(r.radii[2], u);
    lower->radii[3] = std::fmin(r.radii[3], u);
    lower->open_top = 1;
    return Parts{PageItem{RoundedBox{std::move(upper)}}, PageItem{RoundedBox{std::move(lower)}}};
  }
  // Items of other kinds have nothing to measure a cut by and stay above it.
  return Parts{item, std::nullopt};
}

LayoutResult split_across_content_areas(LayoutState& state, std::uint64_t start, bool flowed, double top,
                                        double lowest) {
  if (state.pages.empty() || state.pages.back().items.size() < start) return {};
  std::vector<PageItem>& last = state.pages.back().items;
  std::vector<WorkItem> work;
  work.reserve(last.size() - start);
  // The items leave the page and come back piece by piece. Until the end they keep the coordinates
  // of the first area, and dx and dy say how far the present area is shifted from it.
  for (std::size_t i = start; i < last.size(); ++i) work.push_back(WorkItem{std::move(last[i]), std::nullopt});
  last.resize(start);
  const std::uint64_t n = work.size();

  const double unit_limit = area_height(state) + tol;
  const std::vector<SplitCandidate> candidates = std::move(state.split_candidates);
  state.split_candidates.clear();
  for (const SplitCandidate& c : candidates) {
    // A group taller than an area can't be kept whole, so its items are cut one by one; groups
    // begun before this item don't concern it.
    if (!(c.bottom - c.top <= unit_limit) || c.first < start) continue;
    const std::uint64_t a = c.first - start;
    const std::uint64_t z = c.end < start ? 0 : c.end - start;
    // The indexes are now relative to the start, so they are checked against the work list before
    // use.
    if (a <= z && z <= n && z != a) {
      for (std::uint64_t i = a; i < z; ++i) work[i].unit = std::pair(c.top, c.bottom);
    }
  }

  std::optional<std::string> field_name;
  double field_x = 0, field_y = 0, field_w = 0, field_bottom = 0;
  const bool has_split_field = state.split_field.has_value();
  if (has_split_field) {
    field_name = state.split_field->name;
    field_x = state.split_field->x;
    field_y = state.split_field->y;
    field_w = state.split_field->w;
    field_bottom = state.split_field->y + state.split_field->h;
  }

  const double x0 = no_page_yet(state) ? 0.0 : state.area.x;
  double dx = 0, dy = 0;
  Continuation cont;
  state.work = base::saturating_add(state.work, n);
  if (state.work > work_limit) return std::unexpected(too_many_cuts());

  for (bool first_pass = true;; first_pass = false) {
    const double B = area_bottom(state);
    // The area's bottom in the items' coordinates. Take an area from 36 to 756: the first cut is
    // at 756, dy becomes 756 - 36 = 720, and the next bottom is 1476. An item at 756 is then drawn
    // at 36.
    double U = B + dy;
    if (has_split_field) {
      U = B - reserved_bottom_insets(state) + dy;
      // The bottom insets of the open containers leave this area no room, so they are given up and
      // the whole area is used. If even that does not help, the content is aligned with the area's
      // top. The containers then lose their borders.
      if (!first_pass && top + tol >= U) {
        if (top + tol >= B + dy) dy = top - area_top(state);
        U = B + dy;
        mark_all_overflowed(state);
      }
    }
    double cut = std::numeric_limits<double>::infinity();
    // An area under 1 unit high could not hold a piece, so the cut stays infinite, all that is
    // left is placed here, and the loop ends.
    if (!(area_height(state) < 1)) {
      double fallback = U;
      // Used when no good cut exists. On the first pass, an item that starts below the top of a
      // used area is cut at its own top and so moves on whole; otherwise the cut goes straight
      // through at the bottom.
      if (first_pass && state.area.state == 1) fallback = area_top(state) + tol < top ? top : U;
      std::vector<std::pair<double, double>> spans;
      for (const WorkItem& wi : work) {
        std::optional<std::pair<double, double>> span = wi.unit;
        if (!span) {
          const WidgetRecord* wr = widget_of(wi.item);
          // The field being split is allowed to be cut through, so it must not pull the cut up.
          if (wr != nullptr && field_name && wr->field_name == *field_name) continue;
          span = laid_out_item_extent(wi.item);
        }
        if (span && span->first < U - tol) spans.push_back(*span);
      }
      // From the lowest top upwards, so one pass is enough. With a bottom of 756, a line from 745
      // to 759 pulls the cut to 745, and one from 738 to 750, which now crosses it, pulls it to
      // 738.
      std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      double Y = U;
      for (const auto& [t, b] : spans) {
        if (t < Y - tol && b > Y + tol) Y = t;
      }
      // A cut at the top would place nothing and make no progress, hence the fallback.
      cut = top + tol < Y ? Y : fallback;
    }

    std::vector<PageItem> placed;
    if (cont.state != 0) {
      // The part of the field's box left over from the area before comes first, beneath the other
      // items placed here.
      continuation_piece(cont, cut, placed);
      if (cont.y + cont.remaining > cut + tol) {
        const double old_bottom = cont.y + cont.remaining;
        cont.y = max_of(cut, cont.y);
        cont.remaining = std::fmax(old_bottom - cont.y, 0.0);
      } else {
        cont.state = 0;
      }
    }
    std::vector<WorkItem> carried;
    for (WorkItem& wi : work) {
      if (wi.unit) {
        // The whole group follows its top, so it is not torn apart.
        if (wi.unit->first < cut - tol) {
          placed.push_back(std::move(wi.item));
        } else {
          carried.push_back(std::move(wi));
        }
        continue;
      }
      const WidgetRecord* wr = widget_of(wi.item);
      if (wr != nullptr && field_name && wr->field_name == *field_name) {
        // The field's widget fits whole, or is carried on when not even its first line fits above
        // the cut, or else is shortened to the cut with the rest going on as a plain box.
        if (wr->y + wr->h <= cut + tol) {
          placed.push_back(std::move(wi.item));
        } else if (wr->y + std::fmax(wr->font_size * 1.2, 1.0) > cut) {
          carried.push_back(WorkItem{std::move(wi.item), std::nullopt});
        } else {
          Continuation next;
          next.state = wr->border.stroke ? 2 : 1;
          next.x = wr->x;
          next.w = wr->w;
          next.y = cut;
          // Taken before the widget's own height is cut below. A widget at 700 that is 200 high,
          // cut at 756, keeps 56 and leaves 144.
          next.remaining = std::fmax(wr->y + wr->h - cut, 0.0);
          next.fill = wr->border.fill;
          next.border = wr->border.stroke;
          next.thickness = wr->border.thickness;
          next.mode = wr->border.mode;
          std::get<Widget>(wi.item.item).record->h = cut - wr->y;
          placed.push_back(std::move(wi.item));
          cont = next;
        }
        continue;
      }
      auto [above, below] = split_page_item(wi.item, cut);
      if (above) placed.push_back(std::move(*above));
      if (below) carried.push_back(WorkItem{std::move(*below), std::nullopt});
    }

    if (has_split_field && state.split_field && state.split_field->name) {
      const double piece_top = max_of(field_y, top);
      const double piece_bottom = min_of(field_bottom, cut);
      if (piece_bottom - piece_top > tol) {
        // Recorded in the page's own coordinates, with the index the border will be inserted at,
        // before this pass adds its items.
        state.split_field->fragments.push_back(BorderFragment{state.pages.size() - 1, last_page_items(state),
                                                              field_x + dx, piece_top - dy, field_w,
                                                              std::fmax(piece_bottom - piece_top, 0.0)});
        for (OpenContainer& c : state.open_containers) {
          // The field's border is not drawn yet, so the item count alone might not show that these
          // containers enclose something here.
          if (stamped_here(state, c)) c.has_content = true;
        }
      }
    }
    for (PageItem& p : placed) state.pages.back().items.push_back(translate_laid_out_item(std::move(p), dx, -dy));

    // Done when no item is carried, no box continues, and the field's own height has been used up,
    // since its border may reach below its widget.
    if (carried.empty() && cont.state == 0 && (!has_split_field || field_bottom <= cut + tol)) break;

    double origin_x = 0, origin_y = 0;
    if (has_split_field || flowed) {
      if (!no_page_yet(state)) {
        // The cursor is set to the cut on the page, because break_to_next_content_area ends the
        // containers' fragments at the cursor.
        state.area.cursor_y = max_of(min_of(cut - dy, B), state.area.cursor_y);
        if (has_split_field) state.area.state = 1;
      }
      double reserved = 0;
      if (flowed) {
        // If what is left fits one area, its height is set aside so that the top insets there
        // can't force another cut.
        const double rest = std::fmax(lowest - cut, 0.0);
        if (rest <= area_height(state) + tol) reserved = rest;
      }
      if (auto moved = break_to_next_content_area(state, false, reserved); !moved) return std::unexpected(moved.error());
      origin_x = no_page_yet(state) ? 0.0 : state.area.x;
      origin_y = no_page_yet(state) ? 0.0 : state.area.cursor_y;
    } else {
      // An item that does not flow moves on without restamping the open containers; they are later
      // found out of place and lose their borders.
      if (auto moved = next_content_area(state); !moved) return moved;
      origin_x = no_page_yet(state) ? 0.0 : state.area.x;
      origin_y = no_page_yet(state) ? 0.0 : state.area.y;
    }
    dx = origin_x - x0;
    // The cut must land on the new origin, so the shift is the distance between the two.
    dy = cut - origin_y;
    // Each pass adds what it carries, so content cut again and again ends with an error and not in
    // an endless run.
    state.work = base::saturating_add<std::uint64_t>(state.work, carried.size());
    if (state.work > work_limit) return std::unexpected(too_many_cuts());
    top = cut;
    work = std::move(carried);
  }

  // The item's lowest point on the last page: a lowest point of 1100 with a dy of 720 ends at 380.
  // What follows starts there, but not past the area's end.
  const double bottom = lowest - dy;
  const double B = area_bottom(state);
  if (!no_page_yet(state)) {
    state.area.cursor_y = max_of(min_of(bottom, B), state.area.cursor_y);
    state.area.state = 1;
  }
  if (bottom > B + tol) mark_all_overflowed(state);
  return {};
}

// ---- flowing containers ----

namespace {

// Puts the two view flags back on every way out, including the early returns on errors. It is not
// copyable because a copy would restore them a second time.
struct FlowFlagsScope {
  LayoutState& state;
  std::uint8_t screen, print;
  explicit FlowFlagsScope(LayoutState& s) : state(s), screen(s.screen), print(s.print) {}
  FlowFlagsScope(const FlowFlagsScope&) = delete;
  FlowFlagsScope& operator=(const FlowFlagsScope&) = delete;
  ~FlowFlagsScope() {
    state.screen = screen;
    state.print = print;
  }
};

// A fixed height means the container is measured and placed as one item, so only one that grows
// can have its children flow across areas.
bool flows(const ContainerNode& s) {
  return (s.layout == LayoutKind::Tb || s.layout == LayoutKind::Table) && !s.properties.h;
}

// An invisible node keeps its place; with the other presences it is skipped and takes none.
bool takes_room(const NodeProperties& n) {
  return n.presence == PresenceKind::Visible || n.presence == PresenceKind::Invisible;
}

bool border_draws(const Border& b) {
  if (b.presence != PresenceKind::Visible) return false;
  if (b.fill) return true;
  const auto mask = border_edge_mask(b);
  return mask[0] || mask[1] || mask[2] || mask[3];
}

LayoutResult flow_child(LayoutState& state, const TemplateItem& child, const InheritedStyle& style, std::uint64_t depth,
                        std::uint64_t index, double cx, double cw) {
  const ContainerNode* sub = child.subform();
  if (sub != nullptr && flows(*sub)) {
    // A child that flows itself gets a fixed column, so it stays within its parent's margins after
    // a break and does not spread over the new area.
    return lay_out_flowing_container(state, child, FixedColumn{cx, cw}, style, depth + 1, index);
  }
  return lay_out_instances(state, child, style, depth + 1, index, cx, cw);
}

}  // namespace

LayoutResult lay_out_flowing_container(LayoutState& state, const TemplateItem& item,
                                       const std::optional<FixedColumn>& column, const InheritedStyle& parent,
                                       std::uint64_t depth, std::uint64_t som_index) {
  const NodeProperties& node = item.properties();
  warn_view_relevance(state, node);
  const FlowFlagsScope scope(state);
  const bool shown = node.presence == PresenceKind::Visible;
  state.screen = static_cast<std::uint8_t>(scope.screen != 0 && shown);
  // A value of 2 makes printing follow presence, 0 turns it off, and another value prints even
  // what is not shown on screen. Neither flag can switch on what an enclosing container has
  // switched off.
  state.print = static_cast<std::uint8_t>(scope.print != 0 && (node.relevant_print == 2 ? shown : node.relevant_print != 0));
  const ContainerNode* sub = item.subform();
  if (depth > layout_depth_limit || sub == nullptr) return {};
  if (auto budget = check_work_budget(state, 0); !budget) return budget;

  bool broken = false;
  // Breaks before and after belong to the container as a whole, not to each instance. If the
  // target is not found, the break below goes to a new page, unless the flow is still at an unused
  // start of one.
  if (sub->break_before && sub->break_before_target) {
    auto moved = break_to_target(state, *sub->break_before_target);
    if (!moved) return std::unexpected(moved.error());
    broken = *moved;
  }
  if (!broken && sub->break_before && state.area.state != 2 &&
      (state.area.state == 1 || state.area.content_area != 0)) {
    if (auto moved = break_to_next_content_area(state, true, 0); !moved) return std::unexpected(moved.error());
  }
  const std::uint64_t n = instance_count(state, item, parent.som_path);
  const Margin& m = node.margin;
  for (std::uint64_t j = 0; j < n; ++j) {
    if (auto budget = check_work_budget(state, 1); !budget) return budget;
    const std::uint64_t index = base::saturating_add(som_index, j);
    const InheritedStyle style = child_style(parent, node, index);
    double col_x = state.area.x, col_w = state.area.w;
    if (column) {
      col_x = column->x;
      col_w = column->w;
    } else if (no_page_yet(state)) {
      col_x = 0;
      col_w = 612;
    }
    double width = node.w ? *node.w : col_w;
    // The limits apply in turn, so the maximum wins over the minimum and the column over both: a
    // width of 700 in a column of 540 ends as 540.
    if (node.min_w) width = max_of(width, *node.min_w);
    if (node.max_w && *node.max_w > 0) width = min_of(width, *node.max_w);
    width = std::fmax(width, 0.0);
    width = std::fmin(width, std::fmax(col_w, 1.0));

    if (!flows(*sub)) {
      const ItemSize size = measure_item(state, item, parent, depth, index, width);
      if (auto laid = lay_out_item_instance(state, item, parent, depth, index, col_x, width, size.height, true); !laid) {
        return laid;
      }
      continue;
    }
    // Before the first page there is no area to stamp, so such a container is not tracked and
    // draws no border from here.
    const bool pushed = !no_page_yet(state);
    if (pushed) {
      OpenContainer open;
      open.border = node.border;
      open.x = col_x;
      open.w = width;
      open.top_inset = m.top;
      open.bottom_inset = m.bottom;
      open.stamp_pages = state.pages.size();
      open.stamp_page_area = state.area.page_area;
      open.stamp_content_area = state.area.content_area;
      open.fragment_top = state.area.cursor_y;
      open.item_count = last_page_items(state);
      state.open_containers.push_back(std::move(open));
      // The cursor is moved directly and not with advance_cursor, because a margin is not content:
      // an area holding nothing else must still count as fresh.
      state.area.cursor_y += std::fmax(m.top, 0.0);
    }
    const double cx = col_x + m.left;
    const double cw = std::fmax(width - (m.left + m.right), 1.0);
    const std::vector<std::uint64_t> indexes = som_occurrence_indexes(state.som_indexes.get(), sub->children);
    const auto index_of = [&indexes](std::size_t i) { return i < indexes.size() ? indexes[i] : 0; };

    if (sub->layout == LayoutKind::Tb) {
      for (std::size_t i = 0; i < sub->children.size(); ++i) {
        const TemplateItem& child = sub->children[i];
        if (!takes_room(child.properties())) continue;
        if (auto laid = flow_child(state, child, style, depth, index_of(i), cx, cw); !laid) return laid;
      }
    } else {
      const std::vector<double> columns = column_widths(*sub, cw);
      const ContainerNode* leader = nullptr;
      std::size_t leader_at = 0;
      if (sub->overflow_leader && !sub->children.empty()) {
        for (std::size_t i = 0; i < sub->children.size(); ++i) {
          const ContainerNode* c = sub->children[i].subform();
          // The leader is the row among the direct children that bears the name. It is repeated at
          // the top of each area a row moves on to.
          if (c != nullptr && c->layout == LayoutKind::Row && c->properties.name == sub->overflow_leader) {
            leader = c;
            leader_at = i;
            break;
          }
        }
      }
      const double leader_h =
          leader != nullptr ? measure_table_row(state, *leader, columns, style, depth + 1, cw, index_of(leader_at)) : 0;
      for (std::size_t i = 0; i < sub->children.size(); ++i) {
        const TemplateItem& child = sub->children[i];
        if (!takes_room(child.properties())) continue;
        const ContainerNode* c = child.subform();
        if (c != nullptr && flows(*c)) {
          if (auto laid = flow_child(state, child, style, depth, index_of(i), cx, cw); !laid) return laid;
          continue;
        }
        if (c == nullptr || c->layout != LayoutKind::Row) {
          if (auto laid = lay_out_instances(state, child, style, depth + 1, index_of(i), cx, cw); !laid) return laid;
          continue;
        }
        const std::uint64_t rows = instance_count(state, child, style.som_path);
        // The leader's own rows are laid out like any others, without a second copy placed ahead
        // of them.
        const bool repeat = leader != nullptr && c != leader;
        const double reserved = repeat ? leader_h : 0;
        for (std::uint64_t r = 0; r < rows; ++r) {
          const std::uint64_t row_index = base::saturating_add<std::uint64_t>(index_of(i), r);
          const double h = measure_table_row(state, *c, columns, style, depth + 1, cw, row_index);
          // The leader's height is passed along so that both fit: with a leader of 20 and a row of
          // 30, 50 is set aside before the containers take their top insets.
          auto moved = break_if_not_fitting(state, h, reserved);
          if (!moved) return std::unexpected(moved.error());
          if (*moved && repeat) {
            // The cursor is read after the break, and advanced past the leader before the row's
            // own box is made.
            const TextBox lb{cx, cursor_of(state), cw, std::fmax(leader_h, 0.0)};
            if (auto laid = lay_out_table_row(state, *leader, columns, lb, style, depth + 1, index_of(leader_at)); !laid) {
              return laid;
            }
            advance_cursor(state, leader_h);
          }
          const TextBox rb{cx, cursor_of(state), cw, std::fmax(h, 0.0)};
          if (auto laid = lay_out_table_row(state, *c, columns, rb, style, depth + 1, row_index); !laid) return laid;
          advance_cursor(state, h);
        }
      }
    }
    if (!no_page_yet(state)) state.area.cursor_y += std::fmax(m.bottom, 0.0);

    if (pushed && !state.open_containers.empty()) {
      OpenContainer open = std::move(state.open_containers.back());
      // Taken off the stack before its border is drawn. Containers close in the reverse order of
      // opening, so an outer border goes in at the same index or an earlier one and lies beneath
      // the inner.
      state.open_containers.pop_back();
      if (open.border && border_draws(*open.border)) {
        const double limit = state.area.y + state.area.h;
        double bottom = min_of(state.area.cursor_y, limit);
        if (std::isnan(bottom)) bottom = state.area.cursor_y;
        const bool ended_here = stamped_here(state, open);
        // A container that was not restamped in this area has no known start here, so its border
        // is given up.
        if (!ended_here) open.overflowed = true;
        if (ended_here && (open.has_content || last_page_items(state) > open.item_count)) {
          // The cursor already includes the bottom margin. The border ends there or at the area's
          // end, but not above the content: with content to 750, a margin of 20 and an end at 756,
          // it stops at 756.
          const double height = max_of(bottom, state.area.cursor_y - m.bottom) - open.fragment_top;
          if (height >= tol) {
            open.fragments.push_back(BorderFragment{state.pages.size() - 1, open.item_count, open.x, open.fragment_top,
                                                    open.w, std::fmax(height, 0.0)});
          }
        }
        if (open.overflowed) {
          add_warning(state, "a bordered section holding an item that doesn't fit on its page is drawn without its border");
        } else {
          // Backwards for the same reason as with a split field: an insertion would shift the
          // index of a later fragment on the same page.
          for (auto f = open.fragments.rbegin(); f != open.fragments.rend(); ++f) {
            if (auto drawn = insert_border_fragment(state, *open.border, TextBox{f->x, f->y, f->w, f->h}, f->page, f->item);
                !drawn) {
              return drawn;
            }
          }
        }
      }
    }
  }
  if (sub->break_after && sub->break_after_target) {
    auto moved = break_to_target(state, *sub->break_after_target);
    if (!moved) return std::unexpected(moved.error());
    // A target that was found has already moved the flow, so the plain break below must not add a
    // second page.
    if (*moved) return {};
  }
  if (sub->break_after) {
    if (auto moved = break_to_next_content_area(state, true, 0); !moved) return std::unexpected(moved.error());
  }
  return {};
}

}  // namespace varnosta::xfa
