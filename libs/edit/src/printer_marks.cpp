/*
 * Draws printer's marks around the trim box of chosen PDF pages and, if asked, enlarges the page
 * boxes so that the marks have room. Page numbers and settings are checked first; then each page
 * is taken in turn: its boxes are read, larger ones are stored where needed, one content string is
 * built and placed, and the resources it names are installed. Box values run left, bottom, right,
 * top throughout. An error inside the page loop returns at once and undoes nothing on the pages
 * already stored.
 */
#include "edit/printer_marks.hpp"

#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "edit/content_core.hpp"
#include "edit/page_mark_helpers.hpp"
#include "edit/place.hpp"
#include "edit/text_geometry.hpp"
#include "fonts/standard_fonts.hpp"
#include "mark_pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::edit {
namespace {

using Box = std::array<double, 4>;

std::string num(double value) { return format_content_number(value); }

// The lower left corner takes the larger values and the upper right the smaller: {-10, 0, 700,
// 800} within {0, 0, 612, 792} gives {0, 0, 612, 792}.
Box intersect(const Box& a, const Box& media) {
  return {std::max(a[0], media[0]), std::max(a[1], media[1]), std::min(a[2], media[2]), std::min(a[3], media[3])};
}

// Shared edges count as inside, so a page with exactly the room the marks need isn't enlarged.
bool inside(const Box& inner, const Box& outer) {
  return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
}

pdf::CosObject box_object(const Box& box) {
  pdf::CosArray items;
  for (double v : box) items.push_back(pdf::CosObject::real(v));
  return pdf::CosObject::array(std::move(items));
}

pdf::CosObject real_array(std::initializer_list<double> values) {
  pdf::CosArray items;
  for (double v : values) items.push_back(pdf::CosObject::real(v));
  return pdf::CosObject::array(std::move(items));
}

// The Separation colour All over the four process inks.
pdf::CosObject registration_colour_space() {
  // A type 2 function with N 1 runs linearly from C0 to C1, so tint 1 gives all four inks in full
  // on a device that can't print the Separation itself.
  pdf::CosDictionary function;
  pdf::dict_set(function, "FunctionType", pdf::CosObject::integer(2));
  pdf::dict_set(function, "Domain", real_array({0, 1}));
  pdf::dict_set(function, "C0", real_array({0, 0, 0, 0}));
  pdf::dict_set(function, "C1", real_array({1, 1, 1, 1}));
  pdf::dict_set(function, "N", pdf::CosObject::integer(1));
  pdf::CosArray space;
  space.push_back(pdf::CosObject::name("Separation"));
  space.push_back(pdf::CosObject::name("All"));
  space.push_back(pdf::CosObject::name("DeviceCMYK"));
  space.push_back(pdf::CosObject::dictionary(std::move(function)));
  return pdf::CosObject::array(std::move(space));
}

// The eight lines at the corners of the box: left side (bottom corner, then
// top), then right side; at each corner the vertical line first.
void corner_marks(std::string& out, const Box& box) {
  const std::array<double, 2> xs{box[0], box[2]};
  const std::array<double, 2> ys{box[1], box[3]};
  for (std::size_t i = 0; i < 2; ++i) {
    // The signs point away from the box, so no line enters it: at a lower left corner of (100,
    // 100) the vertical line runs from y 94 to 76 and the horizontal from x 94 to 76. The gap of 6
    // keeps the lines clear of the cut.
    const double x = xs[i];
    const double sx = i == 0 ? -1 : 1;
    for (std::size_t j = 0; j < 2; ++j) {
      const double y = ys[j];
      const double sy = j == 0 ? -1 : 1;
      append_stroked_line(out, x, y + sy * 6, x, y + sy * 24);
      append_stroked_line(out, x + sx * 6, y, x + sx * 24, y);
    }
  }
}

// The WinAnsi bytes of the text (a tab a space, characters without a code
// left out) as a literal string, bytes from 128 on in octal.
std::string information_string(std::string_view text) {
  std::string out = "(";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const std::optional<std::uint8_t> code = c == U'\t' ? std::optional<std::uint8_t>(' ') : fonts::win_ansi_code(c);
    if (!code || *code == '\n' || *code == '\r') {
      // Line ends are written as escapes because a PDF reader takes any bare line end in a literal
      // string as a line feed. A character without a code leaves the optional empty, fails both
      // comparisons and adds nothing.
      if (code == '\n') out += "\\n";
      if (code == '\r') out += "\\r";
      continue;
    }
    const std::uint8_t b = *code;
    // An unescaped parenthesis could end the string early or leave it open, and a backslash would
    // swallow what follows it.
    if (b == '(' || b == ')' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 128) {
      // Byte 233 becomes \351.
      out += fmt::format("\\{:03o}", b);
    } else {
      out += static_cast<char>(b);
    }
  }
  out += ")";
  return out;
}

