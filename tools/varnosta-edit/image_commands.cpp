/*
 * Lists the images and drawings of a page as JSON lines, and edits one image or moves a selection
 * of drawings before writing the file. The indexes printed by a listing are the ones its editing
 * command accepts: images count from 1 and drawings from 0. An image edit is parsed from words
 * into an operation and tried on a copy of the document, while a move works on the caller's
 * document directly. Both editing commands return an empty string on success.
 */
#include "image_commands.hpp"
#include "mark_commands.hpp"

#include "create/images_to_pdf.hpp"
#include "edit/drawings.hpp"
#include "edit/images.hpp"
#include "pdf/full_save.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace varnosta::edit_tool {

namespace {

using nlohmann::json;

// Null stands for infinity and NaN, which JSON can't express.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json rect(const content::Rect& r) { return json::array({number(r.x0), number(r.y0), number(r.x1), number(r.y1)}); }
// The six numbers keep the order of a PDF matrix, a to f, with the translation last.
json matrix(const content::Matrix& m) {
  return json::array({number(m.a), number(m.b), number(m.c), number(m.d), number(m.e), number(m.f)});
}
// Text that is not valid UTF-8 is replaced instead of throwing, and the newline keeps one object
// to a line.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

std::optional<double> real(const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be used up: "1.5" is read, while "1.5x" stops early and is refused.
  // Since from_chars ignores the locale, the decimal sign is always a point.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Page 0 is refused before the subtraction, which would otherwise wrap to the largest index.
std::expected<std::uint64_t, std::string> page_index(std::uint64_t page) {
  if (page == 0) return std::unexpected(std::string("page 0 does not exist"));
  return page - 1;
}

std::expected<std::string, std::string> save_to(const pdf::CosDocument& document, const std::string& out_path) {
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  return std::string();
}

// Each element becomes an array led by its PDF path operator: m, l and c with their coordinates, h
// alone. A curve carries three points, so its array has seven entries.
json path_json(const edit::PagePath& path) {
  json out = json::array();
  for (const edit::PathElement& e : path) {
    switch (e.kind) {
      case edit::PathElement::Kind::Move: out.push_back(json::array({"m", number(e.x[0]), number(e.y[0])})); break;
      case edit::PathElement::Kind::Line: out.push_back(json::array({"l", number(e.x[0]), number(e.y[0])})); break;
      case edit::PathElement::Kind::Curve:
        out.push_back(json::array({"c", number(e.x[0]), number(e.y[0]), number(e.x[1]), number(e.y[1]),
                                    number(e.x[2]), number(e.y[2])}));
        break;
      case edit::PathElement::Kind::Close: out.push_back(json::array({"h"})); break;
    }
  }
  return out;
}

std::expected<edit::ImageEditOperation, std::string> read_operation(pdf::CosDocument& document,
                                                                    const std::vector<std::string>& args) {
  // Reads exactly the given count of numbers after the verb. A crop wants 4, so the argument list
  // must hold 5 entries; one bad number refuses the whole operation.
  const auto numbers = [&](std::size_t count) -> std::expected<std::vector<double>, std::string> {
    if (args.size() != count + 1) return std::unexpected(fmt::format("{} takes {} numbers", args[0], count));
    std::vector<double> out;
    for (std::size_t i = 1; i <= count; ++i) {
      const auto v = real(args[i]);
      if (!v) return std::unexpected(fmt::format("{} is not a number", args[i]));
      out.push_back(*v);
    }
    return out;
  };
  // Throws on an empty list, so the caller has to check that there is a verb first.
  const std::string& verb = args.at(0);
  if (verb == "transform") {
    auto n = numbers(6);
    if (!n) return std::unexpected(n.error());
    return edit::ImageTransform{{(*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5]}};
  }
  if (verb == "crop") {
    auto n = numbers(4);
    if (!n) return std::unexpected(n.error());
    return edit::ImageCrop{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
  }
  if (verb == "replace") {
    if (args.size() != 2) return std::unexpected(std::string("replace takes a picture file"));
    std::ifstream in(args[1], std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot read {}", args[1]));
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Inserting the picture changes the document even before any image is edited, and the
    // operation then refers to it by object id. The edit must therefore run on this same document.
    auto inserted = create::insert_image_file(document, args[1], bytes);
    if (!inserted) return std::unexpected(inserted.error().message);
    return edit::ImageReplace{inserted->id};
  }
  // The verbs that take operands have all returned by now, so the rest must stand alone. A new
  // verb with operands belongs above this check. An unknown verb with extra words gets this
  // message, not the one at the end.
  if (args.size() != 1) return std::unexpected(fmt::format("{} takes no arguments", verb));
  if (verb == "delete") return edit::ImageDelete{};
  if (verb == "uncrop") return edit::ImageRemoveCrop{};
  if (verb == "ungroup") return edit::ImageUngroup{};
  if (verb == "front") return edit::ImageArrange{edit::ArrangeDirection::Front};
  if (verb == "back") return edit::ImageArrange{edit::ArrangeDirection::Back};
  if (verb == "forward") return edit::ImageArrange{edit::ArrangeDirection::Forward};
  if (verb == "backward") return edit::ImageArrange{edit::ArrangeDirection::Backward};
  return std::unexpected(fmt::format("unknown image operation {}", verb));
}

}  // namespace

std::expected<std::string, std::string> images_json(const pdf::CosDocument& document, std::uint64_t page) {
  auto index = page_index(page);
  if (!index) return std::unexpected(index.error());
  auto list = edit::list_image_placements(document, *index);
  if (!list) return std::unexpected(list.error().text());
  std::string out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const edit::ImagePlacement& p = (*list)[i];
    json clips = json::array();
    for (const edit::ClipEntry& c : p.clips) {
      // A clip without a path keeps its entry with an empty array, so the number and order of the
      // clips are preserved.
      clips.push_back({{"path", c.path ? path_json(*c.path) : json::array()},
                       {"even_odd", c.even_odd},
                       {"crop", c.crop_marker}});
    }
    // Counts from 1, as edit_image_command expects.
    json row = {{"index", i + 1},
                {"kind", p.is_form ? "form" : "image"},
                {"name", p.resource_name},
                {"page_box", rect(p.page_box)},
                {"visible_box", p.visible_box ? rect(*p.visible_box) : json(nullptr)},
                {"matrix", matrix(p.matrix)},
                {"clips", std::move(clips)},
                {"stream", p.content_stream_index},
                {"operation", p.operation_index},
                {"object", p.xobject_id ? json(p.xobject_id->number) : json(nullptr)},
                {"generation", p.xobject_id ? json(p.xobject_id->generation) : json(nullptr)}};
    // The width and height keys are left out for forms, so a reader should look at the kind first.
    if (!p.is_form) {
      row["width"] = p.width;
      row["height"] = p.height;
    }
    out += dump(row);
  }
  return out;
}

std::expected<std::string, std::string> edit_image_command(pdf::CosDocument& document, std::uint64_t page,
                                                           std::uint64_t image, const std::vector<std::string>& args,
                                                           const std::string& out_path) {
  auto index = page_index(page);
  if (!index) return std::unexpected(index.error());
  // Image 0 is refused because the index passed on is one less and would wrap. The same test makes
  // sure of a verb for read_operation.
  if (image == 0 || args.empty()) return std::unexpected(std::string("images count from 1"));
  // A picture added for a replace stays out of the document on a refusal.
  pdf::CosDocument copy = document;
  auto operation = read_operation(copy, args);
  if (!operation) return std::unexpected(operation.error());
  if (auto edited = edit::edit_image(copy, *index, image - 1, *operation); !edited) {
    return std::unexpected(edited.error().text());
  }
  // Reached only after both the parsing and the edit have succeeded, so a refusal by either leaves
  // the caller's document as it was.
  document = std::move(copy);
  return save_to(document, out_path);
}

std::expected<std::string, std::string> drawings_json(const pdf::CosDocument& document, std::uint64_t page) {
  auto index = page_index(page);
  if (!index) return std::unexpected(index.error());
  auto list = edit::list_page_drawings(document, *index);
  if (!list) return std::unexpected(list.error().text());
  std::string out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const edit::DrawingSummary& d = (*list)[i];
    // This index counts from 0 and goes into the move list unchanged, unlike the image index.
    out += dump({{"index", i},
                 {"box", rect(d.bounding_box)},
                 {"stroked", d.stroked},
                 {"filled", d.filled},
                 {"clipping", d.clipping}});
  }
  return out;
}

std::expected<std::string, std::string> move_drawings_command(pdf::CosDocument& document, std::uint64_t page,
                                                              const std::string& list, double dx, double dy,
                                                              const std::string& out_path) {
  auto index = page_index(page);
  if (!index) return std::unexpected(index.error());
  std::vector<std::uint64_t> selection;
  std::size_t at = 0;
  // The loop also runs when the position equals the length, so that an empty list and a trailing
  // comma reach the check below and are refused. For "3,12" the numbers end at 1 and 4, and the
  // position then becomes 5, past the length.
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(list.data() + at, list.data() + comma, v);
    // An empty entry, a number too large for 64 bits, a minus sign and trailing characters such as
    // "3x" are all refused, with the full list in the message.
    if (comma == at || ec != std::errc() || end != list.data() + comma) {
      return std::unexpected(fmt::format("invalid drawing list {}", list));
    }
    selection.push_back(v);
    at = comma + 1;
  }
  // Repeated numbers are passed on as given, in the order written; nothing here sorts the
  // selection or removes duplicates.
  if (auto moved = edit::move_drawings(document, *index, selection, dx, dy); !moved) {
    return std::unexpected(moved.error().text());
  }
  return save_to(document, out_path);
}

}  // namespace varnosta::edit_tool
