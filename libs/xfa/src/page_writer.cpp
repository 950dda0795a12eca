/*
 * Turns one laid-out page into a PDF page object with its content stream, resources and
 * annotations. The page's items are first flattened into a list, then written in order by small
 * functions that append operators to a shared PageWriter and note the fonts, properties and
 * annotations they used. The writer also remembers the open view section, the current rotation and
 * the last link, and these must be closed or reset at the right moments for the stream to nest
 * properly. The form-wide context holds the document, the warnings and the optional content groups
 * shared between pages. Resources are assembled last, once all the items have been written.
 */
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"
#include "forms/number_arrays.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"
#include "xfa/form_fonts.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_text.hpp"
#include "xfa/writer_helpers.hpp"

#include "text_faces.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <cmath>

namespace varnosta::xfa {

namespace {

// This prefix both starts the warning and is searched for to see whether it was already given, so
// each form gets the warning once. plain_link_prefix works the same way.
constexpr std::string_view undrawable_prefix = "some of the form's text has characters the standard fonts can't draw";
constexpr std::string_view plain_link_prefix = "a link in the form's text was left as plain text";
// Ends in a space because it is pasted straight in front of the next operand.
constexpr std::string_view dash_pattern = "[2 2] 0 d ";

std::string escape_char(char32_t c) {
  switch (c) {
    case 0: return "\\0";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\'': return "\\'";
    case '\\': return "\\\\";
    default: break;
  }
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND) || !u_isprint(u)) {
    return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
  std::string out;
  const auto v = static_cast<std::uint32_t>(c);
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (v >> 18));
    out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
  return out;
}

enum class EntryKind : std::uint8_t { Item, GroupStart, GroupEnd };
// Item entries set only item, and the two group kinds set only group. Both pointers borrow from
// the LaidOutPage, which must outlive the list.
struct Entry {
  EntryKind kind = EntryKind::Item;
  const PageItem* item = nullptr;
  const RotatedGroupRecord* group = nullptr;
};

// Lays groups out flat so that the writer can look at the next entry by index. A fill followed by
// a group of two runs becomes Item, GroupStart, Item, Item, GroupEnd. A group without a record
// leaves no entries, so starts and ends stay paired.
std::vector<Entry> flatten(const LaidOutPage& page) {
  std::vector<Entry> entries;
  entries.reserve(page.items.size());
  for (const PageItem& item : page.items) {
    const auto* rotated = std::get_if<RotatedGroup>(&item.item);
    if (rotated == nullptr || !rotated->group) {
      if (rotated == nullptr) entries.push_back({EntryKind::Item, &item, nullptr});
      continue;
    }
    entries.push_back({EntryKind::GroupStart, nullptr, rotated->group.get()});
    for (const PageItem& inner : rotated->group->items) entries.push_back({EntryKind::Item, &inner, nullptr});
    entries.push_back({EntryKind::GroupEnd, nullptr, rotated->group.get()});
  }
  return entries;
}

// Ends the marked content begun by open_view_section. Calling it with no section open does
// nothing, so callers needn't check.
void close_section(PageWriter& writer) {
  if (writer.section) {
    writer.content += "EMC\n";
    writer.section.reset();
  }
}

// Builds the optional content group that lets a viewer treat screen and print differently, through
// the ViewState and PrintState in its Usage entry.
pdf::CosObject make_relevance_group(RelevanceKind kind) {
  const RelevanceMarks marks = relevance_marks(kind);
  pdf::CosDictionary usage;
  auto [view_key, view] = usage_entry("View", "ViewState", marks.view_state);
  auto [print_key, print] = usage_entry("Print", "PrintState", marks.print_state);
  pdf::dict_set(usage, std::move(view_key), std::move(view));
  pdf::dict_set(usage, std::move(print_key), std::move(print));
  pdf::CosDictionary group;
  pdf::dict_set(group, "Type", pdf::new_name_object("OCG"));
  pdf::dict_set(group, "Name", pdf::CosObject(pdf::encode_text_string(marks.group_name)));
  pdf::dict_set(group, "Usage", pdf::CosObject::dictionary(std::move(usage)));
  pdf::dict_set(group, std::string(keys::relevant), pdf::new_name_object(marks.relevant));
  return pdf::CosObject::dictionary(std::move(group));
}

}  // namespace

