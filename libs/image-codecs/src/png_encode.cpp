// PNG encoding: our own chunk writer over zlib. The chunks come in the order
// IHDR, pHYs, iCCP, eXIf, tEXt, iTXt, sTER, IDAT, IEND; large images are
// filtered and deflated in bands on several threads and stitched into one
// zlib stream.
#include "png_encoder.hpp"

#include "image-codecs/convert_image.hpp"
#include "image-codecs/exif_export.hpp"
#include "image-codecs/image_metadata.hpp"

#include "try_alloc.hpp"

#include "base/thread_pool.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

namespace varnosta::image::png_encoder {

namespace {

// Builds a complete PNG file in memory. The pixels are converted if needed, U16 samples are
// byte-swapped, and the header and metadata chunks are written ahead of the image data. The rows
// then become one zlib stream by one of three routes: Adam7 order, parallel bands, or a single
// pass that also serves when the bands yield nothing. Each route gives a stream of filter-prefixed
// rows, so the IDAT and IEND steps are shared. Running out of memory comes back as an ImageError,
// through empty optionals from the helpers or a caught bad_alloc.
constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Pixel bytes from which an image is worth splitting into bands: 4 << 20 is 4194304, or 4 MiB.
constexpr std::size_t banded_minimum = std::size_t{4} << 20;
// Filtered bytes aimed at per band; a row longer than this still gets a band of its own.
constexpr std::size_t band_target = 524288;
constexpr unsigned max_threads = 32;
// PNG limits a chunk length to 31 bits, although the field itself has 32.
constexpr std::uint64_t max_chunk_data = 0x7FFFFFFFULL;

ImageError failed(std::string text) { return image_error_encode(ImageFormat::Png, std::move(text)); }

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Writes length, type, data and CRC. The length check comes first, so a refused chunk leaves `out`
// untouched. `data` must not point into `out`, because growing `out` may move its storage.
std::expected<void, ImageError> append_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                                             std::span<const std::uint8_t> data) {
  if (data.size() > max_chunk_data) return std::unexpected(failed(fmt::format("{} chunk data is too long", type)));
  put32(out, static_cast<std::uint32_t>(data.size()));
  // Marks where the type begins. The CRC covers the type and the data but not the length before
  // them.
  const auto at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + at, 4);
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t n = std::min<std::size_t>(data.size() - done, 1U << 30);
    crc = crc32(crc, data.data() + done, static_cast<uInt>(n));
    done += n;
  }
  put32(out, static_cast<std::uint32_t>(crc));
  return {};
}

