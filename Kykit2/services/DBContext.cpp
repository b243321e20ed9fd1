/*
 * Implements the in-memory unit of work over a persistent store. Records are keyed by object
 * address and indexed by (entity name, row key). Fetches register objects as faults or loaded with
 * a value snapshot. Inserts and deletes only mark records, and `save` diffs each loaded record
 * against its snapshot, writes the changes, then tells the save listener. `PersistentContainer`
 * opens the store, builds contexts that report their saves to it, and `broadcast` queues each save
 * on every other live context. There `applyPendingMerges` folds the changes in: on the main thread
 * for the view context, at the next fetch, count or save for a private one.
 */
#include "Kykit2/services/DBContext.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Paths.h"

namespace kykit {

namespace {

// All errors raised here share one domain and code; only the message tells them apart.
foundation::NSError contextError(std::string message)
{
    return foundation::NSError::withDescription("Database", 2, std::move(message));
}

} // namespace

// ---- ManagedObjectContext ----

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStore> store)
    : m_type(type), m_store(std::move(store))
{
}

ManagedObjectContext::~ManagedObjectContext() = default;

bool ManagedObjectContext::automaticallyMergesChangesFromParent() const
{
    return m_mergesAutomatically;
}

void ManagedObjectContext::setAutomaticallyMergesChangesFromParent(bool merges)
{
    m_mergesAutomatically = merges;
}

ManagedObjectContext::MergePolicy ManagedObjectContext::mergePolicy() const
{
    std::lock_guard lock(m_mutex);
    return m_mergePolicy;
}

void ManagedObjectContext::setMergePolicy(MergePolicy policy)
{
    std::lock_guard lock(m_mutex);
    m_mergePolicy = policy;
}

void ManagedObjectContext::setSaveListener(std::function<void(const ManagedObjectContext&, const std::vector<SavedChange>&)> listener)
{
    std::lock_guard lock(m_mutex);
    m_saveListener = std::move(listener);
}

std::expected<std::vector<std::shared_ptr<void>>, foundation::NSError> ManagedObjectContext::fetchObjects(
    const FetchRequestBase& request, const EntityDescription& entity)
{
    std::lock_guard lock(m_mutex);
    // A private-queue context has no callback to apply queued merges, so they are applied before
    // it reads the store.
    if (m_type == ConcurrencyType::privateQueue)
        applyPendingMerges();
    auto rows = m_store->fetch(request, entity);
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<std::shared_ptr<void>> objects;
    objects.reserve(rows->size());
    for (auto& row : *rows) {
        // Identity map: a stored row maps to one object per context, so fetching it again returns
        // the same instance instead of a copy.
        auto known = m_byKey.find({entity.name(), row.key});
        if (known != m_byKey.end()) {
            auto& record = m_records.at(known->second);
            // A row deleted in this context but not yet saved is not handed out again.
            if (record.deleted)
                continue;
            // A row first fetched as a fault is filled in when a later request brings its values.
            if (record.isFault && request.includesPropertyValues) {
                entity.assign(record.object.get(), row.values);
                record.snapshot = std::move(row.values);
                record.isFault = false;
            }
            objects.push_back(record.object);
            continue;
        }
        Record record;
        record.object = entity.makeObject();
        record.entity = &entity;
        record.key = row.key;
        record.isFault = !request.includesPropertyValues;
        if (!record.isFault) {
            entity.assign(record.object.get(), row.values);
            record.snapshot = std::move(row.values);
        } else {
            // A fault's snapshot is just the fresh object's values. Faults are skipped by change
            // detection and save unless inserted or deleted.
            record.snapshot = entity.values(record.object.get());
        }
        const void* address = record.object.get();
        objects.push_back(record.object);
        // The object's address is the record key. It stays stable because the record holds a
        // shared_ptr to the object.
        m_byKey[{entity.name(), row.key}] = address;
        m_records.emplace(address, std::move(record));
    }
    return objects;
}

