/*
 * Changes the look of a stored comment: colour, opacity, border width and shape, fill and line
 * endings. The single-purpose setters run locate, refuse what the subtype can't take, and pass a
 * small change to store_and_redraw, which writes it with a new date and redraws. set_comment_style
 * goes through restyle_one_comment instead, since it may have to treat several linked comments as
 * one. For each comment the checks come before its first write, and the dictionary loaded
 * beforehand is kept so that redraw_or_restore has a state to go back to.
 */
#include "annot/comment_edits.hpp"

#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/create.hpp"
#include "annot/drawn_text.hpp"
#include "annot/free_text_style.hpp"
#include "annot/info.hpp"
#include "annot/line_endings.hpp"
#include "annot/redraw.hpp"
#include "annot/text_box_frame.hpp"
#include "stored_comment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace varnosta::annot {
namespace {

// Refuses NaN, infinities and magnitudes of ten million or more. It guards colour components and
// the corners of a widened text box.
bool valid(double v) { return std::isfinite(v) && std::abs(v) < 10000000.0; }
// A component outside 0 to 1 passes here; write_text_box_da clamps it when the colour goes into
// DA.
bool valid_colour(const Colour& c) { return std::all_of(c.begin(), c.end(), valid); }
AnnotationError message(std::string text) { return AnnotationError::with_message(std::move(text)); }
// std::clamp gives no useful answer for NaN, so callers refuse non-finite values before they get
// here.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The comment an edit names, unlocked, with its dictionary as it stands.
struct Target {
  CommentRef ref;
  // The state before the edit. It must stay untouched while the change runs, because
  // redraw_or_restore is given it as the version to go back to.
  pdf::CosDictionary saved;
  std::string subtype;
};

// Stops at the first failure: comment not found, then comment locked. A dictionary without a
// Subtype gives an empty subtype, which matches none of the names the setters test for.
std::expected<Target, AnnotationError> locate(pdf::CosDocument& document, std::uint64_t page_index,
                                              std::uint64_t annotation_index) {
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  if (auto unlocked = check_not_locked(document, found->comment); !unlocked) return std::unexpected(unlocked.error());
  Target t{*found, load_annotation_dict(document, found->comment.number, found->comment.generation), {}};
  t.subtype = std::string(pdf::dict_get_name(t.saved, "Subtype").value_or(""));
  return t;
}

TextStyle text_style_of(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  const FreeTextStyle s = read_free_text_style(dict, free_text_standard_font(document, dict));
  return TextStyle{s.size, s.colour, static_cast<std::uint8_t>(s.font)};
}

// The change works on the stored object's copy inside change_stored_comment, not on t.saved. A
// failed write returns before any redraw. The change is run before this returns, so callers may
// capture their locals by reference.
std::expected<void, AnnotationError> store_and_redraw(pdf::CosDocument& document, const Target& t,
                                                      const NewAnnotationMeta& meta,
                                                      const std::function<void(pdf::CosDictionary&)>& change) {
  auto written = change_stored_comment(document, t.ref.comment, [&](pdf::CosDictionary& dict) {
    change(dict);
    set_modification_date(dict, meta.date);
  });
  if (!written) return written;
  return redraw_or_restore(document, t.ref.comment, t.saved);
}

// The callout line CL is what sets a callout apart from a text box, as both have the subtype
// FreeText.
bool is_callout(const pdf::CosDictionary& dict) {
  return pdf::dict_get_name(dict, "Subtype") == "FreeText" && dict.get("CL") != nullptr;
}

// The numbers of L or Vertices.
std::vector<double> point_numbers(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  // Every subtype but Line is read from Vertices. A comment with neither entry gives an empty
  // list, which the size test before the Rect update relies on.
  const bool line = pdf::dict_get_name(dict, "Subtype") == "Line";
  return read_numbers(document, dict, line ? "L" : "Vertices").value_or(std::vector<double>());
}

// Applies the parts of the style that are set to one comment. Everything that can be refused is
// refused first, then the sizes that depend on the old look are worked out from the saved
// dictionary, and then one change writes all entries together before the redraw.
std::expected<void, AnnotationError> restyle_one_comment(pdf::CosDocument& document, pdf::CosObjectId id,
                                                         const CommentStyle& style, const NewAnnotationMeta& meta) {
  // set_comment_style doesn't go through locate, so the lock has to be checked here.
  if (auto unlocked = check_not_locked(document, id); !unlocked) return unlocked;
  const pdf::CosDictionary saved = load_annotation_dict(document, id.number, id.generation);
  const std::string subtype(pdf::dict_get_name(saved, "Subtype").value_or(""));
  if (!can_redraw_annotation(document, saved)) return std::unexpected(AnnotationError::cannot_restyle(subtype));
  if ((style.colour && !valid_colour(*style.colour)) || (style.opacity && !std::isfinite(*style.opacity)) ||
      (style.width && !std::isfinite(*style.width))) {
    return std::unexpected(message("invalid style"));
  }
  const bool callout = is_callout(saved);
  if (style.endings) {
    const std::size_t n = style.endings->size();
    // A line or polyline takes two endings, one for each end; a callout takes exactly one. The
    // indexing of the endings further down relies on these counts.
    const bool fits = ((subtype == "Line" || subtype == "PolyLine") && n == 2) || (callout && n == 1);
    if (!fits) return std::unexpected(message("this comment has no line endings to change"));
  }
  if (auto checked = check_annotation_redraw(document, saved); !checked) return checked;
  const bool free_text = subtype == "FreeText";
  TextStyle text_style = text_style_of(document, saved);
  if (style.colour) text_style.colour = *style.colour;
  // The width before the change. The Ink step needs it to take the old half width out of the old
  // gaps.
  const double w0 = border_width(saved);

  // A framed text box or typewriter text keeps its text room when its
  // border widens or narrows.
  std::optional<Rect> framed_box;
  const BorderShape shape = read_border_shape(saved);
  if (style.width && free_text && !callout &&
      (shape != BorderShape::Rectangle || pdf::dict_get_name(saved, "IT") == "FreeTextTypeWriter")) {
    // With neither BS nor Border stored, the old width counts as 0 here, whatever border_width
    // gives.
    const double w = (saved.get("BS") != nullptr || saved.get("Border") != nullptr) ? w0 : 0;
    // The box moves out on each side by the change in width. From width 1 to 3, h is 2, and a box
    // of 100 by 20 becomes 104 by 24; from 3 to 1 it shrinks by the same amount. A negative new
    // width counts as 0.
    const double h = std::max(*style.width, 0.0) - w;
    if (const auto inner = read_text_box(saved); inner && h != 0) {
      const Rect grown{(*inner)[0] - h, (*inner)[1] - h, (*inner)[2] + h, (*inner)[3] + h};
      // A box that would end up under 1 point wide or high is left as it was; the new width is
      // still written to BS below.
      if (std::all_of(grown.begin(), grown.end(), valid) && grown[2] - grown[0] >= 1 && grown[3] - grown[1] >= 1) {
        framed_box = grown;
      }
    }
  }
  // The other branch is an empty value of the same type, so a comment that isn't a drawing, or an
  // edit without a width, skips the stroke step.
  const auto ink = subtype == "Ink" && style.width ? read_ink_strokes(document, saved) : decltype(read_ink_strokes(document, saved))();
  const std::vector<double> points = point_numbers(document, saved);

  bool rich_text_followed = true;
  auto written = change_stored_comment(document, id, [&](pdf::CosDictionary& dict) {
    // framed_box is set only when the style has a width, so reading the width here can't meet an
    // empty optional.
    if (framed_box) set_text_box_frame(dict, *framed_box, static_cast<std::uint8_t>(shape), *style.width);
    if (style.colour) {
      if (free_text) {
        // For a FreeText comment C is the fill (see set_annotation_fill), so a new text colour
        // goes into DA. The border colour is read from the saved dictionary and passed back in, as
        // DA is written anew as a whole.
        rich_text_followed =
            write_text_box_da(dict, text_style, read_da_stroke_colour(saved), RichTextChange{.colour = true});
      } else {
        pdf::dict_set(dict, "C", pdf::CosObject::array(colour_array(*style.colour)));
      }
    }
    if (style.opacity) {
      // One value serves for stroke, fill and text alike, so this edit levels parts that
      // set_annotation_opacity had set apart.
      const double v = clamp01(*style.opacity);
      write_opacity_entries(dict, v, v, v);
    }
    if (style.width) {
      pdf::CosDictionary bs;
      if (const pdf::CosObject* current = dict.get("BS")) {
        // BS may be a reference. Its entries are copied into a dictionary of the comment's own, so
        // a dash pattern survives and an object shared with other comments isn't changed.
        const pdf::SharedObject resolved = pdf::resolve_object(document, *current);
        if (const pdf::CosDictionary* d = resolved->as_dictionary()) bs = *d;
      }
      pdf::dict_set(bs, "W", pdf::CosObject::real(std::max(*style.width, 0.0)));
      pdf::dict_set(dict, "BS", pdf::CosObject::dictionary(std::move(bs)));
      // BS now holds the width, and an old Border entry would be left stating a different one.
      pdf::dict_remove(dict, "Border");
    }
    if (style.endings) {
      const auto& e = *style.endings;
      if (callout) {
        // A callout stores LE as a single name, not an array. An ending number of 10 or more falls
        // back to entry 0 of the table.
        pdf::dict_set(dict, "LE", pdf::CosObject::name(std::string(line_ending_names[e[0] < 10 ? e[0] : 0])));
      } else {
        pdf::dict_set(dict, "LE", pdf::CosObject::array(line_ending_array(e[0], e[1])));
      }
    }
    // A drawing keeps the gaps between its strokes and Rect.
    if (style.width && ink && !ink->empty()) {
      if (const auto b = strokes_bbox(*ink)) {
        const double nw = std::max(*style.width, 0.0);
        const auto old = read_direct_numbers(dict.get("Rect") != nullptr && dict.get("Rect")->as_array() != nullptr
                                                 ? std::span<const pdf::CosObject>(*dict.get("Rect")->as_array())
                                                 : std::span<const pdf::CosObject>());
        // Used when there is no readable old Rect: half the new width plus 1 point around the
        // strokes.
        Rect r{(*b)[0] - nw / 2 - 1, (*b)[1] - nw / 2 - 1, (*b)[2] + nw / 2 + 1, (*b)[3] + nw / 2 + 1};
        if (old && old->size() >= 4) {
          const Rect o{std::fmin((*old)[0], (*old)[2]), std::fmin((*old)[1], (*old)[3]), std::fmax((*old)[0], (*old)[2]),
                       std::fmax((*old)[1], (*old)[3])};
          // Takes the old half width out of the old gap, keeps at least 1 point, and adds the new
          // half width. With a gap of 5, old width 2 and new width 6 this is max(5 - 1, 1) + 3 =
          // 7.
          const auto gap = [&](double g) { return std::max(g - w0 / 2, 1.0) + nw / 2; };
          r = {(*b)[0] - gap((*b)[0] - o[0]), (*b)[1] - gap((*b)[1] - o[1]), (*b)[2] + gap(o[2] - (*b)[2]),
               (*b)[3] + gap(o[3] - (*b)[3])};
        }
        pdf::dict_set(dict, "Rect", pdf::CosObject::array(reals_array(r)));
      }
    }
    // Lines with an ending reach past their points.
    if ((subtype == "Line" || subtype == "PolyLine") && points.size() >= 2) {
      // Read from the dictionary being changed, so endings written a few steps above count, as
      // does the new width used below.
      const auto endings = read_comment_line_endings(dict).value_or(std::vector<LineEnding>());
      const bool any = std::any_of(endings.begin(), endings.end(), [](LineEnding e) { return e != 0; });
      const pdf::CosObject* rect_entry = dict.get("Rect");
      const auto rect = rect_entry != nullptr && rect_entry->as_array() != nullptr
                            ? read_direct_numbers(*rect_entry->as_array())
                            : std::nullopt;
      if (any && rect && rect->size() >= 4) {
        const double w = border_width(dict);
        // Room around the points for the endings: at width 2 this is 1 + 12 + 1 = 14 points.
        const double p = w / 2 + (std::max(w, 0.0) * 3 + 6) + 1;
        double x0 = points[0], x1 = points[0], y0 = points[1], y1 = points[1];
        // Takes the points in x, y pairs; the loop condition drops an odd number left at the end.
        for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
          x0 = std::min(x0, points[k]);
          x1 = std::max(x1, points[k]);
          y0 = std::min(y0, points[k + 1]);
          y1 = std::max(y1, points[k + 1]);
        }
        // The union with the old Rect, so this step can widen the Rect but doesn't pull it in when
        // the line gets thinner or loses its endings.
        const Rect merged{std::min((*rect)[0], x0 - p), std::min((*rect)[1], y0 - p), std::max((*rect)[2], x1 + p),
                          std::max((*rect)[3], y1 + p)};
        if (merged != Rect{(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]}) {
          pdf::dict_set(dict, "Rect", pdf::CosObject::array(reals_array(merged)));
        }
      }
    }
    set_modification_date(dict, meta.date);
  });
  if (!written) return written;
  auto redrawn = redraw_or_restore(document, id, saved);
  // The notice waits for a successful redraw, so that an edit that failed doesn't report on rich
  // text.
  if (redrawn && !rich_text_followed) pdf::add_document_notice(document, std::string(kept_rich_text_notice));
  return redrawn;
}

}  // namespace

