/*
 * Walks the content of each page and turns streams that carry a VNMark back into data: the kinds
 * of mark present and, for streams marked Added, text or image items rebuilt from their VNAdded
 * dictionary. read_added_items drives the walk, read_marked_stream judges one stream, and
 * read_added_item decodes one record. Items come out in page order, then in content order, and the
 * item indexes used for editing count in that order. The colour, alignment, font-name and
 * image-matrix helpers are also called when items are written, so both directions apply the same
 * rules.
 */
#include "edit/added/store.hpp"

#include "base/utf8.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>

// Reading added items back from their VNAdded records. Every reader here
// gives a value for anything it meets: what is malformed is left out or
// takes its default.
namespace varnosta::edit {

namespace {

// PDF keeps whole numbers and reals as different object types, and either may stand for a
// measurement. A reference gives nullopt here; resolved_number is the one that follows it.
std::optional<double> number_of(const pdf::CosObject& value) {
  if (const auto* i = value.as_integer()) return static_cast<double>(*i);
  if (const auto* r = value.as_real()) return *r;
  return std::nullopt;
}

// A number, directly or through a reference.
std::optional<double> resolved_number(const pdf::CosDocument& document, const pdf::CosObject* value) {
  // A missing key arrives as a null pointer, so callers can pass the result of get() unchecked.
  if (value == nullptr) return std::nullopt;
  if (value->as_reference() == nullptr) return number_of(*value);
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  return resolved ? number_of(*resolved) : std::nullopt;
}

// Added is not among these names: a stream with that mark yields an item and no kind.
std::optional<MarkKind> placed_mark_kind(std::string_view name) {
  if (name == "HeaderFooter") return MarkKind::HeaderFooter;
  if (name == "Watermark") return MarkKind::Watermark;
  if (name == "Background") return MarkKind::Background;
  if (name == "PrinterMarks") return MarkKind::PrinterMarks;
  return std::nullopt;
}

// The user unit the page had when the record was written. added_record leaves the key out at 1, so
// a missing key reads as 1.
double item_user_unit(const pdf::CosDictionary& added) {
  const pdf::CosObject* value = added.get("UserUnit");
  const std::optional<double> u = value != nullptr ? number_of(*value) : std::nullopt;
  // The result is a divisor in read_added_item, so zero, negative and non-finite values must not
  // get through.
  if (!u || !std::isfinite(*u) || !(*u >= 1)) return 1;
  return std::min(*u, 75000.0);
}

// Both ends count as valid. Callers reject the whole colour on a bad value and don't clamp it.
bool valid_exact_value(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

double round_thousandth(double v) { return std::round(v * 1000) / 1000; }

// The per-stream step of the reader.
struct ReaderState {
  // Each kind once, in the order first met.
  std::vector<MarkKind> kinds;
  // In page order, then content order; find_added_item counts through this order.
  std::vector<AddedItem> items;
};

// Handles one entry of a page's content. Placed kinds need only the mark, while an Added item also
// needs the entry's object id, since editing overwrites that object and deleting looks for
// references to it.
void read_marked_stream(const pdf::CosDocument& document, ReaderState& state, std::uint64_t page_index,
                        const content::PageEntry& page, const std::optional<pdf::CosObjectId>& reference,
                        const pdf::CosObject& object) {
  const pdf::CosDictionary* dict = object.dictionary_or_stream_dict();
  if (dict == nullptr) return;
  const std::optional<std::string_view> mark = pdf::dict_get_name(*dict, "VNMark");
  if (!mark) return;
  if (const auto kind = placed_mark_kind(*mark)) {
    // With four possible kinds a linear search is enough to keep the list free of duplicates.
    if (std::find(state.kinds.begin(), state.kinds.end(), *kind) == state.kinds.end()) state.kinds.push_back(*kind);
  }
  if (!reference || *mark != "Added") return;
  // Keeps a resolved VNAdded object alive for as long as the added pointer is used.
  pdf::SharedObject holder;
  const pdf::CosDictionary* added = pdf::resolve_to_dictionary(document, dict->get("VNAdded"), holder);
  if (added == nullptr) return;
  if (auto item = read_added_item(document, page, page_index, *reference, *added)) {
    state.items.push_back(std::move(*item));
  }
}

}  // namespace

// All or nothing: one element that isn't a number empties the result, so [10 20 /X 40] gives no
// numbers, not three. Callers can then test the size alone. The array and its elements may each be
// references.
std::vector<double> read_number_list(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return {};
  // Owns the resolved array while items points into it.
  pdf::SharedObject holder;
  const pdf::CosObject* array = value;
  if (value->as_reference() != nullptr) {
    holder = pdf::resolve_object(document, *value);
    array = holder.get();
  }
  const pdf::CosArray* items = array != nullptr ? array->as_array() : nullptr;
  if (items == nullptr) return {};
  std::vector<double> out;
  // Only a first guess at the capacity: longer arrays are still read in full, but a huge one
  // doesn't claim memory before its elements prove to be numbers.
  out.reserve(std::min<std::size_t>(items->size(), 64));
  for (const pdf::CosObject& item : *items) {
    const std::optional<double> v = resolved_number(document, &item);
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

// The reverse of added_font_name, though looser: the family is judged by the start of the name and
// the style by words anywhere in it. Courier-BoldOblique gives Courier, bold and italic; a name
// with neither prefix leaves the family at its default.
ParsedFontName parse_standard_font_name(std::string_view name) {
  ParsedFontName parsed;
  if (name.size() >= 5 && name.starts_with("Times")) {
    parsed.family = standard_family::times;
  } else if (name.size() >= 7 && name.starts_with("Courier")) {
    parsed.family = standard_family::courier;
  }
  parsed.bold = name.find("Bold") != std::string_view::npos;
  // Times names its slanted faces Italic, Helvetica and Courier name theirs Oblique.
  parsed.italic = name.find("Italic") != std::string_view::npos || name.find("Oblique") != std::string_view::npos;
  return parsed;
}

std::string_view added_font_name(StandardFamily family, bool bold, bool italic) {
  // The rows follow the numeric values of StandardFamily, and the columns are regular, bold,
  // italic, bold italic. Times in bold italic is names[1][1 + 2], Times-BoldItalic.
  static constexpr std::string_view names[3][4] = {
      {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
      {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
      {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
  };
  // A family value beyond the table takes the Courier row and so never indexes past the end.
  const auto f = std::min<std::size_t>(static_cast<std::size_t>(family), 2);
  return names[f][(bold ? 1 : 0) + (italic ? 2 : 0)];
}

// One entry belongs to one paragraph, and a line feed ends a paragraph. Entries beyond the last
// paragraph are dropped; a short list is fine, because a missing entry means Inherit.
std::vector<std::uint8_t> read_line_aligns(const pdf::CosDocument& document, const pdf::CosObject* value,
                                           std::string_view text) {
  if (value == nullptr) return {};
  pdf::SharedObject holder;
  const pdf::CosObject* array = value;
  if (value->as_reference() != nullptr) {
    holder = pdf::resolve_object(document, *value);
    array = holder.get();
  }
  const pdf::CosArray* items = array != nullptr ? array->as_array() : nullptr;
  if (items == nullptr) return {};
  // Text with two line feeds has three paragraphs, and empty text still has one.
  const auto paragraphs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < items->size() && i < paragraphs; ++i) {
    const std::int64_t* v = (*items)[i].as_integer();
    // A placeholder is pushed, not skipped, so that later entries stay with their own paragraphs.
    if (v == nullptr) {
      out.push_back(static_cast<std::uint8_t>(TextAlign::Inherit));
    } else {
      out.push_back(*v >= 0 && *v <= 3 ? static_cast<std::uint8_t>(*v) : 0);
    }
  }
  return out;
}

// Brings the list to its shortest form: entries equal to the item's own alignment become Inherit,
// and Inherit entries at the end are cut. With align 1, the list {1, 2, 1, 1} becomes {Inherit,
// 2}, and a list that only repeats the item's alignment becomes empty.
std::vector<std::uint8_t> normalise_line_aligns(std::vector<std::uint8_t> aligns, TextAlign align) {
  const auto inherit = static_cast<std::uint8_t>(TextAlign::Inherit);
  for (std::uint8_t& a : aligns) {
    if (a == static_cast<std::uint8_t>(align) || a > 3) a = inherit;
  }
  while (!aligns.empty() && aligns.back() == inherit) aligns.pop_back();
  return aligns;
}

// Gray wins over CMYK. A Gray entry that is present but invalid gives no exact colour at all, and
// CMYK is then not consulted.
ExactColour read_exact_colour(const pdf::CosDocument& document, const pdf::CosDictionary& added) {
  ExactColour colour;
  if (const pdf::CosObject* gray = added.get("Gray")) {
    const std::optional<double> g = resolved_number(document, gray);
    if (!g || !valid_exact_value(*g)) return {};
    colour.kind = ExactColour::Kind::Gray;
    colour.values[0] = *g;
    return colour;
  }
  const std::vector<double> cmyk = read_number_list(document, added.get("CMYK"));
  if (cmyk.size() != 4) return {};
  for (std::size_t i = 0; i < 4; ++i) {
    // Returning a fresh value also discards the components already copied.
    if (!valid_exact_value(cmyk[i])) return {};
    colour.values[i] = cmyk[i];
  }
  colour.kind = ExactColour::Kind::Cmyk;
  return colour;
}

std::array<double, 3> exact_colour_to_rgb(const ExactColour& colour) {
  const auto& v = colour.values;
  if (colour.kind == ExactColour::Kind::Gray) {
    const double g = std::clamp(v[0], 0.0, 1.0);
    return {g, g, g};
  }
  const auto channel = [&](double ink) { return 1 - std::min(1.0, std::max(0.0, ink + v[3])); };
  return {channel(v[0]), channel(v[1]), channel(v[2])};
}

// Keeps the exact colour only while it still describes the item's RGB colour. Gray 0.5 survives
// beside (0.5, 0.5, 0.5), but once the RGB alone is changed to (0.5, 0.5, 0.6) the RGB counts and
// the exact colour is dropped.
ExactColour reconcile_exact_colour(const ExactColour& colour, const std::array<double, 3>& rgb) {
  if (colour.kind == ExactColour::Kind::None) return {};
  const std::array<double, 3> equivalent = exact_colour_to_rgb(colour);
  for (std::size_t i = 0; i < 3; ++i) {
    // Written as a negated comparison so that a NaN on either side also drops the exact colour.
    if (!(std::fabs(equivalent[i] - rgb[i]) < 1e-6)) return {};
  }
  return colour;
}

// The RGB colour is derived again after rounding. Gray 0.33333 becomes 0.333, and an RGB left at
// 0.33333 would differ by more than the 1e-6 that reconcile_exact_colour allows, so the exact
// colour would be lost at the next check.
void round_exact_colour(AddedText& item) {
  if (item.exact_colour.kind == ExactColour::Kind::None) return;
  const std::size_t count = item.exact_colour.kind == ExactColour::Kind::Gray ? 1 : 4;
  for (std::size_t i = 0; i < count; ++i) item.exact_colour.values[i] = round_thousandth(item.exact_colour.values[i]);
  item.colour = exact_colour_to_rgb(item.exact_colour);
}

// The order is left, bottom, right, top, as fractions of the image. Opposite sides together may
// take at most 0.95, which keeps the divisors in added_image_matrix at about 0.05 or more: 0.6 and
// 0.6 sum to 1.2 and become 0.475 each.
std::array<double, 4> normalise_crop(const std::array<double, 4>& crop) {
  std::array<double, 4> c{};
  for (std::size_t i = 0; i < 4; ++i) c[i] = std::isfinite(crop[i]) && crop[i] > 0 ? crop[i] : 0;
  const auto fit = [&](std::size_t a, std::size_t b) {
    const double sum = c[a] + c[b];
    // The small tolerance keeps a pair already scaled to 0.95 from being scaled again through
    // rounding error.
    if (sum > 0.95 + 1e-9) {
      c[a] = c[a] / sum * 0.95;
      c[b] = c[b] / sum * 0.95;
    }
  };
  fit(0, 2);
  fit(1, 3);
  return c;
}

// Maps the unit square in which PDF draws an image onto the item's rectangle, in a fixed order:
// crop, flips, quarter turns, placement. The crop is therefore measured on the image before it is
// flipped or turned.
content::Matrix added_image_matrix(const AddedImage& item) {
  const auto [l, b, r, t] = normalise_crop(item.crop);
  // Stretches the kept part over the whole unit square. With 0.25 cut on the left and right, sx is
  // 2 and the offset -0.5, so 0.25 lands on 0 and 0.75 on 1; the cut parts fall outside the
  // square.
  const double sx = 1 / (1 - l - r), sy = 1 / (1 - b - t);
  content::Matrix m{sx, 0, 0, sy, -l * sx, -b * sy};
  if (item.flip_horizontal) m = content::concat_matrix(m, {-1, 0, 0, 1, 1, 0});
  if (item.flip_vertical) m = content::concat_matrix(m, {1, 0, 0, -1, 0, 1});
  // Each pass is a counter-clockwise quarter turn that brings the unit square back onto itself:
  // (0, 0) goes to (1, 0) and (1, 0) to (1, 1).
  for (std::uint8_t i = 0; i < item.quarter_turns % 4; ++i) m = content::concat_matrix(m, {0, 1, -1, 0, 1, 0});
  const auto& rect = item.rect;
  // The rectangle may name its corners in any order.
  const double x = std::min(rect[0], rect[2]), y = std::min(rect[1], rect[3]);
  const double w = std::fabs(rect[2] - rect[0]), h = std::fabs(rect[3] - rect[1]);
  return content::concat_matrix(m, {w, 0, 0, h, x, y});
}

// Rect and Kind are required, and an image also needs its Image reference; without them there is
// no item. Other keys fall back to defaults when missing or malformed.
std::optional<AddedItem> read_added_item(const pdf::CosDocument& document, const content::PageEntry& page,
                                         std::uint64_t page_index, pdf::CosObjectId stream,
                                         const pdf::CosDictionary& added) {
  const std::vector<double> rect = read_number_list(document, added.get("Rect"));
  const std::optional<std::string_view> kind = pdf::dict_get_name(added, "Kind");
  if (rect.size() != 4 || (kind != "Text" && kind != "Image")) return std::nullopt;
  const std::array<double, 4> box{rect[0], rect[1], rect[2], rect[3]};
  // Converts lengths recorded under one user unit to the page's present one. A record written at 1
  // on a page now at 2 gives factor 2, so a width of 100 reads as 200.
  const double factor = content::page_user_unit(page.dictionary, document) / item_user_unit(added);
  AddedItem item;
  item.page_index = page_index;
  item.stream = stream;
  if (kind == "Image") {
    const std::optional<pdf::CosObjectId> image = pdf::dict_get_reference(added, "Image");
    if (!image) return std::nullopt;
    AddedImage picture;
    picture.rect = box;
    picture.image = *image;
    if (const pdf::CosObject* rotate = added.get("Rotate"); rotate != nullptr && rotate->as_integer() != nullptr) {
      // The remainder keeps the sign of the angle: -90 stays -90, becomes 270 and so gives three
      // quarter turns.
      std::int64_t degrees = *rotate->as_integer() % 360;
      if (degrees < 0) degrees += 360;
      picture.quarter_turns = static_cast<std::uint8_t>(degrees / 90);
    }
    const auto flag = [&](const char* key) {
      const pdf::CosObject* v = added.get(key);
      return v != nullptr && v->as_boolean() != nullptr && *v->as_boolean();
    };
    picture.flip_horizontal = flag("FlipH");
    picture.flip_vertical = flag("FlipV");
    if (const std::vector<double> crop = read_number_list(document, added.get("Crop")); crop.size() == 4) {
      picture.crop = {crop[0], crop[1], crop[2], crop[3]};
    }
    // Only the rectangle is a length; the crop holds fractions and stays as it is.
    if (factor != 1) {
      for (double& v : picture.rect) v *= factor;
    }
    item.content = picture;
    return item;
  }
  AddedText text;
  text.rect = box;
  const ParsedFontName font = parse_standard_font_name(
      base::utf8_lossy(pdf::dict_get_name(added, "Font").value_or("Helvetica")));
  text.family = font.family;
  text.bold = font.bold;
  text.italic = font.italic;
  if (const std::vector<double> colour = read_number_list(document, added.get("Color")); colour.size() == 3) {
    text.colour = {colour[0], colour[1], colour[2]};
  }
  if (const pdf::CosObject* value = added.get("Text")) {
    pdf::SharedObject holder = pdf::resolve_object(document, *value);
    if (holder && holder->as_string() != nullptr) text.text = pdf::decode_text_string(holder->as_string()->bytes);
  }
  if (const pdf::CosObject* align = added.get("Align")) {
    const std::optional<std::int64_t> v = pdf::object_as_integer(*align);
    text.align = v && *v >= 0 && *v <= 3 ? static_cast<TextAlign>(*v) : TextAlign::Left;
  }
  // Must follow the reading of Text and Align: the text sets how many entries count, and the
  // alignment decides which of them become Inherit.
  text.aligns = normalise_line_aligns(read_line_aligns(document, added.get("Aligns"), text.text), text.align);
  if (const std::optional<double> size = resolved_number(document, added.get("Size"))) text.size = *size;
  if (const std::optional<double> spacing = resolved_number(document, added.get("CharSpacing"));
      spacing && std::isfinite(*spacing)) {
    text.char_spacing = *spacing;
  }
  // Needs the Color entry already read, since the exact colour is kept only if it matches it.
  text.exact_colour = reconcile_exact_colour(read_exact_colour(document, added), text.colour);
  round_exact_colour(text);
  if (factor != 1) {
    for (double& v : text.rect) v *= factor;
    text.size *= factor;
    text.char_spacing *= factor;
  }
  item.content = std::move(text);
  return item;
}

// Contents may be a stream reference, a reference to an array, or a direct array, and all of these
// end in read_marked_stream. Entries whose object is missing are skipped.
AddedItemsRead read_added_items(const pdf::CosDocument& document) {
  ReaderState state;
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  for (std::size_t index = 0; index < pages.size(); ++index) {
    const content::PageEntry& page = pages[index];
    const pdf::CosObject* contents = page.dictionary.get("Contents");
    if (contents == nullptr) continue;
    // An entry held directly has no id to pass on, so it can add a kind but not an item.
    const auto read_entry = [&](const pdf::CosObject& entry) {
      if (const pdf::CosObjectId* id = entry.as_reference()) {
        const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
        if (object) read_marked_stream(document, state, index, page, *id, *object);
        return;
      }
      read_marked_stream(document, state, index, page, std::nullopt, entry);
    };
    if (const pdf::CosObjectId* id = contents->as_reference()) {
      const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
      // For a shared array the ids that matter are those of its entries, not that of the array
      // itself.
      if (object && object->as_array() != nullptr) {
        for (const pdf::CosObject& entry : *object->as_array()) read_entry(entry);
      } else if (object) {
        read_marked_stream(document, state, index, page, *id, *object);
      }
    } else if (const pdf::CosArray* array = contents->as_array()) {
      for (const pdf::CosObject& entry : *array) read_entry(entry);
    } else {
      read_entry(*contents);
    }
  }
  return AddedItemsRead{std::move(state.kinds), std::move(state.items)};
}

// Each call walks the whole document again, so the result reflects every change made before it.
std::vector<AddedItem> list_added_items(const pdf::CosDocument& document) {
  return read_added_items(document).items;
}

namespace {

// The names the fallback glyph fonts are written under: VNLat, VNJp, VNHe,
// each alone or with a number.
bool fallback_font_name(std::string_view name) {
  for (std::string_view prefix : {"VNLat", "VNJp", "VNHe"}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    // An empty rest passes as well, which admits the bare prefix. VNJp12 matches, VNHex doesn't.
    if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  }
  return false;
}

}  // namespace

// Finds the item's own glyph fonts by the names its content selects, so that they can leave the
// page's resources when the item is redrawn or deleted. The content is split at white space and
// not parsed. A stream that can't be read gives an empty list, and then no font is removed.
std::vector<std::string> shaped_font_names_in_stream(const pdf::CosDocument& document, pdf::CosObjectId stream) {
  const pdf::SharedObject object = pdf::get_object(document, stream.number, stream.generation);
  const pdf::CosStream* data = object ? object->as_stream() : nullptr;
  if (data == nullptr) return {};
  // The bound follows the encoded size, but has a floor so that small, highly compressed streams
  // still have room. The factor of 16 takes over above 16777216 encoded bytes.
  const std::uint64_t limit = std::max<std::uint64_t>(16 * static_cast<std::uint64_t>(data->data.size()), 268435456);
  auto decoded = pdf::decode_stream(*data, limit);
  if (!decoded) return {};
  std::vector<std::string> names;
  const std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" \t\n\f\r", at), text.size());
    const std::string_view token = text.substr(at, end - at);
    // Two separators in a row give an empty token, on which substr(1) would throw; the minimum
    // avoids that.
    if (token.starts_with("/VNAr") || fallback_font_name(token.substr(std::min<std::size_t>(1, token.size())))) {
      names.emplace_back(token.substr(1));
    }
    at = end + 1;
  }
  // unique only removes neighbours, hence the sort first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace varnosta::edit
