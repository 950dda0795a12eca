/*
 * Adds marks to PDF pages and takes them away again: a watermark, a background, or header and
 * footer texts, placed as tagged streams in a page's Contents. Each apply function edits a copy of
 * the document, which replaces the caller's only after the last page has succeeded. For each page
 * it builds operators in display space, installs the fonts, graphics states and pictures they
 * name, and stores the page once. With `replace` set, earlier marks of the same kind go first
 * through remove_added_marks, which also drops wraps and resources no longer needed. The nestings
 * a header placement leaves can be handed to apply_watermark as `known`.
 */
#include "edit/page_mark_helpers.hpp"

#include "annot/comment_text.hpp"
#include "edit/content_core.hpp"

#include "edit/page_marks.hpp"
#include "edit/place.hpp"
#include "edit/script_segments.hpp"
#include "edit/text_geometry.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"
#include "fonts/shaped_type3.hpp"
#include "fonts/thai_shaping.hpp"
#include "pdf/filters.hpp"
#include "pdf/flate_stream_maker.hpp"
#include "pdf/object_writer.hpp"
#include "backdrop.hpp"
#include "mark_pages.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace varnosta::edit {

namespace {

// A line break that is the last character does not open another line: "a\nb\n" counts 2, and an
// empty text counts 1.
std::uint64_t text_line_count(std::string_view text) {
  std::uint64_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size()) ++lines;
  }
  return lines;
}

}  // namespace

// Gives the largest line count among the texts, not their sum, because the header or footer texts
// stand side by side. Blank texts are skipped; when every text is blank the result is empty, and
// the caller then reserves nothing at that edge, not even the margin.
std::optional<std::uint64_t> header_line_count(std::span<const std::string> texts) {
  std::optional<std::uint64_t> most;
  for (const std::string& text : texts) {
    if (base::is_blank(text)) continue;
    const std::uint64_t n = text_line_count(text);
    if (!most || n > *most) most = n;
  }
  return most;
}

// Finds the matrix that scales the page's content into the band left between header and footer. An
// empty optional means that shrinking is switched off; an error means that it was asked for and
// can't be done. Lines are counted in the texts as given, before apply_header_footer fills in page
// numbers and dates.
std::expected<std::optional<content::Matrix>, EditError> shrink_page_for_margins(
    const HeaderFooterSettings& settings, const pdf::CosDocument& document, std::span<const content::PageEntry> pages,
    std::uint64_t page_index) {
  if (!settings.shrink_content) return std::optional<content::Matrix>{};
  if (page_index >= pages.size()) return std::unexpected(EditError::missing_page(page_index));
  const pdf::CosDictionary& page = pages[page_index].dictionary;
  const double tfs = settings.font_size;
  double h_top = 0, h_bottom = 0;
  if (auto n = header_line_count(settings.header)) {
    // The height kept at the top is the margin, one line of the font size, 1.2 sizes for each
    // further line and a gap of half a size. With a margin of 20, size 10 and two lines that is 20
    // + 10 + 12 + 5 = 47.
    h_top = settings.header_margin + tfs + 1.2 * tfs * static_cast<double>(*n - 1) + 0.5 * tfs;
  }
  if (auto m = header_line_count(settings.footer)) {
    // The footer margin is measured to the baseline of its last line, so the first term for the
    // text is 0.8 of the size. With a margin of 20, size 10 and one line the height is 20 + 8 + 0
    // + 5 = 33.
    h_bottom = settings.footer_margin + 0.8 * tfs + 1.2 * tfs * static_cast<double>(*m - 1) + 0.5 * tfs;
  }
  const auto [w, h] = content::page_display_size(page, document);
  const double u = h - h_top - h_bottom;
  // At least one unit of height must remain. With margins that are not negative this also means
  // that h is at least 1, so the division by h below is sound. The test on w is written as !(w >
  // 0), which refuses zero and negative widths alike.
  if (!std::isfinite(u) || u < 1 || !std::isfinite(w) || !(w > 0)) {
    return std::unexpected(
        EditError::with_message("the header and footer margins leave no room for the page content to shrink into"));
  }
  const content::Matrix v = content::page_matrix(page, document);
  // The view matrix has to be inverted below, and each term of the inverse is divided by this
  // determinant, so a value near zero is refused first.
  const double det = v.a * v.d - v.b * v.c;
  if (!std::isfinite(det) || !(std::abs(det) > 1e-12)) {
    return std::unexpected(EditError::with_message("the page can't be shrunk: its view matrix is degenerate"));
  }
  // One factor serves both directions, so the content keeps its proportions; the width that this
  // frees is split evenly between the sides. For a page of 600 by 800 with 47 kept above and 33
  // below, u is 720, s is 0.9 and t is (600 - 540) / 2 = 30.
  const double s = u / h;
  const double t = (w - w * s) / 2;
  // The inverse of the affine matrix: the 2 by 2 part inverted, then the translation carried back
  // through it.
  const content::Matrix inverse{v.d / det, -v.b / det, -v.c / det, v.a / det, (v.c * v.f - v.d * v.e) / det,
                                (v.b * v.e - v.a * v.f) / det};
  // Content is scaled about the lower left corner of the display and then raised by h_bottom, so
  // its lower edge rests on top of the footer's band.
  const content::Matrix scale{s, 0, 0, s, t, h_bottom};
  // Display space first: V⁻¹, then the scaling, then V.
  return std::optional<content::Matrix>{content::concat_matrix(content::concat_matrix(inverse, scale), v)};
}

}  // namespace varnosta::edit

