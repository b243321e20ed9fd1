#include "Kykit2/services/DBStore.h"

// GCC 12 reports the inactive members of a moved std::variant as "maybe uninitialized" when a
// vector of them grows; the warning is a known false positive of that compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <chrono>
#include <sqlite3.h>
#include <system_error>

#include "platform/foundation/SQLiteColumn.h"

namespace kykit {

namespace {

constexpr const char* kErrorDomain = "Database";

foundation::NSError error(std::string message, long code = 1)
{
    return foundation::NSError::withDescription(kErrorDomain, code, std::move(message));
}

foundation::NSError sqliteError(sqlite3* db, const std::string& what)
{
    return error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"), db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM);
}

const char* columnType(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::integer:
    case ColumnKind::boolean:
        return "INTEGER";
    case ColumnKind::real:
    case ColumnKind::date:
        return "REAL";
    case ColumnKind::data:
        return "BLOB";
    case ColumnKind::text:
    case ColumnKind::list:
        return "TEXT";
    }
    return "TEXT";
}

// A predicate value as a bound parameter, in the form the columns store.
std::expected<SQLValue, foundation::NSError> binding(const PredicateValue& value)
{
    if (!value)
        return SQLValue{};
    using Kind = foundation::PropertyList::Kind;
    switch (value->kind()) {
    case Kind::boolean:
        return SQLValue(std::int64_t{*value->boolean() ? 1 : 0});
    case Kind::integer:
        return SQLValue(*value->integer());
    case Kind::real:
        return SQLValue(*value->real());
    case Kind::text:
        return SQLValue(*value->text());
    case Kind::data:
        return SQLValue(*value->data());
    case Kind::date:
        return SQLValue(value->date()->timeIntervalSince1970);
    case Kind::array:
    case Kind::dictionary:
        break;
    }
    return std::unexpected(error("A list or dictionary cannot be compared with a single value"));
}

std::expected<const ColumnDescription*, foundation::NSError> columnFor(const std::string& key, const EntityDescription& entity)
{
    auto index = entity.columnIndex(key);
    if (!index)
        return std::unexpected(error("The entity " + entity.name() + " has no attribute \"" + key + "\""));
    return &entity.columns()[*index];
}

std::expected<void, foundation::NSError> appendComparison(const NSPredicate& predicate, const EntityDescription& entity, SQLFragment& out)
{
    auto column = columnFor(predicate.key(), entity);
    if (!column)
        return std::unexpected(column.error());
    std::string name = quoteIdentifier((*column)->name);
    const auto& value = predicate.value();
    switch (predicate.predicateOperator()) {
    case PredicateOperator::in: {
        auto bound = binding(value);
        if (!bound)
            return std::unexpected(bound.error());
        if ((*column)->kind == ColumnKind::list) {
            out.sql += "EXISTS (SELECT 1 FROM json_each(" + name + ") WHERE json_each.value IS ?)";
        } else if ((*column)->kind == ColumnKind::text && std::holds_alternative<std::string>(*bound)) {
            // A text is searched as the platform does: the value is a part of it.
            out.sql += "instr(" + name + ", ?) > 0";
        } else {
            return std::unexpected(error("IN needs a list or a text under \"" + predicate.key() + "\" and a text to find in a text"));
        }
        out.bindings.push_back(std::move(*bound));
        return {};
    }
    case PredicateOperator::between: {
        auto bounds = value ? value->array() : nullptr;
        if (!bounds || bounds->size() != 2)
            return std::unexpected(error("BETWEEN needs a list of two bounds for \"" + predicate.key() + "\""));
        auto low = binding((*bounds)[0]);
        auto high = binding((*bounds)[1]);
        if (!low || !high)
            return std::unexpected(low ? high.error() : low.error());
        out.sql += name + " BETWEEN ? AND ?";
        out.bindings.push_back(std::move(*low));
        out.bindings.push_back(std::move(*high));
        return {};
    }
    default:
        break;
    }
    auto bound = binding(value);
    if (!bound)
        return std::unexpected(bound.error());
    const char* op = "IS";
    switch (predicate.predicateOperator()) {
    case PredicateOperator::equal:
        op = "IS"; // a null value tests for absence
        break;
    case PredicateOperator::notEqual:
        op = "IS NOT";
        break;
    case PredicateOperator::greaterThan:
        op = ">";
        break;
    case PredicateOperator::greaterThanOrEqual:
        op = ">=";
        break;
    case PredicateOperator::lessThan:
        op = "<";
        break;
    case PredicateOperator::lessThanOrEqual:
        op = "<=";
        break;
    default:
        return std::unexpected(error("Not a comparison operator"));
    }
    out.sql += name + " " + op + " ?";
    out.bindings.push_back(std::move(*bound));
    return {};
}

std::expected<void, foundation::NSError> appendCondition(const NSPredicate& predicate, const EntityDescription& entity, SQLFragment& out)
{
    if (predicate.kind() == NSPredicate::Kind::comparison)
        return appendComparison(predicate, entity, out);
    bool isAnd = predicate.kind() == NSPredicate::Kind::andCompound;
    if (predicate.subpredicates().empty()) {
        out.sql += isAnd ? "1" : "0";
        return {};
    }
    out.sql += "(";
    for (std::size_t i = 0; i < predicate.subpredicates().size(); ++i) {
        if (i)
            out.sql += isAnd ? ") AND (" : ") OR (";
        if (auto result = appendCondition(predicate.subpredicates()[i], entity, out); !result)
            return result;
    }
    out.sql += ")";
    return {};
}

int bind(sqlite3_stmt* statement, int index, const SQLValue& value)
{
    return std::visit(
        [&](const auto& v) -> int {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return sqlite3_bind_null(statement, index);
            else if constexpr (std::is_same_v<V, std::int64_t>)
                return sqlite3_bind_int64(statement, index, v);
            else if constexpr (std::is_same_v<V, double>)
                return sqlite3_bind_double(statement, index, v);
            else if constexpr (std::is_same_v<V, std::string>)
                return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else
                return sqlite3_bind_blob64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT);
        },
        value);
}

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

