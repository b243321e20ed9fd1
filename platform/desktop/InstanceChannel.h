#pragma once
// One running instance of the program per user: a second start hands its URLs or action to the
// running one over a Unix socket and ends, without a display and without starting Qt.
//
// The socket "instance.sock" and the lock "instance.lock" live in a private folder (0700, owned by
// the user, not a symlink; refused otherwise): $XDG_RUNTIME_DIR/com.vantrel.Bivista-Pro/, or
// <cache folder>/com.vantrel.Bivista-Pro/run/ when XDG_RUNTIME_DIR is unset or when BIVISTA_HOME
// is set (so tests never meet the user's instance). A runtime folder that is not a folder of this
// user's that only it may write in (of another user, of mode 0777, 1777 or 0770, a symbolic link
// itself, missing, or named by a relative path), or an instance folder there that is not private
// to this user, is refused with the reason, and the cache's folder is used instead: every process
// of the user makes the same choice from the same environment. When the
// folder goes while the instance runs, the instance makes it again (see LocalLineServer). The instance holds the lock (flock) for as
// long as it listens, so of two simultaneous starts exactly one becomes the instance; a socket
// left by a killed instance is replaced, one that still answers is never taken over.
//
// The listening side is a LocalLineServer on a queue of the channel's own ("Instance channel"):
// connections from processes of its own user only (SO_PEERCRED), one line of at most `lineBytes`
// within `connectionSeconds` (on the platform clock), checked (InstanceRequest::parse) and handed
// to `deliver` on that queue (which should only post it on, to the main queue), and one answer
// line. A refused connection or request is logged (category "Instance"; at most one of a kind a second, see
// LineServiceVoice), its outside text escaped and cut short, and changes nothing. When the socket file is removed the channel listens on it
// again at once (the server watches the path); something else on the path (a folder, a file) is
// left alone and logged, and later starts are told so instead of opening a window of their own.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/LineServiceVoice.h"
#include "platform/foundation/LocalLineServer.h"
#include "platform/foundation/NSError.h"
#include "platform/desktop/InstanceRequest.h"

namespace desktop {

class InstanceChannel {
public:
    using Deliver = std::function<std::expected<void, foundation::NSError>(InstanceRequest)>;

    struct Limits {
        double connectionSeconds = 2.0;
        std::size_t lineBytes = 8192;
        // Connections beyond this many at once wait in the backlog until one ends.
        std::size_t connections = 16;
    };

    // The folder of the socket and the lock (see above); it need not exist yet.
    static std::filesystem::path defaultFolder();
    // The same, with why the runtime folder or its instance folder is refused where it is (the
    // instance logs it).
    struct FolderChoice {
        std::filesystem::path folder;
        std::optional<std::string> refused;
    };
    static FolderChoice chooseFolder();

    // Makes this process the instance when no other holds the lock: the socket is bound and
    // listening when this returns, unless something that is not a socket holds its path (logged;
    // listened on once it is gone). Null when another instance holds it (forward to it then).
    static std::expected<std::unique_ptr<InstanceChannel>, foundation::NSError> claim(
        const std::filesystem::path& folder, InstanceVocabulary vocabulary, Limits limits);
    static std::expected<std::unique_ptr<InstanceChannel>, foundation::NSError> claim(
        const std::filesystem::path& folder, InstanceVocabulary vocabulary)
    {
        return claim(folder, std::move(vocabulary), Limits{});
    }

    // Sends the request to the instance of `folder` and waits for its answer, connecting again
    // while an instance that holds the lock is still starting (or listening again), all within
    // `timeoutSeconds` on the platform clock. The instance must run as the same user. Errors:
    // unavailable (no instance answers, its path holds something that is not a socket, or a folder
    // on the way may not be entered: the error says what), refusedPeer, timedOut (no answer in
    // time, or the instance busy: its backlog stayed full), noAnswer, or the instance's own
    // refusal, its text escaped and cut short.
    static std::expected<void, foundation::NSError> forward(const std::filesystem::path& folder,
        const InstanceRequest& request, double timeoutSeconds = 3.0);

    // Stops listening, removes the socket and gives up the lock.
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Starts answering connections; `deliver` runs on the channel's queue. Once.
    void start(Deliver deliver);
    // What the destructor does, earlier (the instance quitting lets a new start begin). Idempotent.
    void close();

    std::filesystem::path socketPath() const { return m_folder / "instance.sock"; }

    // The queue the channel answers on (tests settle it).
    const std::shared_ptr<foundation::DispatchQueue>& queue() const { return m_queue; }
    // Why the channel does not listen now (something else holds its path); none while it listens.
    std::optional<std::string> blockedReason() const;

private:
    struct Private {};

public:
    InstanceChannel(Private, std::filesystem::path folder, InstanceVocabulary vocabulary, foundation::LineServiceVoice voice,
        std::shared_ptr<foundation::DispatchQueue> queue, std::shared_ptr<foundation::LocalLineServer> server);

private:
    void handleLine(std::string line, foundation::LocalLineServer::Answer answer);

    std::filesystem::path m_folder;
    InstanceVocabulary m_vocabulary;
    foundation::LineServiceVoice m_voice;
    std::shared_ptr<foundation::DispatchQueue> m_queue;
    std::shared_ptr<foundation::LocalLineServer> m_server;
    // The channel's queue only, once started.
    Deliver m_deliver;
    bool m_started = false;
    bool m_closed = false;
};

} // namespace desktop
