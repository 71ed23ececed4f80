// SPDX-License-Identifier: Apache-2.0
// The text side of the wildcard search, the same on every platform: a
// pattern split into its root and its parts, a name matched against one
// part (*, ? and [...]), and the names a platform cannot open as listed.
#include <cstring>
#include <string>
#include <vector>

#include "kelvast_internal.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

unsigned char Byte(char c, bool foldCase) {
  return static_cast<unsigned char>(foldCase ? FoldCase(c) : c);
}

// Matches a bracket expression at `p` ("[...]", "[!...]", "[^...]", with
// ranges and a leading ']' taken as itself) against `c`. Sets `*end` just
// past it; false there when it has no closing ']' (then '[' is itself).
bool MatchBracket(const char* p, char c, bool foldCase, const char** end, bool* matched) {
  const char* q = p + 1;
  const bool negate = *q == '!' || *q == '^';
  if (negate) ++q;
  bool found = false;
  const unsigned char value = Byte(c, foldCase);
  for (bool first = true; *q != '\0' && (first || *q != ']'); first = false) {
    const char low = *q++;
    char high = low;
    if (*q == '-' && q[1] != ']' && q[1] != '\0') {
      high = q[1];
      q += 2;
    }
    if (Byte(low, foldCase) <= value && value <= Byte(high, foldCase)) found = true;
  }
  if (*q != ']') return false;
  *end = q + 1;
  *matched = found != negate;
  return true;
}

// Matches the pattern element at `p` (not '*', not the end) against the
// name's byte `c` and sets `*next` just past the element: '?', a bracket
// expression or a byte of its own (also a '[' without its ']').
bool MatchOne(const char* p, char c, bool foldCase, const char** next) {
  if (*p == '?') {
    *next = p + 1;
    return true;
  }
  if (*p == '[') {
    bool matched = false;
    if (MatchBracket(p, c, foldCase, next, &matched)) return matched;
  }
  *next = p + 1;
  return Byte(*p, foldCase) == Byte(c, foldCase);
}

// Every element other than '*' takes exactly one byte, so when the text
// after a star fails, only the last star needs to take one byte more: the
// earlier stars' choices stay good for any longer run of the last one. Two
// cursors and no recursion; at most pattern length times name length steps.
bool Match(const char* p, const char* name, bool foldCase) {
  const char* starPattern = nullptr;  // just past the last star seen
  const char* starName = nullptr;     // where the last star's run ends
  while (*name != '\0') {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == '\0') return true;
      starPattern = p;
      starName = name;
      continue;
    }
    const char* next = nullptr;
    if (*p != '\0' && MatchOne(p, *name, foldCase, &next)) {
      p = next;
      ++name;
      continue;
    }
    if (starPattern == nullptr) return false;
    p = starPattern;
    name = ++starName;
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

// Length of the root at the start of `text` ("" when the pattern is
// relative) and the root as the search writes it.
size_t SplitRoot(const std::string& text, bool driveRoots, char separator, std::string* root) {
  root->clear();
  if (driveRoots && text.size() >= 2 && text[1] == ':') {
    // "D:" (the drive's current directory) or "D:\".
    const bool absolute = text.size() >= 3 && IsSeparator(text[2]);
    *root = text.substr(0, 2);
    if (absolute) *root += separator;
    return absolute ? 3 : 2;
  }
  if (driveRoots && text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    // "\\server\share\": the share is part of the root.
    size_t end = 2;
    for (int separators = 0; end < text.size() && separators < 2; ++end) {
      if (IsSeparator(text[end])) ++separators;
    }
    *root = text.substr(0, end);
    for (char& c : *root) {
      if (IsSeparator(c)) c = separator;
    }
    if (!IsSeparator(root->back())) *root += separator;
    return end;
  }
  if (!text.empty() && IsSeparator(text[0])) {
    *root = std::string(1, separator);
    return 1;
  }
  return 0;
}

}  // namespace

FindPattern FindSplitPattern(const char* pattern, const FindRules& rules, char separator) {
  const std::string text(pattern);
  FindPattern split;
  const size_t start = SplitRoot(text, rules.driveRoots, separator, &split.root);
  std::string part;
  for (size_t i = start; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      if (!part.empty()) split.parts.push_back(part);
      part.clear();
    } else {
      part += text[i];
    }
  }
  return split;
}

bool FindHasWildcard(const std::string& part) {
  return part.find_first_of("*?[") != std::string::npos;
}

bool FindMatchName(const std::string& part, const char* name, bool foldCase) {
  // A wildcard does not match a leading '.': hidden names are matched only
  // by a part that starts with one.
  if (name[0] == '.' && part[0] != '.') return false;
  return Match(part.c_str(), name, foldCase);
}

bool FindNameIsUnsafe(const char* name) {
  const size_t length = std::strlen(name);
  if (length == 0) return true;
  // The platform's path calls drop a trailing dot or space: "X1." would be
  // read as "X1".
  if (name[length - 1] == '.' || name[length - 1] == ' ') {
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
  }
  // Device names, with or without an extension, name the device wherever
  // they stand.
  const size_t stem = std::strcspn(name, ".");
  std::string upper(name, stem);
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (upper == device) return true;
  }
  return upper.size() == 4 &&
         (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}
