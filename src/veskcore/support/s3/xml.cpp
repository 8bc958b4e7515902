#include "support/s3/xml.h"

#include <cstdint>

#include "support/common/utf8.h"

namespace support::s3 {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameEnd(char c) { return isSpace(c) || c == '/' || c == '>'; }

// Moves i past the next occurrence of end; false when there is none.
bool skipPast(std::string_view s, size_t& i, std::string_view end) {
  size_t at = s.find(end, i);
  if (at == std::string_view::npos) return false;
  i = at + end.size();
  return true;
}

// Appends the character text of s (entities decoded); false on a malformed entity.
bool appendDecoded(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 12) return false;
    std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      uint32_t cp = 0;
      for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9') {
          v = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
          v = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
          v = c - 'A' + 10;
        } else {
          return false;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        if (cp > 0x10FFFF) return false;
      }
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      EncodeUtf8(out, static_cast<char32_t>(cp));
    } else {
      return false;
    }
    i = semi;
  }
  return true;
}

// Reads the tag that starts at s[i] == '<' (not a closing tag): its name, and
// whether it closes itself. Moves i past the '>'.
bool readStartTag(std::string_view s, size_t& i, std::string_view& name, bool& selfClosing) {
  size_t start = ++i;
  while (i < s.size() && !isNameEnd(s[i])) ++i;
  if (i == start || i >= s.size()) return false;
  name = s.substr(start, i - start);
  char quote = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      selfClosing = s[i - 1] == '/';
      ++i;
      return true;
    }
  }
  return false;
}

// Skips a comment, processing instruction or CDATA section at s[i] == '<'.
// Returns 1 when one was skipped, 0 when s[i] starts something else, -1 when
// it is unterminated or a DOCTYPE.
int skipMarkup(std::string_view s, size_t& i) {
  std::string_view rest = s.substr(i);
  if (rest.starts_with("<!--")) return skipPast(s, i, "-->") ? 1 : -1;
  if (rest.starts_with("<?")) return skipPast(s, i, "?>") ? 1 : -1;
  if (rest.starts_with("<![CDATA[")) return skipPast(s, i, "]]>") ? 1 : -1;
  if (rest.starts_with("<!")) return -1;
  return 0;
}

// Moves i past the start tag of the root element (after the prolog's
// declaration, comments and blanks) and gives its name.
bool openRoot(std::string_view body, size_t& i, std::string_view& name, bool& selfClosing) {
  if (body.starts_with("\xEF\xBB\xBF")) i = 3;
  for (;;) {
    while (i < body.size() && isSpace(body[i])) ++i;
    if (i >= body.size() || body[i] != '<') return false;
    int skipped = skipMarkup(body, i);
    if (skipped < 0) return false;
    if (skipped == 0) break;
  }
  return readStartTag(body, i, name, selfClosing);
}

}  // namespace

bool XmlRootIs(std::string_view body, std::string_view root) {
  size_t i = 0;
  std::string_view name;
  bool selfClosing = false;
  return openRoot(body, i, name, selfClosing) && name == root;
}

bool XmlDocumentIs(std::string_view body, std::string_view root) {
  size_t i = 0;
  std::string_view name;
  bool selfClosing = false;
  if (!openRoot(body, i, name, selfClosing) || name != root) return false;
  // The root's content up to its end tag: depth counts the open elements below it.
  for (size_t depth = 0; !selfClosing;) {
    const size_t lt = body.find('<', i);
    if (lt == std::string_view::npos) return false;
    i = lt;
    if (body.substr(i).starts_with("</")) {
      const size_t start = i + 2;
      if (!skipPast(body, i, ">")) return false;
      if (depth == 0) {
        std::string_view end = body.substr(start, i - 1 - start);
        while (!end.empty() && isSpace(end.back())) end.remove_suffix(1);
        if (end != root) return false;
        break;
      }
      --depth;
      continue;
    }
    const int skipped = skipMarkup(body, i);
    if (skipped < 0) return false;
    if (skipped > 0) continue;
    bool closes = false;
    if (!readStartTag(body, i, name, closes)) return false;
    if (!closes) ++depth;
  }
  // After the root: blanks, comments and processing instructions only.
  for (;;) {
    while (i < body.size() && isSpace(body[i])) ++i;
    if (i >= body.size()) return true;
    const std::string_view rest = body.substr(i);
    if (!rest.starts_with("<!--") && !rest.starts_with("<?")) return false;
    if (skipMarkup(body, i) <= 0) return false;
  }
}

std::optional<std::string> XmlChildText(std::string_view body, std::string_view root, std::string_view child) {
  size_t i = 0;
  std::string_view name;
  bool selfClosing = false;
  if (!openRoot(body, i, name, selfClosing) || name != root || selfClosing) return std::nullopt;
  // The root's content: depth counts the open elements below the root.
  size_t depth = 0;
  while (i < body.size()) {
    size_t lt = body.find('<', i);
    if (lt == std::string_view::npos) return std::nullopt;
    i = lt;
    if (body.substr(i).starts_with("</")) {
      if (!skipPast(body, i, ">")) return std::nullopt;
      if (depth == 0) return std::nullopt;  // the root ended without the child
      --depth;
      continue;
    }
    int skipped = skipMarkup(body, i);
    if (skipped < 0) return std::nullopt;
    if (skipped > 0) continue;
    if (!readStartTag(body, i, name, selfClosing)) return std::nullopt;
    if (selfClosing) {
      if (depth == 0 && name == child) return std::nullopt;  // no text
      continue;
    }
    if (depth == 0 && name == child) {
      // Its leading text: character data and CDATA up to the first other markup.
      std::string text;
      for (;;) {
        size_t next = body.find('<', i);
        if (next == std::string_view::npos) return std::nullopt;
        if (!appendDecoded(body.substr(i, next - i), text)) return std::nullopt;
        i = next;
        if (!body.substr(i).starts_with("<![CDATA[")) break;
        size_t end = body.find("]]>", i);
        if (end == std::string_view::npos) return std::nullopt;
        text.append(body.substr(i + 9, end - i - 9));
        i = end + 3;
      }
      if (text.empty()) return std::nullopt;
      return text;
    }
    ++depth;
  }
  return std::nullopt;
}

}  // namespace support::s3