// A whole zlib stream of the data at `level`.
std::optional<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> data, int level) {
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  // The output buffer is sized once for the worst case, so the loop below never has to grow it.
  const uLong bound = deflateBound(&z, static_cast<uLong>(data.size()));
  if (!try_reserve(out, bound)) {
    deflateEnd(&z);
    return std::nullopt;
  }
  out.resize(bound);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = 0;
  z.next_out = out.data();
  std::size_t fed = 0;
  int rc = Z_OK;
  // Input and output are both offered in pieces of at most 1 GiB because zlib counts them in uInt.
  // Any code other than Z_OK ends the loop, and only Z_STREAM_END counts as success.
  while (rc == Z_OK) {
    if (z.avail_in == 0 && fed < data.size()) {
      const std::size_t n = std::min<std::size_t>(data.size() - fed, 1U << 30);
      z.next_in = const_cast<Bytef*>(data.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    const std::size_t room = out.size() - static_cast<std::size_t>(z.next_out - out.data());
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1U << 30));
    // Z_FINISH may be passed only once the last piece has been handed over: 2.5 GiB goes in as 1,
    // 1 and 0.5 GiB, and the third piece brings the finish. Empty data finishes on the first call
    // and still gives a valid stream.
    rc = deflate(&z, fed == data.size() ? Z_FINISH : Z_NO_FLUSH);
  }
  const std::size_t produced = static_cast<std::size_t>(z.next_out - out.data());
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

// The neighbour closest to a + b - c, where a is left, b above and c above left. With a=50, b=60,
// c=40 the estimate is 70, the distances are 20, 10 and 30, and b wins. Ties go to a, then b;
// decoders use the same order, so changing it would corrupt the picture.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Magnitude of the byte read as a signed difference: 3 scores 3, 255 (that is, -1) scores 1, and
// 128 scores the most.
std::uint64_t byte_score(std::uint8_t b) { return std::min<std::uint32_t>(b, 256U - b); }

// Appends the filter type and the filtered row, chosen by the smallest sum
// of min(b, 256 - b); a candidate is dropped as soon as it cannot win.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& best, std::vector<std::uint8_t>& trial) {
  // Type 0, the unfiltered row, is the candidate the other four have to beat. `best` and `trial`
  // are scratch buffers passed in so that their storage is reused from row to row.
  best.assign(row, row + n);
  std::uint8_t best_type = 0;
  std::uint64_t best_score = 0;
  for (std::size_t i = 0; i < n; ++i) best_score += byte_score(row[i]);
  trial.resize(n);
  // A score of 0 cannot be beaten, so the search stops there. For the row 10 20 30 under an
  // identical row with bpp 1, type 0 scores 60, type 1 scores 30 and type 2 scores 0, so types 3
  // and 4 are not tried.
  for (std::uint8_t type = 1; type <= 4 && best_score != 0; ++type) {
    std::uint64_t score = 0;
    bool dropped = false;
    for (std::size_t i = 0; i < n; ++i) {
      // The left neighbour is the same byte of the previous pixel, hence bpp bytes back rather
      // than one. Left of the first pixel PNG takes zeros.
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = prev[i];
      const int c = i >= bpp ? prev[i - bpp] : 0;
      int predictor = 0;
      switch (type) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        default: predictor = paeth(a, b, c); break;
      }
      // The difference wraps modulo 256, and the decoder's addition wraps back: 5 - 10 is stored
      // as 251.
      trial[i] = static_cast<std::uint8_t>(row[i] - predictor);
      score += byte_score(trial[i]);
      // With >= a tie also drops the candidate, so the lowest filter type wins among equals.
      if (score >= best_score) {
        dropped = true;
        break;
      }
    }
    if (!dropped) {
      best_score = score;
      best_type = type;
      // `trial` holds a whole row only when it was not dropped, so the swap must stay inside this
      // branch.
      best.swap(trial);
      trial.resize(n);
    }
  }
  out.push_back(best_type);
  out.insert(out.end(), best.begin(), best.end());
}

// The rows filtered (or, at `filtered` false, only prefixed with filter 0).
std::optional<std::vector<std::uint8_t>> filter_rows(std::span<const std::uint8_t> pixels, std::size_t row_bytes,
                                                     std::size_t bpp, std::size_t first, std::size_t end,
                                                     bool filtered) {
  std::vector<std::uint8_t> out;
  // One extra byte per row holds the filter type.
  if (!try_reserve(out, (end - first) * (row_bytes + 1))) return std::nullopt;
  const std::vector<std::uint8_t> zeros(row_bytes, 0);
  std::vector<std::uint8_t> best, trial;
  for (std::size_t r = first; r < end; ++r) {
    const std::uint8_t* row = pixels.data() + r * row_bytes;
    if (!filtered) {
      out.push_back(0);
      out.insert(out.end(), row, row + row_bytes);
      continue;
    }
    // The row above is taken from the source pixels even when it belongs to the previous band, so
    // bands can be filtered independently and still decode as one image. Zeros stand in above row
    // 0 of the image only, not above the first row of each band.
    const std::uint8_t* prev = r == 0 ? zeros.data() : row - row_bytes;
    filter_row(row, prev, row_bytes, bpp, out, best, trial);
  }
  return out;
}

