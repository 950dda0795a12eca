// Opens the input as a PDF and lists its signature fields, then reads each
// field's value and widgets the way the validators and the engine do.
#include "pdf/open_document.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"

#include <cstddef>
#include <cstdint>

// Opens the bytes as a document without credentials and takes one listing, which drives the reads
// of each field and then the lookups by name in a widget index built from the same document. A
// name over the listing's limit traps; the other readers' results are discarded, so they are run
// only for how they behave on odd input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  const sign::SignatureFieldListing listing = sign::list_signature_fields(*document);
  for (const sign::SignatureField& field : listing.fields) {
    if (field.name.size() > sign::listing_name_limit) __builtin_trap();
    // Must hold before the block runs: the lines inside dereference the V entry and the dictionary
    // it resolves to without testing either pointer.
    if (sign::has_signature_value(*document, field.dictionary)) {
      const pdf::SharedObject value = pdf::resolve_object(*document, *field.dictionary.get("V"));
      const pdf::CosDictionary* signature = value->dictionary_or_stream_dict();
      (void)sign::read_signature_contents(*document, *signature);
      (void)sign::read_signature_subfilter(*signature);
      (void)sign::read_number_array(*document, *signature, "ByteRange");
    }
    // Outside the value test, so the widgets of unsigned fields are read too.
    for (const sign::SignatureWidget& widget : field.widgets) {
      (void)sign::visible_widget_rect(*document, *widget.dictionary);
      (void)sign::normal_appearance_ref(*document, *widget.dictionary);
    }
  }
  const sign::SignatureWidgetIndex index = sign::build_signature_widget_index(*document);
  for (const sign::SignatureField& field : listing.fields) (void)sign::string_map_get_sign(index, field.name);
  return 0;
}
