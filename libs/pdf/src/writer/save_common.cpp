/*
 * Holds steps around saving a document: refusing one opened with too low a decode limit, stamping
 * the modification date into the Info dictionary, and making file identifiers. The date step first
 * moves a direct Info dictionary into an object of its own, then edits a copy and puts it back
 * through the document's functions. Identifiers are 16 bytes built from 64-bit FNV-1a hashes,
 * either of sampled input bytes and a seed, or of random or fixed bytes together with the output.
 */
#include "pdf/writer.hpp"

#include "base/random.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace varnosta::pdf {
namespace {

constexpr std::uint64_t fnv_offset_basis = 0xCBF29CE484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001B3ULL;

// Bytes sampled from the whole file for its identifier, besides the last 64.
constexpr std::uint64_t id_samples = 4096;
constexpr std::size_t id_tail = 64;

// A running hash: the order of the calls matters, and h may be read at any point. The
// multiplication wraps modulo 2^64, which unsigned arithmetic defines.
struct Fnv1a {
  std::uint64_t h = fnv_offset_basis;
  void byte(std::uint8_t b) { h = (h ^ b) * fnv_prime; }
  void bytes(std::span<const std::uint8_t> data) {
    for (const std::uint8_t b : data) byte(b);
  }
  // Feeds eight bytes, highest first, so the result does not depend on the machine's byte order.
  void big_endian(std::uint64_t value) {
    for (int i = 7; i >= 0; --i) byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }
};

void put_big_endian(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (7 - i)));
}

CosObject id_string(const std::array<std::uint8_t, 16>& id) {
  return CosObject::string(std::string(id.begin(), id.end()), true);
}

}  // namespace

PdfResult<void> check_decode_limit_for_save(const CosDocument& document) {
  if (document.decode_limit() < min_save_decode_limit) {
    return std::unexpected(PdfError::read_only_decode_limit());
  }
  return {};
}

// Does nothing when Info is absent or is not a direct dictionary, so calling it again after it has
// made the reference changes nothing.
void make_info_indirect(CosDocument& document) {
  const CosObject* info = document.trailer().get("Info");
  if (info == nullptr || info->as_dictionary() == nullptr) return;
  // The dictionary belongs to the trailer, so it is copied before the document is changed.
  CosDictionary copy = *info->as_dictionary();
  const std::uint32_t number = add_dictionary(document, std::move(copy));
  document.set_trailer_entry("Info", CosObject::reference(number, 0));
}

void set_info_mod_date(CosDocument& document, const SaveOptions& options) {
  if (!options.mod_date) return;
  const CosObject value = CosObject::string(*options.mod_date, false);
  make_info_indirect(document);
  // Looked up only now, because the call above may have replaced the trailer's entry.
  const CosObject* info = document.trailer().get("Info");
  if (info == nullptr) {
    CosDictionary dict;
    dict_set(dict, "ModDate", value);
    const std::uint32_t number = add_dictionary(document, std::move(dict));
    document.set_trailer_entry("Info", CosObject::reference(number, 0));
    return;
  }
  const CosObjectId* id = info->as_reference();
  if (id == nullptr) return;
  // The id is copied out of the trailer so that the pointer into it is not needed while the
  // document is being edited.
  const CosObjectId target = *id;
  const SharedObject current = get_object(document, target.number, target.generation);
  if (const CosStream* stream = current->as_stream()) {
    // A stream in Info's place keeps its data; only its dictionary gains the date.
    CosStream copy{stream->dict, stream->data};
    dict_set(copy.dict, "ModDate", value);
    (void)replace_object(document, target.number, target.generation,
                         CosObject::stream(std::move(copy)));
  } else if (const CosDictionary* dict = current->as_dictionary()) {
    CosDictionary copy = *dict;
    dict_set(copy, "ModDate", value);
    (void)replace_object(document, target.number, target.generation,
                         CosObject::dictionary(std::move(copy)));
  }
}

