// Fuzzes the rewriting of one content stream's colours into each target:
// new content reads back whole, and rewriting it again into the same target
// finds nothing left to rewrite.
#include "content/content_operation.hpp"
#include "edit/convert_colours.hpp"
#include "edit_page.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

// Rewrites the input six times, once for each of three targets with pure_black off and on, and
// aborts when a result breaks a rule. The document and the resource dictionary are built on the
// first run and shared by later ones, while each rewrite starts from its own colour state.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  static const auto document = fuzz_edit::one_page(
      "", {fuzz_pdf::stream("/N 4", "profile"),
           "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>"});
  if (!document) std::abort();
  static const pdf::CosDictionary spaces = [] {
    pdf::CosDictionary d;
    pdf::dict_set(d, "Icc", pdf::CosObject::array({pdf::CosObject::name("ICCBased"), pdf::CosObject::reference(4, 0)}));
    // Object 5 is the tint function, linear since its N is 1: tint 0.5 gives CMYK 0 0.5 0.5 0.
    pdf::dict_set(d, "Sep", pdf::CosObject::array({pdf::CosObject::name("Separation"), pdf::CosObject::name("Spot"),
                                                   pdf::CosObject::name("DeviceCMYK"), pdf::CosObject::reference(5, 0)}));
    pdf::dict_set(d, "P0", pdf::CosObject::name("Pattern"));
    pdf::dict_set(d, "Cmyk", pdf::CosObject::name("DeviceCMYK"));
    // The highest index 1 means two RGB entries, 6 bytes. The explicit length is needed because
    // the literal holds NUL bytes, and without it the string would end after the first byte.
    pdf::dict_set(d, "Idx", pdf::CosObject::array({pdf::CosObject::name("Indexed"), pdf::CosObject::name("DeviceRGB"),
                                                   pdf::CosObject::integer(1),
                                                   pdf::CosObject::string(std::string("\xff\0\0\0\xff\0", 6))}));
    return d;
  }();
  const std::span<const std::uint8_t> input(data, size);
  for (edit::ColourTarget target : {edit::ColourTarget::Gray, edit::ColourTarget::Rgb, edit::ColourTarget::Cmyk}) {
    for (bool pure_black : {false, true}) {
      edit::ColourState state;
      const edit::RewrittenColours out = edit::rewrite_content_colours(input, state, *document, spaces, pure_black, target);
      // New content must be present exactly when something was counted as rewritten.
      if (out.content.has_value() != (out.rewritten > 0)) std::abort();
      if (!out.content) continue;
      const content::ParsedContent again = content::parse_content(*out.content, {});
      if (again.skipped != 0) std::abort();
      // The second pass reads a stream from its start, so it must not inherit colours left in
      // state.
      edit::ColourState fresh;
      if (edit::rewrite_content_colours(*out.content, fresh, *document, spaces, pure_black, target).rewritten != 0) {
        std::abort();
      }
    }
  }
  return 0;
}
