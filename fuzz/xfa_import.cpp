// A data file from the input (after a first byte choosing the expected
// root and whether the packet object is overwritten) imported into a small
// XFA form. A refused import leaves the datasets packet as it was; an
// accepted one leaves a packet that parses, holding the imported elements
// in its data element and nothing else.
#include "fuzz_check.hpp"

#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "xfa/data_import.hpp"
#include "xfa/data_write.hpp"
#include "xfa/typed_passwords.hpp"
#include "xfa/xml.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace varnosta;

// The one root, form1, holds a child a, so an accepted import starts from a packet with content.
// Elements left over from it would upset the count at the end. A refused import is compared with
// this text byte for byte.
constexpr std::string_view datasets_packet =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><a>1</a></form1>"
    "</xfa:data></xfa:datasets>";

// Each object's number is its place in the array plus one, so the datasets stream is 5 0, the id
// the entry point expects; a new object belongs at the end. The result has no cross-reference
// table or startxref, so the reader has to find the objects by itself.
std::string form_pdf() {
  const auto stream = [](std::string_view data) {
    // The length counts the data alone; the line break before endstream is not part of it.
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) + "\nendstream";
  };
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
                                 "<< /Type /Pages /Kids [] /Count 0 >>",
                                 "<< /XFA [(template) 4 0 R (datasets) 5 0 R] >>", stream("<template/>"),
                                 stream(datasets_packet)};
  std::string out = "%PDF-1.7\n";
  int number = 1;
  for (const std::string& o : objects) out += std::to_string(number++) + " 0 obj\n" + o + "\nendobj\n";
  // Size is one more than the highest object number, 5, and has to grow with the array.
  out += "trailer\n<< /Size 6 /Root 1 0 R >>\n%%EOF\n";
  return out;
}

// Gives nullopt both for an object that is no stream and for a stream that does not decode. The
// callers' checks fail on either.
std::optional<std::string> packet_text(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosStream* s = object->as_stream();
  if (s == nullptr) return std::nullopt;
  auto bytes = pdf::decode_stream(*s, 1 << 27);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Bit 0 asks for the root form1 and bit 1 names the existing packet object to the import. A
  // first byte of 2 thus accepts any root name and passes 5 0, while 1 demands form1 and passes no
  // object.
  const std::uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string bytes = form_pdf();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()),
                                     pdf::SecurityCredentials::none());
  check(document.has_value());
  const pdf::CosObjectId original{5, 0};
  const std::optional<std::string_view> expected_root =
      (selector & 1) != 0 ? std::optional<std::string_view>("form1") : std::nullopt;
  const std::optional<pdf::CosObjectId> keep = (selector & 2) != 0 ? std::optional(original) : std::nullopt;
  auto imported = xfa::import_data_file(*document, text, expected_root, keep);
  // Looked up after the import and before its result is examined, because both outcomes are judged
  // by the packet the document refers to now.
  const std::optional<pdf::CosObjectId> now = xfa::find_datasets_object(*document);
  check(now.has_value());
  if (!imported) {
    // The reference and the content are checked apart: a refused import could leave the old stream
    // intact and yet point the form at another object.
    check(*now == original);
    // An empty optional never equals a string, so a packet that can no longer be read fails here
    // too.
    check(packet_text(*document, original) == std::string(datasets_packet));
    return 0;
  }
  check(*now == imported->packet);
  const std::optional<std::string> after = packet_text(*document, imported->packet);
  check(after.has_value());
  // The packet is parsed between the wrapper's opening and closing text, which makes the datasets
  // element a child of the parsed root, where the search below starts.
  std::string wrapped(xfa::packet_wrapper_open);
  wrapped += *after;
  wrapped += xfa::packet_wrapper_close;
  auto parsed = xfa::parse_xfa_xml(wrapped, 4000000);
  check(parsed.has_value());
  // Every imported element is in the data element, none more.
  const auto datasets = xfa::next_datasets_child(*parsed, parsed->root).next();
  check(datasets.has_value());
  const auto data_element = xfa::NextDataChild(*parsed, *datasets).next();
  check(data_element.has_value());
  std::uint64_t elements = 0;
  auto walk = xfa::descendants_preorder(*parsed, *data_element);
  while (const auto node = walk.next()) elements += parsed->is_element(*node) ? 1 : 0;
  // The one extra is the data element, which the walk counts as well. An import of three elements
  // must give 4; an old form1 with its a left behind would give 6.
  check(elements == imported->imported_elements + 1);
  return 0;
}
