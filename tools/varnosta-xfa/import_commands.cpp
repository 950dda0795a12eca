/*
 * Turns the two import operations of the xfa library into a Listing, with result lines in out,
 * warnings or the refusal in errors, and ok cleared on failure. Both change the document passed in
 * and leave saving it to the caller.
 */
#include "import_commands.hpp"

#include "xfa/data_import.hpp"
#include "xfa/image_data.hpp"
#include "xfa/packet_text.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnosta::xfa_tool {
namespace {

Listing refused(std::string text) {
  Listing l;
  l.ok = false;
  l.errors = std::move(text) + "\n";
  return l;
}

}  // namespace

Listing import_listing(pdf::CosDocument& document, std::span<const std::uint8_t> data) {
  const std::optional<xfa::PacketText> text = xfa::decode_packet_text(data);
  // The import takes decoded text, so bytes that do not decode are refused before the document is
  // touched.
  if (!text) return refused("the data file is not UTF-8 or UTF-16 text");
  auto imported = xfa::import_data_file(document, text->text, std::nullopt, std::nullopt);
  if (!imported) return refused(xfa::fmt_xfa_error(imported.error()));
  Listing l;
  l.out = fmt::format("elements {}\npacket {} {}\n", imported->imported_elements, imported->packet.number,
                      imported->packet.generation);
  // Warnings alone leave ok as it is, so an import with warnings still counts as done.
  l.errors = warnings_text(imported->warnings);
  return l;
}

Listing picture_listing(pdf::CosDocument& document, std::string_view path, std::string_view content_type,
                        std::span<const std::uint8_t> image) {
  auto written = xfa::set_image_data(document, xfa::som_path_from_text(path), content_type, image, std::nullopt);
  if (!written) return refused(xfa::fmt_xfa_error(written.error()));
  Listing l;
  l.errors = warnings_text(written->warnings);
  if (!written->written) {
    // Appended by hand instead of through refused(), which would start a new Listing and lose the
    // warnings collected above.
    l.errors += "nothing was written\n";
    l.ok = false;
    return l;
  }
  l.out = fmt::format("packet {} {}\n", written->packet.number, written->packet.generation);
  return l;
}

}  // namespace varnosta::xfa_tool
