// A relationship part in the making: the template's relationships, then every picture and
// hyperlink the document adds, in order.
//
// A long document adds one relationship per link, tens of thousands of them, so each is kept as
// four views into storage of its own: the texts already escaped for XML, and the type and
// target mode, which repeat, stored once. The part is then written in one pass into room of
// its exact size.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "docx/arena.h"
#include "docx/document.h"

namespace tavrin::docx {

class RelationshipList {
 public:
  RelationshipList();
  explicit RelationshipList(const std::vector<Relationship>& relationships);

  // Adds a relationship (an empty target mode is not written) and returns its id, which lives
  // as long as the list.
  std::string_view add(std::string_view id, std::string_view type, std::string_view target,
                       std::string_view targetMode = {});
  size_t size() const { return entries_.size(); }

  // The whole part, declaration included, appended to out; xmlSize is its length.
  void appendXml(std::string& out) const;
  size_t xmlSize() const;

 private:
  struct Entry {
    std::string_view id, type, target, targetMode;  // escaped
    Entry* next = nullptr;
  };

  std::string_view escaped(std::string_view text);
  std::string_view shared(std::string_view text);

  // Entries and their texts; never rewound. A chain, not a vector: no copying as it grows.
  std::unique_ptr<Arena> texts_;
  Chain<Entry> entries_;
  struct Shared {
    std::string_view raw, escaped;
  };
  std::vector<Shared> shared_;  // distinct types and target modes
  std::string scratch_;
};

}  // namespace tavrin::docx
