#pragma once

// Helpers of the security tests: running qpdf in a temporary directory,
// reading files, hex text, and a plain writer that saves a document with a
// handler's encryption (the tests' stand-in for a full save).

#include "pdf/document.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_handler.hpp"
#include "pdf/xref_writer.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace varnosta::pdf::testing {

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

inline std::string to_hex(const std::string& bytes) {
  return to_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()));
}

inline std::vector<std::uint8_t> from_hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using base_testing::CommandResult;
using base_testing::run_command;
using base_testing::shell_quote;
using base_testing::TempDir;

inline SharedBuffer read_file(const std::filesystem::path& path) {
  return std::make_shared<const ByteBuffer>(base_testing::read_file_bytes(path));
}

inline void write_file(const std::filesystem::path& path, const ByteBuffer& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The value after "NAME = " in qpdf's --show-encryption output.
inline std::optional<std::string> qpdf_field(const std::string& output, std::string_view name) {
  const std::string prefix = std::string(name) + " = ";
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    at = end + 1;
  }
  return std::nullopt;
}

inline std::string corpus_file() {
  return std::string(TOLVANESK_SHARED_DIR) + "/corpus/pypdf/001-trivial/minimal-document.pdf";
}

// Writes every object of the document as a classic file: each object is
// passed through `transform` (the write-side encryption under test), object
// and cross-reference streams of the source are left out, and the trailer
// keeps /Root, /Info, /ID and /Encrypt.
template <typename Transform>
ByteBuffer save_for_testing(const CosDocument& document, Transform transform) {
  ByteBuffer out;
  const std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  out.insert(out.end(), header.begin(), header.end());
  XrefTableEntries entries;
  std::uint32_t size = 1;
  for (std::uint32_t n : list_object_numbers(document)) {
    const std::uint16_t generation = object_generation(document, n);
    auto loaded = get_object_by_id(document, n, generation);
    if (!loaded || (*loaded)->is_null()) continue;
    if (const CosStream* s = (*loaded)->as_stream()) {
      const auto type = dict_get_name(s->dict, "Type");
      if (type && (*type == "ObjStm" || *type == "XRef")) continue;
    }
    entries[n] = XrefTableEntry{out.size(), generation, true};
    write_indirect_object(n, generation, transform(n, generation, **loaded), out);
    size = std::max(size, n + 1);
  }
  const std::uint64_t start = out.size();
  write_xref_table(out, entries, true);
  CosDictionary trailer;
  dict_set(trailer, "Size", CosObject::integer(size));
  for (const char* key : {"Root", "Info", "ID", "Encrypt"}) {
    if (const CosObject* v = document.trailer().get(key)) dict_set(trailer, key, *v);
  }
  const std::string t = "trailer\n";
  out.insert(out.end(), t.begin(), t.end());
  write_dictionary(trailer, out);
  const std::string end = "\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

}  // namespace varnosta::pdf::testing
