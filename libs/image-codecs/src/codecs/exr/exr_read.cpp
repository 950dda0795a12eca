// The flat OpenEXR part read: our validation of the whole file's headers,
// then the OpenEXR core library reading the chosen part's level-0 blocks
// from memory, then the channel choice and the interleaved samples.
#include "codecs/exr/exr.hpp"

#include "codecs/bytes_at.hpp"
#include "codecs/codec_routes.hpp"
#include "codecs/deep_exr/deep_exr.hpp"
#include "image-codecs/half_float.hpp"
#include "image-codecs/orientation.hpp"

#include "base/data_pool.hpp"

#include <fmt/format.h>
#include <openexr.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

namespace varnosta::image {

namespace {

// Turns OpenEXR bytes into a DecodedImage. decode_openexr_route hands deep files to the deep
// reader; for others it picks a part and the wanted channels, read_exr_part fills an ExrLayer with
// one plane per channel, and exr_layer_to_image chooses channels again from that layer and
// interleaves them. Inside read_exr_part the pool slices share the library context, the job list,
// the layer and ReadState, while a decode pipeline and its scratch buffers belong to one slice.
// The headers passed in must come from the same bytes, since their channel indices are applied to
// the library's channel list.
constexpr ImageFormat exr = ImageFormat::OpenExr;

ImageError invalid(std::string_view text) { return exr_invalid(text); }
ImageError refused_feature(std::string_view text) {
  return image_error_unsupported(exr, fmt::format("not supported: {}", text));
}

// What the core library would check of every part before it reads one.
std::expected<void, ImageError> validate_exr_headers(const ExrHeaders& h) {
  if (h.parts.empty()) return std::unexpected(invalid("at least one layer is required"));
  // The bound is exclusive on both sides, so a window side is at most 2 * 1073741822 + 1 =
  // 2147483645. That fits a signed 32-bit int, which keeps the width and height casts in
  // read_exr_part exact.
  constexpr std::int64_t bound = 1073741823;
  auto inside = [](const ExrWindow& w) {
    return w.x > -bound && w.x < bound && w.y > -bound && w.y < bound && w.x_max > -bound && w.x_max < bound &&
           w.y_max > -bound && w.y_max < bound;
  };
  for (const ExrPartHeader& p : h.parts) {
    if (!inside(p.data_window) || !inside(p.display_window)) {
      return std::unexpected(invalid("window attribute dimension value"));
    }
    if (p.compression == ExrCompression::Htj2k256 || p.compression == ExrCompression::Htj2k32) {
      return std::unexpected(refused_feature(fmt::format("{} compression", exr_compression_name(p.compression, {}))));
    }
    // Has an effect where the file carried its own chunkCount; without one, finish_part had
    // already stored the implied count.
    if (p.chunk_count != implied_exr_chunk_count(p)) {
      return std::unexpected(invalid(fmt::format("chunk count {} does not match the {} chunks the part needs",
                                                 p.chunk_count, implied_exr_chunk_count(p))));
    }
    if (p.deep) {
      if (p.deep_version.value_or(1) != 1) return std::unexpected(invalid("deep data version"));
      if (p.compression != ExrCompression::Uncompressed && p.compression != ExrCompression::Rle &&
          p.compression != ExrCompression::Zip1) {
        return std::unexpected(invalid("compression method not allowed for deep data"));
      }
    }
  }
  return {};
}

// What the library's callbacks reach through user_data. The lock guards message alone, which
// several decoding threads may write; bytes is a view that stays unchanged, so reads need no lock.
// It has to outlive the context.
struct ReadState {
  std::span<const std::uint8_t> bytes;
  std::mutex lock;
  std::string message;
};

// Copies from an explicit offset and keeps no cursor, so concurrent calls do not disturb one
// another. A request running past the end gets the bytes that exist, and one starting at or past
// the end gets -1.
int64_t read_memory(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                    exr_stream_error_func_ptr_t) {
  const auto* state = static_cast<ReadState*>(user);
  if (offset >= state->bytes.size()) return -1;
  const std::uint64_t n = std::min<std::uint64_t>(size, state->bytes.size() - offset);
  std::memcpy(buffer, state->bytes.data() + offset, static_cast<std::size_t>(n));
  return static_cast<int64_t>(n);
}

int64_t memory_size(exr_const_context_t, void* user) {
  return static_cast<int64_t>(static_cast<ReadState*>(user)->bytes.size());
}

// Keeps the latest message, copied into a string because the library's pointer need not stay valid
// after the call. core_error picks it up once the failing call has returned its code.
void keep_message(exr_const_context_t ctxt, exr_result_t, const char* message) {
  void* user = nullptr;
  if (exr_get_user_data(ctxt, &user) != EXR_ERR_SUCCESS || user == nullptr) return;
  auto* state = static_cast<ReadState*>(user);
  const std::lock_guard guard(state->lock);
  state->message = message != nullptr ? message : "";
}

// Pairs the library's code with the kept message, or with its default text when there is none. An
// unimplemented feature becomes an unsupported error and other codes become invalid.
ImageError core_error(ReadState& state, exr_result_t code) {
  std::string message;
  {
    const std::lock_guard guard(state.lock);
    message = state.message;
  }
  if (message.empty()) message = exr_get_default_error_message(code);
  if (code == EXR_ERR_FEATURE_NOT_IMPLEMENTED) return refused_feature(message);
  return invalid(message);
}

struct ContextCloser {
  void operator()(exr_context_t ctxt) const { exr_finish(&ctxt); }
};

struct ChunkJob {
  int part = 0;
  bool tiled = false;
  int y = 0;           // scan-line chunks
  int tx = 0, ty = 0;  // tiles
};

}  // namespace

std::expected<ExrLayer, ImageError> read_exr_part(std::span<const std::uint8_t> bytes, const ExrHeaders& headers,
                                                  std::size_t part, std::span<const std::size_t> wanted) {
  if (auto ok = check_exr_preview(bytes); !ok) return std::unexpected(ok.error());
  if (auto ok = validate_exr_headers(headers); !ok) return std::unexpected(ok.error());
  if (part >= headers.parts.size()) return std::unexpected(invalid("no such part"));
  ReadState state;
  state.bytes = bytes;
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.user_data = &state;
  init.read_fn = read_memory;
  init.size_fn = memory_size;
  init.error_handler_fn = keep_message;
  init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
  exr_context_t raw = nullptr;
  if (const exr_result_t rc = exr_start_read(&raw, "memory", &init); rc != EXR_ERR_SUCCESS) {
    // A failed start can leave a context behind, and the owning pointer below does not exist yet.
    if (raw != nullptr) exr_finish(&raw);
    return std::unexpected(core_error(state, rc));
  }
  // Declared after state, so it is destroyed first and the library can still use its callbacks
  // while closing. The early returns below rely on it to finish the context.
  const std::unique_ptr<std::remove_pointer_t<exr_context_t>, ContextCloser> ctxt(raw);
  const int index = static_cast<int>(part);
  exr_storage_t storage = EXR_STORAGE_SCANLINE;
  exr_attr_box2i_t dw{};
  const exr_attr_chlist_t* chlist = nullptr;
  if (exr_result_t rc = exr_get_storage(raw, index, &storage); rc != EXR_ERR_SUCCESS) return std::unexpected(core_error(state, rc));
  if (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED) {
    return std::unexpected(invalid("the chosen part holds deep data"));
  }
  if (exr_result_t rc = exr_get_data_window(raw, index, &dw); rc != EXR_ERR_SUCCESS) return std::unexpected(core_error(state, rc));
  if (exr_result_t rc = exr_get_channels(raw, index, &chlist); rc != EXR_ERR_SUCCESS) return std::unexpected(core_error(state, rc));
  const std::int64_t width = std::int64_t{dw.max.x} - dw.min.x + 1, height = std::int64_t{dw.max.y} - dw.min.y + 1;
  const ExrPartHeader& header = headers.parts[part];
  // The limits were checked against our parse, while the buffers below are sized from the
  // library's. A difference in size or channel count would make those checks, and the indices in
  // wanted, refer to something else.
  if (width != static_cast<std::int64_t>(header.data_window.width) ||
      height != static_cast<std::int64_t>(header.data_window.height) || chlist->num_channels < 0 ||
      static_cast<std::size_t>(chlist->num_channels) != header.channels.size()) {
    return std::unexpected(invalid("the part's header reads differently"));
  }
  ExrLayer layer;
  layer.width = static_cast<std::uint32_t>(width);
  layer.height = static_cast<std::uint32_t>(height);
  const std::uint64_t pixels = std::uint64_t{layer.width} * layer.height;
  for (int c = 0; c < chlist->num_channels; ++c) {
    const exr_attr_chlist_entry_t& e = chlist->entries[c];
    ExrLayerChannel channel;
    channel.name.assign(e.name.str, static_cast<std::size_t>(e.name.length));
    channel.type = static_cast<ExrSampleType>(e.pixel_type);
    const std::uint64_t xs = std::max(e.x_sampling, 1), ys = std::max(e.y_sampling, 1);
    // Rounds up per axis: a width of 5 at x sampling 2 gives 3 samples. For a subsampled channel
    // this usually differs from the pixel count, by which exr_layer_to_image recognises it.
    channel.sample_count = ((layer.width + xs - 1) / xs) * ((layer.height + ys - 1) / ys);
    const bool full = e.x_sampling == 1 && e.y_sampling == 1;
    const bool want = wanted.empty() || std::find(wanted.begin(), wanted.end(), static_cast<std::size_t>(c)) != wanted.end();
    // Subsampled and unwanted channels get no buffer. Empty samples are the mark by which the
    // decode loop skips a channel and the interleaving step refuses it.
    if (full && want) {
      auto buffer = alloc_image_buffer(static_cast<std::size_t>(pixels * (e.pixel_type == EXR_PIXEL_HALF ? 2 : 4)));
      if (!buffer) return std::unexpected(buffer.error());
      channel.samples = std::move(*buffer);
    }
    // Skipped channels are added as well, because the decoder's channel c is matched with
    // layer.channels[c].
    layer.channels.push_back(std::move(channel));
  }

  std::vector<ChunkJob> jobs;
  std::int64_t tile_w = 0, tile_h = 0;
  if (storage == EXR_STORAGE_SCANLINE) {
    int32_t lines = 1;
    if (exr_result_t rc = exr_get_scanlines_per_chunk(raw, index, &lines); rc != EXR_ERR_SUCCESS || lines <= 0) {
      return std::unexpected(core_error(state, rc));
    }
    // Steps by the first row of each chunk, counted from the window's top: rows -10 to 20 with 16
    // lines per chunk give jobs at -10 and 6. The 64-bit counter cannot overflow on the last step.
    for (std::int64_t y = dw.min.y; y <= dw.max.y; y += lines) jobs.push_back({index, false, static_cast<int>(y), 0, 0});
  } else {
    int32_t tw = 0, th = 0, lw = 0, lh = 0;
    if (exr_result_t rc = exr_get_tile_sizes(raw, index, 0, 0, &tw, &th); rc != EXR_ERR_SUCCESS) return std::unexpected(core_error(state, rc));
    if (exr_result_t rc = exr_get_level_sizes(raw, index, 0, 0, &lw, &lh); rc != EXR_ERR_SUCCESS) return std::unexpected(core_error(state, rc));
    if (tw <= 0 || th <= 0) return std::unexpected(invalid("tile size"));
    tile_w = tw;
    tile_h = th;
    // Covers level 0 alone, row by row. Partial edge tiles are included: a width of 100 with
    // 64-wide tiles gives tx 0 and 1.
    for (int ty = 0; std::int64_t{ty} * th < lh; ++ty) {
      for (int tx = 0; std::int64_t{tx} * tw < lw; ++tx) jobs.push_back({index, true, 0, tx, ty});
    }
  }

  // Chunks decompress on the shared pool, each slice with its own pipeline;
  // they write disjoint rows of the channel arrays.
  std::atomic<bool> failed{false};
  std::mutex error_lock;
  std::optional<ImageError> first_error;
  // Keeps the first error and raises the flag that stops the other slices before their next chunk.
  // Work already under way in them runs on.
  auto fail = [&](ImageError e) {
    const std::lock_guard guard(error_lock);
    if (!first_error) first_error = std::move(e);
    failed = true;
  };
  base::DataPool& pool = base::DataPool::shared();
  // At least one slice, so an empty job list does not divide by zero below. The ranges are
  // contiguous and cover the jobs exactly once: 10 jobs in 4 slices split at 0, 2, 5, 7 and 10.
  const std::size_t slices = std::max<std::size_t>(1, std::min(jobs.size(), pool.thread_count()));
  pool.run(slices, [&](std::size_t s) {
    exr_decode_pipeline_t decoder = EXR_DECODE_PIPELINE_INITIALIZER;
    bool initialised = false;
    // The pipeline's buffers are freed however the slice ends.
    struct PipelineGuard {
      exr_const_context_t ctxt;
      exr_decode_pipeline_t& pipeline;
      // A reference, so the destructor sees the value at the end of the slice and not the false it
      // was built with.
      bool& live;
      ~PipelineGuard() {
        if (live) exr_decoding_destroy(ctxt, &pipeline);
      }
    } guard{raw, decoder, initialised};
    std::vector<std::vector<std::uint8_t>> scratch;
    for (std::size_t j = jobs.size() * s / slices; j < jobs.size() * (s + 1) / slices && !failed; ++j) {
      const ChunkJob& job = jobs[j];
      exr_chunk_info_t info{};
      exr_result_t rc = job.tiled ? exr_read_tile_chunk_info(raw, job.part, job.tx, job.ty, 0, 0, &info)
                                  : exr_read_scanline_chunk_info(raw, job.part, job.y, &info);
      if (rc != EXR_ERR_SUCCESS) return fail(core_error(state, rc));
      const bool first = !initialised;
      rc = initialised ? exr_decoding_update(raw, job.part, &info, &decoder)
                       : exr_decoding_initialize(raw, job.part, &info, &decoder);
      // Set before the result is tested, so that a pipeline whose initialisation failed halfway is
      // destroyed too.
      initialised = true;
      if (rc != EXR_ERR_SUCCESS) return fail(core_error(state, rc));
      // A tile's position comes from its indices (the chunk's start fields
      // count tiles, not pixels); a scan-line chunk's from its first row.
      const std::int64_t row0 = job.tiled ? std::int64_t{job.ty} * tile_h : std::int64_t{info.start_y} - dw.min.y;
      const std::int64_t col0 = job.tiled ? std::int64_t{job.tx} * tile_w : std::int64_t{info.start_x} - dw.min.x;
      // The copy below trusts these numbers for its destination, so the chunk has to lie inside
      // the plane. With width 100 and 64-wide tiles, tile 1 starts at column 64 and may be at most
      // 36 wide.
      if (row0 < 0 || col0 < 0 || row0 + info.height > height || col0 + info.width > width) {
        return fail(invalid("a chunk lies outside the data window"));
      }
      // Each channel decodes into a chunk-sized buffer of its own (the
      // library's fast paths write a chunk's rows contiguously), then its
      // rows are copied into the layer.
      if (scratch.size() < static_cast<std::size_t>(decoder.channel_count)) scratch.resize(static_cast<std::size_t>(decoder.channel_count));
      for (int c = 0; c < decoder.channel_count; ++c) {
        exr_coding_channel_info_t& ch = decoder.channels[c];
        ExrLayerChannel& target = layer.channels[static_cast<std::size_t>(c)];
        if (target.samples.empty()) {
          // A null target makes the library leave this channel out when it unpacks. It is set
          // again for each chunk, since the pipeline is reused.
          ch.decode_to_ptr = nullptr;
          continue;
        }
        const std::int32_t size = ch.bytes_per_element;
        std::vector<std::uint8_t>& buffer = scratch[static_cast<std::size_t>(c)];
        buffer.assign(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height) * static_cast<std::size_t>(size), 0);
        ch.user_bytes_per_element = static_cast<int16_t>(size);
        // Asking for the stored type and a tightly packed layout means no conversion takes place,
        // so the rows can be copied as bytes afterwards.
        ch.user_data_type = ch.data_type;
        ch.user_pixel_stride = size;
        ch.user_line_stride = info.width * size;
        ch.decode_to_ptr = buffer.data();
      }
      // Has to follow the loop above, because the library picks its unpack routine from the
      // targets, types and strides set there. Later chunks keep the routines chosen for the first.
      if (first || decoder.unpack_and_convert_fn == nullptr) {
        rc = exr_decoding_choose_default_routines(raw, job.part, &decoder);
        if (rc != EXR_ERR_SUCCESS) return fail(core_error(state, rc));
      }
      rc = exr_decoding_run(raw, job.part, &decoder);
      if (rc != EXR_ERR_SUCCESS) return fail(core_error(state, rc));
      for (int c = 0; c < decoder.channel_count; ++c) {
        ExrLayerChannel& target = layer.channels[static_cast<std::size_t>(c)];
        if (target.samples.empty()) continue;
        const std::size_t size = static_cast<std::size_t>(decoder.channels[c].bytes_per_element);
        const std::size_t row = static_cast<std::size_t>(info.width) * size;
        const std::vector<std::uint8_t>& buffer = scratch[static_cast<std::size_t>(c)];
        for (std::int32_t r = 0; r < info.height; ++r) {
          // Offset of the chunk's row r in the full plane. With width 100, 2-byte samples, row0 64
          // and col0 64, row 0 lands at (64 * 100 + 64) * 2 = 12928. Tiles side by side share
          // plane rows but write different columns.
          std::memcpy(target.samples.data() + (static_cast<std::size_t>(row0 + r) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col0)) * size,
                      buffer.data() + static_cast<std::size_t>(r) * row, row);
        }
      }
    }
  });
  // Read without the lock, which relies on run returning after the slices have finished.
  if (first_error) return std::unexpected(*first_error);
  return layer;
}

