/*
 * Splits URLs into their parts, puts them together again, and escapes or decodes the text in them.
 * One table of characters, shouldEscape(), serves the escaping functions and the check whether a
 * path can be kept as written; its Mode says which place in the URL the text is for. Parse() cuts
 * pieces off the text in a fixed order, fragment, scheme, query, authority, and treats what
 * remains as the path. The path is stored in escaped form and the query as received, so String()
 * and RequestURI() join them without further escaping.
 */
#include "support/http/url.h"

#include <cstdint>

#include "support/common/ascii.h"

namespace support::http {
namespace {

enum class Mode { Path, PathSegment, QueryComponent };

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Letters, digits and "-_.~" pass in every mode, the listed reserved characters depend on the
// mode, and everything else, "#", "%" and bytes above 0x7f included, is escaped.
bool shouldEscape(unsigned char c, Mode mode) {
  if (isAlnum(c)) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Mode::Path:
          // A whole path keeps its slashes; a "?" has to be escaped because it would start the
          // query.
          return c == '?';
        case Mode::PathSegment:
          // Within a single segment a slash is data and must not split it.
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::QueryComponent:
          // "&", "=" and "+" have a meaning of their own in a query, so they cannot stand for
          // themselves in a name or value.
          return true;
      }
      return true;
    default:
      return true;
  }
}

constexpr char kHex[] = "0123456789ABCDEF";

std::string escape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7f too.
  for (unsigned char c : s) {
    if (!shouldEscape(c, mode)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && mode == Mode::QueryComponent) {
      // "a b" becomes "a+b" in a query and "a%20b" in a path, where "+" is an ordinary character.
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Two digits must follow: "%41" passes with i = 0 and size 3, while "%4" fails.
      if (i + 2 >= s.size()) return Error("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"");
      int hi = hexValue(s[i + 1]);
      int lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return Error("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"");
      // "%2F" gives 2 * 16 + 15 = 47, the slash.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// True when s is a valid escaped path that may go on the wire unchanged.
bool validEncodedPath(std::string_view s) {
  for (unsigned char c : s) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':
      case '[':
      case ']':
      case '%':
        // "%" is accepted without a look at its digits: Parse() has already decoded the same text
        // successfully. The other characters listed here may stand in a path even though escape()
        // would encode some of them.
        break;
      default:
        if (shouldEscape(c, Mode::Path)) return false;
    }
  }
  return true;
}

bool validScheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (unsigned char c : s) {
    if (!(isAlnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

Error parseError(std::string_view text, const std::string& why) {
  return Error("parse \"" + std::string(text) + "\": " + why);
}

}  // namespace

std::string QueryEscape(std::string_view s) { return escape(s, Mode::QueryComponent); }
std::string PathEscape(std::string_view s) { return escape(s, Mode::PathSegment); }
Result<std::string> QueryUnescape(std::string_view s) { return unescape(s, true); }

const std::vector<std::string>* Values::Get(const std::string& key) const {
  // nullptr means the key is absent; otherwise the result points into this object and is not a
  // copy.
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::string Values::Encode() const {
  std::string out;
  for (const auto& [key, list] : values_) {
    std::string k = QueryEscape(key);
    // A key with several values is written once for each, as in "a=1&a=2"; a key with an empty
    // list leaves no trace.
    for (const auto& v : list) {
      if (!out.empty()) out.push_back('&');
      out += k;
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

Values ParseQuery(std::string_view raw) {
  Values values;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    // The last pair needs its own case: npos + 1 wraps to 0, so substr would return the same text
    // and the loop would not end.
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    // Pairs that are empty, hold a ";" or fail to decode are dropped, and the rest is still used.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    // A pair without "=" is a key with an empty value: "a=1&&b" gives "1" for a and "" for b.
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!key || !value) continue;
    values.Add(*key, std::move(*value));
  }
  return values;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!scheme.empty() || !host.empty() || !userinfo.empty()) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
  }
  // Without this slash a relative path would run into the host name.
  if (!path.empty() && path[0] != '/' && !host.empty()) out.push_back('/');
  out += path;
  if (!rawQuery.empty()) out += "?" + rawQuery;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

std::string URL::RequestURI() const {
  // A request line needs a path, so an empty one becomes "/". The fragment is left out, as it is
  // not sent to a server.
  std::string out = path.empty() ? "/" : path;
  if (!rawQuery.empty()) out += "?" + rawQuery;
  return out;
}

Result<URL> Parse(std::string_view text) {
  for (unsigned char c : text) {
    // The query is stored without escaping, so this check is what keeps line breaks out of the
    // RequestURI() of a parsed URL.
    if (c < 0x20 || c == 0x7f) return parseError(text, "invalid control character in URL");
  }
  URL u;
  std::string_view rest = text;
  // The fragment goes first, because a "?" or ":" inside it has no meaning for the other parts.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // Scheme: letters first, up to the first ":" (only when every byte before it fits).
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == ':') {
      if (i == 0) return parseError(text, "missing scheme before \":\"");
      // When the text before the colon is no valid scheme, for example because it starts with a
      // digit, the colon stays in the rest and no scheme is set.
      if (validScheme(rest.substr(0, i))) {
        u.scheme = ToLowerAscii(rest.substr(0, i));
        rest = rest.substr(i + 1);
      }
      break;
    }
    if (!(isAlnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) break;
  }
  // Cut before the authority is looked for, so that a "/" or "@" in the query is not taken for the
  // end of the host or of the user info.
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // The last "@" separates, so an earlier one remains part of the user info.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    // A port after the last ":" (outside an IPv6 literal) must be digits.
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    // In "[::1]:80" the last colon follows the bracket and "80" is checked; in "[::1]" it lies
    // inside and there is no port. An empty port passes, and host keeps the port.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      std::string_view port = authority.substr(colon + 1);
      for (char c : port) {
        if (c < '0' || c > '9') return parseError(text, "invalid port \":" + std::string(port) + "\" after host");
      }
    }
    u.host = std::string(authority);
  }
  auto unescaped = unescape(rest, false);
  if (!unescaped) return parseError(text, unescaped.error().Text());
  // "/a%2Fb" is kept as written, so its escaped slash does not become a separator; "/a b" is not
  // valid on the wire and becomes "/a%20b".
  u.path = validEncodedPath(rest) ? std::string(rest) : escape(*unescaped, Mode::Path);
  return u;
}

std::string WithoutQuery(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

std::string HideQuery(std::string text, std::string_view url) {
  const std::string shown = WithoutQuery(url);
  // Equal lengths mean that the URL has neither query nor fragment, so there is nothing to hide.
  if (url.empty() || shown.size() == url.size()) return text;
  // The search resumes behind the shortened URL: with url "/p?s=1", "GET /p?s=1 failed" becomes
  // "GET /p failed". Only exact copies of url are found.
  for (size_t at = text.find(url); at != std::string::npos; at = text.find(url, at + shown.size())) {
    text.replace(at, url.size(), shown);
  }
  return text;
}

}  // namespace support::http
