// Fuzzes page colour conversion over a one-page file: an input that starts
// with "%PDF-" is the whole file, any other is the page's content beside
// images (RGB, an Indexed CMYK palette, a spot colour), a form and an
// annotation with its appearance. A conversion that
// changes something saves and reopens, and converting again finds nothing
// to do.
#include "content/pages.hpp"
#include "edit/convert_colours.hpp"
#include "edit_page.hpp"
#include "pdf/full_save.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 262144) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::optional<pdf::CosDocument> opened;
  if (input.starts_with("%PDF-")) {
    auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(input.begin(), input.end()),
                                       pdf::SecurityCredentials::none());
    if (document) opened = std::move(*document);
  } else {
    opened = fuzz_edit::one_page(
        "/Contents 4 0 R /Resources << /XObject << /Im0 5 0 R /Fm0 6 0 R /Im1 10 0 R /Im2 11 0 R >> "
        "/ColorSpace << /CS0 [/ICCBased 7 0 R] >> >> /Annots [8 0 R]",
        {fuzz_pdf::stream("", input),
         fuzz_pdf::stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "\xff\0\0\0\xff\0"),
         fuzz_pdf::stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm0 6 0 R /Im0 5 0 R >> >>",
                          "1 0 0 rg /CS0 cs 0.5 sc /Im0 Do /Fm0 Do"),
         fuzz_pdf::stream("/N 4", "profile"),
         "<< /Subtype /Square /Rect [0 0 10 10] /AP << /N 9 0 R >> >>",
         fuzz_pdf::stream("/Subtype /Form /BBox [0 0 10 10]", "0 0 1 RG 0 0 10 10 re S"),
         fuzz_pdf::stream("/Subtype /Image /Width 3 /Height 1 /ColorSpace [/Indexed /DeviceCMYK 1 <ff000000 00ff0000>] "
                          "/BitsPerComponent 4",
                          "\x01\x00"),
         fuzz_pdf::stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace [/Separation /Spot /DeviceCMYK << "
                          "/FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>] /BitsPerComponent 8",
                          "\x80")});
  }
  if (!opened) return 0;
  const std::size_t pages = std::min<std::size_t>(content::list_page_ids(*opened).size(), 4);
  if (pages == 0) return 0;
  std::vector<std::uint64_t> all(pages);
  std::iota(all.begin(), all.end(), std::uint64_t{0});
  for (edit::ColourTarget target : {edit::ColourTarget::Gray, edit::ColourTarget::Cmyk}) {
    edit::ColourConversionOptions options{true, true, true, target};
    pdf::CosDocument document = *opened;
    auto counts = edit::convert_page_colours(document, all, options);
    if (!counts) continue;
    if (counts->pages_changed > pages) std::abort();
    // Nothing converted leaves the file as it was opened, so there is no
    // new file to read back: saving it would only time the writer on
    // whatever the file carries (a trailer of 400,000 nulls, say).
    if (counts->operators_rewritten == 0 && counts->images_converted == 0 && counts->annotation_colours_converted == 0) {
      if (counts->pages_changed != 0) std::abort();
      continue;
    }
    auto saved = pdf::save_document(document, pdf::SaveOptions{});
    if (!saved) continue;
    auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                       pdf::SecurityCredentials::none());
    if (!reopened) std::abort();
    auto again = edit::convert_page_colours(*reopened, all, options);
    if (again && (again->operators_rewritten != 0 || again->images_converted != 0 ||
                  again->annotation_colours_converted != 0)) {
      std::abort();
    }
  }
  return 0;
}
