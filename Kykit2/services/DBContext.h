#pragma once
// Units of work over a persistent store, and the containers that own the store.
//
// A ManagedObjectContext hands out objects of stored entities and remembers them: fetching the
// same row twice gives the same object, and a save writes what changed since the object was
// fetched or last saved (inserted objects, changed columns, deleted objects) in one transaction.
// A failed save changes nothing in the store and leaves the changes pending. Each context has its
// own lock; every operation takes it, so a context may be used from several threads, but the
// objects it hands out are plain C++ objects: whoever changes one does so on one thread at a time.
// The view context (main queue) belongs to the main thread.
//
// A context that merges changes automatically takes in what other contexts saved: on the main
// queue for the view context, before its next operation for a private one. Per column, its own
// unsaved value wins over the store's (merge by property, the object's values trumping).
//
// A container is named after its data model; the name is a file name, never a path. Its store
// lives at <data home>/<bundle identifier>/<name>.sqlite. The cloud-synchronised container
// keeps its store there as well: there is no cloud on this platform, and its store description
// records the options it was given.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Kykit2/services/DBEntity.h"
#include "Kykit2/services/DBStore.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace kykit {

inline constexpr const char* NSPersistentHistoryTrackingKey = "NSPersistentHistoryTracking";
inline constexpr const char* NSPersistentStoreRemoteChangeNotificationPostOptionKey = "NSPersistentStoreRemoteChangeNotificationOptionKey";

template <Entity T>
struct FetchRequest : FetchRequestBase {
    FetchRequest() = default;
    explicit FetchRequest(std::string entity) { entityName = std::move(entity); }
};

class PersistentContainer;

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    enum class ConcurrencyType { mainQueue, privateQueue };
    enum class MergePolicy { error, mergeByPropertyObjectTrump };

    ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStore> store);
    ~ManagedObjectContext();

    ConcurrencyType concurrencyType() const { return m_type; }
    bool automaticallyMergesChangesFromParent() const;
    void setAutomaticallyMergesChangesFromParent(bool merges);
    MergePolicy mergePolicy() const;
    void setMergePolicy(MergePolicy policy);

    template <Entity T>
    std::expected<std::vector<std::shared_ptr<T>>, foundation::NSError> fetch(const FetchRequest<T>& request)
    {
        auto objects = fetchObjects(request, T::entity());
        if (!objects)
            return std::unexpected(objects.error());
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(objects->size());
        for (auto& object : *objects)
            typed.push_back(std::static_pointer_cast<T>(object));
        return typed;
    }
    template <Entity T>
    std::expected<std::size_t, foundation::NSError> count(const FetchRequest<T>& request)
    {
        return countObjects(request, T::entity());
    }
    // The request unchanged; the first result or none (also on failure, which is logged).
    template <Entity T>
    std::shared_ptr<T> fetchFirst(const FetchRequest<T>& request);

    // A new object of the entity, inserted into this context (stored by the next save).
    template <Entity T>
    std::shared_ptr<T> insert(T value = T{})
    {
        auto object = std::make_shared<T>(std::move(value));
        insertObject(object, T::entity());
        return object;
    }
    // Marks an object of this context for deletion by the next save.
    void deleteObject(const std::shared_ptr<void>& object);
    // Takes a deletion back before it was saved.
    void restoreDeleted(const std::shared_ptr<void>& object);
    bool isRegistered(const void* object) const;

    bool hasChanges() const;
    // Writes every pending change in one transaction.
    std::expected<void, foundation::NSError> save();
    // Saves when there are changes; a failure is logged ("Database") and not passed on.
    void saveIfChanged();
    // Forgets every pending change: inserts are dropped, deletions taken back, changed columns
    // set back to their stored values.
    void rollback();

    // Runs `work` holding this context's lock, so that it is one step for other users.
    void performAndWait(const std::function<void()>& work);

    // Called by the container after another context saved (see the header comment).
    struct SavedChange {
        std::string entityName;
        std::int64_t key = 0;
        bool removed = false;
        std::map<std::size_t, SQLValue> values;
    };
    void enqueueMerge(std::vector<SavedChange> changes);
    void applyPendingMerges();
    void setSaveListener(std::function<void(const ManagedObjectContext&, const std::vector<SavedChange>&)> listener);

