/*
 * Parses JSON strictly or leniently, writes it back as text, and reads typed fields out of
 * objects. The strict path feeds parser events to a handler that builds the tree itself, which
 * lets it reject a repeated member. The field reader collects failures in one flag instead of
 * stopping, so a caller can read a whole record and test the outcome once. Its integer reads go
 * through the range-checked conversions here.
 */
#include "platform/json.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace mivo::platform {

namespace {

// Builds the document itself so that a duplicate member can fail the parse.
template <class J>
class StrictSax {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  J root;
  std::string error;

  bool null() { return put(J(nullptr)); }
  bool boolean(bool v) { return put(J(v)); }
  bool number_integer(number_integer_t v) { return put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(J(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(J(v)); }
  bool string(string_t& v) { return put(J(v)); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) {
    // The empty container is attached to its parent first and then filled in place through the
    // pointer kept on the stack.
    J* slot = place(J::object());
    if (!slot) return false;
    stack_.push_back({slot, {}, {}});
    return true;
  }
  bool key(string_t& k) {
    Frame& f = stack_.back();
    // Each open object has its own key set, so {"a":{"a":1}} passes while {"a":1,"a":2} fails at
    // the second "a". Returning false makes the parser stop.
    if (!f.keys.insert(k).second) return fail("duplicate member \"" + k + "\"");
    f.key = k;
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    J* slot = place(J::array());
    if (!slot) return false;
    stack_.push_back({slot, {}, {}});
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(ex.what());
  }

 private:
  // An open object or array. The node pointer stays valid because a parent gains no further
  // element until the child's frame has been popped.
  struct Frame {
    J* node;
    std::set<std::string> keys;
    std::string key;
  };
  bool fail(std::string why) {
    // The first reason is kept; later ones do not overwrite it.
    if (error.empty()) error = std::move(why);
    return false;
  }
  // Puts a value where the parse currently stands: as the root when nothing is open, at the end of
  // an open array, or under the last key of an open object. For {"a":[1]} the object becomes the
  // root, the array goes under "a", and 1 is appended to that array.
  J* place(J v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Frame& f = stack_.back();
    if (f.node->is_array()) {
      f.node->push_back(std::move(v));
      return &f.node->back();
    }
    J& slot = (*f.node)[f.key];
    slot = std::move(v);
    return &slot;
  }
  bool put(J v) { return place(std::move(v)) != nullptr; }
  std::vector<Frame> stack_;
};

template <class J>
std::expected<J, std::string> parse_with_sax(std::string_view text) {
  StrictSax<J> sax;
  // The last two arguments make text after the document an error and refuse comments.
  bool ok = J::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return std::unexpected(sax.error.empty() ? std::string("invalid JSON") : sax.error);
  return std::move(sax.root);
}

}  // namespace

std::expected<Json, std::string> parse_strict(std::string_view text) { return parse_with_sax<Json>(text); }
std::expected<OrderedJson, std::string> parse_strict_ordered(std::string_view text) {
  return parse_with_sax<OrderedJson>(text);
}

std::expected<Json, std::string> parse_lenient(std::string_view text) {
  // Reports bad input as a discarded value instead of throwing. Unlike the strict parse, a
  // repeated member is accepted and the last one wins.
  Json v = Json::parse(text.begin(), text.end(), nullptr, false, false);
  if (v.is_discarded()) return std::unexpected(std::string("invalid JSON"));
  return v;
}

// Compact, with non-ASCII characters left as they are. Invalid UTF-8 is replaced by U+FFFD, where
// the library's default would throw.
std::string to_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string to_text(const OrderedJson& v) {
  return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}
std::string to_pretty_text(const Json& v, int indent) {
  return v.dump(indent, ' ', false, Json::error_handler_t::replace);
}
std::string to_pretty_text(const OrderedJson& v, int indent) {
  return v.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

// JSON has no notation for NaN or the infinities.
Json finite_or_null(double d) { return std::isfinite(d) ? Json(d) : Json(nullptr); }

std::optional<int64_t> json_int64(const Json& v) {
  // Unsigned has to be tested first, because the library's integer test is also true for unsigned
  // values. 9223372036854775807 passes, one more gives nothing, and a fraction or 1.0 gives
  // nothing either.
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}
std::optional<uint64_t> json_uint64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    // A negative number is refused here; the cast would turn -1 into 18446744073709551615.
    if (i < 0) return std::nullopt;
    return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

// Keeps only a pointer, so the value must outlive the reader. Anything but an object fails from
// the start, and lookups then find nothing.
FieldReader::FieldReader(const Json& value) : value_(&value), ok_(value.is_object()) {}

const Json* FieldReader::find(std::string_view key) const {
  if (!value_->is_object()) return nullptr;
  auto it = value_->find(key);
  if (it == value_->end()) return nullptr;
  return &*it;
}
bool FieldReader::has(std::string_view key) const { return find(key) != nullptr; }

// Static, so the reference handed out for a missing member stays valid.
static const Json kNull = nullptr;

// Only absence counts as failure; a member that is present but null is returned as it is.
const Json& FieldReader::value(std::string_view key) {
  const Json* v = find(key);
  if (!v) {
    ok_ = false;
    return kNull;
  }
  return *v;
}
// Treats an absent member and an explicit null alike, and neither marks the reader as failed.
const Json* FieldReader::opt_value(std::string_view key) {
  const Json* v = find(key);
  if (!v || v->is_null()) return nullptr;
  return v;
}

std::optional<std::string> FieldReader::opt_text(std::string_view key) {
  const Json* v = opt_value(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    // Optional covers absence only: a present value of the wrong type still fails the whole read.
    ok_ = false;
    return std::nullopt;
  }
  return v->get<std::string>();
}
std::optional<bool> FieldReader::opt_flag(std::string_view key) {
  const Json* v = opt_value(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    ok_ = false;
    return std::nullopt;
  }
  return v->get<bool>();
}
std::optional<int64_t> FieldReader::opt_int64(std::string_view key) {
  const Json* v = opt_value(key);
  if (!v) return std::nullopt;
  auto r = json_int64(*v);
  if (!r) ok_ = false;
  return r;
}
std::optional<uint64_t> FieldReader::opt_uint64(std::string_view key) {
  const Json* v = opt_value(key);
  if (!v) return std::nullopt;
  auto r = json_uint64(*v);
  if (!r) ok_ = false;
  return r;
}
std::optional<double> FieldReader::opt_number(std::string_view key) {
  const Json* v = opt_value(key);
  if (!v) return std::nullopt;
  // Integers are accepted as well, so 3 reads as 3.0.
  if (!v->is_number()) {
    ok_ = false;
    return std::nullopt;
  }
  return v->get<double>();
}

// Turns an optional read into a mandatory one: absent, null or mistyped clears the flag and yields
// an empty text, false or 0, which means nothing until the flag has been checked.
template <class T>
static T required(bool& ok, std::optional<T> v) {
  if (!v) {
    ok = false;
    return T{};
  }
  return *v;
}
std::string FieldReader::text(std::string_view key) { return required(ok_, opt_text(key)); }
bool FieldReader::flag(std::string_view key) { return required(ok_, opt_flag(key)); }
int64_t FieldReader::int64(std::string_view key) { return required(ok_, opt_int64(key)); }
uint64_t FieldReader::uint64(std::string_view key) { return required(ok_, opt_uint64(key)); }
double FieldReader::number(std::string_view key) { return required(ok_, opt_number(key)); }

}  // namespace mivo::platform
