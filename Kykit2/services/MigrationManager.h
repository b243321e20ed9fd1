#pragma once
// One-shot migrations: a named piece of work run at most once per installation. A migration is
// done once the Boolean true is stored under "migration-<name>" in the standard user defaults,
// written after the work; the start and the end of each run are announced on the default
// notification centre as "migration-<name>-started" and "migration-<name>-completed", with the
// manager as sender. The flags are the whole record: the manager keeps no state.
//
// The flag is read on the caller's thread and written after the work without a lock, so callers
// start each migration once (at launch) and not again while it may still run. A background run
// happens on the global background queue, notifications included.

#include <functional>
#include <memory>
#include <string>

#include "Kykit2/services/UserDefaultsAccess.h"

namespace kykit {

struct Migration {
    struct Name {
        std::string rawValue;

        Name() = default;
        explicit Name(std::string raw) : rawValue(std::move(raw)) {}

        std::string persistentKey() const { return "migration-" + rawValue; }
        std::string startedNotificationName() const { return persistentKey() + "-started"; }
        std::string completedNotificationName() const { return persistentKey() + "-completed"; }

        bool operator==(const Name&) const = default;
    };
};

enum class MigrationMode { foreground, inBackground };

class MigrationManager : public std::enable_shared_from_this<MigrationManager> {
public:
    using Work = std::function<void()>;

    static const std::shared_ptr<MigrationManager>& shared();
    virtual ~MigrationManager() = default;

    // Runs the work unless the migration is done: on this thread, or handed to the background
    // queue (returning before the work starts).
    virtual void migrate(const Migration::Name& name, MigrationMode mode, Work migration);
    // Runs the work on this thread whatever the flag says: started notification, work, flag,
    // completed notification.
    virtual void performMigration(const Migration::Name& name, const Work& migration);
};

} // namespace kykit

template <>
struct std::hash<kykit::Migration::Name> {
    std::size_t operator()(const kykit::Migration::Name& name) const noexcept
    {
        return std::hash<std::string>{}(name.rawValue);
    }
};
