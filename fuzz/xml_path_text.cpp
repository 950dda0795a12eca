// Fuzzes the XML value scanner: the first byte chooses the path; the rest
// is a packet, turned into text as the inspection turns one.
#include <render/inspect/inspection_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  using namespace varnosta::render;
  const std::string text = xml_packet_text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  std::vector<std::string_view> path = {"xdp", "config", "acrobat", "acrobat7", "dynamicRender"};
  path.erase(path.begin(), path.begin() + data[0] % 5);
  auto value = xml_path_text(text, path);
  if (value && (value->empty() || value->find('<') != std::string::npos)) std::abort();
  return 0;
}
