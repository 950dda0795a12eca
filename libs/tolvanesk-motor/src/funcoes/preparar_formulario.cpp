// preparar-formulario: the form authoring edits the page offers, in one
// batch: fields created over an area of a page (text, date, check box, radio
// button, list, combo box, button, signature), their properties changed
// (name, tooltip, required, read-only, default value, format, character
// limit, font, colours, border, alignment, options, a simple calculation,
// the place of a widget),
// fields deleted and copied to other pages, the pages' tab order, a field
// moved in its page's tab order and the form's calculation order. All of them or none.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include "engine/session_document.hpp"
#include "forms/field_edit_records.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/widget_look.hpp"
#include "pdf/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace forms = varnosta::forms;

namespace {

// The most options of a list and the longest text an option reads.
constexpr std::size_t option_limit = 1000;
// The limit counts bytes, as std::string::size does, so in UTF-8 an accented letter uses two of
// them. It holds for a single text, for each text of a list and for a default value.
constexpr std::size_t text_limit = 4096;

// The error side is a MotorError. A reader that calls another one moves that error on unchanged,
// so the person reads the message of the first option that failed.
template <typename T>
using Read = MotorResult<T>;

// A text of at most `text_limit` bytes under the key; none when absent.
Read<std::optional<std::string>> text_of(const Json& entry, std::string_view key, std::size_t i) {
  // Only a null pointer from the lookup counts as absent. A JSON null that gets this far is not a
  // string and is refused; the options that use null to remove something test for it themselves.
  const Json* v = member(entry, key);
  if (v == nullptr) return std::optional<std::string>();
  if (!v->is_string() || v->get_ref<const std::string&>().size() > text_limit) {
    return std::unexpected(
        action_error(i, fmt::format("{}: um texto de até {} bytes", key, text_limit)));
  }
  return std::optional<std::string>(v->get<std::string>());
}

// The field's name, which every edit but the orders needs.
Read<std::string> field_name_of(const Json& entry, std::size_t i) {
  // A blank name is refused together with an absent one: find_first_not_of gives npos both for ""
  // and for a text of spaces and tabs. What is returned keeps its outer blanks, and later lookups
  // compare it exactly with a field's full name.
  auto name = text_of(entry, "nome", i);
  if (!name) return std::unexpected(std::move(name.error()));
  if (!*name || (*name)->find_first_not_of(" \t") == std::string::npos) {
    return std::unexpected(action_error(i, "nome: o nome do campo"));
  }
  return std::move(**name);
}

// A list of texts (options of a list, names of fields); none when absent.
Read<std::optional<std::vector<std::string>>> texts_of(const Json& entry, std::string_view key,
                                                       std::size_t i) {
  const Json* v = member(entry, key);
  if (v == nullptr) return std::optional<std::vector<std::string>>();
  // The count is checked before the loop, and the loop stops at the first bad element, so at most
  // 1000 texts are ever copied. An empty list passes as given; callers that need at least one
  // entry check that themselves.
  bool ok = v->is_array() && v->size() <= option_limit;
  std::vector<std::string> texts;
  for (std::size_t k = 0; ok && k < v->size(); ++k) {
    ok = (*v)[k].is_string() && (*v)[k].get_ref<const std::string&>().size() <= text_limit;
    if (ok) texts.push_back((*v)[k].get<std::string>());
  }
  if (!ok)
    return std::unexpected(
        action_error(i, fmt::format("{}: uma lista de até {} textos", key, option_limit)));
  return std::optional<std::vector<std::string>>(std::move(texts));
}

Read<std::optional<bool>> flag_of(const Json& entry, std::string_view key, std::size_t i) {
  // An absent flag stays apart from false: a patch leaves the first alone and writes the second.
  // Numbers and texts such as 1 or "true" are not taken as flags.
  const Json* v = member(entry, key);
  if (v == nullptr) return std::optional<bool>();
  if (!v->is_boolean())
    return std::unexpected(action_error(i, fmt::format("{}: verdadeiro ou falso", key)));
  return std::optional<bool>(v->get<bool>());
}

// A finite number in [lo, hi]; none when absent.
Read<std::optional<double>> bounded_number_of(const Json& entry, std::string_view key,
                                              std::size_t i, double lo, double hi) {
  const Json* v = member(entry, key);
  if (v == nullptr) return std::optional<double>();
  // The finite test is needed beside the bounds, because NaN compares false with both lo and hi
  // and would otherwise pass. Both bounds belong to the range.
  if (!v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() < lo ||
      v->get<double>() > hi) {
    return std::unexpected(action_error(i, fmt::format("{}: um número de {} a {}", key, lo, hi)));
  }
  return std::optional<double>(v->get<double>());
}

// A whole number in [0, hi]; none when absent.
Read<std::optional<std::uint64_t>> whole_number_of(const Json& entry, std::string_view key,
                                                   std::size_t i, std::uint64_t hi) {
  const Json* v = member(entry, key);
  if (v == nullptr) return std::optional<std::uint64_t>();
  // The type test comes first, so the unsigned read happens only on a value it accepted. Callers
  // narrow the result on the strength of hi: with a limit of 10, 4 or 3 the cast to std::uint8_t
  // loses nothing.
  if (!is_whole_number(*v) || v->get<std::uint64_t>() > hi) {
    return std::unexpected(action_error(i, fmt::format("{}: um número inteiro de 0 a {}", key, hi)));
  }
  return std::optional<std::uint64_t>(v->get<std::uint64_t>());
}

// One word of a list of choices: its position, none when absent.
template <std::size_t N>
Read<std::optional<std::size_t>> word_of(const Json& entry, std::string_view key, std::size_t i,
                                         const std::array<std::string_view, N>& words) {
  // The answer is a position, which callers switch on, cast to an enum or pass to the engine as a
  // number. The order of the words in each array is therefore part of the behaviour, not only
  // their spelling. The match is exact, case included.
  const Json* v = member(entry, key);
  if (v == nullptr) return std::optional<std::size_t>();
  if (v->is_string()) {
    const auto at = std::find(words.begin(), words.end(), v->get_ref<const std::string&>());
    if (at != words.end())
      return std::optional<std::size_t>(static_cast<std::size_t>(at - words.begin()));
  }
  // The refusal lists the choices as a sentence would: for three words the separators are nothing,
  // ", " and " ou ", giving "helvetica, times ou courier".
  std::string listed;
  for (std::size_t k = 0; k < N; ++k) {
    listed += k == 0 ? "" : k + 1 == N ? " ou " : ", ";
    listed += words[k];
  }
  return std::unexpected(action_error(i, fmt::format("{}: {} ({})", key, json_text(*v), listed)));
}

// A colour "#RRGGBB" under the key, the shared colour reader's rules; null
// is no colour.
Read<std::optional<std::optional<forms::RgbColour>>> colour_of(const Json& entry,
                                                               std::string_view key,
                                                               std::size_t i) {
  // Two levels of optional tell three cases apart: an empty outer one is an absent key, a filled
  // outer one with an empty inner one is an explicit null, and both filled carry a colour.
  const Json* v = member(entry, key);
  if (v == nullptr) return std::optional<std::optional<forms::RgbColour>>();
  if (v->is_null())
    return std::optional<std::optional<forms::RgbColour>>(std::optional<forms::RgbColour>());
  if (!v->is_string())
    return std::unexpected(
        action_error(i, fmt::format("{}: {} não é uma cor #RRGGBB", key, json_text(*v))));
  // The shared reader looks under "cor", so the value is wrapped in a small object with that key.
  // Its own error is replaced by one that names the key the person wrote.
  auto colour = read_colour_option(Json{{"cor", *v}}, Colour{});
  if (!colour)
    return std::unexpected(
        action_error(i, fmt::format("{}: {} não é uma cor #RRGGBB", key, json_text(*v))));
  return std::optional<std::optional<forms::RgbColour>>(
      forms::RgbColour{colour->r, colour->g, colour->b});
}

// The area in the page's own space from "retangulo", which a new field
// needs.
Read<std::array<double, 4>> area_of(const Json& entry, std::size_t i,
                                    const varnosta::render::PageInfo& page) {
  // view_area_option accepts an absent area, which suits a property change, so the refusal for a
  // new field has to be made here. The page is needed because the conversion depends on its
  // geometry.
  auto view = view_area_option(entry, i);
  if (!view) return std::unexpected(std::move(view.error()));
  if (!*view) return std::unexpected(action_error(i, "retangulo: diga onde fica o campo"));
  return page_rect_of_view(page, **view);
}

// The positions are the case numbers in new_kind_of: combo is 4 and lista is 5, which share a
// branch, and assinatura, 7, is the default. A word added or moved here needs the switch changed
// with it.
constexpr std::array<std::string_view, 8> field_kinds = {"texto", "data",  "caixa", "radio",
                                                         "combo", "lista", "botao", "assinatura"};

// The kind comes from "campo", since "tipo" already says which action the entry is. Apart from
// "multilinha", a member is read only in the branch of the kind that uses it, so "grupo" on a
// check box is not even checked.
Read<forms::NewFieldKind> new_kind_of(const Json& entry, std::size_t i) {
  auto kind = word_of(entry, "campo", i, field_kinds);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (!*kind)
    return std::unexpected(action_error(
        i,
        "campo: o tipo do campo (texto, data, caixa, radio, combo, lista, botao ou assinatura)"));
  // This is read before the switch, so a value that is not a boolean is refused for any kind,
  // though only a text field uses it.
  auto multiline = flag_of(entry, "multilinha", i);
  if (!multiline) return std::unexpected(std::move(multiline.error()));
  switch (**kind) {
    case 0:
      return forms::NewFieldKind(forms::new_field::Text{multiline->value_or(false)});
    case 1:
      return forms::NewFieldKind(forms::new_field::Date{});
    case 2:
      return forms::NewFieldKind(forms::new_field::CheckBox{});
    case 3: {
      auto value = text_of(entry, "valorDeExportacao", i);
      if (!value) return std::unexpected(std::move(value.error()));
      auto group = text_of(entry, "grupo", i);
      if (!group) return std::unexpected(std::move(group.error()));
      // An absent value becomes "" and is refused with the blank ones. Off is refused because PDF
      // gives that name to the unchecked state of a button, so a button exporting it could not be
      // told apart when marked.
      const std::string export_value = value->value_or("");
      if (export_value.find_first_not_of(" \t") == std::string::npos || export_value == "Off") {
        return std::unexpected(action_error(
            i, "valorDeExportacao: o valor do botão quando marcado, que não pode ser Off"));
      }
      return forms::NewFieldKind(forms::new_field::RadioButton{export_value, *group});
    }
    case 4:
    case 5: {
      auto options = texts_of(entry, "opcoes", i);
      if (!options) return std::unexpected(std::move(options.error()));
      if (!*options || (*options)->empty())
        return std::unexpected(action_error(i, "opcoes: uma lista precisa de ao menos uma opção"));
      // The two kinds share the options but not the flag: a combo box may let the person type a
      // value of their own, a list may let several entries be chosen.
      if (**kind == 4) {
        auto editable = flag_of(entry, "editavel", i);
        if (!editable) return std::unexpected(std::move(editable.error()));
        return forms::NewFieldKind(
            forms::new_field::Dropdown{std::move(**options), editable->value_or(false)});
      }
      auto multiple = flag_of(entry, "multipla", i);
      if (!multiple) return std::unexpected(std::move(multiple.error()));
      return forms::NewFieldKind(
          forms::new_field::ListBox{std::move(**options), multiple->value_or(false)});
    }
    case 6: {
      auto caption = text_of(entry, "rotulo", i);
      if (!caption) return std::unexpected(std::move(caption.error()));
      return forms::NewFieldKind(forms::new_field::Button{caption->value_or("")});
    }
    // word_of gives no position above 7, so this is reached by the signature alone.
    default:
      return forms::NewFieldKind(forms::new_field::Signature{});
  }
}

// "formato": {"tipo": numero | porcentagem | data | hora | especial |
// mascara | nenhum, and what that kind reads}.
Read<forms::AfFormat> format_of(const Json& v, std::size_t i) {
  if (!v.is_object()) return std::unexpected(action_error(i, "formato: um objeto com o seu tipo"));
  constexpr std::array<std::string_view, 7> kinds = {"numero",   "porcentagem", "data",  "hora",
                                                     "especial", "mascara",     "nenhum"};
  // An error from word_of already carries the prefix action_error gives it, with the bare key
  // "tipo". It is rebuilt so that the message names the key as "formato.tipo".
  auto kind = word_of(v, "tipo", i, kinds);
  if (!kind)
    return std::unexpected(action_error(
        i, "formato." + kind.error().message.substr(kind.error().message.find('.') + 1)));
  if (!*kind)
    return std::unexpected(action_error(
        i, "formato.tipo: numero, porcentagem, data, hora, especial, mascara ou nenhum"));
  // Puts "formato." before the key in an error from a nested reader. The text after the first '.'
  // is kept and goes through action_error again. If a message has no '.', npos + 1 wraps to 0 and
  // the whole message is kept.
  const auto nested = [&](MotorError e) {
    return action_error(i, "formato." + e.message.substr(e.message.find('.') + 1));
  };
  switch (**kind) {
    case 0:
    case 1: {
      auto decimals = whole_number_of(v, "casas", i, 10);
      if (!decimals) return std::unexpected(nested(std::move(decimals.error())));
      auto separator = whole_number_of(v, "separador", i, 4);
      if (!separator) return std::unexpected(nested(std::move(separator.error())));
      // A percentage is complete at this point, so "negativo", "moeda" and "moedaAntes" are not
      // looked at for it. Its decimals default to 0, while a number's default to 2.
      if (**kind == 1) {
        return forms::AfFormat(
            forms::AfPercentFormat{static_cast<std::uint8_t>(decimals->value_or(0)),
                                   static_cast<std::uint8_t>(separator->value_or(0))});
      }
      auto negative = whole_number_of(v, "negativo", i, 3);
      if (!negative) return std::unexpected(nested(std::move(negative.error())));
      auto currency = text_of(v, "moeda", i);
      if (!currency) return std::unexpected(nested(std::move(currency.error())));
      auto before = flag_of(v, "moedaAntes", i);
      if (!before) return std::unexpected(nested(std::move(before.error())));
      return forms::AfFormat(
          forms::AfNumberFormat{static_cast<std::uint8_t>(decimals->value_or(2)),
                                static_cast<std::uint8_t>(separator->value_or(0)),
                                static_cast<std::uint8_t>(negative->value_or(0)),
                                currency->value_or(""), before->value_or(true)});
    }
    case 2:
    case 3:
    case 5: {
      // Date, time and mask each need one non-empty text and differ only in the key it comes under
      // and in the example the refusal gives. The key chosen here serves both the lookup and the
      // message.
      const std::string_view key = **kind == 5 ? "mascara" : "padrao";
      auto picture = text_of(v, key, i);
      if (!picture) return std::unexpected(nested(std::move(picture.error())));
      if (!*picture || (*picture)->empty()) {
        return std::unexpected(
            action_error(i, fmt::format("formato.{}: {}", key,
                                      **kind == 2   ? "o modelo da data, como dd/mm/yyyy"
                                      : **kind == 3 ? "o modelo da hora, como HH:MM"
                                                    : "a máscara, como 99999-999")));
      }
      if (**kind == 2) return forms::AfFormat(forms::AfDateFormat{std::move(**picture)});
      if (**kind == 3) return forms::AfFormat(forms::AfTimeFormat{std::move(**picture)});
      return forms::AfFormat(forms::AfSpecialMask{std::move(**picture)});
    }
    case 4: {
      auto code = whole_number_of(v, "codigo", i, 3);
      if (!code) return std::unexpected(nested(std::move(code.error())));
      // This tests whether a code was given, not its value: 0 is a valid code. There is no
      // default, so leaving it out is an error, unlike "casas" or "separador".
      if (!*code)
        return std::unexpected(action_error(i, "formato.codigo: um número inteiro de 0 a 3"));
      return forms::AfFormat(forms::AfSpecialFormat{static_cast<std::uint8_t>(**code)});
    }
    // Only "nenhum" arrives here. It yields an explicit AfNoFormat, which differs from leaving
    // "formato" out: in that case read_patch does not touch the format at all.
    default:
      return forms::AfFormat(forms::AfNoFormat{});
  }
}

// "calculo": {"operacao": soma | produto | media | minimo | maximo,
// "campos": the names}, or null for none.
Read<forms::CalculateForm> calculation_of(const Json& v, std::size_t i) {
  // Null asks for no calculation. An absent "calculo" does not reach this function, because
  // read_patch calls it only when the key is there.
  if (v.is_null()) return forms::CalculateForm(forms::calculate_form::NoCalculation{});
  if (!v.is_object())
    return std::unexpected(action_error(i, "calculo: um objeto com operacao e campos, ou null"));
  constexpr std::array<std::string_view, 5> ops = {"soma", "produto", "media", "minimo", "maximo"};
  auto op = word_of(v, "operacao", i, ops);
  // A failed read and an absent word get the same fixed message, which already names the nested
  // key, so the prefix rewriting of format_of is not needed here.
  if (!op || !*op)
    return std::unexpected(
        action_error(i, "calculo.operacao: soma, produto, media, minimo ou maximo"));
  auto names = texts_of(v, "campos", i);
  if (!names || !*names || (*names)->empty()) {
    return std::unexpected(action_error(i, "calculo.campos: os nomes dos campos do cálculo"));
  }
  // The position is cast straight to SimpleCalcOp, so the words must stay in the order of that
  // enum. field_properties turns the enum back into the same five words by position, and both
  // lists have to change together.
  return forms::CalculateForm(forms::calculate_form::SimpleCalculate{
      static_cast<forms::SimpleCalcOp>(**op), std::move(**names)});
}

// Reads the property members of an entry into a patch; whether any was
// given.
Read<bool> read_patch(const Json& entry, std::size_t i, forms::FieldPatch& patch) {
  // The result tells the caller whether the patch holds anything: form_edit adds no second edit to
  // a new field when it is false, and refuses a property change that has nothing to change. On an
  // error the patch may be partly filled, and the caller drops it.
  bool any = false;
  const auto fail = [](MotorError e) -> Read<bool> { return std::unexpected(std::move(e)); };

  auto rename = text_of(entry, "novoNome", i);
  if (!rename) return fail(std::move(rename.error()));
  if (*rename) {
    if ((*rename)->find_first_not_of(" \t") == std::string::npos)
      return fail(action_error(i, "novoNome: o novo nome do campo"));
    patch.name = std::move(**rename);
    any = true;
  }
  auto tooltip = text_of(entry, "dica", i);
  if (!tooltip) return fail(std::move(tooltip.error()));
  // The comma makes both assignments hang on the one condition; the same form is used below. An
  // empty text counts as given, so "dica": "" sets an empty tooltip and does not leave the old
  // one.
  if (*tooltip) patch.tooltip = std::move(**tooltip), any = true;

  // Each pair ties a key to the patch member it fills. Only a flag that was sent is written, so
  // the others stay unset in the patch.
  for (auto [key, target] :
       {std::pair{"obrigatorio", &patch.required}, std::pair{"somenteLeitura", &patch.read_only},
        std::pair{"multilinha", &patch.multiline}}) {
    auto flag = flag_of(entry, key, i);
    if (!flag) return fail(std::move(flag.error()));
    if (*flag) *target = **flag, any = true;
  }

  // Three cases: an absent key leaves the default as it is, null removes it, and a text sets it,
  // the empty text included. text_of cannot serve here because it refuses null.
  if (const Json* v = member(entry, "valorPadrao")) {
    if (v->is_null()) {
      patch.default_value.mode = forms::PatchMode::Remove;
    } else if (v->is_string() && v->get_ref<const std::string&>().size() <= text_limit) {
      patch.default_value = {forms::PatchMode::Set, v->get<std::string>()};
    } else {
      return fail(action_error(
          i,
          fmt::format("valorPadrao: um texto de até {} bytes, ou null para tirá-lo", text_limit)));
    }
    any = true;
  }
  // whole_number_of is not used because its range starts at 0 and it refuses null. Here 0 is an
  // error and null takes the limit away. The value is read as unsigned only after the whole-number
  // test.
  if (const Json* v = member(entry, "tamanhoMaximo")) {
    if (v->is_null()) {
      patch.max_len.mode = forms::PatchMode::Remove;
    } else if (is_whole_number(*v) && v->get<std::uint64_t>() >= 1 &&
               v->get<std::uint64_t>() <= 1000000) {
      patch.max_len = {forms::PatchMode::Set, v->get<std::uint64_t>()};
    } else {
      return fail(
          action_error(i, "tamanhoMaximo: um número inteiro de 1 a 1000000, ou null para tirá-lo"));
    }
    any = true;
  }
  if (const Json* v = member(entry, "formato")) {
    auto format = format_of(*v, i);
    if (!format) return fail(std::move(format.error()));
    patch.format_script = std::move(*format);
    any = true;
  }
  if (const Json* v = member(entry, "calculo")) {
    auto calculation = calculation_of(*v, i);
    if (!calculation) return fail(std::move(calculation.error()));
    patch.calculate_script = std::move(*calculation);
    any = true;
  }
  // An empty list passes here as a given value. For a combo or list being created, new_kind_of has
  // already refused it before this runs.
  auto options = texts_of(entry, "opcoes", i);
  if (!options) return fail(std::move(options.error()));
  if (*options) patch.options = std::move(**options), any = true;
  auto caption = text_of(entry, "rotulo", i);
  if (!caption) return fail(std::move(caption.error()));
  if (*caption) patch.caption = std::move(**caption), any = true;

  constexpr std::array<std::string_view, 3> alignments = {"esquerda", "centro", "direita"};
  auto alignment = word_of(entry, "alinhamento", i, alignments);
  if (!alignment) return fail(std::move(alignment.error()));
  // The position is stored as the number itself: 0 left, 1 centre, 2 right, the values PDF uses
  // for a field's quadding. field_properties reads them back with the same three words.
  if (*alignment) patch.alignment = **alignment, any = true;

  // 0 is allowed on purpose in this range: in a PDF default appearance a font size of 0 means that
  // the size is fitted to the field.
  auto font_size = bounded_number_of(entry, "tamanhoDaFonte", i, 0, 100);
  if (!font_size) return fail(std::move(font_size.error()));
  if (*font_size) patch.font_size = **font_size, any = true;

  // The look: only the parts given change.
  forms::AppearancePatch look;
  // Kept apart from `any` so that patch.appearance is filled only when some part of the look was
  // sent. Without it, an unrelated change such as a tooltip would carry an empty look along.
  bool look_given = false;
  constexpr std::array<std::string_view, 3> fonts = {"helvetica", "times", "courier"};
  auto font = word_of(entry, "fonte", i, fonts);
  if (!font) return fail(std::move(font.error()));
  // The word's position becomes the enum value, so `fonts` must follow the order of
  // forms::PatchFont, as `styles` must follow that of forms::BorderStyle.
  if (*font) look.font = static_cast<forms::PatchFont>(**font), look_given = true;
  constexpr std::array<std::string_view, 5> styles = {"solida", "tracejada", "chanfrada",
                                                      "embutida", "sublinhada"};
  auto style = word_of(entry, "estiloDaBorda", i, styles);
  if (!style) return fail(std::move(style.error()));
  if (*style) look.border_style = static_cast<forms::BorderStyle>(**style), look_given = true;
  auto width = bounded_number_of(entry, "larguraDaBorda", i, 0, 12);
  if (!width) return fail(std::move(width.error()));
  if (*width) look.border_width = **width, look_given = true;
  auto text_colour = colour_of(entry, "corDoTexto", i);
  if (!text_colour) return fail(std::move(text_colour.error()));
  // One star opens the result, the next the "was it sent" level, the third the colour itself. Null
  // is refused for text, whereas the border and the background take it as transparent.
  if (*text_colour) {
    if (!**text_colour)
      return fail(action_error(i, "corDoTexto: o texto precisa de uma cor #RRGGBB"));
    look.text_colour = ***text_colour;
    look_given = true;
  }
  for (auto [key, target] :
       {std::pair{"corDaBorda", &look.border_colour}, std::pair{"corDoFundo", &look.fill_colour}}) {
    auto colour = colour_of(entry, key, i);
    if (!colour) return fail(std::move(colour.error()));
    // An absent key leaves the target as it was. Past this point null gives Transparent and a
    // colour gives Rgb, so removing a background and not mentioning it remain different requests.
    if (!*colour) continue;
    *target = **colour ? forms::PatchColour{forms::PatchColourKind::Rgb, ***colour}
                       : forms::PatchColour{forms::PatchColourKind::Transparent, {}};
    look_given = true;
  }
  if (look_given) patch.appearance = look, any = true;
  return any;
}

// The position is sent to SetPageTabOrder as a number, so "linhas" is 0 and "nenhuma" is 3.
constexpr std::array<std::string_view, 4> tab_orders = {"linhas", "colunas", "estrutura",
                                                        "nenhuma"};

// Turns one entry of the list into its edits without running them; the first option that fails
// ends the reading. `fields` shows the document before the request, so what depends on it cannot
// see the effect of earlier entries in the same list.
Read<std::vector<engine::EditAction>> form_edit(const Json& entry, std::size_t i,
                                                std::span<const varnosta::render::PageInfo> pages,
                                                std::span<const forms::FormField> fields) {
  using Edits = std::vector<engine::EditAction>;
  // The size is capped before it is narrowed; without that, a count of 2^32 would wrap to 0.
  const auto page_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), 0xFFFFFFFFu));
  if (!entry.is_object())
    return std::unexpected(action_error(i, "tipo: cada ação é um objeto com o seu tipo"));
  const std::string kind = string_option(entry, "tipo");
  if (kind == "criar") {
    // action_page is given the page count, and its result indexes `pages` directly in the next
    // step, so it has to come first.
    auto page = action_page(entry, i, page_count);
    if (!page) return std::unexpected(std::move(page.error()));
    auto area = area_of(entry, i, pages[*page]);
    if (!area) return std::unexpected(std::move(area.error()));
    auto new_kind = new_kind_of(entry, i);
    if (!new_kind) return std::unexpected(std::move(new_kind.error()));
    // The name is read with text_of and not with field_name_of, since a new field may come without
    // one as long as no properties are given with it.
    auto name = text_of(entry, "nome", i);
    if (!name) return std::unexpected(std::move(name.error()));
    forms::FieldPatch patch;
    // The keys are shared with new_kind_of: "opcoes", "rotulo" and "multilinha" also land in the
    // patch. A new combo or list must have options, so it always gets the second edit and
    // therefore needs a name.
    auto props = read_patch(entry, i, patch);
    if (!props) return std::unexpected(std::move(props.error()));
    // A radio button joins its group by the group's name.
    const auto* radio = std::get_if<forms::new_field::RadioButton>(&*new_kind);
    // Properties go to the field that holds the button. With "nome" as "a" and "grupo" as "g" the
    // target is "g"; without a group, or for another kind, it is "a".
    std::optional<std::string> target = radio != nullptr && radio->group ? radio->group : *name;
    // The second edit finds the field by name only, so properties without a usable name are
    // refused. This also guarantees that the trimming further down finds a character that is not
    // blank.
    if (*props && (!target || target->find_first_not_of(" \t") == std::string::npos)) {
      return std::unexpected(
          action_error(i, "nome: dê um nome ao campo para escolher as suas propriedades ao criá-lo"));
    }
    // The field takes its name from "nome"; a rename in the same entry would give it two.
    if (*props && patch.name)
      return std::unexpected(action_error(i, "novoNome: um campo novo leva o nome de nome"));
    // The order matters: the field has to exist before the change that names it runs.
    Edits edits;
    edits.emplace_back(
        engine::AddField{*name, std::move(*new_kind), {forms::NewWidget{*area}}, *page});
    if (*props) {
      const std::string_view t = *target;
      // Outer blanks are cut from the name the second edit looks for. For " total " the first kept
      // position is 1 and the last is 5, so 5 - 1 + 1 = 5 characters remain: "total".
      const std::size_t from = t.find_first_not_of(" \t");
      const std::size_t to = t.find_last_not_of(" \t");
      edits.emplace_back(engine::ChangeFieldProperties{std::string(t.substr(from, to - from + 1)),
                                                       std::move(patch)});
    }
    return edits;
  }
  if (kind == "propriedades") {
    auto name = field_name_of(entry, i);
    if (!name) return std::unexpected(std::move(name.error()));
    forms::FieldPatch patch;
    auto props = read_patch(entry, i, patch);
    if (!props) return std::unexpected(std::move(props.error()));
    // A new place for one of its widgets, on the page that widget is on.
    auto view = view_area_option(entry, i);
    if (!view) return std::unexpected(std::move(view.error()));
    if (*view) {
      auto widget = whole_number_of(entry, "widget", i, 0xFFFFFFFFu);
      if (!widget) return std::unexpected(std::move(widget.error()));
      const std::uint64_t w = widget->value_or(0);
      // The widget is looked up in the fields read before the request. A field created or renamed
      // by an earlier entry is not found here under its new name, so moving its widget takes
      // another request.
      const auto field = std::find_if(fields.begin(), fields.end(), [&](const forms::FormField& f) {
        return f.full_name == *name;
      });
      // The order of the tests protects each step: the field must exist before its widgets are
      // counted, the index must fit before the widget is read, and its page must be known before
      // it is compared with the pages of the report.
      if (field == fields.end() || w >= field->widgets.size() || !field->widgets[w].page ||
          *field->widgets[w].page >= pages.size()) {
        return std::unexpected(action_error(
            i, fmt::format("retangulo: o documento não tem um campo {} com o widget {} numa página",
                           json_text(Json(*name)), w)));
      }
      // The page the area was chosen on, when given, is the widget's.
      const std::uint64_t on = *field->widgets[w].page;
      // "pagina" is optional and serves as a check, since a widget is not moved to another page
      // this way. Pages count from 0 here and from 1 in the message, hence the + 1.
      if (member(entry, "pagina") != nullptr) {
        auto page = action_page(
            entry, i, static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), 0xFFFFFFFFu)));
        if (!page) return std::unexpected(std::move(page.error()));
        if (*page != on) {
          return std::unexpected(
              action_error(i, fmt::format("pagina: o widget {} de {} fica na página {}", w,
                                        json_text(Json(*name)), on + 1)));
        }
      }
      // The area is converted with the geometry of the page the widget is on. An area alone is a
      // change, so the flag is raised after it even when no other property was sent.
      patch.widget_rect = forms::WidgetRect{w, page_rect_of_view(pages[on], **view)};
      *props = true;
    }
    if (!*props)
      return std::unexpected(action_error(i, "tipo: diga que propriedades do campo mudar"));
    Edits edits;
    edits.emplace_back(engine::ChangeFieldProperties{std::move(*name), std::move(patch)});
    return edits;
  }
  if (kind == "excluir") {
    auto name = field_name_of(entry, i);
    if (!name) return std::unexpected(std::move(name.error()));
    auto widget = whole_number_of(entry, "widget", i, 0xFFFFFFFFu);
    if (!widget) return std::unexpected(std::move(widget.error()));
    Edits edits;
    // Presence decides, not value: "widget": 0 deletes the first widget, while an entry without
    // the key deletes the whole field.
    if (*widget) {
      edits.emplace_back(engine::DeleteWidget{std::move(*name), **widget});
    } else {
      edits.emplace_back(engine::DeleteField{std::move(*name)});
    }
    return edits;
  }
  if (kind == "copiar") {
    auto name = field_name_of(entry, i);
    if (!name) return std::unexpected(std::move(name.error()));
    const Json* listed = member(entry, "paginas");
    // A copy must say where it goes, so an absent or empty list is refused before page_list_option
    // sees it. The tab order does not demand the list: it takes what that reader gives and refuses
    // only an empty result.
    if (listed == nullptr || !listed->is_array() || listed->empty()) {
      return std::unexpected(action_error(i, "paginas: as páginas que recebem a cópia"));
    }
    auto chosen = page_list_option(entry, "paginas", page_count);
    if (!chosen) return std::unexpected(action_error(i, chosen.error().message));
    Edits edits;
    edits.emplace_back(
        engine::DuplicateField{std::move(*name), engine::PageList(chosen->begin(), chosen->end())});
    return edits;
  }
  if (kind == "ordem-de-tabulacao") {
    auto order = word_of(entry, "ordem", i, tab_orders);
    if (!order) return std::unexpected(std::move(order.error()));
    if (!*order)
      return std::unexpected(action_error(i, "ordem: linhas, colunas, estrutura ou nenhuma"));
    auto chosen = page_list_option(entry, "paginas", page_count);
    if (!chosen) return std::unexpected(action_error(i, chosen.error().message));
    if (chosen->empty())
      return std::unexpected(action_error(i, "paginas: o documento não tem páginas"));
    Edits edits;
    edits.emplace_back(engine::SetPageTabOrder{engine::PageList(chosen->begin(), chosen->end()),
                                               static_cast<std::uint8_t>(**order)});
    return edits;
  }
  if (kind == "mover-na-tabulacao") {
    auto name = field_name_of(entry, i);
    if (!name) return std::unexpected(std::move(name.error()));
    auto earlier = flag_of(entry, "antes", i);
    if (!earlier) return std::unexpected(std::move(earlier.error()));
    // Tests that the key was sent. Both values mean something, true for earlier and false for
    // later, so neither can serve as a silent default.
    if (!*earlier)
      return std::unexpected(
          action_error(i, "antes: verdadeiro para passar o campo para antes, falso para depois"));
    // The field is named by one of its widgets on a page, as the document
    // stands before the request.
    for (const forms::FormField& field : fields) {
      // The first widget that has a page stands for the field, so a field with widgets on several
      // pages is moved in the order of that one page. The edit names the widget by its object id,
      // not by the field's name.
      if (field.full_name != *name) continue;
      for (const forms::FieldWidget& widget : field.widgets) {
        if (!widget.page) continue;
        Edits edits;
        edits.emplace_back(engine::SetAnnotationOrder{{widget.id}, **earlier});
        return edits;
      }
    }
    return std::unexpected(action_error(
        i,
        fmt::format("nome: o documento não tem um campo {} numa página", json_text(Json(*name)))));
  }
  if (kind == "ordem-de-calculo") {
    auto names = texts_of(entry, "campos", i);
    if (!names) return std::unexpected(std::move(names.error()));
    if (!*names || (*names)->empty())
      return std::unexpected(action_error(i, "campos: os campos calculados, na ordem do cálculo"));
    Edits edits;
    edits.emplace_back(engine::SetCalculationOrder{std::move(**names)});
    return edits;
  }
  // Any word that matched no branch above ends here, and the message lists the accepted ones. A
  // new action needs its branch and its word in this list.
  return std::unexpected(
      action_error(i, fmt::format("tipo: {} (criar, propriedades, excluir, copiar, "
                                "ordem-de-tabulacao, mover-na-tabulacao ou "
                                "ordem-de-calculo)",
                                json_text(Json(kind)))));
}

