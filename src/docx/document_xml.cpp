// WordprocessingML of the main document: every element written with an explicit end tag and no
// white space between elements, properties in schema order.
#include <algorithm>
#include <charconv>
#include <type_traits>

#include "docx/document.h"
#include "docx/template.h"
#include "docx/xml_text.h"

namespace tavrin::docx {
namespace {

// Goes in once, at the start of the part, together with kDocumentStart.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// These prefixes are declared on the root, so markup from any later flush can use them. Each
// prefix named in mc:Ignorable must be among the declarations, or the document is invalid. The a
// and pic prefixes are missing here because each drawing declares them itself.
constexpr std::string_view kDocumentStart =
    "<w:document"
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:w10=\"urn:schemas-microsoft-com:office:word\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
    " xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\""
    " mc:Ignorable=\"w14 wp14 w15\"><w:body>";
// Closes what kDocumentStart opens; the section properties go just before it, as the last child of
// w:body.
constexpr std::string_view kDocumentEnd = "</w:body></w:document>";

// Appends to a string of the caller's, which must outlive the writer. It holds no other state, so
// several writers can continue the same text one after another. Nothing here changes the tree.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void paragraph(const Paragraph& p) {
    out_ += "<w:p>";
    // The properties must be the first child of w:p, ahead of the bookmark and the runs.
    if (p.properties()) paragraphProperties(*p.properties());
    // The start and end marks are paired by this id, so both use the one string.
    const std::string bookmarkId = p.bookmark() ? std::to_string(p.bookmark()->id) : "";
    if (p.bookmark()) {
      out_ += "<w:bookmarkStart w:id=\"" + bookmarkId + "\"";
      escapedBetween(" w:name=\"", p.bookmark()->name, "\"></w:bookmarkStart>");
    }
    // Consecutive runs of one hyperlink share its element.
    const Hyperlink* open = nullptr;
    for (const Run* r : p.runs()) {
      // Links are compared by address. Runs with links A, A, none, B give one element around the
      // first two, a plain run, and a second element for B. Two neighbouring links with equal
      // targets but separate Hyperlink objects stay separate elements.
      if (r->hyperlink() != open) {
        if (open) out_ += "</w:hyperlink>";
        open = r->hyperlink();
        // A non-empty anchor decides the form; the relationship id is read just when there is
        // none.
        if (open && !open->anchor.empty())
          escapedBetween("<w:hyperlink w:anchor=\"", open->anchor, "\" w:history=\"1\">");
        else if (open)
          escapedBetween("<w:hyperlink r:id=\"", open->relationshipId, "\">");
      }
      run(*r);
    }
    // The loop closes a link when the next run differs, so one that reaches the last run is still
    // open here.
    if (open) out_ += "</w:hyperlink>";
    if (p.bookmark()) out_ += "<w:bookmarkEnd w:id=\"" + bookmarkId + "\"></w:bookmarkEnd>";
    out_ += "</w:p>";
  }

  void table(const Table& t) {
    out_ += "<w:tbl><w:tblPr>";
    if (t.style()) escapedBetween("<w:tblStyle w:val=\"", *t.style(), "\"></w:tblStyle>");
    // The schema requires both w:tblPr and w:tblGrid in a table, so they are written even when
    // they hold nothing.
    out_ += "</w:tblPr><w:tblGrid></w:tblGrid>";
    for (const TableRow* row : t.rows()) {
      out_ += "<w:tr><w:trPr></w:trPr>";
      for (const TableCell* cell : row->cells()) {
        out_ += "<w:tc>";
        // Cells use the same method as the body, so links, bookmarks and pictures work inside
        // tables too.
        for (const Paragraph* p : cell->paragraphs()) paragraph(*p);
        out_ += "</w:tc>";
      }
      out_ += "</w:tr>";
    }
    out_ += "</w:tbl>";
  }

