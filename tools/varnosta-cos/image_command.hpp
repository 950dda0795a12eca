#pragma once

#include "pdf/document.hpp"

#include <string>
#include <vector>

namespace varnosta::cos_tool {

// `varnosta-cos image FILE N [G]`: writes the decoded samples of the image
// XObject N G R to stdout as netpbm (P4, P5, P6 or P7 CMYK). `args` are the
// command's: "image", FILE, N and G. Answers the exit status: 0, or 2 with
// the error on stderr.
int run_image_command(const pdf::CosDocument& document, const std::vector<std::string>& args);

}  // namespace varnosta::cos_tool
