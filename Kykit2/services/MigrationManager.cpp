/*
 * Runs one-shot migrations through the shared manager. migrate reads the done flag in the standard
 * user defaults, then runs performMigration on the caller's thread or queues it on the background
 * queue. performMigration sets the flag before posting the completed notification, so listeners
 * see the migration already recorded.
 */
#include "Kykit2/services/MigrationManager.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

const std::shared_ptr<MigrationManager>& MigrationManager::shared()
{
    // The manager must be owned by a shared_ptr for shared_from_this to work in migrate and
    // performMigration.
    static const foundation::NoDestructor<std::shared_ptr<MigrationManager>> manager(std::make_shared<MigrationManager>());
    return *manager;
}

void MigrationManager::migrate(const Migration::Name& name, MigrationMode mode, Work migration)
{
    if (boolValue(*foundation::UserDefaults::standard(), name, false))
        return;
    if (mode == MigrationMode::foreground) {
        performMigration(name, migration);
        return;
    }
    // The closure holds its own reference to the manager and takes the work by move, so both
    // outlive this call.
    foundation::DispatchQueue::global(foundation::QualityOfService::background)->async(
        [self = shared_from_this(), name, migration = std::move(migration)] { self->performMigration(name, migration); });
}

void MigrationManager::performMigration(const Migration::Name& name, const Work& migration)
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto self = shared_from_this();
    center.post(name.startedNotificationName(), self);
    if (migration)
        migration();
    set(*foundation::UserDefaults::standard(), name, foundation::PropertyList(true));
    center.post(name.completedNotificationName(), self);
}

} // namespace kykit