namespace varnosta::edit {

namespace {

constexpr std::uint64_t wrap_read_limit = 65536;

// Wrap pairs by position, for content the nesting analysis could not
// follow: each opening wrap is closed by the next closing wrap after it.
std::vector<WrapPair> wrap_pairs_by_position(const pdf::CosDocument& document,
                                             std::span<const pdf::CosObject> elements) {
  std::vector<WrapPair> pairs;
  // The openings form a stack, so nested wraps pair from the inside out: openings at 0 and 1 with
  // closings at 3 and 4 give the pairs (1, 3) and (0, 4). Pairs are therefore listed by the place
  // of their closing wrap.
  std::vector<std::uint64_t> openings;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (placed_stream_kind(document, elements[i]) != "Wrap") continue;
    const pdf::SharedObject object = pdf::resolve_object(document, elements[i]);
    if (!object || object->as_stream() == nullptr) continue;
    // Each stream gets a budget of its own, so what one wrap uses up can't keep a later one from
    // being read.
    pdf::DecodeBudget budget = pdf::new_decode_budget(wrap_read_limit, 0);
    auto decoded = pdf::decode_stream_capped(budget, document, *object->as_stream(), wrap_read_limit);
    // A wrap that can't be decoded is passed over, which leaves its partner without a pair.
    if (!decoded) continue;
    if (is_wrap_opening(decoded->data)) {
      // A closing wrap with no opening before it is ignored, and openings still on the stack at
      // the end are dropped, so each pair holds two indices with the opening first.
      openings.push_back(i);
    } else if (is_wrap_closing(decoded->data) && !openings.empty()) {
      pairs.push_back({openings.back(), i});
      openings.pop_back();
    }
  }
  return pairs;
}

// The names a content stream writes ("/VNPic12"), #xx escapes decoded;
// a name inside a string counts too, which only keeps more.
void collect_content_names(std::span<const std::uint8_t> data, std::set<std::string>& names) {
  // White space and delimiter characters of PDF syntax, which end a name.
  const auto delimiter = [](std::uint8_t c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '(' || c == ')' ||
           c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
  };
  const auto hex = [](std::uint8_t c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '/') continue;
    std::string name;
    std::size_t j = i + 1;
    for (; j < data.size() && !delimiter(data[j]); ++j) {
      // Both hex digits must lie inside the data; otherwise the '#' is taken as an ordinary
      // character. "/A#42" yields the name "AB", since 4 * 16 + 2 is 66, the code of 'B'.
      if (data[j] == '#' && j + 2 < data.size() && hex(data[j + 1]) >= 0 && hex(data[j + 2]) >= 0) {
        name.push_back(static_cast<char>(hex(data[j + 1]) * 16 + hex(data[j + 2])));
        j += 2;
      } else {
        name.push_back(static_cast<char>(data[j]));
      }
    }
    names.insert(std::move(name));
    // Steps back by one because the loop adds one: the delimiter that ended the name is looked at
    // next. In "/A/B" that delimiter is the '/' that starts the second name. A '/' with nothing
    // after it gives an empty name, and the scan still moves on.
    i = j - 1;
  }
}

constexpr std::uint64_t name_read_limit = pdf::default_decode_budget_bytes;

// The names all the streams write, or nothing when one of them cannot be
// read whole.
std::optional<std::set<std::string>> names_in_streams(const pdf::CosDocument& document,
                                                      std::span<const pdf::CosObject> elements) {
  std::set<std::string> names;
  // One budget is passed to each decode in turn, so the limit applies to the streams together and
  // not to each of them.
  pdf::DecodeBudget budget = pdf::new_decode_budget(name_read_limit, 0);
  for (const pdf::CosObject& element : elements) {
    const pdf::SharedObject object = pdf::resolve_object(document, element);
    // An element that does not resolve to a stream writes no names, so it is skipped and does not
    // make the result empty.
    if (!object || object->as_stream() == nullptr) continue;
    auto decoded = pdf::decode_stream_capped(budget, document, *object->as_stream(), name_read_limit);
    // Data that broke off or was damaged could hide a name that is still in use, so a partly read
    // stream counts as unread.
    if (!decoded || decoded->corrupt_seen) return std::nullopt;
    collect_content_names(decoded->data, names);
  }
  return names;
}

// The resources that only the removed marks used go with them: the entries
// under the marks' own names ("VN…") that the removed streams write and
// the kept ones do not, so that a removed picture's form or image is no
// longer in the page. Only the page's own direct Resources and their direct
// categories are changed, as placing the marks wrote them: a map shared
// with other pages or inherited stays as it is. Nothing is touched when a
// kept stream cannot be read whole, or when a form of the page has no
// resources of its own and so may read the page's.
void drop_removed_mark_resources(const pdf::CosDocument& document, std::span<const pdf::CosObject> removed,
                                 std::span<const pdf::CosObject> kept, pdf::CosDictionary& page_dict) {
  pdf::CosObject* resources_value = page_dict.get_mut("Resources");
  pdf::CosDictionary* resources = resources_value != nullptr ? resources_value->as_dictionary() : nullptr;
  if (resources == nullptr) return;
  const auto written = names_in_streams(document, removed);
  if (!written) return;
  constexpr std::array<std::string_view, 3> categories = {"ExtGState", "Font", "XObject"};
  // What can go is collected first and removed only in the second loop. The early returns in
  // between must leave the resources untouched, and entries can't be taken out of a dictionary
  // while it is being walked.
  std::array<std::vector<std::string>, 3> unused;
  std::optional<std::set<std::string>> still;
  for (std::size_t c = 0; c < categories.size(); ++c) {
    const pdf::CosObject* value = resources->get(categories[c]);
    const pdf::CosDictionary* category = value != nullptr ? value->as_dictionary() : nullptr;
    if (category == nullptr) continue;
    for (const pdf::DictEntry& entry : category->entries()) {
      if (categories[c] == "XObject") {
        pdf::SharedObject form_holder;
        const pdf::CosDictionary* form = pdf::resolve_to_dictionary(document, &entry.value, form_holder);
        // XObject is the last category looked at, so this return also gives up the ExtGState and
        // Font entries already collected. The test covers each form in the category, whether or
        // not a mark placed it.
        if (form != nullptr && pdf::dict_get_name(*form, "Subtype") == "Form" && form->get("Resources") == nullptr) {
          return;
        }
      }
      if (!entry.key.starts_with("VN") || !written->contains(entry.key)) continue;
      // The kept streams are decoded only when the first candidate turns up, and the result then
      // serves the remaining entries. A page whose removed streams named none of its "VN" entries
      // never pays for that reading.
      if (!still) {
        still = names_in_streams(document, kept);
        if (!still) return;
      }
      if (!still->contains(entry.key)) unused[c].push_back(entry.key);
    }
  }
  for (std::size_t c = 0; c < categories.size(); ++c) {
    if (unused[c].empty()) continue;
    // This lookup can't come back empty: keys were collected only where the category was found as
    // a direct dictionary, and nothing has been removed from this category since.
    pdf::CosDictionary* category = resources->get_mut(categories[c])->as_dictionary();
    for (const std::string& key : unused[c]) pdf::dict_remove(*category, key);
    // A category left without entries is taken out as well, so that no empty dictionary stays
    // behind.
    if (category->entries().empty()) pdf::dict_remove(*resources, categories[c]);
  }
}

}  // namespace

