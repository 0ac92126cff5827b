// A relationship part in the making: the template's relationships, then every picture and
// hyperlink the document adds, in order.
//
// A long document adds one relationship per link, tens of thousands of them, so each is written
// as XML as soon as it is added, and the part is compressed as it grows (see StreamedPart).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "docx/deflate.h"
#include "docx/document.h"
#include "docx/streamed_part.h"

namespace tavrin::docx {

class RelationshipList {
 public:
  RelationshipList();
  explicit RelationshipList(const std::vector<Relationship>& relationships);

  // Adds a relationship; an empty target mode is not written.
  void add(std::string_view id, std::string_view type, std::string_view target,
           std::string_view targetMode = {});
  size_t size() const { return size_; }

  // The whole part, declaration included.
  std::string xml() const;
  // The same compressed, as StreamedPart::close gives it.
  Result<DeflatedContent> compressed(std::string& finalStretch);

 private:
  void appendShared(std::string& out, std::string_view text);

  StreamedPart part_;
  size_t size_ = 0;
  struct Shared {
    std::string raw, escaped;
  };
  std::vector<Shared> shared_;  // distinct types and target modes
};

}  // namespace tavrin::docx
