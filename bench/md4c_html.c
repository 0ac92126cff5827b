/* The md4c yardstick: reads a Markdown file and writes md4c's HTML to standard output.
 * Built by bench/compare.py with: cc -O2 md4c_html.c -lmd4c-html */
#include <md4c-html.h>
#include <stdio.h>
#include <stdlib.h>

static void out(const MD_CHAR* text, MD_SIZE size, void* file) { fwrite(text, 1, size, file); }

int main(int argc, char** argv) {
  FILE* in = argc > 1 ? fopen(argv[1], "rb") : NULL;
  if (!in) return 2;
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  rewind(in);
  char* text = malloc((size_t)size);
  if (!text || fread(text, 1, (size_t)size, in) != (size_t)size) return 2;
  unsigned flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS;
  return md_html(text, (MD_SIZE)size, out, stdout, flags, 0) ? 1 : 0;
}
