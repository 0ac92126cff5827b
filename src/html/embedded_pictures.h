// Local pictures carried inside an HTML page as data: addresses, so the page stands alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::convert {

// Turns picture destinations into data: addresses with the checks of Word export: a regular
// file under the folder's paths, a picture type whose first bytes match its extension, at most
// the size of one picture, and all of one page's pictures within the budget of one document.
// Remote, missing and refused pictures give nothing and keep their destination, as does every
// picture when there is no folder.
class EmbeddedPictures {
 public:
  explicit EmbeddedPictures(std::string folder);
  std::optional<std::string> source(std::string_view destination);

 private:
  std::string folder_;
  size_t spent_ = 0;  // bytes of the pictures embedded so far, each use counted
};

}  // namespace tavrin::convert
