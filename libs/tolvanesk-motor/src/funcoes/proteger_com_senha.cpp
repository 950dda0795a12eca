// proteger-com-senha: the document protected by the standard security
// handler with the passwords and permissions the person chose, AES-256
// unless an older level is asked for. A document that is protected already
// is sent as it is, with the password it opens with: only its owner may
// change its protection.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include <fmt/format.h>

#include <array>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;

namespace {

template <std::size_t N>
MotorResult<std::uint8_t> choice(const Json& options, std::string_view key, const std::array<std::string_view, N>& names,
                                 std::uint8_t fallback, std::string_view listed) {
  const Json* v = member(options, key);
  if (v == nullptr || !v->is_string()) return fallback;
  for (std::size_t i = 0; i < N; ++i) {
    if (v->get<std::string>() == names[i]) return static_cast<std::uint8_t>(i);
  }
  return std::unexpected(option_error_from_string(fmt::format("{}: {} ({})", key, json_text(*v), listed)));
}

// The levels by the engine's number: 40-bit RC4, 128-bit RC4, AES-128,
// AES-256.
constexpr std::array<std::string_view, 4> levels = {"rc4-40", "rc4-128", "aes-128", "aes-256"};

std::optional<std::string> text_option(const Json& options, std::string_view key) {
  const Json* v = member(options, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

std::optional<std::string> opening_password(const Json& options, std::string_view key) {
  return text_option(options, key);
}

MotorResult<engine::ProtectWithPassword> protection_plan(const Json& options) {
  engine::ProtectWithPassword p;
  p.open_password = text_option(options, "senha");
  p.permissions_password = text_option(options, "senhaDoDono");
  auto printing = choice(options, "imprimir", std::array<std::string_view, 3>{"nao", "baixa", "alta"}, 2,
                         "nao, baixa ou alta");
  if (!printing) return std::unexpected(std::move(printing.error()));
  p.permissions.printing = *printing;
  auto changes = choice(options, "mudancas",
                        std::array<std::string_view, 5>{"nenhuma", "paginas", "campos", "comentarios", "tudo"}, 4,
                        "nenhuma, paginas, campos, comentarios ou tudo");
  if (!changes) return std::unexpected(std::move(changes.error()));
  p.permissions.changes = *changes;
  p.permissions.copying = bool_option(options, "copiar", true);
  p.permissions.screen_reader = bool_option(options, "leitorDeTela", true);
  auto level = choice(options, "nivel", levels, 3, "aes-256, aes-128, rc4-128 ou rc4-40");
  if (!level) return std::unexpected(std::move(level.error()));
  p.level = *level;
  // The 40-bit level has one bit for every change and one for comments and
  // fields together: pages alone or fields alone would come out as no
  // change allowed at all.
  if (p.level == 0 && (p.permissions.changes == 1 || p.permissions.changes == 2)) {
    return std::unexpected(option_error_from_string(fmt::format(
        "mudancas: o nível rc4-40 não deixa só {}; escolha outro nível ou outras mudanças",
        p.permissions.changes == 1 ? "mudar as páginas" : "preencher os campos")));
  }
  p.encrypt_metadata = bool_option(options, "metadados", true);
  if (!p.open_password && !p.permissions_password) {
    return std::unexpected(option_error("senha: escreva a senha de abrir, a senha do dono ou as duas"));
  }
  return p;
}

MotorResult<MotorOutput> op_proteger_com_senha(const MotorRequest& request) {
  const Json& options = request.options;
  auto plan = protection_plan(options);
  if (!plan) return std::unexpected(std::move(plan.error()));
  const bool asks_to_open = plan->open_password.has_value();
  const std::string level(levels[plan->level]);
  const ByteView pdf = request.inputs.empty() ? ByteView{} : request.inputs.front();
  auto opened = open_input_document_with_password(pdf, string_option(options, "nome"), opening_password(options, "senhaAtual"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto ran = run_batch_for_operation(*opened, std::move(*plan)); !ran) return std::unexpected(std::move(ran.error()));
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return report_and_pdf(with_avisos(Json{{"nivel", level}, {"pedeSenha", asks_to_open}}, *opened), std::move(*bytes));
}

}  // namespace tolvanesk::motor
