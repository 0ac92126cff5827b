// Errors as values: a message, an optional wrapped cause and an optional identity.
//
// wrap("print pdf", err) gives "print pdf: <cause>" and keeps the cause, so is(err, ErrNoChromium)
// still recognises a distinguished error after any number of wrappings. Nothing here throws.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

// Identity of a distinguished error: compared by address, never by text.
struct ErrorKind {
  const char* name;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, const ErrorKind* kind = nullptr)
      : message_(std::move(message)), kind_(kind) {}

  // The full text, causes included ("print pdf: timeout").
  const std::string& message() const { return message_; }
  const ErrorKind* kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  friend Error wrap(std::string_view prefix, Error cause);
  friend Error wrapf(std::string message, Error cause);

 private:
  std::string message_;
  const ErrorKind* kind_ = nullptr;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

// A step that produces nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error err) { return std::unexpected(std::move(err)); }

// Propagation: a failed step returns its error from the calling function, so a call site reads as
// one line. The calling function returns a Result<T> or a Status.
//   TRY(mkdirAll(folder));                  // a Status or a Result whose value is not needed
//   TRY_ASSIGN(text, readFile(path));       // declares text as the value
#define TRY(expr)                                                                           \
  do {                                                                                      \
    auto&& tavrin_try_result_ = (expr);                                                     \
    if (!tavrin_try_result_) return std::unexpected(std::move(tavrin_try_result_.error())); \
  } while (false)

#define TRY_ASSIGN(var, expr)                                                           \
  auto var##_try_result_ = (expr);                                                      \
  if (!var##_try_result_) return std::unexpected(std::move(var##_try_result_.error())); \
  auto var = std::move(*var##_try_result_)

// "prefix: cause", keeping the cause for is().
Error wrap(std::string_view prefix, Error cause);
// A message of the caller's own that still carries the cause (for "%w" in the middle of a text).
Error wrapf(std::string message, Error cause);

// True when err or any error it wraps has the given identity.
bool is(const Error& err, const ErrorKind& kind);

// An error from errno in the platform's lower-case wording: "open notes.md: no such file or
// directory".
Error systemError(std::string_view op, std::string_view path, int errnum);
// The platform's reason for errnum, lower-cased at its first letter ("permission denied").
std::string systemReason(int errnum);

extern const ErrorKind ErrNoChromiumKind;
// The print page was delivered instead of a PDF because no browser was found.
Error ErrNoChromium();

}  // namespace tavrin
