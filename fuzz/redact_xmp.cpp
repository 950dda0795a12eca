// Fuzzed bytes as the catalog's XMP and as a page's, scrubbed of a removed
// name: the packet that replaces the catalog's never carries the name.
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "redact/metadata.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Wraps the input as the XMP stream of a small one-page PDF built by hand, opens it, scrubs one
// fixed name and reads the catalog's packet back. A run that cannot open or scrub the file ends
// without a verdict.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  const std::string xmp(reinterpret_cast<const char*>(data), size);
  // Position decides the object number: entry 0 becomes object 1, so reordering breaks the
  // references. Catalog and page share metadata object 4.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Metadata 4 0 R >>",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
          "\nendstream",
  };
  std::string file = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the object is appended, so it points at the object's first byte; the first is
    // 9, the header's length.
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = file.size();
  file += "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    std::string n = std::to_string(o);
    // Zero padding gives the fixed 20-byte entry a cross-reference table needs: 9 becomes
    // 0000000009.
    file += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  file += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto document = pdf::open_document(
      std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end()), pdf::SecurityCredentials::none());
  if (!document) return 0;
  const std::vector<std::string> removed = {"Ann Smith"};
  auto scrubbed = redact::scrub_redacted_metadata(*document, removed, true);
  if (!scrubbed) return 0;
  const pdf::SharedObject catalog = pdf::get_object(*document, 1, 0);
  const pdf::CosDictionary* dict = catalog->as_dictionary();
  if (dict == nullptr) return 0;
  // Checked only when the scrub counted something and the catalog still has metadata; an
  // unreadable packet traps too.
  if (const pdf::CosObject* metadata = dict->get("Metadata"); metadata != nullptr && scrubbed->count > 0) {
    const auto text = redact::read_xmp_text(*document, *metadata);
    if (!text || text->find("Ann Smith") != std::string::npos) __builtin_trap();
  }
  return 0;
}
