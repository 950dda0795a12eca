#pragma once

// Incremental updates appended to the small files of the sign tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sign_testing {

inline std::string entry_line(std::uint64_t offset, int generation = 0, char kind = 'n') {
  char line[32];
  std::snprintf(line, sizeof line, "%010llu %05d %c \n", static_cast<unsigned long long>(offset), generation, kind);
  return line;
}

inline std::uint64_t last_startxref(const std::string& file) {
  const std::size_t at = file.rfind("startxref");
  return std::stoull(file.substr(at + 10));
}

inline int size_of(const std::string& file) {
  const std::size_t at = file.rfind("/Size ");
  return std::stoi(file.substr(at + 6));
}

// An incremental update of `base`: the objects given (number to body), a
// table with one subsection per object, and a trailer with /Prev. `extra`
// lines go into the table as they are (a subsection of their own).
inline std::string append(const std::string& base, const std::map<int, std::string>& objects,
                   const std::string& trailer = "", const std::string& extra_table = "") {
  std::string out = base;
  std::map<int, std::uint64_t> offsets;
  int size = size_of(base);
  for (const auto& [number, body] : objects) {
    offsets[number] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    size = std::max(size, number + 1);
  }
  const std::uint64_t xref = out.size();
  out += "xref\n";
  for (const auto& [number, offset] : offsets) out += std::to_string(number) + " 1\n" + entry_line(offset);
  out += extra_table;
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " + std::to_string(last_startxref(base)) +
         " " + trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// One row of a cross-reference stream: an object in use at an offset, one
// inside an object stream at an index, or a free number.
struct StreamRow {
  int number;
  int type;             // 0 free, 1 in use, 2 compressed
  std::uint64_t field;  // offset, or the object stream's number
  int index = 0;        // generation, or the index in the object stream
};

// An object stream holding the bodies given, in that order (unfiltered).
inline std::string object_stream_body(const std::vector<std::pair<int, std::string>>& members) {
  std::string header;
  std::string data;
  for (const auto& [number, body] : members) {
    header += std::to_string(number) + " " + std::to_string(data.size()) + " ";
    data += body + "\n";
  }
  const std::string all = header + data;
  return "<< /Length " + std::to_string(all.size()) + " /Type /ObjStm /N " +
         std::to_string(members.size()) + " /First " + std::to_string(header.size()) +
         " >>\nstream\n" + all + "\nendstream";
}

// The body of a cross-reference stream of the rows (/W [1 4 2], one
// subsection per row, unfiltered), with the trailer entries given.
inline std::string xref_stream_body(const std::vector<StreamRow>& rows,
                                    const std::string& entries) {
  std::string data;
  std::string index;
  for (const StreamRow& row : rows) {
    data += static_cast<char>(row.type);
    for (int shift = 24; shift >= 0; shift -= 8)
      data += static_cast<char>((row.field >> shift) & 0xff);
    data += static_cast<char>((row.index >> 8) & 0xff);
    data += static_cast<char>(row.index & 0xff);
    index += std::to_string(row.number) + " 1 ";
  }
  return "<< /Length " + std::to_string(data.size()) + " /Type /XRef /W [1 4 2] /Index [" + index +
         "] " + entries + " >>\nstream\n" + data + "\nendstream";
}

// An update of `base` whose only section is a cross-reference stream
// (object `stream_number`) listing the objects given and the `rows` besides.
inline std::string stream_append(const std::string& base, const std::map<int, std::string>& objects,
                                 std::vector<StreamRow> rows, int stream_number) {
  std::string out = base;
  for (const auto& [number, body] : objects) {
    rows.push_back({number, 1, out.size()});
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::uint64_t at = out.size();
  rows.push_back({stream_number, 1, at});
  out += std::to_string(stream_number) + " 0 obj\n" +
         xref_stream_body(rows, "/Size " + std::to_string(stream_number + 1) +
                                    " /Root 1 0 R /Prev " + std::to_string(last_startxref(base))) +
         "\nendobj\n";
  return out + "startxref\n" + std::to_string(at) + "\n%%EOF\n";
}

// A hybrid update of `base`: the objects given, a classic table of them
// and of the `table` lines, and a cross-reference stream (object
// `stream_number`) of `rows` that the trailer's /XRefStm names.
inline std::string hybrid_append(const std::string& base, const std::map<int, std::string>& objects,
                                 const std::string& table, int stream_number,
                                 const std::vector<StreamRow>& rows) {
  std::string out = base;
  std::string listed;
  for (const auto& [number, body] : objects) {
    listed += std::to_string(number) + " 1\n" + entry_line(out.size());
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::uint64_t stream_at = out.size();
  const std::string size = std::to_string(std::max(size_of(base), stream_number + 1));
  out += std::to_string(stream_number) + " 0 obj\n" + xref_stream_body(rows, "/Size " + size) +
         "\nendobj\n";
  const std::uint64_t xref = out.size();
  out += "xref\n0 1\n0000000000 65535 f \n" + listed + table + std::to_string(stream_number) +
         " 1\n" + entry_line(stream_at) + "trailer\n<< /Size " + size + " /Root 1 0 R /Prev " +
         std::to_string(last_startxref(base)) + " /XRefStm " + std::to_string(stream_at) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace sign_testing
