#pragma once

#include <cstdint>
#include <span>

// CCITT fax decoding (ITU-T T.4 one- and two-dimensional, T.6). The decoder
// turns coded rows into runs of white and black pixels and hands them, row
// by row, to a sink that the caller supplies; what the pixels become (packed
// samples, a bitmap with either polarity, a rendering) is the sink's affair.
namespace varnosta::codecs {

enum class CcittEncoding : std::uint8_t {
  Group3OneD,  // T.4 one-dimensional (K = 0)
  Group3TwoD,  // T.4 mixed one- and two-dimensional, a tag bit before each row (K > 0)
  Group4,      // T.6 (K < 0)
};

struct CcittDecodeOptions {
  CcittEncoding encoding = CcittEncoding::Group3OneD;
  // Pixels per row, at least 1.
  std::uint32_t columns = 1728;
  // The most rows decoded; decoding stops once this many rows have ended.
  std::uint64_t rows = 0;
  // The data may end with an end-of-block pattern (EOFB for Group 4, RTC for
  // Group 3). Such a pattern ends decoding whether or not this is set, since
  // no row can begin with it; the flag only tells the report which end to
  // expect.
  bool end_of_block = true;
  // Group 3: every row must be preceded by an EOL. EOLs are accepted in any
  // case; with this set a row without one is a fault.
  bool end_of_line = false;
  // Every row begins on a byte boundary; the bits up to it are skipped.
  bool byte_align = false;
  // Group 3 with end_of_line: this many damaged rows are tolerated. A damaged
  // row is skipped up to the next EOL and replaced by the row before it (or
  // by a white row when that one was damaged too).
  std::uint32_t damaged_rows_before_error = 0;
};

// Receives the decoded pixels. For each row the decoder calls run() with
// runs that alternate in colour and add up to exactly `columns` pixels (a run
// is never empty, so a row may start with a black run), then end_row().
// A row that the data breaks off inside is never ended.
class CcittRunSink {
 public:
  virtual ~CcittRunSink() = default;
  virtual void run(bool white, std::uint32_t length) = 0;
  virtual void end_row() = 0;
};

// Why decoding stopped.
enum class CcittStop : std::uint8_t {
  RowsDone,       // the requested number of rows was decoded
  EndOfBlock,     // an EOFB or RTC pattern was found
  EndOfData,      // the data ended (or only zero bits were left) between rows
  Truncated,      // the data ended inside a row
  Corrupt,        // a code that cannot stand where it stands, or a row of the wrong length
  BadParameters,  // columns is 0
};

struct CcittDecodeReport {
  CcittStop stop = CcittStop::RowsDone;
  std::uint64_t rows = 0;          // rows ended, damaged rows included
  std::uint64_t damaged_rows = 0;  // rows replaced after a fault
  std::uint64_t bit_offset = 0;    // where decoding stopped, in bits from the start
};

// Decodes `data` (most significant bit first) into `sink`. The work is
// bounded by the data's length and by options.rows: every row ended costs at
// least one bit of data, and memory stays within a few times the number of
// colour changes in a row.
CcittDecodeReport decode_ccitt(std::span<const std::uint8_t> data,
                               const CcittDecodeOptions& options, CcittRunSink& sink);

}  // namespace varnosta::codecs