std::expected<void, foundation::NSError> prepare(sqlite3* db, const SQLFragment& fragment, Statement& statement)
{
    if (sqlite3_prepare_v2(db, fragment.sql.c_str(), static_cast<int>(fragment.sql.size()), &statement.handle, nullptr) != SQLITE_OK)
        return std::unexpected(sqliteError(db, "Could not prepare a statement"));
    for (std::size_t i = 0; i < fragment.bindings.size(); ++i) {
        if (bind(statement.handle, static_cast<int>(i + 1), fragment.bindings[i]) != SQLITE_OK)
            return std::unexpected(sqliteError(db, "Could not bind a value"));
    }
    return {};
}

} // namespace

std::string quoteIdentifier(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::expected<SQLFragment, foundation::NSError> sqlCondition(const NSPredicate& predicate, const EntityDescription& entity)
{
    SQLFragment fragment;
    if (auto result = appendCondition(predicate, entity, fragment); !result)
        return std::unexpected(result.error());
    return fragment;
}

std::expected<SQLFragment, foundation::NSError> sqlSelect(const FetchRequestBase& request, const EntityDescription& entity)
{
    if (request.entityName != entity.name())
        return std::unexpected(error("The request names the entity " + request.entityName + ", not " + entity.name()));
    SQLFragment select;
    select.sql = "SELECT " + quoteIdentifier(EntityDescription::kPrimaryKey);
    if (request.includesPropertyValues) {
        for (const auto& column : entity.columns())
            select.sql += ", " + quoteIdentifier(column.name);
    }
    select.sql += " FROM " + quoteIdentifier(entity.name());
    if (request.predicate) {
        auto condition = sqlCondition(*request.predicate, entity);
        if (!condition)
            return std::unexpected(condition.error());
        select.sql += " WHERE " + condition->sql;
        select.bindings = std::move(condition->bindings);
    }
    select.sql += " ORDER BY ";
    for (const auto& sort : request.sortDescriptors) {
        auto column = columnFor(sort.key, entity);
        if (!column)
            return std::unexpected(column.error());
        select.sql += quoteIdentifier((*column)->name) + (sort.ascending ? " ASC, " : " DESC, ");
    }
    select.sql += quoteIdentifier(EntityDescription::kPrimaryKey) + " ASC";
    if (request.fetchLimit > 0 || request.fetchOffset > 0) {
        select.sql += " LIMIT ? OFFSET ?";
        select.bindings.push_back(request.fetchLimit > 0 ? static_cast<std::int64_t>(request.fetchLimit) : std::int64_t{-1});
        select.bindings.push_back(static_cast<std::int64_t>(request.fetchOffset));
    }
    return select;
}

std::expected<std::shared_ptr<PersistentStore>, foundation::NSError> PersistentStore::open(const std::filesystem::path& path)
{
    auto attempt = [&]() -> std::expected<sqlite3*, foundation::NSError> {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            // Reading the schema finds out whether the file is a database at all.
            rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_OK) {
            auto failure = sqliteError(db, "Could not open the store at " + path.string());
            sqlite3_close(db);
            return std::unexpected(failure);
        }
        return db;
    };
    auto db = attempt();
    if (!db) {
        if ((db.error().code() & 0xff) != SQLITE_NOTADB && (db.error().code() & 0xff) != SQLITE_CORRUPT)
            return std::unexpected(db.error());
        // Keep the unreadable file for whoever wants to look at it, and start afresh.
        auto stamp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        auto aside = path;
        aside += ".unreadable-" + std::to_string(stamp);
        std::error_code ec;
        std::filesystem::rename(path, aside, ec);
        if (ec)
            return std::unexpected(db.error());
        db = attempt();
        if (!db)
            return std::unexpected(db.error());
    }
    return std::shared_ptr<PersistentStore>(new PersistentStore(path, *db));
}

