// Markdown to HTML throughput on a generated corpus of more than 10 MB that mixes every
// construct of the dialect, beside two yardsticks: md4c's HTML renderer (in process, when its
// development files are installed) and the cmark-gfm command (whole process, when installed).
//   build/bench/bench/markdown_bench --benchmark_filter=Tavrin
// Each figure comes with the peak resident memory of the process (or of the child process for
// cmark-gfm); run one benchmark per process for separate peaks. The *SmallDocument cases time one
// call on a 20 KB document, tavrin's beside md4c's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "markdown/markdown.h"

#ifdef TAVRIN_HAVE_MD4C
#include <md4c-html.h>
#endif

extern char** environ;

namespace {

std::string section(int n) {
  std::string s = std::to_string(n);
  return "# Section " + s + " {#s" + s +
         "}\n\n"
         "Setext title " +
         s +
         "\n------------\n\n"
         "A paragraph with *emphasis*, **strong**, ***both***, ~~struck~~ and `code " +
         s + "`.\nIts second line has a [link](http://example.com/" + s +
         " \"Title\"), a [reference][r" + s + "] and ![an image](img/" + s +
         ".png).\n"
         "Bare https://example.org/path?q=" +
         s + " and <http://auto.example/" + s + "> and <mail" + s +
         "@example.com>.\n"
         "\"Quotes\" and 'single' -- dashes --- and dots... (c) (tm) 1/2 AT&amp;T &copy; "
         "snake_case_name 2*3*4 \\*escaped\\* <span class=\"x\">inline</span>\n\n"
         "[r" +
         s + "]: http://ref.example/" + s +
         " \"Ref\"\n\n"
         "- item one\n- item *two*\n    - nested a\n    - nested b\n- item three\n\n"
         "1. first\n\n    continued paragraph\n\n2. second\n\n"
         "> quoted text\n> over two lines\n>\n> > nested quote\n\n"
         "```cpp\nint main() { return " +
         s +
         "; }\n```\n\n"
         "    indented code\n    more code\n\n"
         "| Left | Centre | Right |\n|:-----|:------:|------:|\n"
         "| a" +
         s +
         " | **b** | `c` |\n| d | e | f |\n| g |\n\n"
         "Term " +
         s +
         "\n: first definition\n: second definition\n\n"
         "<div class=\"note\">\n**raw** block " +
         s +
         "\n</div>\n\n"
         "***\n\n"
         "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor\n"
         "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud\n"
         "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.\n\n";
}

std::string sections(size_t atLeast) {
  std::string t;
  for (int n = 0; t.size() < atLeast; ++n) t += section(n);
  return t;
}

const std::string& corpus() {
  static const std::string text = sections(10u * 1024 * 1024 + 1);
  return text;
}

// A document of the size an editor's live preview or an assistant sends (about 20 KB): what
// counts here is the cost of each call, start-up included.
const std::string& smallDocument() {
  static const std::string text = sections(20 * 1024);
  return text;
}

double peakRssMb(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state, double peakMb) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().size()));
  state.counters["corpus_MB"] = double(corpus().size()) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = peakMb;
}

// Renders `text` once per iteration with `render`.
template <typename Render>
void renderEach(benchmark::State& state, const std::string& text, Render render) {
  for (auto _ : state) {
    std::string html = render(text);
    benchmark::DoNotOptimize(html.data());
  }
}

void BM_TavrinParseAndRender(benchmark::State& state) {
  renderEach(state, corpus(), [](const std::string& text) {
    return tavrin::markdown::renderHtml(*tavrin::markdown::parse(text));
  });
  report(state, peakRssMb());
}
BENCHMARK(BM_TavrinParseAndRender)->Unit(benchmark::kMillisecond);

// The HTML export's path: each top-level block is parsed, written and given up in turn, so the
// whole tree never exists.
std::string blockAtATime(const std::string& text) { return tavrin::markdown::markdownToHtml(text); }

void BM_TavrinMarkdownToHtml(benchmark::State& state) {
  renderEach(state, corpus(), blockAtATime);
  report(state, peakRssMb());
}
BENCHMARK(BM_TavrinMarkdownToHtml)->Unit(benchmark::kMillisecond);

void BM_TavrinSmallDocument(benchmark::State& state) {
  const std::string& text = smallDocument();
  renderEach(state, text, blockAtATime);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["input_KB"] = double(text.size()) / 1024.0;
}
BENCHMARK(BM_TavrinSmallDocument)->Unit(benchmark::kMicrosecond);

