/*
 * Decides for one printed page whether each request may go out, judging by its URL, resource type
 * and frame. The scheme picks the path: data passes, file URLs are turned into a resolved path and
 * compared with the page or the document folder, and http and https hosts are looked up and their
 * addresses checked. Every other scheme is refused. The guard resolves its own two paths once,
 * when it is built, and remembers the verdict on each host.
 */
#include "convert/print_guard.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavrin::convert {
namespace {

namespace ip = boost::asio::ip;

// The bits of base below the prefix must be zero, or no address could match. The prefix length
// must be 1 to 32, since 0 would shift a 32-bit value by its full width, which is undefined.
struct Range4 {
  uint32_t base;
  int bits;
};

// Addresses that lead to this machine, its networks or nowhere in particular.
constexpr Range4 kNonPublic4[] = {
    {0x00000000, 8},   // "this" network, 0.0.0.0
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared address space (carrier NAT)
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0000000, 24},  // protocol assignments
    {0xC0A80000, 16},  // private
    {0xC6120000, 15},  // benchmarking
    {0xE0000000, 4},   // multicast
    {0xF0000000, 4},   // reserved and broadcast
};

bool isPublic4(const ip::address_v4& address) {
  uint32_t value = address.to_uint();
  for (const Range4& range : kNonPublic4) {
    uint32_t mask = ~uint32_t{0} << (32 - range.bits);
    if ((value & mask) == range.base) return false;
  }
  return true;
}

// The IPv4 address in the last four bytes of an IPv6 address.
ip::address_v4 embedded4(const ip::address_v6::bytes_type& b) {
  return ip::address_v4(ip::address_v4::bytes_type{b[12], b[13], b[14], b[15]});
}

bool isPublic6(const ip::address_v6& address) {
  if (address.is_unspecified() || address.is_loopback() || address.is_link_local() ||
      address.is_site_local() || address.is_multicast()) {
    return false;
  }
  auto b = address.to_bytes();
  if ((b[0] & 0xFE) == 0xFC) return false;  // unique local, fc00::/7
  if (address.is_v4_mapped()) return isPublic4(embedded4(b));
  bool zeroPrefix = true;  // ::/96, the old IPv4-compatible form
  for (int i = 0; i < 12; ++i) zeroPrefix = zeroPrefix && b[i] == 0;
  if (zeroPrefix) return isPublic4(embedded4(b));
  // The eight bytes not listed are zero, so the comparison covers all 96 bits of the prefix.
  // 64:ff9b::7f00:1 is then judged as 127.0.0.1.
  constexpr std::array<unsigned char, 12> kNat64 = {0x00, 0x64, 0xFF, 0x9B};  // 64:ff9b::/96
  if (std::equal(kNat64.begin(), kNat64.end(), b.begin())) return isPublic4(embedded4(b));
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and no further. A '%' without two hex digits
// after it is kept as it stands.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 2 >= text.size()) {
      out += text[i];
      continue;
    }
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) {
      out += text[i];
      continue;
    }
    char c = static_cast<char>(hi * 16 + lo);
    // The path is later passed on as a C string, which would end at this byte and name a different
    // file from the one the string holds.
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

// The path with every link resolved, or empty when it does not exist.
std::string realPath(const std::string& path) {
  // With a null buffer realpath allocates the result itself, so it has to be released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// The scheme must be given in lower case, because only the URL's letters are lowered. The colon
// test keeps "http" from matching an https URL.
bool startsWithScheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

bool isPublicAddress(const ip::address& address) {
  return address.is_v4() ? isPublic4(address.to_v4()) : isPublic6(address.to_v6());
}

std::optional<std::string> fileUrlPath(std::string_view url) {
  if (!startsWithScheme(url, "file")) return std::nullopt;
  std::string_view rest = url.substr(5);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest.remove_prefix(slash);
  // The query and fragment are cut before decoding, so an escaped '#' stays in the name:
  // "/a%23b.png#x" gives "/a#b.png".
  rest = rest.substr(0, rest.find_first_of("?#"));
  return percentDecode(rest);
}

std::string urlHost(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string() : std::string(authority.substr(1, close - 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

std::vector<ip::address> resolveHost(const std::string& host) {
  std::vector<ip::address> found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return found;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      ip::address_v4::bytes_type bytes;
      // Both sides hold the bytes in network order, so they are copied without swapping.
      std::memcpy(bytes.data(), &in->sin_addr, 4);
      found.emplace_back(ip::address_v4(bytes));
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &in6->sin6_addr, 16);
      found.emplace_back(ip::address_v6(bytes, in6->sin6_scope_id));
    }
  }
  ::freeaddrinfo(list);
  return found;
}

// The page file must already exist here, or pagePath_ stays empty and every file document is
// refused. An empty folder_ refuses all local pictures and fonts.
RequestGuard::RequestGuard(const std::string& pagePath, const std::string& documentFolder, HostResolver resolve)
    : pagePath_(realPath(pagePath)),
      folder_(documentFolder.empty() ? std::string() : realPath(documentFolder)),
      resolve_(std::move(resolve)) {}

bool RequestGuard::allowRequest(std::string_view url, std::string_view resourceType, bool mainFrame) {
  // Inline data holds nothing the document did not already hold.
  if (startsWithScheme(url, "data")) return true;
  if (startsWithScheme(url, "file")) return allowFile(url, resourceType, mainFrame);
  if (startsWithScheme(url, "http") || startsWithScheme(url, "https")) {
    bool looks = resourceType == "Image" || resourceType == "Font" || resourceType == "Stylesheet";
    // The type is tested first, so a request of another type causes no host lookup.
    return looks && allowHost(urlHost(url));
  }
  return false;
}

bool RequestGuard::allowFile(std::string_view url, std::string_view resourceType, bool mainFrame) const {
  auto path = fileUrlPath(url);
  if (!path) return false;
  // A missing file also resolves to an empty path, so without the emptiness test it would equal an
  // unresolved pagePath_.
  if (resourceType == "Document") return mainFrame && !pagePath_.empty() && realPath(*path) == pagePath_;
  if (folder_.empty() || (resourceType != "Image" && resourceType != "Font")) return false;
  // Links are followed first, so a link inside the folder cannot lead out of it.
  std::string real = realPath(*path);
  if (!real.starts_with(folder_) || real.size() <= folder_.size()) return false;
  // With the folder /docs, the file /docs-old/a.png passes the prefix test but has '-' where a
  // separator is needed. The root folder already ends in its slash, so it skips this test.
  if (folder_ != "/" && real[folder_.size()] != '/') return false;
  // A device or a FIFO would keep the browser reading for ever.
  struct stat st {};
  return ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RequestGuard::allowHost(const std::string& host) {
  if (host.empty()) return false;
  // Refusals are remembered too, so a host that failed to resolve is not looked up again by this
  // guard.
  if (auto known = hosts_.find(host); known != hosts_.end()) return known->second;
  auto addresses = resolve_(host);
  bool ok = !addresses.empty();
  // One non-public address among several is enough to refuse the host.
  for (const auto& address : addresses) ok = ok && isPublicAddress(address);
  hosts_[host] = ok;
  return ok;
}

}  // namespace tavrin::convert
