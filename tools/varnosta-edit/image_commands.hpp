#pragma once

#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// The commands of varnosta-edit over image placements and drawings. Pages
// and placements count from 1.
namespace varnosta::edit_tool {

// One JSON object a line per placement: index, kind, resource name, page
// box, visible box, matrix, clips with their crop flags, stream and
// operation index, object id.
std::expected<std::string, std::string> images_json(const pdf::CosDocument& document, std::uint64_t page);
// One edit of placement N (`transform A B C D E F`, `crop X0 Y0 X1 Y1`,
// `uncrop`, `replace PICTURE`, `delete`, `front`, `back`, `forward`,
// `backward`, `ungroup`); the document written to the path.
std::expected<std::string, std::string> edit_image_command(pdf::CosDocument& document, std::uint64_t page,
                                                           std::uint64_t image, const std::vector<std::string>& args,
                                                           const std::string& out_path);
// One JSON object a line per drawing: index, box and flags.
std::expected<std::string, std::string> drawings_json(const pdf::CosDocument& document, std::uint64_t page);
// The drawings of the list "I,J,…" (from 0) moved by (dx, dy).
std::expected<std::string, std::string> move_drawings_command(pdf::CosDocument& document, std::uint64_t page,
                                                              const std::string& list, double dx, double dy,
                                                              const std::string& out_path);

}  // namespace varnosta::edit_tool
