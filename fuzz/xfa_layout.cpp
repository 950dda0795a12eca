// A template and its data from the input (split at the first NUL) laid out
// into pages and written into a blank document: a layout either fails with
// an error or gives pages that the writer takes, and the written document
// saves and reopens with as many pages.
#include "organize/page_tree.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/form_inputs.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

using namespace varnosta;

constexpr std::string_view blank_pdf =
    "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\n"
    "endobj\ntrailer\n<< /Size 3 /Root 1 0 R >>\n%%EOF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 100'000) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view template_text = input.substr(0, cut);
  const std::string_view data_text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  auto loaded = xfa::load_template(template_text);
  if (!loaded) return 0;
  const std::optional<xfa::XfaDataNode> form_data = xfa::parse_datasets_packet(data_text);
  const xfa::XfaOverrides overrides;
  const xfa::FormInstance instance = xfa::prepare_form_instance(loaded->form, overrides);
  auto laid = xfa::layout_form(instance, form_data ? &*form_data : nullptr, overrides);
  if (!laid) return 0;
  if (laid->pages.empty() || laid->pages.size() > 500 || laid->warnings.size() > 100) __builtin_trap();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(blank_pdf.begin(), blank_pdf.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) __builtin_trap();
  auto written = xfa::write_form_pages(*document, *laid);
  if (!written) return 0;
  if (written->pages_written != laid->pages.size()) __builtin_trap();
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) __builtin_trap();
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::none());
  if (!reopened) __builtin_trap();
  auto pages = organize::page_count(*reopened);
  if (!pages || *pages != laid->pages.size()) __builtin_trap();
  return 0;
}