// An empty colour takes the border colour away: write_text_box_da then leaves the RG part out of
// DA.
std::expected<void, AnnotationError> set_annotation_border_colour(pdf::CosDocument& document,
                                                                  std::uint64_t page_index,
                                                                  std::uint64_t annotation_index,
                                                                  const std::optional<Colour>& colour,
                                                                  const NewAnnotationMeta& meta) {
  const auto t = locate(document, page_index, annotation_index);
  if (!t) return std::unexpected(t.error());
  if (t->subtype != "FreeText") {
    return std::unexpected(message("only text boxes, typewriter text and callouts have a border colour"));
  }
  if (colour && !valid_colour(*colour)) return std::unexpected(message("invalid colour"));
  if (auto checked = check_annotation_redraw(document, t->saved); !checked) return checked;
  const TextStyle style = text_style_of(document, t->saved);
  // The text keeps its size and colour: RC and DS stay as they are.
  return store_and_redraw(document, *t, meta, [&](pdf::CosDictionary& dict) {
    [[maybe_unused]] const bool kept = write_text_box_da(dict, style, colour, RichTextChange{});
  });
}

std::expected<void, AnnotationError> set_annotation_border_shape(pdf::CosDocument& document,
                                                                 std::uint64_t page_index,
                                                                 std::uint64_t annotation_index, std::uint8_t shape,
                                                                 const NewAnnotationMeta& meta) {
  const auto t = locate(document, page_index, annotation_index);
  if (!t) return std::unexpected(t.error());
  if (t->subtype != "FreeText" || t->saved.get("CL") != nullptr) {
    return std::unexpected(message("only text boxes and typewriter text have a border shape"));
  }
  std::optional<Rect> inner = read_text_box(t->saved);
  if (!inner) return std::unexpected(message("the text box can't be read"));
  const double w = border_width(t->saved);
  // For shape 2 the box is fitted around its text with the centre kept. The wrap width leaves 2
  // points plus the border on both sides: an inner width of 100 with border 1 gives 100 - 6 = 94.
  if (shape == 2) *inner = centred_text_box(t->saved, *inner, w, text_box_inner_width(t->saved, *inner) - (2 + w) * 2);
  if (auto checked = check_annotation_redraw(document, t->saved); !checked) return checked;
  return store_and_redraw(document, *t, meta,
                          [&](pdf::CosDictionary& dict) { set_text_box_frame(dict, *inner, shape, w); });
}

