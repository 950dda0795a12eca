// decode_jpeg: the marker walk, the frame and scan headers, the admission
// limits and the decisions at the end of the stream.
#include "jpeg/jpeg.hpp"

#include "base/checked.hpp"
#include "decoder_state.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

namespace varnosta::jpeg {

namespace {

using namespace detail;

constexpr const char* too_short = "segment too short";

// Reads two bytes, high byte first: 0x01 0x2C gives 300. There is no bounds check, so the caller
// must have checked that pos + 1 lies inside the data.
std::uint16_t be16(std::span<const std::uint8_t> data, std::size_t pos) {
  return static_cast<std::uint16_t>(data[pos] << 8 | data[pos + 1]);
}

// Rounds up without forming a + b - 1, which could overflow: 17 by 8 gives 3, 16 by 8 gives 2. The
// divisor must not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Walks the stream once from marker to marker. Table segments fill tables_, the one frame header
// sizes and allocates components_, and each scan adds its coefficients to those blocks. run turns
// the blocks into an image at the end. Once some image data has been decoded, several kinds of
// damage only set incomplete_ and keep what is there; before that they are errors. An object
// serves one run, since nothing resets its counters.
class StreamWalk {
 public:
  StreamWalk(std::span<const std::uint8_t> data, const JpegLimits& limits) : data_(data), limits_(limits) {}

  std::expected<JpegImage, JpegError> run(bool adobe_present, std::uint8_t adobe_transform);

 private:
  // Where the walk goes on after a scan: the marker that ended its data,
  // or nothing when the stream ends there.
  using ScanResult = std::expected<std::optional<std::size_t>, JpegError>;

  Status read_frame(std::uint8_t code, std::span<const std::uint8_t> payload);
  Status admit_frame();
  ScanResult read_scan(std::span<const std::uint8_t> payload, std::size_t data_start);