// The field flags this answer reads beside those the form library names
// (bit numbers of the standard counted from 1).
constexpr std::uint32_t flag_required = 1u << 1;    // bit 2
// Bit n is 1 shifted by n - 1, so bit 13 is 1 << 12 = 4096. The meaning depends on the kind of
// field, which is why field_properties checks the kind before reading this flag or the next.
constexpr std::uint32_t flag_multiline = 1u << 12;  // bit 13
constexpr std::uint32_t flag_edit = 1u << 18;       // bit 19

// "#rrggbb" of a colour operator as the form library writes them ("g",
// "rg" or "k" after its operands); none for another text.
std::optional<std::string> hex_of_colour_operator(std::string_view op) {
  // The text is split at spaces; tokens followed by more text are operands, and the final one is
  // the operator. "1 0 0 rg" gives the values 1, 0, 0 and then "rg", hence "#ff0000". A blank
  // after the operator would make it be read as a number, and the answer would be none.
  std::vector<double> values;
  std::string_view rest = op;
  std::string_view last;
  while (!rest.empty()) {
    const std::size_t from = rest.find_first_not_of(' ');
    if (from == std::string_view::npos) break;
    rest.remove_prefix(from);
    const std::size_t to = std::min(rest.find(' '), rest.size());
    last = rest.substr(0, to);
    rest.remove_prefix(to);
    if (!rest.empty()) {
      double v = 0;
      // from_chars ignores the locale, so '.' is the decimal mark everywhere. The end must be the
      // token's end, which refuses "0.5x", and the finite test refuses "inf" and "nan", which
      // from_chars accepts.
      const auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), v);
      if (ec != std::errc() || end != last.data() + last.size() || !std::isfinite(v)) return std::nullopt;
      // Keeping the operands within 0 to 1 ensures that each channel later rounds to 0 to 255 and
      // prints as exactly two hex digits.
      values.push_back(std::clamp(v, 0.0, 1.0));
    }
  }
  std::array<double, 3> rgb{};
  // The number of operands has to fit the operator. An empty text has no operator and falls
  // through to none.
  if (last == "g" && values.size() == 1) {
    rgb = {values[0], values[0], values[0]};
  } else if (last == "rg" && values.size() == 3) {
    rgb = {values[0], values[1], values[2]};
  } else if (last == "k" && values.size() == 4) {
    // A plain conversion without a colour profile: each channel is (1 - ink) * (1 - black). "0 1 1
    // 0 k" gives 1, 0, 0, which is "#ff0000".
    for (std::size_t c = 0; c < 3; ++c) rgb[c] = (1 - values[c]) * (1 - values[3]);
  } else {
    return std::nullopt;
  }
  std::string out = "#";
  // lround takes halves away from zero: 0.5 * 255 = 127.5 becomes 128, written "80".
  for (const double c : rgb) out += fmt::format("{:02x}", static_cast<unsigned>(std::lround(c * 255)));
  return out;
}

