#pragma once
// The house persistence service: one persistent container for a named data model, kept on this
// machine or (as far as this platform goes) cloud-synchronised, the main-thread view context and
// new background contexts, and fetch, count, delete-all and save operations that log their
// failures on the "Database" log instead of passing them on.
//
// The container is built on first use, on the thread that first asks for it (before the stack is
// shared); a store that cannot be opened at all is a resource the application cannot run without
// and stops the program after logging why. The view context belongs to the main thread; a context
// of `background` is new for each call.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kykit2/services/DBContext.h"
#include "Kykit2/services/KyModel.h"
#include "Kykit2/services/Logging.h"

namespace kykit {

class DB {
public:
    // Which context an operation uses.
    class ContextType {
    public:
        enum class Kind { given, main, background };
        // Exactly this context.
        static ContextType newContext(std::shared_ptr<ManagedObjectContext> context) { return ContextType(Kind::given, std::move(context)); }
        static ContextType main() { return ContextType(Kind::main, nullptr); }
        static ContextType background() { return ContextType(Kind::background, nullptr); }
        Kind kind() const { return m_kind; }
        const std::shared_ptr<ManagedObjectContext>& context() const { return m_context; }

    private:
        ContextType(Kind kind, std::shared_ptr<ManagedObjectContext> context) : m_kind(kind), m_context(std::move(context)) {}
        Kind m_kind;
        std::shared_ptr<ManagedObjectContext> m_context;
    };

    DB(std::string dataModelName, bool useCloudKit);
    virtual ~DB() = default;

    virtual const std::string& dataModelName() const { return m_dataModelName; }
    virtual void setDataModelName(std::string name) { m_dataModelName = std::move(name); }
    virtual bool useCloudKit() const { return m_useCloudKit; }
    virtual void setUseCloudKit(bool use) { m_useCloudKit = use; }

    virtual std::shared_ptr<PersistentContainer> container();
    virtual void setContainer(std::shared_ptr<PersistentContainer> container) { m_container = std::move(container); }
    // The container as the cloud-synchronised kind; only for a DB made with useCloudKit.
    virtual std::shared_ptr<CloudKitContainer> cloudKitContainer();
    // Stores the given values (none keeps the stored one) and builds a new container with them.
    virtual void reloadContainer(std::optional<std::string> dataModelName = std::nullopt, std::optional<bool> useCloudKit = std::nullopt);
    virtual std::shared_ptr<PersistentContainer> createContainer(const std::string& dataModelName, bool useCloudKit);
    virtual std::shared_ptr<ManagedObjectContext> context(const ContextType& type);
    virtual std::shared_ptr<ManagedObjectContext> viewContext();
    virtual std::shared_ptr<ManagedObjectContext> backgroundContext();

    // The results; empty on failure.
    template <Entity T>
    std::vector<std::shared_ptr<T>> fetch(const FetchRequest<T>& request, const ContextType& type)
    {
        auto objects = context(type)->fetch(request);
        if (!objects) {
            logError(objects.error(), Logs::database());
            return {};
        }
        return std::move(*objects);
    }
    // Sets the request's limit to 1, then fetches.
    template <Entity T>
    std::shared_ptr<T> fetchFirst(FetchRequest<T>& request, const ContextType& type)
    {
        request.fetchLimit = 1;
        auto objects = fetch(request, type);
        return objects.empty() ? nullptr : objects.front();
    }
    // 0 on failure.
    template <Entity T>
    std::size_t count(const FetchRequest<T>& request, const ContextType& type)
    {
        auto number = context(type)->count(request);
        if (!number) {
            logError(number.error(), Logs::database());
            return 0;
        }
        return *number;
    }
    template <FetchRequestable T>
    std::size_t countOf(const ContextType& type)
    {
        return count(fetchRequest<T>(std::optional<std::vector<NSSortDescriptor>>{}, std::nullopt), type);
    }
    // Deletes every object of the type and saves, also when there was nothing to delete. When the
    // save fails the deletions are taken back, so that a later save does not carry them out.
    template <FetchRequestable T>
    void deleteAll(const ContextType& type)
    {
        auto chosen = context(type);
        auto objects = chosen->fetch(fetchRequestWithoutValues<T>());
        if (!objects) {
            logError(objects.error(), Logs::database());
            return;
        }
        for (const auto& object : *objects)
            chosen->deleteObject(object);
        if (auto saved = chosen->save(); !saved) {
            for (const auto& object : *objects)
                chosen->restoreDeleted(object);
            logError(saved.error(), Logs::database());
        }
    }

private:
    std::string m_dataModelName;
    bool m_useCloudKit;
    std::shared_ptr<PersistentContainer> m_container;
};

} // namespace kykit