PersistentStore::PersistentStore(std::filesystem::path path, sqlite3* db) : m_path(std::move(path)), m_db(db) {}

PersistentStore::~PersistentStore()
{
    sqlite3_close_v2(m_db);
}

std::expected<void, foundation::NSError> PersistentStore::execute(const SQLFragment& fragment)
{
    Statement statement;
    if (auto prepared = prepare(m_db, fragment, statement); !prepared)
        return prepared;
    int rc;
    while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return std::unexpected(sqliteError(m_db, "Could not run a statement"));
    return {};
}

std::expected<void, foundation::NSError> PersistentStore::ensureTable(const EntityDescription& entity)
{
    if (m_readyTables.contains(entity.name()))
        return {};
    std::string table = quoteIdentifier(entity.name());
    std::string create = "CREATE TABLE IF NOT EXISTS " + table + " (" + quoteIdentifier(EntityDescription::kPrimaryKey) + " INTEGER PRIMARY KEY";
    for (const auto& column : entity.columns())
        create += ", " + quoteIdentifier(column.name) + " " + columnType(column.kind);
    create += ")";
    if (auto result = execute({create, {}}); !result)
        return result;
    // Columns that a newer declaration added are added to an older table.
    std::set<std::string> existing;
    {
        Statement statement;
        if (auto prepared = prepare(m_db, {"SELECT name FROM pragma_table_info(?)", {entity.name()}}, statement); !prepared)
            return prepared;
        while (sqlite3_step(statement.handle) == SQLITE_ROW)
            existing.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, 0)));
    }
    for (const auto& column : entity.columns()) {
        if (existing.contains(column.name))
            continue;
        if (auto result = execute({"ALTER TABLE " + table + " ADD COLUMN " + quoteIdentifier(column.name) + " " + columnType(column.kind), {}}); !result)
            return result;
    }
    m_readyTables.insert(entity.name());
    return {};
}

