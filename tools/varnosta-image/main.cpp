// varnosta-image: a developer tool over the image library. Recognises image
// files, decodes them to Netpbm (which djpeg and pngtopam can be diffed
// with) and encodes them as PNG or JPEG.
#include "base/command_line.hpp"
#include "image_commands.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (auto answer = base::answer_usage(argc, argv, varnosta::image_tool::image_tool_usage(),
                                       {{"--keep-orientation"},
                                        {"--page", 1},
                                        {"--to", 1},
                                        {"--quality", 1},
                                        {"--mode", 1},
                                        {"--compression", 1},
                                        {"--interlace"},
                                        {"--no-subsampling"},
                                        {"--no-icc"},
                                        {"--no-metadata"},
                                        {"--stereo", 1},
                                        {"--max-pixels", 1},
                                        {"--max-alloc", 1},
                                        {"--adobe", 1}})) {
    return *answer;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  return varnosta::image_tool::run_image_tool(args);
}
