/*
 * Checks reuseIdentifier. A type's name loses its namespaces while template arguments keep theirs,
 * and a type's own static reuseIdentifier takes precedence.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/Identifiable.h"

namespace outer::inner {
struct PhotoCell {};
template <class T>
struct Box {};
struct Named {
    static std::string reuseIdentifier() { return "custom"; }
};
} // namespace outer::inner

TEST(IdentifiableTests, ReuseIdentifierIsTheUnqualifiedTypeName)
{
    EXPECT_EQ(kykit::reuseIdentifier<outer::inner::PhotoCell>(), "PhotoCell");
    EXPECT_EQ(kykit::reuseIdentifier<outer::inner::Box<outer::inner::PhotoCell>>(), "Box<outer::inner::PhotoCell>");
    EXPECT_EQ(kykit::reuseIdentifier<outer::inner::Named>(), "custom");
    EXPECT_EQ(kykit::reuseIdentifier<int>(), "int");
}
