/*
 * Checks an added item, draws it as a content stream, and stores that stream with a VNAdded record
 * from which the item can be read back. store_added_item does this for both adding and editing: it
 * validates, lays out and draws, updates the page's resources, then writes the stream. The public
 * actions name an item by page and position, and find_added_item turns that into the stream's
 * object id by listing the document afresh. Fonts and images gathered while drawing travel in a
 * DrawnItem until they are merged into the page.
 */
#include "edit/added/store.hpp"

#include "../mark_pages.hpp"
#include "base/utf8.hpp"
#include "edit/added/layout.hpp"
#include "edit/content_core.hpp"
#include "edit/place.hpp"
#include "edit/script_segments.hpp"
#include "edit/text_geometry.hpp"
#include "edit/text_measure.hpp"
#include "fonts/shaped_type3.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"
#include "fonts/thai_shaping.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

// Writing added items: the validation, the content stream that draws an
// item, its resources and the VNAdded record, and the four actions.
namespace varnosta::edit {

namespace {

// In points, and applied in both directions by validate.
constexpr double spacing_limit = 500;

EditError refused(std::string text) { return EditError::with_message(std::move(text)); }

std::string n(double v) { return format_content_number(v); }

bool finite_rect(const std::array<double, 4>& r) {
  return std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
}

// Uses the exact colour only while it still matches the RGB one, so an item whose RGB was changed
// alone is drawn with rg. Gray 0.5 gives the g operator, four CMYK values give k.
std::string fill_colour_operator(const AddedText& item) {
  const auto c = [](double v) { return n(std::clamp(v, 0.0, 1.0)); };
  const ExactColour exact = reconcile_exact_colour(item.exact_colour, item.colour);
  const auto& v = exact.values;
  if (exact.kind == ExactColour::Kind::Gray) return c(v[0]) + " g";
  if (exact.kind == ExactColour::Kind::Cmyk) return fmt::format("{} {} {} {} k", c(v[0]), c(v[1]), c(v[2]), c(v[3]));
  return fmt::format("{} {} {} rg", c(item.colour[0]), c(item.colour[1]), c(item.colour[2]));
}

// Times-BoldItalic becomes VNFTimesBoldItalic. The name depends on the face alone, not on the
// item.
std::string standard_font_resource(std::string_view base) {
  std::string name = "VNF";
  for (char ch : base) {
    if (ch != '-') name.push_back(ch);
  }
  return name;
}

bool is_ascii(std::string_view text) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative and pass as
  // ASCII.
  return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

pdf::CosDictionary standard_font_dictionary(const AddedText& item) {
  pdf::CosDictionary font;
  pdf::dict_set(font, "Type", pdf::new_name_object("Font"));
  pdf::dict_set(font, "Subtype", pdf::new_name_object("Type1"));
  pdf::dict_set(font, "BaseFont", pdf::new_name_object(added_font_name(item.family, item.bold, item.italic)));
  if (item.family < standard_family::courier || !is_ascii(item.text)) {
    pdf::dict_set(font, "Encoding", pdf::new_name_object("WinAnsiEncoding"));
  }
  return font;
}

// Opens a saved graphics state with q; whoever calls this must end its content with Q.
std::string matrix_line(const content::Matrix& m) {
  return fmt::format("q {} {} {} {} {} {} cm\n", n(m.a), n(m.b), n(m.c), n(m.d), n(m.e), n(m.f));
}

// Big-endian UTF-16 as hex digits, without a byte order mark, which the caller writes. Above
// U+FFFF a character becomes a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D
// and lower ten bits DE00.
std::string utf16_hex(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    // Decoding moves pos forward, which is why the loop has no step of its own.
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out += fmt::format("{:04X}{:04X}", 0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += fmt::format("{:04X}", static_cast<std::uint32_t>(c > 0xFFFF ? 0xFFFD : c));
    }
  }
  return out;
}

// What an item draws and the resources it draws with.
struct DrawnItem {
  // Complete operators, with q and Q balanced, so the content can stand beside other streams on
  // the page.
  std::string content;
  // Only what this item needs; merge_category adds it to what the page already has.
  pdf::CosDictionary fonts;
  pdf::CosDictionary xobjects;
  std::vector<BrokenLine> lines;
};

// Draws text that needs one standard font only, so the font, size and colour are set once for the
// whole text block. Each line is then placed with its own absolute matrix, and no position depends
// on the line before.
std::expected<DrawnItem, EditError> draw_standard_text(const AddedText& item, const content::Matrix& matrix,
                                                       std::vector<BrokenLine> lines,
                                                       const std::array<double, 4>& box) {
  DrawnItem drawn;
  const std::string font = standard_font_resource(added_font_name(item.family, item.bold, item.italic));
  std::string& out = drawn.content;
  out = matrix_line(matrix);
  out += fmt::format("BT /{} {} Tf {}\n", font, n(item.size), fill_colour_operator(item));
  if (item.char_spacing != 0) out += n(item.char_spacing) + " Tc\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LinePlacement at = line_start_and_spacing(item, lines, i, added_line_width(item, lines[i]), box);
    // Tw is written for each line, even when it is 0, because the value of the line before would
    // otherwise stay in force.
    out += fmt::format("1 0 0 1 {} {} Tm {} Tw ", n(at.x), n(at.baseline), n(at.word_spacing));
    out += fonts::pdf_literal_string(fonts::encode_win_ansi(lines[i].text));
    out += " Tj\n";
  }
  out += "ET\nQ\n";
  pdf::dict_set(drawn.fonts, font, pdf::CosObject::dictionary(standard_font_dictionary(item)));
  drawn.lines = std::move(lines);
  return drawn;
}

