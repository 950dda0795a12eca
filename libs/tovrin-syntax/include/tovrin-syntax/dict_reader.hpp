#pragma once

#include "tovrin-syntax/syntax_object.hpp"
#include "tovrin-syntax/syntax_reader.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// Dictionaries with their key index, the per-document cache of large
// dictionaries, and streams with the repairs of a wrong or missing Length.
namespace tovrin::syntax {

enum class DictForm : std::uint8_t {
  Normal,       // "<<" ... ">>"
  InlineImage,  // keys from the position through "ID"
};

std::optional<SyntaxDict> syntax_read_dict(SyntaxReader& reader, const SyntaxContext& context,
                                           DictForm form = DictForm::Normal);
std::optional<SyntaxStream> syntax_read_stream(SyntaxReader& reader, const SyntaxContext& context);
// syntax_read_stream for a dictionary already read from `dict_start`, with
// the reader after it.
std::optional<SyntaxStream> syntax_read_stream_after_dict(SyntaxReader& reader,
                                                          const SyntaxContext& context,
                                                          SyntaxDict dict, std::size_t dict_start);
// The structural skip of a dictionary at "<<".
bool syntax_skip_dict(SyntaxReader& reader, const SyntaxContext& context, bool references);

// A reader at the value of `key` (running to the dictionary's end), or
// nothing when the key is not there.
std::optional<SyntaxReader> syntax_dict_lookup(const SyntaxDict& dict, std::string_view key);
bool syntax_dict_contains(const SyntaxDict& dict, std::string_view key);
// Each distinct key once, in no particular order.
std::vector<SyntaxName> syntax_dict_keys(const SyntaxDict& dict);

// The per-document cache of parsed dictionaries of 1 KiB and more.
class SyntaxDictCache {
 public:
  SyntaxDictCache();
  ~SyntaxDictCache();
  SyntaxDictCache(const SyntaxDictCache&) = delete;
  SyntaxDictCache& operator=(const SyntaxDictCache&) = delete;

  static constexpr std::size_t max_entries = 256;
  static constexpr std::uint64_t max_total = 8388608;
  static constexpr std::size_t min_size = 1024;

  // The index block of a dictionary parsed at `start` whose bytes equal
  // those from `start` on, if one is cached; and its length.
  std::optional<std::pair<std::shared_ptr<DictIndexBlock>, std::size_t>> find(ByteView rest) const;
  void insert(ByteView bytes, std::shared_ptr<DictIndexBlock> index);
  std::size_t size() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovrin::syntax
