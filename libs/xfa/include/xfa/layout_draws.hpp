#pragma once

#include "pdf/object.hpp"
#include "xfa/layout_state.hpp"
#include "xfa/layout_text.hpp"
#include "xfa/template_model.hpp"

#include <expected>
#include <memory>
#include <string>

// The drawing steps of layout: borders with their fills and corners, text
// shrunk to fit its box, the lines and rectangles of draws, and pictures
// fitted into their boxes, all handed to the page as items.
namespace varnosta::xfa {

std::expected<void, XfaError> draw_border(LayoutState& state, const Border& border, const TextBox& box);
// The line of a draw across its content box.
std::expected<void, XfaError> draw_line(LayoutState& state, const TemplateLine& line, const TextBox& box);
std::expected<void, XfaError> lay_out_text_draw(LayoutState& state, const TemplateValue& value, const TextBox& box,
                                                const InheritedStyle& style);
std::expected<void, XfaError> place_image(LayoutState& state, std::shared_ptr<const pdf::ByteBuffer> bytes,
                                          std::string name, const TextBox& box);

}  // namespace varnosta::xfa