std::expected<std::size_t, foundation::NSError> ManagedObjectContext::countObjects(const FetchRequestBase& request, const EntityDescription& entity)
{
    std::lock_guard lock(m_mutex);
    if (m_type == ConcurrencyType::privateQueue)
        applyPendingMerges();
    return m_store->count(request, entity);
}

void ManagedObjectContext::insertObject(const std::shared_ptr<void>& object, const EntityDescription& entity)
{
    std::lock_guard lock(m_mutex);
    Record record;
    record.object = object;
    record.entity = &entity;
    record.inserted = true;
    // An inserted record has no row key yet, so it is absent from m_byKey until save assigns one.
    m_records.emplace(object.get(), std::move(record));
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<void>& object)
{
    std::lock_guard lock(m_mutex);
    auto it = m_records.find(object.get());
    if (it == m_records.end())
        return;
    // Deleting an object that was never saved just forgets it, so nothing reaches the store. An
    // object this context does not know is ignored.
    if (it->second.inserted) {
        m_records.erase(it);
        return;
    }
    it->second.deleted = true;
}

void ManagedObjectContext::restoreDeleted(const std::shared_ptr<void>& object)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_records.find(object.get()); it != m_records.end())
        it->second.deleted = false;
}

bool ManagedObjectContext::isRegistered(const void* object) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_records.find(object);
    return it != m_records.end() && !it->second.deleted;
}

// The caller holds m_mutex. A loaded record counts as changed when any current column differs from
// its snapshot.
bool ManagedObjectContext::hasChangesLocked() const
{
    for (const auto& [address, record] : m_records) {
        if (record.inserted || record.deleted)
            return true;
        if (!record.isFault && record.entity->values(address) != record.snapshot)
            return true;
    }
    return false;
}

bool ManagedObjectContext::hasChanges() const
{
    std::lock_guard lock(m_mutex);
    return hasChangesLocked();
}

std::expected<void, foundation::NSError> ManagedObjectContext::save()
{
    // The listener and notes are captured under the lock but called after it is released. The
    // listener broadcasts to other contexts without this lock held.
    std::function<void(const ManagedObjectContext&, const std::vector<SavedChange>&)> listener;
    std::vector<SavedChange> saved;
    {
        std::lock_guard lock(m_mutex);
        if (m_type == ConcurrencyType::privateQueue)
            applyPendingMerges();
        std::vector<PersistentStore::Change> changes;
        std::vector<const void*> inserts;
        for (const auto& [address, record] : m_records) {
            PersistentStore::Change change;
            change.entity = record.entity;
            change.key = record.key;
            if (record.deleted) {
                change.kind = PersistentStore::Change::Kind::remove;
            } else if (record.inserted) {
                change.kind = PersistentStore::Change::Kind::insert;
                auto values = record.entity->values(address);
                for (std::size_t i = 0; i < values.size(); ++i)
                    change.values[i] = std::move(values[i]);
                inserts.push_back(address);
            } else if (!record.isFault) {
                // Only the columns this context changed are written, so that other columns keep
                // what others saved meanwhile.
                change.kind = PersistentStore::Change::Kind::update;
                auto values = record.entity->values(address);
                for (std::size_t i = 0; i < values.size(); ++i) {
                    // Only differing columns are kept: snapshot (a, b) and current (a, c) write
                    // column 1 only. An update with no differences is dropped.
                    if (i >= record.snapshot.size() || values[i] != record.snapshot[i])
                        change.values[i] = std::move(values[i]);
                }
                if (change.values.empty())
                    continue;
            } else {
                continue;
            }
            changes.push_back(std::move(change));
        }
        // With nothing to write there is no store call and no listener call.
        if (changes.empty())
            return {};
        auto keys = m_store->save(changes);
        if (!keys)
            return std::unexpected(keys.error());

        // The store's keys are read one per insert, in the order the inserts were collected.
        // `changes` and `inserts` were filled in the same loop, so the n-th insert change meets
        // the n-th key.
        std::size_t nextInsert = 0;
        for (const auto& change : changes) {
            SavedChange note{change.entity->name(), change.key, change.kind == PersistentStore::Change::Kind::remove, change.values};
            if (change.kind == PersistentStore::Change::Kind::insert) {
                auto& record = m_records.at(inserts[nextInsert]);
                record.key = (*keys)[nextInsert++];
                record.inserted = false;
                record.snapshot = record.entity->values(record.object.get());
                // Indexing the new key lets later fetches and merges find this object.
                m_byKey[{record.entity->name(), record.key}] = record.object.get();
                note.key = record.key;
            }
            saved.push_back(std::move(note));
        }
        // Deleted records leave both maps, and every loaded snapshot is refreshed. The next save
        // then diffs against what was just written.
        for (auto it = m_records.begin(); it != m_records.end();) {
            auto& record = it->second;
            if (record.deleted) {
                m_byKey.erase({record.entity->name(), record.key});
                it = m_records.erase(it);
                continue;
            }
            if (!record.isFault)
                record.snapshot = record.entity->values(record.object.get());
            ++it;
        }
        listener = m_saveListener;
    }
    if (listener)
        listener(*this, saved);
    return {};
}

