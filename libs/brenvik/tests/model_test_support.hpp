/*
 * Turns PDF text into model objects and model objects back into short strings that a test can
 * compare. PdfWriter collects object bodies with their offsets, finish() closes the file,
 * load_text passes it to load_document, and object_text looks up one object and describes it.
 * describe and describe_dictionary call each other, so nested containers unfold recursively, while
 * references print as numbers and are not followed. parse_object and parse_dictionary work on a
 * fragment without a file around it.
 */
#pragma once

#include "brenvik/load_document.hpp"
#include "brenvik/model_object.hpp"
#include "brenvik/model_parser.hpp"
#include "brenvik/model_reader.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Small PDF files written by the tests, with their offsets computed, and a
// readable form of model objects to compare against.
namespace brenvik::testing {

// The span borrows the characters, so the text must outlive every use of it; owned_bytes copies
// instead.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline ModelBytes owned_bytes(std::string_view text) {
  return ModelBytes(text.begin(), text.end());
}

// A compact, unambiguous form of an object: Integer 12, Real 0.5r, Name
// /A#20B, String (text) or <hex>, [..], <<..>>, stream<<..>>[n], 12 0 R.
inline std::string describe(const ModelObject& o);

// Entries keep their index order, so two dictionaries with the same entries in another order give
// different strings. Keys are written without the # escapes that Name values get.
inline std::string describe_dictionary(const ModelDictionary& d) {
  std::string out = "<<";
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0) out += ' ';
    out += '/';
    out += d.key(i);
    out += ' ';
    out += describe(d.value(i));
  }
  return out + ">>";
}

inline std::string describe(const ModelObject& o) {
  switch (o.kind()) {
    case ModelObjectKind::Null: return "null";
    case ModelObjectKind::Boolean: return *o.as_boolean() ? "true" : "false";
    case ModelObjectKind::Integer: return std::to_string(*o.as_integer());
    case ModelObjectKind::Real: return fmt::format("{}r", *o.as_real());
    case ModelObjectKind::Name: {
      std::string out = "/";
      // Reading bytes as unsigned keeps 0x80 and up positive, so 0xE2 prints as #E2. The # itself
      // becomes #23 and cannot be mistaken for an escape.
      for (unsigned char c : o.as_name()->bytes) {
        out += (c > 0x20 && c < 0x7F && c != '#') ? std::string(1, static_cast<char>(c))
                                                  : fmt::format("#{:02X}", c);
      }
      return out;
    }
    case ModelObjectKind::String: {
      const ModelString& s = *o.as_string();
      std::string out = s.form == ModelStringForm::Literal ? "(" : "<";
      // Both forms print the stored bytes, not hex digits: byte 0x41 gives (A) or <A>. A backslash
      // becomes \x5C, so that escapes stay distinct.
      for (unsigned char c : s.bytes) {
        out += (c >= 0x20 && c < 0x7F && c != '\\') ? std::string(1, static_cast<char>(c))
                                                    : fmt::format("\\x{:02X}", c);
      }
      return out + (s.form == ModelStringForm::Literal ? ")" : ">");
    }
    case ModelObjectKind::Array: {
      std::string out = "[";
      bool first = true;
      for (const ModelObject& item : *o.as_array()) {
        if (!first) out += ' ';
        first = false;
        out += describe(item);
      }
      return out + "]";
    }
    case ModelObjectKind::Dictionary: return describe_dictionary(*o.as_dictionary());
    case ModelObjectKind::Stream: {
      const ModelStream& s = *o.as_stream();
      std::string out = "stream" + describe_dictionary(s.dictionary);
      out += fmt::format("[{}]", s.content.size());
      // A stream with five content bytes starting at 120 ends in [5]@120; without a known start
      // the @ part is left out.
      if (s.content_start) out += fmt::format("@{}", *s.content_start);
      return out;
    }
    case ModelObjectKind::Reference:
      return fmt::format("{} {} R", o.as_reference()->number, o.as_reference()->generation);
  }
  return "?";
}