// Arabic and Hebrew have their own messages; Thai leaves the switch and takes the one below it.
EditError shaping_error(const fonts::ShapedFontFailure& failure) {
  const std::string& text = failure.cluster.text;
  switch (failure.cluster.script) {
    case fonts::ShapingScript::Arabic: return arabic_face_error(failure.failure, text);
    case fonts::ShapingScript::Hebrew: return hebrew_face_error(failure.failure, text);
    case fonts::ShapingScript::Thai: break;
  }
  return refused(fonts::thai_text_error_message(failure.failure.kind, text));
}

// Works in two passes. The first shapes all the lines, because the glyph fonts are built from the
// clusters of the whole item; the second writes the lines with those fonts. Within a line, plain,
// fallback and shaped segments alternate, and x carries the pen position from one to the next.
std::expected<DrawnItem, EditError> draw_shaped_text(pdf::CosDocument& document, const AddedText& item,
                                                     const AddedTextStyle& style,
                                                     std::span<const FallbackGlyphPlan> fallback,
                                                     const content::Matrix& matrix, std::vector<BrokenLine> lines,
                                                     const std::array<double, 4>& box,
                                                     const pdf::CosDictionary* page_fonts) {
  // Runs parallel to lines: entry i holds the segments and the width of line i.
  std::vector<ScriptSegments> shaped;
  std::vector<fonts::ShapedCluster> clusters;
  for (const BrokenLine& line : lines) {
    auto segments = shape_script_segments(style, line.text, line.right_to_left);
    if (!segments) return std::unexpected(std::move(segments.error()));
    for (const ScriptSegment& segment : segments->segments) {
      if (const auto* glyphs = std::get_if<ShapedSegment>(&segment)) {
        clusters.insert(clusters.end(), glyphs->clusters.begin(), glyphs->clusters.end());
      }
    }
    shaped.push_back(std::move(*segments));
  }
  DrawnItem drawn;
  const std::string font = standard_font_resource(added_font_name(item.family, item.bold, item.italic));
  pdf::dict_set(drawn.fonts, font, pdf::CosObject::dictionary(standard_font_dictionary(item)));
  fonts::ShapedFontSet set;
  // Text may come here for its fallback glyphs alone, and then there are no clusters to build
  // fonts from.
  if (!clusters.empty()) {
    // Adds each font object to the document at once and hands back a reference to it.
    const fonts::PlaceObject place = [&document](pdf::CosObject object) {
      const pdf::CosObjectId id = pdf::add_new_object(document, std::move(object));
      return pdf::CosObject::reference(id.number, id.generation);
    };
    // The VNAr prefix is what shaped_font_names_in_stream looks for when the item is later edited
    // or deleted, so the two must stay the same.
    auto written = fonts::write_shaped_glyph_fonts(clusters, page_fonts, drawn.fonts, "VNAr", place);
    if (!written) return std::unexpected(shaping_error(written.error()));
    set = std::move(*written);
  }
  // The fallback glyphs' fonts, under names that neither the page nor the
  // item's other fonts use.
  FallbackFontSet fallback_set;
  if (!fallback.empty()) {
    // Works on a copy that holds the page's names and the item's, so the page's own dictionary
    // isn't touched. Only the fonts newly written are then taken over into drawn.fonts.
    pdf::CosDictionary names = page_fonts != nullptr ? pdf::clone_dict_entries(*page_fonts) : pdf::CosDictionary{};
    for (const pdf::DictEntry& e : drawn.fonts.entries()) pdf::dict_set(names, e.key, pdf::clone_object(e.value));
    auto written = write_fallback_plans(document, names, fallback);
    if (!written) return std::unexpected(std::move(written.error()));
    fallback_set = std::move(*written);
    for (const std::string& name : fallback_set.names) {
      if (const pdf::CosObject* written_font = names.get(name)) {
        pdf::dict_set(drawn.fonts, name, pdf::clone_object(*written_font));
      }
    }
  }
  std::string& out = drawn.content;
  out = matrix_line(matrix);
  out += "BT " + fill_colour_operator(item) + "\n";
  if (item.char_spacing != 0) out += n(item.char_spacing) + " Tc\n";
  fonts::TextFontState current;
  current.shaped = true;
  current.index = UINT32_MAX;  // nothing selected yet
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LinePlacement at = line_start_and_spacing(item, lines, i, shaped[i].width, box);
    // A line with right-to-left glyphs in visual order, each with its text,
    // goes without ActualText: extractors put those glyphs back in reading
    // order, and would turn reading-order ActualText around once more.
    const bool visual_order = std::any_of(shaped[i].segments.begin(), shaped[i].segments.end(), [](const ScriptSegment& s) {
      const auto* glyphs = std::get_if<ShapedSegment>(&s);
      return glyphs != nullptr && glyphs->script != fonts::ShapingScript::Thai;
    });
    // Gives text extraction the line's original characters in place of the drawn glyphs. FEFF
    // marks the string as UTF-16.
    if (!visual_order) out += "/Span <</ActualText <FEFF" + utf16_hex(lines[i].text) + ">>> BDC\n";
    double x = at.x;
    for (const ScriptSegment& segment : shaped[i].segments) {
      if (const auto* plain = std::get_if<std::string>(&segment)) {
        // Font, word spacing and position are all set again for each plain segment, because a
        // shaped or fallback segment before it may have changed them.
        out += fmt::format("/{} {} Tf {} Tw 1 0 0 1 {} {} Tm ", font, n(item.size), n(at.word_spacing), n(x),
                           n(at.baseline));
        out += fonts::pdf_literal_string(fonts::encode_win_ansi(*plain));
        out += " Tj\n";
        // Another font is selected now. Without this reset the next shaped segment could take its
        // earlier font to be still in force.
        current = {};
        const auto spaces = static_cast<double>(std::count(plain->begin(), plain->end(), ' '));
        // The next segment is placed absolutely, so the word spacing that the viewer adds must be
        // counted here too: two spaces at 1.5 move x by 3 more than the text's own width.
        x += standard_width_with_spacing(style, *plain) + spaces * at.word_spacing;
        continue;
      }
      if (const auto* from_face = std::get_if<FallbackSegment>(&segment)) {
        const auto pieces = encode_with_fallback_fonts(fallback_set, from_face->text);
        if (!pieces) return std::unexpected(refused("the fallback glyph is missing"));
        // The pieces follow one another from one text position. Tw would
        // widen a glyph whose code is 32: the fallback fonts hold no
        // spaces.
        bool first = true;
        for (const EncodedPiece& piece : *pieces) {
          // Such a piece needs a character spacing of its own. The item's value is put back right
          // after it, even when that is 0, so it doesn't reach the following text.
          if (piece.own_spacing) out += n(piece.spacing) + " Tc\n";
          out += fmt::format("/{} {} Tf ", piece.font, n(item.size));
          if (first) out += fmt::format("0 Tw 1 0 0 1 {} {} Tm ", n(x), n(at.baseline));
          out += fonts::pdf_literal_string(piece.bytes);
          out += " Tj\n";
          if (piece.own_spacing) out += n(item.char_spacing) + " Tc\n";
          first = false;
        }
        x += fallback_text_width(style, from_face->text);
        current = {};
        continue;
      }
      const auto& glyphs = std::get<ShapedSegment>(segment).clusters;
      // Returns the pen position after the glyphs and keeps current up to date, so a font already
      // selected can be recognised.
      x = fonts::write_text_line(set, out, glyphs, current, x, at.baseline, item.size, item.char_spacing,
                                 at.word_spacing);
    }
    // Must test the same flag as the BDC above, or the marked content would be left unbalanced.
    if (!visual_order) out += "EMC\n";
  }
  out += "ET\nQ\n";
  drawn.lines = std::move(lines);
  return drawn;
}

