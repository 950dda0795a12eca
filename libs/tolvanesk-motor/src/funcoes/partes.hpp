#pragma once

#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include <cstdint>
#include <string>
#include <vector>

// New documents made of pages of the one sent (extrair-paginas and
// dividir-pdf): each part is copied out of it as the merge copies pages,
// with the bookmarks, page labels, links, named places and form fields of
// its pages, the document's scripts and its description, and written
// whole. The answer carries the parts back to back in place of the
// one PDF; the report's `partes` gives each part's pages and size in bytes,
// in order.
namespace tolvanesk::motor {

// The most documents one request makes: as many as one folder save takes.
inline constexpr std::size_t max_parts = 200;

// The most bytes of all the parts together: the answer is framed once more
// on its way out, and the page holds it while it saves the parts.
inline constexpr std::uint64_t max_parts_bytes = std::uint64_t{512} << 20;

struct DocumentPart {
  // Page indices from 0, in document order.
  std::vector<std::uint32_t> pages;
  // The first-level bookmark that starts it, when it was cut at one.
  std::string title;
};

// The answer of the parts of the opened document; the report holds the
// document's notes and `extra`'s keys besides `partes`.
MotorResult<MotorOutput> answer_parts(OpenedInput& opened, const std::vector<DocumentPart>& parts, Json extra);

}  // namespace tolvanesk::motor
