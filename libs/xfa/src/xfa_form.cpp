#include "xfa/xfa_form.hpp"

#include "xfa_common.hpp"

// The XFA model is not part of this build. These answers are what the model
// itself will replace.
namespace varnosta::xfa {
namespace {

XfaError model_missing() { return XfaError::not_available("the XFA form model"); }

}  // namespace

std::expected<std::shared_ptr<const XfaForm>, XfaError> load_form_template(
    const pdf::CosDocument& document) {
  if (!has_xfa_entry(document)) return std::unexpected(XfaError::not_xfa_form());
  return std::unexpected(model_missing());
}



std::expected<std::optional<XfaPackets>, XfaError> read_xfa_packets(
    const pdf::CosDocument& document) {
  if (!has_xfa_entry(document)) return std::optional<XfaPackets>();
  return std::unexpected(model_missing());
}

std::expected<ClearedPasswords, XfaError> clear_typed_passwords(const pdf::CosDocument& document) {
  if (!has_xfa_entry(document)) return ClearedPasswords{};
  return std::unexpected(model_missing());
}

std::expected<std::vector<std::string>, XfaError> carry_field_values_to_data(
    pdf::CosDocument& document, const XfaForm*) {
  if (!has_xfa_entry(document)) return std::vector<std::string>();
  return std::unexpected(model_missing());
}

}  // namespace varnosta::xfa
