/*
 * Checks that errorWithMessage yields an error with an empty domain, code 0 and only a localized
 * description. It also checks that message falls back to the platform's localizedDescription when
 * no description was given.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/ErrorExtensions.h"

TEST(ErrorExtensionsTests, ErrorCarriesOnlyTheMessage)
{
    const foundation::NSError error = kykit::errorWithMessage("Could not add the back camera input");
    EXPECT_EQ(error.domain(), "");
    EXPECT_EQ(error.code(), 0);
    ASSERT_EQ(error.userInfo().size(), 1u);
    EXPECT_EQ(error.userInfo().count(foundation::NSLocalizedDescriptionKey), 1u);
    EXPECT_EQ(error.localizedDescription(), "Could not add the back camera input");
    EXPECT_EQ(kykit::message(error), "Could not add the back camera input");
}

TEST(ErrorExtensionsTests, MessageOfAnErrorWithoutDescriptionIsThePlatformSentence)
{
    const foundation::NSError error("SomeDomain", 7);
    EXPECT_EQ(kykit::message(error), error.localizedDescription());
    EXPECT_FALSE(kykit::message(error).empty());
}
