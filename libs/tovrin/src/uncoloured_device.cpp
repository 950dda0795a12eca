#include "uncoloured_device.hpp"

#include "tovrin-interpret/interpret.hpp"

namespace tovrin {

namespace {
template <interpret::InterpDevice D>
void run_with_device(interpret::InterpContext& context, syntax::ByteView content,
                     const syntax::SyntaxResources& resources, D& device) {
  interpret::run_nested(context, device, [&] {
    syntax::SyntaxContentParser parser(content, true, false);
    interpret::run_content_ops(parser, resources, context, device);
  });
}
}  // namespace

void run_with_uncoloured_device(interpret::InterpContext& context, syntax::ByteView content,
                                const syntax::SyntaxResources& resources, UncolouredPatternDevice& device) {
  run_with_device(context, content, resources, device);
}

void run_with_raster_device(interpret::InterpContext& context, syntax::ByteView content,
                            const syntax::SyntaxResources& resources, RasterDevice& device) {
  run_with_device(context, content, resources, device);
}

}  // namespace tovrin
