// Pictures of the "Copy for Google Docs" fragment carried along as data: addresses, so that they
// show where the text is pasted: the word processor cannot read the user's files.
#pragma once

#include <string>

namespace tavrin::convert {

// Every picture of the styled fragment whose source names a local picture (relative ones from
// folder) gets that picture's bytes in its place, with the checks and limits of Word export
// (EmbeddedPictures). Anything else (remote, missing, a folder, too large, not the picture it
// claims) keeps its source, and without a folder the fragment comes back unchanged.
std::string embedFragmentPictures(std::string fragment, const std::string& folder);

}  // namespace tavrin::convert
