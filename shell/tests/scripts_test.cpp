// The page scripts as the program carries them: the files of web/scripts,
// packed whole, valid JavaScript, and the initialization script with its
// marks replaced.
#include "tolvanesk-shell/scripts.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <fstream>

namespace {

using namespace tolvanesk::shell;

std::string fonte(const char* nome) {
  std::ifstream in(std::string(TOLVANESK_SOURCE_DIR) + "/web/scripts/" + nome, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The engine's own syntax check; the error with its line when there is one.
// One context serves the whole run: the engine's teardown at its release
// calls back into the standard library of this program, which the undefined
// behaviour checks cannot follow across the two builds.
std::string sintaxe(const std::string& codigo, const char* nome) {
  static JSCContext* const ctx = jsc_context_new();
  JSCException* excecao = nullptr;
  const JSCCheckSyntaxResult r = jsc_context_check_syntax(ctx, codigo.c_str(), static_cast<gssize>(codigo.size()),
                                                          JSC_CHECK_SYNTAX_MODE_SCRIPT, nome, 1, &excecao);
  std::string saida = r == JSC_CHECK_SYNTAX_RESULT_SUCCESS ? "ok" : "erro";
  if (excecao != nullptr) {
    saida += std::string(": ") + jsc_exception_get_message(excecao) + " na linha " +
             std::to_string(jsc_exception_get_line_number(excecao));
    g_object_unref(excecao);
  }
  return saida;
}

TEST(Scripts, PackedWholeValidAndFilledIn) {
  const HostsDaNavegacao hosts{"tolvanesk.com.br", "www.tolvanesk.com.br", "desafio.exemplo.net", "https://tolvanesk.com.br"};
  auto s = scripts_das_paginas(hosts);
  ASSERT_TRUE(s) << s.error();
  const std::string ponte = fonte("ponte.js"), inicio = fonte("inicio.js");
  ASSERT_GT(ponte.size(), 500u);
  ASSERT_GT(inicio.size(), 4000u);
  EXPECT_EQ(s->ponte, ponte);
  for (const auto& [codigo, nome] : {std::pair{ponte, "ponte.js"}, std::pair{inicio, "inicio.js"}, std::pair{s->inicio, "inicio"}}) {
    EXPECT_EQ(sintaxe(codigo, nome), "ok") << nome;
  }
  EXPECT_NE(sintaxe("const x = ;", "mau"), "ok");
  // Every mark of the file is filled in, and only the marks changed.
  EXPECT_NE(inicio.find("'@SITE@'"), std::string::npos);
  EXPECT_EQ(s->inicio.find("'@"), std::string::npos);
  EXPECT_NE(s->inicio.find(R"(const SITE = ["tolvanesk.com.br", "www.tolvanesk.com.br"];)"), std::string::npos);
  EXPECT_NE(s->inicio.find(R"(const LOCAL = "tolvanesk-app:";)"), std::string::npos);
  EXPECT_EQ(s->inicio.size(), inicio.size() - (8 + 7 + 9) + (18 + 22 + 16));
}

}  // namespace
