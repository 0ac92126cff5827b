// The low-level pieces: the byte scan around its block edges and at the end of mapped memory,
// strict UTF-8, the arena's alignment and large requests, and the intrusive list.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/arena.h"
#include "base/byte_scan.h"
#include "base/intrusive_list.h"
#include "base/utf8.h"

namespace tavrin::base {
namespace {

// Text that ends exactly where mapped memory ends, so a scan that reads one byte too far
// crashes instead of passing by chance.
class PageEnd {
 public:
  PageEnd() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(map, MAP_FAILED);
    base_ = static_cast<char*>(map);
    EXPECT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
  }
  ~PageEnd() { munmap(base_, 2 * page_); }
  std::string_view place(std::string_view text) {
    char* at = base_ + page_ - text.size();
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

 private:
  size_t page_ = 0;
  char* base_ = nullptr;
};

TEST(ByteScan, FindsTheFirstStopAtEveryPositionAroundBlockEdges) {
  PageEnd memory;
  struct Stop {
    char byte;
    bool json;  // quote, backslash and control bytes, not bytes beyond ASCII
    bool xml;   // & < > " ' control bytes and bytes beyond ASCII
  } stops[] = {
      {'"', true, true},  {'\\', true, false},  {'&', false, true},    {'\'', false, true},
      {'\0', true, true}, {'\x1f', true, true}, {'\x80', false, true}, {'\xff', false, true},
  };
  for (size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
    std::string plain(size, 'a');
    // Bytes that stop neither scan, one of them right below and above each class's edge.
    for (size_t k = 0; k < size; ++k) plain[k] = " \x7f~a"[k % 4];
    std::string_view text = memory.place(plain);
    EXPECT_EQ((scanTo<StopAlso::Control, '"', '\\'>(text, 0)), size);
    EXPECT_EQ((scanTo<StopAlso::ControlOrNonAscii, '&', '<', '>', '"', '\''>(text, 0)), size);
    for (size_t at = 0; at < size; ++at) {
      for (const Stop& stop : stops) {
        std::string s = plain;
        s[at] = stop.byte;
        text = memory.place(s);
        size_t json = scanTo<StopAlso::Control, '"', '\\'>(text, 0);
        size_t xml = scanTo<StopAlso::ControlOrNonAscii, '&', '<', '>', '"', '\''>(text, 0);
        EXPECT_EQ(json, stop.json ? at : size) << size << " " << at << " " << int(stop.byte);
        EXPECT_EQ(xml, stop.xml ? at : size) << size << " " << at << " " << int(stop.byte);
        // A scan from past the stop does not see it.
        EXPECT_EQ((scanTo<StopAlso::ControlOrNonAscii, '&', '<', '>', '"', '\''>(text, at + 1)),
                  size);
      }
    }
  }
}

TEST(ByteScan, MaskHasOneBitPerStoppingByte) {
  std::string block =
      "ab\"cd\x80"
      "ef<gh\\ij\x01k";
  ASSERT_EQ(block.size(), 16u);
  EXPECT_EQ((stopMask16<StopAlso::Nothing, '"', '\\'>(block.data())), (1u << 2) | (1u << 11));
  EXPECT_EQ((stopMask16<StopAlso::NonAscii>(block.data())), 1u << 5);
  EXPECT_EQ((stopMask16<StopAlso::Control>(block.data())), 1u << 14);
}

TEST(Utf8, AcceptsWellFormedTextAndReplacesEachMaximalInvalidPart) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string repaired;  // equal to text when it is valid
  } cases[] = {
      {"", ""},
      {"plain ASCII text that is longer than one block of sixteen", ""},
      {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
       ""},
      {"\x80", fffd},                                   // stray continuation byte
      {"\xC0\x80", fffd + fffd},                        // overlong NUL: C0 never starts a sequence
      {"\xC1\xBF", fffd + fffd},                        // overlong
      {"\xE0\x80\x80", fffd + fffd + fffd},             // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd},  // overlong four-byte form
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate U+D800
      {"\xED\xBF\xBF", fffd + fffd + fffd},             // surrogate U+DFFF
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // U+110000
      {"\xF5\x80\x80\x80", fffd + fffd + fffd + fffd},  // lead byte past U+10FFFF
      {"\xFF", fffd},
      {"a\xE2\x82", "a" + fffd},                // truncated at the end: one replacement
      {"\xF0\x9F\x98 b", fffd + " b"},          // truncated before a space
      {"\xE2\x82\xC2\xA2", fffd + "\xC2\xA2"},  // truncated before a valid character
      {std::string(31, 'x') + "\xC3", std::string(31, 'x') + fffd},  // after a whole block
  };
  for (const Case& c : cases) {
    const std::string& expected = c.repaired.empty() ? c.text : c.repaired;
    EXPECT_EQ(isValidUtf8(c.text), c.repaired.empty()) << c.text;
    EXPECT_EQ(validUtf8(c.text), expected) << c.text;
  }
}

