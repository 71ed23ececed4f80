// SPDX-License-Identifier: Apache-2.0
// Wildcard expansion (Windows): the pattern's parts are matched one
// directory level at a time against the names std::filesystem lists, each
// level sorted by name, with *, ? and [...] as glob reads them: a wildcard
// does not match a leading '.', and letters match in either case, as the
// file system treats them.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kelvast_internal.h"

namespace {

// Paths go to std::filesystem as UTF-8 text (char8_t): its narrow strings
// would be read byte by byte on Windows whatever the code page.
std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasWildcard(const std::string& part) { return part.find_first_of("*?[") != std::string::npos; }

// Matches a bracket expression at `p` ("[...]", "[!...]", "[^...]", with
// ranges and a leading ']' taken as itself) against `c`. Sets `*end` just
// past it; false there when it has no closing ']' (then '[' is itself).
bool MatchBracket(const char* p, char c, const char** end, bool* matched) {
  const char* q = p + 1;
  const bool negate = *q == '!' || *q == '^';
  if (negate) ++q;
  bool found = false;
  bool first = true;
  const char folded = FoldCase(c);
  for (; *q != '\0' && (first || *q != ']'); first = false) {
    char low = *q++;
    char high = low;
    if (*q == '-' && q[1] != ']' && q[1] != '\0') {
      high = q[1];
      q += 2;
    }
    const auto from = static_cast<unsigned char>(FoldCase(low));
    const auto to = static_cast<unsigned char>(FoldCase(high));
    const auto value = static_cast<unsigned char>(folded);
    if (from <= value && value <= to) found = true;
  }
  if (*q != ']') return false;
  *end = q + 1;
  *matched = found != negate;
  return true;
}

bool Match(const char* p, const char* name) {
  for (; *p != '\0'; ++p, ++name) {
    if (*p == '*') {
      while (p[1] == '*') ++p;
      for (const char* rest = name;; ++rest) {
        if (Match(p + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*name == '\0') return false;
    if (*p == '?') continue;
    if (*p == '[') {
      const char* end = nullptr;
      bool matched = false;
      if (MatchBracket(p, *name, &end, &matched)) {
        if (!matched) return false;
        p = end - 1;
        continue;
      }
    }
    if (FoldCase(*p) != FoldCase(*name)) return false;
  }
  return *name == '\0';
}

bool MatchName(const std::string& part, const std::string& name) {
  if (name[0] == '.' && part[0] != '.') return false;
  return Match(part.c_str(), name.c_str());
}

std::string Join(const std::string& prefix, const std::string& name) {
  if (prefix.empty()) return name;
  if (IsSeparator(prefix.back()) || (prefix.size() == 2 && prefix[1] == ':')) return prefix + name;
  return prefix + '\\' + name;
}

// Sorted names in `directory` ("" is the current one) that `part` matches.
std::vector<std::string> MatchingNames(const std::string& directory, const std::string& part) {
  std::vector<std::string> names;
  std::error_code error;
  const std::filesystem::path where = Utf8Path(directory.empty() ? "." : directory);
  std::filesystem::directory_iterator it(where, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = Utf8Text(it->path().filename());
    if (!name.empty() && MatchName(part, name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Expand(const std::string& prefix, const std::vector<std::string>& parts, size_t next,
            std::vector<std::string>* paths) {
  if (next == parts.size()) {
    paths->push_back(prefix);
    return;
  }
  const std::string& part = parts[next];
  const bool last = next + 1 == parts.size();
  if (!HasWildcard(part)) {
    const std::string path = Join(prefix, part);
    std::error_code error;
    if (!last && !std::filesystem::is_directory(Utf8Path(path), error)) return;
    if (last && !std::filesystem::exists(Utf8Path(path), error)) return;
    Expand(path, parts, next + 1, paths);
    return;
  }
  for (const std::string& name : MatchingNames(prefix, part)) {
    const std::string path = Join(prefix, name);
    std::error_code error;
    if (!last && !std::filesystem::is_directory(Utf8Path(path), error)) continue;
    Expand(path, parts, next + 1, paths);
  }
}

}  // namespace

std::vector<std::string> FindExpandPattern(const char* pattern) {
  const std::string text(pattern);
  // The root stays as it is: a drive ("D:" or "D:\"), a UNC share
  // ("\\server\share\") or a leading separator.
  size_t start = 0;
  std::string root;
  if (text.size() >= 2 && text[1] == ':') {
    start = IsSeparator(text[2]) ? 3 : 2;
    root = text.substr(0, 2) + (start == 3 ? "\\" : "");
  } else if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    size_t separators = 0;
    for (start = 2; start < text.size() && separators < 2; ++start) {
      if (IsSeparator(text[start])) ++separators;
    }
    root = text.substr(0, start);
    for (char& c : root) {
      if (c == '/') c = '\\';
    }
    if (!IsSeparator(root.back())) root += '\\';
  } else if (!text.empty() && IsSeparator(text[0])) {
    start = 1;
    root = "\\";
  }
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = start; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += text[i];
    }
  }
  std::vector<std::string> paths;
  if (!parts.empty()) Expand(root, parts, 0, &paths);
  return paths;
}
