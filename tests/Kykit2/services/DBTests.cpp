/*
 * Exercises the DB service, an object store over SQLite, through two entities whose descriptions
 * map members to columns. Each fixture test seeds five books into a store named after the test,
 * then fetches through predicates, sort descriptors, limits and offsets. Further tests cover
 * contexts as units of work, merging into the view context, and refusal of keys that are not
 * columns, plus store files that fail to load and saves from two threads. A second raw SQLite
 * connection is used to inspect the stored data or to make deletes fail.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

#include "Kykit2/services/DB.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using namespace kykit;

namespace testdb {

// year is optional so that a book can have no year, and tags is a list so that membership can test
// for a whole element.
struct Book {
    std::string id;
    std::string title;
    std::optional<std::int64_t> year;
    double rating = 0;
    std::vector<std::string> tags;

    static const EntityDescription& entity()
    {
        // The static local builds the description once, and each call returns a reference to that
        // one object.
        static const auto description = EntityDescription::make<Book>("Book",
            {column("id", &Book::id), column("title", &Book::title), column("year", &Book::year), column("rating", &Book::rating),
                column("tags", &Book::tags)});
        return description;
    }
};

struct Attachment {
    std::string id;
    // An optional value separates an absent value (null) from present but empty bytes.
    std::optional<foundation::Data> bytes;

    static const EntityDescription& entity()
    {
        static const auto description = EntityDescription::make<Attachment>("Attachment",
            {column("id", &Attachment::id), column("bytes", &Attachment::bytes)});
        return description;
    }
};

} // namespace testdb

using testdb::Attachment;
using testdb::Book;
// Fails the build if Book does not satisfy the KyModel concept.
static_assert(KyModel<Book>);

namespace {

// Each key path pairs a column name with a member pointer, letting predicates be built with typed
// values.
const auto kId = keyPath("id", &Book::id);
const auto kTitle = keyPath("title", &Book::title);
const auto kYear = keyPath("year", &Book::year);
const auto kRating = keyPath("rating", &Book::rating);
const auto kTags = keyPath("tags", &Book::tags);
const auto kAttachmentId = keyPath("id", &Attachment::id);
const auto kBytes = keyPath("bytes", &Attachment::bytes);

std::string modelName()
{
    // A per-test name gives each test its own store file.
    return std::string("Test_") + testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::vector<std::string> ids(const std::vector<std::shared_ptr<Book>>& books)
{
    std::vector<std::string> out;
    for (const auto& book : books)
        out.push_back(book->id);
    return out;
}

// A second connection to the store, as another program (or a fault) would touch it.
void runSQL(const std::filesystem::path& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    // sqlite3_exec allocates the error text, which must be freed with sqlite3_free. A null message
    // prints as empty.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

class DBTests : public testing::Test {
protected:
    void SetUp() override
    {
        // The second argument is false here and true in the cloud container test.
        db = std::make_unique<DB>(modelName(), false);
        auto context = db->viewContext();
        context->insert(Book{"a", "Dune", 1965, 4.5, {"sf", "classic"}});
        context->insert(Book{"b", "Emma", 1815, 4.0, {"classic"}});
        context->insert(Book{"c", "Neuromancer", 1984, 4.2, {"sf", "cyberpunk"}});
        // "d" has no year and a rating of 0, which the absence and ordering cases rely on. "e" has
        // a title made of SQL text to show that values are bound.
        context->insert(Book{"d", "Untitled draft", std::nullopt, 0, {}});
        context->insert(Book{"e", "Robert'); DROP TABLE \"Book\";--", 2001, 3.0, {"odd"}});
        ASSERT_TRUE(context->save());
    }
    // The default sort by id ascending makes results comparable as fixed lists. Every call fetches
    // through the background context type.
    std::vector<std::string> fetchIds(std::optional<NSPredicate> predicate, std::vector<NSSortDescriptor> sort = {NSSortDescriptor{"id", true}},
        std::optional<std::size_t> limit = std::nullopt, std::size_t offset = 0)
    {
        return ids(db->fetch(fetchRequest<Book>(std::move(predicate), sort, limit, offset), DB::ContextType::background()));
    }
    std::unique_ptr<DB> db;
};

} // namespace

TEST_F(DBTests, PredicatesRoundTripThroughTheStore)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(fetchIds(kTitle == "Emma"), V{"b"});
    EXPECT_EQ(fetchIds(kTitle != "Emma"), (V{"a", "c", "d", "e"}));
    // A missing year never satisfies a comparison, so "d" is left out of > and >=. Its rating of 0
    // does satisfy < 4.2.
    EXPECT_EQ(fetchIds(kYear > 1965), (V{"c", "e"}));
    EXPECT_EQ(fetchIds(kYear >= 1965), (V{"a", "c", "e"}));
    EXPECT_EQ(fetchIds(kRating < 4.2), (V{"b", "d", "e"}));
    EXPECT_EQ(fetchIds(kRating <= 4.2), (V{"b", "c", "d", "e"}));
    EXPECT_EQ(fetchIds(between(kYear, 1900, 1990)), (V{"a", "c"}));
    // Membership: an element of a list, a part of a text.
    EXPECT_EQ(fetchIds(membership("sf", kTags)), (V{"a", "c"}));
    // On a list, membership needs a whole element, so "class" does not match "classic". On text it
    // matches a part, so "man" finds "Neuromancer".
    EXPECT_EQ(fetchIds(membership("class", kTags)), V{});
    EXPECT_EQ(fetchIds(membership("man", kTitle)), V{"c"});
    // A missing value tests for absence.
    EXPECT_EQ(fetchIds(kYear == std::nullopt), V{"d"});
    EXPECT_EQ(fetchIds(kYear != std::nullopt), (V{"a", "b", "c", "e"}));
    EXPECT_EQ(fetchIds(*NSPredicate::make("year", PredicateOperator::equal, std::nullopt)), V{"d"});
    // Compounds.
    EXPECT_EQ(fetchIds(membership("sf", kTags) && kYear < 1970), V{"a"});
    // A vector on the right of || is joined as further alternatives.
    EXPECT_EQ(fetchIds(kTitle == "Emma" || std::vector<NSPredicate>{kYear == std::nullopt, kId == "e"}), (V{"b", "d", "e"}));
    EXPECT_EQ(fetchIds((kId == "a" || kId == "b") && kRating > 4.1), V{"a"});
    // An empty AND matches every row, and an empty OR matches none.
    EXPECT_EQ(fetchIds(NSPredicate::andPredicate({})), (V{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(fetchIds(NSPredicate::orPredicate({})), V{});
}

TEST_F(DBTests, SortLimitAndOffset)
{
    using V = std::vector<std::string>;
    // Descending by year puts a missing year last: e 2001, c 1984, a 1965, b 1815, then d. A limit
    // of 2 at offset 2 gives a and b.
    auto byYear = std::vector<NSSortDescriptor>{NSSortDescriptor::make(kYear, SortDescriptorOrdering::descending)};
    EXPECT_EQ(fetchIds(std::nullopt, byYear), (V{"e", "c", "a", "b", "d"}));
    EXPECT_EQ(fetchIds(std::nullopt, byYear, 2), (V{"e", "c"}));
    EXPECT_EQ(fetchIds(std::nullopt, byYear, 2, 2), (V{"a", "b"}));
    EXPECT_EQ(fetchIds(std::nullopt, byYear, std::nullopt, 4), V{"d"});
    EXPECT_EQ(fetchIds(membership("sf", kTags), {NSSortDescriptor{"rating", true}}), (V{"c", "a"}));
    auto sorted = fetchRequestSortedBy(kTitle, true);
    // Ascending title order is Dune, Emma, Neuromancer, the "Robert" title, then Untitled: a, b,
    // c, e, d.
    EXPECT_EQ(ids(db->fetch(sorted, DB::ContextType::main())), (V{"a", "b", "c", "e", "d"}));
    // The count honours the limit: four books have a year, but the limit is 3.
    EXPECT_EQ(db->count(fetchRequest<Book>(kYear != std::nullopt, std::vector<NSSortDescriptor>{}, 3, 0), DB::ContextType::main()), 3u);
    EXPECT_EQ(db->countOf<Book>(DB::ContextType::background()), 5u);
}

TEST_F(DBTests, NoKeyOrValueChangesTheSQL)
{
    auto capture = testing_support::LogCapture::install();
    // Values are bound: a text full of SQL is only a text.
    EXPECT_EQ(fetchIds(kTitle == "x' OR '1'='1"), std::vector<std::string>{});
    EXPECT_EQ(fetchIds(kTitle == "Robert'); DROP TABLE \"Book\";--"), std::vector<std::string>{"e"});
    EXPECT_EQ(fetchIds(membership("\"Book\"", kTitle)), std::vector<std::string>{"e"});
    EXPECT_TRUE(capture->records().empty());
    // Keys must be columns of the entity; anything else fails the fetch, which is logged.
    for (const char* key : {"title\" OR 1=1 --", "Z_PK", "nonexistent", "title ", "1"}) {
        SCOPED_TRACE(key);
        capture->clear();
        EXPECT_TRUE(fetchIds(*NSPredicate::make(key, PredicateOperator::equal, foundation::PropertyList("Emma"))).empty());
        EXPECT_TRUE(fetchIds(std::nullopt, {NSSortDescriptor{key, true}}).empty());
        EXPECT_EQ(capture->records().size(), 2u);
    }
    capture->uninstall();
    // The count is still 5, so none of the key texts altered the table.
    EXPECT_EQ(db->countOf<Book>(DB::ContextType::main()), 5u);
    // The SQL that runs names the key as a quoted column and carries the value as a parameter.
    auto select = sqlSelect(fetchRequest<Book>(kTitle == "Emma", std::vector<NSSortDescriptor>{}, 1, 0), Book::entity());
    ASSERT_TRUE(select);
    EXPECT_EQ(select->sql.find("Emma"), std::string::npos);
    // Equality is written with IS, so a bound null compares equal to a stored null, matching the
    // absence cases above.
    EXPECT_NE(select->sql.find("\"title\" IS ?"), std::string::npos);
}

TEST_F(DBTests, ValuesThatAComparisonCannotTakeFailTheFetch)
{
    auto capture = testing_support::LogCapture::install();
    // Each of these three values fails its comparison's type rule and logs one record: a single
    // value for between, a list compared with text, and a number as a member of a non-list column.
    EXPECT_TRUE(fetchIds(*NSPredicate::make("year", PredicateOperator::between, foundation::PropertyList(1900))).empty());
    EXPECT_TRUE(fetchIds(kTitle == std::vector<std::string>{"Emma"}).empty());
    EXPECT_TRUE(fetchIds(membership(3, kYear)).empty());
    EXPECT_EQ(capture->records().size(), 3u);
    capture->uninstall();
}

TEST_F(DBTests, ContextIsAUnitOfWork)
{
    auto context = db->backgroundContext();
    // Within one context, a second fetch of the same row returns the same object, which is why the
    // pointers compare equal.
    auto first = context->fetchFirst(fetchRequestWhere(kId, "b"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first, context->fetchFirst(fetchRequestWhere(kId, "b")));
    EXPECT_FALSE(context->hasChanges());
    first->title = "Emma (revised)";
    EXPECT_TRUE(context->hasChanges());
    // Rollback restores the unsaved title. The rating change that follows is then saved alone.
    context->rollback();
    EXPECT_EQ(first->title, "Emma");
    first->rating = 5;
    ASSERT_TRUE(context->save());
    EXPECT_FALSE(context->hasChanges());
    auto other = db->backgroundContext();
    EXPECT_NE(other, context);
    auto reread = other->fetchFirst(fetchRequestWhere(kId, "b"));
    EXPECT_EQ(reread->rating, 5);
    EXPECT_EQ(reread->title, "Emma");
    other->deleteObject(reread);
    // The deleted object disappears from this context's fetches before any save. saveIfChanged
    // then removes it from the store, leaving 4.
    EXPECT_FALSE(other->fetchFirst(fetchRequestWhere(kId, "b")));
    other->saveIfChanged();
    EXPECT_EQ(db->countOf<Book>(DB::ContextType::background()), 4u);
}

TEST_F(DBTests, FetchFirstSetsTheLimitOnlyThroughTheService)
{
    auto request = fetchRequestSortedBy(kYear, true);
    // A context's fetchFirst leaves the caller's request untouched. The DB-level fetchFirst writes
    // a limit of 1 into that same request object.
    auto plain = db->viewContext()->fetchFirst(request);
    EXPECT_EQ(request.fetchLimit, 0u);
    auto first = db->fetchFirst(request, DB::ContextType::main());
    EXPECT_EQ(request.fetchLimit, 1u);
    EXPECT_EQ(first, plain);
    // Ascending by year puts the missing year first, so "d" comes first.
    EXPECT_EQ(first->id, "d"); // no year sorts first
}

TEST_F(DBTests, DeleteAllRemovesEverythingAndRollsBackAFailedSave)
{
    auto path = db->container()->persistentStoreDescriptions().front().path;
    // The trigger is added through a separate connection, so every delete from the Book table
    // fails until it is dropped.
    runSQL(path, "CREATE TRIGGER refuse BEFORE DELETE ON \"Book\" BEGIN SELECT RAISE(ABORT, 'deletion refused'); END;");
    auto capture = testing_support::LogCapture::install();
    auto context = db->backgroundContext();
    // The failed save is logged once and its deletions are rolled back. The context is left with
    // no pending changes.
    db->deleteAll<Book>(DB::ContextType::newContext(context));
    EXPECT_EQ(capture->records().size(), 1u);
    capture->uninstall();
    // The deletions were taken back: a later save, once it could succeed, deletes nothing.
    EXPECT_FALSE(context->hasChanges());
    runSQL(path, "DROP TRIGGER refuse;");
    context->insert(Book{"f", "Persuasion", 1817, 4.1, {}});
    ASSERT_TRUE(context->save());
    // The later insert is the only change, so the store holds 5 + 1 = 6 books.
    EXPECT_EQ(db->countOf<Book>(DB::ContextType::background()), 6u);

    db->deleteAll<Book>(DB::ContextType::background());
    EXPECT_EQ(db->countOf<Book>(DB::ContextType::background()), 0u);
    // Nothing to delete: the save of an unchanged context succeeds.
    capture = testing_support::LogCapture::install();
    // An empty table leaves the context unchanged, so the save succeeds and nothing is logged.
    db->deleteAll<Book>(DB::ContextType::main());
    EXPECT_TRUE(capture->records().empty());
    capture->uninstall();
}

TEST_F(DBTests, ViewContextMergesOtherSavesKeepingItsOwnChanges)
{
    foundation::ManualRunLoop loop;
    auto view = db->viewContext();
    auto book = view->fetchFirst(fetchRequestWhere(kId, "a"));
    auto gone = view->fetchFirst(fetchRequestWhere(kId, "d"));
    book->title = "Dune (local)";

    auto background = db->backgroundContext();
    auto theirs = background->fetchFirst(fetchRequestWhere(kId, "a"));
    theirs->title = "Dune (theirs)";
    theirs->rating = 1.0;
    background->deleteObject(background->fetchFirst(fetchRequestWhere(kId, "d")));
    ASSERT_TRUE(background->save());
    // The background save reaches the view context only when the main queue runs, so the old
    // rating is still visible here.
    EXPECT_EQ(book->rating, 4.5); // merged on the main queue, not before
    loop.runUntilIdle();
    EXPECT_EQ(book->rating, 1.0);
    // The merge takes the other context's rating but keeps this context's own unsaved title. The
    // row the other context deleted is unregistered here.
    EXPECT_EQ(book->title, "Dune (local)");
    EXPECT_FALSE(view->isRegistered(gone.get()));
    ASSERT_TRUE(view->save());
    auto stored = db->backgroundContext()->fetchFirst(fetchRequestWhere(kId, "a"));
    // Saving the view writes the local title together with the merged rating.
    EXPECT_EQ(stored->title, "Dune (local)");
    EXPECT_EQ(stored->rating, 1.0);
}

TEST_F(DBTests, ContainersAndContexts)
{
    auto container = db->container();
    // The container is kept between calls until reloadContainer replaces it. The reloaded
    // container reads the same file, so the count is still 5.
    EXPECT_EQ(container, db->container());
    EXPECT_EQ(container->name(), modelName());
    EXPECT_EQ(container->persistentStoreDescriptions().front().path.filename(), modelName() + ".sqlite");
    EXPECT_TRUE(db->viewContext()->automaticallyMergesChangesFromParent());
    // Each background request creates a new context, while the main type always maps to the view
    // context.
    EXPECT_NE(db->context(DB::ContextType::background()), db->context(DB::ContextType::background()));
    EXPECT_EQ(db->context(DB::ContextType::main()), db->viewContext());
    db->reloadContainer();
    EXPECT_NE(db->container(), container);
    EXPECT_EQ(db->countOf<Book>(DB::ContextType::main()), 5u);
    // The plain request names the entity after the type.
    EXPECT_EQ(fetchRequest<Book>().entityName, "Book");
    EXPECT_EQ(fetchRequestWithoutValues<Book>().includesPropertyValues, false);
}

TEST(DBContainerTests, CloudContainerRecordsItsOptionsAndStoresLocally)
{
    DB cloud("Test_Cloud", true);
    auto container = cloud.cloudKitContainer();
    const auto& options = container->persistentStoreDescriptions().front().options;
    // The cloud store has exactly two options, both true, and still keeps its file on local disk.
    EXPECT_EQ(options.at(NSPersistentHistoryTrackingKey), foundation::PropertyList(true));
    EXPECT_EQ(options.at(NSPersistentStoreRemoteChangeNotificationPostOptionKey), foundation::PropertyList(true));
    EXPECT_EQ(options.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(container->persistentStoreDescriptions().front().path));
    cloud.viewContext()->insert(Book{"z", "Cloud", std::nullopt, 0, {}});
    EXPECT_TRUE(cloud.viewContext()->save());
}

TEST(DBContainerTests, UnreadableStoreIsMovedAsideNotLost)
{
    auto folder = PersistentContainer::storeFolder();
    std::filesystem::create_directories(folder);
    // 4096 'x' bytes are not a SQLite database, so opening this store fails.
    const std::string garbage(4096, 'x');
    testing_support::writeFile(folder / "Test_Garbage.sqlite", garbage);
    auto capture = testing_support::LogCapture::install();
    DB db("Test_Garbage", false);
    // The unreadable file is renamed with a "corrupt-" suffix and the store starts empty, with no
    // books.
    EXPECT_EQ(db.countOf<Book>(DB::ContextType::main()), 0u);
    capture->uninstall();
    std::vector<std::filesystem::path> asides;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("Test_Garbage.sqlite.corrupt-"))
            asides.push_back(entry.path());
    }
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_EQ(testing_support::readFile(asides[0]), garbage);
    // Said once, on the data stack's own category.
    auto records = capture->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "Database");
    // The message names the exact path the file was moved to.
    EXPECT_NE(records[0].message.find("moved it aside to " + asides[0].string()), std::string::npos) << records[0].message;
}

TEST(DBContainerTests, AnEmptyBlobStaysAnEmptyBlobNotNull)
{
    DB db(modelName(), false);
    auto context = db.viewContext();
    context->insert(Attachment{"empty", foundation::Data{}});
    context->insert(Attachment{"none", std::nullopt});
    context->insert(Attachment{"bytes", foundation::Data{1, 2}});
    ASSERT_TRUE(context->save());

    // Read back by SQLite itself: the empty value is stored as a blob.
    auto path = db.container()->persistentStoreDescriptions().front().path;
    std::map<std::string, std::string> types;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // typeof reports SQLite's own storage class for each row, independent of the DB service's
    // mapping.
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT id, typeof(bytes) FROM Attachment", -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW)
        types[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    // Empty bytes are stored as a blob and absent bytes as null.
    EXPECT_EQ(types, (std::map<std::string, std::string>{{"bytes", "blob"}, {"empty", "blob"}, {"none", "null"}}));

    // Through a fresh context, and as a compared value: empty is not absent.
    auto other = db.backgroundContext();
    auto empty = other->fetchFirst(fetchRequestWhere(kAttachmentId, "empty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes, std::optional<foundation::Data>(foundation::Data{}));
    // Comparing with empty data matches only the empty blob, not the null row.
    auto matches = other->fetch(fetchRequest<Attachment>(kBytes == foundation::Data{}, std::vector<NSSortDescriptor>{}, std::nullopt, 0));
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->size(), 1u);
    EXPECT_EQ(matches->front()->id, "empty");
}

TEST(DBContainerDeathTests, ModelNameIsNeverAPath)
{
    EXPECT_TRUE(PersistentContainer::isValidModelName("Model"));
    // Empty names, "." and "..", and any name containing a slash are rejected, so a model name can
    // never leave the store folder.
    for (const char* name : {"", ".", "..", "../escape", "a/b", "/abs"})
        EXPECT_FALSE(PersistentContainer::isValidModelName(name)) << name;
    // Using an invalid name ends the process with a message containing "plain name".
    EXPECT_DEATH(DB("../escape", false).container(), "plain name");
}

TEST(DBContainerDeathTests, StoresThatCannotLoadStopWithThePrintedError)
{
    // A folder where the store file belongs: SQLite cannot open it, and it is not set aside.
    std::filesystem::create_directories(PersistentContainer::storeFolder() / "Test_Blocked.sqlite");
    // The death message gives the error's domain and code, then the path that could not be opened.
    EXPECT_DEATH(DB("Test_Blocked", false).container(),
        "Unable to load persistent stores: Error Domain=[^ ]+ Code=[0-9]+ \"Could not open the database at .*Test_Blocked\\.sqlite");
}

TEST_F(DBTests, ContextsOnSeveralThreadsLoseNoSave)
{
    auto first = db->backgroundContext();
    auto second = db->backgroundContext();
    // Both take in each other's saves, which must not make two saving contexts wait on each other.
    first->setAutomaticallyMergesChangesFromParent(true);
    second->setAutomaticallyMergesChangesFromParent(true);
    // In each round a context inserts a book, saves, then changes the rating and saves again, all
    // inside performAndWait. That makes 80 new books with rating 1 added to the 5 seeded books,
    // none of which has rating 1.
    auto work = [](std::shared_ptr<ManagedObjectContext> context, std::string prefix) {
        for (int i = 0; i < 40; ++i) {
            context->performAndWait([&] {
                context->insert(Book{prefix + std::to_string(i), "t", i, 0, {}});
                EXPECT_TRUE(context->save());
                auto mine = context->fetch(fetchRequestWhere(kId, prefix + std::to_string(i)));
                ASSERT_TRUE(mine);
                mine->front()->rating = 1;
                EXPECT_TRUE(context->save());
            });
        }
    };
    // Each thread drives its own context, so the two contexts save concurrently.
    std::thread a(work, first, "x");
    std::thread b(work, second, "y");
    a.join();
    b.join();
    EXPECT_EQ(db->countOf<Book>(DB::ContextType::background()), 85u);
    EXPECT_EQ(db->count(fetchRequest<Book>(kRating == 1.0, std::vector<NSSortDescriptor>{}, std::nullopt, 0), DB::ContextType::background()), 80u);
}