// One direct object parsed from text (for building inputs).
inline ModelObject parse_object(std::string_view text) {
  ModelParseContext context;
  auto parsed = model_parse_direct_object(text, context);
  // A failed parse becomes an ordinary string object, so it surfaces in the comparison rather than
  // stopping the test.
  return parsed ? std::move(parsed->value) : ModelObject::string("<unparsed>");
}

inline ModelDictionary parse_dictionary(std::string_view text) {
  auto parsed = model_parse_top_dictionary(text);
  // Text that does not parse gives the same result as an empty dictionary.
  return parsed ? std::move(parsed->value) : ModelDictionary();
}

// A file built object by object; finish() adds a cross-reference table
// whose offsets point at the objects, the trailer and startxref.
class PdfWriter {
 public:
  explicit PdfWriter(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : text(std::move(header)) {}

  // Adds bytes without recording an object, so the table does not list them, but later offsets
  // move by their length.
  PdfWriter& raw(std::string_view bytes) {
    text += bytes;
    return *this;
  }
  PdfWriter& object(std::uint32_t number, std::string_view body, std::uint16_t generation = 0) {
    // Must run before the append, so that the offset is that of the object number's first digit;
    // after the default header, that is 15. Writing a number again replaces its entry, while the
    // earlier body stays in the text.
    offsets[number] = {text.size(), generation};
    text += fmt::format("{} {} obj\n{}\nendobj\n", number, generation, body);
    return *this;
  }
  // Throws std::out_of_range for a number that was never written.
  std::size_t offset(std::uint32_t number) const { return offsets.at(number).first; }

  // The table lists object 0 as free and every object written; the
  // trailer gets /Size and the given keys.
  std::string finish(std::string_view trailer_keys = "/Root 1 0 R") {
    // Taken before the table is appended, because startxref must give the position of the xref
    // keyword.
    xref_offset = text.size();
    // The map is ordered, so its last key is the highest number: objects 1 and 4 give size 5, and
    // 2 and 3 are listed as free.
    const std::uint32_t size = offsets.empty() ? 1 : offsets.rbegin()->first + 1;
    text += fmt::format("xref\n0 {}\n", size);
    for (std::uint32_t n = 0; n < size; ++n) {
      const auto it = offsets.find(n);
      if (it == offsets.end()) {
        text += "0000000000 65535 f \n";
      } else {
        // Each entry takes exactly 20 bytes, counting the space before the newline, as the format
        // requires.
        text += fmt::format("{:010} {:05} n \n", it->second.first, it->second.second);
      }
    }
    text += fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", size, trailer_keys,
                        xref_offset);
    return text;
  }

  std::string text;
  std::size_t xref_offset = 0;
  std::map<std::uint32_t, std::pair<std::size_t, std::uint16_t>> offsets;
};

struct LoadSettings {
  bool strict = false;
  std::optional<std::string> password;
  std::optional<std::uint64_t> decode_limit = model_inspection_decode_limit;
  base::DataPool* pool = nullptr;
};

inline std::expected<ModelDocument, ModelError> load_text(std::string_view text,
                                                          const LoadSettings& settings = {}) {
  ModelLoadOptions options;
  options.buffer = bytes_of(text);
  options.strict = settings.strict;
  options.decode_limit = settings.decode_limit;
  options.pool = settings.pool;
  // Set only when a password was given, so an empty password remains different from none.
  if (settings.password) options.password = base::SecureBytes(bytes_of(*settings.password));
  return load_document(std::move(options));
}

// The description of object (n, g) of a document, or "missing".
inline std::string object_text(const ModelDocument& document, std::uint32_t n, std::uint16_t g = 0) {
  // Number and generation must both match: an object stored as 5 1 is missing when looked up with
  // the default generation.
  const auto it = document.objects.find(ObjectId{n, g});
  return it == document.objects.end() ? "missing" : describe(it->second);
}

}  // namespace brenvik::testing
