#include "colour_commands.hpp"
#include "mark_commands.hpp"

#include "content/pages.hpp"
#include "edit/convert_colours.hpp"
#include "edit/page_object_records.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>

namespace varnosta::edit_tool {

namespace {

using nlohmann::json;

json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json rect(const content::Rect& r) { return json::array({number(r.x0), number(r.y0), number(r.x1), number(r.y1)}); }
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 2;
}

int print(const std::expected<std::string, std::string>& out) {
  if (!out) return fail(out.error());
  std::fwrite(out->data(), 1, out->size(), stdout);
  return 0;
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// "1,3-5" as indices from 0, in the order written.
std::optional<std::vector<std::uint64_t>> page_list(const std::string& text) {
  std::vector<std::uint64_t> pages;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view item = std::string_view(text).substr(at, comma - at);
    const std::size_t dash = item.find('-');
    const auto a = whole_number(item.substr(0, dash));
    const auto b = dash == std::string_view::npos ? a : whole_number(item.substr(dash + 1));
    if (!a || !b || *a == 0 || *b < *a || *b - *a > 1000000) return std::nullopt;
    for (std::uint64_t p = *a; p <= *b; ++p) pages.push_back(p - 1);
    at = comma + 1;
  }
  return pages;
}

std::expected<pdf::CosDocument, std::string> open_file(const std::string& path,
                                                       const std::optional<std::string>& password) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", path));
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     password ? pdf::SecurityCredentials::with_password(*password)
                                              : pdf::SecurityCredentials::none());
  if (!document) return std::unexpected(document.error().text());
  return std::move(*document);
}

}  // namespace

std::expected<std::string, std::string> convert_colours_command(pdf::CosDocument& document,
                                                                const std::optional<std::vector<std::uint64_t>>& pages,
                                                                const edit::ColourConversionOptions& options,
                                                                const std::string& out_path) {
  std::vector<std::uint64_t> chosen;
  if (pages) {
    chosen = *pages;
  } else {
    chosen.resize(content::list_page_ids(document).size());
    std::iota(chosen.begin(), chosen.end(), std::uint64_t{0});
  }
  auto counts = edit::convert_page_colours(document, chosen, options);
  if (!counts) return std::unexpected(counts.error().text());
  const json out = {{"operators", counts->operators_rewritten},
                    {"images", counts->images_converted},
                    {"unconverted", counts->images_left_unconverted},
                    {"pages", counts->pages_changed}};
  if (counts->operators_rewritten == 0 && counts->images_converted == 0) {
    std::fputs(dump(out).c_str(), stdout);
    return std::unexpected(std::string(edit::nothing_to_convert_message));
  }
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  return dump(out);
}

std::expected<std::string, std::string> extract_records_json(const pdf::CosDocument& document, std::uint64_t page) {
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
    item["object"] = image.xobject_id ? json::array({image.xobject_id->number, image.xobject_id->generation})
                                      : json(nullptr);
    out += dump(item);
  }
  out += dump({{"limit_reached", records->limit_reached}});
  return out;
}

int colours_main(const std::vector<std::string>& args) {
  std::optional<std::string> password;
  std::optional<std::vector<std::uint64_t>> pages;
  std::optional<edit::ColourTarget> target;
  edit::ColourConversionOptions options;
  options.convert_images = false;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--password" && has_value) {
      password = args[++i];
    } else if (a == "--pages" && has_value) {
      pages = page_list(args[++i]);
      if (!pages) return fail(fmt::format("invalid page list {}", args[i]));
    } else if (a == "--target" && has_value) {
      const std::string& t = args[++i];
      if (t == "gray" || t == "grey") {
        target = edit::ColourTarget::Gray;
      } else if (t == "rgb") {
        target = edit::ColourTarget::Rgb;
      } else if (t == "cmyk") {
        target = edit::ColourTarget::Cmyk;
      } else {
        return fail(fmt::format("--target takes gray, rgb or cmyk, not {}", t));
      }
    } else if (a == "--images") {
      options.convert_images = true;
    } else if (a == "--annotations") {
      options.convert_annotations = true;
    } else if (a == "--pure-black") {
      options.pure_black = true;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 2 || !target) {
    return fail("usage: varnosta-edit colours FILE OUT --target gray|rgb|cmyk [--pages LIST] [--images] "
                "[--annotations] [--pure-black]");
  }
  options.target = *target;
  auto document = open_file(rest[0], password);
  if (!document) return fail(document.error());
  return print(convert_colours_command(*document, pages, options, rest[1]));
}

int extract_records_main(const std::vector<std::string>& args) {
  std::optional<std::string> password;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size()) {
      password = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 2) return fail("usage: varnosta-edit extract-records FILE PAGE");
  const auto page = whole_number(rest[1]);
  if (!page) return fail(fmt::format("invalid page number {}", rest[1]));
  auto document = open_file(rest[0], password);
  if (!document) return fail(document.error());
  return print(extract_records_json(*document, *page));
}

}  // namespace varnosta::edit_tool
