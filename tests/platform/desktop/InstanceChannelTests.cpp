#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/LocalLineServer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/desktop/InstanceChannel.h"
#include "support/TempHome.h"
#include "tests/support/RawSocketClient.h"
#include "support/LogCapture.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {

InstanceVocabulary bivistaVocabulary()
{
    return {{"bivista"}, {"recordVideo"}};
}

using RawClient = testing_support::RawSocketClient;

// The refused requests a log tells of: those logged one by one and those it counts as not logged.
std::size_t refusalsTold(const std::vector<std::string>& messages)
{
    std::size_t told = 0;
    for (const auto& message : messages) {
        if (!message.starts_with("Refused a request: "))
            continue;
        ++told;
        if (auto more = message.rfind(" (and "); more != std::string::npos)
            told += std::stoul(message.substr(more + 6));
    }
    return told;
}

struct ChannelFixture {
    // First: the channel's time-outs and path checks run on its clock.
    foundation::ManualRunLoop loop;
    fs::path folder = testing_support::makeTempDir("instance") / "run";
    std::mutex mutex;
    std::vector<InstanceRequest> delivered;
    std::unique_ptr<InstanceChannel> channel;

    ChannelFixture()
    {
        auto claimed = InstanceChannel::claim(folder, bivistaVocabulary());
        EXPECT_TRUE(claimed && *claimed);
        channel = std::move(*claimed);
        channel->start([this](InstanceRequest request) -> std::expected<void, foundation::NSError> {
            std::lock_guard lock(mutex);
            delivered.push_back(std::move(request));
            return {};
        });
    }
    std::size_t deliveredCount()
    {
        std::lock_guard lock(mutex);
        return delivered.size();
    }
    void settle() { loop.drain({channel->queue()}); }
};

// The answer's "error" text as a program that reads it gets it (JSON escapes undone).
std::string errorText(const std::string& answer)
{
    auto json = nlohmann::json::parse(answer, nullptr, false);
    return json.is_object() && json.contains("error") ? json["error"].get<std::string>() : "";
}

bool holdsControlCharacter(std::string_view text)
{
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

} // namespace

