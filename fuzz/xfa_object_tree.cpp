// A template and its data from the input (split at the first NUL) built
// into the object tree that form scripts see, for the root and each page
// area: every object's path and label must be set as its kind asks, the
// limits must hold, and the quick script test must agree with the scripts
// the build collected.
#include "fuzz_check.hpp"

#include "xfa/form_inputs.hpp"
#include "xfa/form_objects.hpp"
#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"
#include "xfa/typed_passwords.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using namespace varnosta::xfa;

std::uint64_t check_nodes(const std::vector<FormObjectNode>& nodes, std::uint32_t depth) {
  check(depth <= max_form_object_depth + 2);
  std::uint64_t count = 0;
  for (const FormObjectNode& n : nodes) {
    ++count;
    check(!n.label.empty());
    check(n.script_properties != nullptr);
    check(n.kind != FormObjectKind::Empty);
    check(n.presence == "visible" || n.presence == "invisible" || n.presence == "hidden" ||
          n.presence == "inactive");
    if (n.kind != FormObjectKind::Field) check(n.access == "open");
    if (n.kind != FormObjectKind::Subform) check(n.max == 1 && n.min == 1 && !n.repeatable);
    if (n.kind != FormObjectKind::Field) check(!n.format_picture && !n.numeric);
    if (n.kind == FormObjectKind::Field || n.kind == FormObjectKind::Draw) check(n.children.empty());
    count += check_nodes(n.children, depth + 1);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 200'000) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view template_text = input.substr(0, cut);
  const std::string_view data_text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  auto loaded = load_template(template_text);
  if (!loaded) return 0;
  const XfaForm& form = loaded->form;
  const std::optional<XfaDataNode> form_data = parse_datasets_packet(data_text);

  const std::vector<TemplateItem> top = {TemplateItem(clone_container_node(form.root))};
  const ContainerNode& root = *top.front().subform();
  FormObjectTreeBuilder builder;
  builder.form = &form;
  builder.data = form_data ? &*form_data : nullptr;
  index_copied_root(builder, root);
  std::uint64_t nodes = check_nodes(build_form_object_tree(builder, top, "", 0), 0);
  bool pages_scripted = false;
  if (root.page_areas) {
    for (const PageArea& area : *root.page_areas) {
      const std::string prefix = append_som_step("", area.name ? area.name : std::optional<std::string>("#pageArea"), 0);
      nodes += check_nodes(build_form_object_tree(builder, area.children, prefix, 1), 1);
      pages_scripted = pages_scripted || form_has_scripts(area.children, 1);
    }
  }
  check(nodes <= builder.object_count);
  check(builder.object_count <= max_form_objects);
  check(builder.scripts.size() <= max_form_scripts);
  check(builder.script_bytes <= max_form_script_bytes);
  std::uint64_t bytes = 0;
  for (const FormScriptEntry& s : builder.scripts) {
    bytes += s.script.size();
    check(s.message.has_value() == false || s.activity == "validate");
  }
  check(bytes == builder.script_bytes);
  // Scripts were collected exactly when the quick test finds some (a build
  // that was not cut short sees every object).
  const bool scripted = form_has_scripts(top, 0) || pages_scripted;
  if (!builder.truncated) check(scripted == !builder.scripts.empty());
  return 0;
}
