// The PulseAudio microphone path, through the whole engine: a PulseAudio daemon of the test's own
// (no system service, a private runtime folder, a null sink and a sine source) feeds a profile's
// microphone, bivista-record records from it, and the movie's sound is read back.

#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/avfoundation/DeviceProfile.h"
#include "support/TempHome.h"
#include "tests/support/MovieReader.h"
#include "tests/Bivista_Pro/engine/RecordProgramRun.h"

extern char** environ;

namespace fs = std::filesystem;
using testing_support::RecordProgram;

namespace {

constexpr double kToneHz = 1000;
constexpr const char* kSourceName = "bivista_tone";

// A PulseAudio daemon in a folder of its own, serving one socket there; stopped (by its id) when
// asked or when the object goes.
class PulseDaemon {
public:
    PulseDaemon() : m_folder(testing_support::makeTempDir("pulse"))
    {
        const fs::path runtime = m_folder / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        m_socket = runtime / "native";
        const fs::path script = m_folder / "daemon.pa";
        testing_support::writeFile(script,
            "load-module module-native-protocol-unix auth-anonymous=1 socket=" + m_socket.string() + "\n"
                "load-module module-null-sink sink_name=bivista_null\n"
                "load-module module-sine-source source_name=" + std::string(kSourceName) + " frequency=" + std::to_string(int(kToneHz))
                + " rate=48000\n");
        std::vector<std::string> variables{"XDG_RUNTIME_DIR=" + runtime.string(), "PULSE_RUNTIME_PATH=" + runtime.string(),
            "PULSE_STATE_PATH=" + (m_folder / "state").string(), "HOME=" + (m_folder / "home").string(), "PATH=/usr/bin:/bin"};
        std::vector<std::string> arguments{"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
            "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr", "-F", script.string()};
        std::vector<char*> envp, argv;
        for (auto& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (m_folder / "daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&m_pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PulseDaemon() { stop(); }

    // Whether the daemon serves its socket (within a few seconds); else why not.
    bool ready(std::string& why)
    {
        if (m_pid <= 0) {
            why = "pulseaudio could not be started (is it installed?)";
            return false;
        }
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                why = "pulseaudio ended at once: " + testing_support::readFile(m_folder / "daemon.log");
                return false;
            }
            if (fs::exists(m_socket))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        why = "pulseaudio made no socket within 10 s: " + testing_support::readFile(m_folder / "daemon.log");
        return false;
    }
    std::string server() const { return "unix:" + m_socket.string(); }
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    fs::path m_folder;
    fs::path m_socket;
    pid_t m_pid = -1;
};

// The embedded default whose built-in microphone is the daemon's sine source.
fs::path pulseProfile()
{
    auto json = avfoundation::DeviceProfile::embeddedDefaultJSON();
    json["microphones"][0]["source"] = {{"kind", "pulse"}, {"name", kSourceName}};
    const fs::path path = testing_support::makeTempDir("pulse-profile") / "pulse.json";
    testing_support::writeFile(path, json.dump());
    return path;
}

} // namespace

// Two seconds from the source: the movie's sound is the source's tone, not a synthetic port's.
TEST(PulseMicrophoneE2ETests, TheSourcesToneIsInTheMoviesSound)
{
    PulseDaemon daemon;
    std::string why;
    if (!daemon.ready(why))
        GTEST_SKIP() << why;
    RecordProgram program({"--seconds", "2", "--outputs", "composite", "--profile", pulseProfile().string()},
        {{"PULSE_SERVER", daemon.server()}});
    auto run = program.wait();
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    ASSERT_EQ(run.report["saved"].size(), 1u) << run.errors;
    const auto sound = testing_support::firstChannelSound(run.report["saved"][0].get<std::string>());
    ASSERT_GT(sound.sampleRate, 0);
    ASSERT_GT(sound.samples.size(), static_cast<std::size_t>(sound.sampleRate)); // more than a second
    // The middle of the sound, away from the encoder's start.
    const std::vector<float> middle(sound.samples.begin() + sound.sampleRate / 4, sound.samples.end() - sound.sampleRate / 8);
    const double tone = testing_support::toneAmplitude(middle, sound.sampleRate, kToneHz);
    std::printf("amplitude at %g Hz: %.4f; at the synthetic tones 440, 660, 880 Hz: %.4f %.4f %.4f\n", kToneHz, tone,
        testing_support::toneAmplitude(middle, sound.sampleRate, 440), testing_support::toneAmplitude(middle, sound.sampleRate, 660),
        testing_support::toneAmplitude(middle, sound.sampleRate, 880));
    EXPECT_GT(tone, 0.01);
    for (double other : {440.0, 660.0, 880.0, 1500.0})
        EXPECT_GT(tone, 10 * testing_support::toneAmplitude(middle, sound.sampleRate, other)) << other << " Hz";
}

// The daemon stops in the middle of a recording: the sound track ends there and stays readable,
// the pictures go on to the end, and the reason is reported (status 1).
TEST(PulseMicrophoneE2ETests, ASourceThatVanishesEndsTheSoundAndKeepsThePictures)
{
    PulseDaemon daemon;
    std::string why;
    if (!daemon.ready(why))
        GTEST_SKIP() << why;
    RecordProgram program({"--seconds", "5", "--outputs", "composite", "--profile", pulseProfile().string()},
        {{"PULSE_SERVER", daemon.server()}});
    ASSERT_TRUE(program.waitForError("startTime:", 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    daemon.stop();
    auto run = program.wait();
    EXPECT_EQ(run.exitStatus, 1) << run.errors;
    bool reported = false;
    for (const auto& error : run.report["errors"])
        reported = reported || error.get<std::string>().find("stopped delivering sound") != std::string::npos;
    EXPECT_TRUE(reported) << run.report.dump();
    ASSERT_EQ(run.report["saved"].size(), 1u) << run.errors;
    const fs::path movie = run.report["saved"][0].get<std::string>();
    const auto ends = testing_support::trackEnds(movie);
    EXPECT_GT(ends.video, 4.0);
    EXPECT_GT(ends.audio, 0.5);
    // The daemon takes its time to go, and reading the source paces the pump: bounds stay wide.
    EXPECT_LT(ends.audio, ends.video - 1.0);
    // Cleanly ended: the sound decodes up to its end.
    const auto sound = testing_support::firstChannelSound(movie);
    EXPECT_NEAR(double(sound.samples.size()) / sound.sampleRate, ends.audio, 0.1);
    // Pictures go on after the sound: at least half of the camera's 30 a second from there on.
    const auto times = testing_support::videoPacketTimes(movie);
    const auto after = std::count_if(times.begin(), times.end(), [&](double t) { return t > ends.audio; });
    EXPECT_GE(double(after), (ends.video - ends.audio) * 30 / 2) << times.size() << " pictures in all";
}