// Hostile shapes that multiply their input: a 1,000-column header over 10,000 one-cell rows
// (padded cells), and one 16 KB reference used 32,000 times (reference expansion). Both are
// capped; these show what the caps leave. Run each alone for its own peak memory.
std::string repeated(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

void runHostile(benchmark::State& state, const std::string& text) {
  size_t htmlBytes = 0;
  for (auto _ : state) {
    std::string html = tavrin::markdown::renderHtml(*tavrin::markdown::parse(text));
    htmlBytes = html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["input_KB"] = double(text.size()) / 1024.0;
  state.counters["html_MB"] = double(htmlBytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_TavrinTableBomb(benchmark::State& state) {
  runHostile(state, "|" + repeated("h|", 1000) + "\n|" + repeated("-|", 1000) + "\n" +
                        repeated("|a|\n", 10000));
}
BENCHMARK(BM_TavrinTableBomb)->Unit(benchmark::kMillisecond);

void BM_TavrinReferenceBomb(benchmark::State& state) {
  runHostile(state, "[r]: http://example.com/" + repeated("x", 16000) + "\n\n" +
                        repeated("[r] ", 32000) + "\n");
}
BENCHMARK(BM_TavrinReferenceBomb)->Unit(benchmark::kMillisecond);

// Shapes of hostile input that once made the inline parser quadratic (unclosed openers that
// each scanned the rest of the text, nested link texts each copied out as a label), each at n
// and 4n repetitions: in linear time the second takes about four times as long as the first.
struct Pathological {
  const char* name;
  std::string (*make)(size_t n);
};

const Pathological kPathological[] = {
    {"nested brackets", [](size_t n) { return repeated("[", n) + "a" + repeated("]", n); }},
    {"nested brackets, label defined",
     [](size_t n) { return "[a]: /u\n\n" + repeated("[", n) + "a" + repeated("]", n); }},
    {"nested images", [](size_t n) { return repeated("![", n) + "a" + repeated("]", n); }},
    {"emphasis in nested brackets",
     [](size_t n) { return repeated("[*", n) + "a" + repeated("*]", n); }},
    {"backtick run without closer", [](size_t n) { return repeated("`", n) + " a"; }},
    {"backtick run before single ones",
     [](size_t n) { return repeated("`", n) + repeated(" a`", n); }},
    {"unclosed link destinations", [](size_t n) { return repeated("[a](", n); }},
    {"unclosed link titles", [](size_t n) { return repeated("[a](b \"", n); }},
    {"unclosed reference labels", [](size_t n) { return repeated("[a][", n); }},
    {"unclosed autolinks", [](size_t n) { return repeated("<ab:", n); }},
    {"unclosed comments", [](size_t n) { return repeated("<!--", n); }},
    {"unclosed emphasis", [](size_t n) { return repeated("**a ", n); }},
};

void BM_TavrinPathological(benchmark::State& state) {
  const Pathological& shape = kPathological[state.range(0)];
  std::string text = shape.make(size_t(state.range(1)));
  for (auto _ : state) {
    std::string html = tavrin::markdown::markdownToHtml(text);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetLabel(shape.name);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TavrinPathological)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kPathological) - 1, 1), {20000, 80000}})
    ->ArgNames({"shape", "n"})
    ->Unit(benchmark::kMillisecond);

#ifdef TAVRIN_HAVE_MD4C
void appendOutput(const MD_CHAR* text, MD_SIZE size, void* out) {
  static_cast<std::string*>(out)->append(text, size);
}

void BM_Md4cHtml(benchmark::State& state) {
  const std::string& text = corpus();
  unsigned flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS;
  for (auto _ : state) {
    std::string html;
    html.reserve(text.size() * 2);
    md_html(text.data(), MD_SIZE(text.size()), appendOutput, &html, flags, MD_HTML_FLAG_XHTML);
    benchmark::DoNotOptimize(html.data());
  }
  report(state, peakRssMb());
}
BENCHMARK(BM_Md4cHtml)->Unit(benchmark::kMillisecond);

void BM_Md4cSmallDocument(benchmark::State& state) {
  const std::string& text = smallDocument();
  unsigned flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS;
  for (auto _ : state) {
    std::string html;
    html.reserve(text.size() * 2);
    md_html(text.data(), MD_SIZE(text.size()), appendOutput, &html, flags, MD_HTML_FLAG_XHTML);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["input_KB"] = double(text.size()) / 1024.0;
}
BENCHMARK(BM_Md4cSmallDocument)->Unit(benchmark::kMicrosecond);
#endif

// Runs `cmark-gfm` with the GitHub extensions over the corpus file, output to /dev/null.
void BM_CmarkGfmCommand(benchmark::State& state) {
  auto path = std::filesystem::temp_directory_path() / "tavrin-bench-corpus.md";
  std::ofstream(path, std::ios::binary) << corpus();
  std::string file = path.string();
  const char* argv[] = {"cmark-gfm", "-e",       "table",   "-e",         "strikethrough",
                        "-e",        "autolink", "--smart", file.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  double childPeak = 0;
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "cmark-gfm", &actions, nullptr, const_cast<char**>(argv), environ)) {
      state.SkipWithError("cmark-gfm is not installed");
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    childPeak = std::max(childPeak, double(usage.ru_maxrss) / 1024.0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cmark-gfm failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove(path);
  report(state, childPeak);
}
BENCHMARK(BM_CmarkGfmCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
