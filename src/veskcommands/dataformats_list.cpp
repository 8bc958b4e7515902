/*
 * Reads the data formats page by page, both for the list command and for lookups by other
 * commands. A single request function serves two paths: the command gives the pager one page at a
 * time with its next token, while the fetch function follows the tokens itself and gathers
 * everything in a vector. The lookup by code then searches such a vector, comparing texts that
 * toLowerText has folded to lower case.
 */
#include <locale.h>
#include <wctype.h>

#include <string>

#include "cmd/api_session.h"
#include "sdk/api_data_format.h"
#include "sdk/client.h"
#include "support/common/utf8.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/lookups.h"

namespace veskv2::cmd::vesk {
namespace {

support::Result<sdk::DataFormatPagedList> dataFormatPage(const std::string& pageToken) {
  return recordOf(NewConsoleClient()->DataFormatApi->GetDataFormats(nullptr).PageToken(pageToken).Execute());
}

std::string nextToken(const sdk::DataFormatPagedList& page) {
  const std::string* next = page.GetNextPageTokenOk().first;
  // An absent and a null token both become the empty string, which ends the loop in
  // fetchDataFormatList.
  return next == nullptr ? std::string() : *next;
}

ListPage listDataFormatPage(const std::string& pageToken) {
  auto page = dataFormatPage(pageToken);
  // On a failed call wholePage stores the error as the page's restError, and no token is set.
  if (!page) return wholePage(std::move(page));
  // The token is copied out first because the next line moves the record away.
  std::string next = nextToken(*page);
  ListPage out = wholePage(std::move(page));
  out.nextPageToken = std::move(next);
  return out;
}

support::Err listDataFormat(support::cli::Command&, const support::cli::ArgList&) {
  return runListing<sdk::DataFormat>(
      {"ID", "CODE", "DESCRIPTION"},
      [](const sdk::DataFormat& f) {
        return std::vector<std::string>{f.GetId(), f.GetCode(), f.GetDescription()};
      },
      listDataFormatPage);
}

}  // namespace

// A byte that is not UTF-8 stands for itself outside the range of characters.
std::u32string toLowerText(std::string_view text) {
  // Created once, on the first call, and kept for the life of the process. Naming the locale here
  // makes the result independent of the locale the process runs in; if it cannot be created, only
  // A to Z are lowered.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = support::DecodeUtf8(text, i, cp);
    if (n == 0) {
      // Byte 0xFF becomes 0x1100FF, above the last code point 0x10FFFF, so it can never equal a
      // decoded character.
      out.push_back(0x110000 + static_cast<unsigned char>(text[i++]));
      continue;
    }
    if (utf8 != static_cast<locale_t>(nullptr)) {
      cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    } else if (cp >= 'A' && cp <= 'Z') {
      cp += 'a' - 'A';
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

support::Result<std::vector<sdk::DataFormat>> fetchDataFormatList() {
  std::vector<sdk::DataFormat> formats;
  std::string token;
  PageTokens tokens("data format listing");
  do {
    auto page = dataFormatPage(token);
    if (!page) return page.error();
    const auto& items = page->GetItems();
    formats.insert(formats.end(), items.begin(), items.end());
    token = nextToken(*page);
    // An error from Follow ends the fetch, and the formats gathered so far are dropped with it.
    if (support::Err e = tokens.Follow(token)) return *e;
  } while (!token.empty());
  return formats;
}

support::Result<sdk::DataFormat> fetchDataFormatByName(const std::vector<sdk::DataFormat>& formats,
                                                       const std::string& code) {
  const sdk::DataFormat* found =
      lastMatchIgnoringCase(formats, code, [](const sdk::DataFormat& f) -> const std::string& { return f.GetCode(); });
  if (found == nullptr) return support::Error("No data format found for code: " + code);
  // The match points into the caller's vector, so a copy is returned that does not depend on it.
  return *found;
}

void defineDataFormatsList(support::cli::Command& cmd) {
  cmd.Long = "This command lists the data formats you can use inside of a project";
  cmd.RunE = listDataFormat;
}

}  // namespace veskv2::cmd::vesk
