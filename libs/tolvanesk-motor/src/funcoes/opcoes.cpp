/*
 * Turns untyped JSON options into checked C++ values, and refusals into MotorError values. Most
 * readers look their key up through member and then follow one of two policies: the lenient ones
 * answer a fallback or an empty value on a wrong type, the strict ones return an unexpected error.
 * Page numbers count from 1 in the options and leave here as indexes from 0. No state is kept
 * between calls, but the pointers and spans handed back refer into the caller's JSON and buffer,
 * which must outlive them.
 */
#include "funcoes/opcoes.hpp"

#include "base/checked.hpp"

#include "funcoes/texto.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

std::string json_text(const Json& value) {
  // The replace handler matters because the error messages quote bad input through here: the
  // default handler throws on ill-formed UTF-8, which would turn a refusal into an exception.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  // A key holding JSON null gives a valid pointer, not nullptr, so callers that treat null as
  // absent test is_null themselves.
  return &*it;
}

std::string string_option(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_string()) return {};
  return v->get<std::string>();
}

bool bool_option(const Json& object, std::string_view key, bool fallback) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_boolean()) return fallback;
  return v->get<bool>();
}

bool is_whole_number(const Json& value) { return value.is_number_unsigned(); }

std::optional<std::int64_t> signed_whole_number(const Json& value) {
  // Unsigned goes first because is_number_integer is also true for unsigned values: a number above
  // the signed maximum would otherwise reach the plain get below and come out negative.
  if (value.is_number_unsigned()) return base::narrow<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

MotorResult<std::vector<std::uint32_t>> page_list_option(const Json& options, std::string_view key,
                                                         std::uint32_t page_count) {
  const Json* v = member(options, key);
  if (v == nullptr || v->is_null()) {
    // Only an absent or null key selects the whole document; an empty array is refused further
    // down.
    std::vector<std::uint32_t> all(page_count);
    for (std::uint32_t i = 0; i < page_count; ++i) all[i] = i;
    return all;
  }
  if (!v->is_array()) {
    return std::unexpected(
        option_error_from_string(fmt::format("{}: {} não é uma lista de páginas", key, json_text(*v))));
  }
  std::vector<std::uint32_t> pages;
  // One flag per page drops repeats while keeping the order of first mention: [3, 1, 3] gives
  // indexes 2, 0.
  std::vector<bool> seen(page_count, false);
  for (const Json& e : *v) {
    if (!e.is_number_unsigned() || e.get<std::uint64_t>() < 1) {
      return std::unexpected(
          option_error_from_string(fmt::format("{}: {} não é um número de página", key, json_text(e))));
    }
    const std::uint64_t p = e.get<std::uint64_t>();
    // Compared in 64 bits before the cast: 4294967297 would otherwise narrow to index 0 and pass
    // for page 1.
    if (p > page_count) {
      return std::unexpected(option_error_from_string(
          fmt::format("{}: a página {} não existe (o documento tem {})", key, p, page_count)));
    }
    const auto index = static_cast<std::uint32_t>(p - 1);
    if (!seen[index]) {
      seen[index] = true;
      pages.push_back(index);
    }
  }
  if (pages.empty()) {
    return std::unexpected(option_error_from_string(fmt::format("{}: nenhuma página", key)));
  }
  return pages;
}

MotorResult<double> number_option(const Json& object, std::string_view key, double fallback,
                                  double lo, double hi) {
  const Json* v = member(object, key);
  if (v == nullptr || v->is_null()) return fallback;
  if (v->is_number()) {
    const double d = v->get<double>();
    // A finite number outside the range is moved to the nearest end, not refused: 150 in [0, 100]
    // gives 100. Needs lo <= hi.
    if (std::isfinite(d)) return std::clamp(d, lo, hi);
  }
  return std::unexpected(
      option_error_from_string(fmt::format("{}: {} não é um número", key, json_text(*v))));
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string colour_hex(const std::array<double, 3>& rgb) {
  std::string out = "#";
  for (const double c : rgb) {
    // NaN is caught first because clamp lets it through and its conversion to unsigned is
    // undefined. 0.5 becomes 127.5, rounds to 128 and is written "80".
    double v = std::isnan(c) ? 0 : std::round(std::clamp(c, 0.0, 1.0) * 255.0);
    v = std::clamp(v, 0.0, 255.0);
    out += fmt::format("{:02x}", static_cast<unsigned>(v));
  }
  return out;
}

MotorResult<Colour> read_colour_option(const Json& object, Colour fallback) {
  const Json* v = member(object, "cor");
  if (v == nullptr || v->is_null()) return fallback;
  // A value that is not a string becomes empty text, which yields no digits and so meets the same
  // refusal as a malformed colour.
  std::string text = v->is_string() ? v->get<std::string>() : std::string();
  std::string_view t = trim_white_space(text);
  if (t.starts_with('#')) t.remove_prefix(1);
  std::string digits;
  if (t.size() == 6) {
    digits = std::string(t);
  } else if (t.size() == 3) {
    // Each short digit is doubled: "f80" reads as "ff8800".
    for (char c : t) digits.append(2, c);
  }
  // The empty test is needed because all_of is true for an empty range, and digits stays empty for
  // any length other than 3 or 6.
  const bool all_hex = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                      [](char c) { return hex_value(c) >= 0; });
  if (!all_hex) {
    return std::unexpected(
        option_error_from_string(fmt::format("cor: {} não é uma cor #RRGGBB", json_text(*v))));
  }
  // Runs only after all six digits are known to be hex, so the -1 of hex_value never enters the
  // sum. "80" gives 128 / 255.0, about 0.502, which colour_hex writes back as "80".
  auto pair = [&](std::size_t i) {
    return (hex_value(digits[i]) * 16 + hex_value(digits[i + 1])) / 255.0;
  };
  return Colour{pair(0), pair(2), pair(4)};
}

MotorResult<std::string> clean_option_text(std::string_view text) {
  // The limit applies to the text as given, before control characters are dropped.
  if (count_chars(text) > 500) return std::unexpected(option_error("texto com mais de 500 caracteres"));
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    // Tab and carriage return go too, so "a\r\nb" becomes "a\nb". What stays is copied from the
    // source bytes, not encoded again from c.
    if ((c < 0x20 && c != 0x0A) || (c >= 0x7F && c <= 0x9F)) continue;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

MotorResult<std::string> text_option(const Json& object, std::string_view key) {
  auto text = clean_option_text(string_option(object, key));
  if (!text)
    return std::unexpected(
        option_error_from_string(fmt::format("{}: {}", key, text.error().message)));
  return text;
}

std::optional<std::pair<std::string, double>> name_number_pair(const Json& value) {
  // The size test must precede the indexing, which is undefined past the end of a const array.
  // Elements after the second are ignored.
  if (!value.is_array() || value.size() < 2 || !value[0].is_string() || !value[1].is_number()) return std::nullopt;
  return std::pair{value[0].get<std::string>(), value[1].get<double>()};
}

std::vector<FontFileEntry> collect_font_file_entries(const Json* entries, std::span<const std::uint8_t> buffer) {
  std::vector<FontFileEntry> out;
  if (entries == nullptr || !entries->is_array()) return out;
  for (const Json& e : *entries) {
    const Json* chave = member(e, "chave");
    // An entry without a usable key is skipped silently, whereas one with a bad range is kept with
    // no bytes.
    if (chave == nullptr || !chave->is_string()) continue;
    FontFileEntry entry{chave->get<std::string>(), std::nullopt};
    const Json* dados = member(e, "dados");
    if (dados != nullptr && dados->is_array() && dados->size() >= 2 && (*dados)[0].is_number_unsigned() &&
        (*dados)[1].is_number_unsigned()) {
      const std::uint64_t offset = (*dados)[0].get<std::uint64_t>();
      // The first test keeps the subtraction from wrapping. With a buffer of 100 bytes, offset 90
      // accepts length 10 and refuses 11.
      const std::uint64_t length = (*dados)[1].get<std::uint64_t>();
      // Compared without adding, so that no sum can wrap.
      if (offset <= buffer.size() && length <= buffer.size() - offset) entry.bytes = buffer.subspan(offset, length);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

MotorError action_error(std::size_t i, std::string_view what) {
  // The index counts from 0, so the second entry is reported as acoes[1].
  return option_error_from_string(fmt::format("acoes[{}].{}", i, what));
}

MotorResult<std::uint64_t> action_page(const Json& entry, std::size_t i, std::uint64_t page_count,
                                       std::string_view key) {
  const Json* v = member(entry, key);
  // Refusing 0 here keeps p - 1 below from wrapping. An entry that is not an object also ends
  // here, since member answers nullptr for it.
  if (v == nullptr || !is_whole_number(*v) || v->get<std::uint64_t>() < 1) {
    return std::unexpected(action_error(i, fmt::format("{}: o número da página, de 1 em diante", key)));
  }
  const std::uint64_t p = v->get<std::uint64_t>();
  if (p > page_count) {
    return std::unexpected(
        action_error(i, fmt::format("{}: a página {} não existe (o documento tem {})", key, p, page_count)));
  }
  return p - 1;
}

MotorResult<const Json*> action_list(const Json& options, std::string_view what, std::size_t most) {
  const Json* list = member(options, "acoes");
  if (list == nullptr || !list->is_array() || list->empty()) {
    return std::unexpected(option_error_from_string(fmt::format("acoes: {}", what)));
  }
  if (list->size() > most) return std::unexpected(option_error_from_string(fmt::format("acoes: no máximo {}", most)));
  // Never null on success. The entries themselves are not checked here.
  return list;
}

}  // namespace tolvanesk::motor