std::string undrawable_char_warning(char32_t c) {
  return fmt::format("{} (the first is \"{}\" (U+{:04X})); they are shown as ? until Varnosta can embed fonts for them",
                     undrawable_prefix, escape_char(c), static_cast<std::uint32_t>(c));
}

// Gives the cm operands for a turn about the group's anchor, in PDF coordinates. The shifts e and
// f are chosen so that the anchor maps to itself. For one quarter turn, anchor (100, 92) and
// height 792, py is 700 and the matrix is 0 1 -1 0 800 600, which takes (100, 700) to (-700 + 800,
// 100 + 600). Any turn value other than 1 or 2 is handled as three quarter turns.
std::array<double, 6> rotated_group_matrix(const RotatedGroupRecord& group, double page_height) {
  double a = 0, b = 0;
  if (group.quarter_turns == 1) {
    b = 1;
  } else if (group.quarter_turns == 2) {
    a = -1;
  } else {
    b = -1;
  }
  const double c = -b, d = a;
  const double gx = group.anchor_x, py = page_height - group.anchor_y;
  const double e = gx - a * gx + b * py;
  const double f = py - b * gx - a * py;
  return {a, b, c, d, e, f};
}

// Layout measures y down from the top and PDF up from the bottom, and re starts at the lower edge.
// A rectangle at y 100 with height 20 on a 792 page therefore starts at 672. The fill colour stays
// set afterwards, and write_box and write_text_run set their own before they fill.
void write_fill_rect(PageWriter& writer, double page_height, const FillRect& item) {
  writer.content += fmt::format("{} rg {} {} {} {} re f\n", format_colour(item.r, item.g, item.b),
                                fmt_pdf_real_trimmed(item.x), fmt_pdf_real_trimmed(page_height - (item.y + item.h)),
                                fmt_pdf_real_trimmed(item.w), fmt_pdf_real_trimmed(item.h));
}

// The q and Q pair keeps the width, colour and dash pattern from leaking into later strokes.
void write_line(PageWriter& writer, double page_height, const Line& item) {
  writer.content += fmt::format("q {} RG {} w {}{} {} m {} {} l S Q\n", format_colour(item.r, item.g, item.b),
                                fmt_pdf_real_trimmed(item.thickness), item.dashed != 0 ? dash_pattern : "",
                                fmt_pdf_real_trimmed(item.x1), fmt_pdf_real_trimmed(page_height - item.y1),
                                fmt_pdf_real_trimmed(item.x2), fmt_pdf_real_trimmed(page_height - item.y2));
}

// Recognises an underline drawn just before its text: level, starting at the run's x and 0.1 of
// the font size below the baseline, so y 201 for a size 10 run at baseline 200. write_form_page
// uses this to keep a link going across underlined runs.
bool underlines_next_run(const Line& line, const PageItem* next) {
  if (next == nullptr) return false;
  const PageItem* item = next;
  if (const auto* limited = std::get_if<ViewLimited>(&item->item)) {
    if (!limited->inner) return false;
    item = limited->inner.get();
  }
  const auto* run = std::get_if<TextRun>(&item->item);
  if (run == nullptr) return false;
  return std::abs(line.y1 - line.y2) < 0.01 && std::abs(line.x1 - run->x) < 0.01 &&
         std::abs(line.y1 - (run->baseline + 0.1 * run->font_size)) < 0.01;
}

