// varnosta-image: a developer tool over the image library. Recognises image
// files, decodes them to Netpbm (which djpeg and pngtopam can be diffed
// with) and encodes them as PNG or JPEG.
#include "image_commands.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return varnosta::image_tool::run_image_tool(args);
}