// Returns the number of content streams removed, which is not the number of pages. The document is
// changed page by page, so an error leaves the earlier pages already changed; the apply functions
// call this on their working copy for that reason.
std::expected<std::uint64_t, EditError> remove_added_marks(pdf::CosDocument& document,
                                                           std::span<const std::uint64_t> page_indices,
                                                           MarkKind kind) {
  // The pages are listed once; each is read again by id when its turn comes.
  // Restoring a background's backdrop fill reads the page's inherited
  // values as well.
  const bool backdrops = kind == MarkKind::Background;
  // The pages go by the numbers readers give them.
  auto numbered = numbered_page_nodes(document, page_indices);
  if (!numbered) return std::unexpected(std::move(numbered.error()));
  const std::vector<content::PageNode>& nodes = *numbered;
  const std::string_view name = mark_kind_name(kind);
  std::uint64_t removed = 0;
  for (const std::uint64_t index : page_indices) {
    const pdf::CosObjectId page = nodes[index].id;
    // The backdrop fills are put back before the page's Contents is read below, and this happens
    // even on a page where no background stream is then found.
    if (backdrops) {
      if (auto restored = detail::restore_backdrop_fills(document, detail::read_mark_page(document, nodes[index]));
          !restored) {
        return std::unexpected(std::move(restored.error()));
      }
    }
    std::vector<pdf::CosObject> kept, taken;
    for (pdf::CosObject& element : page_contents_elements(document, page)) {
      if (placed_stream_kind(document, element) == name) {
        taken.push_back(std::move(element));
      } else {
        kept.push_back(std::move(element));
      }
    }
    // A page without a mark of this kind is not rewritten, and its wraps stay as they are.
    if (taken.empty()) continue;
    removed += taken.size();

    // The nesting is judged on the kept elements alone, so the indices in the pairs refer to
    // `kept`, as those from wrap_pairs_by_position do.
    const ContentNesting nesting = analyse_content_nesting(document, kept);
    std::vector<WrapPair> pairs;
    if (nesting.kind == NestingKind::Balanced || nesting.kind == NestingKind::NeedsWrap) pairs = nesting.wrap_pairs;
    // A page whose own content closes more than it opens can make the
    // analysis match a wrap's q with the page's Q: wraps that it left
    // unpaired are paired by position, as they were placed.
    for (const WrapPair& pair : wrap_pairs_by_position(document, kept)) {
      // A pair found by position is added only when neither of its indices appears in a pair
      // already held, in either role, so no wrap belongs to two pairs.
      const bool used = std::any_of(pairs.begin(), pairs.end(), [&](const WrapPair& p) {
        return p.opening == pair.opening || p.closing == pair.closing || p.opening == pair.closing ||
               p.closing == pair.opening;
      });
      if (!used) pairs.push_back(pair);
    }
    // Wraps that close the content with nothing placed after them go.
    std::vector<bool> drop(kept.size(), false);
    // Walks from the last element back and stops at the first that is not a closing wrap. For
    // [opening, page, closing] the elements 2 and 0 are dropped, the walk stops at 1 and only the
    // page's own stream stays. With another mark at 3 it stops at once, because that mark still
    // relies on the wrap before it.
    for (std::size_t i = kept.size(); i-- > 0;) {
      // An element already dropped is the opening of a pair handled earlier in this walk, so it
      // does not end the search.
      if (drop[i]) continue;
      const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const WrapPair& p) { return p.closing == i; });
      if (pair == pairs.end()) break;
      drop[i] = true;
      if (pair->opening < drop.size()) drop[pair->opening] = true;
    }
    std::vector<pdf::CosObject> elements;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!drop[i]) elements.push_back(std::move(kept[i]));
    }
    auto owned = detail::owned_page(document, page);
    if (!owned) return std::unexpected(std::move(owned.error()));
    // Must come before the next line, which moves `elements` away: the names still in use are read
    // from exactly the streams that stay.
    drop_removed_mark_resources(document, taken, elements, owned->dict());
    pdf::dict_set(owned->dict(), "Contents", pdf::CosObject::array(std::move(elements)));
    if (auto stored = detail::store_page(document, std::move(*owned)); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  }
  return removed;
}

}  // namespace varnosta::edit

namespace varnosta::edit {

namespace {

constexpr double degrees_to_radians = 0.017453292519943295;
// Resource name and base font for each family. The index is the settings' font family, cut to at
// most 2 where it is used, and family_fonts must keep the same order because its metrics are
// picked with the same index.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> families = {
    {{"VNHelv", "Helvetica"}, {"VNTimes", "Times-Roman"}, {"VNCour", "Courier"}}};
constexpr std::array<fonts::StandardFont, 3> family_fonts = {fonts::helvetica, fonts::times_roman, fonts::courier};

EditError refused(std::string text) { return EditError::with_message(std::move(text)); }

std::string num(double value) { return format_content_number(value); }

// Builds the fill colour operator with each component held between 0 and 1. NaN is replaced first,
// because std::clamp would hand it back unchanged: components of 1.2, NaN and 0.5 come out as 1, 0
// and 0.5.
std::string fill_colour(const Colour& colour) {
  const auto c = [](double v) { return num(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0)); };
  return fmt::format("{} {} {} rg", c(colour[0]), c(colour[1]), c(colour[2]));
}

// Looks for the UTF-8 lead bytes of the Thai block, U+0E00 to U+0E7F: E0 B8 covers its first 64
// code points and E0 B9 the rest. In valid UTF-8 the byte E0 only ever starts a character, so a
// plain byte scan can't match in the middle of another one.
bool has_thai(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xE0 &&
        (static_cast<unsigned char>(text[i + 1]) == 0xB8 || static_cast<unsigned char>(text[i + 1]) == 0xB9)) {
      return true;
    }
  }
  return false;
}

// Declared ahead of their definitions because prepare_thai_fonts and write_mark_line, which come
// first, call them.
pdf::CosDictionary page_fonts(const pdf::CosDocument& document, const detail::MarkPage& page);
void plain_run(std::string& out, std::string_view text, double x, double y);

// The refusal for a text the standard fonts can't draw, if any.
std::optional<EditError> undrawable_text(std::string_view text) {
  // The Thai check covers the whole text and takes precedence; the search for a character outside
  // the standard fonts then goes line by line and reports the first one it finds.
  if (auto message = fonts::check_thai_text(text)) return refused(*message);
  for (const std::string& line : split_mark_lines(text)) {
    if (const auto c = fonts::first_undrawable_char(line)) {
      std::string shown;
      base::append_utf8(shown, *c);
      return refused(fmt::format("the standard fonts can't draw \"{}\" (U+{:04X}); only Western European characters "
                                 "can be added as text for now",
                                 shown, static_cast<std::uint32_t>(*c)));
    }
  }
  return std::nullopt;
}

// The Type 3 fonts of a mark's Thai runs, made once and shared by all its
// pages: the cluster numbering and the fonts by resource name.
struct ThaiFontSet {
  fonts::ShapedFontSet set;
  pdf::CosDictionary fonts;
};

