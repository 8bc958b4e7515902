/*
 * Hides credentials in diagnostic text in two independent ways. For JSON, Masker walks the input
 * once with a position shared by its methods and appends what it reads to an output string;
 * value() calls object() and array(), which call it back for their contents. A step that meets
 * something it cannot parse returns false, the failure travels up to the caller, and the partial
 * output is dropped in favour of the original text. For query parameters nothing is parsed: the
 * text is scanned byte by byte for a listed name followed by "=".
 */
#include "support/http/mask.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/common/ascii.h"

namespace support::http {
namespace {

bool startsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldAscii(s.substr(0, prefix.size()), prefix);
}

// Hyphen and underscore count as name bytes, so a listed "key" is not matched inside "api_key=" or
// "x-key=".
bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An exact comparison: member names are case-sensitive here, unlike query names.
bool contains(std::span<const std::string_view> list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A small scanner that copies JSON text while replacing chosen values.
class Masker {
 public:
  Masker(std::string_view in, std::span<const std::string_view> keys, std::span<const std::string_view> objectKeys)
      : in_(in), keys_(keys), objectKeys_(objectKeys) {}

  // One value, with optional white space around it, must span the whole input; "{} x" fails at the
  // final position check.
  bool Run(std::string& out) {
    out.reserve(in_.size());
    if (!value(out, Mode::Copy)) return false;
    ws(out);
    return pos_ == in_.size();
  }

 private:
  // Mask replaces a value as a whole. MaskMembers keeps an object's braces and names and passes
  // Mask down to each member value.
  enum class Mode { Copy, Mask, MaskMembers };

  void ws(std::string& out) {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      out.push_back(in_[pos_++]);
    }
  }

  // Scans a string literal starting at pos_; returns its end (after the quote) or npos.
  size_t stringEnd(size_t p) const {
    ++p;
    while (p < in_.size()) {
      char c = in_[p];
      if (c == '\\') {
        // Steps over the escaped byte too, so that an escaped quote does not end the literal. A
        // backslash as the last byte moves p past the end, which leaves the loop and gives npos.
        p += 2;
      } else if (c == '"') {
        return p + 1;
      } else {
        ++p;
      }
    }
    return std::string_view::npos;
  }

  bool value(std::string& out, Mode mode) {
    // Bounds the recursion: 512 nested values pass, the 513th fails. Failing returns may leave
    // depth_ raised, which is harmless because a failure ends the run.
    if (++depth_ > 512) return false;
    ws(out);
    if (pos_ >= in_.size()) return false;
    size_t start = pos_;
    char c = in_[pos_];
    bool ok = true;
    std::string scratch;
    // A masked value is scanned into scratch and replaced.
    std::string& target = mode == Mode::Mask ? scratch : out;
    if (c == '{') {
      // A masked object is still scanned to its end, into scratch, because that is how pos_ gets
      // past it; malformed content inside it fails the run as well.
      ok = object(target, mode == Mode::MaskMembers ? Mode::Mask : Mode::Copy, mode == Mode::MaskMembers);
    } else if (c == '[') {
      ok = array(target);
    } else if (c == '"') {
      size_t end = stringEnd(pos_);
      if (end == std::string_view::npos) return false;
      target.append(in_.substr(pos_, end - pos_));
      pos_ = end;
    } else {
      while (pos_ < in_.size() && std::string_view(",]} \t\r\n").find(in_[pos_]) == std::string_view::npos) ++pos_;
      // An empty token means a missing value, as in "[1,]", where value() starts at the "]".
      if (pos_ == start) return false;
      target.append(in_.substr(start, pos_ - start));
    }
    if (mode == Mode::Mask) {
      // The replacement is a string whatever the type was, so with "pin" listed {"pin": 12}
      // becomes {"pin": "****"} and still parses.
      out.push_back('"');
      out.append(kMasked);
      out.push_back('"');
    } else if (mode == Mode::MaskMembers && c != '{') {
      // Not an object: the whole value is a credential.
      out.resize(out.size() - (pos_ - start));
      out.push_back('"');
      out.append(kMasked);
      out.push_back('"');
    }
    --depth_;
    return ok;
  }

  // memberMode applies to every member value when maskAll is set.
  bool object(std::string& out, Mode memberMode, bool maskAll) {
    out.push_back(in_[pos_++]);
    ws(out);
    if (pos_ < in_.size() && in_[pos_] == '}') {
      out.push_back(in_[pos_++]);
      return true;
    }
    while (pos_ < in_.size()) {
      ws(out);
      // This also refuses a trailing comma, since the "}" after it is not a quote.
      if (pos_ >= in_.size() || in_[pos_] != '"') return false;
      size_t end = stringEnd(pos_);
      if (end == std::string_view::npos) return false;
      std::string_view rawKey = in_.substr(pos_, end - pos_);
      std::string key;
      try {
        key = nlohmann::json::parse(rawKey).get<std::string>();
      } catch (...) {
        return false;
      }
      out.append(rawKey);
      pos_ = end;
      ws(out);
      if (pos_ >= in_.size() || in_[pos_] != ':') return false;
      out.push_back(in_[pos_++]);
      Mode mode = Mode::Copy;
      // maskAll overrides both lists, and a name found in both is masked whole because keys_ is
      // asked first.
      if (maskAll) {
        mode = memberMode;
      } else if (contains(keys_, key)) {
        mode = Mode::Mask;
      } else if (contains(objectKeys_, key)) {
        mode = Mode::MaskMembers;
      }
      if (!value(out, mode)) return false;
      ws(out);
      if (pos_ >= in_.size()) return false;
      if (in_[pos_] == ',') {
        out.push_back(in_[pos_++]);
        continue;
      }
      if (in_[pos_] == '}') {
        out.push_back(in_[pos_++]);
        return true;
      }
      return false;
    }
    return false;
  }

  bool array(std::string& out) {
    out.push_back(in_[pos_++]);
    ws(out);
    if (pos_ < in_.size() && in_[pos_] == ']') {
      out.push_back(in_[pos_++]);
      return true;
    }
    while (pos_ < in_.size()) {
      // Objects among the elements still have their own members checked against both lists.
      if (!value(out, Mode::Copy)) return false;
      ws(out);
      if (pos_ >= in_.size()) return false;
      if (in_[pos_] == ',') {
        out.push_back(in_[pos_++]);
        continue;
      }
      if (in_[pos_] == ']') {
        out.push_back(in_[pos_++]);
        return true;
      }
      return false;
    }
    return false;
  }

  std::string_view in_;
  std::span<const std::string_view> keys_;
  std::span<const std::string_view> objectKeys_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

std::string MaskQueryValues(std::string_view text, std::span<const std::string_view> names) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    // A name starts the text or follows a byte that cannot be part of it (or an escaped "&").
    if (i == 0 || !nameChar(text[i - 1]) || (i >= 6 && text.substr(i - 6, 6) == "\\u0026")) {
      for (const auto& name : names) {
        // Requiring "=" right after the name keeps a listed "sig" from matching "signature=". With
        // "sig" listed, "a=1&SIG=abc" becomes "a=1&SIG=****", the name keeping its own case.
        if (startsWithFold(text.substr(i), name) && i + name.size() < text.size() && text[i + name.size()] == '=') {
          out.append(text.substr(i, name.size() + 1));
          i += name.size() + 1;
          size_t end = i;
          while (end < text.size() && std::string_view("&#\"'\\ \t\r\n").find(text[end]) == std::string_view::npos)
            ++end;
          // An empty value stays empty, so the output shows that nothing was given.
          if (end > i) out.append(kMasked);
          i = end;
          matched = true;
          break;
        }
      }
    }
    if (!matched) out.push_back(text[i++]);
  }
  return out;
}

std::string MaskJsonValues(std::string_view json, std::span<const std::string_view> keys,
                           std::span<const std::string_view> objectKeys) {
  std::string out;
  Masker masker(json, keys, objectKeys);
  if (!masker.Run(out)) return std::string(json);
  return out;
}

}  // namespace support::http
