// extrair-paginas: the pages the person chose become one new document, with
// the bookmarks, page labels, links and form fields of those pages; the
// document sent stays as it is.
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/partes.hpp"
#include "funcoes/sessao.hpp"

#include <algorithm>

namespace tolvanesk::motor {

MotorResult<MotorOutput> op_extrair_paginas(const MotorRequest& request) {
  const Json& options = request.options;
  if (const Json* chosen = member(options, "paginas"); chosen == nullptr || chosen->is_null()) {
    return std::unexpected(option_error("paginas: diga quais páginas extrair"));
  }
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto pages = page_list_option(options, "paginas", document_page_count(**doc));
  if (!pages) return std::unexpected(std::move(pages.error()));
  // The new document keeps the pages in the order they have in the sent one.
  std::sort(pages->begin(), pages->end());
  return answer_parts(*opened, {DocumentPart{std::move(*pages), {}}}, Json::object());
}

}  // namespace tolvanesk::motor
