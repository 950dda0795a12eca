#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace varnosta::render {

// Whether one optional-content group is visible when the document is
// printed.
struct LayerPrintState {
  std::uint32_t number = 0;
  std::uint32_t generation = 0;
  std::uint8_t visible = 1;
  friend bool operator==(const LayerPrintState&, const LayerPrintState&) = default;
};

using LayerPrintStates = std::shared_ptr<const std::vector<LayerPrintState>>;

// Parts that every copy of one document's settings shares.
struct ExtractorShared {};

// The text-extraction settings of one document. Copies share their shared
// parts.
struct TextExtractor {
  std::shared_ptr<const ExtractorShared> shared = std::make_shared<const ExtractorShared>();
  // The layer print states that extraction honours; absent when the
  // document says nothing about printing its layers.
  LayerPrintStates layer_print_states;
  // Set in every copy handed to a pool: the copy serves worker threads.
  bool pooled = false;
  bool keep_hidden_text = false;
  bool join_hyphenated_words = true;
  bool sort_by_position = false;
  bool include_annotation_text = false;
};

}  // namespace varnosta::render