TEST(Arena, EveryAllocationIsAlignedAndLargeRequestsFit) {
  Arena arena;
  // Odd sizes between aligned requests; sizes past a block and past the huge-page threshold.
  const size_t sizes[] = {1, 3, 100, 5000, 70000, 3 << 20, 9 << 20, 7};
  const size_t aligns[] = {1, 2, 8, 16, 64, 4096};
  std::vector<std::pair<char*, size_t>> made;
  for (size_t size : sizes) {
    for (size_t align : aligns) {
      auto* at = static_cast<char*>(arena.allocate(size, align));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % align, 0u) << size << " " << align;
      std::memset(at, static_cast<int>(made.size() & 0x7f), size);
      made.emplace_back(at, size);
    }
  }
  // Nothing overlaps: every block still holds what was written into it.
  for (size_t i = 0; i < made.size(); ++i) {
    auto [at, size] = made[i];
    EXPECT_EQ(at[0], static_cast<char>(i & 0x7f));
    EXPECT_EQ(at[size - 1], static_cast<char>(i & 0x7f));
  }
  EXPECT_EQ(arena.copy(""), std::string_view());
  EXPECT_EQ(arena.copy("text"), "text");
}

TEST(Arena, RewindFillsTheSameBlocksAgain) {
  Arena arena;
  std::string_view first = arena.copy(std::string(100000, 'a'));
  size_t blocks = arena.blockCount();
  arena.rewind();
  std::string_view again = arena.copy(std::string(100000, 'b'));
  EXPECT_EQ(arena.blockCount(), blocks);
  EXPECT_EQ(again.data(), first.data());
}

struct Single {
  int value;
  Single* next = nullptr;
};
struct Double {
  int value;
  Double* next = nullptr;
  Double* prev = nullptr;
};

template <class List>
std::vector<int> values(const List& list) {
  std::vector<int> out;
  for (auto* node : list) out.push_back(node->value);
  return out;
}

TEST(IntrusiveList, KeepsOrderAndUnlinksAtBothEnds) {
  Single s[3] = {{1}, {2}, {3}};
  IntrusiveList<Single> singles;
  for (Single& node : s) singles.push_back(&node);
  EXPECT_EQ(values(singles), (std::vector<int>{1, 2, 3}));
  singles.pop_front();
  EXPECT_EQ(s[0].next, nullptr);
  EXPECT_EQ(values(singles), (std::vector<int>{2, 3}));

  Double d[3] = {{1}, {2}, {3}};
  IntrusiveList<Double> doubles;
  for (Double& node : d) doubles.push_back(&node);
  doubles.pop_back();
  EXPECT_EQ(values(doubles), (std::vector<int>{1, 2}));
  EXPECT_EQ(d[2].prev, nullptr);
  doubles.pop_front();
  EXPECT_EQ(d[1].prev, nullptr);
  doubles.pop_back();
  EXPECT_TRUE(doubles.empty());
  EXPECT_EQ(doubles.front(), nullptr);
  EXPECT_EQ(doubles.back(), nullptr);
  // A node taken out can go into a list again.
  doubles.push_back(&d[2]);
  EXPECT_EQ(values(doubles), (std::vector<int>{3}));
  EXPECT_EQ(doubles.size(), 1u);
}

}  // namespace
}  // namespace tavrin::base
