/*
 * Answers questions about one annotation: whether its subtype is markup or fillable, whether it is
 * a fill-and-sign mark, and what its text and flags say. Entries are resolved through the
 * document, so a value may be direct or a reference. Unreadable entries give an empty result,
 * false or 0 rather than an error.
 */
#include "annot/info.hpp"

#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <array>
#include <cmath>

namespace varnosta::annot {
namespace {

// The view points into the object that `holder` keeps alive. It ends when the holder goes away or
// is used for another lookup.
std::optional<std::string_view> name_entry(const pdf::CosDocument& document,
                                           const pdf::CosDictionary& dict, std::string_view key,
                                           pdf::SharedObject& holder) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  holder = pdf::resolve_object(document, *value);
  if (const pdf::CosName* name = holder->as_name()) return std::string_view(name->bytes);
  return std::nullopt;
}

bool is_true(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
             std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const bool* b = resolved->as_boolean();
  return b != nullptr && *b;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

bool is_markup_subtype(std::string_view subtype) {
  // The list names what is excluded, so an unknown subtype counts as markup.
  static constexpr std::array<std::string_view, 10> not_markup = {
      "3D", "Link", "Popup", "Movie", "Widget", "Screen", "TrapNet", "RichMedia", "Watermark",
      "PrinterMark"};
  for (std::string_view name : not_markup) {
    if (subtype == name) return false;
  }
  return true;
}

bool is_fillable_subtype(std::string_view subtype) {
  return subtype == "FreeText" || subtype == "Polygon" || subtype == "Square" ||
         subtype == "Circle";
}

bool classify_annotation_kind(const pdf::CosDocument& document,
                              const pdf::CosDictionary& annotation) {
  // The flag settles the question before Subtype is read, so it works for an annotation of any
  // subtype.
  if (is_true(document, annotation, "VNFillSign")) return true;
  pdf::SharedObject subtype_holder;
  // A second holder is needed: reusing the first would leave `subtype` pointing into a released
  // object while it is still being compared.
  pdf::SharedObject other_holder;
  const auto subtype = name_entry(document, annotation, "Subtype", subtype_holder);
  if (!subtype) return false;
  if (*subtype == "FreeText") {
    return name_entry(document, annotation, "IT", other_holder) == "FreeTextTypeWriter";
  }
  if (*subtype == "Stamp") {
    const auto name = name_entry(document, annotation, "Name", other_holder);
    if (!name) return false;
    if (*name == "VNDot" || *name == "VNLine" || *name == "VNCross" || *name == "VNCheck" ||
        *name == "VNTypedSignature") {
      return true;
    }
    // These two names count only when VNPictureImage is true as well.
    return (*name == "VNCustomInitials" || *name == "VNCustomSignature") &&
           is_true(document, annotation, "VNPictureImage");
  }
  // The text comes back trimmed, so a Subj of " Signature " matches too.
  if (*subtype == "Ink") return read_annotation_text(document, annotation, "Subj") == "Signature";
  return false;
}

std::optional<std::string> read_annotation_text(const pdf::CosDocument& document,
                                                const pdf::CosDictionary& annotation,
                                                std::string_view key) {
  const pdf::CosObject* value = annotation.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  std::string text;
  if (const pdf::CosString* s = resolved->as_string()) {
    text = pdf::decode_text_string(s->bytes);
  } else if (const pdf::CosName* n = resolved->as_name()) {
    text = base::utf8_lossy(n->bytes);
  } else {
    return std::nullopt;
  }
  while (!text.empty() && text.front() == '\0') text.erase(text.begin());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // The range marks the trimmed part without cutting the text, because typewriter text is returned
  // with its outer spaces.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_space(text[first])) ++first;
  while (last > first && is_space(text[last - 1])) --last;
  // Text made of spaces alone reads as missing, for typewriter text too.
  if (first == last) return std::nullopt;
  pdf::SharedObject holder;
  // One holder serves both lookups, since the first comparison is finished before the second
  // replaces the object.
  const bool typewriter_contents =
      key == "Contents" && name_entry(document, annotation, "Subtype", holder) == "FreeText" &&
      name_entry(document, annotation, "IT", holder) == "FreeTextTypeWriter";
  if (typewriter_contents) return text;
  return text.substr(first, last - first);
}

std::int64_t read_annotation_flags(const pdf::CosDocument& document,
                                   const pdf::CosDictionary& annotation) {
  const pdf::CosObject* flags = annotation.get("F");
  if (flags == nullptr) return 0;
  const pdf::SharedObject value = pdf::resolve_object(document, *flags);
  if (const auto* i = value->as_integer()) return *i;
  if (const auto* r = value->as_real()) {
    // Whole-valued reals count as flags: 4.0 reads as 4 while 4.5 reads as 0. The bound keeps the
    // cast within the 64-bit range, where it would otherwise be undefined.
    if (std::isfinite(*r) && std::trunc(*r) == *r && std::fabs(*r) < 9.2e18) {
      return static_cast<std::int64_t>(*r);
    }
  }
  return 0;
}

}  // namespace varnosta::annot
