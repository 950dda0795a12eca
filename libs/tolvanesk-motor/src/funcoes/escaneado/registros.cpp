/*
 * Turns parsed JSON into the records of the scanned-page operations and writes some of them back.
 * Each reader pairs a shape, whose field list fixes names and positions, with a callback that gets
 * a field's index and stores the value in the matching member. The editable-line reader nests the
 * smaller ones, and the list readers run a record reader over a sequence; a failure travels up as
 * a message in place of the record. The writers spell their keys out by hand and do not use the
 * shapes, so a renamed key has to change in both places.
 */
#include "funcoes/escaneado/registros.hpp"

#include "funcoes/escaneado/leitor_de_registros.hpp"
#include "funcoes/texto.hpp"

#include <cmath>

namespace tolvanesk::motor {

using records::Field;
using records::Shape;

// NaN and the infinities leave first, because their text holds neither a point nor an exponent and
// would otherwise gain a stray ".0".
std::string float_display(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", value);
  // Looking for "e" as well leaves exponent forms alone: 2.0 formats as "2" and becomes "2.0",
  // while 1e+20 stays as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string describe_json_value(const Json& v) {
  // The parser stores non-negative integers as unsigned and negative ones as signed, so both cases
  // are needed to print the full 64-bit range. The default takes the library's remaining kinds,
  // such as binary.
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", float_display(v.get<double>()));
    case Json::value_t::string:
      // Dumping gives the quotes and escapes. The replace handler substitutes invalid UTF-8, where
      // the default strict one would throw while an error message is being built.
      return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "a value";
  }
}

std::string invalid_type_message(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}