 private:
  // An on/off property: the whole element is fixed text either way.
  struct Toggle {
    std::string_view on, off;
  };
  static constexpr Toggle kBold{"<w:b w:val=\"true\"></w:b>", "<w:b w:val=\"false\"></w:b>"};
  static constexpr Toggle kItalic{"<w:i w:val=\"true\"></w:i>", "<w:i w:val=\"false\"></w:i>"};
  static constexpr Toggle kStrike{"<w:strike w:val=\"true\"></w:strike>",
                                  "<w:strike w:val=\"false\"></w:strike>"};

  // Markup, the value escaped, markup: every element or attribute with a value of the document's.
  void escapedBetween(std::string_view before, std::string_view value, std::string_view after) {
    // The outer two strings are added as they are and must be fixed markup; text from the document
    // belongs in value, unescaped, or its entities would be escaped twice.
    out_ += before;
    appendEscaped(out_, value);
    out_ += after;
  }

  void paragraphProperties(const ParagraphProperties& p) {
    // A new property has to be inserted at its place in the schema's sequence, not simply at the
    // end.
    out_ += "<w:pPr>";
    if (p.style) escapedBetween("<w:pStyle w:val=\"", *p.style, "\"></w:pStyle>");
    if (p.bottomBorder) {
      // This call leaves the w:bottom start tag open for the colour attribute; the next one
      // finishes the tag and closes both elements.
      escapedBetween("<w:pBdr><w:bottom w:val=\"", p.bottomBorder->style, "\"");
      escapedBetween(" w:color=\"", p.bottomBorder->color, "\"></w:bottom></w:pBdr>");
    }
    if (p.leftIndent) {
      // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run
      // out of room and ec needs no check.
      char digits[16];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *p.leftIndent);
      out_ += "<w:ind w:left=\"";
      out_.append(digits, static_cast<size_t>(end - digits));
      out_ += "\"></w:ind>";
    }
    out_ += "</w:pPr>";
  }

  void runProperties(const RunProperties& r) {
    out_ += "<w:rPr>";
    if (r.font) {
      // The two attributes cover Latin text; East Asian and complex scripts keep the font they
      // inherit.
      escapedBetween("<w:rFonts w:ascii=\"", *r.font, "\"");
      escapedBetween(" w:hAnsi=\"", *r.font, "\"></w:rFonts>");
    }
    // Each toggle has three states: unset writes nothing and leaves the choice to the style, while
    // true and false write an element that overrides it.
    if (r.bold) out_ += *r.bold ? kBold.on : kBold.off;
    if (r.italic) out_ += *r.italic ? kItalic.on : kItalic.off;
    if (r.strike) out_ += *r.strike ? kStrike.on : kStrike.off;
    if (r.color) escapedBetween("<w:color w:val=\"", *r.color, "\"></w:color>");
    if (r.underline) escapedBetween("<w:u w:val=\"", *r.underline, "\"></w:u>");
    if (r.shading) {
      escapedBetween("<w:shd w:val=\"", r.shading->pattern, "\"");
      escapedBetween(" w:color=\"", r.shading->color, "\"");
      escapedBetween(" w:fill=\"", r.shading->fill, "\"></w:shd>");
    }
    out_ += "</w:rPr>";
  }

  void run(const Run& r) {
    out_ += "<w:r>";
    if (r.properties()) runProperties(*r.properties());
    for (const RunChild* child : r.children()) {
      switch (child->kind) {
        case RunChild::Kind::Text:
          // Without xml:space="preserve" Word drops spaces at the ends of the text, which would
          // join words split across runs.
          escapedBetween(needsSpacePreserve(child->text) ? "<w:t xml:space=\"preserve\">" : "<w:t>",
                         child->text, "</w:t>");
          break;
        case RunChild::Kind::Break:
          out_ += "<w:br></w:br>";
          break;
        case RunChild::Kind::Drawing:
          // The pointer is set whenever the kind is Drawing, as addDrawing sets both.
          drawing(*child->drawing);
          break;
        case RunChild::Kind::FieldChar:
          escapedBetween("<w:fldChar w:fldCharType=\"", child->text, "\"></w:fldChar>");
          break;
        case RunChild::Kind::FieldInstruction:
          // Always preserved, because instructions usually begin and end with a space.
          escapedBetween("<w:instrText xml:space=\"preserve\">", child->text, "</w:instrText>");
          break;
      }
    }
    out_ += "</w:r>";
  }

  void drawing(const Drawing& d) {
    // The number and the sizes each appear twice below, in the inline frame and in the picture
    // inside it, and must agree. Picture number 3 gives id "3" and name "Image3" in both.
    std::string number = std::to_string(d.number);
    std::string cx = std::to_string(d.cx);
    std::string cy = std::to_string(d.cy);
    out_ +=
        "<w:drawing><wp:inline"
        " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
        " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
        " distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">";
    out_ += "<wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"></wp:extent>";
    out_ += "<wp:docPr id=\"" + number + "\" name=\"Image" + number + "\"></wp:docPr>";
    out_ +=
        "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"></a:graphicFrameLocks>"
        "</wp:cNvGraphicFramePr>";
    out_ +=
        "<a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic><pic:nvPicPr>";
    out_ += "<pic:cNvPr id=\"" + number + "\" name=\"Image" + number + "\" descr=\"\"></pic:cNvPr>";
    out_ +=
        "<pic:cNvPicPr><a:picLocks noChangeAspect=\"1\" noChangeArrowheads=\"1\"></a:picLocks>"
        "</pic:cNvPicPr></pic:nvPicPr><pic:blipFill>";
    // The picture's bytes are not in this part: r:embed names the relationship that leads to the
    // media part.
    escapedBetween("<a:blip r:embed=\"", d.relationshipId,
                   "\"></a:blip><a:stretch><a:fillRect></a:fillRect></a:stretch></pic:blipFill>");
    out_ += "<pic:spPr><a:xfrm><a:ext cx=\"" + cx + "\" cy=\"" + cy +
            "\"></a:ext></a:xfrm>"
            "<a:prstGeom prst=\"rect\"></a:prstGeom></pic:spPr>";
    out_ += "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
  }

  std::string& out_;
};

