/*
 * Checks how a desktop instance request line is parsed against a vocabulary of declared URL
 * schemes and actions. It also checks that lines and replies built by the sending side read back
 * unchanged. A request is accepted in exactly two shapes: an "open" list of URL strings or a
 * single "action" string. Each refusal is an error in InstanceErrorDomain whose code is the
 * InstanceError value.
 */
#include <gtest/gtest.h>

#include "platform/desktop/InstanceRequest.h"

using namespace desktop;

namespace {

InstanceVocabulary bivistaVocabulary()
{
    // The first brace list holds the schemes and the second the actions, as the undeclaredScheme
    // and undeclaredAction cases below bear out.
    return {{"bivista"}, {"recordVideo"}};
}

} // namespace

TEST(InstanceRequestTests, AcceptsOnlyTheTwoShapesWithDeclaredSchemesAndActions)
{
    struct Case {
        std::string line;
        std::optional<InstanceError> error; // none: accepted
    };
    // Scheme matching ignores case, and an empty open list is accepted. One undeclared URL refuses
    // the whole line, and a string with a space or no scheme counts as an undeclared scheme. Both
    // keys together, wrong value types, an unknown key or a top-level array are malformed. Text
    // that does not parse as JSON, including a bad byte inside a string and the empty line, is
    // notJSON.
    const Case cases[] = {
        {R"({"open": ["bivista://record"]})", std::nullopt},
        {R"({"open": ["BIVISTA://record?x=1", "bivista:settings"]})", std::nullopt},
        {R"({"open": []})", std::nullopt},
        {R"({"action": "recordVideo"})", std::nullopt},
        {R"({"open": ["https://example.org"]})", InstanceError::undeclaredScheme},
        {R"({"open": ["bivista://record", "file:///etc/passwd"]})", InstanceError::undeclaredScheme},
        {R"({"open": ["bivista://has space"]})", InstanceError::undeclaredScheme},
        {R"({"open": ["record"]})", InstanceError::undeclaredScheme},
        {R"({"action": "takePhoto"})", InstanceError::undeclaredAction},
        {R"({"action": "recordVideo", "open": []})", InstanceError::malformed},
        {R"({"open": "bivista://record"})", InstanceError::malformed},
        {R"({"open": [7]})", InstanceError::malformed},
        {R"({"action": 1})", InstanceError::malformed},
        {R"({"close": true})", InstanceError::malformed},
        {R"(["bivista://record"])", InstanceError::malformed},
        {R"({"open": ["bivista://record"])", InstanceError::notJSON},
        {"\x89PNG\r\n\x1a\n\xff\xfe", InstanceError::notJSON},
        {"{\"action\": \"record\xff\"}", InstanceError::notJSON},
        {"", InstanceError::notJSON},
    };
    const auto vocabulary = bivistaVocabulary();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto request = InstanceRequest::parse(c.line, vocabulary);
        if (!c.error) {
            // On an unexpected refusal, the error's description is printed to show why.
            EXPECT_TRUE(request) << request.error().localizedDescription();
            continue;
        }
        ASSERT_FALSE(request);
        // The error carries its code as a long, so the enum is cast to match.
        EXPECT_EQ(request.error().code(), static_cast<long>(*c.error));
        EXPECT_EQ(request.error().domain(), InstanceErrorDomain);
    }
}

TEST(InstanceRequestTests, ALineAndItsAnswerReadBackAsSent)
{
    const auto vocabulary = bivistaVocabulary();
    // fromArguments refuses the quote before any line is built. Percent-encoded as %22 it is
    // accepted, and it must come back encoded, not decoded.
    auto urls = InstanceRequest::fromArguments({"bivista://record", "bivista://b?q=\"x\""}, std::nullopt, vocabulary);
    ASSERT_FALSE(urls) << "a quote is not a URL character";
    urls = InstanceRequest::fromArguments({"bivista://record", "bivista://b?q=%22x%22"}, std::nullopt, vocabulary);
    ASSERT_TRUE(urls);
    auto line = urls->line();
    ASSERT_EQ(line.back(), '\n');
    // line() ends with a newline that parse is not given, so it is cut off before reading back.
    auto back = InstanceRequest::parse(std::string_view(line).substr(0, line.size() - 1), vocabulary);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->urls.size(), 2u);
    EXPECT_EQ(back->urls[1].absoluteString(), "bivista://b?q=%22x%22");

    auto action = InstanceRequest::fromArguments({}, "recordVideo", vocabulary);
    ASSERT_TRUE(action);
    // The output is compact JSON with no spaces. With neither URLs nor an action, the request is
    // an empty open list.
    EXPECT_EQ(action->line(), "{\"action\":\"recordVideo\"}\n");
    EXPECT_EQ(InstanceRequest::fromArguments({}, std::nullopt, vocabulary)->line(), "{\"open\":[]}\n");

    EXPECT_TRUE(parseInstanceReply("{\"ok\":true}"));
    // The refusal reply carries the error's description, and the byte that is not UTF-8 in it
    // comes back replaced.
    auto refusal = instanceReplyLine(std::unexpected(makeInstanceError(InstanceError::malformed, "Bad \xff request")));
    auto read = parseInstanceReply(std::string_view(refusal).substr(0, refusal.size() - 1));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().localizedDescription(), "Bad \xEF\xBF\xBD request") << "bytes that are not UTF-8 are replaced";
    EXPECT_FALSE(parseInstanceReply("garbage"));
    // A reply whose "ok" is not a boolean is refused, like text that is not JSON.
    EXPECT_FALSE(parseInstanceReply("{\"ok\":\"yes\"}"));
}
