// The XMP packet helpers on fuzzed text: finding, reading and updating a
// property, and the fast removal of every occurrence against the plain
// repeated one (on short packets, where repetition is cheap).
#include "organize/merge_documents.hpp"
#include "organize/xmp.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::organize;
  if (size < 1) return 0;
  static constexpr std::string_view properties[] = {"pdfaid:part", "dc:title", "pdf:Keywords", "a"};
  const std::string_view property = properties[data[0] % 4];
  const std::string packet(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)xmp_has_property(packet, property);
  (void)pdfx_prefix_conflicts(packet);
  (void)read_xmp_simple_value(packet, property);
  (void)decode_xml_entities(packet);
  (void)parse_rdf_list_items(packet);
  for (XmpValueKind kind : {XmpValueKind::LanguageAlternative, XmpValueKind::OrderedArray, XmpValueKind::Simple}) {
    (void)update_xmp_property(packet, property, "urn:x", kind, "v'<&");
  }
  if (packet.size() <= 512) {
    if (remove_xmp_property_everywhere(packet, property) != remove_xmp_property_by_repetition(packet, property)) {
      std::abort();
    }
  } else {
    (void)remove_xmp_property_everywhere(packet, property);
  }
  return 0;
}
