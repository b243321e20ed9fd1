/*
 * Checks how desktop entries and mimeapps.list files, written into three fresh temporary folders,
 * decide which applications handle a URL scheme. Each test writes files through a Desktop, builds
 * a handler set from its folders with handlers(), and asks for one scheme's handlers. After files
 * change, a new set is built before asking again.
 */
#include <gtest/gtest.h>

#include "platform/desktop/DesktopURLSchemeHandlers.h"
#include "support/TempHome.h"

using desktop::DesktopURLSchemeHandlers;
using testing_support::makeTempDir;
using testing_support::writeFile;

namespace {

// A small desktop: a user config folder, a user data folder and a system data folder.
struct Desktop {
    std::filesystem::path config = makeTempDir("config");
    std::filesystem::path userData = makeTempDir("userdata");
    std::filesystem::path systemData = makeTempDir("sysdata");

    DesktopURLSchemeHandlers handlers() const
    {
        // The first list is the order mimeapps.list files are read in, user config first, and the
        // second is the data folders searched for entries, user before system.
        return DesktopURLSchemeHandlers({{config, userData / "applications", systemData / "applications"}, {userData, systemData}});
    }
    void entry(const std::filesystem::path& data, const std::string& id, const std::string& body) const
    {
        // Every entry gets the group header, Type and Name, so a body holds only the keys under
        // test. The id may name a subfolder.
        writeFile(data / "applications" / id, "[Desktop Entry]\nType=Application\nName=" + id + "\n" + body);
    }
};

} // namespace

TEST(DesktopURLSchemeHandlersTests, MimeTypeLinesDeclareHandlers)
{
    Desktop d;
    d.entry(d.systemData, "sketchbook.desktop", "MimeType=image/png;x-scheme-handler/sketchbook;\nExec=sketchbook %u\n");
    // The id "kde/notes.desktop" is reported as "kde-notes.desktop". Spaces around "=", a missing
    // final ";" and "Notes" spelled in capitals are all accepted.
    d.entry(d.systemData, "kde/notes.desktop", "MimeType = x-scheme-handler/Notes\n");
    d.entry(d.systemData, "other.desktop", "[Other Group]\nMimeType=x-scheme-handler/ghost;\n");
    auto h = d.handlers();
    EXPECT_EQ(h.handlers("sketchbook"), std::vector<std::string>{"sketchbook.desktop"});
    EXPECT_EQ(h.handlers("SKETCHBOOK"), std::vector<std::string>{"sketchbook.desktop"}) << "schemes ignore case";
    EXPECT_EQ(h.handlers("notes"), std::vector<std::string>{"kde-notes.desktop"});
    EXPECT_FALSE(h.hasHandler("ghost")) << "only the Desktop Entry group counts";
    // A prefix of a declared scheme matches nothing.
    EXPECT_FALSE(h.hasHandler("sketch"));
    EXPECT_FALSE(h.hasHandler(""));
}

TEST(DesktopURLSchemeHandlersTests, MimeappsListAddsAndRemovesAssociations)
{
    Desktop d;
    d.entry(d.systemData, "reader.desktop", "MimeType=x-scheme-handler/reader;\n");
    d.entry(d.systemData, "plain.desktop", "Exec=plain\n");
    // plain.desktop declares no MimeType, yet the default line alone makes it a handler.
    writeFile(d.config / "mimeapps.list",
        "[Default Applications]\nx-scheme-handler/plainapp=plain.desktop\nx-scheme-handler/gone=missing.desktop\n"
        "[Removed Associations]\nx-scheme-handler/reader=reader.desktop;\n");
    auto h = d.handlers();
    EXPECT_EQ(h.handlers("plainapp"), std::vector<std::string>{"plain.desktop"});
    EXPECT_FALSE(h.hasHandler("gone")) << "an association with no installed entry opens nothing";
    EXPECT_FALSE(h.hasHandler("reader")) << "removed by the user's list";

    // A less important list cannot add back what a more important one removed.
    writeFile(d.userData / "applications" / "mimeapps.list", "[Added Associations]\nx-scheme-handler/reader=reader.desktop\n");
    // The user data folder's list comes after the config folder's, so its addition does not undo
    // the removal.
    EXPECT_FALSE(d.handlers().hasHandler("reader"));
}

TEST(DesktopURLSchemeHandlersTests, UserHiddenCopyHidesTheSystemEntry)
{
    Desktop d;
    d.entry(d.systemData, "reader.desktop", "MimeType=x-scheme-handler/reader;\n");
    EXPECT_TRUE(d.handlers().hasHandler("reader"));
    // An entry of the same id in the user data folder, marked Hidden, hides the system one.
    d.entry(d.userData, "reader.desktop", "Hidden=true\n");
    EXPECT_FALSE(d.handlers().hasHandler("reader"));
}