namespace {

// In this list and those below, a name's place is the index its reader's callback receives.
// Reordering or inserting a name without changing the callback would store values in the wrong
// member.
constexpr Field canto_fields[] = {{"u"}, {"v"}};
constexpr Shape canto_shape{"struct Canto", canto_fields};

constexpr Field linha_fields[] = {{"texto"}, {"cantos"}};
constexpr Shape linha_shape{"struct LinhaDoOcr", linha_fields};

constexpr Field caixa_fields[] = {{"x"}, {"y"}, {"width"}, {"height"}};
constexpr Shape caixa_shape{"struct CaixaNaPagina", caixa_fields};

constexpr Field cor_fields[] = {{"r"}, {"g"}, {"b"}};
constexpr Shape cor_shape{"struct Cor", cor_fields};

constexpr Field medidas_fields[] = {{"esquerda"}, {"largura"}, {"faixa"}, {"faixaEmPixels"}, {"tracoEmPixels"}};
constexpr Shape medidas_shape{"struct Medidas", medidas_fields};

constexpr Field em_pixels_fields[] = {{"x"}, {"y"}, {"largura"}, {"altura"}};
constexpr Shape em_pixels_shape{"struct EmPixels", em_pixels_fields};

constexpr Field posicao_fields[] = {{"base"}, {"esquerda"}};
constexpr Shape posicao_shape{"struct Posicao", posicao_fields};

// The indexes 0 to 11 match the switch in read_editable_line. Among the flagged entries only
// medidas has a false second flag, and the writer treats it apart too: its key is written even
// when the member is empty.
constexpr Field editavel_fields[] = {
    {"texto"},
    {"caixa"},
    {"tinta"},
    {"papel", true, true},
    {"pedacosDoPapel", true, true},
    {"negrito"},
    {"tamanho"},
    {"medidas", true, false},
    {"emPixels", true, true},
    {"posicao", true, true},
    {"documento", true, true},
    {"inclinacao", true, true},
};
constexpr Shape editavel_shape{"struct LinhaEditavel", editavel_fields};

ReadResult<Canto> read_canto(const Json& v) {
  return records::read_record<Canto>(v, canto_shape, [](Canto& c, std::size_t i, const Json& f) {
    return records::read_f64(f, i == 0 ? c.u : c.v);
  });
}

ReadResult<Medidas> read_medidas(const Json& v) {
  return records::read_record<Medidas>(v, medidas_shape, [](Medidas& m, std::size_t i, const Json& f) {
    // The pointers follow medidas_fields, not the alphabetical order the writer uses. The index is
    // used unchecked, so this table needs an entry for each name in the list.
    double* slots[] = {&m.esquerda, &m.largura, &m.faixa, &m.faixa_em_pixels, &m.traco_em_pixels};
    return records::read_f64(f, *slots[i]);
  });
}

ReadResult<EmPixels> read_em_pixels(const Json& v) {
  return records::read_record<EmPixels>(v, em_pixels_shape, [](EmPixels& e, std::size_t i, const Json& f) {
    double* slots[] = {&e.x, &e.y, &e.largura, &e.altura};
    return records::read_f64(f, *slots[i]);
  });
}

ReadResult<Posicao> read_posicao(const Json& v) {
  return records::read_record<Posicao>(v, posicao_shape, [](Posicao& p, std::size_t i, const Json& f) {
    return records::read_f64(f, i == 0 ? p.base : p.esquerda);
  });
}

// The lambda states its return type because the branches return both optional strings and a bare
// nullopt, which deduction could not reconcile. A returned string is the error; nullopt means the
// field was accepted.
ReadResult<LinhaEditavel> read_editable_line(const Json& v) {
  return records::read_record<LinhaEditavel>(
      v, editavel_shape, [](LinhaEditavel& l, std::size_t i, const Json& f) -> std::optional<std::string> {
        switch (i) {
          case 0: return records::read_text(f, l.texto);
          case 1: return records::nested(read_page_box)(f, l.caixa);
          case 2: return records::nested(read_colour_record)(f, l.tinta);
          case 3: return records::read_optional(f, l.papel, records::nested(read_colour_record));
          case 4:
            // Two layers are at work: the outer one handles the optional member, the inner one
            // fills the vector box by box through read_page_box.
            return records::read_optional(f, l.pedacos_do_papel,
                                          [](const Json& x, std::vector<CaixaNaPagina>& out) {
                                            return records::read_list(x, out, read_page_box);
                                          });
          case 5: return records::read_bool(f, l.negrito);
          case 6: return records::read_f64(f, l.tamanho);
          case 7: return records::read_optional(f, l.medidas, records::nested(read_medidas));
          case 8: return records::read_optional(f, l.em_pixels, records::nested(read_em_pixels));
          case 9: return records::read_optional(f, l.posicao, records::nested(read_posicao));
          case 10: return records::read_optional(f, l.documento, records::read_usize);
          case 11: return records::read_optional(f, l.inclinacao, records::read_f64);
          // An index without a case counts as success, so a name added to editavel_fields but not
          // here would be dropped without an error.
          default: return std::nullopt;
        }
      });
}

// JSON has no notation for NaN or infinity. Choosing null here means the tree itself already holds
// null, before anything serialises it.
Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

ReadResult<LinhaDoOcr> read_ocr_line(const Json& v) {
  return records::read_record<LinhaDoOcr>(v, linha_shape, [](LinhaDoOcr& l, std::size_t i, const Json& f) {
    if (i == 0) return records::read_text(f, l.texto);
    return records::read_list(f, l.cantos, read_canto);
  });
}

ReadResult<std::vector<LinhaDoOcr>> read_ocr_line_list(const Json& v) {
  std::vector<LinhaDoOcr> out;
  // The list reader fills out as it goes, so on failure the lines read so far are discarded and
  // only the message is returned.
  if (std::optional<std::string> e = records::read_list(v, out, read_ocr_line)) return std::unexpected(std::move(*e));
  return out;
}

// Serves both the caixa member and each element of pedacosDoPapel, so a change to this shape
// affects both.
ReadResult<CaixaNaPagina> read_page_box(const Json& v) {
  return records::read_record<CaixaNaPagina>(v, caixa_shape, [](CaixaNaPagina& c, std::size_t i, const Json& f) {
    double* slots[] = {&c.x, &c.y, &c.width, &c.height};
    return records::read_f64(f, *slots[i]);
  });
}

// Reads tinta, which is a plain member, and papel, which is optional; the optional handling stays
// with the caller.
ReadResult<Cor> read_colour_record(const Json& v) {
  return records::read_record<Cor>(v, cor_shape, [](Cor& c, std::size_t i, const Json& f) {
    double* slots[] = {&c.r, &c.g, &c.b};
    return records::read_f64(f, *slots[i]);
  });
}

ReadResult<std::vector<LinhaEditavel>> read_editable_line_list(const Json& v) {
  std::vector<LinhaEditavel> out;
  if (std::optional<std::string> e = records::read_list(v, out, read_editable_line)) {
    return std::unexpected(std::move(*e));
  }
  return out;
}

Json write_page_box(const CaixaNaPagina& b) {
  // Each inner pair starts with a string, which makes the library build an object and not an array
  // of arrays.
  return Json{{"height", number_or_null(b.height)},
              {"width", number_or_null(b.width)},
              {"x", number_or_null(b.x)},
              {"y", number_or_null(b.y)}};
}

Json write_colour_record(const Cor& c) {
  return Json{{"b", number_or_null(c.b)}, {"g", number_or_null(c.g)}, {"r", number_or_null(c.r)}};
}

Json write_editable_line_list(const std::vector<LinhaEditavel>& lines) {
  // Starting from an explicit array makes an empty input come out as [] and not as null.
  Json out = Json::array();
  for (const LinhaEditavel& l : lines) {
    // The order of the assignments below does not affect the output, since this Json type keeps
    // object keys sorted.
    Json o = Json::object();
    o["texto"] = l.texto;
    o["caixa"] = write_page_box(l.caixa);
    o["tinta"] = write_colour_record(l.tinta);
    if (l.papel) o["papel"] = write_colour_record(*l.papel);
    // A present but empty vector is written as [], while an absent one leaves the key out, so the
    // two states stay distinct.
    if (l.pedacos_do_papel) {
      Json pieces = Json::array();
      for (const CaixaNaPagina& b : *l.pedacos_do_papel) pieces.push_back(write_page_box(b));
      o["pedacosDoPapel"] = std::move(pieces);
    }
    o["negrito"] = l.negrito;
    o["tamanho"] = number_or_null(l.tamanho);
    if (l.medidas) {
      const Medidas& m = *l.medidas;
      o["medidas"] = Json{{"esquerda", number_or_null(m.esquerda)},
                          {"faixa", number_or_null(m.faixa)},
                          {"faixaEmPixels", number_or_null(m.faixa_em_pixels)},
                          {"largura", number_or_null(m.largura)},
                          {"tracoEmPixels", number_or_null(m.traco_em_pixels)}};
    } else {
      // Unlike the other optional members, an absent medidas is written as an explicit null.
      o["medidas"] = nullptr;
    }
    if (l.em_pixels) {
      const EmPixels& e = *l.em_pixels;
      o["emPixels"] = Json{{"altura", number_or_null(e.altura)},
                           {"largura", number_or_null(e.largura)},
                           {"x", number_or_null(e.x)},
                           {"y", number_or_null(e.y)}};
    }
    if (l.posicao) {
      o["posicao"] = Json{{"base", number_or_null(l.posicao->base)}, {"esquerda", number_or_null(l.posicao->esquerda)}};
    }
    if (l.documento) o["documento"] = *l.documento;
    if (l.inclinacao) o["inclinacao"] = number_or_null(*l.inclinacao);
    out.push_back(std::move(o));
  }
  return out;
}

bool ocr_lines_exceed_limits(std::span<const LinhaDoOcr> lines) {
  for (const LinhaDoOcr& l : lines) {
    // Both limits are inclusive: 16 corners and 4000 characters pass, 17 or 4001 do not. The
    // corner count is a plain size check, so it goes first and can spare counting the text.
    if (l.cantos.size() > ocr_line_corner_limit || count_chars(l.texto) > ocr_line_char_limit) return true;
  }
  return false;
}

}  // namespace tolvanesk::motor