// Chooses channels from the layer's own names, so its result does not depend on the list that was
// passed as wanted. The output is half float when the chosen channels are all half, and 32-bit
// float as soon as one is not.
std::expected<DecodedImage, ImageError> exr_layer_to_image(const ExrLayer& layer) {
  std::vector<std::string> names;
  for (const auto& c : layer.channels) names.push_back(c.name);
  auto choice = choose_exr_channels(names);
  if (!choice) {
    if (layer.channels.size() != 1) return std::unexpected(image_error_unsupported(exr, "no R/G/B or Y channels"));
    // A single channel is shown as gray whatever its name, the case exr_part_score gives 1 for.
    choice = ExrChannelChoice{ChannelLayout::Gray, {0}};
  }
  const std::uint64_t pixels = std::uint64_t{layer.width} * layer.height;
  bool all_half = true;
  for (const std::size_t i : choice->indices) {
    if (i >= layer.channels.size()) return std::unexpected(image_error_new(exr, "selected channel is missing"));
    const ExrLayerChannel& c = layer.channels[i];
    // Stops subsampled channels and those that were not read, as the loop below takes one sample
    // per pixel from each plane.
    if (c.sample_count != pixels || c.samples.empty()) {
      return std::unexpected(image_error_new(exr, "channel sample count mismatch (subsampled channels are unsupported)"));
    }
    all_half = all_half && c.type == ExrSampleType::Half;
  }
  const std::size_t n = choice->indices.size();
  const SampleType type = all_half ? SampleType::F16 : SampleType::F32;
  const std::size_t size = all_half ? 2 : 4;
  auto out = alloc_image_buffer(static_cast<std::size_t>(pixels * n * size));
  if (!out) return std::unexpected(out.error());
  for (std::size_t k = 0; k < n; ++k) {
    const ExrLayerChannel& c = layer.channels[choice->indices[k]];
    // Channel k starts k samples into the pixel and moves a whole pixel at a time: for half RGBA,
    // green starts at byte 2 and advances by 8.
    std::uint8_t* dst = out->data() + k * size;
    const std::uint8_t* src = c.samples.data();
    for (std::uint64_t p = 0; p < pixels; ++p, dst += n * size) {
      if (all_half) {
        std::memcpy(dst, src + 2 * p, 2);
        continue;
      }
      float v = 0;
      if (c.type == ExrSampleType::Half) {
        std::uint16_t h;
        std::memcpy(&h, src + 2 * p, 2);
        v = f16_to_f32(h);
      } else if (c.type == ExrSampleType::Float) {
        std::memcpy(&v, src + 4 * p, 4);
      } else {
        std::uint32_t u;
        std::memcpy(&u, src + 4 * p, 4);
        // Converted by value, without scaling to 0..1. Integers above 2^24 can lose low bits:
        // 16777217 becomes 16777216.
        v = static_cast<float>(u);
      }
      std::memcpy(dst, &v, 4);
    }
  }
  return check_image_size(layer.width, layer.height, choice->layout, type, std::move(*out));
}

