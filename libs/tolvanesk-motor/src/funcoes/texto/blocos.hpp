#pragma once

#include "funcoes/assinatura/fontes_da_pagina.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/sessao.hpp"
#include "funcoes/texto/descricao.hpp"

#include "pdf/document.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>

// The text blocks of a page (`blocos-de-texto`) and the opening step that
// the text edit shares with it.
namespace tolvanesk::motor {

// The opened input and the page (from 0) of "pagina", after the best-effort
// preparation of the page's grouped text: its refusal, or a preparation
// that changes nothing, leaves the document as it was and is not reported.
struct GroupedPage {
  OpenedInput opened;
  std::uint32_t page = 0;
};
MotorResult<GroupedPage> group_page_text_for_blocks(varnosta::pdf::SharedBuffer pdf,
                                                    const Json& options);

// The font keys of the page's Type 3 fonts, from its resources and those of
// the form objects it places (to four levels).
std::set<std::string> page_type3_font_keys(const varnosta::pdf::CosDocument& document, std::uint64_t page_index);

// The `blocos` list: each block described, with `indice`, `recurso` (the
// first record of the block's font key, null without one) and `desenhada`.
Json text_block_entries(std::span<const TextBlock> blocks, std::span<const PageLine> lines, const PageBox& page,
                        const std::set<std::string>& type3_keys, std::span<const SelectedFontRecord> records = {});

// The characters that the page's visible blocks draw, by font key.
std::map<std::string, FontUse> visible_font_uses(std::span<const TextBlock> blocks, std::span<const PageLine> lines);

// One summary per font key of the page's resources (and its form objects')
// that draws visible text, at most 48, in the order the fonts are met.
Json page_font_summaries(const varnosta::pdf::CosDocument& document, std::uint64_t page_index,
                         const std::map<std::string, FontUse>& uses);

}  // namespace tolvanesk::motor