// The index counts from zero and is shown from one: prefix "Job", index 2, count 10 and suffix
// "final" give "Job  3 of 10  final". A prefix or suffix of white space alone is left out together
// with its two separating spaces.
std::string information_text(const PrinterMarkSettings& settings, std::uint64_t index, std::uint64_t count) {
  std::string text;
  const std::string_view prefix = base::trim_white_space(settings.info_prefix);
  const std::string_view suffix = base::trim_white_space(settings.info_suffix);
  if (!prefix.empty()) text += fmt::format("{}  ", prefix);
  text += fmt::format("{} of {}", index + 1, count);
  if (!suffix.empty()) text += fmt::format("  {}", suffix);
  return text;
}

}  // namespace

// Gives the box with its corners in order, or nothing when the entry is missing, isn't an array,
// or doesn't hold exactly four finite numbers. Callers can therefore replace a malformed box with
// a default just like a missing one.
std::optional<Box> read_box_entry(const pdf::CosDictionary& dictionary, const pdf::CosDocument& document,
                                  std::string_view key) {
  const pdf::CosObject* entry = dictionary.get(key);
  if (entry == nullptr) return std::nullopt;
  const pdf::SharedObject value = pdf::resolve_object(document, *entry);
  if (!value || value->as_array() == nullptr) return std::nullopt;
  std::vector<double> numbers;
  for (const pdf::CosObject& item : *value->as_array()) {
    // The elements may be references themselves, so each is resolved. One that isn't a number is
    // passed over, and only the count of numbers below decides.
    const pdf::SharedObject element = pdf::resolve_object(document, item);
    if (!element) continue;
    if (const auto* i = element->as_integer()) {
      numbers.push_back(static_cast<double>(*i));
    } else if (const auto* r = element->as_real()) {
      numbers.push_back(*r);
    }
  }
  if (numbers.size() != 4 || !std::all_of(numbers.begin(), numbers.end(), [](double v) { return std::isfinite(v); })) {
    return std::nullopt;
  }
  // A PDF rectangle may name any two opposite corners: [612 792 0 0] becomes {0, 0, 612, 792}. The
  // box arithmetic below relies on this order.
  return Box{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]), std::max(numbers[0], numbers[2]),
             std::max(numbers[1], numbers[3])};
}