// Shapes each Thai line, gathers the clusters and writes fonts for them into `work`. Without any
// cluster the set stays empty, which mark_line_runs and the apply functions read as "no Thai
// fonts". The lines passed in must cover whatever write_mark_line will later draw, since a cluster
// that is not gathered here gets no glyph in these fonts.
std::expected<ThaiFontSet, EditError> prepare_thai_fonts(pdf::CosDocument& work,
                                                         std::span<const content::PageNode> nodes,
                                                         std::span<const std::uint64_t> pages,
                                                         std::span<const std::string> lines) {
  ThaiFontSet out;
  std::vector<fonts::ShapedCluster> clusters;
  for (const std::string& line : lines) {
    if (!has_thai(line)) continue;
    auto runs = fonts::shape_text_runs(line);
    if (!runs) return std::unexpected(refused(fonts::thai_text_error_message(runs.error().kind, line)));
    for (const fonts::ShapedRun& run : *runs) {
      if (const auto* shaped = std::get_if<std::vector<fonts::ShapedCluster>>(&run)) {
        clusters.insert(clusters.end(), shaped->begin(), shaped->end());
      }
    }
  }
  if (clusters.empty()) return out;
  // No page's own font may share a name with them.
  pdf::CosDictionary in_use;
  for (const std::uint64_t index : pages) {
    if (index >= nodes.size()) continue;
    const pdf::CosDictionary fonts_of_page = page_fonts(work, detail::read_mark_page(work, nodes[index]));
    for (const pdf::DictEntry& e : fonts_of_page.entries()) pdf::dict_set(in_use, e.key, pdf::CosObject::null());
  }
  // Stores an object made by the font writer in the working document and hands back a reference to
  // it, so the pages share the object itself.
  const fonts::PlaceObject place = [&work](pdf::CosObject object) {
    const pdf::CosObjectId id = pdf::add_new_object(work, std::move(object));
    return pdf::CosObject::reference(id.number, id.generation);
  };
  auto set = fonts::write_shaped_glyph_fonts(clusters, &in_use, out.fonts, "VNTh", place);
  if (!set) {
    return std::unexpected(refused(fonts::thai_text_error_message(set.error().failure.kind, set.error().cluster.text)));
  }
  out.set = std::move(*set);
  return out;
}

// The runs of one mark line: Thai runs shaped when the mark has Thai fonts.
std::vector<fonts::ShapedRun> mark_line_runs(const ThaiFontSet& thai, std::string_view line) {
  if (!thai.set.names.empty() && has_thai(line)) {
    if (auto runs = fonts::shape_text_runs(line)) return std::move(*runs);
  }
  return {fonts::PlainRun{std::string(line)}};
}

// Writes one mark line from x: its plain runs with the standard font of
// resource `name`, its Thai runs with the mark's shaped fonts.
void write_mark_line(std::string& out, const ThaiFontSet& thai, fonts::TextFontState& state, std::string_view line,
                     std::string_view name, fonts::StandardFont font, double x, double y, double size) {
  for (const fonts::ShapedRun& run : mark_line_runs(thai, line)) {
    if (const auto* plain = std::get_if<fonts::PlainRun>(&run)) {
      // A shaped run leaves one of the Thai fonts selected, so the standard font has to be chosen
      // again before plain text follows. The caller writes the first Tf itself and starts with a
      // fresh state; the same state is then passed from line to line within one text object. In a
      // line of Latin, Thai and Latin text only the last run gets a new Tf here.
      if (state.shaped) {
        out += fmt::format("/{} {} Tf ", name, num(size));
        state = {};
      }
      plain_run(out, plain->text, x, y);
      // Each run starts where the one before it ended, so x must advance by the width at the same
      // font and size as the text drawn.
      x += fonts::standard_text_width(font, plain->text, size);
    } else {
      x = fonts::write_text_line(thai.set, out, std::get<std::vector<fonts::ShapedCluster>>(run), state, x, y, size, 0,
                                 0);
    }
  }
}

// The values are cloned because the one font set is used again for each page. With no Thai fonts
// the change has no entries.
detail::ResourceChange thai_font_change(const ThaiFontSet& thai) {
  detail::ResourceChange change{"Font", {}};
  for (const pdf::DictEntry& e : thai.fonts.entries()) change.entries.emplace_back(e.key, pdf::clone_object(e.value));
  return change;
}

std::array<double, 6> matrix_numbers(const content::Matrix& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

pdf::ByteBuffer bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// "1 0 0 1 x y Tm (text) Tj\n"
void plain_run(std::string& out, std::string_view text, double x, double y) {
  // Tm sets an absolute position, so a run does not depend on where the previous one left off. The
  // text is encoded as WinAnsi to match the Encoding that standard_font_object declares.
  out += fmt::format("1 0 0 1 {} {} Tm {} Tj\n", num(x), num(y), fonts::pdf_literal_string(fonts::encode_win_ansi(text)));
}

std::expected<std::vector<content::PageNode>, EditError> listed_pages(const pdf::CosDocument& document,
                                                                      std::span<const std::uint64_t> pages) {
  // By the numbers readers give the pages, a page object listed twice
  // refused at its second.
  return numbered_page_nodes(document, pages);
}

// A page's Font resources, resolved and copied; empty when missing.
pdf::CosDictionary page_fonts(const pdf::CosDocument& document, const detail::MarkPage& page) {
  pdf::SharedObject resources_holder, fonts_holder;
  const pdf::CosDictionary* fonts = detail::page_category(document, page, "Font", resources_holder, fonts_holder);
  // The entries are copied because the pointer leads into an object held by the two local holders,
  // which end with this function.
  return fonts != nullptr ? pdf::clone_dict_entries(*fonts) : pdf::CosDictionary{};
}

// These four entries are the ones standard_font_resource_name compares when it decides whether a
// page's font can be used again; a change here needs the same change there, or fonts from earlier
// marks will no longer be recognised.
pdf::CosObject standard_font_object(std::string_view base_font) {
  pdf::CosDictionary font;
  pdf::dict_set(font, "Type", pdf::new_name_object("Font"));
  pdf::dict_set(font, "Subtype", pdf::new_name_object("Type1"));
  pdf::dict_set(font, "BaseFont", pdf::new_name_object(base_font));
  pdf::dict_set(font, "Encoding", pdf::new_name_object("WinAnsiEncoding"));
  return pdf::CosObject::dictionary(std::move(font));
}

// The shrink's cm after the page's opening wrap, tagged as part of the
// header and footer so that their removal takes it too. The page's
// Contents is the array that placing the header wrote.
void insert_shrink_stream(pdf::CosDocument& document, detail::OwnedPage& page, const std::string& text) {
  pdf::CosObject* contents = page.dict().get_mut("Contents");
  pdf::CosArray* elements = contents != nullptr ? contents->as_array() : nullptr;
  // Without a Contents array or a wrap in it the function returns with nothing inserted and
  // reports no error, so it relies on the caller having placed the header with enclosing asked
  // for.
  if (elements == nullptr) return;
  const auto wrap = std::find_if(elements->begin(), elements->end(), [&](const pdf::CosObject& element) {
    return placed_stream_kind(document, element) == "Wrap";
  });
  if (wrap == elements->end()) return;
  const pdf::CosObjectId id = pdf::add_new_object(
      document, pdf::CosObject::stream(pdf::new_flate_stream(placed_stream_dictionary("HeaderFooter"), bytes_of(text))));
  // Contents then runs opening wrap, shrink, page content, closing wrap, header. The scaling
  // therefore ends with the wrap, and the header itself is drawn at full size.
  elements->insert(wrap + 1, pdf::CosObject::reference(id.number, id.generation));
}

// Installs the page's resources and places its content on one copy of the
// page object, which is stored once.
std::expected<void, EditError> mark_page(pdf::CosDocument& document, const detail::MarkPage& page,
                                         detail::ResourceShare& share, std::span<detail::ResourceChange> changes,
                                         std::string_view kind, const std::string& content, bool behind,
                                         detail::PlaceAids aids) {
  // A failure in either step below returns before store_page, so a half-changed page object is
  // never stored. The `false` after `behind` is the argument with which apply_header_footer asks
  // for the page's content to be enclosed; the marks placed here don't need that.
  auto owned = detail::owned_page(document, page.id);
  if (!owned) return std::unexpected(std::move(owned.error()));
  if (auto installed = detail::install_resources(document, *owned, page.inherited_resources, &share, changes);
      !installed) {
    return std::unexpected(installed.error());
  }
  if (auto placed = detail::place_content(document, *owned, kind, bytes_of(content), behind, false, nullptr, aids);
      !placed) {
    return std::unexpected(placed.error());
  }
  return detail::store_page(document, std::move(*owned));
}

}  // namespace

