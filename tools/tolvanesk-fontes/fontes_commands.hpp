#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::string_view fontes_usage =
    "usage: tolvanesk-fontes apoio FONTE [TEXTO]\n"
    "       tolvanesk-fontes escrever GLIFOS.json SAIDA.ttf [--negrito] [--espaco E] [--variante A D R]\n"
    "       tolvanesk-fontes ler FONTE ORDEM\n"
    "       tolvanesk-fontes linhas IMAGEM.rgba LARGURA ALTURA OPCOES.json [APOIO.ttf [APOIO-NEGRITO.ttf]]\n";

// The commands of tolvanesk-fontes: apoio, escrever, ler and linhas. The exit code:
// 0 done, 1 a usage or file fault, 2 a font the builder refuses.
int run_fontes_command(std::span<const std::string> args, std::ostream& out, std::ostream& err);