std::expected<std::vector<std::uint64_t>, EditError> add_printer_marks(pdf::CosDocument& document,
                                                                       std::span<const std::uint64_t> pages,
                                                                       const PrinterMarkSettings& settings,
                                                                       bool replace) {
  // By the numbers readers give the pages, a page object listed twice
  // refused at its second.
  auto numbered = numbered_page_nodes(document, pages);
  if (!numbered) return std::unexpected(std::move(numbered.error()));
  const std::vector<content::PageNode>& nodes = *numbered;
  const auto refused = [](std::string text) { return std::unexpected(EditError::with_message(std::move(text))); };
  if (!settings.crop_marks && !settings.bleed_marks && !settings.registration_marks && !settings.colour_bars &&
      !settings.page_information) {
    return refused("choose at least one kind of mark");
  }
  // Written as a negated range so that NaN, which fails every comparison, is refused too; the room
  // below is tested the same way.
  if (!(settings.line_weight >= printer_mark_weight_min && settings.line_weight <= printer_mark_weight_max)) {
    return refused(fmt::format("the line weight must be from {} to {} points", printer_mark_weight_min,
                               printer_mark_weight_max));
  }
  if (settings.make_room && !(settings.room >= 0 && settings.room <= printer_mark_room_max)) {
    return refused(fmt::format("the room to make must be from 0 to {} points", printer_mark_room_max));
  }
  // Old marks go only after the settings have passed, so a refused request leaves them in place.
  // The pages are read after this step and so without the removed marks.
  if (replace) {
    if (auto removed = remove_added_marks(document, pages, MarkKind::PrinterMarks); !removed) {
      return std::unexpected(removed.error());
    }
  }
  // The corner lines end 24 points out. The colour squares end 18 points above the trim (8 plus
  // their side of 10) and fit within 22.
  double needed = settings.crop_marks || settings.bleed_marks ? 24 : 0;
  if (settings.registration_marks || settings.colour_bars || settings.page_information) needed = std::max(needed, 22.0);
  const double w = std::clamp(settings.line_weight, printer_mark_weight_min, printer_mark_weight_max);

  std::vector<std::uint64_t> enlarged;
  detail::ResourceShare share;
  // A separate pass before any page changes, since install_resources needs the counts of the whole
  // selection from the first page on.
  for (const std::uint64_t index : pages) share.count(document, detail::read_mark_page(document, nodes[index]));
  for (const std::uint64_t index : pages) {
    const detail::MarkPage page = detail::read_mark_page(document, nodes[index]);
    static const pdf::CosDictionary no_entries;
    const pdf::CosDictionary& own = page.dictionary() != nullptr ? *page.dictionary() : no_entries;
    // A missing or malformed media box counts as US Letter, 612 by 792 points.
    const Box media = read_box_entry(page.geometry, document, "MediaBox").value_or(Box{0, 0, 612, 792});
    // A box that is present is cut to the media box; an absent one takes the fallback. Media and
    // crop boxes can be inherited from the page tree and are read from the page's geometry, while
    // the other three can't and come from its own dictionary.
    const auto within = [&](const pdf::CosDictionary& dict, std::string_view key, const Box& otherwise) {
      const std::optional<Box> box = read_box_entry(dict, document, key);
      return box ? intersect(*box, media) : otherwise;
    };
    const Box crop = within(page.geometry, "CropBox", media);
    const Box bleed = within(own, "BleedBox", crop);
    const Box trim = within(own, "TrimBox", crop);
    const Box art = within(own, "ArtBox", crop);
    const bool bleed_differs = bleed != trim;

    // Left, bottom, right, top.
    std::array<double, 4> margin{needed, needed, needed, needed};
    if (settings.bleed_marks && bleed_differs) {
      // Bleed marks start at the bleed corners and so reach further from the trim: a bleed 9
      // points outside it needs 9 + 24 = 33 on that side. A bleed edge inside the trim leaves the
      // margin at needed.
      margin = {std::max(needed, trim[0] - bleed[0] + 24), std::max(needed, trim[1] - bleed[1] + 24),
                std::max(needed, bleed[2] - trim[2] + 24), std::max(needed, bleed[3] - trim[3] + 24)};
    }
    const Box required{trim[0] - margin[0], trim[1] - margin[1], trim[2] + margin[2], trim[3] + margin[3]};
    // A page whose crop box already holds the marks keeps its boxes and isn't reported as
    // enlarged.
    if (settings.make_room && !inside(required, crop)) {
      std::optional<Box> new_media;
      Box new_crop;
      if (!inside(required, media)) {
        const double room = settings.room;
        // Each side gets the larger of the asked room and the margin, and min and max keep the
        // media box from shrinking. With trim and media both {0, 0, 612, 792}, a room of 36 and
        // margins of 24 this gives {-36, -36, 648, 828}. Corners below zero are valid, so the page
        // content needn't move.
        const Box grown{std::min(media[0], trim[0] - std::max(room, margin[0])),
                        std::min(media[1], trim[1] - std::max(room, margin[1])),
                        std::max(media[2], trim[2] + std::max(room, margin[2])),
                        std::max(media[3], trim[3] + std::max(room, margin[3]))};
        if (grown[2] - grown[0] > largest_page_side || grown[3] - grown[1] > largest_page_side) {
          return refused(fmt::format("page {} would be wider than the {} points a PDF page can be", index + 1,
                                     largest_page_side));
        }
        new_media = grown;
        new_crop = grown;
      } else {
        // The media box is large enough, so only the crop box widens; a side that already reaches
        // further stays where it is.
        new_crop = {std::max(std::min(crop[0], required[0]), media[0]), std::max(std::min(crop[1], required[1]), media[1]),
                    std::min(std::max(crop[2], required[2]), media[2]), std::min(std::max(crop[3], required[3]), media[3])};
      }
      auto owned = detail::owned_page(document, page.id);
      if (!owned) return std::unexpected(owned.error());
      pdf::CosDictionary& dict = owned->dict();
      if (new_media) pdf::dict_set(dict, "MediaBox", box_object(*new_media));
      pdf::dict_set(dict, "CropBox", box_object(new_crop));
      // These three are written out even where the page had none, because a missing one defaults
      // to the crop box, which may just have grown. Without them the trim, and with it the marks,
      // would move outwards.
      pdf::dict_set(dict, "BleedBox", box_object(bleed));
      pdf::dict_set(dict, "TrimBox", box_object(trim));
      pdf::dict_set(dict, "ArtBox", box_object(art));
      if (auto stored = detail::store_page(document, std::move(*owned)); !stored) {
        return std::unexpected(stored.error());
      }
      enlarged.push_back(index);
    }

    // Selects full tint of the registration colour for both strokes and fills. Butt caps (0 J) end
    // each line exactly at its coordinates.
    std::string body = fmt::format("/VNReg CS 1 SCN /VNReg cs 1 scn {} w 0 J\n", num(w));
    if (settings.crop_marks) corner_marks(body, trim);
    if (settings.bleed_marks && bleed_differs) {
      // Dashes tell the bleed marks from the solid trim marks and grow with the line: weight 0.5
      // gives 2 on, 2 off. The pattern is reset afterwards, or the registration marks would be
      // dashed as well.
      body += fmt::format("[{} {}] 0 d\n", num(4 * w), num(4 * w));
      corner_marks(body, bleed);
      body += "[] 0 d\n";
    }
    const double cx = (trim[0] + trim[2]) / 2;
    const double cy = (trim[1] + trim[3]) / 2;
    if (settings.registration_marks) {
      printer_mark_paths(4, 2.2092, body, cx, trim[3] + 16);
      printer_mark_paths(4, 2.2092, body, cx, trim[1] - 16);
      printer_mark_paths(4, 2.2092, body, trim[0] - 16, cy);
      printer_mark_paths(4, 2.2092, body, trim[2] + 16, cy);
    }
    if (settings.colour_bars) {
      // Cyan, magenta, yellow and black in full, then black at 75, 50 and 25 percent.
      static constexpr std::array<std::array<double, 4>, 7> inks{{
          {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0.75}, {0, 0, 0, 0.5}, {0, 0, 0, 0.25}}};
      for (std::size_t i = 0; i < inks.size(); ++i) {
        // The squares touch: the first starts 36 points right of the trim's left edge, the seventh
        // at 96, and the row ends at 106.
        body += fmt::format("{} {} {} {} k {} {} 10 10 re f\n", num(inks[i][0]), num(inks[i][1]), num(inks[i][2]),
                            num(inks[i][3]), num(trim[0] + 36 + 10 * static_cast<double>(i)), num(trim[3] + 8));
      }
      // The k operator replaced the fill colour, so without this the page information would print
      // in the last square's 25 percent black.
      body += "/VNReg cs 1 scn\n";
    }
    if (settings.page_information) {
      // The total is the number of pages in the document, not of those selected.
      body += fmt::format("BT /VNHelv 7 Tf 1 0 0 1 {} {} Tm {} Tj ET\n", num(trim[0] + 36), num(trim[1] - 16),
                          information_string(information_text(settings, index, nodes.size())));
    }
    // EMC and Q close the marked content and the saved graphics state that the prefix has to open,
    // so colour, dash and width don't leak into other page content.
    const std::string out =
        artifact_prefix(MarkKind::PrinterMarks, "PrinterMarks", {1, 0, 0, 1, 0, 0}) + body + "EMC\nQ\n";
    const pdf::ByteBuffer content(out.begin(), out.end());
    std::vector<detail::ResourceChange> changes = detail::standard_font_changes(std::span(content), false, 0);
    // The name must match the one the body selects with CS and cs.
    changes.push_back({"ColorSpace", {{"VNReg", registration_colour_space()}}});
    // Taken anew, because the object used for the boxes was moved into store_page and the page may
    // have changed since.
    auto owned = detail::owned_page(document, page.id);
    if (!owned) return std::unexpected(owned.error());
    if (auto installed = detail::install_resources(document, *owned, page.inherited_resources, &share, changes);
        !installed) {
      return std::unexpected(installed.error());
    }
    if (auto placed = detail::place_content(document, *owned, "PrinterMarks", content, false, false); !placed) {
      return std::unexpected(placed.error());
    }
    if (auto stored = detail::store_page(document, std::move(*owned)); !stored) return std::unexpected(stored.error());
  }
  return enlarged;
}

}  // namespace varnosta::edit