  // Only a view: the caller's bytes must outlive the walk.
  std::span<const std::uint8_t> data_;
  JpegLimits limits_;
  // Carried from segment to segment, so a scan sees the tables as they stand when its header is
  // reached.
  TableSlots tables_;
  std::optional<FrameHeader> frame_;
  // In the same order as frame_->components, so one index serves both.
  std::vector<ComponentState> components_;
  std::uint64_t frame_blocks_ = 0;  // the sum of bw * bh over the components
  std::uint64_t scans_decoded_ = 0;
  // Blocks charged to the scan budget in read_scan, whether or not their scan decoded without an
  // error.
  std::uint64_t blocks_decoded_ = 0;
  // Handed to each scan by reference and not reset between scans here; read_scan uses it to tell a
  // fatal error from a partial image.
  std::uint64_t mcus_completed_ = 0;
  bool incomplete_ = false;
};

std::expected<JpegImage, JpegError> StreamWalk::run(bool adobe_present, std::uint8_t adobe_transform) {
  if (data_.size() < 2 || data_[0] != 0xFF || data_[1] != 0xD8) return malformed("not a JPEG stream");
  const std::size_t n = data_.size();
  std::size_t pos = 2;
  while (pos < n) {
    // Stray bytes between segments are stepped over until the next 0xFF.
    if (data_[pos] != 0xFF) {
      ++pos;
      continue;
    }
    if (pos + 1 >= n) break;
    const std::uint8_t code = data_[pos + 1];
    // Neither code has a length field, so reading one here would jump to a wrong place.
    if (code == 0x00 || code == 0x01) {
      pos += 2;
      continue;
    }
    if (code == 0xFF) {  // a fill byte; the next 0xFF starts the marker
      pos += 1;
      continue;
    }
    if (code == 0xD9) break;
    // RSTn and a repeated SOI also stand alone, without a length.
    if (code >= 0xD0 && code <= 0xD8) {
      pos += 2;
      continue;
    }
    if (n - pos < 4) break;  // no room for the segment length: the stream simply stops
    const std::size_t length = be16(data_, pos + 2);
    if (length < 2) return malformed("bad marker segment length");
    // The length counts its own two bytes but not the two of the marker. At least 4 bytes remain
    // here, so the subtraction cannot wrap: with n 100 and pos 90 the largest length accepted is
    // 8.
    if (length > n - pos - 2) {
      // With a scan already decoded, a cut-off segment costs only what would have followed.
      if (frame_ && scans_decoded_ > 0) {
        incomplete_ = true;
        break;
      }
      return malformed("marker segment runs past the end of the file");
    }
    // A length of 67 gives a payload of 65 bytes and a next marker at pos + 69.
    const auto payload = data_.subspan(pos + 4, length - 2);
    const std::size_t next = pos + 2 + length;
    Status status;
    switch (code) {
      case 0xC4:
        status = read_dht(payload, tables_);
        break;
      case 0xCC:
        status = read_dac(payload, tables_);
        break;
      case 0xDB:
        status = read_dqt(payload, tables_);
        break;
      case 0xDD:
        status = read_dri(payload, tables_);
        break;
      // The entropy-coded data lies after the segment and is not counted in its length, so
      // read_scan has to find where the walk resumes. Both ways out use continue to keep pos =
      // next from sending the walk back into that data.
      case 0xDA: {
        ScanResult resume = read_scan(payload, next);
        if (!resume) return std::unexpected(std::move(resume.error()));
        if (!*resume) {
          pos = n;
          continue;
        }
        pos = **resume;
        continue;
      }
      default:
        if (code >= 0xC0 && code <= 0xCF) status = read_frame(code, payload);
        break;  // APPn, COM, DNL and the rest are skipped unread
    }
    if (!status) return std::unexpected(std::move(status.error()));
    pos = next;
  }
  // EOI, the end of the data, a cut-off segment and a spent scan budget all arrive here, so the
  // two things reconstruct depends on are checked once for all of them.
  if (!frame_) return malformed("no frame header");
  if (scans_decoded_ == 0) return malformed("the file ends before any image data");
  return reconstruct(*frame_, components_, tables_, incomplete_, adobe_present, adobe_transform);
}

// Parses SOFn into a local header, checking the payload size again before each group of reads. The
// header goes into frame_ before admission because admit_frame reads it there, and is taken out
// again if admission fails.
Status StreamWalk::read_frame(std::uint8_t code, std::span<const std::uint8_t> payload) {
  if (frame_) return unsupported("JPEG with more than one frame is not supported");
  FrameHeader frame;
  switch (code) {
    case 0xC0:
    case 0xC1:
      break;
    case 0xC2:
      frame.progressive = true;
      break;
    case 0xC9:
      frame.arithmetic = true;
      break;
    case 0xCA:
      frame.arithmetic = true;
      frame.progressive = true;
      break;
    case 0xC3:
    case 0xCB:
      return unsupported("lossless JPEG is not supported");
    default:  // C5..C8, CD..CF
      return unsupported("hierarchical JPEG is not supported");
  }
  if (payload.empty()) return malformed(too_short);
  frame.precision = payload[0];
  if (frame.precision != 8 && frame.precision != 12) {
    return unsupported(std::to_string(frame.precision) + "-bit DCT JPEG is not supported");
  }
  if (payload.size() < 5) return malformed(too_short);
  frame.height = be16(payload, 1);
  frame.width = be16(payload, 3);
  // Only the height is refused here; a zero width is left to admit_frame.
  if (frame.height == 0) return unsupported("JPEG with the height in a DNL marker is not supported");
  if (payload.size() < 6) return malformed(too_short);
  const std::uint8_t count = payload[5];
  if (count != 1 && count != 3 && count != 4) {
    return unsupported("JPEG with " + std::to_string(count) + " components is not supported");
  }
  // Six fixed bytes and three for each component: 15 for three components.
  if (payload.size() < 6 + 3 * std::size_t{count}) return malformed(too_short);
  for (std::size_t i = 0; i < count; ++i) {
    FrameComponent component;
    component.id = payload[6 + 3 * i];
    component.h = payload[7 + 3 * i] >> 4;
    component.v = payload[7 + 3 * i] & 15;
    component.tq = payload[8 + 3 * i];
    // The lower bounds keep hmax and vmax usable as divisors, and the bound on tq keeps it inside
    // the four quantization slots.
    if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 || component.tq > 3) {
      return malformed("bad component sampling factors or table");
    }
    frame.hmax = std::max(frame.hmax, component.h);
    frame.vmax = std::max(frame.vmax, component.v);
    frame.components.push_back(component);
  }
  // An MCU spans 8 * hmax by 8 * vmax pixels: a width of 100 with hmax 2 gives 7 MCUs, the last
  // one partly outside the image.
  frame.mcux = static_cast<std::uint32_t>(ceil_div(frame.width, 8u * frame.hmax));
  frame.mcuy = static_cast<std::uint32_t>(ceil_div(frame.height, 8u * frame.vmax));
  frame_ = std::move(frame);
  if (Status admitted = admit_frame(); !admitted) {
    frame_.reset();
    return admitted;
  }
  return {};
}

// Weighs the memory the frame would need against the limits and only then allocates the
// coefficient blocks, so an oversized header is refused before it costs anything.
Status StreamWalk::admit_frame() {
  using base::saturating_add;
  using base::saturating_mul;
  const FrameHeader& frame = *frame_;
  const std::uint64_t x = frame.width;
  const std::uint64_t y = frame.height;
  const std::uint64_t bytes_per_pixel = frame.components.size() * (frame.precision == 8 ? 1u : 2u);
  if (x == 0 || y == 0) {
    return malformed("zero-sized image " + std::to_string(x) + "x" + std::to_string(y));
  }
  // Both factors come from 16-bit fields, so neither this product nor the output size, at most 8
  // bytes per pixel, can overflow 64 bits.
  const std::uint64_t pixels = x * y;
  if (pixels > limits_.max_pixels) {
    return limit_exceeded(std::to_string(pixels) + " pixels exceed max " + std::to_string(limits_.max_pixels));
  }
  const std::uint64_t output = pixels * bytes_per_pixel;
  if (output > limits_.max_alloc) {
    return limit_exceeded(std::to_string(output) + " bytes exceed max_alloc " + std::to_string(limits_.max_alloc));
  }
  // 8 bytes for each coefficient position (the coefficient and its
  // reconstructed sample) and 24 bytes for each output column and row (the
  // upsampling maps).
  std::uint64_t total = output;
  const std::uint64_t mcus = saturating_mul<std::uint64_t>(frame.mcux, frame.mcuy);
  for (const FrameComponent& c : frame.components) {
    // For a 100x100 frame with hmax and vmax 2 there are 49 MCUs; a 2x2 component then counts 512
    // * 4 * 49 = 100352 bytes, and 24 * 200 = 4800 for its maps.
    const std::uint64_t coefficients = saturating_mul<std::uint64_t>(8 * 64 * c.h * c.v, mcus);
    total = saturating_add(total, saturating_add(coefficients, 24 * (x + y)));
  }
  // Even with max_alloc at the top of the unsigned range, the total must fit a signed 64-bit
  // value.
  const std::uint64_t bound =
      std::min<std::uint64_t>(limits_.max_alloc, std::numeric_limits<std::int64_t>::max());
  if (total > bound) {
    return limit_exceeded(std::to_string(total) + " bytes of decoder buffers and output exceed the limit of " +
                          std::to_string(bound));
  }
  components_.clear();
  frame_blocks_ = 0;
  for (const FrameComponent& c : frame.components) {
    ComponentState state;
    state.h = c.h;
    state.v = c.v;
    state.tq = c.tq;
    state.id = c.id;
    // The true size, rounded up, without MCU padding: a width of 101 with h 1 and hmax 2 gives 51
    // samples.
    state.cw = ceil_div(x * c.h, frame.hmax);
    state.ch = ceil_div(y * c.v, frame.vmax);
    // The stored size, padded to whole MCUs, because interleaved scans also carry the padding
    // blocks. With a width of 101 and h equal to hmax 2, this is 14 blocks where the samples need
    // only 13.
    state.bw = std::uint64_t{frame.mcux} * c.h;
    state.bh = std::uint64_t{frame.mcuy} * c.v;
    const auto blocks = base::checked_mul(state.bw, state.bh);
    const auto coefficients = blocks ? base::checked_mul<std::uint64_t>(*blocks, 64) : std::nullopt;
    // The byte size must also fit size_t, which can be narrower than 64 bits.
    if (!coefficients || *coefficients > std::numeric_limits<std::size_t>::max() / sizeof(std::int32_t)) {
      return limit_exceeded("too many blocks");
    }
    // Zero matters: refinement scans treat a zero coefficient as one without history, and blocks
    // that no scan reaches keep this value.
    state.blocks.assign(static_cast<std::size_t>(*coefficients), 0);
    frame_blocks_ = saturating_add(frame_blocks_, *blocks);
    components_.push_back(std::move(state));
  }
  return {};
}

// Parses SOS, charges the scan to the budget, finds the end of its data and decodes it. The result
// is the position of the marker after the data, or nothing when the walk is to stop.
StreamWalk::ScanResult StreamWalk::read_scan(std::span<const std::uint8_t> payload, std::size_t data_start) {
  if (!frame_) return malformed("scan before the frame header");
  const FrameHeader& frame = *frame_;
  if (payload.empty()) return malformed(too_short);
  const std::uint8_t count = payload[0];
  if (count == 0 || count > 4) return malformed("bad number of scan components");
  ScanHeader scan;
  for (std::size_t i = 0; i < count; ++i) {
    // Checked on each round because the two reads below reach index 2 + 2 * i.
    if (payload.size() < 3 + 2 * i) return malformed(too_short);
    const std::uint8_t id = payload[1 + 2 * i];
    const std::uint8_t tdta = payload[2 + 2 * i];
    const auto found = std::find_if(frame.components.begin(), frame.components.end(),
                                    [id](const FrameComponent& c) { return c.id == id; });
    if (found == frame.components.end()) return malformed("scan names an unknown component");
    ScanComponent component;
    // An index rather than the id, valid for both frame.components and components_. The first
    // component with the id is taken.
    component.component = static_cast<std::size_t>(found - frame.components.begin());
    component.td = tdta >> 4;
    component.ta = tdta & 15;
    if (component.td > 3 || component.ta > 3) return malformed("bad entropy table id");
    scan.components.push_back(component);
  }
  // The three parameter bytes follow the component pairs: with three components they start at 7,
  // and the payload needs 10 bytes. A sequential frame must have them too, but their values are
  // ignored and the ScanHeader defaults stand.
  const std::size_t tail = 1 + 2 * std::size_t{count};
  if (payload.size() < tail + 3) return malformed(too_short);
  if (frame.progressive) {
    scan.ss = payload[tail];
    scan.se = payload[tail + 1];
    scan.ah = payload[tail + 2] >> 4;
    scan.al = payload[tail + 2] & 15;
    // A DC scan holds coefficient 0 alone, and an AC scan holds one component. The bound on se
    // keeps the band loops inside the 64 coefficients, and the one on al keeps the later shifts
    // small.
    if (scan.se < scan.ss || scan.se > 63 || (scan.ss == 0 && scan.se != 0) || (scan.ss != 0 && count != 1) ||
        scan.al > 13) {
      return malformed("bad progressive scan parameters");
    }
  }

  std::uint64_t scan_blocks = 0;
  // A scan of one component covers only the blocks its samples need, without MCU padding: 13
  // columns instead of 14 in a case where bw is 14.
  if (count == 1) {
    const ComponentState& c = components_[scan.components[0].component];
    scan_blocks = ceil_div(c.cw, 8) * ceil_div(c.ch, 8);
  } else {
    std::uint64_t per_mcu = 0;
    for (const ScanComponent& sc : scan.components) {
      per_mcu += std::uint64_t{components_[sc.component].h} * components_[sc.component].v;
    }
    // Components with 2x2, 1x1 and 1x1 sampling give 6 blocks per MCU.
    scan_blocks = base::saturating_mul(std::uint64_t{frame.mcux} * frame.mcuy, per_mcu);
  }
  const std::uint64_t after = base::saturating_add(blocks_decoded_, scan_blocks);
  // All scans together may cover 64 times the blocks of the frame, which bounds the work a small
  // file can ask for. With 294 frame blocks the budget is 18816, so 64 full scans pass and the
  // 65th ends the walk without being decoded. The first test keeps the multiplication by 64 from
  // overflowing.
  if (frame_blocks_ < (std::uint64_t{1} << 58) && 64 * frame_blocks_ < after) {
    incomplete_ = true;  // the scan budget has run out
    return std::optional<std::size_t>{};
  }
  blocks_decoded_ = after;

  // The entropy-coded data runs to the first marker other than RSTn.
  const std::size_t n = data_.size();
  std::size_t end = data_start;
  bool at_marker = false;
  while (end < n) {
    if (data_[end] != 0xFF) {
      ++end;
      continue;
    }
    if (end + 1 >= n) {
      end = n;
      break;
    }
    const std::uint8_t next = data_[end + 1];
    // Stuffed zeros and RSTn stay in the segment; the entropy decoder deals with them.
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      end += 2;
    } else if (next == 0xFF) {
      // One step only, so that end comes to rest on the last 0xFF of a run, right before the
      // marker code.
      end += 1;
    } else {
      at_marker = true;
      break;
    }
  }
  ScanInput input{frame,  components_, tables_, scan, data_.subspan(data_start, end - data_start),
                  at_marker, mcus_completed_};
  if (Status decoded = decode_scan(input); !decoded) {
    // An error before any MCU was completed is passed on. Later ones keep the blocks decoded so
    // far, and the scan still counts below, so run goes on to reconstruct.
    if (mcus_completed_ == 0) return std::unexpected(std::move(decoded.error()));
    incomplete_ = true;
  }
  ++scans_decoded_;
  if (!at_marker) return std::optional<std::size_t>{};
  return std::optional<std::size_t>{end};
}

}  // namespace

