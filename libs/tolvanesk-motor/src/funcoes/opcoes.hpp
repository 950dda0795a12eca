#pragma once

#include "motor-protocol/motor_error.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading options from the options object: the shared readers of page
// selections, numbers, colours and free texts, and the lenient text and
// true/false reads.
namespace tolvanesk::motor {

using Json = nlohmann::json;

// A colour with three components from 0 to 1.
struct Colour {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The value written as compact JSON (ill-formed UTF-8 replaced).
std::string json_text(const Json& value);

// The member under `key` of an object; nullptr when absent or when `object`
// is not an object.
const Json* member(const Json& object, std::string_view key);

// The key's value when it is a string; empty otherwise.
std::string string_option(const Json& object, std::string_view key);

// The key's value when it is a boolean; the default otherwise.
bool bool_option(const Json& object, std::string_view key, bool fallback);

// A JSON number that is a non-negative integer written without a fraction.
bool is_whole_number(const Json& value);
// The value as a signed whole number, when it is one a 64-bit integer holds.
std::optional<std::int64_t> signed_whole_number(const Json& value);

// The option error of entry `i` of an "acoes" list: "acoes[i].<what>".
MotorError action_error(std::size_t i, std::string_view what);

// Entry `i`'s page number from 1 under `key`, checked against the
// document's `page_count`; the page's index from 0.
MotorResult<std::uint64_t> action_page(const Json& entry, std::size_t i, std::uint64_t page_count,
                                       std::string_view key = "pagina");

// The "acoes" list of an edit request: an array of 1 to `most` entries;
// `what` says what it lists in the error ("uma lista de …").
MotorResult<const Json*> action_list(const Json& options, std::string_view what, std::size_t most);

// Page selection: absent or null is every page; an array of page numbers
// from 1, repeats counting once, in the order given.
MotorResult<std::vector<std::uint32_t>> page_list_option(const Json& options, std::string_view key,
                                                         std::uint32_t page_count);

// A number clamped to [lo, hi]; absent or null answers the default.
MotorResult<double> number_option(const Json& object, std::string_view key, double fallback,
                                  double lo, double hi);

// The colour under "cor": "RRGGBB" or "RGB", an optional "#", white space
// around allowed.
MotorResult<Colour> read_colour_option(const Json& object, Colour fallback);

// An RGB colour of values 0 to 1 as "#rrggbb", the way "cor" takes it back
// (a value out of range or NaN taken to the nearest end, NaN as 0).
std::string colour_hex(const std::array<double, 3>& rgb);

// A free text of at most 500 characters without its control characters
// (the line feed stays).
MotorResult<std::string> clean_option_text(std::string_view text);

// The string under `key` (empty when absent or not a string) cleaned as
// clean_option_text does; a refusal names the key ("nome: texto com mais
// de 500 caracteres").
MotorResult<std::string> text_option(const Json& object, std::string_view key);

// (name, number) from an array whose first element is a string and whose
// second is a number (either integer kind or a float); none otherwise.
std::optional<std::pair<std::string, double>> name_number_pair(const Json& value);

// One font file named in a list of options: its key and, when the element
// gave a range inside the shared buffer, those bytes.
struct FontFileEntry {
  std::string chave;
  std::optional<std::span<const std::uint8_t>> bytes;
};

// The elements of `entries` (none when null or not an array) that are
// objects with a string `chave`, in order; `dados` [offset, length] of
// non-negative integers picks the bytes from `buffer` when the range lies
// inside it.
std::vector<FontFileEntry> collect_font_file_entries(const Json* entries, std::span<const std::uint8_t> buffer);

}  // namespace tolvanesk::motor
