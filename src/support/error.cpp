/*
 * Builds error values and searches their cause chains. wrap composes the text and hands over to
 * wrapf, which gives the new error no kind of its own and moves the old one behind a shared,
 * constant cause. is() walks from the outermost error inwards, so a kind is found at any depth.
 * systemError keeps errno only as text.
 */
#include "support/error.h"

#include <cctype>
#include <cstring>

namespace tavrin {

Error wrap(std::string_view prefix, Error cause) {
  // The text must be built before the next line moves cause away.
  std::string message = std::string(prefix) + ": " + cause.message();
  return wrapf(std::move(message), std::move(cause));
}

Error wrapf(std::string message, Error cause) {
  Error err(std::move(message));
  err.cause_ = std::make_shared<const Error>(std::move(cause));
  return err;
}

bool is(const Error& err, const ErrorKind& kind) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->kind() == &kind) return true;
  }
  return false;
}

// "No such file" becomes "no such file", while a reason whose second letter is also a capital,
// such as an acronym, stays as it is.
std::string systemReason(int errnum) {
  std::string reason = std::strerror(errnum);
  // strerror capitalises; the program's messages are lower case, as the platform's
  // other tools write them ("no such file or directory").
  if (!reason.empty() &&
      !(reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[1])))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

Error systemError(std::string_view op, std::string_view path, int errnum) {
  std::string msg(op);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += systemReason(errnum);
  return Error(std::move(msg));
}

const ErrorKind ErrNoChromiumKind{"ErrNoChromium"};

Error ErrNoChromium() {
  return Error("no Chromium-family browser for PDF; print HTML was returned instead",
               &ErrNoChromiumKind);
}

}  // namespace tavrin
