// A PDF from the input read for a fixed template: the pictures its
// XFAImages tree keeps for the template's hrefs, its overrides, and the
// prepared copy of the form. None may fail; the form itself keeps its shape.
#include "fuzzed_document.hpp"
#include "xfa/form_inputs.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace varnosta;

xfa::TemplateItem image_draw(std::string href) {
  xfa::DrawNode draw;
  draw.properties.name = href;
  xfa::TemplateImage image;
  image.href = std::move(href);
  draw.value = image;
  return xfa::TemplateItem(std::move(draw));
}

xfa::XfaForm sample_form() {
  xfa::XfaForm form;
  form.root.properties.name = "form1";
  xfa::ContainerNode sub;
  sub.properties.name = "sub";
  for (const char* href : {"a", "b", "a", "logo.png"}) sub.children.push_back(image_draw(href));
  xfa::FieldNode field;
  field.properties.name = "f";
  sub.children.emplace_back(field);
  xfa::ExclGroupNode group;
  group.fields.push_back(field);
  sub.children.emplace_back(std::move(group));
  form.root.children.emplace_back(std::move(sub));
  return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = fuzz_pdf::open_fuzzed_document(data, size);
  if (!document) return 0;
  xfa::XfaForm form = sample_form();
  const auto warnings = xfa::read_xfa_images(form, *document);
  for (std::size_t i = 1; i < warnings.size(); ++i) {
    if (warnings[i] == warnings[i - 1]) __builtin_trap();
  }
  const xfa::XfaOverrides overrides = xfa::read_xfa_overrides(*document);
  if (overrides.presence.size() > 10000 || overrides.access.size() > 10000) __builtin_trap();
  const xfa::FormInstance instance = xfa::prepare_form_instance(form, overrides);
  if (instance.root.children.size() != form.root.children.size()) __builtin_trap();
  return 0;
}
