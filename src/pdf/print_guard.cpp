#include "pdf/print_guard.h"

#include <ifaddrs.h>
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
    {0xC0000200, 24},  // documentation (TEST-NET-1)
    {0xC0586300, 24},  // 6to4 relay anycast
    {0xC0A80000, 16},  // private
    {0xC6120000, 15},  // benchmarking
    {0xC6336400, 24},  // documentation (TEST-NET-2)
    {0xCB007100, 24},  // documentation (TEST-NET-3)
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

ip::address_v4 v4At(const ip::address_v6::bytes_type& b, size_t at) {
  return ip::address_v4(ip::address_v4::bytes_type{b[at], b[at + 1], b[at + 2], b[at + 3]});
}

bool hasPrefix(const ip::address_v6::bytes_type& b, std::initializer_list<unsigned char> prefix) {
  return std::equal(prefix.begin(), prefix.end(), b.begin());
}

// The IPv4 address that an IPv6 address leads to: the mapped and the old compatible forms,
// NAT64 (64:ff9b::/96 and the local 64:ff9b:1::/48) and 6to4 (2002::/16) carry one. A router
// turns them into IPv4 traffic, so they are worth what their IPv4 address is worth.
std::optional<ip::address_v4> embedded4(const ip::address_v6& address) {
  auto b = address.to_bytes();
  bool zeroPrefix = std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; });
  if (zeroPrefix && ((b[10] == 0xFF && b[11] == 0xFF) || (b[10] == 0 && b[11] == 0)))
    return v4At(b, 12);
  if (hasPrefix(b, {0x00, 0x64, 0xFF, 0x9B})) return v4At(b, 12);
  if (hasPrefix(b, {0x20, 0x02})) return v4At(b, 2);
  return std::nullopt;
}

bool isPublic6(const ip::address_v6& address) {
  if (auto v4 = embedded4(address)) return isPublic4(*v4);
  auto b = address.to_bytes();
  // Only global unicast (2000::/3) reaches other networks; the rest is loopback, link-local,
  // unique local, multicast or reserved.
  if ((b[0] & 0xE0) != 0x20) return false;
  if (hasPrefix(b, {0x20, 0x01, 0x0D, 0xB8})) return false;  // documentation
  // Protocol assignments, 2001::/23: Teredo (which hides an IPv4 peer), benchmarking, ORCHID.
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] < 0x02) return false;
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

// The path with every link resolved, or empty when it does not exist.
std::string realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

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

AddressList interfaceAddresses() {
  AddressList found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      ip::address_v4::bytes_type bytes;
      std::memcpy(bytes.data(), &in->sin_addr, 4);
      found.emplace_back(ip::address_v4(bytes));
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &in6->sin6_addr, 16);
      found.emplace_back(ip::address_v6(bytes));
    }
  }
  ::freeifaddrs(list);
  return found;
}

bool isOwnAddress(const ip::address& address, const AddressList& own) {
  // Compared as bytes without the IPv6 zone, and as IPv4 when IPv6 carries one.
  auto plain = [](const ip::address& a) -> ip::address {
    if (a.is_v4()) return a;
    if (auto v4 = embedded4(a.to_v6())) return *v4;
    return ip::address_v6(a.to_v6().to_bytes());
  };
  ip::address wanted = plain(address);
  return std::any_of(own.begin(), own.end(),
                     [&](const ip::address& a) { return plain(a) == wanted; });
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
  rest = rest.substr(0, rest.find_first_of("?#"));
  return percentDecode(rest);
}

std::string urlHost(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string()
                                           : std::string(authority.substr(1, close - 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

std::vector<ip::address> resolveHost(const std::string& host) {
  std::vector<ip::address> found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return found;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      ip::address_v4::bytes_type bytes;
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

RequestGuard::RequestGuard(const std::string& pagePath, const std::string& documentFolder,
                           HostResolver resolve, AddressList own)
    : pagePath_(realPath(pagePath)),
      folder_(documentFolder.empty() ? std::string() : realPath(documentFolder)),
      resolve_(std::move(resolve)),
      own_(std::move(own)) {}

bool RequestGuard::allowRequest(std::string_view url, std::string_view resourceType,
                                bool mainFrame) {
  // Inline data holds nothing the document did not already hold.
  if (startsWithScheme(url, "data")) return true;
  if (startsWithScheme(url, "file")) return allowFile(url, resourceType, mainFrame);
  if (startsWithScheme(url, "http") || startsWithScheme(url, "https")) {
    bool looks = resourceType == "Image" || resourceType == "Font" || resourceType == "Stylesheet";
    return looks && addressFor(urlHost(url)).has_value();
  }
  return false;
}

Answer RequestGuard::answer(std::string_view url, std::string_view resourceType, bool mainFrame) {
  // Once the page is asked for, the main frame shows it to the end: a refused navigation that
  // failed like any other request would put an error page in its place.
  if (mainFrame && resourceType == "Document") {
    if (pageLoading_) return Answer::KeepPage;
    if (!allowRequest(url, resourceType, mainFrame)) return Answer::Refuse;
    pageLoading_ = true;
    return Answer::Page;
  }
  if (!allowRequest(url, resourceType, mainFrame)) return Answer::Refuse;
  return startsWithScheme(url, "http") || startsWithScheme(url, "https") ? Answer::Fetch
                                                                         : Answer::Load;
}

bool RequestGuard::allowFile(std::string_view url, std::string_view resourceType,
                             bool mainFrame) const {
  auto path = fileUrlPath(url);
  if (!path) return false;
  if (resourceType == "Document")
    return mainFrame && !pagePath_.empty() && realPath(*path) == pagePath_;
  if (folder_.empty() || (resourceType != "Image" && resourceType != "Font")) return false;
  // Links are followed first, so a link inside the folder cannot lead out of it.
  std::string real = realPath(*path);
  if (!real.starts_with(folder_) || real.size() <= folder_.size()) return false;
  if (folder_ != "/" && real[folder_.size()] != '/') return false;
  // A device or a FIFO would keep the browser reading for ever.
  struct stat st {};
  return ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RequestGuard::allowed(const ip::address& address) const {
  return isPublicAddress(address) && !isOwnAddress(address, own_);
}

std::optional<ip::address> RequestGuard::addressFor(const std::string& host) {
  if (host.empty()) return std::nullopt;
  if (auto known = hosts_.find(host); known != hosts_.end()) return known->second;
  AddressList addresses = resolve_(host);
  std::optional<ip::address> verdict;
  if (!addresses.empty() && std::all_of(addresses.begin(), addresses.end(),
                                        [this](const ip::address& a) { return allowed(a); })) {
    boost::system::error_code notLiteral;
    ip::address literal = ip::make_address(host, notLiteral);
    verdict = notLiteral ? addresses.front() : literal;
  }
  hosts_[host] = verdict;
  return verdict;
}

}  // namespace tavrin::convert
