#include "tolvanesk-motor/fuzz_entry_escaneado.hpp"

#include "funcoes/escaneado/texto.hpp"
#include "funcoes/utilidades.hpp"

#include "base/utf8.hpp"

#include <cstdlib>
#include <vector>

namespace tolvanesk::motor {

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

void clean_line_text_for_testing(std::string_view text) {
  const std::string clean = normalise_line_text(text);
  check(base::is_valid_utf8(clean));
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < clean.size();) chars.push_back(base::decode_utf8_lossy(clean, pos));
  std::size_t input_chars = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    base::decode_utf8_lossy(text, pos);
    ++input_chars;
  }
  // Each pass grows the text by a bounded factor (at most 5/3, for the
  // middle dot); all of them together by less than 18.
  check(chars.size() <= 18 * input_chars);
  if (chars.empty()) return;
  check(!char_is_whitespace_motor(chars.front()) && !char_is_whitespace_motor(chars.back()));
  for (std::size_t i = 1; i < chars.size(); ++i) {
    check(!(char_is_whitespace_motor(chars[i - 1]) && char_is_whitespace_motor(chars[i])));
  }
}

}  // namespace tolvanesk::motor