// Looks at the item alone and changes nothing, so it can run before the document is touched. The
// first rule broken decides the message.
std::expected<void, EditError> validate(const AddedItem& item) {
  if (const AddedText* text = item.text()) {
    if (!finite_rect(text->rect)) return std::unexpected(refused("invalid position"));
    // Text made only of white space counts as empty.
    if (base::trim_white_space(text->text).empty()) return std::unexpected(refused("type some text first"));
    if (!std::isfinite(text->size) || text->size < 1 || text->size > 500) {
      return std::unexpected(refused("the font size must be between 1 and 500 points"));
    }
    if (!std::isfinite(text->char_spacing) || std::fabs(text->char_spacing) > spacing_limit) {
      return std::unexpected(refused(fmt::format("the character spacing must be between -{} and {} points",
                                                 n(spacing_limit), n(spacing_limit))));
    }
    if (text->exact_colour.kind != ExactColour::Kind::None) {
      // Gray uses only the first value, so the other three aren't checked.
      const std::size_t count = text->exact_colour.kind == ExactColour::Kind::Gray ? 1 : 4;
      for (std::size_t i = 0; i < count; ++i) {
        const double v = text->exact_colour.values[i];
        if (!std::isfinite(v) || v < 0 || v > 1) {
          return std::unexpected(refused("a gray level and each CMYK value must be from 0 to 1"));
        }
      }
    }
    // Only the width is limited for text: line breaking depends on it, while the stored rectangle
    // is worked out later from the number of lines.
    if (!(std::fabs(text->rect[2] - text->rect[0]) >= 1)) return std::unexpected(refused("the text box is too narrow"));
    if (auto refusal = added_text_refusal(*text)) return std::unexpected(refused(std::move(*refusal)));
    return {};
  }
  const AddedImage& image = *item.image();
  if (!finite_rect(image.rect)) return std::unexpected(refused("invalid position"));
  // An image is stretched to its rectangle, so both sides count here. Corners may come in any
  // order.
  if (!(std::fabs(image.rect[2] - image.rect[0]) >= 1) || !(std::fabs(image.rect[3] - image.rect[1]) >= 1)) {
    return std::unexpected(refused("the image is too small"));
  }
  return {};
}

