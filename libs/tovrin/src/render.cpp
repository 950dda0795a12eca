#include "tovrin/render.hpp"

namespace tovrin {

std::expected<void, RenderError> interpret_page_with_annotations(interpret::InterpContext&, const syntax::SyntaxPage&) {
  return std::unexpected(RenderError{"page rendering is not available in this build"});
}

}  // namespace tovrin
