#include "highlight/highlighter.h"

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/settings.h>
#include <srchilite/sourcehighlighter.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tavrin::highlight {
namespace {

// The element names of the language definitions, reduced to the kinds a renderer colours.
TokenKind kindOfElement(std::string_view element) {
  static const std::map<std::string_view, TokenKind> kinds = {
      {"keyword", TokenKind::Keyword},      {"type", TokenKind::Type},
      {"classname", TokenKind::Type},       {"usertype", TokenKind::Type},
      {"string", TokenKind::String},        {"regexp", TokenKind::String},
      {"specialchar", TokenKind::String},   {"number", TokenKind::Number},
      {"comment", TokenKind::Comment},      {"todo", TokenKind::Comment},
      {"preproc", TokenKind::Preprocessor}, {"function", TokenKind::Function},
  };
  auto found = kinds.find(element);
  return found == kinds.end() ? TokenKind::Plain : found->second;
}

// Writes the kind of every piece the highlighter hands it into a kind per byte of the code.
class KindFormatter : public srchilite::Formatter {
 public:
  KindFormatter(TokenKind kind, std::vector<TokenKind>& kinds, size_t& lineStart)
      : kind_(kind), kinds_(kinds), lineStart_(lineStart) {}

  void format(const std::string& text, const srchilite::FormatterParams* params) override {
    if (params == nullptr || params->start < 0 || kind_ == TokenKind::Plain) return;
    size_t from = std::min(lineStart_ + static_cast<size_t>(params->start), kinds_.size());
    size_t to = std::min(from + text.size(), kinds_.size());
    std::fill(kinds_.begin() + static_cast<std::ptrdiff_t>(from),
              kinds_.begin() + static_cast<std::ptrdiff_t>(to), kind_);
  }

 private:
  TokenKind kind_;
  std::vector<TokenKind>& kinds_;
  size_t& lineStart_;
};

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// The library's language map and parsed definitions, loaded once and used under one lock: the
// library keeps no promise about sharing its objects between threads.
class Library {
 public:
  static Library& instance() {
    static Library library;
    return library;
  }

  std::mutex& lock() { return mutex_; }

  // The definition file for a fence's language; empty when there is none. Needs the lock.
  std::string definitionFile(std::string_view language) {
    if (!map_) return {};
    std::string name = lowerCase(language);
    if (name == "c++") name = "cpp";
    if (name == "rust") name = "rs";  // the map knows Rust by its extension only
    if (name.empty() || name.find_first_of("/\\.") != std::string::npos) return {};
    try {
      return map_->getMappedFileName(name);
    } catch (...) {
      return {};
    }
  }

  // The parsed rules of a definition file, kept for the next block. Needs the lock.
  srchilite::HighlightStatePtr rules(const std::string& file) {
    auto found = states_.find(file);
    if (found != states_.end()) return found->second;
    srchilite::HighlightStatePtr state;
    try {
      state = definitions_.getHighlightState(dataDir_, file);
    } catch (...) {
      state.reset();  // a damaged definition: that language stays plain
    }
    states_.emplace(file, state);
    return state;
  }

 private:
  Library() : definitions_(&ruleFactory_) {
    try {
      dataDir_ = srchilite::Settings::retrieveDataDir();
      map_ = std::make_unique<srchilite::LangMap>(dataDir_, "lang.map");
      map_->open();
    } catch (...) {
      map_.reset();  // no definitions installed: every block stays plain
    }
  }

  std::mutex mutex_;
  std::string dataDir_;
  srchilite::RegexRuleFactory ruleFactory_;
  srchilite::LangDefManager definitions_;
  std::unique_ptr<srchilite::LangMap> map_;
  std::map<std::string, srchilite::HighlightStatePtr> states_;
};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Runs of equal kind; a UTF-8 continuation byte always takes the kind of the byte before it.
std::vector<Token> runsOf(std::string_view code, std::vector<TokenKind>& kinds) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && isContinuationByte(code[i])) kinds[i] = kinds[i - 1];
    if (tokens.empty() || tokens.back().kind != kinds[i]) tokens.push_back({kinds[i], i, 0});
    ++tokens.back().length;
  }
  return tokens;
}

bool withinLimits(std::string_view code) {
  if (code.size() > kMaxCodeBytes) return false;
  size_t lineStart = 0;
  while (lineStart <= code.size()) {
    size_t lineEnd = code.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = code.size();
    if (lineEnd - lineStart > kMaxLineBytes) return false;
    lineStart = lineEnd + 1;
  }
  return true;
}

}  // namespace

bool knowsLanguage(std::string_view language) {
  Library& library = Library::instance();
  std::lock_guard guard(library.lock());
  return !library.definitionFile(language).empty();
}

std::optional<std::vector<Token>> tokenize(std::string_view language, std::string_view code) {
  if (!withinLimits(code)) return std::nullopt;
  Library& library = Library::instance();
  std::lock_guard guard(library.lock());
  std::string file = library.definitionFile(language);
  if (file.empty()) return std::nullopt;
  srchilite::HighlightStatePtr rules = library.rules(file);
  if (!rules) return std::nullopt;

  std::vector<TokenKind> kinds(code.size(), TokenKind::Plain);
  size_t lineStart = 0;
  auto formatterFor = [&](TokenKind kind) {
    return srchilite::FormatterPtr(new KindFormatter(kind, kinds, lineStart));
  };
  srchilite::FormatterManager formatters(formatterFor(TokenKind::Plain));
  for (const char* element : {"keyword", "type", "classname", "usertype", "string", "regexp",
                              "specialchar", "number", "comment", "todo", "preproc", "function"})
    formatters.addFormatter(element, formatterFor(kindOfElement(element)));
  srchilite::FormatterParams params;
  try {
    srchilite::SourceHighlighter highlighter(rules);
    highlighter.setFormatterManager(&formatters);
    highlighter.setFormatterParams(&params);
    while (lineStart <= code.size()) {
      size_t lineEnd = code.find('\n', lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = code.size();
      highlighter.highlightParagraph(std::string(code.substr(lineStart, lineEnd - lineStart)));
      lineStart = lineEnd + 1;
    }
  } catch (...) {
    return std::nullopt;
  }
  return runsOf(code, kinds);
}

}  // namespace tavrin::highlight