private:
    struct Record {
        std::shared_ptr<void> object;
        const EntityDescription* entity = nullptr;
        std::int64_t key = 0; // 0 until inserted into the store
        std::vector<SQLValue> snapshot;
        bool isFault = false;
        bool inserted = false;
        bool deleted = false;
    };

    std::expected<std::vector<std::shared_ptr<void>>, foundation::NSError> fetchObjects(const FetchRequestBase& request, const EntityDescription& entity);
    std::expected<std::size_t, foundation::NSError> countObjects(const FetchRequestBase& request, const EntityDescription& entity);
    void insertObject(const std::shared_ptr<void>& object, const EntityDescription& entity);
    // Call with m_mutex held.
    void mergeLocked(const std::vector<SavedChange>& changes);
    bool hasChangesLocked() const;

    const ConcurrencyType m_type;
    std::shared_ptr<PersistentStore> m_store;
    mutable std::recursive_mutex m_mutex;
    std::map<const void*, Record> m_records;
    std::map<std::pair<std::string, std::int64_t>, const void*> m_byKey;
    // Read by other contexts' saves, which must not wait for this context's lock.
    std::atomic<bool> m_mergesAutomatically{false};
    MergePolicy m_mergePolicy = MergePolicy::error;
    std::function<void(const ManagedObjectContext&, const std::vector<SavedChange>&)> m_saveListener;

    std::mutex m_pendingMutex;
    std::vector<std::vector<SavedChange>> m_pendingMerges;
};

struct PersistentStoreDescription {
    std::filesystem::path path;
    foundation::Dictionary options;
    void setOption(const std::string& key, foundation::PropertyList value) { options[key] = std::move(value); }
};

class PersistentContainer : public std::enable_shared_from_this<PersistentContainer> {
public:
    // A container of the model `name`; a name that is not a plain file name is a programming
    // error and stops the program.
    explicit PersistentContainer(std::string name);
    virtual ~PersistentContainer() = default;

    const std::string& name() const { return m_name; }
    virtual bool isCloudSynchronised() const { return false; }
    std::vector<PersistentStoreDescription>& persistentStoreDescriptions() { return m_descriptions; }
    const std::vector<PersistentStoreDescription>& persistentStoreDescriptions() const { return m_descriptions; }

    // Opens the store of the first description; the completion gets the description and, on a
    // failure, the error.
    void loadPersistentStores(const std::function<void(const PersistentStoreDescription&, const std::optional<foundation::NSError>&)>& completion);
    bool isLoaded() const { return m_store != nullptr; }

    // The main-queue context, made with the store (after loading).
    std::shared_ptr<ManagedObjectContext> viewContext();
    // A new private context on every call.
    std::shared_ptr<ManagedObjectContext> newBackgroundContext();

    // The folder the stores live in, and whether a text may be a model name.
    static std::filesystem::path storeFolder();
    static bool isValidModelName(const std::string& name);

private:
    std::shared_ptr<ManagedObjectContext> makeContext(ManagedObjectContext::ConcurrencyType type);
    void broadcast(const ManagedObjectContext& saver, const std::vector<ManagedObjectContext::SavedChange>& changes);

    std::string m_name;
    std::vector<PersistentStoreDescription> m_descriptions;
    std::shared_ptr<PersistentStore> m_store;
    std::shared_ptr<ManagedObjectContext> m_viewContext;
    std::mutex m_contextsMutex;
    std::vector<std::weak_ptr<ManagedObjectContext>> m_contexts;
};

// The container synchronised through the platform's cloud: here it records the options it is
// given and keeps its store on this machine.
class CloudKitContainer : public PersistentContainer {
public:
    using PersistentContainer::PersistentContainer;
    bool isCloudSynchronised() const override { return true; }
};

} // namespace kykit

#include "Kykit2/services/Logging.h"

template <kykit::Entity T>
std::shared_ptr<T> kykit::ManagedObjectContext::fetchFirst(const FetchRequest<T>& request)
{
    auto objects = fetch(request);
    if (!objects) {
        logError(objects.error(), Logs::database());
        return nullptr;
    }
    return objects->empty() ? nullptr : objects->front();
}
