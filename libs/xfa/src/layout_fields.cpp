/*
 * Works out the plain values a form widget carries from a field's template: its border style, the
 * text shown for a choice, its date format, whether it is checked, and what a button does. The
 * functions keep no state and need no order of calls; each reads its arguments and returns a new
 * value. Small steps serve larger ones: the edge mask decides the border's mode, the lookup of one
 * choice serves the reading of a whole selection, and the two script searches cut out the address
 * a button opens. Input that can't be matched mostly falls back to a default or to the value as
 * given, since there is no error result.
 */
#include "xfa/layout_fields.hpp"

#include "base/utf8.hpp"
#include "xfa/data_dates.hpp"
#include "xfa/data_lookup.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnosta::xfa {

std::array<std::uint8_t, 4> border_edge_mask(const Border& border) {
  std::array<std::uint8_t, 4> mask{0, 0, 0, 0};
  if (border.presence != PresenceKind::Visible) return mask;
  // An edge counts when it is visible and has some thickness. The order is that of XFA: top,
  // right, bottom, left.
  for (std::size_t i = 0; i < 4; ++i) {
    mask[i] = border.edges[i].thickness > 0 && border.edges[i].presence == PresenceKind::Visible ? 1 : 0;
  }
  return mask;
}

WidgetBorderStyle resolve_border_style(const std::optional<Border>& border, bool default_box) {
  WidgetBorderStyle out;
  if (!border) {
    if (!default_box) return out;
    out.stroke = XfaColor{0, 0, 0};
    out.fill = XfaColor{1, 1, 1};
    out.mode = 1;
    out.thickness = 0.5;
    return out;
  }
  const auto mask = border_edge_mask(*border);
  // Mode 1 is a full box, 2 a line at the bottom and 0 no lines. Only a bottom edge standing alone
  // gives 2; any other visible edge makes a box, even a single one at the top.
  if (mask[0] || mask[1]) {
    out.mode = 1;
  } else if (mask[2]) {
    out.mode = mask[3] ? 1 : 2;
  } else {
    out.mode = mask[3] ? 1 : 0;
  }
  out.thickness = 0.5;
  // A widget has one stroke, so the first visible edge gives both thickness and colour. With no
  // visible edge the stroke stays unset and only a fill can show.
  for (std::size_t i = 0; i < 4; ++i) {
    if (!mask[i]) continue;
    out.thickness = border->edges[i].thickness;
    out.stroke = border->edges[i].color;
    break;
  }
  if (border->presence == PresenceKind::Visible && border->fill) out.fill = border->fill;
  // The thickness is held between 0.1 and 12, so an edge of 20 ends as 12.
  out.thickness = std::fmax(0.1, std::fmin(12.0, out.thickness));
  return out;
}

std::string choice_value_to_display(const FieldNode& field, std::string_view value) {
  // Shown texts are tried before save values, so a text already converted stays as it is. With
  // "DE" saved for "Germany", both "DE" and "Germany" give "Germany", and an unlisted "XX" stays
  // "XX".
  for (const std::string& d : field.display_items) {
    if (d == value) return std::string(value);
  }
  for (std::size_t i = 0; i < field.save_items.size(); ++i) {
    if (field.save_items[i] == value && i < field.display_items.size()) return field.display_items[i];
  }
  return std::string(value);
}