// Fits the picture into the box with its proportions kept, then applies the user's scale, the
// rotation and the offset. It writes no q or Q, so the matrices stay in force until the caller's
// closing Q. The name after the slash must match the XObject entry that the callers add from the
// same object number.
std::string picture_placement_content(const PlacedPicture& picture, double box_width, double box_height, double scale,
                                      double rotation, double offset_x, double offset_y) {
  // The lower bound keeps the divisions below from dividing by zero.
  const double pw = std::max(picture.width, 0.01);
  const double ph = std::max(picture.height, 0.01);
  const double fx = box_width / pw;
  const double fy = box_height / ph;
  // The smaller ratio makes the whole picture fit: 200 by 100 in a box of 600 by 800 gives 3 and
  // 8, so the fit is 3 and the size 600 by 300. If one ratio is NaN, the other decides.
  const double fit = std::isnan(fx) ? fy : std::isnan(fy) ? fx : std::min(fx, fy);
  // A scale that is zero, negative or not finite counts as 1.
  const double s = fit * (std::isfinite(scale) && scale > 0 ? scale : 1.0);
  const double w = pw * s;
  const double h = ph * s;
  // An image is painted into the unit square, so its matrix carries the full size; a form draws in
  // its own units and takes only the factor. For the 200 by 100 picture above that is 600 and 300
  // against 3 and 3. Both are moved back by half the size, so that the rotation turns the picture
  // about its centre.
  const std::string inner = picture.raster ? fmt::format("{} 0 0 {} {} {} cm", num(w), num(h), num(-w / 2), num(-h / 2))
                                           : fmt::format("{} 0 0 {} {} {} cm", num(s), num(s), num(-w / 2), num(-h / 2));
  const double c = std::cos(rotation * degrees_to_radians);
  const double sn = std::sin(rotation * degrees_to_radians);
  // The cm written last acts first on what is drawn: the picture is scaled and centred, then
  // rotated, then moved to the middle of the box. The offset thus runs along the box's own axes,
  // whatever the rotation.
  return fmt::format("{} {} {} {} {} {} cm\n{}\n/VNPic{} Do\n", num(c), num(sn), num(-sn), num(c),
                     num(box_width * 0.5 + offset_x), num(box_height * 0.5 + offset_y), inner, picture.object.number);
}

