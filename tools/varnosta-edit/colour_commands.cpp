/*
 * Converts the colours of chosen pages and saves the result, or reads one page's text and image
 * records out as JSON lines. The conversion works in place on the caller's document and writes the
 * file only when the returned counts show that something was rewritten. The extraction takes the
 * document const and writes no file. Both pass library errors on as plain strings and build their
 * output through the same small JSON helpers.
 */
#include "colour_commands.hpp"
#include "mark_commands.hpp"

#include "content/pages.hpp"
#include "edit/convert_colours.hpp"
#include "edit/page_object_records.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <numeric>

namespace varnosta::edit_tool {

namespace {

using nlohmann::json;

// JSON has no form for infinity or NaN, so such a value becomes null and the line stays parseable.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json rect(const content::Rect& r) { return json::array({number(r.x0), number(r.y0), number(r.x1), number(r.y1)}); }
// An indent of -1 keeps the object on one line, which the one-object-a-line output depends on. The
// replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw on text
// taken from a damaged file.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

std::expected<std::string, std::string> convert_colours_command(pdf::CosDocument& document,
                                                                const std::optional<std::vector<std::uint64_t>>& pages,
                                                                const edit::ColourConversionOptions& options,
                                                                const std::string& out_path) {
  std::vector<std::uint64_t> chosen;
  if (pages) {
    chosen = *pages;
  } else {
    // No list means every page: a three-page document gives 0, 1, 2. A list that is present but
    // empty stays empty and chooses nothing.
    chosen.resize(content::list_page_ids(document).size());
    std::iota(chosen.begin(), chosen.end(), std::uint64_t{0});
  }
  auto counts = edit::convert_page_colours(document, chosen, options);
  if (!counts) return std::unexpected(counts.error().text());
  const json out = {{"operators", counts->operators_rewritten},
                    {"images", counts->images_converted},
                    {"unconverted", counts->images_left_unconverted},
                    {"pages", counts->pages_changed}};
  // Only rewritten operators and converted images count as work done. Images left unconverted
  // don't prevent the refusal, so the counts go straight to stdout here: the returned error has
  // room for the message alone.
  if (counts->operators_rewritten == 0 && counts->images_converted == 0) {
    std::fputs(dump(out).c_str(), stdout);
    return std::unexpected(std::string(edit::nothing_to_convert_message));
  }
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  return dump(out);
}

std::expected<std::string, std::string> extract_records_json(const pdf::CosDocument& document, std::uint64_t page) {
  // Page 0 must be refused before the subtraction below, as the unsigned value would wrap to a
  // huge index.
  if (page == 0) return std::unexpected(std::string("page 0 does not exist"));
  auto records = edit::extract_page_records(document, page - 1);
  if (!records) return std::unexpected(records.error().text());
  std::string out;
  for (const edit::TextLine& line : records->text) {
    out += dump({{"kind", "text"},
                 {"text", line.text},
                 {"box", json::array({number(line.page_box[0]), number(line.page_box[1]), number(line.page_box[2]),
                                      number(line.page_box[3])})},
                 {"font", line.font_base_name},
                 {"resource", line.font_resource},
                 {"size", number(line.font_size)},
                 {"part", line.content_part}});
  }
  for (const edit::ImagePlacement& image : records->images) {
    json item = {{"kind", "image"},
                 {"name", image.resource_name},
                 {"page_box", rect(image.page_box)},
                 {"visible_box", image.visible_box ? rect(*image.visible_box) : json(nullptr)},
                 {"stream", image.content_stream_index},
                 {"operation", image.operation_index},
                 {"width", image.width},
                 {"height", image.height}};
    // The object is a pair of number and generation, such as [12,0], or null for a placement
    // without an object id.
    item["object"] = image.xobject_id ? json::array({image.xobject_id->number, image.xobject_id->generation})
                                      : json(nullptr);
    out += dump(item);
  }
  // This line comes last even when the page has no records, so the output of a successful call is
  // never empty.
  out += dump({{"limit_reached", records->limit_reached}});
  return out;
}

}  // namespace varnosta::edit_tool