// Fills the full outline first, then strokes a smaller one on top. Stroke style 2 means no stroke,
// and in the other styles the lowest bit selects dashes.
void write_box(PageWriter& writer, double page_height, const RoundedBoxRecord& item) {
  std::string text;
  BoxOutline outline;
  outline.x = item.x;
  outline.y = item.y;
  outline.w = item.w;
  outline.h = item.h;
  outline.page_height = page_height;
  for (std::size_t i = 0; i < 4; ++i) {
    outline.radii[i] = item.radii[i];
    outline.inverted[i] = item.inverted[i];
  }
  if (item.fill) {
    text += fmt::format("{} rg {}f\n", format_colour(item.fill_r, item.fill_g, item.fill_b), box_path(outline));
  }
  if (item.stroke_style != 2) {
    const double t = item.stroke_thickness;
    // A stroke is centred on its path, so moving the path in by half the thickness puts its outer
    // edge on the box's edge. For a 100 by 40 box and thickness 2, the path is 98 by 38 and starts
    // 1 further in.
    const double k = t / 2;
    BoxOutline inset = outline;
    inset.x = item.x + k;
    inset.y = item.y + k;
    inset.w = std::max(item.w - t, 0.0);
    inset.h = std::max(item.h - t, 0.0);
    const double m = std::min(inset.w, inset.h) / 2;
    for (std::size_t i = 0; i < 4; ++i) {
      const double r = item.radii[i];
      if (!(r > 0)) {
        inset.radii[i] = 0;
      } else if (item.inverted[i] != 0) {
        // An inverted corner curves into the box, so its radius grows as the path moves in, while
        // a normal one shrinks: with thickness 2, radius 5 becomes 6 or 4. The limit m, half the
        // shorter side, keeps neighbouring corners from overlapping.
        inset.radii[i] = std::min(r + k, m);
      } else {
        inset.radii[i] = std::min(std::max(r - k, 0.0), m);
      }
    }
    // Open edges affect only the stroke, as they are set after the fill has been written.
    inset.open_top = item.open_top != 0;
    inset.open_bottom = item.open_bottom != 0;
    text += fmt::format("q {} RG {} w {}{}S Q\n", format_colour(item.stroke_r, item.stroke_g, item.stroke_b),
                        fmt_pdf_real_trimmed(t), (item.stroke_style & 1) != 0 ? dash_pattern : "", box_path(inset));
  }
  writer.content += text;
}