// Draws either the picture or the text, centred on each page; with a picture set, the text and its
// font size are not drawn. Settings are checked before anything is removed or placed, and an error
// at any point leaves `document` as it was, because the edits go into `work`.
std::expected<void, EditError> apply_watermark(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                               const WatermarkSettings& settings, bool replace,
                                               const PlacedNestings* known) {
  pdf::CosDocument work = document;
  auto nodes = listed_pages(work, pages);
  if (!nodes) return std::unexpected(nodes.error());
  const std::string text(base::trim_white_space(settings.text));
  if (text.empty() && !settings.picture) return std::unexpected(refused("type the watermark text first"));
  if (!settings.picture) {
    if (auto bad = undrawable_text(text)) return std::unexpected(std::move(*bad));
  }
  // A font size of 0 is allowed and means that the size is worked out from the page.
  const bool size_ok = settings.font_size == 0 || (std::isfinite(settings.font_size) && settings.font_size > 0);
  if (!std::isfinite(settings.opacity) || !std::isfinite(settings.rotation) || !size_ok ||
      !std::isfinite(settings.offset_x) || !std::isfinite(settings.offset_y)) {
    return std::unexpected(refused("invalid watermark settings"));
  }
  // Placing on top reads each page's nesting once and refuses a page
  // nested too deeply; the call then leaves the document as it was.
  if (replace) {
    if (auto removed = remove_added_marks(work, pages, MarkKind::Watermark); !removed) {
      return std::unexpected(removed.error());
    }
  }
  const std::vector<std::string> lines = split_mark_lines(text);
  ThaiFontSet thai;
  if (!settings.picture) {
    auto prepared = prepare_thai_fonts(work, *nodes, pages, lines);
    if (!prepared) return std::unexpected(prepared.error());
    thai = std::move(*prepared);
  }
  // With no pages selected the call succeeds after the checks and leaves the caller's document
  // alone.
  if (pages.empty()) return {};
  const double opacity = std::clamp(settings.opacity, 0.0, 1.0);
  // The opacity in whole percent becomes part of the graphics state's name, so 0.3 is written as
  // /VNGS30. The content has to use the name under which the state from standard_font_changes is
  // installed.
  const auto percent = static_cast<std::int64_t>(std::round(opacity * 100));
  const double c = std::cos(settings.rotation * degrees_to_radians);
  const double sn = std::sin(settings.rotation * degrees_to_radians);
  const double widest = settings.picture ? 0 : widest_shaped_line(lines);

  // A watermark on top of pages whose nesting no earlier placement left
  // reads it on a few threads, ahead of the placements.
  std::optional<detail::NestingsAhead> ahead;
  if (known == nullptr && !settings.behind) {
    std::vector<pdf::CosObjectId> page_ids;
    for (const std::uint64_t index : pages) page_ids.push_back((*nodes)[index].id);
    // Made after the earlier watermarks have been removed, so the nesting is read from pages as
    // the placement will find them.
    ahead.emplace(work, page_ids);
  }
  detail::ResourceShare share;
  // The count runs over the whole selection before the first page is marked, so that
  // install_resources works from a complete tally.
  for (const std::uint64_t index : pages) share.count(work, detail::read_mark_page(work, (*nodes)[index]));
  // Pages of a size take the same content.
  pdf::FlateStreamMaker streams;
  for (const std::uint64_t index : pages) {
    const detail::MarkPage page = detail::read_mark_page(work, (*nodes)[index]);
    const auto [w, h] = detail::display_size(work, page);
    std::string out = artifact_prefix(MarkKind::Watermark, "Watermark", matrix_numbers(detail::display_matrix(work, page)));
    std::vector<detail::ResourceChange> changes = detail::standard_font_changes(std::nullopt, true, opacity);
    if (settings.picture) {
      out += fmt::format("/VNGS{} gs\n", percent);
      out += picture_placement_content(*settings.picture, w, h, settings.picture_scale, settings.rotation,
                                       settings.offset_x, settings.offset_y);
      const pdf::CosObjectId id = settings.picture->object;
      changes.push_back({"XObject", {{fmt::format("VNPic{}", id.number), pdf::CosObject::reference(id.number, id.generation)}}});
    } else {
      // The automatic size makes the widest line half as long as the page's diagonal, kept between
      // 6 and 300. `widest` serves as the width at size 1: a page of 600 by 800 has a diagonal of
      // 1000, so a width of 5 gives 500 / 5 = 100. The bound of 0.01 avoids a division by zero.
      const double size = settings.font_size > 0
                              ? settings.font_size
                              : std::clamp(std::sqrt(w * w + h * h) * 0.5 / std::max(widest, 0.01), 6.0, 300.0);
      out += fmt::format("/VNGS{} gs\n{} {} {} {} {} {} cm\nBT\n/VNHelv {} Tf\n{}\n", percent, num(c), num(sn), num(-sn),
                         num(c), num(w * 0.5 + settings.offset_x), num(h * 0.5 + settings.offset_y), num(size),
                         fill_colour(settings.colour));
      const double lh = size * 1.15;
      const auto n = static_cast<double>(lines.size());
      fonts::TextFontState state;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Spreads the baselines evenly about the centre and lowers them by 0.35 of the size, so
        // that the letters and not their baselines sit in the middle. With size 100 and two lines,
        // lh is 115 and the baselines lie at 22.5 and -92.5.
        const double y = (n - 1) * lh * 0.5 - static_cast<double>(i) * lh - size * 0.35;
        write_mark_line(out, thai, state, lines[i], "VNHelv", fonts::helvetica, -measure_shaped_text(lines[i], size) / 2,
                        y, size);
      }
      out += "ET\n";
      if (!thai.fonts.empty()) {
        detail::ResourceChange added = thai_font_change(thai);
        // The Thai fonts join an existing change for the Font category when there is one, so the
        // category is not listed twice.
        const auto fonts_change = std::find_if(changes.begin(), changes.end(),
                                               [](const detail::ResourceChange& c) { return c.category == "Font"; });
        if (fonts_change == changes.end()) {
          changes.push_back(std::move(added));
        } else {
          for (auto& entry : added.entries) fonts_change->entries.push_back(std::move(entry));
        }
      }
    }
    // Ends the marked content and restores the graphics state opened by the artifact prefix, so
    // the rotation, colour and opacity don't reach what follows.
    out += "EMC\nQ\n";
    if (auto marked = mark_page(work, page, share, changes, "Watermark", out, settings.behind,
                                {known, nullptr, &streams, ahead ? &*ahead : nullptr});
        !marked) {
      return std::unexpected(marked.error());
    }
  }
  document = std::move(work);
  return {};
}

// Paints a picture or a filled rectangle of the page's display size behind the page's content;
// with a picture set, the colour is not painted. The work is done on a copy, so an error leaves
// `document` unchanged.
std::expected<void, EditError> apply_background(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                                const BackgroundSettings& settings, bool replace) {
  pdf::CosDocument work = document;
  auto nodes = listed_pages(work, pages);
  if (!nodes) return std::unexpected(nodes.error());
  if (replace) {
    if (auto removed = remove_added_marks(work, pages, MarkKind::Background); !removed) {
      return std::unexpected(removed.error());
    }
  }
  // An opacity that is not finite counts as fully opaque here, while apply_watermark refuses it.
  const double opacity = std::isfinite(settings.opacity) ? std::clamp(settings.opacity, 0.0, 1.0) : 1.0;
  const auto percent = static_cast<std::int64_t>(std::round(opacity * 100));
  if (pages.empty()) return {};
  detail::ResourceShare share;
  for (const std::uint64_t index : pages) share.count(work, detail::read_mark_page(work, (*nodes)[index]));
  // Pages of a size take the same content.
  pdf::FlateStreamMaker streams;
  for (const std::uint64_t index : pages) {
    detail::MarkPage page = detail::read_mark_page(work, (*nodes)[index]);
    if (settings.neutralise_backdrop) {
      auto neutralised = detail::neutralise_backdrop_fill(work, page);
      if (!neutralised) return std::unexpected(std::move(neutralised.error()));
      // Once the backdrop fill has been neutralised, the page read earlier is out of date and is
      // read again before its size, matrix and resources are used.
      if (*neutralised) page = detail::read_mark_page(work, (*nodes)[index]);
    }
    const auto [w, h] = detail::display_size(work, page);
    std::string out =
        artifact_prefix(MarkKind::Background, "Background", matrix_numbers(detail::display_matrix(work, page)));
    std::vector<detail::ResourceChange> changes = detail::standard_font_changes(std::nullopt, true, opacity);
    if (settings.picture) {
      out += fmt::format("/VNGS{} gs\n", percent);
      out += picture_placement_content(*settings.picture, w, h, settings.picture_scale, 0, settings.offset_x,
                                       settings.offset_y);
      const pdf::CosObjectId id = settings.picture->object;
      changes.push_back(
          {"XObject", {{fmt::format("VNPic{}", id.number), pdf::CosObject::reference(id.number, id.generation)}}});
    } else {
      out += fmt::format("/VNGS{} gs\n{}\n0 0 {} {} re f\n", percent, fill_colour(settings.colour), num(w), num(h));
    }
    out += "EMC\nQ\n";
    if (auto marked = mark_page(work, page, share, changes, "Background", out, true, {nullptr, nullptr, &streams});
        !marked) {
      return std::unexpected(marked.error());
    }
  }
  document = std::move(work);
  return {};
}

