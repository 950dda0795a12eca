#pragma once

#include "edit/added/added_item.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace varnosta::engine {
struct EditAction;
}

// The commands of varnosta-edit over added text boxes and images. Pages and
// items count from 1; every change runs as an engine batch, and the
// committed file is written to the output path.
namespace varnosta::edit_tool {

// The file opened in a fresh engine session, the action applied as one
// batch, and the committed bytes written to the output path; nothing is
// written when the batch fails.
std::expected<std::string, std::string> run_batch(const std::string& name, pdf::SharedBuffer file,
                                                  engine::EditAction action, const std::string& out_path);

// Every added item, one JSON object a line: page, index, kind, rect, the
// text or the image object, and the item's VNAr fonts.
std::expected<std::string, std::string> added_json(const pdf::CosDocument& document);

// A text box on the page; the file written to the path.
std::expected<std::string, std::string> add_text_command(const std::string& name, pdf::SharedBuffer file,
                                                         std::uint64_t page, const edit::AddedText& text,
                                                         const std::string& out_path);
// A picture on the page, in the box or fitted on the page.
std::expected<std::string, std::string> add_image_command(const std::string& name, pdf::SharedBuffer file,
                                                          std::uint64_t page, const std::string& picture_path,
                                                          const std::optional<std::array<double, 4>>& rect,
                                                          const std::string& out_path);
// Item N of the page taken off it.
std::expected<std::string, std::string> delete_added_command(const std::string& name, pdf::SharedBuffer file,
                                                             std::uint64_t page, std::uint64_t item,
                                                             const std::string& out_path);
// The file saved once through an engine session with no edit: an empty
// batch, which saves as an edit does (an XFA form laid out again) and
// changes nothing else.
std::expected<std::string, std::string> resave_command(const std::string& name, pdf::SharedBuffer file,
                                                       const std::string& out_path);

}  // namespace varnosta::edit_tool