// A field's format as the property patch writes it; none for a format the
// patch does not make.
std::optional<Json> format_json(const forms::AfFormat& format) {
  // The keys and words are those format_of reads, so an answer can be sent back as it came. A key
  // or kind changed in one has to change in the other.
  return std::visit(
      [](const auto& f) -> std::optional<Json> {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, forms::AfNumberFormat>) {
          return Json{{"tipo", "numero"},       {"casas", f.decimals},
                      {"separador", f.separator_style}, {"negativo", f.negative_style},
                      {"moeda", f.currency},     {"moedaAntes", f.currency_before}};
        } else if constexpr (std::is_same_v<F, forms::AfPercentFormat>) {
          return Json{{"tipo", "porcentagem"}, {"casas", f.decimals}, {"separador", f.separator_style}};
        } else if constexpr (std::is_same_v<F, forms::AfDateFormat>) {
          return Json{{"tipo", "data"}, {"padrao", f.picture}};
        } else if constexpr (std::is_same_v<F, forms::AfTimeFormat>) {
          return Json{{"tipo", "hora"}, {"padrao", f.picture}};
        } else if constexpr (std::is_same_v<F, forms::AfSpecialFormat>) {
          return Json{{"tipo", "especial"}, {"codigo", f.code}};
        } else if constexpr (std::is_same_v<F, forms::AfSpecialMask>) {
          return Json{{"tipo", "mascara"}, {"mascara", f.mask}};
        } else {
          // AfNoFormat and any alternative not named above give none, and field_properties then
          // leaves "formato" out of the answer.
          return std::nullopt;
        }
      },
      format);
}

