// Attached PDF documents that carry scripts of their own, or that open only
// with a password. Attachments are taken whole or left whole; this only
// tells what a left one still runs, or that it could not be looked into.
#include "redact/hidden_info.hpp"

#include "pdf/open_document.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;

// Attachments inside attachments are looked into this deep.
constexpr std::uint64_t nesting_limit = 4;
// What one attached file may take to decode.
constexpr std::uint64_t attachment_bytes_limit = 268435456;

constexpr std::uint8_t links_and_scripts[] = {
    static_cast<std::uint8_t>(HiddenInfoCategory::LinksAndScripts)};

// Whether the bytes begin as a PDF file does, within the first kilobyte as
// readers allow.
bool reads_as_pdf(std::span<const std::uint8_t> data) {
  const std::string_view head(reinterpret_cast<const char*>(data.data()),
                              std::min<std::size_t>(data.size(), 1024));
  return head.find("%PDF-") != std::string_view::npos;
}

std::string file_name(const pdf::CosDocument& document, const DocumentPlace& place) {
  DocumentPlace specification = place;
  if (!specification.address.path.empty()) specification.address.path.pop_back();
  const std::optional<CosObject> value = place_value(document, specification);
  const CosDictionary* d = value ? value->dictionary_or_stream_dict() : nullptr;
  if (d == nullptr) return {};
  for (const char* key : {"UF", "F"}) {
    const CosObject* entry = d->get(key);
    if (entry == nullptr) continue;
    const pdf::SharedObject name = pdf::resolve_object(document, *entry);
    if (const pdf::CosString* s = name->as_string(); s != nullptr && !s->bytes.empty()) {
      return pdf::decode_text_string(s->bytes);
    }
  }
  return {};
}

// What one attached document runs: its links, actions and scripts, and
// those of the documents attached to it; and whether one of those opens
// only with a password.
struct Inside {
  std::uint64_t count = 0;
  bool locked = false;
};
Inside scripts_inside(const pdf::CosDocument& inner, std::uint64_t depth);

std::vector<AttachedDocumentScripts> attached_with_scripts(const pdf::CosDocument& document,
                                                           std::uint64_t depth) {
  std::vector<AttachedDocumentScripts> found;
  if (depth >= nesting_limit) return found;
  // An attachment's data lies inside the entry that names it: the walk
  // gives it as that entry's content.
  const DocumentWalk walk = walk_document(document);
  for (const DocumentPlace& place : walk.places) {
    if (place.kind != PlaceKind::EmbeddedFile) continue;
    const std::optional<CosObject> files = place_value(document, place);
    const CosDictionary* d = files ? files->dictionary_or_stream_dict() : nullptr;
    if (d == nullptr) continue;
    AttachedDocumentScripts attached;
    for (const pdf::DictEntry& e : d->entries()) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, e.value);
      const pdf::CosStream* stream = resolved->as_stream();
      if (stream == nullptr) continue;
      pdf::DecodeBudget budget = pdf::new_decode_budget(attachment_bytes_limit, 1);
      auto decoded = pdf::decode_stream_capped(budget, document, *stream, attachment_bytes_limit);
      if (!decoded || !reads_as_pdf(decoded->data)) continue;
      auto bytes = std::make_shared<const pdf::ByteBuffer>(std::move(decoded->data));
      auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none());
      if (!opened) {
        if (opened.error().kind == pdf::PdfErrorKind::PasswordRequired) attached.locked = true;
        continue;
      }
      const Inside inside = scripts_inside(*opened, depth + 1);
      attached.count = std::max(attached.count, inside.count);
      attached.locked_inside = attached.locked_inside || inside.locked;
    }
    if (attached.count != 0 || attached.locked || attached.locked_inside) {
      attached.name = file_name(document, place);
      found.push_back(std::move(attached));
    }
  }
  return found;
}

Inside scripts_inside(const pdf::CosDocument& inner, std::uint64_t depth) {
  Inside in;
  for (const HiddenInfoFinding& f : find_hidden_information(inner, links_and_scripts))
    in.count += f.count;
  for (const AttachedDocumentScripts& attached : attached_with_scripts(inner, depth)) {
    in.count += attached.count;
    in.locked = in.locked || attached.locked || attached.locked_inside;
  }
  return in;
}

}  // namespace

std::vector<AttachedDocumentScripts> attached_documents_with_scripts(
    const pdf::CosDocument& document) {
  return attached_with_scripts(document, 0);
}

}  // namespace varnosta::redact
