#pragma once
// JSON on nlohmann-json.
//  - parse_strict: a member named twice fails the whole text; integers keep their
//    JSON kind (integer vs float) with the full signed and unsigned 64-bit ranges.
//  - parse_lenient: plain JSON with duplicate members allowed (last one wins).
//  - FieldReader: reads the members of one object as a record; unknown members are
//    skipped, absent or null optional members read as none, integer members accept
//    JSON integers only; any failure marks the whole reader failed.
//  - to_text / to_sorted_text: writers; keys of nlohmann::json are in ascending byte
//    order, nlohmann::ordered_json keeps insertion order; non-finite numbers are null.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::platform {

using Json = nlohmann::json;            // members in ascending byte order
using OrderedJson = nlohmann::ordered_json;  // members in insertion order

std::expected<Json, std::string> parse_strict(std::string_view text);
std::expected<OrderedJson, std::string> parse_strict_ordered(std::string_view text);
std::expected<Json, std::string> parse_lenient(std::string_view text);

// Compact text; invalid UTF-8 in strings is replaced, never thrown.
std::string to_text(const Json& v);
std::string to_text(const OrderedJson& v);
// Indented text (indent spaces per level).
std::string to_pretty_text(const Json& v, int indent = 2);
std::string to_pretty_text(const OrderedJson& v, int indent = 2);

// A JSON number for a double: null when it is not finite.
Json finite_or_null(double d);
// The value, or null when there is none.
template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}
template <class T>
OrderedJson ordered_or_null(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

class FieldReader {
 public:
  // A reader over a value that must be an object; anything else fails it.
  explicit FieldReader(const Json& value);

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

  // Required members: absent, null or of another type fail the reader.
  std::string text(std::string_view key);
  bool flag(std::string_view key);
  int64_t int64(std::string_view key);
  uint64_t uint64(std::string_view key);
  double number(std::string_view key);  // integers are accepted as numbers
  const Json& value(std::string_view key);  // any JSON value, required present

  // Optional members: absent or null give none; a wrong type fails the reader.
  std::optional<std::string> opt_text(std::string_view key);
  std::optional<bool> opt_flag(std::string_view key);
  std::optional<int64_t> opt_int64(std::string_view key);
  std::optional<uint64_t> opt_uint64(std::string_view key);
  std::optional<double> opt_number(std::string_view key);
  const Json* opt_value(std::string_view key);  // nullptr when absent or null

  bool has(std::string_view key) const;

 private:
  const Json* find(std::string_view key) const;
  const Json* value_;
  bool ok_;
};

// JSON integer kinds only (never a float, never a bool).
std::optional<int64_t> json_int64(const Json& v);
std::optional<uint64_t> json_uint64(const Json& v);

}  // namespace mivo::platform
