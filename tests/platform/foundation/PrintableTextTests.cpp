#include <gtest/gtest.h>

#include "platform/foundation/PrintableText.h"

using foundation::printableText;

// The full table of escapes is ConnectivityControllerTests' (the remote's console); here what a
// peer's own message keeps.
TEST(PrintableTextTests, APeersEscapedMessageKeepsItsBackslashesButNotItsControls)
{
    const std::string peer = R"("bivista://x?\x1B]0" is not a URL)";
    EXPECT_EQ(printableText(peer, 512, false), peer);
    EXPECT_EQ(printableText(peer, 512), R"("bivista://x?\\x1B]0" is not a URL)");
    EXPECT_EQ(printableText("forged\n2026-01-01 info [App] X\x1b]0;t\x07", 512, false), R"(forged\n2026-01-01 info [App] X\x1B]0;t\x07)");
    EXPECT_EQ(printableText("abcdef", 3, false), "abc…");
}
