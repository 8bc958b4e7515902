#pragma once
// Errors are values. An Error carries its full text, an optional wrapped cause
// and an optional typed detail (for example the body of a failed REST reply).
// "No error" is std::nullopt in an Err; an Error with empty text is still an error.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace support {

// Base of typed details attached to an Error; found again with Error::As<T>().
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::string text, std::shared_ptr<const ErrorDetail> detail)
      : text_(std::move(text)), detail_(std::move(detail)) {}

  // "prefix: cause" with the cause kept for As<T>() and Cause().
  static Error Wrap(const std::string& prefix, const Error& cause) {
    Error e(prefix + ": " + cause.text_);
    e.cause_ = std::make_shared<const Error>(cause);
    return e;
  }

  const std::string& Text() const { return text_; }
  const Error* Cause() const { return cause_.get(); }
  const std::shared_ptr<const ErrorDetail>& Detail() const { return detail_; }

  // The first detail of type T along the cause chain, or nullptr.
  template <class T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
      if (auto* d = dynamic_cast<const T*>(e->detail_.get())) return d;
    }
    return nullptr;
  }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const ErrorDetail> detail_;
};

// The error result of a step that returns nothing else.
using Err = std::optional<Error>;

// A value or an error.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }
  Err err() const { return ok() ? Err{} : Err{error()}; }

 private:
  std::variant<T, Error> v_;
};

}  // namespace support
