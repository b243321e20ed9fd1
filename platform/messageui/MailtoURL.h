#pragma once
// A mail to be written, as the desktop's mail program receives it: a `mailto:` URL (RFC 6068)
// with the recipients in its path and the headers in its query. Every character of an address
// but the unreserved ones and "@" is percent-encoded (so a "," or "?" inside an address cannot
// split it), and every character of a header value but the unreserved ones, as UTF-8 bytes: a
// space is "%20", never "+", which the mail program would keep as a plus sign. Line breaks of the
// body are sent as CRLF ("%0D%0A"), as the RFC asks. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"

namespace messageui {

struct MailDraft {
    std::vector<std::string> toRecipients;
    std::vector<std::string> ccRecipients;
    std::vector<std::string> bccRecipients;
    std::optional<std::string> subject;
    std::optional<std::string> body;
};

// "mailto:" then the "to" addresses joined by ","; then, when present and in this order, the
// headers "cc", "bcc", "subject" and "body". Empty addresses are left out, and so are empty lists.
foundation::URL mailtoURL(const MailDraft& draft);

} // namespace messageui
