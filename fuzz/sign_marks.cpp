// Opens the input as a PDF and draws each status's validity mark on every
// widget of every signature field (standard and Inter labels), then saves
// the copy as an incremental update.
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"
#include "sign/listing.hpp"
#include "sign/marks.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!opened) return 0;
  const sign::SignatureFieldListing listing = sign::list_signature_fields(*opened);
  for (std::uint8_t status = 0; status < 3; ++status) {
    pdf::CosDocument document = *opened;
    sign::MarkContext context;
    context.label_font = status == 1 ? sign::LabelFontKind::Inter : sign::LabelFontKind::Standard;
    bool marked = false;
    for (const sign::SignatureField& field : listing.fields) {
      for (const sign::SignatureWidget& widget : field.widgets) {
        if (!widget.indirect) continue;
        marked = sign::draw_signature_mark(document, widget.object_id.number, *widget.dictionary, status, context) ||
                 marked;
      }
    }
    if (marked) (void)pdf::save_incremental(document, pdf::SaveOptions{});
  }
  return 0;
}
