#pragma once
// A localisation table: the key-value texts of one `.strings` file, in the platform's format
//
//     /* comment */  // comment
//     "key" = "value";
//
// Texts are quoted, with the escapes \" \\ \n \t \r and \Uxxxx / \uxxxx (UTF-16 code units;
// a surrogate pair makes one character); any other escaped character stands for itself. Files are
// UTF-8 (a byte-order mark is skipped) or UTF-16 with a byte-order mark. A later entry of the same
// key replaces an earlier one.
//
// Tables are shipped resources, but a damaged one must not stop the program: parsing stops at the
// first error, keeps what was read before it and logs one line naming the file and the line.
// Immutable after parsing; safe to read from any thread.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace foundation {

class StringsTable {
public:
    StringsTable() = default;

    // Parses the text of a table; `sourceName` names it in the log line of a malformed table.
    static StringsTable parse(std::string_view text, std::string_view sourceName = "strings table");

    // Reads and parses a file; a missing or unreadable file gives an empty table.
    static StringsTable load(const std::filesystem::path& path);

    // The value of the key, or null when the table has none.
    const std::string* find(std::string_view key) const;

    const std::map<std::string, std::string, std::less<>>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

private:
    std::map<std::string, std::string, std::less<>> m_entries;
};

} // namespace foundation
