#pragma once

#include "funcoes/opcoes.hpp"
#include "funcoes/partes.hpp"

#include "edit/added/added_item.hpp"
#include "engine/edit_action.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"
#include "render/inspect/inspection_report.hpp"

#include <span>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The option readers of the operations after the twenty, each defined in
// its operation's file: the options turned into the edits or the plan the
// operation carries out, or the option error the person reads. Readers
// that need the document take what they read of it.
namespace tolvanesk::motor {

// "retangulo" of the edit `i` of a list "acoes": four finite numbers, x0 y0
// x1 y1 in points from the top left of the page as shown (as the marks of
// tarjar); none when absent or null.
MotorResult<std::optional<std::array<float, 4>>> view_area_option(const Json& entry, std::size_t i);

// An area of the page as shown in the page's own space: x0 y0 x1 y1, the
// smaller corner first.
std::array<double, 4> page_rect_of_view(const varnosta::render::PageInfo& page, const std::array<float, 4>& view);

// A first-level bookmark that leads to a page (from 0).
struct BookmarkStart {
  std::uint32_t page = 0;
  std::string title;
};

// dividir-pdf: "modo" and what that mode reads.
MotorResult<std::vector<DocumentPart>> dividir_plan(const Json& options, std::uint32_t page_count,
                                                    const std::vector<BookmarkStart>& bookmarks);

// proteger-com-senha: the passwords, the permissions and the encryption.
MotorResult<varnosta::engine::ProtectWithPassword> protection_plan(const Json& options);

// The password under `key`: "senha" and "senhaDoDono" of the protection,
// "senhaAtual" the sent file opens with (tirar-senha reads "senha"); none
// when absent or null, refused when it is not a text.
MotorResult<std::optional<std::string>> opening_password(const Json& options, std::string_view key);

// editar-links: "acoes", one link edit each, in order, over pages whose
// geometry the structure report gives (areas come in the page's view, as
// tarjar's do).
MotorResult<std::vector<varnosta::engine::EditAction>> link_edit_plan(
    const Json& options, std::span<const varnosta::render::PageInfo> pages);

// achatar: "comentarios" and "campos".
MotorResult<varnosta::engine::Flatten> flatten_plan(const Json& options);

// corrigir-linhas-finas: "paginas", "limite", "largura", "tipo3", "padroes".
MotorResult<varnosta::engine::FixHairlines> hairline_plan(const Json& options, std::uint32_t page_count);

// marcar-acessibilidade: "acoes", one tagging edit each, in order.
MotorResult<std::vector<varnosta::engine::EditAction>> tag_edit_plan(const Json& options);

// preparar-formulario: "acoes", one form authoring edit each (two for a
// field created with its properties), in order, over pages whose geometry
// the structure report gives (areas come in the page's view), with the
// document's fields, which name the field a tab move moves.
MotorResult<std::vector<varnosta::engine::EditAction>> form_edit_plan(
    const Json& options, std::span<const varnosta::render::PageInfo> pages,
    std::span<const varnosta::forms::FormField> fields);

// editar-objetos: "acoes", one edit of a page's objects each, in order,
// over pages whose geometry the structure report gives (rectangles and
// offsets come in the page's view, as tarjar's do). `pictures` are the
// files sent after the document ("arquivo" counts them from 1); `added` the
// document's added text boxes and pictures, which a change starts from.
MotorResult<std::vector<varnosta::engine::EditAction>> object_edit_plan(
    const Json& options, std::span<const varnosta::render::PageInfo> pages, std::span<const ByteView> pictures,
    std::span<const varnosta::edit::AddedItem> added);

// converter-cores: "paginas", "para", "pretoPuro", "imagens", "comentarios".
MotorResult<varnosta::engine::ConvertColours> colour_plan(const Json& options, std::uint32_t page_count);

// The file a comment edit takes from the request's second input: the
// picture of a stamp, a 3D model, an attached file; no bytes when the
// request has none.
struct FileForComments {
  std::string name;
  varnosta::pdf::SharedBuffer bytes;
};

// editar-comentarios: "acoes", one comment edit each, in order, over pages
// whose geometry the structure report gives.
MotorResult<std::vector<varnosta::engine::EditAction>> comment_edit_plan(
    const Json& options, std::span<const varnosta::render::PageInfo> pages, const FileForComments& file);

// A note's icons by the names the requests and the list of comments give
// them, in the order of the engine's icon table (Comment, Note, Help,
// Insert, Key, NewParagraph, Paragraph, Check, Circle, Cross, CrossHairs,
// Star, RightArrow, UpArrow).
inline constexpr std::array<std::string_view, 14> note_icon_names = {
    "comentario", "nota",    "ajuda", "inserir", "chave",   "novo-paragrafo", "paragrafo",
    "visto",      "circulo", "cruz",  "mira",    "estrela", "seta-direita",   "seta-acima"};

// Whether a border colour given to this text box (a FreeText) shows: a
// callout's line is always drawn in it, a cloudy border is drawn at least
// 1 point wide, any other border only when its width is above 0.
bool border_colour_shows(const varnosta::pdf::CosDocument& document,
                         const varnosta::pdf::CosDictionary& dict);

// The most edits one request of editar-links, marcar-acessibilidade,
// preparar-formulario, editar-objetos or editar-comentarios carries.
inline constexpr std::size_t max_tool_edits = 1000;

}  // namespace tolvanesk::motor
