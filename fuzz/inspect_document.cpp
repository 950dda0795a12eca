// Fuzzes the structure inspection: the first byte chooses the readers (the
// object layer first, or the structure model alone) and whether a password
// is given; the rest is the file.
#include <render/inspect/inspect_document.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  using namespace varnosta::render;
  const StructureReaders readers = (data[0] & 1) ? StructureReaders::ModelOnly : StructureReaders::ObjectLayerFirst;
  const std::optional<std::string_view> password =
      (data[0] & 2) ? std::optional<std::string_view>("user") : std::nullopt;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data + 1, data + size);
  auto report = inspect_document(bytes, password, readers);
  if (report && report->pages.empty()) std::abort();  // a report always has a page
  if (!report && brenvik::open_error_text(report.error()).empty() &&
      report.error().kind != brenvik::OpenErrorKind::Unsupported) {
    std::abort();
  }
  return 0;
}
