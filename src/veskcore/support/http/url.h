#pragma once
// URL parsing and escaping (RFC 3986 with the common web conventions: "+"
// for a blank in a query), so that paths and queries go on the wire exactly
// as the service expects them.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/error.h"

namespace support::http {

// Escapes s for a query component: unreserved bytes (letters, digits, "-_.~")
// stay, a blank becomes "+", every other byte "%XX" (upper-case hex).
std::string QueryEscape(std::string_view s);

// Escapes s as one path segment: unreserved bytes and "$&+:=@" stay, every
// other byte ("/", ";", ",", "?", the blank, ...) becomes "%XX".
std::string PathEscape(std::string_view s);

// Undoes QueryEscape ("+" is a blank). Fails on a malformed "%" escape.
Result<std::string> QueryUnescape(std::string_view s);

// Query values: key to values in the order added. Encode writes the keys in
// byte order, the values of one key in order, each escaped by QueryEscape.
class Values {
 public:
  void Add(const std::string& key, std::string value) { values_[key].push_back(std::move(value)); }
  void Set(const std::string& key, std::string value) { values_[key] = {std::move(value)}; }
  const std::vector<std::string>* Get(const std::string& key) const;
  bool Empty() const { return values_.empty(); }
  const std::map<std::string, std::vector<std::string>>& All() const { return values_; }
  std::string Encode() const;

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

// Parses a raw query ("a=1&b=x+y"); pairs that cannot be unescaped are left out.
Values ParseQuery(std::string_view rawQuery);

struct URL {
  std::string scheme;    // lower case, without "://"
  std::string userinfo;  // raw, without "@"
  std::string host;      // host and optional ":port"
  std::string path;      // escaped form, as it goes on the wire
  std::string rawQuery;  // without "?"
  std::string fragment;  // raw, without "#"

  // scheme://[userinfo@]host path [?rawQuery] [#fragment]
  std::string String() const;
  // The request target: the path ("/" when empty) and the query.
  std::string RequestURI() const;
};

// Parses an absolute or relative URL. Fails on control bytes,
// a malformed "%" escape in the path, a missing scheme before ":" or a port
// that is not a number. A path byte that needs escaping is escaped.
Result<URL> Parse(std::string_view text);

// url without its query and fragment: what may be shown of a presigned URL,
// whose query is its signature.
std::string WithoutQuery(std::string_view url);

// text with every occurrence of url shown WithoutQuery.
std::string HideQuery(std::string text, std::string_view url);

}  // namespace support::http
