// How the MCP server asks the allocator to treat the memory of one request.
#pragma once

namespace tavrin::engine {

// Every request allocates and frees the same few large buffers (the decoded text, the parse
// tree's blocks, the rendered page, the response line). By default the allocator hands the top
// of the heap back to the system after each request and maps larger buffers afresh, so the next
// request pays a page fault for every page it touches again. This keeps that memory for reuse,
// up to a bound, so a server that has answered one large request does not hold its peak forever.
void keepHeapBetweenRequests();

}  // namespace tavrin::engine
