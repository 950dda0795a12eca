/*
 * Changes the words and the font size of comments and keeps a text box's frame in step with its
 * text. Both edits decide from the old dictionary whether the box was fitted to its text, then
 * write the change, then work out a new box from the stored result: refit_fitted_text_box around
 * the old centre, or grow_text_box_for_text down from the old top. set_callout_geometry then
 * applies the box. The text box helpers here also serve the border and style edits.
 */
#include "annot/comment_edits.hpp"

#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/comment_text.hpp"
#include "annot/free_text_style.hpp"
#include "annot/info.hpp"
#include "annot/line_endings.hpp"
#include "annot/redraw.hpp"
#include "annot/rich_text_entries.hpp"
#include "annot/text_box_frame.hpp"
#include "fonts/thai_shaping.hpp"
#include "pdf/text_string.hpp"
#include "stored_comment.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

// Every element a direct Integer or Real.
std::optional<std::vector<double>> read_number_list(const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr || value->as_array() == nullptr) return std::nullopt;
  std::vector<double> out;
  for (const pdf::CosObject& item : *value->as_array()) {
    if (const double* r = item.as_real()) {
      out.push_back(*r);
    } else if (const std::int64_t* i = item.as_integer()) {
      out.push_back(static_cast<double>(*i));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

TextStyle rich_style(const FreeTextStyle& style) {
  return TextStyle{style.size, style.colour, static_cast<std::uint8_t>(style.font)};
}

FreeTextStyle style_of(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  return read_free_text_style(dict, free_text_standard_font(document, dict));
}

std::string lf_text(std::string_view text) {
  std::string out(text);
  // Drops the CR of each CR LF pair and goes on from the LF that moved into its place. A CR on its
  // own stays.
  for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) out.erase(at, 1);
  return out;
}

// A non-finite value becomes 0, so that DA always gets a usable number.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

std::string colour_text(const Colour& c) {
  return format_appearance_number(clamp01(c[0])) + " " + format_appearance_number(clamp01(c[1])) + " " +
         format_appearance_number(clamp01(c[2]));
}

AnnotationError message(std::string text) { return AnnotationError::with_message(std::move(text)); }

}  // namespace

// Writes DA as a whole: text colour, border colour if there is one, font and size. Passing no
// border therefore drops a stored one, and callers that mean to keep it read it first. The result
// is that of restyle_rich_text; callers add the kept_rich_text_notice when it is false.
bool write_text_box_da(pdf::CosDictionary& comment, const TextStyle& style, const std::optional<Colour>& border,
                       RichTextChange change) {
  std::string da = colour_text(style.colour) + " rg ";
  if (border) da += colour_text(*border) + " RG ";
  // Reads the font name from the old DA, so this has to come before DA is replaced. Helv stands in
  // when no name is found.
  da += "/" + read_da_font_name(comment).value_or("Helv") + " " + format_appearance_number(style.size) + " Tf";
  pdf::dict_set(comment, "DA", pdf::CosObject::string(std::move(da)));
  return restyle_rich_text(comment, style, change);
}

// The box the text lives in. A plain rectangle's box is its Rect with the corners put in order;
// other shapes and callouts have their insets taken off, so Rect 0 0 100 50 with insets of 10
// gives 10 10 90 40.
std::optional<Rect> read_text_box(const pdf::CosDictionary& comment) {
  const auto numbers = read_number_list(comment, "Rect");
  if (!numbers || numbers->size() < 4) return std::nullopt;
  const auto& n = *numbers;
  const Rect rect{std::fmin(n[0], n[2]), std::fmin(n[1], n[3]), std::fmax(n[0], n[2]), std::fmax(n[1], n[3])};
  if (comment.get("CL") == nullptr && read_border_shape(comment) == BorderShape::Rectangle) return rect;
  const auto insets = read_shape_insets(comment);
  if (!insets) return std::nullopt;
  const Rect box{rect[0] + (*insets)[0], rect[1] + (*insets)[1], rect[2] - (*insets)[2], rect[3] - (*insets)[3]};
  // Written as a negated comparison so that NaN is refused too. Plain rectangles returned above
  // don't go through this 1 point minimum.
  if (!(box[2] - box[0] >= 1) || !(box[3] - box[1] >= 1)) return std::nullopt;
  return box;
}

