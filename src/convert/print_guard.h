// What a printed document may load. The document is untrusted: it may show pictures and use
// fonts, but it may not load frames, objects, embeds or scripts, read local files other than
// pictures and fonts inside its own folder, or reach services on this machine or its network.
//
// The browser asks before every request (the DevTools Fetch domain); allowRequest answers.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::convert {

// False for loopback, unspecified, link-local, private, shared (carrier NAT), multicast and
// reserved addresses, also when an IPv6 address carries one of them as an IPv4 address.
bool isPublicAddress(const boost::asio::ip::address& address);

// The local path of a file: URL ("file:///a%20b" gives "/a b"); nothing for another scheme,
// a remote host or an encoded NUL.
std::optional<std::string> fileUrlPath(std::string_view url);

// The host of an http(s) URL without brackets, port or user part; empty when there is none.
std::string urlHost(std::string_view url);

using HostResolver = std::function<std::vector<boost::asio::ip::address>(const std::string& host)>;
// Every address the system's resolver gives for host; empty when it gives none.
std::vector<boost::asio::ip::address> resolveHost(const std::string& host);

class RequestGuard {
 public:
  // pagePath: the page file that is printed. documentFolder: the folder whose pictures and fonts
  // may be read; empty when the document has none (text from an assistant, or not from a file).
  RequestGuard(const std::string& pagePath, const std::string& documentFolder, HostResolver resolve = resolveHost);

  // Whether a request may go ahead. resourceType is the protocol's name ("Document",
  // "Image", "Font", "Stylesheet", ...); mainFrame tells whether the main frame asks.
  bool allowRequest(std::string_view url, std::string_view resourceType, bool mainFrame);

 private:
  bool allowFile(std::string_view url, std::string_view resourceType, bool mainFrame) const;
  bool allowHost(const std::string& host);

  std::string pagePath_;
  std::string folder_;  // real path, empty: no local reads besides the page
  HostResolver resolve_;
  std::map<std::string, bool> hosts_;  // verdicts by host, one lookup per host and print
};

}  // namespace tavrin::convert