// The field's properties as the document holds them, under the keys of the
// property patch, so that the page can show them and send back only what
// the person changed. The look is its first widget's; the tab place, that
// widget's place (from 1) among the widgets of its page.
// The tab places of the widgets on each page, sorted: a widget's place is
// the count of those before it.
using TabPlaces = std::map<std::uint64_t, std::vector<std::int64_t>>;

TabPlaces tab_places(std::span<const forms::FormField> fields) {
  TabPlaces places;
  for (const forms::FormField& field : fields) {
    for (const forms::FieldWidget& w : field.widgets) {
      // Widgets without a page or with a negative tab index take no place, and field_properties
      // gives them no "tabulacao" either.
      if (w.page && w.tab_index >= 0) places[*w.page].push_back(w.tab_index);
    }
  }
  // field_properties searches these lists with lower_bound, which needs them sorted; fields arrive
  // in the order of the form, not in tab order.
  for (auto& [page, list] : places) std::sort(list.begin(), list.end());
  return places;
}

Json field_properties(const varnosta::pdf::CosDocument& document, const forms::FormField& field,
                      const TabPlaces& places) {
  Json p = Json::object();
  if (field.alternate_name) p["dica"] = *field.alternate_name;
  p["obrigatorio"] = (field.flags & flag_required) != 0;
  p["somenteLeitura"] = (field.flags & forms::field_flag_read_only) != 0;
  if (field.kind == forms::FieldKind::Text) p["multilinha"] = (field.flags & flag_multiline) != 0;
  if (field.kind == forms::FieldKind::ComboBox) p["editavel"] = (field.flags & flag_edit) != 0;
  if (field.kind == forms::FieldKind::ListBox)
    p["multipla"] = (field.flags & forms::field_flag_multi_select) != 0;
  // Only the first default is shown, since the patch takes a single text; a list with several
  // defaults shows one.
  if (!field.default_values.empty()) p["valorPadrao"] = field.default_values.front();
  if (field.max_len) p["tamanhoMaximo"] = *field.max_len;
  if (field.scripts.format) {
    if (auto f = format_json(*field.scripts.format)) p["formato"] = std::move(*f);
  }
  if (field.scripts.calculation) {
    // Only a simple calculation can be put in the words the patch reads. A field calculated in
    // another way has no "calculo" key here, which does not mean that it calculates nothing.
    if (const auto* simple = std::get_if<forms::SimpleCalculation>(&*field.scripts.calculation)) {
      constexpr std::array<std::string_view, 5> ops = {"soma", "produto", "media", "minimo", "maximo"};
      const auto op = static_cast<std::size_t>(simple->op);
      if (op < ops.size()) p["calculo"] = Json{{"operacao", ops[op]}, {"campos", simple->names}};
    }
  }
  if (field.kind == forms::FieldKind::ComboBox || field.kind == forms::FieldKind::ListBox) {
    Json options = Json::array();
    // The text shown to the reader is preferred, and the export value stands in when that is
    // empty, so an option is not listed blank while it has either.
    for (const forms::FieldOption& o : field.options)
      options.push_back(o.display_text.empty() ? o.export_value : o.display_text);
    p["opcoes"] = std::move(options);
  }
  constexpr std::array<std::string_view, 3> alignments = {"esquerda", "centro", "direita"};
  if (field.quadding >= 0 && field.quadding < 3)
    p["alinhamento"] = alignments[static_cast<std::size_t>(field.quadding)];
  // A field without a default appearance of its own is read with the library's default text, so
  // font, size and colour are taken from that.
  const forms::DefaultAppearance da = forms::parse_default_appearance(
      field.default_appearance.empty() ? forms::default_appearance_text : field.default_appearance);
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> fonts = {
      std::pair{"Helv", "helvetica"}, std::pair{"TiRo", "times"}, std::pair{"Cour", "courier"}};
  // A font resource other than these three leaves "fonte" out, as the patch has no word for it.
  for (const auto& [resource, word] : fonts) {
    if (da.font_name == resource) p["fonte"] = word;
  }
  if (std::isfinite(da.font_size) && da.font_size >= 0) p["tamanhoDaFonte"] = da.font_size;
  if (auto colour = hex_of_colour_operator(da.colour_operator)) p["corDoTexto"] = std::move(*colour);
  // What follows describes the first widget, so a field without widgets ends here with only the
  // properties of the field itself.
  if (field.widgets.empty()) return p;
  const forms::FieldWidget& first = field.widgets.front();
  if (first.caption) p["rotulo"] = *first.caption;
  if (first.on_state && (field.kind == forms::FieldKind::RadioButton || field.kind == forms::FieldKind::CheckBox))
    p["valorDeExportacao"] = *first.on_state;
  const varnosta::pdf::SharedObject widget = varnosta::pdf::get_object(document, first.id.number, first.id.generation);
  if (const varnosta::pdf::CosDictionary* dict = widget->as_dictionary()) {
    // The holder is declared outside the call so that the object it keeps lives as long as `mk` is
    // used in the loop below.
    varnosta::pdf::SharedObject mk_holder;
    const varnosta::pdf::CosDictionary* mk =
        varnosta::pdf::resolve_to_dictionary(document, dict->get("MK"), mk_holder);
    // A missing or unreadable colour is written as null and not left out. Null is also what
    // colour_of reads as no colour, so the value keeps its meaning when it is sent back.
    for (const auto& [key, entry] : {std::pair{"BC", "corDaBorda"}, std::pair{"BG", "corDoFundo"}}) {
      const auto op = forms::colour_operator(document, mk, key);
      const auto colour = op ? hex_of_colour_operator(*op) : std::nullopt;
      p[entry] = colour ? Json(*colour) : Json(nullptr);
    }
    p["larguraDaBorda"] = forms::border_style_width(document, *dict);
    varnosta::pdf::SharedObject bs_holder;
    // Solid is the style PDF assumes when none is given; it stays when there is no BS dictionary,
    // no S entry or a name not in the table.
    std::string_view style = "solida";
    if (const varnosta::pdf::CosDictionary* bs = varnosta::pdf::resolve_to_dictionary(document, dict->get("BS"), bs_holder)) {
      if (const varnosta::pdf::CosObject* s = bs->get("S")) {
        const varnosta::pdf::SharedObject name = varnosta::pdf::resolve_object(document, *s);
        constexpr std::array<std::pair<std::string_view, std::string_view>, 5> styles = {
            std::pair{"S", "solida"}, std::pair{"D", "tracejada"}, std::pair{"B", "chanfrada"},
            std::pair{"I", "embutida"}, std::pair{"U", "sublinhada"}};
        for (const auto& [n, word] : styles) {
          if (name->is_name(n)) style = word;
        }
      }
    }
    p["estiloDaBorda"] = style;
  }
  if (first.page && first.tab_index >= 0) {
    const auto on = places.find(*first.page);
    // The place is the number of smaller tab indexes on the page, plus one. With indexes 2, 5 and
    // 7 on a page, the widget with 5 has one before it and gets place 2.
    const std::int64_t before =
        on == places.end() ? 0 : std::lower_bound(on->second.begin(), on->second.end(), first.tab_index) - on->second.begin();
    p["tabulacao"] = before + 1;
  }
  return p;
}

