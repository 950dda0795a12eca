// proteger-com-senha: the document protected by the standard security
// handler with the passwords and permissions the person chose, AES-256
// unless an older level is asked for. A document that is protected already
// is sent as it is, with the password it opens with: only its owner may
// change its protection.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/partes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include <fmt/format.h>

#include <array>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;

namespace {

// One of `names` by its position; the fallback when the option is absent
// or null. Any other value, a text that is no choice or a value of another
// kind, is refused: read as the fallback it would give the person a
// protection other than the one asked for.
template <std::size_t N>
MotorResult<std::uint8_t> choice(const Json& options, std::string_view key, const std::array<std::string_view, N>& names,
                                 std::uint8_t fallback, std::string_view listed) {
  const Json* v = member(options, key);
  if (v == nullptr || v->is_null()) return fallback;
  for (std::size_t i = 0; v->is_string() && i < N; ++i) {
    if (v->get_ref<const std::string&>() == names[i]) return static_cast<std::uint8_t>(i);
  }
  return std::unexpected(option_error_from_string(fmt::format("{}: {} ({})", key, json_text(*v), listed)));
}

// A permission given as true or false; the fallback when absent or null.
MotorResult<bool> yes_or_no(const Json& options, std::string_view key, bool fallback) {
  const Json* v = member(options, key);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_boolean()) {
    return std::unexpected(option_error_from_string(fmt::format("{}: {} (true ou false)", key, json_text(*v))));
  }
  return v->get<bool>();
}

// The levels by the engine's number: 40-bit RC4, 128-bit RC4, AES-128,
// AES-256.
constexpr std::array<std::string_view, 4> levels = {"rc4-40", "rc4-128", "aes-128", "aes-256"};

// What a level cannot write of the permissions asked for: none when it
// writes them all. The 40-bit level has one bit for printing at any
// quality, one for every change and one for comments and fields together,
// and lets screen readers read only what may be copied; neither RC4 level
// can leave the metadata readable.
std::optional<std::string> unwritable_choice(const engine::ProtectWithPassword& p) {
  const std::string_view level = levels[p.level];
  if (p.level == 0 && (p.permissions.changes == 1 || p.permissions.changes == 2)) {
    return fmt::format("mudancas: o nível rc4-40 não deixa só {}; escolha outro nível ou outras mudanças",
                       p.permissions.changes == 1 ? "mudar as páginas" : "preencher os campos");
  }
  if (p.level == 0 && p.permissions.printing == 1) {
    return "imprimir: o nível rc4-40 não deixa imprimir só em baixa resolução; escolha outro nível ou outra "
           "impressão";
  }
  if (p.permissions.copying && !p.permissions.screen_reader) {
    return "leitorDeTela: quem pode copiar o texto também o lê com um leitor de tela; não deixe copiar ou deixe "
           "o leitor de tela";
  }
  if (p.level == 0 && !p.permissions.copying && p.permissions.screen_reader) {
    return "leitorDeTela: o nível rc4-40 só deixa os leitores de tela lerem o que se pode copiar; escolha outro "
           "nível, deixe copiar ou não deixe o leitor de tela";
  }
  if (p.level < 2 && !p.encrypt_metadata) {
    return fmt::format("metadados: o nível {} cifra sempre os metadados; escolha aes-128 ou aes-256 para "
                       "deixá-los legíveis",
                       level);
  }
  return std::nullopt;
}

}  // namespace

MotorResult<std::optional<std::string>> opening_password(const Json& options, std::string_view key) {
  const Json* v = member(options, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) {
    // The value itself is not repeated: it may be the password.
    return std::unexpected(option_error_from_string(fmt::format("{}: a senha é um texto", key)));
  }
  return std::optional<std::string>(v->get<std::string>());
}

MotorResult<engine::ProtectWithPassword> protection_plan(const Json& options) {
  engine::ProtectWithPassword p;
  auto open = opening_password(options, "senha");
  if (!open) return std::unexpected(std::move(open.error()));
  p.open_password = std::move(*open);
  auto owner = opening_password(options, "senhaDoDono");
  if (!owner) return std::unexpected(std::move(owner.error()));
  p.permissions_password = std::move(*owner);
  auto printing = choice(options, "imprimir", std::array<std::string_view, 3>{"nao", "baixa", "alta"}, 2,
                         "nao, baixa ou alta");
  if (!printing) return std::unexpected(std::move(printing.error()));
  p.permissions.printing = *printing;
  auto changes = choice(options, "mudancas",
                        std::array<std::string_view, 5>{"nenhuma", "paginas", "campos", "comentarios", "tudo"}, 4,
                        "nenhuma, paginas, campos, comentarios ou tudo");
  if (!changes) return std::unexpected(std::move(changes.error()));
  p.permissions.changes = *changes;
  auto copying = yes_or_no(options, "copiar", true);
  if (!copying) return std::unexpected(std::move(copying.error()));
  p.permissions.copying = *copying;
  auto screen_reader = yes_or_no(options, "leitorDeTela", true);
  if (!screen_reader) return std::unexpected(std::move(screen_reader.error()));
  p.permissions.screen_reader = *screen_reader;
  auto level = choice(options, "nivel", levels, 3, "aes-256, aes-128, rc4-128 ou rc4-40");
  if (!level) return std::unexpected(std::move(level.error()));
  p.level = *level;
  auto metadata = yes_or_no(options, "metadados", true);
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  p.encrypt_metadata = *metadata;
  if (auto refused = unwritable_choice(p)) return std::unexpected(option_error_from_string(std::move(*refused)));
  if (!p.open_password && !p.permissions_password) {
    return std::unexpected(option_error("senha: escreva a senha de abrir, a senha do dono ou as duas"));
  }
  // Without the owner's password the file is written with every permission
  // (the one drawn for it is known to nobody): a limit asked for would not
  // be there.
  const bool limited = p.permissions.printing != 2 || p.permissions.changes != 4 || !p.permissions.copying ||
                       !p.permissions.screen_reader;
  if (limited && !p.permissions_password) {
    return std::unexpected(option_error(
        "senhaDoDono: as permissões escolhidas só valem com a senha do dono; escreva-a ou deixe tudo permitido"));
  }
  return p;
}

MotorResult<MotorOutput> op_proteger_com_senha(const MotorRequest& request) {
  const Json& options = request.options;
  auto plan = protection_plan(options);
  if (!plan) return std::unexpected(std::move(plan.error()));
  const bool asks_to_open = plan->open_password.has_value();
  const std::string level(levels[plan->level]);
  auto current = opening_password(options, "senhaAtual");
  if (!current) return std::unexpected(std::move(current.error()));
  auto opened = open_request_input(request, 0, string_option(options, "nome"), *current);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto tree = write_page_tree_as_found(*opened);
  if (!tree) return std::unexpected(std::move(tree.error()));
  if (auto ran = run_batch_for_operation(*opened, std::move(*plan)); !ran) return std::unexpected(std::move(ran.error()));
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  Json report = with_avisos(Json{{"nivel", level}, {"pedeSenha", asks_to_open}}, *opened);
  for (Json& entry : *tree) add_aviso(report, std::move(entry));
  return report_and_pdf(std::move(report), std::move(*bytes));
}

}  // namespace tolvanesk::motor
