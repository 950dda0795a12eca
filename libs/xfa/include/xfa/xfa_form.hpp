#pragma once

#include "pdf/document.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xfa_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The services that read and write the XFA data of a document.
//
// Reading the packets out of a PDF and the data side are not part of this
// build: each service that needs them answers that it is not available.
// Where a document holds no XFA at all, the services that can tell so
// answer as they will.
namespace varnosta::xfa {

// The template of the document's XFA form.
std::expected<std::shared_ptr<const XfaForm>, XfaError> load_form_template(
    const pdf::CosDocument& document);

// Whether some template node carries a script whose text is not blank.
bool form_has_scripts(const XfaForm& form);

// The XFA packets of a document (names and texts in packet order).
struct XfaPackets {
  std::vector<std::pair<std::string, std::string>> packets;
};

// Nothing when the document has no XFA entry.
std::expected<std::optional<XfaPackets>, XfaError> read_xfa_packets(
    const pdf::CosDocument& document);

// The values of password fields taken out of the XFA data, and how many.
struct ClearedPasswords {
  std::string datasets;  // the new datasets packet
  std::uint64_t removed = 0;
};

// A document without an XFA entry has nothing to remove (0 values).
std::expected<ClearedPasswords, XfaError> clear_typed_passwords(const pdf::CosDocument& document);

// Carries the AcroForm values into the XFA data of the working copy; gives
// the carrier's notes. A document without an XFA entry gives no notes.
std::expected<std::vector<std::string>, XfaError> carry_field_values_to_data(
    pdf::CosDocument& document, const XfaForm* form);

// The result of an XFA data import.
struct DataImport {
  std::vector<std::string> messages;
  std::uint64_t imported_nodes = 0;
  std::optional<std::array<std::uint32_t, 3>> writer_record;
};

}  // namespace varnosta::xfa
