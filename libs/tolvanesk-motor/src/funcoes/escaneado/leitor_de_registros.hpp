#pragma once

#include "funcoes/escaneado/registros.hpp"

#include <fmt/format.h>

#include <span>

// The generic record reader over a parsed JSON value, shared by the record
// readers of the scanned-page operations.
namespace tolvanesk::motor::records {

struct Field {
  std::string_view key;
  bool optional_in_object = false;  // missing gives the default
  bool default_in_array = false;    // the array may end before it
};

struct Shape {
  std::string_view name;  // "struct Canto"
  std::span<const Field> fields;
};

inline std::string length_text(const Shape& s) {
  return fmt::format("{} with {} elements", s.name, s.fields.size());
}

// set(record, field index, value) answers an error message or nothing.
template <typename Rec, typename Set>
ReadResult<Rec> read_record(const Json& v, const Shape& shape, Set set) {
  Rec rec{};
  if (v.is_object()) {
    std::vector<bool> seen(shape.fields.size(), false);
    // A parsed object visits its keys in byte order.
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (shape.fields[i].key != it.key()) continue;
        if (std::optional<std::string> e = set(rec, i, it.value())) return std::unexpected(std::move(*e));
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (!seen[i] && !shape.fields[i].optional_in_object) {
        return std::unexpected(fmt::format("missing field `{}`", shape.fields[i].key));
      }
    }
    return rec;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n && i < shape.fields.size(); ++i) {
      if (std::optional<std::string> e = set(rec, i, v[i])) return std::unexpected(std::move(*e));
    }
    if (n > shape.fields.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", n));
    }
    for (std::size_t j = n; j < shape.fields.size(); ++j) {
      if (!shape.fields[j].default_in_array) {
        return std::unexpected(fmt::format("invalid length {}, expected {}", j, length_text(shape)));
      }
    }
    return rec;
  }
  return std::unexpected(invalid_type_message(v, shape.name));
}

inline std::optional<std::string> read_f64(const Json& v, double& out) {
  if (!v.is_number()) return invalid_type_message(v, "f64");
  out = v.get<double>();
  return std::nullopt;
}

inline std::optional<std::string> read_usize(const Json& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    return fmt::format("invalid value: {}, expected usize", describe_json_value(v));
  }
  return invalid_type_message(v, "usize");
}

inline std::optional<std::string> read_text(const Json& v, std::string& out) {
  if (!v.is_string()) return invalid_type_message(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

inline std::optional<std::string> read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type_message(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

// A list whose elements read with `elem` (value → ReadResult<T>).
template <typename T, typename Elem>
std::optional<std::string> read_list(const Json& v, std::vector<T>& out, Elem elem) {
  if (!v.is_array()) return invalid_type_message(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (const Json& e : v) {
    ReadResult<T> r = elem(e);
    if (!r) return std::move(r.error());
    out.push_back(std::move(*r));
  }
  return std::nullopt;
}

// null gives nothing; anything else reads with `read` (value, T&) → error.
template <typename T, typename Read>
std::optional<std::string> read_optional(const Json& v, std::optional<T>& out, Read read) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (std::optional<std::string> e = read(v, value)) return e;
  out = std::move(value);
  return std::nullopt;
}

// A nested record as a field.
template <typename T>
auto nested(ReadResult<T> (*reader)(const Json&)) {
  return [reader](const Json& v, T& out) -> std::optional<std::string> {
    ReadResult<T> r = reader(v);
    if (!r) return std::move(r.error());
    out = std::move(*r);
    return std::nullopt;
  };
}

}  // namespace tolvanesk::motor::records
