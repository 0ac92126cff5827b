// The block writer: walks the parse tree from a node down and fills the Word document with
// paragraphs, lists, tables and pictures. It is the only thing that adds content to a document.
#pragma once

#include <string_view>

#include "convert/styles.h"
#include "docx/document.h"
#include "markdown/node.h"

namespace tavrin::convert {

// Writes every child block of node, in order; depth is the list nesting depth (0 outside lists).
void writeBlocks(docx::DocxDocument& doc, const markdown::MarkdownNode& node, std::string_view baseDir,
                 int depth, const StylePreset& preset);

}  // namespace tavrin::convert
