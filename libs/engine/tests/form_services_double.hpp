/*
 * Supplies a base for test doubles of the form-script seam, in which each method ignores its
 * arguments and returns a fixed answer. The class has no data members, so one object can serve
 * several documents and runs. A test derives from it and overrides just the methods whose answers
 * matter to it. Two answers are null pointers, so code that needs an instancing or a loaded form
 * calls for an override.
 */
#pragma once

// Form-script services for tests that give every answer empty: no page
// areas, fields, overrides or data, no form to load, no date pictures, and
// a layout with nothing to say. A test overrides what it looks at.

#include "engine/form_script_runner.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine_test {

namespace ve = varnosta::engine;

class EmptyFormScriptServices : public ve::FormScriptServices {
 public:
  std::vector<std::optional<std::string>> page_areas(const varnosta::xfa::XfaForm&) const override { return {}; }
  std::optional<std::string> held_apart_area(const varnosta::xfa::XfaForm&) const override { return std::nullopt; }
  std::vector<std::pair<std::string, std::string>> field_node_paths(const varnosta::pdf::CosDocument&) const override {
    return {};
  }
  std::vector<ve::FieldSomEntry> field_som_table(const varnosta::pdf::CosDocument&) const override { return {}; }
  ve::XfaOverrides read_overrides(const varnosta::pdf::CosDocument&) const override { return {}; }
  std::optional<varnosta::xfa::XfaDataNode> read_datasets(const varnosta::pdf::CosDocument&) const override { return std::nullopt; }
  std::unique_ptr<ve::FormInstancing> start_instancing(const varnosta::xfa::XfaForm&, const ve::XfaOverrides&,
                                                   const varnosta::xfa::XfaDataNode*) const override {
    // Null, not an instancing with nothing in it: there is no object here on which root() or
    // page_area() could be called.
    return nullptr;
  }
  std::expected<std::vector<std::string>, std::string> lay_out_again(varnosta::pdf::CosDocument&,
                                                                     const varnosta::xfa::XfaForm&) const override {
    // An empty list is the success side of the expected, so laying out again counts as done,
    // without messages. An error would be a plain string.
    return std::vector<std::string>{};
  }
  std::shared_ptr<const varnosta::xfa::XfaForm> load_form(const varnosta::pdf::CosDocument&) const override { return nullptr; }
  std::optional<std::string> date_field_picture(const varnosta::xfa::XfaForm&, std::string_view) const override {
    return std::nullopt;
  }
  bool is_date_picture(std::string_view) const override { return false; }
  std::optional<std::string> rewrite_date(std::string_view, std::string_view) const override { return std::nullopt; }
  std::optional<std::string> reformat_date_value(std::string_view, const std::vector<std::string>&) const override {
    return std::nullopt;
  }
};

}  // namespace engine_test
