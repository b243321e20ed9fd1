/*
 * Checks the form of each identifier constant in kykit::Vantrel by its length and character class,
 * plus two fixed values that are tied to one another. It also checks that the process-wide atomic
 * TEST::flag starts false and can be set.
 */
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "Kykit2/services/Vantrel.h"

namespace {

// Each char is cast to unsigned char before the test, because the <cctype> functions are undefined
// for negative values other than EOF. An empty text yields true, so only the size check beside
// each call rules out an empty constant.
bool allOf(std::string_view text, bool (*test)(unsigned char))
{
    return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)); });
}

bool isDigit(unsigned char c)
{
    return std::isdigit(c) != 0;
}

bool isLetterOrDigit(unsigned char c)
{
    return std::isalnum(c) != 0;
}

bool isUpperOrDigit(unsigned char c)
{
    return std::isupper(c) || std::isdigit(c);
}

} // namespace

TEST(VantrelTests, IdentifiersHaveTheirForms)
{
    namespace V = kykit::Vantrel;
    EXPECT_EQ(V::storeAffiliateToken.size(), 6u);
    EXPECT_TRUE(allOf(V::storeAffiliateToken, isLetterOrDigit));
    EXPECT_EQ(V::storeProviderToken.size(), 5u);
    EXPECT_TRUE(allOf(V::storeProviderToken, isDigit));
    EXPECT_EQ(V::storeDeveloperIdentifier.size(), 9u);
    EXPECT_TRUE(allOf(V::storeDeveloperIdentifier, isDigit));
    EXPECT_EQ(V::developerTeamIdentifier.size(), 10u);
    EXPECT_TRUE(allOf(V::developerTeamIdentifier, isUpperOrDigit));
    EXPECT_EQ(V::sharedAccessIdentifier.substr(0, 12), "com.vantrel.");
    EXPECT_EQ(std::string(V::applicationGroupIdentifier), "group." + std::string(V::sharedAccessIdentifier));
    EXPECT_EQ(V::applicationGroupIdentifier, "group.com.vantrel.apps"); // the shared preferences suite
    // ASSERT rather than EXPECT, so the test stops when the length is wrong. That way substr(4)
    // below never runs on a value shorter than four characters, where it would throw
    // std::out_of_range.
    ASSERT_EQ(V::advertisingPublisherIdentifier.size(), 4u + 16u);
    EXPECT_EQ(V::advertisingPublisherIdentifier.substr(0, 4), "pub-");
    EXPECT_TRUE(allOf(V::advertisingPublisherIdentifier.substr(4), isDigit));
}

TEST(VantrelTests, TestSwitchStartsFalseAndIsSettable)
{
    // The flag is global to the test process, so this assumes nothing earlier in the run set it.
    // It is left true afterwards.
    EXPECT_FALSE(kykit::TEST::flag.load());
    kykit::TEST::flag = true;
    EXPECT_TRUE(kykit::TEST::flag.load());
}
