#pragma once

#include <brenvik/model_document.hpp>
#include <brenvik/model_object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What brenvik-load prints about a loaded document.
namespace brenvik_load {

// The object in PDF syntax; a stream with its stored (still encoded) data.
std::string object_syntax(const brenvik::ModelObject& object);

// A PDF text string as UTF-8: UTF-16BE after FE FF, UTF-8 after EF BB BF or
// when valid, PDFDocEncoding otherwise.
std::string text_string(std::string_view bytes);

// The pages reached from /Root through /Pages and /Kids; nothing when the
// catalog or its page tree cannot be read.
std::optional<std::uint64_t> count_pages(const brenvik::ModelDocument& document);

// The summary: version, cross-reference kind and start, max id, trailer
// keys, Info strings, then each object's id, kind and keys.
std::string listing(const brenvik::ModelDocument& document);

}  // namespace brenvik_load