// Per pass: first x, first y, x step, y step.
constexpr int adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// The seven Adam7 passes, every row with filter type 0.
std::optional<std::vector<std::uint8_t>> interlaced_rows(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                         std::uint32_t height, std::size_t bpp) {
  std::vector<std::uint8_t> out;
  // No pass has more than `height` rows, so seven times the height is enough for the filter bytes.
  if (!try_reserve(out, pixels.size() + std::size_t{7} * height)) return std::nullopt;
  for (const auto& p : adam7) {
    // Pixels per row and rows in this pass, rounded up. For the second pass, which starts at x = 4
    // with step 8, width 5 gives (5 + 7 - 4) / 8 = 1 and width 4 gives 0. A pass without pixels
    // must add nothing, not even filter bytes, or the decoder would lose its place.
    const std::size_t pw = (width + p[2] - 1 - p[0]) / p[2];
    const std::size_t ph = (height + p[3] - 1 - p[1]) / p[3];
    if (width <= static_cast<std::uint32_t>(p[0]) || height <= static_cast<std::uint32_t>(p[1]) || pw == 0 ||
        ph == 0) {
      continue;
    }
    for (std::size_t y = p[1]; y < height; y += p[3]) {
      out.push_back(0);
      for (std::size_t x = p[0]; x < width; x += p[2]) {
        const std::uint8_t* px = pixels.data() + (y * width + x) * bpp;
        out.insert(out.end(), px, px + bpp);
      }
    }
  }
  return out;
}

// Zero asks for as many threads as there are usable processors; either way the count is capped at
// max_threads.
unsigned thread_count(unsigned requested) {
  if (requested != 0) return std::min(requested, max_threads);
  return static_cast<unsigned>(std::min<std::size_t>(base::usable_processors(), max_threads));
}

// Bands compressed on up to `threads` threads and stitched into one zlib
// stream; nothing when a band fails.
std::optional<std::vector<std::uint8_t>> banded_stream(std::span<const std::uint8_t> pixels, std::size_t row_bytes,
                                                       std::size_t bpp, std::size_t height, int setting,
                                                       unsigned threads) {
  // With 6000-byte rows this is 524288 / 6001 = 87 rows. An image 4000 rows high then makes 46
  // bands, the last of them 85 rows.
  const std::size_t rows_per_band = std::max<std::size_t>(1, band_target / (row_bytes + 1));
  const std::size_t bands = (height + rows_per_band - 1) / rows_per_band;
  const int level = 3 * setting;
  std::vector<std::optional<PngBand>> results(bands);
  // Each call writes just its own slot of `results`, whose size is fixed beforehand, so the
  // workers need no lock.
  auto compress = [&](std::size_t i) {
    const std::size_t first = i * rows_per_band, end = std::min(height, first + rows_per_band);
    results[i] = compress_png_band(pixels, row_bytes, bpp, first, end, level, i + 1 == bands);
    return results[i].has_value();
  };
  const unsigned workers = std::min<std::size_t>(bands, threads) < 2 ? 1 : static_cast<unsigned>(std::min<std::size_t>(bands, threads));
  if (workers < 2) {
    for (std::size_t i = 0; i < bands; ++i) {
      if (!compress(i)) return std::nullopt;
    }
  } else {
    // Shared counter from which each worker claims the next band; fetch_add gives every index to
    // one worker only. A worker that fails stops, and its empty slot reports the failure after the
    // join.
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < workers; ++t) {
      pool.emplace_back([&] {
        while (true) {
          const std::size_t i = next.fetch_add(1);
          if (i >= bands || !compress(i)) return;
        }
      });
    }
    // The slots may be read only after this, since the workers are still writing them until they
    // are joined.
    pool.clear();  // joins
    if (std::any_of(results.begin(), results.end(), [](const auto& r) { return !r.has_value(); })) {
      return std::nullopt;
    }
  }
  // The zlib header for each setting. 0x78 means deflate with a 32 KiB window; the second byte
  // carries a level hint and makes the pair a multiple of 31, as 0x789C = 31 * 996.
  static constexpr std::uint8_t headers[4][2] = {{0x78, 0x01}, {0x78, 0x01}, {0x78, 0x9C}, {0x78, 0xDA}};
  // Two header bytes and the four of the closing Adler-32.
  std::size_t total = 6;
  for (const auto& r : results) total += r->deflated.size();
  std::vector<std::uint8_t> stream;
  if (!try_reserve(stream, total)) return std::nullopt;
  stream.insert(stream.end(), headers[setting], headers[setting] + 2);
  // 1 is the Adler-32 of no data. The combine step derives the checksum of the joined bytes from
  // both checksums and the length of the second part, so bands must be taken in row order and no
  // filtered byte is read again.
  uLong adler = 1;
  for (const auto& r : results) {
    stream.insert(stream.end(), r->deflated.begin(), r->deflated.end());
    adler = adler32_combine64(adler, r->adler, static_cast<z_off64_t>(r->filtered_bytes));
  }
  put32(stream, static_cast<std::uint32_t>(adler));
  return stream;
}

