/*
 * Reads a page's text at three levels, as runs, lines and paragraphs, and prints each as JSON
 * lines, besides plain text for whole documents and the writing direction of a font. Runs are
 * interpreted here from the page's joined content and resources, while lines come ready from the
 * edit library and paragraphs are grouped from those lines. The commands take the document const
 * and return their output as a string. An error at any step ends the command with its message, and
 * the output gathered so far is dropped.
 */
#include "edit_commands.hpp"

#include "content/pages.hpp"
#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "edit/text_encoding.hpp"
#include "edit/text_interpreter.hpp"
#include "fonts/pdf_font.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace varnosta::edit_tool {

namespace {

using nlohmann::json;

// Infinity and NaN have no JSON form and are printed as null.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json box(const edit::Box& b) { return json::array({number(b[0]), number(b[1]), number(b[2]), number(b[3])}); }

// Invalid UTF-8 is replaced instead of throwing, since extracted text may hold any bytes. The
// callers add the newline themselves.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Turns a page number from 1 into an index from 0. Page 0 is refused first because subtracting
// from it would wrap around; a page past the end is left for the calls that use the index.
std::expected<std::uint64_t, std::string> page_index(std::uint64_t page) {
  if (page == 0) return std::unexpected(std::string("page 0 does not exist"));
  return page - 1;
}

json words(const std::vector<edit::Box>& boxes) {
  json out = json::array();
  for (const auto& b : boxes) out.push_back(box(b));
  return out;
}

}  // namespace

// Follows the page's content from its dictionary to text runs: the content parts are read and
// joined, parsed into operations, then interpreted with the page's resources and a fresh graphics
// state.
std::expected<std::string, std::string> runs_json(const pdf::CosDocument& document, std::uint64_t page) {
  const auto index = page_index(page);
  if (!index) return std::unexpected(index.error());
  auto entry = edit::page_for_edit(document, *index);
  if (!entry) return std::unexpected(entry.error().text());
  auto parts = edit::read_page_content(document, entry->dictionary);
  if (!parts) return std::unexpected(parts.error().text());
  const auto joined = edit::read_content_parts(*parts);
  // The ends of the parts go along with the joined bytes, so the parser still knows where one
  // content part stops and the next begins.
  const auto parsed = content::parse_content(joined.bytes, joined.part_ends);
  // The resolved dictionaries are used through raw pointers, so the holders passed with them are
  // kept in scope until the interpreter has finished.
  pdf::SharedObject holder, properties_holder;
  const pdf::CosDictionary empty;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, entry->dictionary.get("Resources"), holder);
  // A page without a Resources dictionary is read with an empty one. This has to come before the
  // Properties lookup, which goes through the pointer, and the interpreter takes the resources by
  // reference.
  if (resources == nullptr) resources = &empty;
  const pdf::CosDictionary* properties =
      pdf::resolve_to_dictionary(document, resources->get("Properties"), properties_holder);
  if (properties == nullptr) properties = &empty;
  // The font cache and the state are made anew for each call, so nothing carries over from one
  // page to another.
  edit::FontCache fonts;
  edit::TextInterpreterState state = edit::default_graphics_state();
  auto runs = edit::interpret_page_text(document, parsed.operations, *resources, fonts, state, nullptr, properties);
  if (!runs) return std::unexpected(runs.error().text());
  std::string out;
  for (const auto& r : *runs) {
    json j;
    j["text"] = r.text;
    j["font"] = r.font_resource;
    j["base_font"] = r.font_base_name;
    j["size"] = number(r.font_size);
    j["operation"] = r.operation;
    j["further"] = r.further_operations;
    j["codes"] = r.code_count;
    j["box"] = box(r.page_box);
    j["words"] = words(r.word_boxes);
    j["baseline"] = json::array({number(r.baseline[1]), number(r.baseline[0]), number(r.baseline[2]),
                                 number(r.baseline[3])});
    j["render_mode"] = r.state->render_mode;
    j["actual_text"] = r.flags.has_actual_text;
    j["all_codes_mapped"] = r.flags.all_codes_mapped;
    out += dump(j) + "\n";
  }
  return out;
}

