#pragma once
// The SQLite store behind the persistent containers: one database file, one connection, one lock.
// Every statement is prepared with its values bound as parameters; the names in it are the
// entity's own declared table and column names, quoted, and a predicate or sort key reaches the
// SQL only after it was found among the entity's columns. A save is one transaction: all of it or
// nothing. Tables are made on first use and gain columns a newer declaration adds.
//
// The file is opened through foundation::SQLiteDatabase (WAL, synchronous=FULL, busy timeout); a
// file found unreadable there is set aside under its one name and logged once on "Database".
//
// Safe from any thread: the connection is used under the store's lock only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kykit2/services/DBEntity.h"
#include "Kykit2/services/Predicate.h"
#include "platform/foundation/NSError.h"

namespace foundation {
class SQLiteDatabase;
} // namespace foundation

namespace kykit {

// What a fetch asks for, without its result type.
struct FetchRequestBase {
    std::string entityName;
    std::optional<NSPredicate> predicate;
    std::vector<NSSortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0; // 0: no limit
    std::size_t fetchOffset = 0;
    bool includesPropertyValues = true;
};

// A piece of SQL and the values bound to its parameters, in order.
struct SQLFragment {
    std::string sql;
    std::vector<SQLValue> bindings;
};

// A name as an SQL identifier: in double quotes, inner quotes doubled.
std::string quoteIdentifier(std::string_view name);
// The WHERE condition of a predicate over an entity; an error for a key that is not a column of
// the entity or a value that the comparison cannot take.
std::expected<SQLFragment, foundation::NSError> sqlCondition(const NSPredicate& predicate, const EntityDescription& entity);
// The whole SELECT of a request: the hidden key, then the columns (or the key alone without
// property values), with the condition, the order (ties broken by the key) and limit and offset.
std::expected<SQLFragment, foundation::NSError> sqlSelect(const FetchRequestBase& request, const EntityDescription& entity);

class PersistentStore {
public:
    struct Row {
        std::int64_t key = 0;
        std::vector<SQLValue> values; // empty when fetched without property values
    };
    // One change of a save. Inserts get their key from the store.
    struct Change {
        enum class Kind { insert, update, remove };
        Kind kind = Kind::insert;
        const EntityDescription* entity = nullptr;
        std::int64_t key = 0;
        std::map<std::size_t, SQLValue> values; // column index → value (insert: every column)
    };

    // Opens (or creates) the database file. A file that is empty or not a database is moved aside
    // to "<name>.corrupt-<UTC time>" (never deleted), logged, and a new one is made; an error when
    // even that fails.
    static std::expected<std::shared_ptr<PersistentStore>, foundation::NSError> open(const std::filesystem::path& path);
    ~PersistentStore();
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    std::expected<std::vector<Row>, foundation::NSError> fetch(const FetchRequestBase& request, const EntityDescription& entity);
    std::expected<std::size_t, foundation::NSError> count(const FetchRequestBase& request, const EntityDescription& entity);
    // Applies every change in one transaction; gives the keys of the inserts in order.
    std::expected<std::vector<std::int64_t>, foundation::NSError> save(const std::vector<Change>& changes);

private:
    PersistentStore(std::filesystem::path path, std::unique_ptr<foundation::SQLiteDatabase> db);
    // Call with m_mutex held.
    std::expected<void, foundation::NSError> ensureTable(const EntityDescription& entity);
    std::expected<void, foundation::NSError> execute(const SQLFragment& statement);

    std::filesystem::path m_path;
    std::unique_ptr<foundation::SQLiteDatabase> m_db;
    std::mutex m_mutex;
    std::set<std::string> m_readyTables;
};

} // namespace kykit
