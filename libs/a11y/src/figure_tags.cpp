#include "a11y/figure_tags.hpp"

#include "a11y/structure_tree.hpp"

namespace varnosta::a11y {

std::expected<pdf::CosDictionary, FigureTagError> load_figure_element(const pdf::CosDocument& document,
                                                                      pdf::CosObjectId element) {
  const auto root = find_struct_tree_root(document);
  if (!root) return std::unexpected(FigureTagError::of(FigureTagErrorKind::NoTags));
  const pdf::CosDictionary role_map = struct_tree_role_map(document, *root);
  const pdf::SharedObject object = pdf::get_object(document, element.number, element.generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::unexpected(FigureTagError::not_a_figure(element.number));
  const auto role = element_role(document, role_map, *dict);
  if (!role || *role != "Figure") return std::unexpected(FigureTagError::not_a_figure(element.number));
  return *dict;
}

}  // namespace varnosta::a11y
