/*
 * Loads the XFA template of a PDF into a form that can be shared read-only, and reads the AcroForm
 * dictionary with its place in the file. Loading tries all the packets joined together first and
 * falls back to the template packet alone when the joined text is not well-formed XML. Problems
 * that do not stop the load are gathered as warnings beside the form.
 */
#include "xfa/xfa_form.hpp"

#include "xfa/form_inputs.hpp"
#include "xfa/load_template.hpp"
#include "xfa_common.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

namespace varnosta::xfa {
namespace {

// Must match the start of load_template's message for XML failures, since the retry below is
// chosen by this text.
constexpr std::string_view xml_failure_prefix = "template XML: ";

// The packet that holds the template: the one named so, else the first
// whose text has a template element.
const XfaPacket* template_packet(const std::vector<XfaPacket>& packets) {
  for (const XfaPacket& p : packets) {
    // The name wins over content, so this pass covers the whole list before any text is searched.
    if (p.name == "template") return &p;
  }
  for (const XfaPacket& p : packets) {
    if (p.text.find("<template") != std::string::npos) return &p;
  }
  return nullptr;
}

}  // namespace

std::expected<FormTemplate, XfaError> load_form_template(const pdf::CosDocument& document) {
  auto packets = read_xfa_packets(document);
  if (!packets) return std::unexpected(std::move(packets.error()));
  // A failed read and a document without packets are kept apart: the first passes its own error
  // on, the second is reported as not an XFA form.
  if (!*packets) return std::unexpected(XfaError::not_xfa_form());
  const std::string& text = (*packets)->text;
  if (base::trim_white_space(text).empty()) {
    return std::unexpected(XfaError::unreadable("the XFA packets hold no template"));
  }
  auto loaded = load_template(text);
  if (!loaded && loaded.error().kind == XfaErrorKind::Unreadable &&
      loaded.error().message.starts_with(xml_failure_prefix)) {
    // One bad packet (a bare "&" in the data, two roots without the XDP
    // wrapper) must not cost the form: the template packet alone.
    auto list = read_xfa_packet_list(document);
    const XfaPacket* alone = list && *list ? template_packet(**list) : nullptr;
    // A packet as long as the joined text would fail in the same way, so just a shorter one is
    // tried again.
    if (alone != nullptr && alone->text.size() < text.size()) {
      auto retried = load_template(alone->text);
      if (retried) {
        retried->warnings.insert(
            retried->warnings.begin(),
            fmt::format("the XFA packets are not well-formed XML together ({}); the template packet was read alone",
                        loaded.error().message.substr(xml_failure_prefix.size())));
        // Replaced only on success; if the retry fails too, the error reported is the one from the
        // joined text.
        loaded = std::move(retried);
      }
    }
  }
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  FormTemplate out;
  // Pictures the template names by href and the file keeps for it.
  std::vector<std::string> picture_warnings = read_xfa_images(loaded->form, document);
  // The form is const from here on, so the pictures have to be read before this move.
  out.form = std::make_shared<const XfaForm>(std::move(loaded->form));
  out.warnings = std::move(loaded->warnings);
  out.warnings.insert(out.warnings.end(), picture_warnings.begin(), picture_warnings.end());
  return out;
}

std::optional<AcroFormDict> read_acroform_dict(const pdf::CosDocument& document) {
  const std::optional<pdf::CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::nullopt;
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const pdf::CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return std::nullopt;
  const pdf::CosObject* value = catalog_dict->get("AcroForm");
  if (value == nullptr) return std::nullopt;
  AcroFormDict out;
  // Tells the caller whether the dictionary is an object of its own, with its id, or sits directly
  // in the catalog.
  if (const pdf::CosObjectId* id = value->as_reference()) {
    out.by_reference = true;
    out.id = *id;
  }
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  // Copied out, as the result must outlive the resolved object it is read from.
  out.dict = *dict;
  return out;
}

}  // namespace varnosta::xfa
