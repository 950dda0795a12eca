/*
 * Carries the compressed CMap archive inside the program and hands out its records, raw or parsed.
 * The first request that needs the archive unpacks and opens it, and the result stays in a static
 * that later calls share. Records are parsed with the Huffman tables of that same archive. A
 * parent named by a record is looked up through a resolver that leads back to these functions, so
 * parsing one CMap can start the parsing of another.
 */
#include "tovrin-cmap/bcmap.hpp"

#include "cmap_archive_digest.hpp"

#include <brotli/decode.h>

#include <array>
#include <mutex>

// The archive made by cmap-pack at build time, carried in the program.
#define TOVRIN_STRINGIFY2(x) #x
#define TOVRIN_STRINGIFY(x) TOVRIN_STRINGIFY2(x)
__asm__(".pushsection .rodata\n"
        ".global tovrin_cmap_archive_start\n"
        ".hidden tovrin_cmap_archive_start\n"
        ".balign 16\n"
        "tovrin_cmap_archive_start:\n"
        ".incbin \"" TOVRIN_CMAP_ARCHIVE_PATH "\"\n"
        ".global tovrin_cmap_archive_end\n"
        ".hidden tovrin_cmap_archive_end\n"
        "tovrin_cmap_archive_end:\n"
        ".popsection\n");
// Only the two addresses matter: the archive's length is the end label minus the start label.
extern "C" const std::uint8_t tovrin_cmap_archive_start[];
extern "C" const std::uint8_t tovrin_cmap_archive_end[];

namespace tovrin::cmap {

namespace {

// Ties this unit to the archive's content, so a cached object is never
// reused for another archive.
[[maybe_unused]] constexpr std::string_view archive_digest = TOVRIN_CMAP_ARCHIVE_DIGEST;

// The opened archive keeps a view into data, so the two must stay together, and data is filled
// first.
struct LoadedArchive {
  Bytes data;
  std::optional<CMapArchive> archive;
};

std::optional<Bytes> decompress(ByteView compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  Bytes out;
  std::array<std::uint8_t, 4096> piece{};
  std::size_t in_left = compressed.size();
  const std::uint8_t* in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All input is handed over at once, so a decoder that asks for more has met a truncated stream;
  // the loop then ends and the result counts as a failure.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t out_left = piece.size();
    std::uint8_t* next_out = piece.data();
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next_out, nullptr);
    out.insert(out.end(), piece.data(), next_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

// Built once; a fault in the built-in archive (it cannot happen with the
// archive the build checked) leaves it without records.
const LoadedArchive& loaded() {
  static const LoadedArchive archive = [] {
    LoadedArchive a;
    const ByteView compressed(tovrin_cmap_archive_start,
                              static_cast<std::size_t>(tovrin_cmap_archive_end - tovrin_cmap_archive_start));
    if (auto data = decompress(compressed)) {
      a.data = std::move(*data);
      a.archive = open_archive(a.data);
    }
    return a;
  }();
  return archive;
}

class EmbeddedSource final : public CMapSource {
 public:
  std::optional<CMapBytes> bytes(const CMapName& name) const override {
    const auto b = embedded_cmap_archive_once(name);
    if (!b) return std::nullopt;
    return CMapBytes{*b, nullptr};
  }
  std::shared_ptr<const CMap> parsed(const CMapName& name, std::uint32_t) const override {
    return name.predefined() ? predefined_cmap(name.index) : nullptr;
  }
};

}  // namespace

std::optional<ByteView> embedded_cmap_archive_once(const CMapName& name) {
  if (!name.predefined()) return std::nullopt;
  const LoadedArchive& a = loaded();
  // The index of a predefined name is also the position of its record in the archive.
  if (!a.archive || name.index >= a.archive->records.size()) return std::nullopt;
  const auto [start, end] = a.archive->records[name.index];
  return ByteView(a.data).subspan(start, end - start);
}

const CMapResolver& embedded_cmap_resolver() {
  static const CMapResolver resolver = std::make_shared<const EmbeddedSource>();
  return resolver;
}

std::shared_ptr<const CMap> predefined_cmap(std::uint8_t index) {
  if (index >= predefined_cmap_count) return nullptr;
  struct Cell {
    std::once_flag once;
    std::shared_ptr<const CMap> cmap;
  };
  static std::array<Cell, predefined_cmap_count> cells;
  Cell& cell = cells[index];
  // One flag per index lets a record build another predefined CMap as its parent from inside this
  // call; a single flag for all would wait on itself. A record that is absent or does not parse
  // leaves the cell null, and later calls return that null without trying again.
  std::call_once(cell.once, [&] {
    const auto bytes = embedded_cmap_archive_once(CMapName{index, {}});
    if (!bytes) return;
    if (auto parsed = read_binary_cmap(*bytes, embedded_cmap_resolver(), 0)) {
      cell.cmap = std::make_shared<const CMap>(std::move(*parsed));
    }
  });
  return cell.cmap;
}

std::optional<CMap> read_binary_cmap(ByteView data, const CMapResolver& resolver, std::uint32_t depth) {
  // Data from elsewhere is decoded with the built-in tables too, so nothing can be read if the
  // archive did not open.
  const LoadedArchive& a = loaded();
  if (!a.archive) return std::nullopt;
  return read_binary_cmap_with(data, a.archive->tables, resolver, depth);
}

}  // namespace tovrin::cmap