// Writes a run as one text object, switching fonts between pieces. Without text faces the whole
// run is a single piece in a standard font. The font code below relies on there being at least one
// piece, and on a piece having a face only when ctx.text_faces is set.
std::expected<void, pdf::PdfError> write_text_run(PageWriter& writer, FormWriteContext& ctx, double page_height,
                                                  const TextRun& item, std::optional<RelevanceKind> view) {
  std::vector<TextFaces::Piece> pieces =
      ctx.text_faces ? ctx.text_faces->pieces(item) : std::vector<TextFaces::Piece>{{std::nullopt, item.text}};
  std::optional<char32_t> undrawn;
  for (const TextFaces::Piece& piece : pieces) {
    // Only pieces in a standard font can hold characters that WinAnsi lacks, and the first one
    // found is named in the warning.
    if (!piece.face && !undrawn) undrawn = fonts::first_non_win_ansi_char(piece.text);
  }
  if (const auto c = undrawn) {
    bool told = false;
    for (const std::string& w : ctx.warnings) {
      if (std::string_view(w).starts_with(undrawable_prefix)) {
        told = true;
        break;
      }
    }
    if (!told) ctx.warnings.push_back(undrawable_char_warning(*c));
  }
  const std::string name(standard_font_resource_name(item.family, item.bold, item.italic));
  const std::string size = fmt_pdf_real_trimmed(item.font_size);
  // The first piece's font opens the text object; each later piece sets its
  // own and goes on where the one before ended.
  const auto font_of = [&](const TextFaces::Piece& piece) {
    if (!piece.face) {
      writer.fonts[name] = std::string(standard_font_base_name(item.family, item.bold, item.italic));
      return name;
    }
    const EmbeddedTextFace& face = ctx.text_faces->embedded()[*piece.face];
    writer.embedded_fonts[face.resource] = face.font;
    return face.resource;
  };
  // Tz takes a percentage, so a scale of 0.9 is written as 90. The setting outlives ET, which is
  // why a scaled run is wrapped in q and Q.
  const bool scaled = std::abs(item.horizontal_scale - 1) > 0.000001;
  const std::string scale_text = scaled ? fmt::format(" {} Tz", fmt_pdf_real_trimmed(item.horizontal_scale * 100)) : "";
  writer.content += fmt::format("{} /{} {} Tf {} rg{} 1 0 0 1 {} {} Tm ", scaled ? "q BT" : "BT", font_of(pieces.front()),
                                size, format_colour(item.r, item.g, item.b), scale_text, fmt_pdf_real_trimmed(item.x),
                                fmt_pdf_real_trimmed(page_height - item.baseline));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const TextFaces::Piece& piece = pieces[i];
    // No new Tm is given, because Tj has already moved the text position to the end of the
    // previous piece.
    if (i > 0) writer.content += fmt::format(" /{} {} Tf ", font_of(piece), size);
    if (!piece.face) {
      writer.content += fonts::pdf_literal_string(fonts::encode_win_ansi(piece.text));
    } else {
      const EmbeddedTextFace& face = ctx.text_faces->embedded()[*piece.face];
      std::string hex = "<";
      for (std::size_t at = 0; at < piece.text.size();) {
        // Each character is written as a four-digit hexadecimal code of the embedded font, so code
        // 36 becomes 0024. The decoder advances at.
        hex += fmt::format("{:04X}", face.codes.at(base::decode_utf8_lossy(piece.text, at)));
      }
      writer.content += hex + ">";
    }
    writer.content += " Tj";
  }
  writer.content += scaled ? " ET Q\n" : " ET\n";
  // A run without a link ends the chain, so linked runs on either side of it get separate
  // annotations.
  if (item.link) return write_text_link(writer, ctx, page_height, item, view);
  writer.pending_link.reset();
  return {};
}