// A missing object, one that isn't a stream, and a stream of another subtype all give false.
bool is_image_object(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
  return stream != nullptr && pdf::dict_get_name(stream->dict, "Subtype") == "Image";
}

// Clips to the item's rectangle first, then places the image with a matrix of its own. The clip is
// what makes cropping visible, as added_image_matrix moves the cut parts outside the rectangle
// without removing them. It must come before the image's cm, since the rectangle is given in the
// coordinates in force until then.
std::string image_content(const AddedImage& image, const content::Matrix& page_matrix, std::string_view name) {
  const auto& r = image.rect;
  const double x = std::min(r[0], r[2]), y = std::min(r[1], r[3]);
  const double w = std::fabs(r[2] - r[0]), h = std::fabs(r[3] - r[1]);
  const content::Matrix m = added_image_matrix(image);
  return matrix_line(page_matrix) + fmt::format("{} {} {} {} re W n {} {} {} {} {} {} cm /{} Do\n", n(x), n(y), n(w),
                                                n(h), n(m.a), n(m.b), n(m.c), n(m.d), n(m.e), n(m.f), name) +
         "Q\n";
}

pdf::CosArray reals(std::span<const double> values) {
  pdf::CosArray out;
  for (double v : values) out.push_back(pdf::CosObject::real(v));
  return out;
}

