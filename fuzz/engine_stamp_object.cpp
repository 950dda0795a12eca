// Fuzzes the reading of a picked file as a picture: the input is the file
// (a PDF when "%PDF-" starts within its first 1024 bytes, else an image);
// a success must leave a form object or an image in the edited document,
// with a finite size.
#include "engine/file_page_object.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 200000) return 0;
  const std::string target_text = fuzz_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  });
  auto target = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(target_text.begin(), target_text.end()),
                                   pdf::SecurityCredentials::none());
  if (!target) std::abort();
  const engine::StampSource source{"picked", std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                   size > 0 ? data[0] % 3u : 0u};
  auto made = engine::file_page_as_form_object(*target, source);
  if (!made) return 0;
  const pdf::SharedObject object = pdf::get_object(*target, made->object.number, made->object.generation);
  if (!object || object->as_stream() == nullptr) std::abort();
  const auto subtype = pdf::dict_get_name(object->as_stream()->dict, "Subtype");
  if (subtype != (made->is_image ? "Image" : "Form")) std::abort();
  if (!made->is_image && (!std::isfinite(made->width) || !std::isfinite(made->height))) std::abort();
  return 0;
}
