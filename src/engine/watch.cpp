#include "engine/watch.h"

namespace tavrin::engine {

// Not built yet: the folder watch arrives with its own module.
Status WatchDir(const CancelToken&, const std::string&, std::string_view, std::string_view, const WatchReport&,
                const std::string&) {
  return fail("the folder watch is not built yet");
}

}  // namespace tavrin::engine