// An inch is 0.0254 m, so 300 dpi gives 11811 and 72 dpi gives 2835. The negated comparison sends
// NaN to 0 along with zero and negative values.
std::uint32_t pixels_per_metre(float dpi) {
  const float v = std::round(dpi / 0.0254F);
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0F) return 4294967295U;
  return static_cast<std::uint32_t>(v);
}

// Counts characters, not UTF-8 bytes, because the limit of 79 applies to the Latin-1 form. A key
// that passes can be converted by latin1 without failing.
bool valid_keyword(std::string_view key) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < key.size();) {
    const char32_t c = base::decode_utf8_lossy(key, pos);
    if (!((c >= 32 && c <= 126) || (c >= 161 && c <= 255))) return false;
    ++count;
  }
  return count >= 1 && count <= 79;
}

// The text in Latin-1, or nothing when a character is above U+00FF.
std::optional<std::string> latin1(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    // The caller takes an empty result as the sign to write iTXt instead of tEXt.
    if (c > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view a) { return {a.begin(), a.end()}; }

// The keyword must be representable in Latin-1, since the result of latin1 is dereferenced
// unchecked. Callers pass a key accepted by valid_keyword or the fixed ASCII name for XMP.
std::vector<std::uint8_t> itxt_data(std::string_view keyword, std::string_view text) {
  std::vector<std::uint8_t> data = bytes_of(*latin1(keyword));
  const std::uint8_t flags[5] = {0, 0, 0, 0, 0};  // end of keyword, no compression, method, language, translation
  data.insert(data.end(), flags, flags + 5);
  const std::string utf8 = base::utf8_lossy(text);
  data.insert(data.end(), utf8.begin(), utf8.end());
  return data;
}

std::expected<void, ImageError> write_header_chunks(std::vector<std::uint8_t>& out, const DecodedImage& image,
                                                    int depth, int colour, const EncodeOptions& options) {
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, image.width());
  put32(ihdr, image.height());
  // Bit depth, colour type, compression method 0, filter method 0, then 1 for Adam7 or 0 for no
  // interlacing.
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour), 0, 0,
                           static_cast<std::uint8_t>(options.interlaced ? 1 : 0)});
  if (auto ok = append_chunk(out, "IHDR", ihdr); !ok) return ok;
  const ImageMetadata& m = image.metadata;
  if (options.keep_metadata && m.resolution.present() && m.resolution.x > 0 && m.resolution.y > 0) {
    std::vector<std::uint8_t> phys;
    put32(phys, pixels_per_metre(m.resolution.x));
    put32(phys, pixels_per_metre(m.resolution.y));
    // Unit 1 states that the two numbers are pixels per metre.
    phys.push_back(1);
    if (auto ok = append_chunk(out, "pHYs", phys); !ok) return ok;
  }
  if (options.embed_icc && image.icc_profile) {
    auto deflated = zlib_compress(*image.icc_profile, Z_DEFAULT_COMPRESSION);
    if (!deflated) return std::unexpected(failed("not enough memory for PNG output"));
    // Profile name "_", its terminating zero, and compression method 0; the deflated profile
    // follows.
    std::vector<std::uint8_t> iccp = {'_', 0, 0};
    iccp.insert(iccp.end(), deflated->begin(), deflated->end());
    if (auto ok = append_chunk(out, "iCCP", iccp); !ok) return ok;
  }
  if (options.keep_metadata && m.exif) {
    const auto block = prepare_exif_for_export(*m.exif, m.resolution, false);
    if (auto ok = append_chunk(out, "eXIf", block); !ok) return ok;
  }
  // iTXt data is held back here so that it follows every tEXt chunk, whatever the order of the
  // properties.
  std::vector<std::vector<std::uint8_t>> itxt;
  for (const auto& [key, value] : options.keep_metadata ? m.text_properties : decltype(m.text_properties){}) {
    if (!valid_keyword(key)) continue;
    if (auto text = latin1(value)) {
      std::vector<std::uint8_t> data = bytes_of(*latin1(key));
      data.push_back(0);
      data.insert(data.end(), text->begin(), text->end());
      if (auto ok = append_chunk(out, "tEXt", data); !ok) return ok;
    } else {
      itxt.push_back(itxt_data(key, value));
    }
  }
  if (options.keep_metadata && m.xmp) itxt.push_back(itxt_data("XML:com.adobe.xmp", prepare_xmp_for_export(*m.xmp, m.resolution)));
  for (const auto& data : itxt) {
    if (auto ok = append_chunk(out, "iTXt", data); !ok) return ok;
  }
  // Only modes 0 and 1 are written; any greater value leaves the chunk out.
  if (options.stereo_mode <= 1) {
    const std::uint8_t mode = options.stereo_mode;
    if (auto ok = append_chunk(out, "sTER", std::span<const std::uint8_t>(&mode, 1)); !ok) return ok;
  }
  return {};
}

}  // namespace

