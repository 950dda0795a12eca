// Classifies the input as a data file for a document with XFA packets, and
// reads its declared encoding and its root element.
#include "engine/import_data.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::engine;
  const std::span<const std::uint8_t> bytes(data, size);
  const ImportDataKind kind = classify_import_data(true, bytes);
  if (const auto* text = std::get_if<XfaDataCandidate>(&kind)) {
    (void)is_xfa_data_xml(text->text);
    (void)escape_notice_text(text->text);
  }
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  (void)read_xml_encoding_label(raw);
  (void)is_xfa_data_xml(raw);
  return 0;
}