// The counterpart of read_added_item: keys and value types here must stay what that function
// expects. Values equal to the reader's defaults, such as no spacing, no turn, no flip and a user
// unit of 1, are left out. text_rect is the laid-out rectangle and is used for text only.
pdf::CosDictionary added_record(const AddedItem& item, const std::array<double, 4>& text_rect, double user_unit) {
  pdf::CosDictionary added;
  if (const AddedText* text = item.text()) {
    pdf::dict_set(added, "Kind", pdf::new_name_object("Text"));
    pdf::dict_set_string(added, "Text", pdf::encode_text_string(text->text));
    pdf::dict_set(added, "Font", pdf::new_name_object(added_font_name(text->family, text->bold, text->italic)));
    pdf::dict_set(added, "Size", pdf::CosObject::real(text->size));
    pdf::dict_set(added, "Color", pdf::CosObject::array(reals(text->colour)));
    // Written beside Color, not in its place, because the reader compares the two before it
    // accepts the exact colour.
    const ExactColour exact = reconcile_exact_colour(text->exact_colour, text->colour);
    if (exact.kind == ExactColour::Kind::Gray) {
      pdf::dict_set(added, "Gray", pdf::CosObject::real(exact.values[0]));
    } else if (exact.kind == ExactColour::Kind::Cmyk) {
      pdf::dict_set(added, "CMYK", pdf::CosObject::array(reals(exact.values)));
    }
    pdf::dict_set(added, "Align", pdf::CosObject::integer(static_cast<std::int64_t>(text->align) & 3));
    // Paragraphs that follow the item's alignment need no entry, and the key is absent when none
    // differs.
    const std::vector<std::uint8_t> aligns = normalise_line_aligns(text->aligns, text->align);
    if (!aligns.empty()) {
      pdf::CosArray values;
      for (std::uint8_t a : aligns) values.push_back(pdf::CosObject::integer(a));
      pdf::dict_set(added, "Aligns", pdf::CosObject::array(std::move(values)));
    }
    pdf::dict_set(added, "Rect", pdf::CosObject::array(reals(text_rect)));
    if (text->char_spacing != 0) pdf::dict_set(added, "CharSpacing", pdf::CosObject::real(text->char_spacing));
  } else {
    const AddedImage& image = *item.image();
    const auto& r = image.rect;
    pdf::dict_set(added, "Kind", pdf::new_name_object("Image"));
    pdf::dict_set(added, "Image", pdf::CosObject::reference(image.image.number, image.image.generation));
    // Stores the lower left corner first, whatever order the item used.
    const std::array<double, 4> box{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                                    std::max(r[1], r[3])};
    pdf::dict_set(added, "Rect", pdf::CosObject::array(reals(box)));
    // Five quarter turns are recorded as one, Rotate 90.
    if (image.quarter_turns % 4 != 0) pdf::dict_set(added, "Rotate", pdf::CosObject::integer(image.quarter_turns % 4 * 90));
    if (image.flip_horizontal) pdf::dict_set(added, "FlipH", pdf::CosObject::boolean(true));
    if (image.flip_vertical) pdf::dict_set(added, "FlipV", pdf::CosObject::boolean(true));
    if (std::any_of(image.crop.begin(), image.crop.end(), [](double v) { return v != 0; })) {
      pdf::dict_set(added, "Crop", pdf::CosObject::array(reals(image.crop)));
    }
  }
  // Lets the reader rescale if the page's user unit has changed since. While it hasn't, the two
  // units cancel out to a factor of 1.
  if (user_unit != 1) pdf::dict_set(added, "UserUnit", pdf::CosObject::real(user_unit));
  return added;
}