std::array<std::uint8_t, 16> file_id_from_bytes(std::span<const std::uint8_t> bytes,
                                                std::uint64_t seed) {
  Fnv1a hash;
  // The seed changes the starting state, so the same bytes with another seed give another
  // identifier.
  hash.h ^= seed;
  const std::uint64_t size = bytes.size();
  // A file of 10000 bytes gives a step of 2, so 5000 bytes are hashed. Below 4096 bytes the
  // division gives 0, and the minimum of 1 keeps the loop moving.
  const std::uint64_t step = std::max<std::uint64_t>(1, size / id_samples);
  for (std::uint64_t at = 0; at < size; at += step) hash.byte(bytes[at]);
  const std::size_t tail = std::min(bytes.size(), id_tail);
  // Runs backwards from the last byte. In a short file these bytes are hashed a second time, and
  // an empty file skips both loops.
  for (std::size_t i = 0; i < tail; ++i) hash.byte(bytes[bytes.size() - 1 - i]);
  std::array<std::uint8_t, 16> id{};
  put_big_endian(id.data(), hash.h);
  // The second half is computed from the same hash, so equal bytes and seed give an equal
  // identifier.
  put_big_endian(id.data() + 8, std::rotl(hash.h, 29) * 0x9E3779B97F4A7C15ULL);
  return id;
}

// An ID array of two items is kept as it is. Anything else is replaced by a new identifier written
// twice, since nothing earlier is there for the first half of the pair to preserve.
void ensure_file_id(CosDictionary& trailer, std::uint64_t seed,
                    std::span<const std::uint8_t> bytes) {
  if (const CosObject* id = trailer.get("ID")) {
    if (const CosArray* array = id->as_array(); array != nullptr && array->size() == 2) return;
  }
  const auto id = file_id_from_bytes(bytes, seed);
  dict_set(trailer, "ID", CosObject::array({id_string(id), id_string(id)}));
}

std::array<std::uint8_t, 16> new_file_id(std::span<const std::uint8_t> output,
                                         const SaveOptions& options) {
  std::array<Fnv1a, 2> lanes;
  if (!options.fixed_id) {
    // A random identifier takes nothing from the output: 64 random bits for
    // each half already set it apart from every other file, and hashing a
    // long output byte by byte cost a tenth of a second per 100 MB saved.
    std::array<std::uint8_t, 16> random{};
    base::os_random_bytes(random);
    for (std::uint8_t lane = 0; lane < 2; ++lane) {
      std::uint64_t r = 0;
      // Lane 0 takes random bytes 0 to 7 and lane 1 takes bytes 8 to 15, first byte highest.
      for (std::size_t i = 0; i < 8; ++i) r = (r << 8) | random[8 * lane + i];
      Fnv1a& hash = lanes[lane];
      hash.big_endian(r);
      // The lane number sets the two hashes apart; with fixed bytes, where both lanes share r, it
      // is their only difference.
      hash.byte(lane);
      hash.big_endian(options.id_seed);
      hash.big_endian(output.size());
    }
    std::array<std::uint8_t, 16> id{};
    put_big_endian(id.data(), lanes[0].h);
    put_big_endian(id.data() + 8, lanes[1].h);
    return id;
  }
  Fnv1a fixed;
  fixed.bytes(*options.fixed_id);
  const std::uint64_t r = fixed.h;
  // Fixed bytes give an identifier of everything written: two hashes that
  // differ in one byte after `r`, of everything that follows. The file's
  // bytes are hashed for both in one pass: each hash is a chain of
  // multiplications, and the two chains then run side by side.
  for (std::uint8_t lane = 0; lane < 2; ++lane) {
    Fnv1a& hash = lanes[lane];
    hash.big_endian(r);
    hash.byte(lane);
    hash.big_endian(options.id_seed);
    hash.big_endian(output.size());
  }
  std::uint64_t first = lanes[0].h;
  std::uint64_t second = lanes[1].h;
  for (const std::uint8_t b : output) {
    // The same step as Fnv1a::byte, written out on local variables; the two have to stay in
    // agreement.
    first = (first ^ b) * fnv_prime;
    second = (second ^ b) * fnv_prime;
  }
  std::array<std::uint8_t, 16> id{};
  put_big_endian(id.data(), first);
  put_big_endian(id.data() + 8, second);
  return id;
}

// The comparison is exact, case included. The array's size has to match the list: with a larger
// size the spare elements would be empty views, and an empty key would match.
bool is_trailer_bookkeeping_key(std::string_view key) {
  static constexpr std::array<std::string_view, 13> keys = {
      "W", "ID", "Info", "Prev", "Root", "Size", "Type", "Index", "Length", "Filter",
      "Encrypt", "XRefStm", "DecodeParms"};
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace varnosta::pdf
