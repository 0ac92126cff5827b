// The package's large buffers (a big document's XML, its compressed entries, the archive) are
// written once from front to back. Each 4 KB page costs a fault on first touch, and faults are
// dear on a virtual machine; asked, the kernel backs whole 2 MB stretches with huge pages
// instead. Only a hint: where it is refused or unsupported nothing changes.
#pragma once

#include <cstddef>

namespace tavrin::docx {

// Below this a buffer holds too few whole huge pages to be worth the advice.
inline constexpr size_t kHugeBufferFrom = 4 * 1024 * 1024;

// Asks for huge pages over the whole 2 MB pages inside [data, data + size) of a buffer of at
// least kHugeBufferFrom bytes; smaller ones are left alone.
void adviseHugePages(void* data, size_t size);

}  // namespace tavrin::docx
