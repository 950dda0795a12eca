/*
 * Backs the commands that work on the objects of a page: exporting them as JSON, listing them,
 * moving chosen ones and flattening pages. The export and the listing only read the document;
 * moving and flattening change it in memory and then save it through the writer shared with the
 * mark commands. Listing and moving belong together, since the kind and index printed for an
 * object are what a later move expects as its key. A failure at any step is returned as a message,
 * and the output path is written only after the edit succeeded.
 */
#include "object_commands.hpp"

#include "content/page_view_mapping.hpp"
#include "content/pages.hpp"
#include "edit/export_objects.hpp"
#include "edit/flatten.hpp"
#include "edit/group_move.hpp"
#include "edit/group_selection.hpp"
#include "mark_commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <map>
#include <vector>

namespace varnosta::edit_tool {

// Builds one view mapping per page in page order, lets the collector gather texts, images and
// ruled lines through those mappings, then writes them all as a single JSON object. Image files
// are written on the way, and only when a directory is given.
std::expected<std::string, std::string> export_objects_json(const pdf::CosDocument& document, bool include_images,
                                                            const std::optional<std::string>& image_dir) {
  // The view of each page as the viewer shows it: the visible box, the
  // displayed size (UserUnit applied) and the rotation.
  std::vector<content::PageViewMapping> mappings;
  for (const content::PageEntry& page : content::list_pages(document)) {
    const content::Rect box = content::page_box(page.dictionary, document);
    const auto [width, height] = content::page_display_size(page.dictionary, document);
    mappings.push_back({static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
                        static_cast<float>(box.y1), static_cast<float>(width), static_cast<float>(height),
                        static_cast<std::uint16_t>(content::page_rotation(page.dictionary, document))});
  }
  const edit::CollectedPageObjects collected =
      edit::collect_page_objects(document, mappings, include_images, edit::export_image_output_allowance);

  // Maps an image buffer to its file name, by address and not by content. Images that share one
  // buffer share one file, while equal bytes in two buffers get two files. The addresses stay
  // valid because collected lives to the end of the function.
  std::map<const pdf::ByteBuffer*, std::string> written;
  nlohmann::json pages = nlohmann::json::array();
  for (const edit::ExportPageObject& page : collected.pages) {
    nlohmann::json texts = nlohmann::json::array();
    for (const edit::ExportTextItem& t : page.texts) {
      texts.push_back({{"text", t.text},
                       {"box", {t.x0, t.y0, t.x1, t.y1}},
                       {"font_size", t.font_size},
                       {"colour", t.colour},
                       {"angle", t.angle},
                       {"space_before", t.space_before},
                       {"space_after", t.space_after},
                       {"bold", t.bold},
                       {"italic", t.italic}});
    }
    nlohmann::json images = nlohmann::json::array();
    for (const edit::ExportImage& image : page.images) {
      // An image may come without data; it is still listed with its box and size, but with 0 bytes
      // and no file.
      nlohmann::json entry = {{"format", image.format},
                              {"bytes", image.data ? image.data->size() : 0},
                              {"box", {image.x0, image.y0, image.x1, image.y1}},
                              {"width", image.width},
                              {"height", image.height},
                              {"angle", image.angle}};
      if (image_dir && image.data) {
        // try_emplace inserts an empty name only for a buffer not seen before. For a known one
        // added is false, nothing is written again, and the name stored earlier is reused.
        auto [at, added] = written.try_emplace(image.data.get());
        if (added) {
          // The size already counts the entry just inserted, so numbering starts at image-1 and
          // runs on across pages: the third distinct buffer becomes image-3.
          at->second = fmt::format("image-{}.{}", written.size(), image.format);
          std::ofstream out(*image_dir + "/" + at->second, std::ios::binary);
          out.write(reinterpret_cast<const char*>(image.data->data()),
                    static_cast<std::streamsize>(image.data->size()));
          // Tested after the write, so a file that could not be opened is caught here as well. The
          // export then ends with an error and returns no JSON.
          if (!out) return std::unexpected(fmt::format("cannot write {}/{}", *image_dir, at->second));
        }
        entry["file"] = at->second;
      }
      images.push_back(std::move(entry));
    }
    nlohmann::json rules = nlohmann::json::array();
    for (const edit::RuledLine& r : page.ruled_lines) rules.push_back({r.x0, r.y0, r.x1, r.y1});
    // A page without a background colour gets null, so the key is present for each page.
    pages.push_back({{"view_width", page.view_width},
                     {"view_height", page.view_height},
                     {"background", page.background ? nlohmann::json(*page.background) : nlohmann::json()},
                     {"texts", std::move(texts)},
                     {"images", std::move(images)},
                     {"ruled_lines", std::move(rules)}});
  }
  const nlohmann::json out = {{"pages", std::move(pages)}, {"incomplete_pages", collected.incomplete_pages}};
  return out.dump() + "\n";
}

// Gives one JSON object a line, and an empty string when nothing can be selected. The kind is
// printed as its enumerator's number, the form the move command parses.
std::expected<std::string, std::string> objects_json(const pdf::CosDocument& document, std::uint64_t page) {
  auto objects = edit::select_objects_together(document, page);
  if (!objects) return std::unexpected(objects.error().text());
  std::string out;
  for (const edit::SelectableObject& object : *objects) {
    nlohmann::json line = {{"kind", static_cast<int>(object.kind)},
                           {"index", object.index},
                           {"label", object.label},
                           {"box", object.box}};
    // Left out altogether, not set to null, for an object that carries no text.
    if (object.text) line["text"] = *object.text;
    out += line.dump() + "\n";
  }
  return out;
}

// All keys are parsed before anything moves, so one bad key leaves the document unchanged. For
// "1:12" the colon is at 1, the kind is read from the characters before it and the index, 12, from
// those after it.
std::expected<std::string, std::string> move_objects_command(pdf::CosDocument& document, std::uint64_t page,
                                                             double dx, double dy,
                                                             const std::vector<std::string>& keys,
                                                             const std::string& out_path) {
  if (page == 0) return std::unexpected(std::string("page 0 does not exist"));
  std::vector<edit::ObjectKey> selection;
  for (const std::string& key : keys) {
    const std::size_t colon = key.find(':');
    unsigned kind = 0;
    std::uint64_t index = 0;
    const char* end = key.data() + key.size();
    // Without a colon, find gives npos; min caps the range at the key's end so that the pointer
    // stays inside the string.
    const auto [kind_end, kind_ec] = std::from_chars(key.data(), key.data() + std::min(colon, key.size()), kind);
    // The colon test comes first so that the last comparison never adds npos to the pointer.
    // Comparing the end pointer refuses a kind with trailing characters, such as "1x:4".
    const bool kind_ok = colon != std::string::npos && kind_ec == std::errc() && kind_end == key.data() + colon;
    const auto [index_end, index_ec] =
        kind_ok ? std::from_chars(key.data() + colon + 1, end, index) : std::from_chars_result{end, std::errc::invalid_argument};
    // The index must run to the end of the key, so "1:" and "1:5x" are both refused.
    if (!kind_ok || index_ec != std::errc() || index_end != end || colon + 1 == key.size()) {
      return std::unexpected(fmt::format("invalid object {}: write KIND:INDEX as the objects listing gives them", key));
    }
    // A kind the listing never gives names no object.
    if (kind > 2) return std::unexpected(std::string("a selected object no longer exists; select the objects again"));
    // The cast relies on the bound just above, which limits kind to 0, 1 or 2.
    selection.push_back({static_cast<edit::ObjectKind>(kind), index});
  }
  if (auto moved = edit::move_objects(document, page - 1, selection, dx, dy); !moved) {
    return std::unexpected(moved.error().text());
  }
  if (auto saved = write_file(document, out_path); !saved) return std::unexpected(saved.error());
  // Success has nothing to report, so the reply is empty.
  return std::string();
}

std::expected<std::string, std::string> flatten_command(pdf::CosDocument& document,
                                                        const std::optional<std::vector<std::uint64_t>>& pages,
                                                        bool comments, bool fields, bool fill_sign,
                                                        const std::string& out_path) {
  std::vector<std::uint64_t> chosen;
  // Given pages are passed on as indices from 0; with no list, all pages are chosen.
  if (pages) {
    chosen = *pages;
  } else {
    for (std::uint64_t i = 0; i < content::list_page_ids(document).size(); ++i) chosen.push_back(i);
  }
  // Fill-and-sign wins over comments: with both flags set the scope is FillAndSign, and with
  // neither it is NoComments. Form fields are not part of the scope and go to the helper as a
  // separate flag.
  const edit::FlattenScope scope = fill_sign  ? edit::FlattenScope::FillAndSign
                                   : comments ? edit::FlattenScope::Comments
                                              : edit::FlattenScope::NoComments;
  auto report = edit::flatten_pages(document, chosen, scope, fields);
  if (!report) return std::unexpected(report.error().text());
  if (auto saved = write_file(document, out_path); !saved) return std::unexpected(saved.error());
  // The first line is the count of placed items in either case; a second line with the notice
  // follows only when something could not be drawn.
  if (report->undrawn.empty()) return fmt::format("{}\n", report->placed);
  return fmt::format("{}\n{}\n", report->placed, edit::undrawn_notice(report->undrawn));
}

}  // namespace varnosta::edit_tool
