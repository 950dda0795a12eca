#pragma once

#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include <cstdint>
#include <string>
#include <string_view>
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

// What reading the document's page tree passed over (entries that are no
// page) or found miscounted (a root that counts other pages than it holds),
// as entries of the report's `avisos`, each led by `name` when it is not
// empty; none for a sound tree, or for one that cannot be read (the page
// operation refuses that one itself).
std::vector<Json> page_tree_avisos(const varnosta::pdf::CosDocument& document,
                                   std::string_view name);

// A page tree that lists what is no page, or whose root counts other pages
// than it holds, written anew as the pages found, as the page edits write
// it, and the page_tree_avisos that tell it; a sound tree is left as it is,
// with none. Written as it stood, qpdf refuses a null among the kids and
// MuPDF looks for the pages the root counts.
MotorResult<std::vector<Json>> write_page_tree_as_found(varnosta::pdf::CosDocument& document);

// The same for the opened document, before an operation that writes it:
// a signed one is left as it is, since its tree is what its signatures
// cover.
MotorResult<std::vector<Json>> write_page_tree_as_found(OpenedInput& opened);

}  // namespace tolvanesk::motor
