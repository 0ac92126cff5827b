# Turns every file under TEMPLATE_DIR into a byte array of one generated C++ source (OUTPUT),
# keyed by its path inside the package. Run as: cmake -DTEMPLATE_DIR=... -DOUTPUT=... -P this
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${TEMPLATE_DIR} ${TEMPLATE_DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(index 0)
foreach(name IN LISTS files)
  file(READ "${TEMPLATE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "static const unsigned char part${index}[] = {\n${bytes}};\n")
  string(APPEND table "    {\"${name}\", {reinterpret_cast<const char*>(part${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from src/docx/template at build time; do not edit.\n"
  "#include \"docx/template_parts.h\"\n\nnamespace tavrin::docx {\nnamespace {\n${arrays}}  // namespace\n\n"
  "std::span<const TemplatePart> templateParts() {\n  static const TemplatePart parts[] = {\n${table}  };\n"
  "  return parts;\n}\n\n}  // namespace tavrin::docx\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