DecodeResult decode_openexr_route(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  auto headers = read_exr_header(bytes, limits);
  if (!headers) return std::unexpected(headers.error());
  // The file-wide deep flag decides here, so a multi-part file that sets it goes to the deep
  // reader as a whole.
  if (headers->deep) {
    auto samples = decode_deep_exr(*headers, bytes, limits);
    if (!samples) return std::unexpected(samples.error());
    return flatten_deep_samples(*samples, limits);
  }
  const std::size_t part = choose_exr_part(*headers);
  std::vector<std::string> names;
  if (part < headers->parts.size()) {
    for (const auto& c : headers->parts[part].channels) names.push_back(c.name);
  }
  std::vector<std::size_t> wanted;
  if (const auto choice = choose_exr_channels(names)) {
    wanted = choice->indices;
  } else if (names.size() == 1) {
    wanted = {0};
  } else if (!names.empty()) {
    // An empty list would mean that all channels are wanted, so an index that matches none is
    // passed instead. exr_layer_to_image then reports the missing R/G/B or Y channels.
    wanted = {names.size()};  // nothing to decode; the channel choice refuses the part
  }
  auto layer = read_exr_part(bytes, *headers, part, wanted);
  if (!layer) return std::unexpected(layer.error());
  auto image = exr_layer_to_image(*layer);
  if (!image) return image;
  if (headers->parts.size() > 1) {
    image->notes.push_back(FidelityNote{FidelityNoteKind::OnePartOnly, exr,
                                        {1, static_cast<std::uint32_t>(std::min<std::size_t>(headers->parts.size(), 0xFFFFFFFFU)), 0, 0}});
  }
  return image;
}

}  // namespace varnosta::image
