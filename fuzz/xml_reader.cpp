// Fuzzes the XML event reader: the first byte picks the options (name mode,
// undefined entities, namespace declarations, tight limits), the rest is the
// text. Checks that every event is UTF-8, that starts and ends pair up, and
// that the read ends.
#include "base/utf8.hpp"
#include "xml/xml_event_reader.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace varnosta::xml;

namespace {

XmlReadOptions options_from(std::uint8_t b) {
  XmlReadOptions o;
  if (b & 1) {
    o.name_mode = XmlNameMode::resolved(
        {{{"pdfaid", pdfaid_namespace}, {"pdfuaid", pdfuaid_namespace}, {"", "urn:empty"}},
         (b & 32) ? std::optional<std::string>("?") : std::nullopt});
  }
  o.undefined_entities = (b & 2) ? XmlUndefinedEntities::Fail : XmlUndefinedEntities::Drop;
  o.keep_namespace_declarations = (b & 4) != 0;
  static constexpr std::uint64_t depths[] = {1, 3, 64, 256};
  o.max_depth = depths[(b >> 3) & 3];
  o.max_attributes_per_element = (b & 64) ? 2 : 32;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  XmlReadOptions options = options_from(data[0]);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  XmlEventReader reader(text, options);
  std::vector<std::string> open;
  // Every event but an owed End and Eof consumes input.
  const std::size_t max_events = 2 * text.size() + 4;
  for (std::size_t n = 0;; ++n) {
    check(n <= max_events);
    XmlResult<XmlEvent> e = reader.next_event();
    if (!e) {
      check(!e.error().text().empty());
      check(e.error().offset <= text.size());
      break;
    }
    check(base::is_valid_utf8(e->name) && base::is_valid_utf8(e->text));
    for (const XmlAttribute& a : e->attributes) {
      check(base::is_valid_utf8(a.name) && base::is_valid_utf8(a.value));
    }
    check(e->attributes.size() <= options.max_attributes_per_element);
    if (e->kind == XmlEventKind::Start) {
      open.push_back(e->name);
      check(open.size() <= options.max_depth);
    } else if (e->kind == XmlEventKind::End) {
      check(!open.empty() && open.back() == e->name);
      open.pop_back();
    } else if (e->kind == XmlEventKind::Eof) {
      check(open.empty());
      break;
    }
  }
  return 0;
}