// Measures the text wrapped at max_width and puts a box around it on the old centre. A text block
// of 60 by 20 with border 1 has m = 3 and half sizes 35 and 14, so the box is 70 by 28.
Rect centred_text_box(const pdf::CosDictionary& comment, const Rect& box, double border_width, double max_width) {
  const double cx = (std::fmin(box[0], box[2]) + std::fmax(box[0], box[2])) / 2;
  const double cy = (std::fmin(box[1], box[3]) + std::fmax(box[1], box[3])) / 2;
  const double m = std::max(border_width, 0.0) + 2;
  const auto [tw, th] = text_block_size(comment, max_width);
  double hw = tw * 0.5 + m + 2;
  double hh = th * 0.5 + m + 1;
  const int turn = read_text_rotation(comment);
  // Text turned by a quarter swaps width and height on the page.
  if (turn == 90 || turn == 270) std::swap(hw, hh);
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

// Fits the text again and compares sizes: a Circle box within half a point of the result both ways
// counts as fitted. The answer holds for the dictionary given, so callers ask before they change
// text or size.
bool is_fitted_text_box(const pdf::CosDictionary& comment) {
  const std::optional<Rect> box = read_text_box(comment);
  if (!box || read_border_shape(comment) != BorderShape::Circle) return false;
  const double w = border_width(comment);
  const Rect fitted = centred_text_box(comment, *box, w, text_box_inner_width(comment, *box) - 2 * (2 + w));
  return std::abs((fitted[2] - fitted[0]) - ((*box)[2] - (*box)[0])) < 0.5 &&
         std::abs((fitted[3] - fitted[1]) - ((*box)[3] - (*box)[1])) < 0.5;
}

std::optional<Rect> refit_fitted_text_box(const pdf::CosDocument& document, pdf::CosObjectId comment) {
  const pdf::CosDictionary dict = load_annotation_dict(document, comment.number, comment.generation);
  const std::optional<Rect> box = read_text_box(dict);
  if (!box) return std::nullopt;
  const double w = border_width(dict);
  // The wrap width is set by a 300 point box, not by the old one: with border 1 it is 294. Short
  // text thus shrinks the box and long text widens it.
  return centred_text_box(dict, *box, w, 300 - 2 * (w + 2));
}

// Keeps the left edge, the top and a usable width, wraps the text at that width and sets the
// bottom to suit. The result can be lower in height than the old box; callers that don't want this
// compare the bottoms themselves.
std::optional<Rect> grow_text_box_for_text(const pdf::CosDocument& document, pdf::CosObjectId comment,
                                           std::string_view text) {
  const pdf::CosDictionary dict = load_annotation_dict(document, comment.number, comment.generation);
  const FreeTextStyle style = style_of(document, dict);
  const double w = border_width(dict);
  const auto rect = read_number_list(dict, "Rect");
  if (!rect || rect->size() != 4 || !std::all_of(rect->begin(), rect->end(), [](double v) { return std::isfinite(v); })) {
    return std::nullopt;
  }
  const double pad = w + 2;
  Rect old{(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
  if (dict.get("CL") != nullptr) {
    const auto rd = read_number_list(dict, "RD");
    if (!rd || rd->size() != 4 || !std::all_of(rd->begin(), rd->end(), [](double v) { return v >= 0; })) {
      return std::nullopt;
    }
    // A callout's Rect also spans its line, so the RD insets are taken off to reach the text box.
    old = {old[0] + (*rd)[0], old[1] + (*rd)[1], old[2] - (*rd)[2], old[3] - (*rd)[3]};
  } else if (const auto box = read_text_box(dict)) {
    old = *box;
  }
  const std::string lines_text = lf_text(text);
  double width = old[2] - old[0];
  if (!std::isfinite(width) || !(width >= 1)) {
    // An old width under 1 point can't be wrapped to, so the widest line sets it, between 40 and
    // 300 points.
    width = std::clamp(widest_line_width(lines_text, style.font, style.size) + 2 * pad + 4, 40.0, 300.0);
  }
  const std::vector<std::string> lines =
      wrap_text_in_font(lines_text, style.font, style.size, std::max(width - 2 * pad, 1.0));
  // Empty text still gets the height of one line.
  const double n = static_cast<double>(std::max<std::size_t>(lines.size(), 1));
  const auto [a, d] = line_block_extent(lines);
  // Each line takes 1.2 font sizes, and the first term adds what the extents exceed 0.9 and 0.3
  // by. Three lines at size 10 with just those extents give 36; with border 1 the bottom lies 36 +
  // 6 + 2 = 44 below the top.
  const double height = (a - 0.9 + d - 0.3) * style.size + n * 1.2 * style.size;
  const double left = std::fmin(old[0], old[2]);
  const double top = std::fmax(old[1], old[3]);
  return Rect{left, top - height - 2 * pad - 2, left + width, top};
}

std::expected<void, AnnotationError> edit_annotation_text(pdf::CosDocument& document, std::uint64_t page_index,
                                                          std::uint64_t annotation_index, std::string_view text,
                                                          const std::optional<std::string>& date) {
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  const pdf::CosObjectId id = found->comment;
  const pdf::CosDictionary loaded = load_annotation_dict(document, id.number, id.generation);
  // Its maker locked its text (LockedContents); a locked comment (Locked)
  // keeps only its place and look, so its text may still change.
  if ((read_annotation_flags(document, loaded) & 512) != 0) {
    return std::unexpected(message("the comment's text is locked"));
  }
  const bool free_text = pdf::dict_get_name(loaded, "Subtype") == "FreeText";
  bool fitted = false;
  if (free_text) {
    if (auto refused = fonts::check_thai_text(text)) return std::unexpected(message(std::move(*refused)));
    // Has to be asked of the old dictionary: once the new text is in, the old box would be
    // measured against the wrong words.
    fitted = is_fitted_text_box(loaded);
  }
  const FreeTextStyle style = style_of(document, loaded);
  auto written = change_stored_comment(document, id, [&](pdf::CosDictionary& dict) {
    pdf::dict_set_string(dict, "Contents", pdf::encode_text_string(text));
    if (free_text) {
      set_rich_text(dict, rich_style(style));
    } else {
      // The rich text would still hold the old words.
      pdf::dict_remove(dict, "RC");
    }
    set_modification_date(dict, date);
  });
  if (!written) return written;
  // Its own pop-up saved with a copy of the text (as some viewers write it)
  // takes the new text too: the old words stayed in the file, and readers
  // that show the pop-up's own text went on showing them.
  if (const auto popup = find_popup(document, id, loaded)) {
    const pdf::CosDictionary own = load_annotation_dict(document, popup->number, popup->generation);
    // A pop-up without text of its own is left alone, so it doesn't gain a copy.
    if (own.get("Contents") != nullptr || own.get("RC") != nullptr) {
      auto copied = change_stored_comment(document, *popup, [&](pdf::CosDictionary& dict) {
        pdf::dict_set_string(dict, "Contents", pdf::encode_text_string(text));
        pdf::dict_remove(dict, "RC");
      });
      if (!copied) return copied;
    }
  }
  if (!free_text) return written;
  std::optional<Rect> box;
  if (fitted) {
    box = refit_fitted_text_box(document, id);
  } else {
    box = grow_text_box_for_text(document, id, text);
    const std::optional<Rect> old_box = read_text_box(loaded);
    // An oval that wasn't fitted keeps at least its old bottom edge: it may grow downwards but
    // doesn't shrink to shorter text.
    if (box && old_box && read_border_shape(loaded) == BorderShape::Circle) (*box)[1] = std::fmin((*box)[1], (*old_box)[1]);
  }
  if (box) return set_callout_geometry(document, id, *box, {}, date, RedrawPolicy::PlainRebuild);
  // With no box to work out, the frame stays and just the appearance is built again.
  return rebuild_annotation_appearance(document, id.number, id.generation);
}

std::expected<void, AnnotationError> set_annotation_font_size(pdf::CosDocument& document,
                                                              std::uint64_t page_index,
                                                              std::uint64_t annotation_index,
                                                              const std::optional<std::string>& date, double size) {
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  const pdf::CosObjectId id = found->comment;
  if (auto unlocked = check_not_locked(document, id); !unlocked) return unlocked;
  const pdf::CosDictionary saved = load_annotation_dict(document, id.number, id.generation);
  if (pdf::dict_get_name(saved, "Subtype") != "FreeText") {
    return std::unexpected(message("only text boxes, typewriter text and callouts have a font size"));
  }
  // The isfinite test is needed for NaN, which neither of the comparisons would catch.
  if (!std::isfinite(size) || size < 1 || size > 400) return std::unexpected(message("font size must be 1–400 pt"));
  if (auto checked = check_annotation_redraw(document, saved); !checked) return checked;
  const bool fitted = is_fitted_text_box(saved);
  FreeTextStyle style = style_of(document, saved);
  style.size = size;
  // DA is about to be rewritten as a whole, and the border colour would be lost without this.
  const std::optional<Colour> stroke = read_da_stroke_colour(saved);
  bool rich_text_followed = true;
  auto written = change_stored_comment(document, id, [&](pdf::CosDictionary& dict) {
    rich_text_followed = write_text_box_da(dict, rich_style(style), stroke, RichTextChange{.size = true});
    set_modification_date(dict, date);
  });
  if (!written) return written;

  // Loaded again after the write, so the text and box below come from the dictionary with the new
  // size.
  const pdf::CosDictionary current = load_annotation_dict(document, id.number, id.generation);
  const std::string text = read_annotation_text(document, current, "Contents").value_or(std::string());
  std::expected<void, AnnotationError> result;
  if (fitted) {
    if (const auto box = refit_fitted_text_box(document, id)) {
      result = set_callout_geometry(document, id, *box, {}, date, RedrawPolicy::Checked);
    } else {
      result = redraw_or_restore(document, id, saved);
    }
  } else if (auto box = grow_text_box_for_text(document, id, text)) {
    const std::optional<Rect> now = read_text_box(current);
    // A text box grows with larger type but keeps its old bottom with smaller type: if the old
    // bottom is 100 and the text would need just 110, it stays at 100. A callout takes the new
    // height either way.
    if (now && current.get("CL") == nullptr) (*box)[1] = std::fmin((*box)[1], (*now)[1]);
    result = set_callout_geometry(document, id, *box, {}, date, RedrawPolicy::Checked);
  } else {
    result = redraw_or_restore(document, id, saved);
  }
  if (!result) {
    // The size was written before the redraw, so a failure in any branch above puts the whole old
    // dictionary back.
    pdf::set_object(document, id.number, id.generation, pdf::CosObject::dictionary(saved));
  } else if (!rich_text_followed) {
    pdf::add_document_notice(document, std::string(kept_rich_text_notice));
  }
  return result;
}

}  // namespace varnosta::annot