// Reads the start number from the first complete Bates tag in the texts. The inside of the tag is
// split at '#', and the third piece is the number: "<<Bates Number#6#100>>" gives 100. A tag whose
// number is missing, malformed or too large gives 1, and later texts are then not looked at.
// Without a complete tag the result is empty.
std::optional<std::uint64_t> bates_start_number(std::span<const std::string> texts) {
  for (const std::string& text : texts) {
    const std::size_t open = text.find("<<Bates Number");
    if (open == std::string::npos) continue;
    const std::size_t close = text.find(">>", open);
    if (close == std::string::npos) continue;
    const std::string_view inner = std::string_view(text).substr(open + 2, close - open - 2);
    std::size_t field = 0, from = 0;
    std::string_view start;
    bool found = false;
    // The bound includes inner.size(), so a tag that ends in '#' still gives one last empty piece,
    // which the check below turns into 1.
    while (from <= inner.size()) {
      const std::size_t hash = inner.find('#', from);
      const std::string_view piece = inner.substr(from, hash == std::string_view::npos ? inner.npos : hash - from);
      if (field == 2) {
        start = piece;
        found = true;
        break;
      }
      if (hash == std::string_view::npos) break;
      from = hash + 1;
      ++field;
    }
    // std::from_chars accepts no leading plus sign, so a single one is taken off first.
    if (found && start.starts_with('+')) start.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), value);
    // Requiring that parsing stops exactly at the end refuses trailing characters: "12a" gives 1
    // and not 12.
    if (!found || start.empty() || ec != std::errc() || end != start.data() + start.size()) return 1;
    return value;
  }
  return std::nullopt;
}

// Chooses a name under which the family's font can be used on this page: the plain name if it is
// free or already holds the same font, otherwise the name with a number added. If VNHelv names
// some other font on the page, the result is VNHelv_1, provided that one is free or matches.
std::string standard_font_resource_name(const pdf::CosDocument& document, const pdf::CosDictionary& fonts,
                                        std::uint8_t family) {
  const auto [name, base_font] = families[std::min<std::size_t>(family, 2)];
  const auto usable = [&](const std::string& candidate) {
    const pdf::CosObject* value = fonts.get(candidate);
    if (value == nullptr) return true;
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
    return dict != nullptr && pdf::dict_get_name(*dict, "Type") == "Font" &&
           pdf::dict_get_name(*dict, "Subtype") == "Type1" && pdf::dict_get_name(*dict, "BaseFont") == base_font &&
           pdf::dict_get_name(*dict, "Encoding") == "WinAnsiEncoding";
  };
  if (usable(std::string(name))) return std::string(name);
  const std::size_t count = fonts.entries().size();
  // Tries one more name than there are entries. As these names all differ, at least one must be
  // free, so the loop is sure to return and the line after it only completes the function.
  for (std::size_t i = 1; i <= count + 1; ++i) {
    std::string candidate = fmt::format("{}_{}", name, i);
    if (usable(candidate)) return candidate;
  }
  return fmt::format("{}_{}", name, count + 2);
}