// Filters and deflates one band on its own, with no shared state, so it can run on any thread. The
// Adler-32 is taken over the filtered bytes, since that is what the zlib trailer covers.
std::optional<PngBand> compress_png_band(std::span<const std::uint8_t> pixels, std::size_t row_bytes,
                                         std::size_t bpp, std::size_t first, std::size_t end, int level, bool last) {
  auto filtered = filter_rows(pixels, row_bytes, bpp, first, end, true);
  if (!filtered) return std::nullopt;
  PngBand band;
  band.filtered_bytes = filtered->size();
  band.adler = static_cast<std::uint32_t>(adler32_z(1, filtered->data(), filtered->size()));
  const std::size_t n = filtered->size();
  if (!try_reserve(band.deflated, n + n / 8 + 1024)) return std::nullopt;
  // Room for data that does not shrink: 524288 filtered bytes get 524288 + 65536 + 1024 = 590848.
  band.deflated.resize(n + n / 8 + 1024);
  z_stream z{};
  // Negative window bits ask for raw deflate without header or trailer, which banded_stream adds
  // once for the whole stream.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  z.next_in = filtered->data();
  z.avail_in = static_cast<uInt>(n);
  z.next_out = band.deflated.data();
  z.avail_out = static_cast<uInt>(band.deflated.size());
  // A sync flush ends the band on a byte boundary without marking a final block, so the next band
  // can be appended directly. Only the last band may finish the stream; a decoder would stop at an
  // earlier end.
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  // After a sync flush, a full output buffer could mean that bytes are still pending, so the band
  // counts as complete only if some room is left.
  const bool complete = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0);
  band.deflated.resize(band.deflated.size() - z.avail_out);
  deflateEnd(&z);
  if (!complete) return std::nullopt;
  return band;
}