std::string choice_display_text(const FieldNode& field, std::string_view value) {
  if (field.ui_kind != UiKind::ChoiceList) return std::string(value);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The test includes the end of the text so that the last line is taken too. For "a\nb" the
  // starts are 0 and 2, and the next start, 4, is past the length of 3 and ends the loop.
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find('\n', start), value.size());
    lines.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  if (!field.multi_select) {
    for (std::string_view line : lines) {
      const std::string_view t = base::trim_white_space(line);
      if (!t.empty()) return choice_value_to_display(field, t);
    }
    return choice_value_to_display(field, "");
  }
  // As many choices as the list has items: a list with one items element
  // (no separate save items) keeps every selected one too.
  const std::size_t most = std::max<std::size_t>({field.save_items.size(), field.display_items.size(), 1});
  std::vector<std::string> taken;
  for (std::string_view line : lines) {
    if (taken.size() >= most) break;
    const std::string_view t = base::trim_white_space(line);
    if (t.empty()) continue;
    std::string shown = choice_value_to_display(field, t);
    // Duplicates are looked for after the lookup, so a save value and its shown text count as one
    // choice.
    if (std::find(taken.begin(), taken.end(), shown) != taken.end()) continue;
    taken.push_back(std::move(shown));
  }
  std::string out;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += taken[i];
  }
  return out;
}

std::string acroform_date_format(const std::optional<std::string>& picture) {
  if (picture) {
    if (std::optional<std::string> format = normalise_date_picture(*picture)) return *format;
  }
  return "yyyy-mm-dd";
}

bool check_value_is_on(std::string_view value, std::string_view on_value) { return data_value_is_on(value, on_value); }

std::optional<std::string> tooltip_text(const std::optional<std::string>& own,
                                        const std::optional<std::string>& node_tool_tip) {
  // The first text wins whenever it is set, even if it is empty.
  return own ? own : node_tool_tip;
}

std::optional<std::size_t> find_launch_url(std::string_view script) {
  const std::size_t at = script.find("launchURL(");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::pair<bool, std::size_t> first_quote_index(std::string_view text) {
  const std::size_t at = text.find_first_of("\"'");
  // With no quote the index is the text's length, so the flag has to be read first.
  if (at == std::string_view::npos) return {false, text.size()};
  return {true, at};
}

ButtonAction button_action_from_scripts(const FieldNode& field) {
  const EventScript* click = nullptr;
  for (const EventScript& e : field.events) {
    // Only the first click script counts; later ones are ignored.
    if (e.activity == "click") {
      click = &e;
      break;
    }
  }
  if (click == nullptr) return {};
  const std::string& s = click->script;
  std::string_view t = base::trim_white_space(s);
  while (!t.empty() && t.back() == ';') t.remove_suffix(1);
  const bool blank = base::is_blank(s);
  // A script of several statements or lines is kept whole, as matching one known call in it would
  // drop the rest. The closing semicolons were taken off so that a single statement is not
  // mistaken for two.
  if (t.find(';') != std::string_view::npos || t.find('\n') != std::string_view::npos) {
    return blank ? ButtonAction{} : ButtonAction{ButtonActionKind::Script, s};
  }
  const auto has = [&](std::string_view needle) { return s.find(needle) != std::string::npos; };
  if (has("resetData")) return {ButtonActionKind::Reset, {}};
  if (has("host.print")) return {ButtonActionKind::Print, {}};
  if (has("execMenuItem(\"Print\")")) return {ButtonActionKind::Print, {}};
  if (has("SaveAs")) return {ButtonActionKind::SaveAs, {}};
  if (has("execMenuItem(\"Save\")")) return {ButtonActionKind::SaveAs, {}};
  if (const std::optional<std::size_t> at = find_launch_url(s)) {
    // The 10 skips the length of "launchURL(". For app.launchURL("x") the match is at 4, the rest
    // begins at the quote, and the text up to the next quote of the same sort is x.
    const std::string_view rest = std::string_view(s).substr(*at + 10);
    const auto [found, open] = first_quote_index(rest);
    // An address that is not a quoted text can't be read here, so the button gets no action.
    if (!found) return {};
    const std::size_t close = rest.find(rest[open], open + 1);
    if (close == std::string_view::npos) return {};
    return {ButtonActionKind::OpenUrl, std::string(rest.substr(open + 1, close - open - 1))};
  }
  if (blank) return {};
  return {ButtonActionKind::Script, s};
}

}  // namespace varnosta::xfa
