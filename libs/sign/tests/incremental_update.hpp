#pragma once

// Incremental updates appended to the small files of the sign tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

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

}  // namespace sign_testing
