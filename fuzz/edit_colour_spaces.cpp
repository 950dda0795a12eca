// Fuzzes the reading of colour spaces: the input is the body of object 4,
// the value of the page's ColorSpace resource CS0 (and, through it, of
// whatever it names), and the program of the calculator tint transform 6
// of the inks CS2 and CS3 (the latter over object 4). Every space read
// gives sRGB values in 0..1 for any components.
#include "edit/colour.hpp"
#include "edit_page.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::string body(reinterpret_cast<const char*>(data), size);
  auto document = fuzz_edit::one_page("/Resources << /ColorSpace << /CS0 4 0 R /CS1 [/Indexed 4 0 R 255 5 0 R] >> >>",
                                      {body, fuzz_pdf::stream("", std::string(1024, '\x7f')),
                                       fuzz_pdf::stream("/FunctionType 4 /Domain [0 1 0 1 -1 2] /Range [0 1 0 1 0 1 0 1]",
                                                        body)});
  if (!document) return 0;
  pdf::CosDictionary spaces;
  pdf::dict_set(spaces, "CS0", pdf::CosObject::reference(4, 0));
  pdf::dict_set(spaces, "CS1", pdf::CosObject::array({pdf::CosObject::name("Indexed"), pdf::CosObject::reference(4, 0),
                                                      pdf::CosObject::integer(255), pdf::CosObject::reference(5, 0)}));
  const auto ink = [](pdf::CosObject colorants, pdf::CosObject alternate) {
    return pdf::CosObject::array({pdf::CosObject::name("DeviceN"), std::move(colorants), std::move(alternate),
                                  pdf::CosObject::reference(6, 0)});
  };
  pdf::dict_set(spaces, "CS2",
                ink(pdf::CosObject::array({pdf::CosObject::name("A"), pdf::CosObject::name("B"), pdf::CosObject::name("C")}),
                    pdf::CosObject::name("DeviceCMYK")));
  pdf::dict_set(spaces, "CS3", ink(pdf::CosObject::array({pdf::CosObject::name("A")}), pdf::CosObject::reference(4, 0)));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> components = {
      {}, {0}, {1}, {0.5, 0.25, 0.75}, {7.5, -1, 2, 0.3}, {nan, inf, -inf, 1e300}, std::vector<double>(40, 0.9)};
  for (const pdf::CosObject& value : {pdf::CosObject::name("CS0"), pdf::CosObject::name("CS1"),
                                      pdf::CosObject::name("CS2"), pdf::CosObject::name("CS3"),
                                      pdf::CosObject::reference(4, 0)}) {
    const edit::ColourSpace space = edit::parse_colour_space(*document, value, spaces);
    for (const auto& c : components) {
      for (double v : edit::colour_to_rgb(space, c)) {
        if (!(v >= 0 && v <= 1)) std::abort();
      }
    }
  }
  return 0;
}