std::expected<std::vector<PersistentStore::Row>, foundation::NSError> PersistentStore::fetch(const FetchRequestBase& request, const EntityDescription& entity)
{
    auto select = sqlSelect(request, entity);
    if (!select)
        return std::unexpected(select.error());
    std::lock_guard lock(m_mutex);
    if (auto ready = ensureTable(entity); !ready)
        return std::unexpected(ready.error());
    Statement statement;
    if (auto prepared = prepare(m_db, *select, statement); !prepared)
        return std::unexpected(prepared.error());
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
        Row row;
        row.key = sqlite3_column_int64(statement.handle, 0);
        if (request.includesPropertyValues) {
            for (int i = 0; i < static_cast<int>(entity.columns().size()); ++i)
                row.values.push_back(foundation::sqliteColumn<SQLValue>(statement.handle, i + 1));
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return std::unexpected(sqliteError(m_db, "Could not fetch " + entity.name()));
    return rows;
}

std::expected<std::size_t, foundation::NSError> PersistentStore::count(const FetchRequestBase& request, const EntityDescription& entity)
{
    auto select = sqlSelect(request, entity);
    if (!select)
        return std::unexpected(select.error());
    select->sql = "SELECT count(*) FROM (" + select->sql + ")";
    std::lock_guard lock(m_mutex);
    if (auto ready = ensureTable(entity); !ready)
        return std::unexpected(ready.error());
    Statement statement;
    if (auto prepared = prepare(m_db, *select, statement); !prepared)
        return std::unexpected(prepared.error());
    if (sqlite3_step(statement.handle) != SQLITE_ROW)
        return std::unexpected(sqliteError(m_db, "Could not count " + entity.name()));
    return static_cast<std::size_t>(sqlite3_column_int64(statement.handle, 0));
}

std::expected<std::vector<std::int64_t>, foundation::NSError> PersistentStore::save(const std::vector<Change>& changes)
{
    std::lock_guard lock(m_mutex);
    for (const auto& change : changes) {
        if (auto ready = ensureTable(*change.entity); !ready)
            return std::unexpected(ready.error());
    }
    if (auto begun = execute({"BEGIN IMMEDIATE", {}}); !begun)
        return std::unexpected(begun.error());
    std::vector<std::int64_t> inserted;
    auto apply = [&]() -> std::expected<void, foundation::NSError> {
        for (const auto& change : changes) {
            const auto& entity = *change.entity;
            std::string table = quoteIdentifier(entity.name());
            SQLFragment statement;
            switch (change.kind) {
            case Change::Kind::insert: {
                statement.sql = "INSERT INTO " + table + " (";
                std::string marks;
                for (const auto& [index, value] : change.values) {
                    statement.sql += (marks.empty() ? "" : ", ") + quoteIdentifier(entity.columns()[index].name);
                    marks += marks.empty() ? "?" : ", ?";
                    statement.bindings.push_back(value);
                }
                if (marks.empty())
                    statement.sql = "INSERT INTO " + table + " DEFAULT VALUES";
                else
                    statement.sql += ") VALUES (" + marks + ")";
                break;
            }
            case Change::Kind::update: {
                if (change.values.empty())
                    continue;
                statement.sql = "UPDATE " + table + " SET ";
                bool first = true;
                for (const auto& [index, value] : change.values) {
                    statement.sql += (first ? "" : ", ") + quoteIdentifier(entity.columns()[index].name) + " = ?";
                    statement.bindings.push_back(value);
                    first = false;
                }
                statement.sql += " WHERE " + quoteIdentifier(EntityDescription::kPrimaryKey) + " = ?";
                statement.bindings.push_back(change.key);
                break;
            }
            case Change::Kind::remove:
                statement.sql = "DELETE FROM " + table + " WHERE " + quoteIdentifier(EntityDescription::kPrimaryKey) + " = ?";
                statement.bindings.push_back(change.key);
                break;
            }
            if (auto result = execute(statement); !result)
                return result;
            if (change.kind == Change::Kind::insert)
                inserted.push_back(sqlite3_last_insert_rowid(m_db));
        }
        return execute({"COMMIT", {}});
    };
    if (auto result = apply(); !result) {
        execute({"ROLLBACK", {}});
        return std::unexpected(result.error());
    }
    return inserted;
}

} // namespace kykit
