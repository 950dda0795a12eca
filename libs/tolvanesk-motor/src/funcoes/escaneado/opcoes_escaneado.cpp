/*
 * Turns JSON option values, and the byte package sent beside them, into typed values for the
 * raster and font operations. Readers that can refuse hand back an error through std::unexpected,
 * and the list readers stop at the first one, so a caller gets the whole list or none of it. A
 * list value that is not an array reads as an empty list. Binary data arrives either as [offset,
 * length] pairs, which become views into the package, or as Base64 text, which is decoded into a
 * shared buffer.
 */
#include "funcoes/escaneado/opcoes_escaneado.hpp"

#include "funcoes/opcoes.hpp"
#include "funcoes/texto.hpp"

#include "base/checked.hpp"
#include "fonts/script_runs.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace tolvanesk::motor {

MotorResult<double> read_number_option(const Json& options, std::string_view key) {
  const Json* v = member(options, key);
  if (v != nullptr && v->is_number()) {
    const double d = v->get<double>();
    if (std::isfinite(d)) return d;
  }
  return std::unexpected(option_error_from_string(fmt::format("{}: falta um número", key)));
}

std::optional<ByteView> input_file_by_option(std::span<const ByteView> inputs, const Json& options,
                                             std::string_view key) {
  const Json* v = member(options, key);
  // Parsed JSON stores a non-negative integer as unsigned, so -1 and 2.0 both stop here and no
  // negative position can wrap round to a large one.
  if (v == nullptr || !v->is_number_unsigned()) return std::nullopt;
  const std::uint64_t n = v->get<std::uint64_t>();
  if (n >= inputs.size()) return std::nullopt;
  return inputs[n];
}

MotorResult<int> read_rotation_option(const Json& options) {
  const Json* v = member(options, "rotacao");
  std::int64_t r = 0;
  // A value that is not a whole number a 64-bit integer holds reads as
  // none, as a text or a fraction does.
  if (const std::optional<std::int64_t> whole = v != nullptr ? signed_whole_number(*v) : std::nullopt) {
    // The remainder keeps the sign of the dividend in C++, hence the second step: -90 gives -90,
    // then 270, and 450 gives 90.
    r = ((*whole % 360) + 360) % 360;
  }
  if (r == 0 || r == 90 || r == 180 || r == 270) return static_cast<int>(r);
  return std::unexpected(option_error("rotacao: 0, 90, 180 ou 270"));
}

// The length is filled in even when the slice does not fit. With a package of 100 bytes, [90, 20]
// gives length 20 and no bytes, while [100, 0] gives a view that is present but empty. A malformed
// value gives length 0 and no bytes.
ByteRange resolve_byte_range(ByteView package, const Json& value) {
  ByteRange out;
  if (!value.is_array() || value.size() < 2 || !value[0].is_number_unsigned() || !value[1].is_number_unsigned()) {
    return out;
  }
  const std::uint64_t offset = value[0].get<std::uint64_t>();
  out.length = value[1].get<std::uint64_t>();
  // A plain sum could wrap past 64 bits to a small number and pass the comparison with the package
  // size.
  const std::optional<std::uint64_t> end = base::checked_add(offset, out.length);
  if (end && *end <= package.size()) out.bytes = package.subspan(offset, out.length);
  return out;
}

namespace {

MotorResult<std::string> drawing_string(const Json& entry, std::string_view key) {
  const Json* v = member(entry, key);
  if (v == nullptr || !v->is_string()) {
    return std::unexpected(option_error_from_string(fmt::format("desenhos: falta {}", key)));
  }
  return v->get<std::string>();
}

MotorResult<std::uint64_t> drawing_size(const Json& entry, std::string_view key) {
  const Json* v = member(entry, key);
  if (v == nullptr || !v->is_number_unsigned()) {
    return std::unexpected(option_error_from_string(fmt::format("desenhos: falta {}", key)));
  }
  return v->get<std::uint64_t>();
}

}  // namespace

MotorResult<std::vector<DrawingEntry>> read_drawing_entries(const Json& desenhos, ByteView package) {
  std::vector<DrawingEntry> out;
  if (!desenhos.is_array()) return out;
  for (const Json& e : desenhos) {
    DrawingEntry d;
    auto fonte = drawing_string(e, "fonte");
    if (!fonte) return std::unexpected(fonte.error());
    d.fonte = std::move(*fonte);
    auto texto = drawing_string(e, "texto");
    if (!texto) return std::unexpected(texto.error());
    d.texto = std::move(*texto);
    auto corpo = read_number_option(e, "corpo");
    if (!corpo) return std::unexpected(corpo.error());
    d.corpo = *corpo;
    auto largura = drawing_size(e, "largura");
    if (!largura) return std::unexpected(largura.error());
    d.largura = *largura;
    auto altura = drawing_size(e, "altura");
    if (!altura) return std::unexpected(altura.error());
    d.altura = *altura;
    auto base_line = read_number_option(e, "base");
    if (!base_line) return std::unexpected(base_line.error());
    d.base = *base_line;
    if (const Json* dados = member(e, "dados")) {
      const ByteRange r = resolve_byte_range(package, *dados);
      // The slice must hold exactly one byte per pixel: 20 by 10 needs 200. A product that
      // overflows, a slice outside the package or another size leaves the bitmap empty without
      // refusing the entry, unlike the fields above.
      const std::optional<std::uint64_t> area = base::checked_mul(d.largura, d.altura);
      if (r.bytes && area && r.bytes->size() == *area) d.bitmap = r.bytes;
    }
    out.push_back(std::move(d));
  }
  return out;
}

