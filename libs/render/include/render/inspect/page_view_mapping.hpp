#pragma once

#include "content/page_view_mapping.hpp"

// The page-to-view conversions live with the content helpers, so that the
// editing side reaches them without the renderer; the render side keeps
// its names for them.
namespace varnosta::render {

using content::page_point_to_view;
using content::PageViewMapping;
using content::view_point_to_page;
using content::view_rect_to_page_quad;

}  // namespace varnosta::render