// Adds a clickable area over the run, or widens the previous one when the run carries the same
// link on. Blank text, an unusable target or an area without a finite size and positive width
// gives no annotation and clears the pending link, but isn't an error.
std::expected<void, pdf::PdfError> write_text_link(PageWriter& writer, FormWriteContext& ctx, double page_height,
                                                   const TextRun& run, std::optional<RelevanceKind> view) {
  const std::string text = trim_unicode_white_space(run.text);
  if (text.empty()) {
    writer.pending_link.reset();
    return {};
  }
  const std::string target = trim_unicode_white_space(run.link ? *run.link : std::string());
  if (target.empty() || !is_usable_link_target(target)) {
    bool told = false;
    for (const std::string& w : ctx.warnings) told = told || std::string_view(w).starts_with(plain_link_prefix);
    if (!told) {
      ctx.warnings.push_back(std::string(plain_link_prefix) +
                             ": Varnosta makes links only of web (http, https) and email (mailto) addresses");
    }
    writer.pending_link.reset();
    return {};
  }
  FontMetrics font;
  font.size = run.font_size;
  font.scale = run.horizontal_scale;
  font.family = run.family == 1 ? FontFamily::Courier : run.family == 2 ? FontFamily::Times : FontFamily::Helvetica;
  font.weight = run.bold != 0 ? 1 : 0;
  font.posture = run.italic != 0 ? 1 : 0;
  // The trimmed text's offset in the run is the length of the leading white space, whose width
  // moves the area's left edge to the first visible character.
  const std::size_t lead_end = run.text.find(text);
  const double w_lead = styled_text_width(font, std::string_view(run.text).substr(0, lead_end));
  const double w = styled_text_width(font, text);
  const double s = run.font_size, b = run.baseline;
  const double top = b - 0.8 * s;
  // The area reaches 0.8 of the size above the baseline and 0.2 below. Size 10 at baseline 100 on
  // a 792 page gives y from 690 to 700.
  double x0 = run.x + w_lead, y0 = page_height - (std::max(s, 0.0) + top), x1 = x0 + w, y1 = page_height - top;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !(w > 0)) {
    writer.pending_link.reset();
    return {};
  }
  // The cm operator doesn't apply to annotation rectangles, so the corners are turned here with
  // the group's matrix. A turn can swap them, and min and max restore the lower-left and
  // upper-right order.
  if (writer.group) {
    const auto& m = *writer.group;
    const double ax = m[0] * x0 + m[2] * y0 + m[4], ay = m[1] * x0 + m[3] * y0 + m[5];
    const double bx = m[0] * x1 + m[2] * y1 + m[4], by = m[1] * x1 + m[3] * y1 + m[5];
    x0 = std::min(ax, bx);
    x1 = std::max(ax, bx);
    y0 = std::min(ay, by);
    y1 = std::max(ay, by);
    writer.pending_link.reset();
  } else if (writer.pending_link) {
    PendingLink& p = *writer.pending_link;
    const double gap = x0 - p.rect[2];
    // Runs join when target and baseline agree and the gap is at most one font size. After an area
    // ending at 150, a size 10 run may start up to 160. The existing annotation is already in
    // annots, so only its rectangle changes. Its view flags still fit, because write_form_page
    // clears the pending link whenever the section changes.
    if (p.target == target && std::abs(p.baseline - b) < 0.01 && gap >= -0.01 && gap <= s) {
      p.rect = {std::min(p.rect[0], x0), std::min(p.rect[1], y0), std::max(p.rect[2], x1), std::max(p.rect[3], y1)};
      return update_link_rect(ctx.document, p.id.number, p.rect);
    }
  }
  const double rect[] = {x0, y0, x1, y1};
  pdf::CosDictionary link;
  pdf::dict_set(link, "Type", pdf::new_name_object("Annot"));
  pdf::dict_set(link, "Subtype", pdf::new_name_object("Link"));
  pdf::dict_set(link, "Rect", forms::pdf_reals_from_f64(rect));
  pdf::dict_set(link, "P", pdf::CosObject::reference(writer.page_id.number, 0));
  pdf::dict_set(link, "F", pdf::CosObject::integer(4));
  // A border of zero width keeps viewers from drawing a frame around the text.
  pdf::dict_set(link, "Border", pdf::CosObject::array({pdf::CosObject::integer(0), pdf::CosObject::integer(0),
                                                       pdf::CosObject::integer(0)}));
  pdf::CosDictionary action;
  pdf::dict_set(action, "S", pdf::new_name_object("URI"));
  pdf::dict_set(action, "URI", pdf::CosObject::string(target));
  pdf::dict_set(link, "A", pdf::CosObject::dictionary(std::move(action)));
  const pdf::CosObjectId id = pdf::add_new_object(ctx.document, pdf::CosObject::dictionary(std::move(link)));
  // Links inside a rotated group are never kept for joining, since the gap test assumes upright
  // text.
  if (!writer.group) writer.pending_link = PendingLink{target, id, {x0, y0, x1, y1}, b};
  if (view) {
    const pdf::SharedObject stored = pdf::get_object(ctx.document, id.number, 0);
    pdf::CosObject copy = stored ? *stored : pdf::CosObject::null();
    pdf::CosDictionary* dict = copy.as_dictionary();
    if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(id));
    // Annotations aren't hidden by marked content, so the view is expressed in their flags. 36 is
    // Print (4) plus NoView (32), for paper only, and 0 leaves Print out, for the screen only.
    pdf::dict_set(*dict, "F", pdf::CosObject::integer(*view == RelevanceKind::Print ? 36 : 0));
    if (auto replaced = pdf::replace_object(ctx.document, id.number, 0, std::move(copy)); !replaced) {
      return std::unexpected(replaced.error());
    }
  }
  writer.annots.push_back(pdf::CosObject::reference(id.number, 0));
  return {};
}