void writeBody(std::string& out, const std::vector<BodyChild>& body) {
  Writer writer(out);
  for (const BodyChild& child : body) {
    // A body child is either a paragraph or a table, so std::get in the other branch cannot throw.
    // A third alternative in BodyChild would need its own branch here.
    if (const auto* p = std::get_if<Paragraph*>(&child)) {
      writer.paragraph(**p);
    } else {
      writer.table(*std::get<Table*>(child));
    }
  }
}

}  // namespace

void DocxDocument::flushBody() {
  std::string& out = mainPart_.text();
  // The opening goes in while the part is still empty, so later flushes add just their body
  // children.
  if (mainPart_.empty()) {
    out += kDeclaration;
    out += kDocumentStart;
  }
  writeBody(out, body_);
  body_.clear();
  // This must follow writeBody, which reads nodes and texts from the arena. The pointers in body_
  // are cleared first because they would dangle after it.
  arena_->rewind();
  mainPart_.compressStretches();
}

Result<DeflatedContent> DocxDocument::closeDocumentXml(std::string& finalStretch) {
  // After the flush the part holds the whole body. The ending is handed to close instead of being
  // added to the part's text, so more paragraphs can follow and the part can be closed again.
  flushBody();
  std::string ending = template_->sectionProperties;
  ending += kDocumentEnd;
  // The result holds views, so the caller must keep finalStretch alive while using it.
  return mainPart_.close(ending, finalStretch);
}

std::string DocxDocument::documentXml() const {
  std::string out;
  if (mainPart_.empty()) {
    out += kDeclaration;
    out += kDocumentStart;
  } else {
    // This text already begins with the declaration and root element, put there by the first
    // flush.
    out = mainPart_.uncompressed();
  }
  // Children not yet flushed are written to the local string alone; body_ and the arena stay as
  // they are, so this can be called between appends.
  writeBody(out, body_);
  out += template_->sectionProperties;
  out += kDocumentEnd;
  return out;
}

}  // namespace tavrin::docx
