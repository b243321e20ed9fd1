/*
 * Table-driven check of messageui::mailtoURL, which turns a MailDraft of to, cc, bcc, subject and
 * body (the aggregate order used below) into a mailto URL. The cases fix the exact
 * percent-encoding, the header order, the joining of several addresses with commas and the
 * dropping of empty addresses.
 */
#include <gtest/gtest.h>

#include "platform/messageui/MailtoURL.h"

using messageui::MailDraft;
using messageui::mailtoURL;

TEST(MailtoURLTests, RecipientsAndHeadersArePercentEncodedExactly)
{
    // In the "characters that would split a header" case, each of =, ?, #, % and + in the subject
    // is escaped, so "a=b?c#d%e+f" becomes a%3Db%3Fc%23d%25e%2Bf. The body's \n, \r\n and \r each
    // become %0D%0A. A subject given as "" still yields "subject=", while the all-default draft
    // yields only "mailto:".
    struct Case {
        const char* name;
        MailDraft draft;
        const char* url;
    } cases[] = {
        {"several recipients", {{"a@example.com", "b.c_d-e~f@example.org"}, {}, {}, "Hi", {}},
            "mailto:a@example.com,b.c_d-e~f@example.org?subject=Hi"},
        {"spaces, ampersand and non-ASCII in the subject", {{"feedback@vantrel.com"}, {}, {}, "Bivista Pro v1.2 & more — café", {}},
            "mailto:feedback@vantrel.com?subject=Bivista%20Pro%20v1.2%20%26%20more%20%E2%80%94%20caf%C3%A9"},
        {"characters that would split a header", {{"x@example.com"}, {}, {}, "a=b?c#d%e+f", {}},
            "mailto:x@example.com?subject=a%3Db%3Fc%23d%25e%2Bf"},
        {"characters that would split an address", {{"x+y@example.com", "\"a,b?\"@example.com"}, {}, {}, {}, {}},
            "mailto:x%2By@example.com,%22a%2Cb%3F%22@example.com"},
        {"a body's line breaks become CRLF", {{"x@example.com"}, {}, {}, {}, "line one\nline two\r\nthree\rfour"},
            "mailto:x@example.com?body=line%20one%0D%0Aline%20two%0D%0Athree%0D%0Afour"},
        {"cc, bcc, subject and body in order", {{"a@x.org"}, {"b@x.org", "c@x.org"}, {"d@x.org"}, "s", "t"},
            "mailto:a@x.org?cc=b@x.org,c@x.org&bcc=d@x.org&subject=s&body=t"},
        {"no recipient, empty ones left out", {{"", ""}, {""}, {}, "", {}}, "mailto:?subject="},
        {"nothing at all", {}, "mailto:"},
    };
    for (const auto& c : cases) {
        // The trace names the failing case, because all cases share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mailtoURL(c.draft).absoluteString(), c.url);
    }
}