// Expects the previous section to be closed, as it overwrites writer.section. The group object is
// made on first use and shared by later pages, while the property name has to be entered for each
// page, because BDC looks it up in the page's own resources.
void open_view_section(PageWriter& writer, FormWriteContext& ctx, RelevanceKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  ctx.relevance_used[index] = true;
  if (!ctx.relevance_ocgs[index]) {
    ctx.relevance_ocgs[index] = pdf::add_new_object(ctx.document, make_relevance_group(kind));
  }
  const pdf::CosObjectId id = *ctx.relevance_ocgs[index];
  const RelevanceMarks marks = relevance_marks(kind);
  pdf::dict_set(writer.properties, std::string(marks.property), pdf::CosObject::reference(id.number, id.generation));
  writer.content += fmt::format("/OC /{} BDC\n", marks.property);
  writer.section = kind;
}

// Returns the new page's id, leaving it to the caller to list the page under parent. The first
// failing widget or text run ends the work with its error.
std::expected<pdf::CosObjectId, XfaError> write_form_page(FormWriteContext& ctx, const LaidOutPage& page,
                                                          pdf::CosObjectId parent) {
  PageWriter writer;
  // Reserves the page's object number with a null object, because link annotations refer to their
  // page before its dictionary exists. The dictionary takes its place at the end.
  writer.page_id = pdf::add_new_object(ctx.document, pdf::CosObject::null());
  const double height = page.height;
  const std::vector<Entry> entries = flatten(page);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    writer.entry_index = i;
    const Entry& entry = entries[i];
    if (entry.kind == EntryKind::GroupStart) {
      // Closing before q keeps marked content from straddling the saved graphics state. The
      // group's end does the same before Q.
      close_section(writer);
      writer.pending_link.reset();
      const auto m = rotated_group_matrix(*entry.group, height);
      writer.content += fmt::format("q {} {} {} {} {} {} cm\n", fmt_pdf_real_trimmed(m[0]), fmt_pdf_real_trimmed(m[1]),
                                    fmt_pdf_real_trimmed(m[2]), fmt_pdf_real_trimmed(m[3]),
                                    fmt_pdf_real_trimmed(m[4]), fmt_pdf_real_trimmed(m[5]));
      // From here until the group's end, write_text_link turns its rectangles by this matrix.
      writer.group = m;
      continue;
    }
    if (entry.kind == EntryKind::GroupEnd) {
      close_section(writer);
      writer.pending_link.reset();
      writer.content += "Q\n";
      writer.group.reset();
      continue;
    }
    const PageItem* item = entry.item;
    std::optional<RelevanceKind> kind;
    if (const auto* limited = std::get_if<ViewLimited>(&item->item)) {
      if (!limited->inner) continue;
      item = limited->inner.get();
      kind = limited->screen == 0 ? RelevanceKind::Print : RelevanceKind::Screen;
    }
    if (const auto* widget = std::get_if<Widget>(&item->item)) {
      // Widgets show by their annotation flags, outside marked content.
      writer.pending_link.reset();
      // This branch leaves an open section open, so items of the same view before and after a
      // widget share one section.
      if (!widget->record) continue;
      if (auto done = write_widget_annotation(writer, ctx, height, *widget->record); !done) {
        return std::unexpected(XfaError::from_pdf(done.error()));
      }
      continue;
    }
    // Neighbours with the same view stay in one section. Both values are optional, so two
    // unrestricted items compare equal and nothing is opened.
    if (kind != writer.section) {
      close_section(writer);
      writer.pending_link.reset();
      if (kind) open_view_section(writer, ctx, *kind);
    }
    // Text runs decide about the pending link themselves, and an underline keeps it for the run
    // that follows. Anything else drawn between two runs breaks the link. The next entry counts
    // only if it is an item, so an underline can't reach across a group's edge.
    const bool keeps_link = std::holds_alternative<TextRun>(item->item) ||
                            (std::holds_alternative<Line>(item->item) &&
                             underlines_next_run(std::get<Line>(item->item),
                                                 i + 1 < entries.size() && entries[i + 1].kind == EntryKind::Item
                                                     ? entries[i + 1].item
                                                     : nullptr));
    if (!keeps_link) writer.pending_link.reset();
    if (const auto* fill = std::get_if<FillRect>(&item->item)) {
      write_fill_rect(writer, height, *fill);
    } else if (const auto* line = std::get_if<Line>(&item->item)) {
      write_line(writer, height, *line);
    } else if (const auto* box = std::get_if<RoundedBox>(&item->item)) {
      if (box->box) write_box(writer, height, *box->box);
    } else if (const auto* run = std::get_if<TextRun>(&item->item)) {
      if (auto done = write_text_run(writer, ctx, height, *run, kind); !done) {
        return std::unexpected(XfaError::from_pdf(done.error()));
      }
    } else if (const auto* image = std::get_if<Image>(&item->item)) {
      write_image_item(writer, ctx, height, *image);
    }
    // A rotated group inside a group draws nothing: the layout never nests them.
  }
  // The last section has no following item to close it, and its EMC must be in the content before
  // the stream is made.
  close_section(writer);

  pdf::CosDictionary resources;
  pdf::CosDictionary font_dict;
  for (const auto& [name, base] : writer.fonts) pdf::dict_set(font_dict, name, standard_font_dict(base));
  for (const auto& [name, font] : writer.embedded_fonts) {
    pdf::dict_set(font_dict, name, pdf::CosObject::reference(font.number, font.generation));
  }
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(font_dict)));
  // XObject and Properties are written only when used, whereas Font is always present, even if
  // empty. The writer's dictionaries are moved out, so nothing may be added to them after this.
  if (!writer.xobjects.empty()) pdf::dict_set(resources, "XObject", pdf::CosObject::dictionary(std::move(writer.xobjects)));
  if (!writer.properties.empty()) {
    pdf::dict_set(resources, "Properties", pdf::CosObject::dictionary(std::move(writer.properties)));
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(writer.content.data());
  const pdf::CosObjectId contents = pdf::add_new_object(
      ctx.document, pdf::CosObject::stream(pdf::new_flate_stream({}, std::span(bytes, writer.content.size()))));

  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", pdf::new_name_object("Page"));
  pdf::dict_set(dict, "Parent", pdf::CosObject::reference(parent.number, parent.generation));
  pdf::dict_set(dict, "MediaBox",
                pdf::CosObject::array({pdf::CosObject::real(0), pdf::CosObject::real(0),
                                       pdf::CosObject::real(page.width), pdf::CosObject::real(page.height)}));
  pdf::dict_set(dict, "Resources", pdf::CosObject::dictionary(std::move(resources)));
  pdf::dict_set(dict, "Contents", pdf::CosObject::reference(contents.number, 0));
  if (page.area_name) pdf::dict_set(dict, std::string(keys::area), pdf::CosObject(pdf::encode_text_string(*page.area_name)));
  if (!writer.annots.empty()) pdf::dict_set(dict, "Annots", pdf::CosObject::array(std::move(writer.annots)));
  // Replaces the null placeholder under the same number, which makes the P entries of the links
  // point to the finished page.
  pdf::set_object(ctx.document, writer.page_id.number, 0, pdf::CosObject::dictionary(std::move(dict)));
  return writer.page_id;
}

}  // namespace varnosta::xfa
