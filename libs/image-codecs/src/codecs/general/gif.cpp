// GIF through giflib: the logical screen as 8-bit RGBA, the first frame
// drawn in place over transparent black.
#include "codecs/bytes_at.hpp"
#include "codecs/general/image_backend.hpp"

#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace varnosta::image::backend {

namespace {

// Cursor over the caller's bytes, handed to giflib as user data. It holds a view and not a copy,
// so the bytes must outlive the decoder. pos never passes bytes.size(), which keeps the
// subtraction in read_memory from wrapping.
struct MemoryInput {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

int read_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  // A negative length counts as zero, and a request past the end is cut short: with 100 bytes, pos
  // 90 and length 64, ten bytes are copied. giflib takes the short count as a read failure.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), in->bytes.size() - in->pos);
  if (n > 0) std::memcpy(out, in->bytes.data() + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

BackendError gif_error(int code) {
  const char* text = GifErrorString(code);
  std::string message = text != nullptr ? text : fmt::format("giflib error {}", code);
  // Running out of memory is reported as a limit, so callers can tell it from a damaged file.
  if (code == D_GIF_ERR_NOT_ENOUGH_MEM) return backend_limit(std::move(message));
  return backend_other(std::move(message));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    // DGifCloseFile needs somewhere to put its error; nothing can be done with it during
    // destruction, so it is dropped.
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// The right and bottom edges of the first frame, from the bytes, for a
// logical screen that declares no size.
std::pair<std::uint32_t, std::uint32_t> first_frame_extent(std::span<const std::uint8_t> b) {
  if (b.size() < 13) return {0, 0};
  std::size_t pos = 13;
  // The low three bits give the size of the global colour table, 3 << (n + 1) bytes: n = 7 skips
  // 768.
  if ((b[10] & 0x80) != 0) pos += std::size_t{3} << ((b[10] & 7) + 1);
  while (pos < b.size() && b[pos] == '!') {
    // Skips the introducer and label, then the length-prefixed sub-blocks up to the zero byte that
    // ends them.
    pos += 2;
    while (pos < b.size() && b[pos] != 0) pos += 1 + std::size_t{b[pos]};
    ++pos;
  }
  if (pos + 9 > b.size() || b[pos] != ',') return {0, 0};
  const std::uint32_t left = bytes_at::le16(b.data() + pos + 1), top = bytes_at::le16(b.data() + pos + 3);
  return {left + bytes_at::le16(b.data() + pos + 5), top + bytes_at::le16(b.data() + pos + 7)};
}

class GifDecoder final : public BackendDecoder {
 public:
  GifDecoder(std::unique_ptr<MemoryInput> input, std::unique_ptr<GifFileType, GifCloser> gif, std::uint32_t w,
             std::uint32_t h)
      : input_(std::move(input)), gif_(std::move(gif)), width_(w), height_(h) {}

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  ColourType colour_type() const override { return ColourType::Rgba8; }

  // Draws the first frame only. The giflib stream just moves forward, so this works once per
  // decoder. Pixels that are transparent or outside the frame are not written, so out must arrive
  // zeroed and hold width * height * 4 bytes.
  BackendResult<void> read_pixels(std::span<std::uint8_t> out) override {
    GifFileType* gif = gif_.get();
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif, &record) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      if (record == TERMINATE_RECORD_TYPE) return std::unexpected(backend_other("the file holds no image"));
      if (record == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
        // block[0] is the length of the sub-block, and the graphics control fields take four bytes
        // after it. If several such blocks precede the image, the last one that parses decides the
        // transparent index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
          GraphicsControlBlock gcb{};
          if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
        }
        // The remaining sub-blocks must be drained, or the next record type would be read from the
        // middle of the extension.
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
        }
        continue;
      }
      if (record == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    const GifImageDesc& desc = gif->Image;
    // A frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return std::unexpected(backend_other("the image has no colour table"));
    const int fw = desc.Width, fh = desc.Height;
    if (fw <= 0 || fh <= 0) return std::unexpected(backend_other("the first frame is empty"));
    std::vector<GifPixelType> line(static_cast<std::size_t>(fw));
    auto draw = [&](int y) {
      const std::int64_t row = std::int64_t{desc.Top} + y;
      if (row < 0 || row >= height_) return;
      for (int x = 0; x < fw; ++x) {
        const std::int64_t col = std::int64_t{desc.Left} + x;
        // Columns only grow along the line, so the first one past the right edge ends it.
        if (col >= width_) break;
        const int index = line[static_cast<std::size_t>(x)];
        if (index == transparent) continue;
        std::uint8_t* px = out.data() + (static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(col)) * 4;
        if (index < map->ColorCount) {
          px[0] = map->Colors[index].Red;
          px[1] = map->Colors[index].Green;
          px[2] = map->Colors[index].Blue;
        } else {
          // An index beyond the colour table becomes opaque black rather than a read past the
          // table.
          px[0] = px[1] = px[2] = 0;
        }
        px[3] = 255;
      }
    };
    if (desc.Interlace) {
      // Rows are stored in four passes. For ten rows the order is 0, 8, then 4, then 2, 6, then 1,
      // 3, 5, 7, 9.
      static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < fh; y += step[pass]) {
          if (DGifGetLine(gif, line.data(), fw) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
          draw(y);
        }
      }
    } else {
      for (int y = 0; y < fh; ++y) {
        if (DGifGetLine(gif, line.data(), fw) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
        draw(y);
      }
    }
    return {};
  }

 private:
  std::unique_ptr<MemoryInput> input_;
  std::unique_ptr<GifFileType, GifCloser> gif_;
  std::uint32_t width_, height_;
};

}  // namespace

BackendResult<DecoderPtr> open_gif(std::span<const std::uint8_t> bytes, const BackendLimits& limits) {
  // Kept on the heap because giflib stores this address: it must stay the same when ownership
  // moves into GifDecoder.
  auto input = std::make_unique<MemoryInput>(MemoryInput{bytes, 0});
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(input.get(), read_memory, &error));
  if (!gif) return std::unexpected(gif_error(error));
  std::uint32_t w = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
  std::uint32_t h = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
  if (w == 0 || h == 0) {
    const auto [fw, fh] = first_frame_extent(bytes);
    // Only the missing dimension is replaced: a 0x50 screen whose first frame starts at column 10
    // and is 20 wide becomes 30x50.
    if (w == 0) w = fw;
    if (h == 0) h = fh;
  }
  if (w == 0 || h == 0) return std::unexpected(backend_other("the logical screen is empty"));
  if (auto ok = check_backend_size(limits, w, h, 4); !ok) return std::unexpected(ok.error());
  return std::make_unique<GifDecoder>(std::move(input), std::move(gif), w, h);
}

}  // namespace varnosta::image::backend