std::expected<std::string, std::string> lines_json(const pdf::CosDocument& document, std::uint64_t page) {
  const auto index = page_index(page);
  if (!index) return std::unexpected(index.error());
  auto lines = edit::page_text_blocks(document, *index);
  if (!lines) return std::unexpected(lines.error().text());
  std::string out;
  for (const auto& l : *lines) {
    json j;
    j["text"] = l.text;
    j["font"] = l.font_resource;
    j["base_font"] = l.font_base_name;
    j["size"] = number(l.font_size);
    j["operations"] = l.operations;
    j["box"] = box(l.page_box);
    j["words"] = words(l.word_boxes);
    j["start"] = json::array({number(l.start_x), number(l.start_y)});
    j["content_part"] = l.content_part;
    j["colour"] = json::array({l.fill_colour[0], l.fill_colour[1], l.fill_colour[2]});
    // The key is present only when the line has an encoding error, so a reader must test for it
    // and not expect a null.
    if (l.font_encoding_error) j["encoding_error"] = *l.font_encoding_error;
    out += dump(j) + "\n";
  }
  return out;
}

std::expected<std::string, std::string> paragraphs_json(const pdf::CosDocument& document, std::uint64_t page) {
  const auto index = page_index(page);
  if (!index) return std::unexpected(index.error());
  auto lines = edit::page_text_blocks(document, *index);
  if (!lines) return std::unexpected(lines.error().text());
  // Paragraphs are built from the same lines that lines_json prints, so a difference in the lines
  // shows up here too.
  const auto paragraphs = edit::group_text_runs(*lines, true);
  std::string out;
  for (const auto& p : paragraphs) {
    json j;
    j["text"] = p.text;
    j["flowing_text"] = p.flowing_text;
    j["reflowed_text"] = p.reflowed_text;
    j["rows"] = p.rows;
    j["box"] = box(p.page_box);
    j["size"] = number(p.font_size);
    j["base_font"] = p.font_base_name;
    j["direction"] = number(p.direction);
    out += dump(j) + "\n";
  }
  return out;
}

std::expected<std::string, std::string> document_text(const pdf::CosDocument& document,
                                                       std::optional<std::pair<std::uint64_t, std::uint64_t>> pages) {
  // The count serves both as the default end and as the limit of a given range.
  const std::uint64_t count = content::list_page_ids(document).size();
  std::uint64_t first = 1, last = count;
  if (pages) {
    // The range is clamped, not refused: 0 to 9 in a four-page document reads pages 1 to 4. A
    // range of 5 to 9 there becomes 5 to 4, so the loop doesn't run and the result is empty text.
    first = std::max<std::uint64_t>(pages->first, 1);
    last = std::min(pages->second, count);
  }
  std::string out;
  for (std::uint64_t page = first; page <= last; ++page) {
    auto paragraphs = edit::regroup_page_text(document, page - 1);
    if (!paragraphs) return std::unexpected(paragraphs.error().text());
    for (std::size_t i = 0; i < paragraphs->size(); ++i) {
      // Each paragraph ends its own line, and this extra newline before all but the first makes
      // the blank line between them. Two paragraphs A and B give A, newline, newline, B, newline,
      // form feed.
      if (i > 0) out += "\n";
      out += (*paragraphs)[i].reflowed_text;
      out += "\n";
    }
    // Added for a page without paragraphs as well, so the form feeds still count the pages.
    out += "\f";
  }
  return out;
}

std::expected<std::string, std::string> font_encoding(const pdf::CosDocument& document, std::uint64_t page,
                                                      const std::string& font_name) {
  const auto index = page_index(page);
  if (!index) return std::unexpected(index.error());
  auto entry = edit::page_for_edit(document, *index);
  if (!entry) return std::unexpected(entry.error().text());
  pdf::SharedObject holder, fonts_holder, font_holder;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, entry->dictionary.get("Resources"), holder);
  // Each lookup passes a null on to the next, so a missing Resources, a missing Font dictionary
  // and an unknown name all end in the same message below.
  const pdf::CosDictionary* fonts =
      resources ? pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder) : nullptr;
  const pdf::CosDictionary* font =
      fonts ? pdf::resolve_to_dictionary(document, fonts->get(font_name), font_holder) : nullptr;
  if (font == nullptr) return std::unexpected(fmt::format("the page has no font {}", font_name));
  auto vertical = edit::read_text_encoding(document, *font);
  if (!vertical) return std::unexpected(vertical.error().text());
  // The result holds a bool inside an expected: the test above asks whether reading worked, and
  // the dereference here gives the answer.
  return std::string(*vertical ? "vertical\n" : "horizontal\n");
}

}  // namespace varnosta::edit_tool