// The form's fields after the edits, in the order of the form: name, kind,
// the pages (from 1) their widgets are on and their properties, so that the
// page can offer them by name and fill its form from the one chosen.
Json field_list(const varnosta::pdf::CosDocument& document) {
  // The words follow the values of forms::FieldKind, not the order of field_kinds: "radio" is 2
  // here and 3 there. A value past the end is reported as a signature.
  constexpr std::array<std::string_view, 6> kinds = {"texto", "caixa", "radio",
                                                     "botao", "combo", "lista"};
  Json list = Json::array();
  const forms::FormFields read = forms::read_form_fields(document);
  // Computed once for the whole form, because a widget's place depends on the widgets of other
  // fields on the same page.
  const TabPlaces places = tab_places(read.fields);
  for (const forms::FormField& field : read.fields) {
    Json pages = Json::array();
    for (const forms::FieldWidget& widget : field.widgets) {
      // A page is listed once however many widgets the field has on it: two widgets on page index
      // 2 give a single 3.
      if (widget.page &&
          std::find(pages.begin(), pages.end(), Json(*widget.page + 1)) == pages.end()) {
        pages.push_back(*widget.page + 1);
      }
    }
    const auto kind = static_cast<std::size_t>(field.kind);
    list.push_back({{"nome", field.full_name},
                    {"tipo", kind < kinds.size() ? kinds[kind] : std::string_view("assinatura")},
                    {"paginas", std::move(pages)},
                    {"propriedades", field_properties(document, field, places)}});
  }
  return list;
}

