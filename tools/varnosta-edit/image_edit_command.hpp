#pragma once

#include <expected>
#include <string>
#include <vector>

namespace varnosta::edit_tool {

// edit-image FILE PAGE N MODE [ARGS] OUT: image N of the page (both from 1,
// N as `images` lists them) changed through an engine batch, the way the
// editor changes it, so that added images stay items where they can. MODE
// and its arguments:
//   move X0 Y0 X1 Y1          the image fitted into the box (page space)
//   turn N                    N quarter turns clockwise about its centre
//   rotate DEGREES            turned clockwise about its centre
//   flip h|v                  mirrored left to right (h) or upside down (v)
//   crop X0 Y0 X1 Y1 | uncrop
//   replace PICTURE           the picture file drawn in its place
//   transform A B C D E F     the matrix applied in page space
//   front | back | forward | backward
//   delete | ungroup
// Nothing printed on success, the file written to OUT; on a refusal its
// message, nothing written.
std::expected<std::string, std::string> edit_image_through_engine(const std::vector<std::string>& args);

}  // namespace varnosta::edit_tool