// Writes up to six texts on each selected page, three at the top and three at the bottom. An error
// leaves `document` unchanged and `left` empty, because both are filled only after the last page.
std::expected<void, EditError> apply_header_footer(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                                   const HeaderFooterSettings& settings, bool replace,
                                                   const MarkDate& date, PlacedNestings* left) {
  if (left != nullptr) *left = {};
  pdf::CosDocument work = document;
  auto nodes = listed_pages(work, pages);
  if (!nodes) return std::unexpected(nodes.error());
  const std::array<std::string, 6> texts = {settings.header[0], settings.header[1], settings.header[2],
                                            settings.footer[0], settings.footer[1], settings.footer[2]};
  if (std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return base::is_blank(t); })) {
    return std::unexpected(refused("type the header or footer text first"));
  }
  for (const std::string& text : texts) {
    if (auto bad = undrawable_text(text)) return std::unexpected(std::move(*bad));
  }
  const double size = settings.font_size;
  const auto margin_ok = [](double m) { return m == 0 || (std::isfinite(m) && m > 0); };
  if (!(std::isfinite(size) && size > 0 && size <= 200) || !margin_ok(settings.header_margin) ||
      !margin_ok(settings.footer_margin) || !margin_ok(settings.left_margin) || !margin_ok(settings.right_margin)) {
    return std::unexpected(refused("invalid font size or margins"));
  }
  // n counts the selected pages and m is the distance from the first number to the last. The max
  // keeps m at 0 for an empty selection, where n - 1 would wrap around.
  const std::uint64_t n = pages.size();
  const std::uint64_t m = std::max<std::uint64_t>(n, 1) - 1;
  // Ensures that the casts to 32 bits below lose nothing. A start of 4294967295 is accepted for
  // one page and refused for two.
  if (settings.first_page_number + m > 4294967295ULL) {
    return std::unexpected(refused(fmt::format(
        "the header start number {} leaves no room for {} pages (page numbers stop at 4294967295)",
        settings.first_page_number, n)));
  }
  const std::uint64_t bates = bates_start_number(texts).value_or(1);
  // Written as a subtraction because bates + m could itself overflow and slip past the test.
  if (bates > std::numeric_limits<std::uint64_t>::max() - m) {
    return std::unexpected(refused(fmt::format(
        "the Bates start number {} leaves no room for {} pages (Bates numbers stop at 18446744073709551615)", bates,
        n)));
  }
  // Holds one entry for each selected page, in the same order as `pages`. Working them out here
  // means a page too small for its margins is refused before anything is removed or placed.
  std::vector<std::optional<content::Matrix>> shrinks;
  for (const std::uint64_t index : pages) {
    const detail::MarkPage page = detail::read_mark_page(work, (*nodes)[index]);
    const content::PageEntry entry{pdf::clone_dict_entries(page.geometry), page.id};
    auto shrink = shrink_page_for_margins(settings, work, std::span(&entry, 1), 0);
    if (!shrink) return std::unexpected(shrink.error());
    shrinks.push_back(*shrink);
  }
  // As for the watermark, placing the header reads each page's nesting once.
  if (replace) {
    if (auto removed = remove_added_marks(work, pages, MarkKind::HeaderFooter); !removed) {
      return std::unexpected(removed.error());
    }
  }
  if (pages.empty()) return {};
  // Each page's nesting is read on a few threads while the fonts are made
  // and the placements go on, page after page.
  std::vector<pdf::CosObjectId> page_ids;
  for (const std::uint64_t index : pages) page_ids.push_back((*nodes)[index].id);
  detail::NestingsAhead ahead(work, page_ids);

  const std::uint8_t family = std::min<std::uint8_t>(settings.font_family, 2);
  const fonts::StandardFont font = family_fonts[family];
  // The page count given to the texts is that of the whole document, not of the selection.
  const std::uint64_t page_count = nodes->size();
  // The Thai fonts of every line any selected page shows, made once.
  ThaiFontSet thai;
  if (std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return has_thai(t); })) {
    std::vector<std::string> all_lines;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const auto number = static_cast<std::uint32_t>(settings.first_page_number + i);
      for (const std::string& text : texts) {
        if (!has_thai(text)) continue;
        // The texts are filled in with the same arguments as in the placing loop below. The two
        // calls must stay in step, or a line could be drawn whose clusters were never gathered for
        // the fonts. Lines that repeat from page to page are kept once.
        for (std::string& line : split_mark_lines(mark_text_for_page(text, number, page_count, bates + i, date))) {
          if (std::find(all_lines.begin(), all_lines.end(), line) == all_lines.end()) all_lines.push_back(std::move(line));
        }
      }
    }
    auto prepared = prepare_thai_fonts(work, *nodes, pages, all_lines);
    if (!prepared) return std::unexpected(prepared.error());
    thai = std::move(*prepared);
  }
  detail::ResourceShare share;
  for (const std::uint64_t index : pages) share.count(work, detail::read_mark_page(work, (*nodes)[index]));
  PlacedNestings recorded;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const detail::MarkPage page = detail::read_mark_page(work, (*nodes)[pages[i]]);
    const auto [w, h] = detail::display_size(work, page);
    const auto number = static_cast<std::uint32_t>(settings.first_page_number + i);
    const std::uint64_t bates_number = bates + i;
    const pdf::CosDictionary fonts_dict = page_fonts(work, page);
    const std::string name = standard_font_resource_name(work, fonts_dict, family);
    std::string body = fmt::format("BT\n/{} {} Tf\n{}\n", name, num(size), fill_colour(settings.colour));
    std::string underlines;
    fonts::TextFontState state;
    for (std::size_t slot = 0; slot < texts.size(); ++slot) {
      if (base::is_blank(texts[slot])) continue;
      const std::vector<std::string> lines =
          split_mark_lines(mark_text_for_page(texts[slot], number, page_count, bates_number, date));
      const auto count = static_cast<double>(lines.size());
      for (std::size_t j = 0; j < lines.size(); ++j) {
        // Thai lines measure by their shaped advances, as comments' do.
        const double width = annot::comment_text_width(lines[j], font, size);
        const double x = slot % 3 == 0   ? settings.left_margin
                         : slot % 3 == 1 ? (w - width) * 0.5
                                         : w - settings.right_margin - width;
        const auto row = static_cast<double>(j);
        // The header grows downward from the top margin and the footer upward, so that its last
        // line sits on the bottom margin. With a height of 800, margins of 20, size 10 and two
        // lines, the baselines are 772 and 760 above, 32 and 20 below.
        const double y = slot < 3 ? h - settings.header_margin - 0.8 * size - row * 1.2 * size
                                  : (count - 1 - row) * 1.2 * size + settings.footer_margin;
        write_mark_line(body, thai, state, lines[j], name, font, x, y, size);
        if (settings.underline) {
          // Rectangles can't be painted inside a text object, so the underlines are gathered here
          // and written after ET. Their thickness never falls below 0.4: size 10 gives 0.6, while
          // size 5 would give 0.3 and gets 0.4.
          underlines += fmt::format("{} {} {} {} re f\n", num(x), num(y - 0.15 * size), num(width),
                                    num(std::max(0.06 * size, 0.4)));
        }
      }
    }
    body += "ET\n";
    if (!underlines.empty()) body += fill_colour(settings.colour) + "\n" + underlines;
    const std::string out = artifact_prefix(MarkKind::HeaderFooter, "Header",
                                            matrix_numbers(detail::display_matrix(work, page))) +
                            body + "EMC\nQ\n";
    auto owned = detail::owned_page(work, page.id);
    if (!owned) return std::unexpected(std::move(owned.error()));
    // The page's resources are touched only when something has to be added; a matching font from
    // an earlier mark is used as it is.
    if (fonts_dict.get(name) == nullptr || !thai.fonts.empty()) {
      std::vector<detail::ResourceChange> changes = {thai_font_change(thai)};
      if (fonts_dict.get(name) == nullptr) {
        changes.front().entries.emplace(changes.front().entries.begin(), name,
                                        standard_font_object(families[family].second));
      }
      if (auto installed = detail::install_resources(work, *owned, page.inherited_resources, &share, changes);
          !installed) {
        return std::unexpected(installed.error());
      }
    }
    // With a shrink the page's own content is always enclosed, so that the
    // shrink's cm has an opening wrap to follow. The nesting left is
    // recorded where nothing is put in after the placing.
    const detail::PlaceAids aids{nullptr, left != nullptr && !shrinks[i] ? &recorded : nullptr,
                                 nullptr, &ahead};
    if (auto placed = detail::place_content(work, *owned, "HeaderFooter", bytes_of(out), false, shrinks[i].has_value(),
                                            nullptr, aids);
        !placed) {
      return std::unexpected(placed.error());
    }
    if (const auto& s = shrinks[i]) {
      std::string text;
      for (const double v : matrix_numbers(*s)) {
        if (!text.empty()) text += ' ';
        // Negative zero compares equal to 0 and is replaced, so it is not written with a minus
        // sign.
        text += pdf::format_real(v == 0 ? 0.0 : v);
      }
      text += " cm\n";
      // Has to follow place_content, which puts in the wrap this looks for, and come before
      // store_page, so that the stored page already holds the shrink.
      insert_shrink_stream(work, *owned, text);
    }
    if (auto stored = detail::store_page(work, std::move(*owned)); !stored) return std::unexpected(stored.error());
  }
  document = std::move(work);
  // Handed over only after the document itself has been replaced, so the recorded nestings
  // describe the pages the caller now holds.
  if (left != nullptr) *left = std::move(recorded);
  return {};
}

}  // namespace varnosta::edit
