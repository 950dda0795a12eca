#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/save_options.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// What the full save and the incremental save share: the security checks
// made before writing, the write-side transform of each object, the /ModDate
// update and the file identifiers.
namespace varnosta::pdf {

// The decode limit below which a document is read-only for both saves.
inline constexpr std::uint64_t min_save_decode_limit = 1073741824;

// ReadOnlyDecodeLimit for a document opened with less than 1 GiB of decode
// limit; success otherwise.
PdfResult<void> check_decode_limit_for_save(const CosDocument& document);

// The refusals both saves make for a document whose handler holds no file
// key (only its embedded files are encrypted and their password was not
// given): its security cannot change, and no edited or added embedded file
// can be encrypted.
PdfResult<void> check_security_for_save(const CosDocument& document);

// Whether writing the stream would need the file key that the document's
// handler does not hold.
bool needs_missing_key(const CosDocument& document, const CosDictionary& stream_dict);

// The object as it is to be written: encrypted with the handler that the
// document selects for writing, keyed by the new number and generation, or
// unchanged where the rules keep it in the clear. `old_number` is the
// object's number in the document (4294967295 for an object the writer
// makes itself). Never fails.
CosObject encrypt_object_for_save(const CosDocument& document, CosObject object,
                                  std::uint32_t old_number, std::uint32_t new_number,
                                  std::uint16_t generation);

// Whether encrypt_object_for_save hands every object back unchanged: the
// document is neither written encrypted nor has its protection taken off.
bool writes_objects_unchanged(const CosDocument& document);

// Whether the document will be written encrypted: the handler that
// write_handler_selector designates exists.
bool writes_encrypted(const CosDocument& document);

// Sets /ModDate in the document information dictionary when the options
// carry one, making the dictionary (and /Info) when there is none. A direct
// /Info dictionary is moved into an indirect object first, so that its
// entries survive.
void set_info_mod_date(CosDocument& document, const SaveOptions& options);

// Moves a direct /Info dictionary of the trailer into a new indirect object
// and points /Info at it; nothing for any other /Info value.
void make_info_indirect(CosDocument& document);

// Keeps an /ID array of exactly two elements; otherwise sets /ID to two
// equal identifiers derived from the bytes and the seed.
void ensure_file_id(CosDictionary& trailer, std::uint64_t seed,
                    std::span<const std::uint8_t> bytes);

// The 16-byte identifier of a file: FNV-1a over sampled bytes and the last
// 64 bytes, spread over two 8-byte halves.
std::array<std::uint8_t, 16> file_id_from_bytes(std::span<const std::uint8_t> bytes,
                                                std::uint64_t seed);

// A new identifier: from the options' fixed bytes over the output written so
// far, or from fresh random bits alone.
std::array<std::uint8_t, 16> new_file_id(std::span<const std::uint8_t> output,
                                         const SaveOptions& options);

// The trailer keys that are never copied from an old trailer or followed
// from it (W, ID, Info, Prev, Root, Size, Type, Index, Length, Filter,
// Encrypt, XRefStm, DecodeParms).
bool is_trailer_bookkeeping_key(std::string_view key);

}  // namespace varnosta::pdf
