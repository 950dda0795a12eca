// A fuzzed XMP packet: the schema checks over it as a metadata stream, the
// identification search and the plain text scans.
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/xmp/schema_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Runs the text helpers on the raw packet, then wraps the same bytes in a metadata stream inside a
// new document for the schema check. Results and findings are discarded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  // The explicit length keeps NUL bytes in the packet instead of ending it at the first one.
  const std::string packet(reinterpret_cast<const char*>(data), size);
  (void)preflight::pdfaid_value(packet, "part");
  (void)preflight::pdfaid_value(packet, "conformance");
  (void)preflight::raw_xmp_value(packet, "dc:title");
  (void)preflight::drop_xml_forbidden_characters(packet);
  pdf::CosDocument document = pdf::new_document();
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", pdf::CosObject::name("Metadata"));
  const std::uint32_t number = pdf::next_object_number(document);
  pdf::set_object(document, number, 0,
                   pdf::CosObject::stream(pdf::new_stream(std::move(dict), pdf::ByteBuffer(data, data + size))));
  std::vector<preflight::PdfaFinding> findings;
  // Nothing links the stream from the catalog, so the check gets it through the list of all
  // objects.
  preflight::xmp::check_xmp_schemas(document, preflight::list_all_objects(document), findings);
  return 0;
}