// The dictionary a value resolves to, copied; empty when it is none.
pdf::CosDictionary resolved_copy(const pdf::CosDocument& document, const pdf::CosObject* value) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
  return dict != nullptr ? pdf::clone_dict_entries(*dict) : pdf::CosDictionary();
}

// Replaces Font with a direct copy that lacks the names, since the original may be an object that
// other pages refer to as well. Resources without a Font dictionary stay as they are.
void remove_font_resources(const pdf::CosDocument& document, pdf::CosDictionary& resources,
                           std::span<const std::string> names) {
  const pdf::CosObject* fonts = resources.get("Font");
  pdf::SharedObject holder;
  if (pdf::resolve_to_dictionary(document, fonts, holder) == nullptr) return;
  pdf::CosDictionary copy = resolved_copy(document, fonts);
  for (const std::string& name : names) pdf::dict_remove(copy, name);
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(copy)));
}

// The page's own entries are kept, and an entry of the item replaces one of the same name. Like
// the removal above, it works on a copy and so leaves shared dictionaries alone. With nothing to
// add, no empty category is created.
void merge_category(const pdf::CosDocument& document, pdf::CosDictionary& resources, const char* category,
                    const pdf::CosDictionary& entries) {
  if (entries.empty()) return;
  pdf::CosDictionary merged = resolved_copy(document, resources.get(category));
  for (const pdf::DictEntry& e : entries.entries()) pdf::dict_set(merged, e.key, pdf::clone_object(e.value));
  pdf::dict_set(resources, category, pdf::CosObject::dictionary(std::move(merged)));
}

}  // namespace

