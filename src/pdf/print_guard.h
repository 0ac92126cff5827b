// What a printed document may load. The document is untrusted: it may show pictures and use
// fonts, but it may not load frames, objects, embeds or scripts, read local files other than
// pictures and fonts inside its own folder, reach services on this machine or its network, or
// take the page away from the document.
//
// The browser asks before every request (the DevTools Fetch domain); answer() decides. The
// browser itself never goes to the network: what may come from there, tavrin fetches from the
// address it checked (addressFor) and hands over.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::convert {

using AddressList = std::vector<boost::asio::ip::address>;

// False for loopback, unspecified, link-local, private, shared (carrier NAT), documentation,
// benchmarking, multicast and reserved addresses, also when an IPv6 address carries one of them
// as an IPv4 address (mapped, compatible, NAT64, 6to4).
bool isPublicAddress(const boost::asio::ip::address& address);

// Every address of this machine's own interfaces: a public one still leads to local services.
AddressList interfaceAddresses();

// Whether address is one of own, also when written as an IPv4 address inside IPv6.
bool isOwnAddress(const boost::asio::ip::address& address, const AddressList& own);

// The local path of a file: URL ("file:///a%20b" gives "/a b"); nothing for another scheme,
// a remote host or an encoded NUL.
std::optional<std::string> fileUrlPath(std::string_view url);

// The host of an http(s) URL without brackets, port or user part; empty when there is none.
std::string urlHost(std::string_view url);

using HostResolver = std::function<AddressList(const std::string& host)>;
// Every address the system's resolver gives for host; empty when it gives none.
AddressList resolveHost(const std::string& host);

// What becomes of one request of the page.
enum class Answer {
  Page,      // the page itself: tavrin serves it, sandboxed so that it cannot move elsewhere
  Load,      // the browser loads it itself: inline data, a local picture or font
  Fetch,     // tavrin fetches it (addressFor) and hands it over: a picture, font or stylesheet
  Refuse,    // it fails
  KeepPage,  // a later navigation of the main frame: it is dropped and the page stays
};

class RequestGuard {
 public:
  // pagePath: the page file that is printed. documentFolder: the folder whose pictures and fonts
  // may be read; empty when the document has none (text from an assistant, or not from a file).
  // own: this machine's addresses, closed like the private ranges.
  RequestGuard(const std::string& pagePath, const std::string& documentFolder,
               HostResolver resolve = resolveHost, AddressList own = interfaceAddresses());

  // Whether a request may go ahead at all. resourceType is the protocol's name ("Document",
  // "Image", "Font", "Stylesheet", ...); mainFrame tells whether the main frame asks.
  bool allowRequest(std::string_view url, std::string_view resourceType, bool mainFrame);

  // How a request of the page is served. The main frame loads the page once; whatever it is
  // asked to load after that (a link or form target) leaves the page in place.
  Answer answer(std::string_view url, std::string_view resourceType, bool mainFrame);

  // The address to connect to for host, when every address the resolver gives for it is
  // public and none is this machine's. Asked once per host and print, so a name that
  // resolves differently the second time (DNS rebinding) keeps its first verdict and
  // address. An address literal is connected to as written, as no lookup can change it; its
  // verdict still comes from the resolver, which tests use to vouch for a loopback server.
  std::optional<boost::asio::ip::address> addressFor(const std::string& host);

 private:
  bool allowFile(std::string_view url, std::string_view resourceType, bool mainFrame) const;
  bool allowed(const boost::asio::ip::address& address) const;

  std::string pagePath_;
  std::string folder_;  // real path, empty: no local reads besides the page
  HostResolver resolve_;
  AddressList own_;
  // Verdicts by host: the address to connect to, nothing when closed.
  std::map<std::string, std::optional<boost::asio::ip::address>> hosts_;
  bool pageLoading_ = false;  // the main frame has asked for the page
};

}  // namespace tavrin::convert