// What the form's usage rights must grant for the edits to keep them
// (ISO 32000-1, table 255): new fields and copies are Form Add, deleted
// fields and widgets Form Delete, and the properties given to a field made
// in the same batch are part of making it. Any other edit (a property of a
// field the form had, an order) is granted by nothing: none.
std::vector<engine::UsageRight> rights_the_edits_need(std::span<const engine::EditAction> edits) {
  // Names of the fields the batch has made so far. They are gathered in order, so a property
  // change counts as part of making a field only when the creation comes before it.
  std::vector<std::string> made;
  bool adds = false;
  bool deletes = false;
  for (const engine::EditAction& e : edits) {
    if (const auto* add = e.get_if<engine::AddField>()) {
      adds = true;
      // Both the button's name and its group are kept, because the property edit that follows a
      // radio button is addressed to the group when there is one.
      if (add->field_name) made.push_back(*add->field_name);
      if (const auto* radio = std::get_if<forms::new_field::RadioButton>(&add->kind);
          radio && radio->group)
        made.push_back(*radio->group);
    } else if (const auto* props = e.get_if<engine::ChangeFieldProperties>()) {
      // A single edit that no right covers empties the whole answer. Creating "a" with properties
      // and deleting "b" needs Add and Delete; changing an older field "c" in the same batch makes
      // it none.
      if (std::find(made.begin(), made.end(), props->field_name) == made.end()) return {};
    } else if (e.get_if<engine::DuplicateField>() != nullptr) {
      adds = true;
    } else if (e.get_if<engine::DeleteField>() != nullptr ||
               e.get_if<engine::DeleteWidget>() != nullptr) {
      deletes = true;
    } else {
      return {};
    }
  }
  std::vector<engine::UsageRight> needed;
  if (adds) needed.push_back({"Form", "Add"});
  if (deletes) needed.push_back({"Form", "Delete"});
  return needed;
}

}  // namespace

