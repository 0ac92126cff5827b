// A picture small enough to write inline in a test: the smallest valid PNG, one transparent
// pixel.
#pragma once

#include <string>

namespace tavrin::testutil {

inline const std::string kTinyPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx"
    "\x9c"
    "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae"
    "B`\x82",
    67);

}  // namespace tavrin::testutil