namespace detail {

// Looking at ss alone is enough to tell DC from AC because read_scan has refused progressive scans
// that mix them. A zero ah marks the first pass over the bits.
ScanMode scan_mode(const FrameHeader& frame, const ScanHeader& scan) {
  if (!frame.progressive) return ScanMode::Sequential;
  if (scan.ss == 0) return scan.ah == 0 ? ScanMode::DcFirst : ScanMode::DcRefine;
  return scan.ah == 0 ? ScanMode::AcFirst : ScanMode::AcRefine;
}

// The quantization values are copied at a component's first scan, so a DQT that comes later and
// reuses the slot does not change a component already begun.
Status decode_scan(ScanInput& input) {
  for (const ScanComponent& sc : input.scan.components) {
    ComponentState& component = input.components[sc.component];
    if (component.latched_quant) continue;
    if (component.tq > 3 || !input.tables.quant[component.tq].defined) {
      return malformed("scan uses an undefined quantization table");
    }
    component.latched_quant = input.tables.quant[component.tq].values;
  }
  const ScanMode mode = scan_mode(input.frame, input.scan);
  return input.frame.arithmetic ? decode_arithmetic_scan(input, mode) : decode_huffman_scan(input, mode);
}

}  // namespace detail

// The Adobe values come from the caller because the walk skips APPn segments unread.
std::expected<JpegImage, JpegError> decode_jpeg(std::span<const std::uint8_t> data, const JpegLimits& limits,
                                                bool adobe_present, std::uint8_t adobe_transform) {
  try {
    StreamWalk walk(data, limits);
    return walk.run(adobe_present, adobe_transform);
  } catch (const std::bad_alloc&) {
    // The limits bound what is asked for; a machine that cannot give it
    // answers like a limit.
    return limit_exceeded("not enough memory for the decoder buffers and output");
  }
}

}  // namespace varnosta::jpeg
