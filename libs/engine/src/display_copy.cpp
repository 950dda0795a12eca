#include "engine/display_copy.hpp"

#include "engine/commit_batch.hpp"
#include "pdf/incremental_save.hpp"
#include "sign/signature_appearance.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace varnosta::engine {

pdf::SharedBuffer write_display_copy(pdf::CosDocument& document, const pdf::SharedBuffer& committed,
                                     const pdf::CosDocument& clone,
                                     std::vector<sign::SignatureReport>& signatures) {
  auto written = pdf::save_incremental(clone, engine_save_options(std::nullopt));
  if (written) return std::make_shared<const pdf::ByteBuffer>(std::move(*written));
  for (sign::SignatureReport& report : signatures) report.mark_drawn = false;
  const std::string notice =
      fmt::format("the display copy could not be written, so pages show the file as stored ({})", written.error().text());
  const std::vector<std::string>& notices = document.notices();
  if (std::find(notices.begin(), notices.end(), notice) == notices.end()) {
    // The notice list is the one part of the parsed document that the
    // display copy changes.
    pdf::add_document_notice(document, notice);
  }
  return committed;
}

pdf::SharedBuffer build_display_copy(pdf::CosDocument& document, const pdf::SharedBuffer& committed,
                                     std::vector<sign::SignatureReport>& signatures, const ValidityLabels& labels,
                                     forms::AppearanceCache& form_appearances) {
  for (sign::SignatureReport& report : signatures) report.mark_drawn = false;
  std::optional<pdf::CosDocument> clone = forms::regenerate_appearances(document, form_appearances);
  if (clone) {
    // The form step made a copy already: the marks go into it, and it is
    // written whatever they draw.
    sign::draw_signature_appearance(*clone, signatures, labels.texts);
    return write_display_copy(document, committed, *clone, signatures);
  }
  // Copy the document only when some mark would be drawn.
  if (!sign::wants_signature_marks(document, signatures)) return committed;
  pdf::CosDocument copy = document;
  if (!sign::draw_signature_appearance(copy, signatures, labels.texts)) return committed;
  return write_display_copy(document, committed, copy, signatures);
}

}  // namespace varnosta::engine