void ManagedObjectContext::saveIfChanged()
{
    if (!hasChanges())
        return;
    if (auto result = save(); !result)
        logError(result.error(), Logs::database());
}

void ManagedObjectContext::rollback()
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_records.begin(); it != m_records.end();) {
        auto& record = it->second;
        if (record.inserted) {
            it = m_records.erase(it);
            continue;
        }
        record.deleted = false;
        if (!record.isFault)
            record.entity->assign(record.object.get(), record.snapshot);
        ++it;
    }
}

void ManagedObjectContext::performAndWait(const std::function<void()>& work)
{
    std::lock_guard lock(m_mutex);
    work();
}

void ManagedObjectContext::enqueueMerge(std::vector<SavedChange> changes)
{
    // A context that does not merge automatically drops other contexts' saves entirely.
    if (!m_mergesAutomatically)
        return;
    {
        // A separate queue mutex lets another context's save queue changes without waiting on this
        // context's main mutex.
        std::lock_guard pending(m_pendingMutex);
        m_pendingMerges.push_back(std::move(changes));
    }
    if (m_type == ConcurrencyType::mainQueue) {
        // The weak pointer keeps a queued block from holding the context alive. A context gone by
        // then is simply skipped.
        foundation::DispatchQueue::main()->async([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->applyPendingMerges();
        });
    }
}

void ManagedObjectContext::applyPendingMerges()
{
    std::vector<std::vector<SavedChange>> merges;
    {
        std::lock_guard pending(m_pendingMutex);
        // Swapping takes the whole backlog and leaves the queue empty, so each batch is applied
        // once.
        merges.swap(m_pendingMerges);
    }
    if (merges.empty())
        return;
    std::lock_guard lock(m_mutex);
    for (const auto& changes : merges)
        mergeLocked(changes);
}

void ManagedObjectContext::mergeLocked(const std::vector<SavedChange>& changes)
{
    for (const auto& change : changes) {
        auto known = m_byKey.find({change.entityName, change.key});
        // Rows this context never loaded are irrelevant to it and skipped.
        if (known == m_byKey.end())
            continue;
        auto& record = m_records.at(known->second);
        if (change.removed) {
            // A row removed elsewhere is forgotten here as well; holders of the object keep it,
            // but it is no longer registered.
            m_records.erase(known->second);
            m_byKey.erase(known);
            continue;
        }
        // A fault has no loaded values to update; it takes stored values when it is next fetched
        // with them.
        if (record.isFault)
            continue;
        auto current = record.entity->values(record.object.get());
        for (const auto& [index, value] : change.values) {
            if (index >= current.size())
                continue;
            // This context's unsaved value of the column wins; an unchanged column takes the
            // stored one.
            if (current[index] == record.snapshot[index])
                record.entity->columns()[index].set(record.object.get(), value);
            // The snapshot takes the stored value either way. A kept local edit then still differs
            // from the snapshot and is written on the next save. With local 5, snapshot 3 and
            // incoming 7, the object keeps 5, the snapshot becomes 7, and 5 is saved.
            record.snapshot[index] = value;
        }
    }
}

// ---- PersistentContainer ----