// Draws the comment again from its entries as they stand. Nothing is edited, so the modification
// date isn't touched either.
std::expected<void, AnnotationError> redraw_comment(pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::uint64_t annotation_index) {
  const auto t = locate(document, page_index, annotation_index);
  if (!t) return std::unexpected(t.error());
  if (!can_redraw_annotation(document, t->saved)) return std::unexpected(AnnotationError::cannot_restyle(t->subtype));
  return redraw_or_restore(document, t->ref.comment, t->saved);
}

std::expected<void, AnnotationError> set_annotation_opacity(pdf::CosDocument& document, std::uint64_t page_index,
                                                            std::uint64_t annotation_index,
                                                            std::optional<double> fill, std::optional<double> text,
                                                            const NewAnnotationMeta& meta) {
  const auto t = locate(document, page_index, annotation_index);
  if (!t) return std::unexpected(t.error());
  if (fill && !is_fillable_subtype(t->subtype)) {
    return std::unexpected(message("only rectangles, ovals, polygons and text boxes have a fill of their own"));
  }
  if (text && t->subtype != "FreeText") {
    return std::unexpected(message("only text boxes, typewriter text and callouts have text of their own"));
  }
  if ((fill && !std::isfinite(*fill)) || (text && !std::isfinite(*text))) {
    return std::unexpected(message("invalid opacity"));
  }
  if (!can_redraw_annotation(document, t->saved)) return std::unexpected(AnnotationError::cannot_restyle(t->subtype));
  if (auto checked = check_annotation_redraw(document, t->saved); !checked) return checked;
  return store_and_redraw(document, *t, meta, [&](pdf::CosDictionary& dict) {
    // Starts from the opacities now stored, so a part the caller leaves empty keeps its value.
    // Setting a fill of 1.5 writes 1 for the fill and leaves stroke and text alone.
    CommentOpacity o = annotation_opacity(dict);
    if (fill) o.fill = clamp01(*fill);
    if (text) o.text = clamp01(*text);
    write_opacity_entries(dict, o.stroke, o.fill, o.text);
  });
}