MotorResult<std::vector<SampleLine>> read_ocr_line_samples(const Json& linhas) {
  std::vector<SampleLine> out;
  if (!linhas.is_array()) return out;
  for (const Json& e : linhas) {
    const Json* texto = member(e, "texto");
    // Exactly 4000 characters still pass. A text of another type is not refused; the line then
    // keeps its default text.
    if (texto != nullptr && texto->is_string() && count_chars(texto->get_ref<const std::string&>()) > 4000) {
      return std::unexpected(option_error("linhas: no máximo 4000 caracteres por linha"));
    }
    const Json* caixa = member(e, "caixa");
    if (caixa == nullptr || !caixa->is_array() || caixa->size() != 4) {
      return std::unexpected(option_error("linhas: a caixa é [x, y, largura, altura]"));
    }
    SampleLine s;
    s.bold = bool_option(e, "negrito", false);
    // Ties each position of the box to its field, so the order here must stay that of [x, y,
    // largura, altura].
    double* slots[] = {&s.x, &s.y, &s.width, &s.height};
    for (std::size_t i = 0; i < 4; ++i) {
      const Json& c = (*caixa)[i];
      // The type is tested first because get<double>() throws on a text.
      if (!c.is_number() || !std::isfinite(c.get<double>())) {
        return std::unexpected(option_error("linhas: a caixa tem de ter números"));
      }
      *slots[i] = c.get<double>();
    }
    auto px = read_number_option(e, "pxPorEm");
    if (!px) return std::unexpected(px.error());
    s.px_per_em = *px;
    if (texto != nullptr && texto->is_string()) s.text = texto->get<std::string>();
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

constexpr std::size_t max_font_file_bytes = 16777216;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_base64_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Decodes through a bit accumulator: each character adds six bits, and a byte is taken off the top
// once eight are waiting. "TWE=" yields 'M' after the second character and 'a' after the third;
// the two bits left over are dropped.
MotorResult<FontFile> read_font_file_option(const Json& value, std::string_view prefix) {
  const Json* dados = member(value, "dados");
  if (dados == nullptr || !dados->is_string() || dados->get_ref<const std::string&>().empty()) {
    return std::unexpected(option_error_from_string(fmt::format("{}: falta a fonte (dados em base64)", prefix)));
  }
  const std::string& text = dados->get_ref<const std::string&>();
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  // Four characters make three bytes, and the extra 3 covers an incomplete last group: 10
  // characters reserve 9 bytes for the 7 they hold. The cap keeps a very long text from reserving
  // more than the limit.
  bytes->reserve(std::min(text.size() / 4 * 3 + 3, max_font_file_bytes));
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (is_base64_space(c)) continue;
    const int v = base64_value(c);
    if (v < 0) {
      return std::unexpected(option_error_from_string(fmt::format("{}: a fonte não está em base64", prefix)));
    }
    // The accumulator is never cleared. At most 12 bits are pending at once, so older ones can
    // fall off its top, and the mask below drops those that remain.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Tested before the push, so a font of exactly the limit passes and the next byte is
      // refused.
      if (bytes->size() >= max_font_file_bytes) {
        return std::unexpected(option_error_from_string(fmt::format("{}: a fonte passa de 16 MB", prefix)));
      }
      bytes->push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  FontFile f;
  f.bytes = std::move(bytes);
  const Json* nome = member(value, "nome");
  f.nome = (nome != nullptr && nome->is_string()) ? nome->get<std::string>() : std::string("escolhida");
  return f;
}

// The tag must be six capitals A to Z and a plus: "ABCDEF+Serif" gives "Serif", while
// "AbCDEF+Serif" comes back whole. The result points into the argument's storage, which has to
// outlive it.
std::string_view strip_subset_prefix(std::string_view name) {
  if (name.size() >= 7 && name[6] == '+' && name.find('+') == 6) {
    for (std::size_t i = 0; i < 6; ++i) {
      if (name[i] < 'A' || name[i] > 'Z') return name;
    }
    return name.substr(7);
  }
  return name;
}

MotorResult<std::vector<FontCompletion>> read_font_completions(const Json& completar) {
  std::vector<FontCompletion> out;
  if (!completar.is_array()) return out;
  for (const Json& e : completar) {
    std::string suffix;
    // The style suffix appears only when the entry mentions a style, which keeps "not stated"
    // apart from "regular". A true `negrito` alone gives "|n1i0"; neither key gives no suffix. A
    // value that is not a boolean counts as 0.
    if (member(e, "negrito") != nullptr || member(e, "italico") != nullptr) {
      const auto flag = [&](std::string_view key) {
        const Json* v = member(e, key);
        return v != nullptr && v->is_boolean() && v->get<bool>() ? '1' : '0';
      };
      suffix = fmt::format("|n{}i{}", flag("negrito"), flag("italico"));
    }
    FontCompletion c;
    if (const Json* para = member(e, "para"); para != nullptr && para->is_string()) {
      c.key = varnosta::fonts::font_name_key(strip_subset_prefix(para->get_ref<const std::string&>())) + suffix;
    }
    auto file = read_font_file_option(e, "completar");
    if (!file) return std::unexpected(file.error());
    c.file = std::move(*file);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tolvanesk::motor