PersistentContainer::PersistentContainer(std::string name) : m_name(std::move(name))
{
    // The name becomes a file name inside the store folder, so empty, dot, slash, NUL-containing
    // and overlong names are refused before any path is built.
    if (!isValidModelName(m_name))
        foundation::fatalError("A data model is named by a plain name, not \"" + m_name + "\"");
    m_descriptions.push_back({storeFolder() / (m_name + ".sqlite"), {}});
}

bool PersistentContainer::isValidModelName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos && name.size() <= 200;
}

std::filesystem::path PersistentContainer::storeFolder()
{
    // The XDG data home, rooted like every other folder under BIVISTA_HOME when that is set.
    std::filesystem::path dataHome;
    const char* root = std::getenv("BIVISTA_HOME");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A non-empty BIVISTA_HOME comes first, then an absolute XDG_DATA_HOME. A relative XDG value
    // is ignored in favour of the home folder.
    if (root && *root)
        dataHome = std::filesystem::path(root) / ".local/share";
    else if (xdg && xdg[0] == '/')
        dataHome = xdg;
    else
        dataHome = foundation::Paths::home() / ".local/share";
    return dataHome / foundation::Paths::kBundleIdentifier;
}

void PersistentContainer::loadPersistentStores(
    const std::function<void(const PersistentStoreDescription&, const std::optional<foundation::NSError>&)>& completion)
{
    // Without a description, completion still runs with an empty description and an error, and no
    // store or view context is made.
    if (m_descriptions.empty()) {
        auto failure = contextError("The container " + m_name + " has no store description");
        if (completion)
            completion(PersistentStoreDescription{}, failure);
        return;
    }
    const auto& description = m_descriptions.front();
    std::optional<foundation::NSError> failure;
    // The parent folder is created before opening, so a first run can create the store file.
    if (!foundation::Paths::ensureDirectory(description.path.parent_path())) {
        failure = contextError("Could not create the folder " + description.path.parent_path().string());
    } else if (auto store = PersistentStore::open(description.path)) {
        m_store = *store;
        // The view context exists only after a successful open; before that, `viewContext` stops
        // the program.
        m_viewContext = makeContext(ManagedObjectContext::ConcurrencyType::mainQueue);
    } else {
        failure = store.error();
    }
    if (completion)
        completion(description, failure);
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::viewContext()
{
    if (!m_viewContext)
        foundation::fatalError("The container " + m_name + " was used before its stores were loaded");
    return m_viewContext;
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext()
{
    if (!m_store)
        foundation::fatalError("The container " + m_name + " was used before its stores were loaded");
    return makeContext(ManagedObjectContext::ConcurrencyType::privateQueue);
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::makeContext(ManagedObjectContext::ConcurrencyType type)
{
    auto context = std::make_shared<ManagedObjectContext>(type, m_store);
    // A weak reference, so contexts never keep their container alive. Once it is gone, saves are
    // broadcast nowhere.
    context->setSaveListener([weak = weak_from_this()](const ManagedObjectContext& saver, const std::vector<ManagedObjectContext::SavedChange>& changes) {
        if (auto self = weak.lock())
            self->broadcast(saver, changes);
    });
    std::lock_guard lock(m_contextsMutex);
    // Expired contexts are pruned each time one is made, so the list tracks only contexts still in
    // use.
    std::erase_if(m_contexts, [](const auto& weak) { return weak.expired(); });
    m_contexts.push_back(context);
    return context;
}

void PersistentContainer::broadcast(const ManagedObjectContext& saver, const std::vector<ManagedObjectContext::SavedChange>& changes)
{
    // Strong references are copied under the lock and merges are queued after releasing it. The
    // saving context itself is skipped, as its records already hold the saved state.
    std::vector<std::shared_ptr<ManagedObjectContext>> others;
    {
        std::lock_guard lock(m_contextsMutex);
        for (const auto& weak : m_contexts) {
            if (auto context = weak.lock(); context && context.get() != &saver)
                others.push_back(std::move(context));
        }
    }
    for (const auto& context : others)
        context->enqueueMerge(changes);
}

} // namespace kykit
