#include "tolvanesk-shell/estado.hpp"

#include <gtest/gtest.h>

namespace {

using tolvanesk::shell::EstadoDaJanela;
using tolvanesk::shell::ler_estado_da_janela;

TEST(EstadoDaJanela, WhatStartUpTakesFromTheFile) {
  using P = std::pair<int, int>;
  const struct {
    const char* texto;
    EstadoDaJanela estado;
  } casos[] = {
      {R"({"largura":1280,"altura":820,"x":10,"y":-20,"maximizada":true})", {P{1280, 820}, P{10, -20}, true}},
      {R"({"largura":420,"altura":560})", {P{420, 560}, std::nullopt, false}},
      // Too small, out of range, not whole numbers: no size, so no position.
      {R"({"largura":419,"altura":820,"x":1,"y":1})", {}},
      {R"({"largura":100001,"altura":820})", {}},
      {R"({"largura":1280.5,"altura":820})", {}},
      {R"({"largura":"1280","altura":820})", {}},
      // An unsigned number past the signed range does not wrap into a size.
      {R"({"largura":18446744073709551000,"altura":820})", {}},
      {R"({"largura":1280,"altura":820,"x":18446744073709551000,"y":5})", {P{1280, 820}, std::nullopt, false}},
      {R"({"largura":1280,"altura":820,"x":5})", {P{1280, 820}, std::nullopt, false}},
      {R"({"maximizada":1})", {}},
      {R"({"maximizada":true})", {std::nullopt, std::nullopt, true}},
      {R"([1280,820])", {}},
      {"", {}},
      {R"({"largura":1280,"altura":)", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(ler_estado_da_janela(c.texto), c.estado) << c.texto;
}

}  // namespace
