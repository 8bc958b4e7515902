#pragma once
// The little XML the object store answers with: the text of one child of the
// root element (<Error><Code>, <InitiateMultipartUploadResult><UploadId>, ...).
#include <optional>
#include <string>
#include <string_view>

namespace support::s3 {

// The text of the first element `child` directly under the document's root
// element, when the root is named `root`; entities and CDATA sections decoded.
// None when the body is not such a document, the child is missing or its text
// is empty. Documents with a DOCTYPE are refused (no entity expansion).
std::optional<std::string> XmlChildText(std::string_view body, std::string_view root, std::string_view child);

// Whether the document's root element is named `root`.
bool XmlRootIs(std::string_view body, std::string_view root);

// Whether body is a whole document whose root element is named `root`: the
// root ends (its end tag, or a tag that closes itself) and nothing follows it
// but blanks, comments and processing instructions. A document cut short is not.
bool XmlDocumentIs(std::string_view body, std::string_view root);

}  // namespace support::s3