std::expected<void, AnnotationError> set_annotation_fill(pdf::CosDocument& document, std::uint64_t page_index,
                                                         std::uint64_t annotation_index,
                                                         const std::optional<Colour>& colour,
                                                         const NewAnnotationMeta& meta) {
  const auto t = locate(document, page_index, annotation_index);
  if (!t) return std::unexpected(t.error());
  if (!is_fillable_subtype(t->subtype)) {
    return std::unexpected(message("only rectangles, ovals, polygons and text boxes can be filled"));
  }
  if (!can_redraw_annotation(document, t->saved)) return std::unexpected(AnnotationError::cannot_restyle(t->subtype));
  if (colour && !valid_colour(*colour)) return std::unexpected(message("invalid fill colour"));
  if (auto checked = check_annotation_redraw(document, t->saved); !checked) return checked;
  // The fill colour sits in C for a text box and in IC for the other shapes. An empty colour
  // removes the entry, which leaves no fill.
  const char* key = t->subtype == "FreeText" ? "C" : "IC";
  return store_and_redraw(document, *t, meta, [&](pdf::CosDictionary& dict) {
    if (colour) {
      pdf::dict_set(dict, key, pdf::CosObject::array(colour_array(*colour)));
    } else {
      pdf::dict_remove(dict, key);
    }
  });
}

