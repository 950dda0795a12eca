#include "tovrin/annotation_shown.hpp"

#include "tovrin-interpret/annotation.hpp"

#include "tovrin-syntax/typed_access.hpp"

#include <cstdint>
#include <string>

namespace tovrin {

bool annotation_shown(const syntax::SyntaxDict& dict, std::optional<syntax::ObjectId> id,
                      const AnnotationShowing& showing) {
  constexpr std::int64_t invisible = 1;
  constexpr std::int64_t hidden = 2;
  constexpr std::int64_t print = 4;
  constexpr std::int64_t no_view = 32;
  const std::int64_t flags = syntax::syntax_dict_get_typed<std::int64_t>(dict, "F").value_or(0);
  bool spared = false;
  if (id && showing.visibility != nullptr) {
    for (const AnnotationVisibility& v : *showing.visibility) {
      if (static_cast<std::int64_t>(v.number) == id->number &&
          static_cast<std::int64_t>(v.generation) == id->generation) {
        if (!v.visible) return false;
        spared = true;
        break;
      }
    }
  }
  if (!spared && showing.printed_comments_shown &&
      (flags & (hidden | print | no_view)) == (print | no_view))
    spared = true;
  if (!spared && (flags & (hidden | no_view)) != 0) return false;
  auto subtype = syntax::syntax_dict_get_typed<syntax::SyntaxName>(dict, "Subtype");
  const std::string kind = subtype ? syntax::syntax_name_as_str(*subtype) : std::string();
  if ((flags & invisible) != 0 && (!subtype || !interpret::is_known_annotation_subtype(kind)))
    return false;
  if (kind == "Popup") return false;
  if (kind != "Link" && kind != "Widget" &&
      syntax::syntax_dict_get_typed<syntax::SyntaxDict>(dict, "IRT")) {
    auto rt = syntax::syntax_dict_get_typed<syntax::SyntaxName>(dict, "RT");
    if (!rt || syntax::syntax_name_as_str(*rt) != "Group") return false;
  }
  if (showing.widgets_and_links_only && kind != "Link" && kind != "Widget") return false;
  return true;
}

}  // namespace tovrin
