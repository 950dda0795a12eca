#pragma once

#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// The varnosta-edit commands over page objects: their extraction for the
// exports and their listing for group selection.
namespace varnosta::edit_tool {

// Every page's export record as one JSON object: per page the view size,
// background, text items, images and ruled lines, then the pages (from 0)
// that lost content to a limit. With a directory each distinct image is
// written there once, as image-N.jpg or image-N.png (N from 1 in order of
// first use), and named in its uses.
std::expected<std::string, std::string> export_objects_json(const pdf::CosDocument& document, bool include_images,
                                                            const std::optional<std::string>& image_dir);

// The page's selectable objects (page from 0), one JSON object a line: kind,
// index, label, text when there is one, box.
std::expected<std::string, std::string> objects_json(const pdf::CosDocument& document, std::uint64_t page);

// The objects named KIND:INDEX (as the listing gives them) moved together
// by (dx, dy) on the page (from 1); the file written to the output path
// only when the whole move succeeded.
std::expected<std::string, std::string> move_objects_command(pdf::CosDocument& document, std::uint64_t page,
                                                             double dx, double dy,
                                                             const std::vector<std::string>& keys,
                                                             const std::string& out_path);

// The chosen comments (--comments every markup comment, --fill-sign the Fill
// & Sign items only) and form fields drawn into the pages (all, or the
// listed ones from 0) and taken off them; prints the number of appearances
// placed. Nothing is written on a refusal.
std::expected<std::string, std::string> flatten_command(pdf::CosDocument& document,
                                                        const std::optional<std::vector<std::uint64_t>>& pages,
                                                        bool comments, bool fields, bool fill_sign,
                                                        const std::string& out_path);

}  // namespace varnosta::edit_tool
