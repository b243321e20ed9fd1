/*
 * Turns fetch requests and predicates into SQLite statements and runs them on one database under
 * the store's mutex. sqlSelect builds the query, with sqlCondition, appendCondition and
 * appendComparison producing the WHERE clause. fetch and count run that query after ensureTable
 * has created or extended the entity's table. save writes a batch of inserts, updates and deletes
 * in one write transaction and returns the new keys. Values are passed as bound parameters, and
 * table and column names go in as quoted identifiers.
 */
#include "Kykit2/services/DBStore.h"

// GCC 12 reports the inactive members of a moved std::variant as "maybe uninitialized" when a
// vector of them grows; the warning is a known false positive of that compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Kykit2/services/Logging.h"
#include "platform/foundation/SQLiteDatabase.h"

namespace kykit {

namespace {

constexpr const char* kErrorDomain = "Database";

// Every error made here has the "Database" domain and, unless a code is given, the code 1.
foundation::NSError error(std::string message, long code = 1)
{
    return foundation::NSError::withDescription(kErrorDomain, code, std::move(message));
}

const char* columnType(ColumnKind kind)
{
    // Booleans are stored as INTEGER 0/1, dates as REAL seconds since 1970, and lists as TEXT
    // holding a JSON array.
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
    // An empty value binds as NULL.
    if (!value)
        return SQLValue{};
    using Kind = foundation::PropertyList::Kind;
    switch (value->kind()) {
    case Kind::boolean:
        // A Boolean binds as 1 or 0, the same form the boolean column stores.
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
        // A date binds as its real seconds since 1970, so comparisons line up with date columns.
        return SQLValue(value->date()->timeIntervalSince1970);
    case Kind::array:
    case Kind::dictionary:
        break;
    }
    // BETWEEN reads its array itself and never reaches here with one.
    return std::unexpected(error("A list or dictionary cannot be compared with a single value"));
}

std::expected<const ColumnDescription*, foundation::NSError> columnFor(const std::string& key, const EntityDescription& entity)
{
    // The key must name a declared column exactly. Z_PK is not a declared column, so a predicate
    // or sort on it fails here.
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
            // This matches when any element of the stored JSON array IS the bound value. For
            // example, tags ["a","b"] with the value "a" gives one json_each row, so EXISTS is
            // true.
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
        // The value must be an array of exactly two bounds, and each is bound on its own.
        auto bounds = value ? value->array() : nullptr;
        if (!bounds || bounds->size() != 2)
            return std::unexpected(error("BETWEEN needs a list of two bounds for \"" + predicate.key() + "\""));
        auto low = binding((*bounds)[0]);
        auto high = binding((*bounds)[1]);
        if (!low || !high)
            return std::unexpected(low ? high.error() : low.error());
        // SQLite's BETWEEN includes both ends, so 1 and 3 match 1, 2 and 3.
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
    // IS and IS NOT compare NULL as an ordinary value, so `col IS NOT 'x'` also keeps rows whose
    // column is NULL, where != would drop them.
    const char* op = "IS";
    switch (predicate.predicateOperator()) {
    case PredicateOperator::equal:
        op = "IS"; // a null value tests for absence
        break;
    case PredicateOperator::notEqual:
        op = "IS NOT";
        break;
    // With a NULL value, these ordering tests give NULL for every row, so nothing matches.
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
    // Any compound that is not AND joins its parts with OR.
    bool isAnd = predicate.kind() == NSPredicate::Kind::andCompound;
    if (predicate.subpredicates().empty()) {
        // An empty AND is true ("1") and an empty OR is false ("0"), the identity of each.
        out.sql += isAnd ? "1" : "0";
        return {};
    }
    // Each part is wrapped in its own parentheses. For example, AND(a == 1, b == 2) gives ("a" IS
    // ?) AND ("b" IS ?), with the bindings [1, 2] in the same order as the marks.
    out.sql += "(";
    for (std::size_t i = 0; i < predicate.subpredicates().size(); ++i) {
        if (i)
            out.sql += isAnd ? ") AND (" : ") OR (";
        // On a failure the half-built fragment is left behind; sqlCondition discards it.
        if (auto result = appendCondition(predicate.subpredicates()[i], entity, out); !result)
            return result;
    }
    out.sql += ")";
    return {};
}

// Prepares a fragment and binds its values, in order.
std::expected<foundation::SQLiteStatement, foundation::NSError> prepare(foundation::SQLiteDatabase& db, const SQLFragment& fragment)
{
    auto statement = db.prepare(fragment.sql);
    if (!statement)
        return statement;
    // Bindings fill the ? marks in order, so their count and order must match the SQL text.
    if (auto bound = statement->bindAll(fragment.bindings); !bound)
        return std::unexpected(bound.error());
    return statement;
}

} // namespace

std::string quoteIdentifier(std::string_view name)
{
    // Embedded double quotes are doubled, so my"col becomes "my""col".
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
    // A request for one entity cannot be run against another entity's description.
    if (request.entityName != entity.name())
        return std::unexpected(error("The request names the entity " + request.entityName + ", not " + entity.name()));
    SQLFragment select;
    // Z_PK is always selected first, so fetch reads the key from column 0 and member values from 1
    // onwards.
    select.sql = "SELECT " + quoteIdentifier(EntityDescription::kPrimaryKey);
    // Without property values only keys are selected, and the rows come back with empty values.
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
    // The order always ends on Z_PK ascending, which breaks ties and keeps LIMIT/OFFSET pages
    // stable. For example, a title sort gives ORDER BY "title" ASC, "Z_PK" ASC.
    select.sql += " ORDER BY ";
    for (const auto& sort : request.sortDescriptors) {
        auto column = columnFor(sort.key, entity);
        if (!column)
            return std::unexpected(column.error());
        select.sql += quoteIdentifier((*column)->name) + (sort.ascending ? " ASC, " : " DESC, ");
    }
    select.sql += quoteIdentifier(EntityDescription::kPrimaryKey) + " ASC";
    // SQLite accepts OFFSET only after LIMIT, and LIMIT -1 means no limit. A request with limit 0
    // and offset 20 therefore binds LIMIT -1 OFFSET 20.
    if (request.fetchLimit > 0 || request.fetchOffset > 0) {
        select.sql += " LIMIT ? OFFSET ?";
        select.bindings.push_back(request.fetchLimit > 0 ? static_cast<std::int64_t>(request.fetchLimit) : std::int64_t{-1});
        select.bindings.push_back(static_cast<std::int64_t>(request.fetchOffset));
    }
    return select;
}

std::expected<std::shared_ptr<PersistentStore>, foundation::NSError> PersistentStore::open(const std::filesystem::path& path)
{
    auto opened = foundation::SQLiteDatabase::open(path);
    if (!opened)
        return std::unexpected(opened.error());
    // A setAside report from opening is logged, and the store still opens.
    if (opened->setAside)
        logError(opened->setAside->message(), Logs::database());
    return std::shared_ptr<PersistentStore>(new PersistentStore(path, std::move(opened->database)));
}

PersistentStore::PersistentStore(std::filesystem::path path, std::unique_ptr<foundation::SQLiteDatabase> db)
    : m_path(std::move(path)), m_db(std::move(db))
{
}

PersistentStore::~PersistentStore() = default;

std::expected<void, foundation::NSError> PersistentStore::execute(const SQLFragment& fragment)
{
    // execute takes no lock of its own; its callers in this file hold m_mutex.
    auto statement = prepare(*m_db, fragment);
    if (!statement)
        return std::unexpected(statement.error());
    return statement->run();
}

std::expected<void, foundation::NSError> PersistentStore::ensureTable(const EntityDescription& entity)
{
    // m_readyTables lets each entity's schema be checked once per store. It relies on the caller's
    // lock.
    if (m_readyTables.contains(entity.name()))
        return {};
    std::string table = quoteIdentifier(entity.name());
    // An INTEGER PRIMARY KEY column is SQLite's rowid, so lastInsertRowID gives the new object's
    // key. IF NOT EXISTS keeps an existing table and its rows.
    std::string create = "CREATE TABLE IF NOT EXISTS " + table + " (" + quoteIdentifier(EntityDescription::kPrimaryKey) + " INTEGER PRIMARY KEY";
    for (const auto& column : entity.columns())
        create += ", " + quoteIdentifier(column.name) + " " + columnType(column.kind);
    create += ")";
    if (auto result = execute({create, {}}); !result)
        return result;
    // Columns that a newer declaration added are added to an older table.
    std::set<std::string> existing;
    {
        auto statement = prepare(*m_db, {"SELECT name FROM pragma_table_info(?)", {entity.name()}});
        if (!statement)
            return std::unexpected(statement.error());
        auto read = statement->forEachRow([&](const foundation::SQLiteStatement& row) { existing.insert(row.text(0)); });
        if (!read)
            return read;
    }
    // Missing columns are only ever added, never dropped or retyped, and existing rows read NULL
    // in them.
    for (const auto& column : entity.columns()) {
        if (existing.contains(column.name))
            continue;
        if (auto result = execute({"ALTER TABLE " + table + " ADD COLUMN " + quoteIdentifier(column.name) + " " + columnType(column.kind), {}}); !result)
            return result;
    }
    // A table is marked ready only after every step succeeded, so a failure is retried on the next
    // call.
    m_readyTables.insert(entity.name());
    return {};
}

std::expected<std::vector<PersistentStore::Row>, foundation::NSError> PersistentStore::fetch(const FetchRequestBase& request, const EntityDescription& entity)
{
    // The SQL is built before taking the lock, since building it does not touch the database.
    auto select = sqlSelect(request, entity);
    if (!select)
        return std::unexpected(select.error());
    std::lock_guard lock(m_mutex);
    if (auto ready = ensureTable(entity); !ready)
        return std::unexpected(ready.error());
    auto statement = prepare(*m_db, *select);
    if (!statement)
        return std::unexpected(statement.error());
    std::vector<Row> rows;
    auto read = statement->forEachRow([&](const foundation::SQLiteStatement& current) {
        Row row;
        row.key = current.integer(0);
        if (request.includesPropertyValues) {
            // Each row holds exactly one value per declared column, in declaration order, ready
            // for EntityDescription::assign.
            for (int i = 0; i < static_cast<int>(entity.columns().size()); ++i)
                row.values.push_back(current.value(i + 1));
        }
        rows.push_back(std::move(row));
    });
    if (!read)
        return std::unexpected(read.error());
    return rows;
}

std::expected<std::size_t, foundation::NSError> PersistentStore::count(const FetchRequestBase& request, const EntityDescription& entity)
{
    auto select = sqlSelect(request, entity);
    if (!select)
        return std::unexpected(select.error());
    // The full select is wrapped so the predicate, limit and offset all apply. With limit 10 and
    // offset 5 over 12 matching rows, the count is 7.
    select->sql = "SELECT count(*) FROM (" + select->sql + ")";
    std::lock_guard lock(m_mutex);
    if (auto ready = ensureTable(entity); !ready)
        return std::unexpected(ready.error());
    auto statement = prepare(*m_db, *select);
    if (!statement)
        return std::unexpected(statement.error());
    std::size_t count = 0;
    if (auto read = statement->forEachRow([&](const foundation::SQLiteStatement& row) { count = static_cast<std::size_t>(row.integer(0)); }); !read)
        return std::unexpected(read.error());
    return count;
}

std::expected<std::vector<std::int64_t>, foundation::NSError> PersistentStore::save(const std::vector<Change>& changes)
{
    // Every table the batch touches is made ready before the write transaction begins.
    std::lock_guard lock(m_mutex);
    for (const auto& change : changes) {
        if (auto ready = ensureTable(*change.entity); !ready)
            return std::unexpected(ready.error());
    }
    // An error returned from this work fails the whole transaction with that error.
    return m_db->writeTransaction([&]() -> std::expected<std::vector<std::int64_t>, foundation::NSError> {
        std::vector<std::int64_t> inserted;
        for (const auto& change : changes) {
            const auto& entity = *change.entity;
            std::string table = quoteIdentifier(entity.name());
            SQLFragment statement;
            switch (change.kind) {
            case Change::Kind::insert: {
                statement.sql = "INSERT INTO " + table + " (";
                std::string marks;
                // Columns follow the order of the change's column indexes. Each index selects
                // entity.columns()[index], and its value is bound at the same position.
                for (const auto& [index, value] : change.values) {
                    statement.sql += (marks.empty() ? "" : ", ") + quoteIdentifier(entity.columns()[index].name);
                    marks += marks.empty() ? "?" : ", ?";
                    statement.bindings.push_back(value);
                }
                // An insert with no values still makes a row: it gets a new Z_PK and NULL in every
                // column.
                if (marks.empty())
                    statement.sql = "INSERT INTO " + table + " DEFAULT VALUES";
                else
                    statement.sql += ") VALUES (" + marks + ")";
                break;
            }
            case Change::Kind::update: {
                // An update with no changed columns writes nothing and is skipped.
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
                // The key is bound last, matching the WHERE mark that comes after every SET mark.
                statement.bindings.push_back(change.key);
                break;
            }
            case Change::Kind::remove:
                // Deleting a key that no longer exists removes nothing and is not an error.
                statement.sql = "DELETE FROM " + table + " WHERE " + quoteIdentifier(EntityDescription::kPrimaryKey) + " = ?";
                statement.bindings.push_back(change.key);
                break;
            }
            if (auto result = execute(statement); !result)
                return std::unexpected(result.error());
            // Keys are returned only for inserts, in batch order. For [insert A, update B, insert
            // C] the result is [key of A, key of C], so the caller must match keys to inserts by
            // position.
            if (change.kind == Change::Kind::insert)
                inserted.push_back(m_db->lastInsertRowID());
        }
        return inserted;
    });
}

} // namespace kykit
