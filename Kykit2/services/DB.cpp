/*
 * Owns one persistent container per data model name and cloud flag. It is built lazily by
 * `container`, rebuilt by `reloadContainer`, and hands out the view context or new background
 * contexts through `context`. `createContainer` fixes the order of setup: store options first,
 * then loading the stores, then configuring the view context.
 */
#include "Kykit2/services/DB.h"

namespace kykit {

DB::DB(std::string dataModelName, bool useCloudKit) : m_dataModelName(std::move(dataModelName)), m_useCloudKit(useCloudKit) {}

std::shared_ptr<PersistentContainer> DB::container()
{
    // Built on first use without a lock. Later calls return the same container until
    // `setContainer` or `reloadContainer` replaces it.
    if (!m_container)
        m_container = createContainer(dataModelName(), useCloudKit());
    return m_container;
}

std::shared_ptr<CloudKitContainer> DB::cloudKitContainer()
{
    // dynamic_pointer_cast yields null for a plain container, and that is made fatal rather than
    // returned.
    auto cloud = std::dynamic_pointer_cast<CloudKitContainer>(container());
    if (!cloud)
        foundation::fatalError("The data model " + m_dataModelName + " is not kept in a cloud-synchronised container");
    return cloud;
}

void DB::reloadContainer(std::optional<std::string> dataModelName, std::optional<bool> useCloudKit)
{
    if (dataModelName)
        setDataModelName(std::move(*dataModelName));
    if (useCloudKit)
        setUseCloudKit(*useCloudKit);
    // The old container is released once no one else holds it. Contexts already handed out keep
    // their own references.
    setContainer(createContainer(this->dataModelName(), this->useCloudKit()));
}

std::shared_ptr<PersistentContainer> DB::createContainer(const std::string& dataModelName, bool useCloudKit)
{
    std::shared_ptr<PersistentContainer> container;
    if (useCloudKit) {
        container = std::make_shared<CloudKitContainer>(dataModelName);
        if (container->persistentStoreDescriptions().empty()) {
            std::string message = "###createContainer(dataModelName:useCloudKit:): Failed to retrieve a persistent store description.";
            logError(message, Logs::database());
            foundation::fatalError(message);
        }
        // The options go on the first description because that is the one `loadPersistentStores`
        // opens, and they must be in place before it runs.
        auto& description = container->persistentStoreDescriptions().front();
        description.setOption(NSPersistentHistoryTrackingKey, foundation::PropertyList(true));
        description.setOption(NSPersistentStoreRemoteChangeNotificationPostOptionKey, foundation::PropertyList(true));
    } else {
        container = std::make_shared<PersistentContainer>(dataModelName);
    }
    // Any store that fails to load is logged and stops the program. There is no degraded mode
    // without storage.
    container->loadPersistentStores([](const PersistentStoreDescription&, const std::optional<foundation::NSError>& error) {
        if (!error)
            return;
        std::string message = "Unable to load persistent stores: " + error->description();
        logError(message, Logs::database());
        foundation::fatalError(message);
    });
    auto view = container->viewContext();
    // This flag is what lets `enqueueMerge` accept saves from other contexts of the container.
    // Without it the view context would never see them.
    view->setAutomaticallyMergesChangesFromParent(true);
    view->setMergePolicy(ManagedObjectContext::MergePolicy::mergeByPropertyObjectTrump);
    return container;
}

std::shared_ptr<ManagedObjectContext> DB::context(const ContextType& type)
{
    switch (type.kind()) {
    case ContextType::Kind::given:
        return type.context();
    case ContextType::Kind::main:
        return viewContext();
    case ContextType::Kind::background:
        return backgroundContext();
    }
    // Reached only with a value outside the enum; it falls back to the view context.
    return viewContext();
}

std::shared_ptr<ManagedObjectContext> DB::viewContext()
{
    return container()->viewContext();
}

std::shared_ptr<ManagedObjectContext> DB::backgroundContext()
{
    // Every call makes a fresh context, so two background operations never share unsaved changes.
    return container()->newBackgroundContext();
}

} // namespace kykit
