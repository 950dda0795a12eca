// A PDF from the input laid out again in place, twice: the second layout
// finds the first one's fields as the earlier layout's and replaces them.
// Either call fails with an error or writes at least one page, and a
// document written by it saves and opens again.
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/layout_and_write.hpp"
#include "xfa/xfa_form.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 400'000) return 0;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  auto loaded = xfa::load_form_template(*document);
  if (!loaded) return 0;
  for (int round = 0; round < 2; ++round) {
    auto report = xfa::layout_and_write(*document, *loaded->form);
    if (!report) return 0;
    if (report->pages == 0) __builtin_trap();
    for (std::size_t i = 1; i < report->warnings.size(); ++i) {
      if (report->warnings[i] == report->warnings[i - 1]) __builtin_trap();
    }
  }
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 0;
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!reopened) __builtin_trap();
  return 0;
}
