// Opens the input as a PDF, validates its signatures twice with one cache
// (the second time from the caches), trusting the certificates that its
// signatures carry, and builds the display copy: the marks drawn into a
// copy, written as an incremental update and opened again. The seeds carry
// later updates over real signatures (a copied signature value, a broken
// field lock, a new field under a certification, an unsigned field that
// draws), so that the revision binding, the field locks and the change
// verdicts are reached.
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"
#include "sign/listing.hpp"
#include "sign/signature_appearance.hpp"
#include "sign/signed_data.hpp"
#include "sign/validate_signatures.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::with_password(""), 1 << 22);
  if (!document) return 0;
  std::vector<sign::X509Certificate> trust;
  for (const sign::SignatureField& field : sign::list_signature_fields(*document).fields) {
    if (trust.size() >= 8) break;
    const pdf::CosObject* value = field.dictionary.get("V");
    if (value == nullptr) continue;
    const pdf::SharedObject resolved = pdf::resolve_object(*document, *value);
    const pdf::CosDictionary* signature = resolved->dictionary_or_stream_dict();
    if (signature == nullptr || signature->get("Contents") == nullptr) continue;
    const pdf::SharedObject contents = pdf::resolve_object(*document, *signature->get("Contents"));
    if (const pdf::CosString* s = contents->as_string()) {
      for (sign::X509Certificate& c : sign::signed_data_certificates(
               {reinterpret_cast<const std::uint8_t*>(s->bytes.data()), s->bytes.size()})) {
        trust.push_back(std::move(c));
      }
    }
  }
  sign::ValidationCache cache;
  // One time for both calls, so that a certificate judged now cannot end
  // its validity between them.
  const sign::DerTime now{2026, 6, 1, 12, 0, 0};
  std::vector<sign::SignatureReport> reports = sign::validate_signatures(*document, *bytes, trust, cache, now);
  const std::vector<sign::SignatureReport> again = sign::validate_signatures(*document, *bytes, trust, cache, now);
  if (reports != again) __builtin_trap();
  for (const sign::SignatureReport& report : reports) {
    if (report.status == sign::ValidationStatus::Valid && report.explanations.empty()) __builtin_trap();
  }
  if (!sign::wants_signature_marks(*document, reports)) return 0;
  pdf::CosDocument copy = *document;
  const std::array<std::string, 3> labels = {"Signature valid", "Validity unknown", "Signature invalid"};
  if (!sign::draw_signature_appearance(copy, reports, labels)) return 0;
  auto saved = pdf::save_incremental(copy, pdf::SaveOptions{});
  if (!saved) return 0;
  if (saved->size() < size || !std::equal(data, data + size, saved->begin())) __builtin_trap();
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::with_password(""), 1 << 22);
  (void)reopened;
  return 0;
}
