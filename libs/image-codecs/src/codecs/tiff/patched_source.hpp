#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnosta::image {

// Bytes laid over the file at `offset` in everything read through a
// PatchedSource; the file itself is never changed.
struct SourcePatch {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// A read-only positioned reader over the file bytes with patches laid over
// them. The bytes and patches are borrowed and may be shared between
// sources on several threads; each source has its own position.
struct PatchedSource {
  std::span<const std::uint8_t> bytes;
  std::span<const SourcePatch> patches;
  std::uint64_t position = 0;
};

// Reads up to out.size() bytes at the position and moves it on; reads at or
// past the end of the file give 0 bytes. Later patches win where patches
// overlap. Never fails.
std::size_t read_patched_source(PatchedSource& source, std::span<std::uint8_t> out);

// Whether any patch touches [offset, offset + length).
bool patches_overlap(const PatchedSource& source, std::uint64_t offset, std::uint64_t length);

}  // namespace varnosta::image
