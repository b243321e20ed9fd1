/*
 * Lets one process per user become the running instance and lets later starts hand it a request.
 * chooseFolder decides where the socket and lock live by checking the runtime folder and the
 * instance folder with lstat. claim builds a LocalLineServer and a LineServiceVoice on one shared
 * queue, and forward sends one line over the socket and turns each client failure into an
 * InstanceError. Once start is called, each line the server reads goes to handleLine on that
 * queue, which parses it and passes it to the deliver callback. Every answer, whether an
 * acceptance or a refusal, is written as an instanceReplyLine, which is what forward's
 * parseInstanceReply expects to read.
 */
#include "platform/desktop/InstanceChannel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/LocalLineClient.h"
#include "platform/foundation/Paths.h"

namespace desktop {

namespace {

namespace fs = std::filesystem;
using foundation::LineServiceVoice;
using foundation::LocalLineClient;
using foundation::LocalLineServer;
using foundation::NSError;

std::unexpected<NSError> failure(InstanceError code, std::string message)
{
    return std::unexpected(makeInstanceError(code, std::move(message)));
}

constexpr long code(InstanceError error)
{
    return static_cast<long>(error);
}

// Maps each kind of refusal the server detects onto an InstanceError code; a NUL byte and an
// unterminated line both become malformed. answerLine formats refusals exactly as handleLine
// formats its own answers.
LineServiceVoice::Wording wording()
{
    return {
        .word = "request",
        .errorDomain = std::string(InstanceErrorDomain),
        .codes = {
            .otherUser = code(InstanceError::refusedPeer),
            .nulByte = code(InstanceError::malformed),
            .tooLong = code(InstanceError::lineTooLong),
            .unterminated = code(InstanceError::malformed),
            .silent = code(InstanceError::timedOut),
            .unanswered = code(InstanceError::noAnswer),
        },
        .otherUserNotice = "only this user may talk to the instance",
        .otherUserAnswer = "Refused: another user's instance",
        .answerLine = [](const NSError& error) { return instanceReplyLine(std::unexpected(error)); },
    };
}

} // namespace

fs::path InstanceChannel::defaultFolder()
{
    return chooseFolder().folder;
}

InstanceChannel::FolderChoice InstanceChannel::chooseFolder()
{
    // The fallback in the cache folder is used when the home override is set or XDG_RUNTIME_DIR is
    // unset or empty, and also for every refusal below, so each process of the user reaches the
    // same answer from the same environment.
    const fs::path identifier = foundation::Paths::kBundleIdentifier;
    const fs::path fallback = foundation::Paths::cacheHome() / identifier / "run";
    const char* home = std::getenv("BIVISTA_HOME");
    const char* variable = std::getenv("XDG_RUNTIME_DIR");
    if ((home && *home) || !variable || !*variable)
        return {fallback, std::nullopt};
    const auto refused = [&](const std::string& why) {
        return FolderChoice{fallback, why + "; it is not used: the instance lives in " + fallback.string() + " instead"};
    };
    // The path checked is the path used: "/run/user/1000/" would have lstat follow a link that
    // "/run/user/1000" shows as one.
    fs::path runtime = fs::path(variable).lexically_normal();
    // For example, "/run/user/1000/" stays "/run/user/1000/" after normalising, with an empty
    // filename, so it becomes "/run/user/1000". A bare "/" has no relative path and is kept as it
    // is.
    if (runtime.has_relative_path() && !runtime.has_filename())
        runtime = runtime.parent_path();
    const std::string named = "The runtime folder " + runtime.string();
    if (!runtime.is_absolute())
        return refused(named + " is not named by an absolute path");
    // Only the user may make, rename or remove entries in it: where others may write, our folder
    // can be renamed away (in a sticky folder, taken the moment it is gone) and another user's put
    // in its place. A link is refused as itself; links above it (/var/run) are the system's.
    struct stat st{};
    // lstat, not stat, so that a link is reported as a link and not as the folder it points to.
    if (::lstat(runtime.c_str(), &st) != 0)
        return refused(named + " cannot be looked at: " + std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return refused(named + " is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return refused(named + " is not a folder");
    // One of another user's (a variable kept across a change of user) holds nothing of ours.
    if (st.st_uid != ::geteuid())
        return refused(named + " belongs to user id " + std::to_string(st.st_uid));
    // Group or other write permission refuses the folder, with the mode shown in octal; for
    // example, a /tmp-like folder of mode 01777 is refused with "(mode 1777)".
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return refused(named + " may be written by other users (mode " + mode + ")");
    }
    const fs::path folder = runtime / identifier;
    // lstat again, so an instance folder that is a link fails the S_ISDIR test below and is
    // refused.
    if (::lstat(folder.c_str(), &st) != 0) {
        // Missing: made, private, at the claim.
        if (errno == ENOENT)
            return {folder, std::nullopt};
        return refused("The instance folder " + folder.string() + " cannot be looked at: " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode) && st.st_uid != ::geteuid())
        return refused("The instance folder " + folder.string() + " belongs to user id " + std::to_string(st.st_uid));
    // Any group or other bit refuses the folder, not only write bits: mode 0755 masks to 055 and
    // is refused, while 0700 passes.
    if (!S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0)
        return refused("The instance folder " + folder.string()
            + " is not a private folder of this user (a folder of mode 0700 that is no link)");
    return {folder, std::nullopt};
}

InstanceChannel::InstanceChannel(Private, fs::path folder, InstanceVocabulary vocabulary, LineServiceVoice voice,
    std::shared_ptr<foundation::DispatchQueue> queue, std::shared_ptr<LocalLineServer> server)
    : m_folder(std::move(folder))
    , m_vocabulary(std::move(vocabulary))
    , m_voice(std::move(voice))
    , m_queue(std::move(queue))
    , m_server(std::move(server))
{
}

std::expected<std::unique_ptr<InstanceChannel>, NSError> InstanceChannel::claim(const fs::path& folder,
    InstanceVocabulary vocabulary, Limits limits)
{
    // The voice and the server share this queue, so refusals are logged and answered on the same
    // queue that handleLine runs on.
    auto queue = foundation::DispatchQueue::create("Instance channel");
    LocalLineServer::Configuration configuration;
    configuration.folder = folder;
    configuration.name = "instance";
    configuration.lineBytes = limits.lineBytes;
    configuration.silenceSeconds = limits.connectionSeconds;
    configuration.connections = limits.connections;
    configuration.oneLinePerConnection = true;
    configuration.logCategory = "Instance";
    LineServiceVoice voice(wording(), configuration, queue);
    auto server = LocalLineServer::claim(configuration, queue);
    // A failure to claim means unavailable. A successful claim that holds no server means another
    // process holds the lock, and it is passed on as a null channel so the caller forwards
    // instead.
    if (!server)
        return failure(InstanceError::unavailable, server.error());
    if (!*server)
        return nullptr;
    if ((*server)->replacedStale())
        voice.log(foundation::OSLogType::info, "Replaced the socket of an instance that is gone");
    return std::make_unique<InstanceChannel>(Private{}, folder, std::move(vocabulary), std::move(voice), std::move(queue),
        std::move(*server));
}

std::expected<void, NSError> InstanceChannel::forward(const fs::path& folder, const InstanceRequest& request, double timeoutSeconds)
{
    auto line = request.line();
    // line() always ends with "\n"; that newline is dropped here, so the client is given the bare
    // line.
    line.pop_back();
    LocalLineClient::Options options;
    options.timeoutSeconds = timeoutSeconds;
    options.waitForListener = true;
    auto answer = LocalLineClient::exchange(folder / "instance.sock", std::move(line), options);
    // An answer that arrives is read as a reply line, so the instance's own refusal comes back as
    // an error through parseInstanceReply.
    if (answer)
        return parseInstanceReply(*answer);
    const auto& error = answer.error();
    switch (error.failure) {
    case LocalLineClient::Failure::unaddressable:
        return failure(InstanceError::unavailable, error.reason);
    case LocalLineClient::Failure::busy:
        return failure(InstanceError::timedOut, "The running instance is busy: it took no new connection in time");
    case LocalLineClient::Failure::inaccessible:
        return failure(InstanceError::unavailable, error.reason);
    case LocalLineClient::Failure::unreachable:
        return failure(InstanceError::unavailable, std::string("No running instance answers: ") + std::strerror(error.systemError));
    case LocalLineClient::Failure::foreignPath:
        return failure(InstanceError::unavailable, error.reason + "; the running window cannot be reached until it is removed");
    case LocalLineClient::Failure::otherUser:
        return failure(InstanceError::refusedPeer, "The running instance belongs to another user");
    case LocalLineClient::Failure::timedOut:
        return failure(InstanceError::timedOut, "The running instance did not answer in time");
    case LocalLineClient::Failure::noAnswer:
        return failure(InstanceError::noAnswer, error.sent ? "The running instance closed the connection without an answer"
                                                           : "The request could not be sent");
    // Falls through to the same text that parseInstanceReply gives for an answer it cannot read.
    case LocalLineClient::Failure::unreadable:
        break;
    }
    return failure(InstanceError::noAnswer, "The running instance gave no readable answer");
}

InstanceChannel::~InstanceChannel()
{
    close();
}

void InstanceChannel::start(Deliver deliver)
{
    // m_started and m_closed are only read and written on the queue, so a repeated start, or a
    // start posted after close, leaves m_deliver as it was.
    m_queue->async([this, deliver = std::move(deliver)]() mutable {
        if (m_started || m_closed)
            return;
        m_started = true;
        m_deliver = std::move(deliver);
    });
    // Runs on the channel's queue; close() stops the server before the channel goes.
    m_server->start({
        .line = [this](std::string line, LocalLineServer::Answer answer) { handleLine(std::move(line), std::move(answer)); },
        .refusal = [voice = m_voice](const LocalLineServer::Refusal& refused) { return voice.answer(refused); },
    });
}

void InstanceChannel::close()
{
    // The server is stopped first, and then m_closed is set on the queue, where start's block
    // reads it.
    m_server->close();
    m_queue->sync([this] { m_closed = true; });
}

std::optional<std::string> InstanceChannel::blockedReason() const
{
    // Asked on the queue, where the server changes its state.
    return m_queue->sync([this] { return m_server->blockedReason(); });
}

void InstanceChannel::handleLine(std::string line, LocalLineServer::Answer answer)
{
    m_queue->assertCurrent();
    auto request = InstanceRequest::parse(line, m_vocabulary);
    // A parse failure and a failure from deliver take the same path: both are refused through the
    // voice, which logs them and writes the reply line, while success answers {"ok": true}.
    std::expected<void, NSError> result = request ? m_deliver(std::move(*request)) : std::unexpected(request.error());
    if (result)
        answer(instanceReplyLine(result));
    else
        answer.refuse(m_voice.refuse(result.error()));
}

} // namespace desktop