// Without existing, the item becomes a new stream at the end of the page's content. With it, that
// object is overwritten, so the item keeps its id, its place in the drawing order and its index.
// Returns the id of the stream that holds the item.
std::expected<pdf::CosObjectId, EditError> store_added_item(pdf::CosDocument& document, std::uint64_t page_index,
                                                            const AddedItem& item,
                                                            std::optional<pdf::CosObjectId> existing) {
  if (auto valid = validate(item); !valid) return std::unexpected(std::move(valid.error()));
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  // Needs the document, so validate can't cover it.
  if (const AddedImage* image = item.image(); image != nullptr && !is_image_object(document, image->image)) {
    return std::unexpected(refused("not an image"));
  }
  // The nesting analysis comes before the drawing, which adds the objects
  // of shaped-text fonts: a refusal then leaves nothing behind.
  if (!existing) {
    // Only success or failure matters here. An edit skips the check because it leaves the page's
    // Contents as it is.
    if (auto checked = page_content_streams(document, page->id); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  const content::Matrix matrix = content::page_matrix(page->dictionary, document);
  const double user_unit = content::page_user_unit(page->dictionary, document);
  pdf::CosDictionary resources = resolved_copy(document, page->dictionary.get("Resources"));
  // Must run while the old stream is still in place, since the names are read from its content.
  // Removing them first keeps the fonts of earlier versions from piling up with each edit.
  if (existing) remove_font_resources(document, resources, shaped_font_names_in_stream(document, *existing));

  DrawnItem drawn;
  std::array<double, 4> text_rect{};
  if (const AddedText* text = item.text()) {
    auto fallback = added_fallback_glyphs(*text);
    if (!fallback) return std::unexpected(refused(std::move(fallback.error())));
    const AddedTextStyle style = added_text_style(*text, *fallback);
    // The empty list for text without fallback plans. It has a name so that the span made from it
    // stays valid throughout the drawing.
    const std::vector<FallbackGlyphPlan> no_plans;
    std::vector<BrokenLine> lines = break_text_lines(*text, style);
    // Taken before lines is moved away. The drawing and the record both use this rectangle, so the
    // item reads back where it was drawn.
    text_rect = laid_out_text_rect(*text, lines.size());
    if (draws_shaped(text->text)) {
      // Must outlive the call below, which reads the font dictionary through page_fonts.
      pdf::SharedObject holder;
      const pdf::CosDictionary* page_fonts = pdf::resolve_to_dictionary(document, resources.get("Font"), holder);
      auto shaped = draw_shaped_text(document, *text, style, *fallback ? **fallback : no_plans, matrix,
                                     std::move(lines), text_rect, page_fonts);
      if (!shaped) return std::unexpected(std::move(shaped.error()));
      drawn = std::move(*shaped);
    } else {
      auto plain = draw_standard_text(*text, matrix, std::move(lines), text_rect);
      if (!plain) return std::unexpected(std::move(plain.error()));
      drawn = std::move(*plain);
    }
  } else {
    const AddedImage& image = *item.image();
    // Named after the image object, so two items that show the same image on a page share one
    // entry.
    const std::string name = fmt::format("VNImg{}", image.image.number);
    drawn.content = image_content(image, matrix, name);
    pdf::dict_set(drawn.xobjects, name, pdf::CosObject::reference(image.image.number, image.image.generation));
  }

  merge_category(document, resources, "Font", drawn.fonts);
  merge_category(document, resources, "XObject", drawn.xobjects);
  auto owned = detail::owned_page(document, page->id);
  if (!owned) return std::unexpected(std::move(owned.error()));
  // The page gets a direct Resources dictionary of its own, and changes for this item don't reach
  // pages that shared the old one.
  pdf::dict_set(owned->dict(), "Resources", pdf::CosObject::dictionary(std::move(resources)));
  // The page is stored before the content is placed, because the later steps look it up by id and
  // must find the new resources.
  if (auto stored = detail::store_page(document, std::move(*owned)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }

  // The Added mark and the VNAdded record together are what read_marked_stream needs to recognise
  // the item.
  pdf::CosDictionary dict = placed_stream_dictionary("Added");
  pdf::dict_set(dict, "VNAdded", pdf::CosObject::dictionary(added_record(item, text_rect, user_unit)));
  // A view into drawn.content, which must stay unchanged until the bytes are compressed or copied
  // below.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(drawn.content.data()),
                                            drawn.content.size());
  pdf::CosStream stream = pdf::new_flate_stream(std::move(dict), bytes);
  if (existing) {
    // The page's Contents already refers to this object, so replacing it is enough.
    pdf::set_object(document, existing->number, existing->generation, pdf::CosObject::stream(std::move(stream)));
    return *existing;
  }
  // Places the content bytes only. The stream it appended is then found as the last entry of
  // Contents and replaced by the one that carries the record.
  auto placed = wrap_placed_content(document, page->id, "Added", pdf::ByteBuffer(bytes.begin(), bytes.end()), false);
  if (!placed) return std::unexpected(std::move(placed.error()));
  const std::vector<pdf::CosObject> elements = read_page_contents(document, page->id);
  const pdf::CosObjectId* last = elements.empty() ? nullptr : elements.back().as_reference();
  // The item is known by its object id, so a last entry that isn't a reference can't be used.
  if (last == nullptr) return std::unexpected(refused("could not add the content"));
  pdf::set_object(document, last->number, last->generation, pdf::CosObject::stream(std::move(stream)));
  return *last;
}

// item_index counts from 0 among the items of this page alone. The message counts from 1: page 0
// without item 2 reads "page 1 has no added item 3".
std::expected<AddedItem, EditError> find_added_item(const pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::uint64_t item_index) {
  std::uint64_t seen = 0;
  for (AddedItem& item : list_added_items(document)) {
    if (item.page_index != page_index) continue;
    if (seen++ == item_index) return std::move(item);
  }
  return std::unexpected(refused(fmt::format("page {} has no added item {}", page_index + 1, item_index + 1)));
}

// Returns the new item's index on its page. A new item is placed last, so with two items there
// before, the count is 3 and the index 2.
std::expected<std::uint64_t, EditError> add_added_item(pdf::CosDocument& document, std::uint64_t page_index,
                                                       const AddedItem& item) {
  if (auto stored = store_added_item(document, page_index, item, std::nullopt); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  std::uint64_t count = 0;
  for (const AddedItem& listed : list_added_items(document)) {
    if (listed.page_index == page_index) ++count;
  }
  // The count is unsigned, and 0 - 1 would wrap round to a huge index.
  return count == 0 ? 0 : count - 1;
}

// The position is turned into a stream id before anything changes, and that stream is rewritten in
// place, so the indexes of the page's other items stay the same.
std::expected<void, EditError> edit_added_item(pdf::CosDocument& document, std::uint64_t page_index,
                                               std::uint64_t item_index, const AddedItem& item) {
  auto old = find_added_item(document, page_index, item_index);
  if (!old) return std::unexpected(std::move(old.error()));
  if (old->is_image() != item.is_image()) return std::unexpected(refused("an item can't change between text and image"));
  if (auto stored = store_added_item(document, page_index, item, old->stream); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return {};
}

// Takes the stream out of the page's Contents and drops the glyph fonts that were made for it.
// Standard font and image entries stay in the resources, since other items may use them under the
// same name. Later items on the page move down by one index.
std::expected<void, EditError> delete_added_item(pdf::CosDocument& document, std::uint64_t page_index,
                                                 std::uint64_t item_index) {
  auto old = find_added_item(document, page_index, item_index);
  if (!old) return std::unexpected(std::move(old.error()));
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  std::vector<pdf::CosObject> elements = read_page_contents(document, page->id);
  // Removes every reference to the stream; entries held directly have no id and are kept.
  std::erase_if(elements, [&](const pdf::CosObject& e) {
    const pdf::CosObjectId* id = e.as_reference();
    return id != nullptr && *id == old->stream;
  });
  const std::vector<std::string> names = shaped_font_names_in_stream(document, old->stream);
  auto owned = detail::owned_page(document, page->id);
  if (!owned) return std::unexpected(std::move(owned.error()));
  pdf::CosDictionary& dict = owned->dict();
  pdf::dict_set(dict, "Contents", pdf::CosObject::array(std::move(elements)));
  // store_added_item leaves Resources as a direct dictionary on the page, which is the form
  // changed here. One held by reference is left alone, as other pages may use it too.
  if (pdf::CosObject* resources = dict.get_mut("Resources");
      !names.empty() && resources != nullptr && resources->as_dictionary() != nullptr) {
    remove_font_resources(document, *resources->as_dictionary(), names);
  }
  return detail::store_page(document, std::move(*owned));
}

}  // namespace varnosta::edit