// Styles the named comment and, when it belongs to a caret that replace_text_caret links to other
// comments, those comments too. It is all or nothing: if a later member fails, the ones already
// done are put back.
std::expected<void, AnnotationError> set_comment_style(pdf::CosDocument& document, std::uint64_t page_index,
                                                       std::uint64_t annotation_index, const CommentStyle& style,
                                                       const NewAnnotationMeta& meta) {
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  const std::vector<pdf::CosObject> entries = page_annotation_refs(document, found->page);
  std::optional<pdf::CosObjectId> head = replace_text_caret(document, pdf::CosObject::reference(found->comment.number, found->comment.generation));
  const pdf::CosDictionary loaded = load_annotation_dict(document, found->comment.number, found->comment.generation);
  // The named comment may be the caret itself, in which case it heads the group.
  if (!head && pdf::dict_get_name(loaded, "Subtype") == "Caret") head = found->comment;
  std::vector<pdf::CosObjectId> group;
  if (head) {
    ObjectIdSet seen;
    for (const pdf::CosObject& entry : entries) {
      const pdf::CosObjectId* ref = entry.as_reference();
      // Keeps the references that lead to the same caret, and takes a comment listed twice on the
      // page once.
      if (ref == nullptr || replace_text_caret(document, entry) != head || !seen.insert(*ref).second) continue;
      group.push_back(*ref);
    }
    if (!group.empty()) group.insert(group.begin(), *head);
  }
  // All locks are checked before the first change, so one locked member refuses the whole edit
  // with nothing written.
  for (const pdf::CosObjectId& id : group) {
    if (auto unlocked = check_not_locked(document, id); !unlocked) return unlocked;
  }
  std::vector<std::pair<pdf::CosObjectId, pdf::CosDictionary>> restyled;
  const auto restore = [&] {
    // Goes backwards through the dictionaries taken before each restyle, the named comment last.
    for (auto it = restyled.rbegin(); it != restyled.rend(); ++it) {
      pdf::set_object(document, it->first.number, it->first.generation, pdf::CosObject::dictionary(it->second));
    }
  };
  restyled.emplace_back(found->comment, loaded);
  // No restore is needed here, since no other member has been touched yet.
  if (auto done = restyle_one_comment(document, found->comment, style, meta); !done) return done;
  for (const pdf::CosObjectId& member : group) {
    if (member == found->comment) continue;
    const bool caret = pdf::dict_get_name(load_annotation_dict(document, member.number, member.generation), "Subtype") == "Caret";
    // The others follow in colour and opacity, and a caret also in width. Line endings go to the
    // named comment alone. An edit of just the width thus skips members that aren't carets.
    CommentStyle part{style.colour, style.opacity, caret ? style.width : std::nullopt, std::nullopt};
    if (!part.colour && !part.opacity && !part.width) continue;
    // Recorded before the restyle, so that restore also covers the member that fails.
    restyled.emplace_back(member, load_annotation_dict(document, member.number, member.generation));
    if (auto done = restyle_one_comment(document, member, part, meta); !done) {
      restore();
      return done;
    }
  }
  return {};
}

}  // namespace varnosta::annot
