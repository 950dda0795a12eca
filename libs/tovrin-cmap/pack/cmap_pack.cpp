// cmap-pack: builds the archive of the predefined CMaps from their published
// text (a folder such as poppler-data's cMap), checks that every record
// reads back to the CMap its text gives, and writes the brotli-compressed
// archive with a header naming its digest.
//
//   cmap-pack CMAP_FOLDER ARCHIVE_OUT DIGEST_HEADER_OUT
#include "base/command_line.hpp"
#include "tovrin-cmap/bcmap.hpp"
#include "tovrin-cmap/cmap.hpp"

#include <brotli/encode.h>
#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;
using namespace tovrin::cmap;

namespace {

// The tables of the archive being built: the binary reader of this
// program reads its records with them.
const BcmapTables* current_tables = nullptr;

// None means the file could not be opened; an empty file gives an empty vector.
std::optional<Bytes> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_whole(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  fmt::print(stderr, "cmap-pack: {}\n", message);
  return 1;
}

}  // namespace

// The program's binary reader, over the tables being built.
namespace tovrin::cmap {
// Gives none until main has opened the new archive and set current_tables, so no record can be
// read back before that point.
std::optional<CMap> read_binary_cmap(ByteView data, const CMapResolver& resolver, std::uint32_t depth) {
  if (!current_tables) return std::nullopt;
  return read_binary_cmap_with(data, *current_tables, resolver, depth);
}
}  // namespace tovrin::cmap

int main(int argc, char** argv) {
  constexpr const char* usage = "usage: cmap-pack CMAP_FOLDER ARCHIVE_OUT DIGEST_HEADER_OUT";
  if (auto answer = base::answer_usage(argc, argv, usage)) return *answer;
  if (argc != 4) return fail(usage);
  const fs::path folder = argv[1];
  std::map<std::string, fs::path> found;
  std::error_code ec;
  // An error while walking ends the loop without a message of its own; it shows only if a CMap's
  // name is then not found below.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // emplace keeps the first path met for a file name, so a second file of that name in another
    // subfolder is ignored.
    if (it->is_regular_file()) found.emplace(it->path().filename().string(), it->path());
  }
  std::vector<Bytes> texts;
  // From here on the position is the predefined index: texts, parsed and records are all filled in
  // this order, and both resolvers look up by it.
  for (std::uint8_t i = 0; i < predefined_cmap_count; ++i) {
    const std::string name(predefined_cmap_name(i));
    const auto path = found.find(name);
    if (path == found.end()) return fail(fmt::format("{} not found in {}", name, folder.string()));
    auto text = read_whole(path->second);
    if (!text) return fail(fmt::format("cannot read {}", path->second.string()));
    texts.push_back(std::move(*text));
  }
  // Views into texts need no owner, because texts is complete by now and outlives the resolver.
  // Index 65 must be turned away first: it would be one past the last text.
  const auto text_resolver = make_cmap_resolver([&](const CMapName& n) -> std::optional<CMapBytes> {
    if (!n.predefined()) return std::nullopt;
    return CMapBytes{texts[n.index], nullptr};
  });
  std::vector<CMap> parsed;
  for (std::uint8_t i = 0; i < predefined_cmap_count; ++i) {
    auto cmap = parse_cmap(texts[i], text_resolver, 0);
    if (!cmap) return fail(fmt::format("{} does not parse", predefined_cmap_name(i)));
    parsed.push_back(std::move(*cmap));
  }
  // First of two passes. The codes depend on how often each symbol occurs over all the CMaps, so
  // everything is counted before any record is written.
  BcmapSymbols symbols;
  for (const CMap& cmap : parsed) {
    if (!write_binary_cmap(cmap, nullptr, nullptr, &symbols)) return fail("a CMap does not fit the record format");
  }
  const HuffmanEncoder values(symbols.values);
  const HuffmanEncoder lengths(symbols.lengths);
  std::vector<Bytes> records;
  for (std::uint8_t i = 0; i < predefined_cmap_count; ++i) {
    // Second pass over the same CMaps, so the symbols to be coded are those counted above.
    auto record = write_binary_cmap(parsed[i], &values, &lengths, nullptr);
    if (!record) return fail(fmt::format("{} does not fit the record format", predefined_cmap_name(i)));
    records.push_back(std::move(*record));
  }
  const Bytes archive_bytes = assemble_archive(values, lengths, records);
  const auto archive = open_archive(archive_bytes);
  if (!archive || archive->records.size() != predefined_cmap_count) return fail("the archive does not open");
  // Points into the local archive, which lives until main returns. It must be set before the
  // read-back loop.
  current_tables = &archive->tables;
  const auto record_resolver = make_cmap_resolver([&](const CMapName& n) -> std::optional<CMapBytes> {
    if (!n.predefined()) return std::nullopt;
    // A record is held as start and end offsets, while subspan wants a length: (100, 140) becomes
    // subspan(100, 40).
    const auto [start, end] = archive->records[n.index];
    return CMapBytes{ByteView(archive_bytes).subspan(start, end - start), nullptr};
  });
  for (std::uint8_t i = 0; i < predefined_cmap_count; ++i) {
    const auto [start, end] = archive->records[i];
    // Parents are resolved from the new archive too, not from the texts.
    const auto back = read_binary_cmap(ByteView(archive_bytes).subspan(start, end - start), record_resolver, 0);
    // Compared by mapping, not field by field, since writing may change the form: a range of 300
    // codes exceeds 257 and is split.
    if (!back || !same_mappings(*back, parsed[i])) {
      return fail(fmt::format("the record of {} does not read back to its text", predefined_cmap_name(i)));
    }
  }
  // Fixed settings: two builds give the same bytes.
  Bytes compressed(BrotliEncoderMaxCompressedSize(archive_bytes.size()));
  // Holds the buffer's capacity going in and the number of bytes written coming out.
  std::size_t compressed_size = compressed.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, archive_bytes.size(),
                             archive_bytes.data(), &compressed_size, compressed.data())) {
    return fail("brotli compression failed");
  }
  // Drops the unused tail, so that the digest and the file cover only the compressed bytes.
  compressed.resize(compressed_size);
  // 64-bit FNV-1a over the compressed bytes: xor first, then multiply, wrapping modulo 2^64.
  std::uint64_t digest = 14695981039346656037ull;
  for (const std::uint8_t b : compressed) digest = (digest ^ b) * 1099511628211ull;
  // The digest string joins the hash, padded to 16 hex digits, and the compressed size: hash 0xab
  // with 1000 bytes gives "00000000000000ab-1000".
  const std::string header = fmt::format(
      "#pragma once\n// Made by cmap-pack: {} records, {} bytes, {} compressed.\n"
      "#define TOVRIN_CMAP_ARCHIVE_DIGEST \"{:016x}-{}\"\n",
      records.size(), archive_bytes.size(), compressed.size(), digest, compressed.size());
  // The archive goes first; if that write reports failure, the header is not touched.
  if (!write_whole(argv[2], compressed) || !write_whole(argv[3], Bytes(header.begin(), header.end()))) {
    return fail("cannot write the output");
  }
  return 0;
}