TEST(InstanceChannelTests, AForwardedRequestReachesTheInstanceAndIsAnswered)
{
    ChannelFixture f;
    struct stat st{};
    ASSERT_EQ(::stat(f.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(f.channel->socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto vocabulary = bivistaVocabulary();
    ASSERT_TRUE(InstanceChannel::forward(f.folder, *InstanceRequest::fromArguments({"bivista://record"}, std::nullopt, vocabulary)));
    ASSERT_TRUE(InstanceChannel::forward(f.folder, *InstanceRequest::fromArguments({}, "recordVideo", vocabulary)));
    std::lock_guard lock(f.mutex);
    ASSERT_EQ(f.delivered.size(), 2u);
    EXPECT_EQ(f.delivered[0].urls.at(0).absoluteString(), "bivista://record");
    EXPECT_EQ(f.delivered[1].action, std::optional<std::string>("recordVideo"));
}

TEST(InstanceChannelTests, RefusedInputChangesNothingAndIsLogged)
{
    ChannelFixture f;
    std::mt19937 random(19);
    std::string noise(600, '\0');
    for (auto& c : noise)
        c = static_cast<char>(random());
    noise.erase(std::remove(noise.begin(), noise.end(), '\n'), noise.end());
    // A NUL is refused as such (below); here the bytes are refused for what they are.
    std::erase(noise, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::string answer;
        bool stopsWriting = false; // half-closes after the bytes
    };
    const Case cases[] = {
        {"over-long line", std::string(9000, 'a') + "\n", "longer than 8192 bytes"},
        {"over-long, still writing", R"({"open": [")" + std::string(9000, 'x'), "longer than 8192 bytes"},
        {"bad JSON", "{\"open\": [\n", "not JSON"},
        {"random bytes", noise + "\n", "not JSON"},
        {"undeclared scheme", R"({"open": ["bivista://record", "https://example.org"]})" "\n", "is not a URL of a scheme"},
        {"undeclared action", R"({"action": "formatDisk"})" "\n", R"(unknown action \"formatDisk\")"},
        {"no newline before closing", R"({"action": "recordVideo"})", "without a newline", true},
    };
    auto log = testing_support::LogCapture::install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(f.channel->socketPath());
        ASSERT_TRUE(client.connected());
        client.send(c.bytes);
        if (c.stopsWriting)
            client.finishSending();
        auto answer = client.answer();
        EXPECT_NE(answer.find("\"ok\":false"), std::string::npos) << answer;
        EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
    }
    // A line of exactly the limit is still taken.
    std::string padded = R"({"action": "recordVideo")";
    padded += std::string(8192 - padded.size() - 1, ' ') + "}";
    ASSERT_EQ(padded.size(), 8192u);
    RawClient atLimit(f.channel->socketPath());
    atLimit.send(padded + "\n");
    EXPECT_EQ(atLimit.answer(), "{\"ok\":true}\n");
    // What a second's log limit held back is told after it.
    f.settle();
    f.loop.advance(1);
    f.settle();
    log->uninstall();

    EXPECT_EQ(f.deliveredCount(), 1u) << "only the request at the limit reached the instance";
    EXPECT_EQ(refusalsTold(log->messages()), std::size(cases));
}

// Eight clients reconnecting with one bad line each wrote 25,865 log lines in 5 s. The socket
// logs at most one refusal a second, whichever connection it came on, then the latest with the
// count of those not logged.
TEST(InstanceChannelTests, RefusalsOfManyConnectionsAreLoggedOnceASecond)
{
    ChannelFixture f;
    auto log = testing_support::LogCapture::install();
    const auto logged = [&] {
        f.settle();
        return std::ranges::count_if(log->messages(), [](const std::string& message) { return message.starts_with("Refused a request: "); });
    };
    for (int i = 0; i < 20; ++i) {
        RawClient client(f.channel->socketPath());
        client.send("x\n");
        EXPECT_NE(client.answer().find("not JSON"), std::string::npos);
    }
    EXPECT_EQ(logged(), 1);
    f.loop.advance(0.9);
    EXPECT_EQ(logged(), 1);
    f.loop.advance(0.1);
    EXPECT_EQ(logged(), 2);
    log->uninstall();
    EXPECT_EQ(log->messages().back(), "Refused a request: The request is not JSON (and 18 more like it in the last second)");
    EXPECT_EQ(refusalsTold(log->messages()), 20u);
}

TEST(InstanceChannelTests, OneInstanceHoldsTheFolderAndAGoneOnesSocketIsReplaced)
{
    const fs::path folder = testing_support::makeTempDir("instance") / "run";
    // Two starts at once: exactly one becomes the instance.
    std::unique_ptr<InstanceChannel> claims[2];
    std::thread other([&] { claims[1] = std::move(*InstanceChannel::claim(folder, bivistaVocabulary())); });
    claims[0] = std::move(*InstanceChannel::claim(folder, bivistaVocabulary()));
    other.join();
    ASSERT_NE(!claims[0], !claims[1]) << "one claim, not two and not none";
    auto& first = claims[0] ? claims[0] : claims[1];
    EXPECT_FALSE(*InstanceChannel::claim(folder, bivistaVocabulary())) << "the lock is held";

    // A killed instance leaves its socket file behind, and its lock free.
    const auto socket = first->socketPath();
    first.reset();
    {
        int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        auto address = testing_support::socketAddress(socket);
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    ASSERT_TRUE(fs::exists(socket));
    auto log = testing_support::LogCapture::install();
    auto next = InstanceChannel::claim(folder, bivistaVocabulary());
    log->uninstall();
    ASSERT_TRUE(next && *next);
    EXPECT_TRUE(log->contains("Replaced the socket of an instance that is gone"));
    (*next)->start([](InstanceRequest) -> std::expected<void, foundation::NSError> { return {}; });
    EXPECT_TRUE(InstanceChannel::forward(folder, InstanceRequest{}));
}

TEST(InstanceChannelTests, ASocketThatStillAnswersIsNeverTakenOver)
{
    const fs::path folder = testing_support::makeTempDir("instance") / "run";
    ASSERT_TRUE(fs::create_directories(folder));
    fs::permissions(folder, fs::perms::owner_all);
    // Someone listens on the path without holding the lock.
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = testing_support::socketAddress(folder / "instance.sock");
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    auto claimed = InstanceChannel::claim(folder, bivistaVocabulary());
    ASSERT_TRUE(claimed);
    EXPECT_FALSE(*claimed);
    EXPECT_TRUE(fs::exists(folder / "instance.sock"));
    ::close(listener);
}

TEST(InstanceChannelTests, TheFolderMustBeAPrivateFolderOfThisUser)
{
    const fs::path base = testing_support::makeTempDir("instance");
    const fs::path open = base / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const fs::path target = base / "target";
    fs::create_directories(target);
    fs::permissions(target, fs::perms::owner_all);
    const fs::path link = base / "link";
    fs::create_directory_symlink(target, link);
    for (const auto& folder : {open, link}) {
        SCOPED_TRACE(folder.string());
        auto claimed = InstanceChannel::claim(folder, bivistaVocabulary());
        ASSERT_FALSE(claimed);
        EXPECT_EQ(claimed.error().code(), static_cast<long>(InstanceError::unavailable));
        EXPECT_FALSE(fs::exists(folder / "instance.sock"));
    }
    EXPECT_FALSE(InstanceChannel::forward(base / "none", InstanceRequest{}, 0.05)) << "no instance answers";
}

namespace {

// The environment variables as they were, whatever becomes of the test.
struct KeptVariable {
    const char* name;
    std::optional<std::string> value;
    explicit KeptVariable(const char* variable) : name(variable)
    {
        if (const char* now = std::getenv(variable))
            value = now;
    }
    ~KeptVariable() { value ? void(setenv(name, value->c_str(), 1)) : void(unsetenv(name)); }
};

} // namespace

// Where the runtime folder's instance folder was another user's (or a link, or open to others),
// the claim refused it, so every start opened a window of its own and the remote said the program
// was not running. Such a folder is refused with the reason now, and the instance lives in the
// private folder under the cache instead: the window, later starts and the remote all choose so.
// So is a runtime folder that others may write in, or that is a link: in one of mode 0777 another
// user renamed the program's folder away and made their own in its place.
TEST(InstanceChannelTests, TheRuntimeFolderIsUsedOnlyWhereItIsPrivateAndOurs)
{
    const KeptVariable kept[] = {KeptVariable("BIVISTA_HOME"), KeptVariable("XDG_RUNTIME_DIR"), KeptVariable("XDG_CACHE_HOME")};
    const std::string home = kept[0].value.value_or("");
    const fs::path base = testing_support::makeTempDir("runtime");
    const fs::path runtime = base / "rt";
    const fs::path cache = testing_support::makeTempDir("cache");
    fs::create_directory(runtime);
    const fs::path identifier = "com.vantrel.Bivista-Pro";
    const fs::path fallback = cache / identifier / "run";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    EXPECT_EQ(InstanceChannel::defaultFolder(), fs::path(home) / ".cache/com.vantrel.Bivista-Pro/run")
        << "BIVISTA_HOME keeps a test away from the user's instance";
    unsetenv("BIVISTA_HOME");

    const bool root = ::geteuid() == 0;
    constexpr uid_t kOther = 65534;
    const fs::path instance = runtime / identifier;
    const auto privateFolder = [](const fs::path& path) {
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    };
    const auto runtimeMode = [&](fs::perms mode) { fs::permissions(runtime, mode, fs::perm_options::replace); };
    constexpr auto everyone = fs::perms::all;
    const fs::path linked = base / "linked";    // a link to the runtime folder
    const fs::path through = base / "through";  // a link to the folder above it
    fs::create_directory_symlink(runtime, linked);
    fs::create_directory_symlink(base, through);
    struct Case {
        const char* name;
        std::function<void()> make;
        bool used;
        std::string reason; // part of why it is refused
        bool needsRoot = false;
        fs::path variable = {}; // XDG_RUNTIME_DIR, when not the runtime folder itself
    };
    const Case cases[] = {
        {"missing, made at the claim", [] {}, true, ""},
        {"private and ours", [&] { privateFolder(instance); }, true, ""},
        {"in a runtime folder others may read", [&] { runtimeMode(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                                          | fs::perms::others_read | fs::perms::others_exec); },
            true, ""},
        {"in a runtime folder reached through a link above it", [] {}, true, "", false, through / "rt"},
        {"open to others", [&] { privateFolder(instance); fs::permissions(instance, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add); },
            false, "is not a private folder of this user"},
        {"a link to a private folder", [&] { privateFolder(cache / "elsewhere"); fs::create_directory_symlink(cache / "elsewhere", instance); },
            false, "is not a private folder of this user"},
        {"another user's", [&] { privateFolder(instance); ASSERT_EQ(::chown(instance.c_str(), kOther, kOther), 0); },
            false, "belongs to user id 65534", true},
        {"in a runtime folder of another user", [&] { ASSERT_EQ(::chown(runtime.c_str(), kOther, kOther), 0); },
            false, "The runtime folder " + runtime.string() + " belongs to user id 65534", true},
        {"in a runtime folder of mode 0777", [&] { runtimeMode(everyone); },
            false, "The runtime folder " + runtime.string() + " may be written by other users (mode 0777)"},
        {"in a runtime folder of mode 1777", [&] { runtimeMode(everyone | fs::perms::sticky_bit); },
            false, "The runtime folder " + runtime.string() + " may be written by other users (mode 1777)"},
        {"in a runtime folder of mode 0770", [&] { runtimeMode(fs::perms::owner_all | fs::perms::group_all); },
            false, "The runtime folder " + runtime.string() + " may be written by other users (mode 0770)"},
        {"a private folder of ours in a runtime folder of mode 0777", [&] { runtimeMode(everyone); privateFolder(instance); },
            false, "may be written by other users (mode 0777)"},
        {"in a runtime folder that is a link", [] {}, false, "The runtime folder " + linked.string() + " is a symbolic link", false, linked},
        {"in a runtime folder that is a link, named with a slash after it", [] {}, false,
            "The runtime folder " + linked.string() + " is a symbolic link", false, linked.string() + "/"},
        {"in a runtime folder that is a file", [&] { fs::remove_all(runtime); testing_support::writeFile(runtime, ""); },
            false, "The runtime folder " + runtime.string() + " is not a folder"},
        {"in a runtime folder that is missing", [&] { fs::remove_all(runtime); },
            false, "The runtime folder " + runtime.string() + " cannot be looked at: No such file or directory"},
        {"in a runtime folder named by a relative path", [] {}, false, "The runtime folder rt is not named by an absolute path", false, "rt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue; // another user's folder can only be made by root
        fs::remove_all(runtime);
        privateFolder(runtime);
        c.make();
        const fs::path variable = c.variable.empty() ? runtime : c.variable;
        setenv("XDG_RUNTIME_DIR", variable.c_str(), 1);
        const fs::path used = (c.variable.empty() ? runtime : c.variable.lexically_normal()) / identifier;
        const auto choice = InstanceChannel::chooseFolder();
        EXPECT_EQ(InstanceChannel::defaultFolder(), c.used ? used : fallback);
        EXPECT_EQ(choice.folder, c.used ? used : fallback);
        if (c.used) {
            EXPECT_FALSE(choice.refused) << *choice.refused;
            continue;
        }
        if (!choice.refused) {
            ADD_FAILURE() << "not refused";
            continue;
        }
        EXPECT_NE(choice.refused->find(c.reason), std::string::npos) << *choice.refused;
        EXPECT_NE(choice.refused->find("the instance lives in " + fallback.string() + " instead"), std::string::npos)
            << *choice.refused;
    }
    fs::remove_all(runtime);
}

// In a runtime folder that everyone may write in (`mkdir -m 777`), another user renamed the
// instance's folder away and made one of their own in its place: later starts then refused that
// folder, found no instance in the cache's and opened a second window, and the remote said the
// program was not running. Such a runtime folder is not used at all now, so there is nothing of
// ours in it to take away.
TEST(InstanceChannelTests, AnotherUserCannotTakeTheInstanceAwayInARuntimeFolderOpenToAll)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: user 65534 attacks the instance's folder";
    constexpr uid_t kOther = 65534;
    const KeptVariable kept[] = {KeptVariable("BIVISTA_HOME"), KeptVariable("XDG_RUNTIME_DIR"), KeptVariable("XDG_CACHE_HOME")};
    foundation::ManualRunLoop loop;
    // The test's home is closed to others: the runtime folder lies where the other user reaches it.
    char templ[] = "/tmp/bivista-runtime-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ)) << std::strerror(errno);
    const fs::path open = templ;
    // Removed whatever becomes of the test: it lies outside the test's home.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(&open, [](const fs::path* path) {
        std::error_code ignored;
        fs::remove_all(*path, ignored);
    });
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec, fs::perm_options::replace);
    const fs::path runtime = open / "rt";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::all, fs::perm_options::replace);
    setenv("XDG_CACHE_HOME", testing_support::makeTempDir("cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("BIVISTA_HOME");

    // The window's start.
    const auto folder = InstanceChannel::defaultFolder();
    auto claimed = InstanceChannel::claim(folder, bivistaVocabulary());
    ASSERT_TRUE(claimed && *claimed);
    auto channel = std::move(*claimed);
    std::atomic<int> delivered{0};
    channel->start([&](InstanceRequest) -> std::expected<void, foundation::NSError> {
        ++delivered;
        return {};
    });

    // The other user moves whatever the program has in the runtime folder away, and makes its own.
    const fs::path ours = runtime / "com.vantrel.Bivista-Pro";
    const fs::path taken = runtime / "taken";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
            ::_exit(2);
        if (::rename(ours.c_str(), taken.c_str()) != 0 && errno != ENOENT)
            ::_exit(3);
        ::_exit(::mkdir(ours.c_str(), 0700) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's attack could not be staged: " << status;
    struct stat st{};
    ASSERT_EQ(::stat(ours.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, kOther);

    // A later start, and the remote, choose the folder anew and reach the window.
    EXPECT_EQ(InstanceChannel::defaultFolder(), folder);
    EXPECT_TRUE(InstanceChannel::forward(InstanceChannel::defaultFolder(),
        *InstanceRequest::fromArguments({"bivista://record"}, std::nullopt, bivistaVocabulary())));
    EXPECT_EQ(delivered.load(), 1);
    EXPECT_FALSE(fs::exists(taken)) << "nothing of ours was in the runtime folder to take";
    EXPECT_TRUE(fs::is_empty(ours));
    channel->close();
}

TEST(InstanceChannelTests, ASilentClientIsCutOffAfterTwoSecondsWithoutHoldingUpOthers)
{
    ChannelFixture f;
    auto log = testing_support::LogCapture::install();
    RawClient silent(f.channel->socketPath());
    ASSERT_TRUE(silent.connected());
    // Served while the silent one waits; its answer also shows the channel has taken the silent one.
    ASSERT_TRUE(InstanceChannel::forward(f.folder, *InstanceRequest::fromArguments({}, "recordVideo", bivistaVocabulary())));
    f.loop.advance(1.9);
    f.settle();
    EXPECT_FALSE(silent.hasNews());
    f.loop.advance(0.1);
    auto answer = silent.answer();
    log->uninstall();
    EXPECT_NE(answer.find("No whole request came within 2 s"), std::string::npos) << answer;
    EXPECT_TRUE(log->contains("Refused a request: No whole request came within 2 s"));
    EXPECT_EQ(f.deliveredCount(), 1u);
}

TEST(InstanceChannelTests, ALineHoldingANulIsRefusedWholeAndDeliversNothing)
{
    ChannelFixture f;
    using namespace std::string_literals;
    for (const auto& bytes : {R"({"open":["bivista://record"]})"s + '\0' + "garbage\n", R"({"action":"recordVideo"})"s + '\0' + "\n"}) {
        RawClient client(f.channel->socketPath());
        client.send(bytes);
        auto answer = client.answer();
        EXPECT_NE(answer.find("\"ok\":false"), std::string::npos) << answer;
        EXPECT_EQ(errorText(answer), "The request holds a NUL byte") << answer;
    }
    f.settle();
    EXPECT_EQ(f.deliveredCount(), 0u);
}

TEST(InstanceChannelTests, OutsideTextIsEscapedInTheLogAndTheAnswer)
{
    ChannelFixture f;
    struct Case {
        std::string line;
        std::string shown; // how the refused text reads in the log and the answer
    };
    const Case cases[] = {
        {R"({"open":["bivista://other?\u001b]0;X\u0007"]})", R"("bivista://other?\x1B]0;X\x07" is not a URL)"},
        {R"({"action":"recordVideo\n2026-01-01 00:00:00.000 info [com.vantrel.Bivista-Pro:App] FORGED"})",
            R"(unknown action "recordVideo\n2026-01-01 00:00:00.000 info [com.vantrel.Bivista-Pro:App] FORGED")"},
    };
    auto log = testing_support::LogCapture::install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RawClient client(f.channel->socketPath());
        client.send(c.line + "\n");
        const auto error = errorText(client.answer());
        EXPECT_NE(error.find(c.shown), std::string::npos) << error;
        EXPECT_FALSE(holdsControlCharacter(error)) << error;
    }
    f.settle();
    f.loop.advance(1);
    f.settle();
    log->uninstall();
    std::size_t refusals = 0;
    for (const auto& message : log->messages()) {
        EXPECT_FALSE(holdsControlCharacter(message)) << message;
        refusals += message.starts_with("Refused a request: ");
    }
    EXPECT_EQ(refusals, std::size(cases));
    EXPECT_EQ(f.deliveredCount(), 0u);
}

TEST(InstanceChannelTests, TheStartThatForwardedShowsTheInstancesRefusalEscaped)
{
    // An instance whose answer carries control characters (the line server of a test).
    foundation::ManualRunLoop loop;
    const fs::path folder = testing_support::makeTempDir("instance") / "run";
    auto queue = foundation::DispatchQueue::create("instance");
    auto server = foundation::LocalLineServer::claim({.folder = folder, .name = "instance"}, queue);
    ASSERT_TRUE(server && *server);
    (*server)->start({
        .line = [](std::string, foundation::LocalLineServer::Answer answer) {
            answer(R"({"ok":false,"error":"bad \u001b]0;X\u0007 and\n2026-01-01 info [App] FORGED"})");
        },
        .refusal = [](const foundation::LocalLineServer::Refusal&) { return std::string("{\"ok\":false}"); },
    });
    auto forwarded = InstanceChannel::forward(folder, InstanceRequest{});
    ASSERT_FALSE(forwarded);
    EXPECT_EQ(forwarded.error().localizedDescription(), R"(bad \x1B]0;X\x07 and\n2026-01-01 info [App] FORGED)");
    (*server)->close();
}

TEST(InstanceChannelTests, ARemovedSocketIsListenedOnAgainAtOnce)
{
    ChannelFixture f;
    const auto socket = f.channel->socketPath();
    auto log = testing_support::LogCapture::install();
    fs::remove(socket);
    ASSERT_TRUE(log->waitFor("Listening on " + socket.string() + " again"));
    log->uninstall();
    EXPECT_TRUE(log->contains("The socket " + socket.string() + " was removed; listening on it again"));
    EXPECT_TRUE(InstanceChannel::forward(f.folder, *InstanceRequest::fromArguments({"bivista://record"}, std::nullopt, bivistaVocabulary())));
    EXPECT_EQ(f.deliveredCount(), 1u);
}

TEST(InstanceChannelTests, SomethingElseOnThePathKeepsTheInstanceAndLaterStartsAreToldWhy)
{
    foundation::ManualRunLoop loop;
    const fs::path folder = testing_support::makeTempDir("instance") / "run";
    ASSERT_TRUE(fs::create_directories(folder / "instance.sock"));
    fs::permissions(folder, fs::perms::owner_all);
    const std::string reason = "The socket path " + (folder / "instance.sock").string() + " holds a folder, not this program's socket";

    auto log = testing_support::LogCapture::install();
    auto first = InstanceChannel::claim(folder, bivistaVocabulary());
    ASSERT_TRUE(first && *first) << "the first start stays the instance, without a socket for now";
    EXPECT_TRUE(log->contains(reason + "; it is left alone, and listened on once it is gone"));
    EXPECT_EQ((*first)->blockedReason(), reason);
    std::atomic<int> delivered{0};
    (*first)->start([&](InstanceRequest) -> std::expected<void, foundation::NSError> {
        ++delivered;
        return {};
    });
    // A later start finds the instance's lock held: it forwards, and is told why that cannot work.
    auto later = InstanceChannel::claim(folder, bivistaVocabulary());
    ASSERT_TRUE(later);
    EXPECT_FALSE(*later) << "never a second instance";
    auto forwarded = InstanceChannel::forward(folder, *InstanceRequest::fromArguments({"bivista://record"}, std::nullopt, bivistaVocabulary()));
    ASSERT_FALSE(forwarded);
    EXPECT_EQ(forwarded.error().code(), static_cast<long>(InstanceError::unavailable));
    EXPECT_TRUE(forwarded.error().localizedDescription().starts_with(reason)) << forwarded.error().localizedDescription();
    EXPECT_TRUE(fs::is_directory(folder / "instance.sock")) << "left alone";

    // Once the path is free, the instance listens there.
    fs::remove(folder / "instance.sock");
    ASSERT_TRUE(log->waitFor("Listening on " + (folder / "instance.sock").string() + " again"));
    log->uninstall();
    EXPECT_FALSE((*first)->blockedReason());
    EXPECT_TRUE(InstanceChannel::forward(folder, *InstanceRequest::fromArguments({"bivista://record"}, std::nullopt, bivistaVocabulary())));
    (*first)->close();
    EXPECT_EQ(delivered.load(), 1);
}