// `max_chunk` must be above zero for the loop to advance, and no more than max_chunk_data: the
// result of append_chunk is dropped, so a refused piece would go unnoticed. The default of 1 GiB
// is well within that.
void write_idat_chunks(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> stream, std::size_t max_chunk) {
  for (std::size_t at = 0; at < stream.size(); at += max_chunk) {
    (void)append_chunk(out, "IDAT", stream.subspan(at, std::min(max_chunk, stream.size() - at)));
  }
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_png_with_threads(const DecodedImage& source,
                                                                             SampleType sample_type,
                                                                             ChannelLayout layout,
                                                                             const EncodeOptions& options,
                                                                             unsigned threads) {
  if (layout != ChannelLayout::Gray && layout != ChannelLayout::GrayA && layout != ChannelLayout::Rgb &&
      layout != ChannelLayout::Rgba) {
    return std::unexpected(failed(fmt::format("unsupported layout {}", layout_name(layout))));
  }
  if (sample_type != SampleType::U8 && sample_type != SampleType::U16) {
    return std::unexpected(failed(fmt::format("unsupported sample {}", sample_type_name(sample_type))));
  }
  // Owns the converted image for the rest of the call; `image` refers either to it or to the
  // source.
  std::optional<DecodedImage> converted;
  if (source.layout() != layout || source.sample_type() != sample_type) {
    converted = convert_image(source, layout, sample_type);
  }
  const DecodedImage& image = converted ? *converted : source;
  const int depth = sample_type == SampleType::U16 ? 16 : 8;
  const int colour = layout == ChannelLayout::Gray ? 0 : layout == ChannelLayout::GrayA ? 4
                     : layout == ChannelLayout::Rgb ? 2 : 6;
  // Declared outside the branch because `pixels` goes on pointing into it. PNG stores 16-bit
  // samples high byte first, so the bytes 34 12 become 12 34.
  std::vector<std::uint8_t> swapped;
  std::span<const std::uint8_t> pixels = image.pixels();
  if (sample_type == SampleType::U16) {
    if (!try_reserve(swapped, pixels.size())) return std::unexpected(failed("not enough memory for PNG output"));
    swapped.assign(pixels.begin(), pixels.end());
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    pixels = swapped;
  }
  const std::size_t bpp = image.bytes_per_pixel();
  const std::size_t row_bytes = std::size_t{image.width()} * bpp;
  // Settings above 3 count as 3. Setting 0 stores the rows unfiltered and uncompressed.
  const int setting = std::min<int>(options.png_compression, 3);
  static constexpr int codec_levels[4] = {0, 1, 6, 9};
  try {
    std::vector<std::uint8_t> out(signature, signature + 8);
    if (auto ok = write_header_chunks(out, image, depth, colour, options); !ok) return std::unexpected(ok.error());
    std::optional<std::vector<std::uint8_t>> stream;
    if (options.interlaced) {
      auto rows = interlaced_rows(pixels, image.width(), image.height(), bpp);
      if (!rows) return std::unexpected(failed("not enough memory for PNG rows"));
      stream = zlib_compress(*rows, 3 * setting);
      if (!stream) return std::unexpected(failed("not enough memory for PNG output"));
    } else {
      if (setting != 0 && pixels.size() >= banded_minimum && image.width() != 0 && image.height() != 0 &&
          pixels.size() >= row_bytes * image.height()) {
        stream = banded_stream(pixels, row_bytes, bpp, image.height(), setting, thread_count(threads));
      }
      // Reached by small images, by setting 0 and also when banding failed, so a failed band costs
      // time but not the result.
      if (!stream) {
        auto rows = filter_rows(pixels, row_bytes, bpp, 0, image.height(), setting != 0);
        if (!rows) return std::unexpected(failed("not enough memory for PNG output"));
        stream = zlib_compress(*rows, codec_levels[setting]);
        if (!stream) return std::unexpected(failed("not enough memory for PNG output"));
      }
    }
    write_idat_chunks(out, *stream);
    if (auto ok = append_chunk(out, "IEND", {}); !ok) return std::unexpected(ok.error());
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(failed("not enough memory for PNG output"));
  }
}

}  // namespace varnosta::image::png_encoder

namespace varnosta::image {

std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const DecodedImage& image, SampleType sample_type,
                                                                ChannelLayout layout, const EncodeOptions& options) {
  return png_encoder::encode_png_with_threads(image, sample_type, layout, options, 0);
}

}  // namespace varnosta::image