MotorResult<std::vector<engine::EditAction>> form_edit_plan(
    const Json& options, std::span<const varnosta::render::PageInfo> pages,
    std::span<const forms::FormField> fields) {
  // The list's shape and length are checked before any entry is read. The entries are then all
  // turned into edits before the caller runs one, so a mistake in the last entry leaves the
  // document untouched.
  auto listed = action_list(options, "uma lista de mudanças no formulário", max_tool_edits);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const Json* list = *listed;
  std::vector<engine::EditAction> edits;
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto edit = form_edit((*list)[i], i, pages, fields);
    if (!edit) return std::unexpected(std::move(edit.error()));
    // One entry may give two edits, so the result can be longer than the list, and the position of
    // an edit is not that of its entry. Errors carry the entry's index.
    for (engine::EditAction& e : *edit) edits.push_back(std::move(e));
  }
  return edits;
}

MotorResult<MotorOutput> op_preparar_formulario(const MotorRequest& request) {
  const Json& options = request.options;
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // Listing alone: the form's fields and their properties as the engine
  // reads them, so the tool can show a form that has had no edit yet. The
  // document is left as it was, and no version is made.
  if (member(options, "acoes") == nullptr && bool_option(options, "listar", false)) {
    // A session document may have no parsed document behind it; the form is then listed as empty.
    Json listed = (*doc)->document ? field_list(*(*doc)->document) : Json::array();
    return report_only(with_avisos(Json{{"feitas", 0}, {"campos", std::move(listed)}}, *opened));
  }
  // Read before the edits run: the plan uses these fields to find the widgets that a move names.
  const forms::FormFields fields =
      (*doc)->document ? forms::read_form_fields(*(*doc)->document) : forms::FormFields{};
  auto edits = form_edit_plan(options, (*doc)->report.pages, fields.fields);
  if (!edits) return std::unexpected(std::move(edits.error()));
  // Counts the entries sent, not the edits made from them: a field created with its properties
  // counts once. This relies on form_edit_plan having accepted the list just before.
  const std::size_t count = member(options, "acoes")->size();
  // Must be worked out while `edits` is still filled, since the batch below moves its contents
  // away. It decides how the file is written at the end.
  const bool deletes = std::any_of(edits->begin(), edits->end(), [](const engine::EditAction& e) {
    return e.get_if<engine::DeleteField>() != nullptr ||
           e.get_if<engine::DeleteWidget>() != nullptr;
  });
  // Usage rights that grant every edit stay, in an appended update.
  opened->change_needs_rights = rights_the_edits_need(*edits);
  // Usage rights sign a form's earlier revisions as a signature does, until
  // an edit takes them out (deleting a field of an XFA form does).
  const varnosta::pdf::CosObjectIdSet rights =
      (*doc)->document ? usage_rights_signatures(*(*doc)->document) : varnosta::pdf::CosObjectIdSet{};
  // A lone edit runs as itself and several run as one batch, which makes them a single step.
  // `edits` is spent after this.
  engine::EditAction batch =
      edits->size() == 1 ? std::move(edits->front())
                         : engine::EditAction(engine::RunBatch("Prepare form", std::move(*edits)));
  // A failure returns here, before any bytes are written or any report is made.
  if (auto ran = run_batch_for_operation(*opened, std::move(batch)); !ran)
    return std::unexpected(std::move(ran.error()));
  // Looked up again after the run, so that the field list and the rights checks describe the
  // edited document; `doc` was obtained before the edits.
  auto after = find_session_document(*opened);
  if (!after) return std::unexpected(std::move(after.error()));
  Json listed = (*after)->document ? field_list(*(*after)->document) : Json::array();
  Json report{{"feitas", count}, {"campos", std::move(listed)}};
  // A deleted field would live on, value and all, in the revisions an
  // incremental update leaves before it: the file is written whole. A
  // signed file keeps its revisions, which its signatures cover, and says
  // so.
  std::vector<std::uint8_t> bytes;
  // Usage rights that grant the deletion keep the earlier revisions as a
  // signature does: the update is appended, and the answer says what stays.
  const bool rights_kept =
      deletes && !rights.empty() && !opened->change_needs_rights.empty() && (*after)->document &&
      !usage_rights_signatures(*(*after)->document).empty() &&
      engine::usage_rights_grant(*(*after)->document, opened->change_needs_rights);
  // Holds only when a deletion took place, the document had usage rights before and still has
  // them, the edits are of kinds that rights can cover, and the rights left in the document grant
  // them. If one of these fails, a deletion takes the next branch.
  if (rights_kept) {
    auto written = session_document_bytes(*opened);
    if (!written) return std::unexpected(std::move(written.error()));
    bytes = std::move(*written);
    // The notice speaks of the rights as still in force, so it is left out when the session
    // dropped them.
    if (!opened->usage_rights_dropped && !opened->usage_rights_dropped_in_update) {
      add_aviso(report, aviso("O campo excluído continua nas versões anteriores do arquivo, "
                              "guardadas pelos recursos estendidos do formulário."));
    }
  } else if (deletes) {
    // The rights found before the edits are passed on. Whether earlier revisions stay is read from
    // the result, and the person is told when the deleted field can still be found in them.
    auto written = bytes_after_removal(*opened, rights);
    if (!written) return std::unexpected(std::move(written.error()));
    if (written->earlier_kept) {
      add_aviso(report, aviso("O campo excluído continua nas versões anteriores do arquivo, "
                              "guardadas pela assinatura."));
    }
    bytes = std::move(written->bytes);
  } else {
    // Nothing was deleted, so there is no removed content to keep out of the file and the
    // session's ordinary bytes serve.
    auto written = session_document_bytes(*opened);
    if (!written) return std::unexpected(std::move(written.error()));
    bytes = std::move(*written);
  }
  report = with_avisos(std::move(report), *opened);
  // A caption, the options of a list or a default with characters neither
  // the field's font nor a fallback font draws show "?" in their place.
  add_field_undrawn_avisos(report, *opened, "foi preparado");
  return report_and_pdf(std::move(report), std::move(bytes));
}

}  // namespace tolvanesk::motor
