#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/NoDestructor.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

#include "platform/avfoundation/detail/CaptureLog.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Paths.h"

namespace avfoundation {

namespace {

constexpr long kProfileInvalid = 1;

// The fault of one member, with the path that leads to it ("cameras[1].formats[0].width").
struct Fault {
    std::string message;
};

const char* kEmbeddedDefault = R"json({
  "version": 1,
  "multiCamSupported": true,
  "cameras": [
    {"id": "back-ultrawide", "name": "Back Ultra Wide Camera", "type": "builtInUltraWideCamera", "position": "back",
     "torch": true, "formats": "standard", "maxZoomFactor": 8},
    {"id": "back-wide", "name": "Back Camera", "type": "builtInWideAngleCamera", "position": "back",
     "torch": true, "formats": "standard", "maxZoomFactor": 16},
    {"id": "back-telephoto", "name": "Back Telephoto Camera", "type": "builtInTelephotoCamera", "position": "back",
     "torch": true, "formats": "standard", "maxZoomFactor": 10},
    {"id": "front-wide", "name": "Front Camera", "type": "builtInWideAngleCamera", "position": "front",
     "formats": "standard", "maxZoomFactor": 4}
  ],
  "microphones": [
    {"id": "builtin-microphone", "name": "iPhone Microphone", "portType": "MicrophoneBuiltIn",
     "sampleRate": 48000, "channels": 1,
     "ports": [
       {"name": "Bottom", "position": "unspecified", "toneHz": 440},
       {"name": "Back", "position": "back", "toneHz": 660},
       {"name": "Front", "position": "front", "toneHz": 880}
     ]},
    {"id": "wired-headset", "name": "Headset Microphone", "portType": "MicrophoneWired", "plugged": false,
     "sampleRate": 48000, "channels": 1,
     "ports": [{"name": "Headset Microphone", "position": "unspecified", "toneHz": 330}]}
  ],
  "cost": {"hardwareBudget": 124416000, "systemPressureBudget": 124416000}
})json";

// The formats of "formats": "standard": 640×480, 1280×720 and 1920×1080, all at 1 to 30 frames
// per second and usable in a multi-camera session.
nlohmann::json standardFormats(double maxZoom)
{
    auto format = [&](int w, int h, nlohmann::json modes) {
        return nlohmann::json{{"width", w}, {"height", h}, {"minFrameRate", 1}, {"maxFrameRate", 30},
            {"maxZoomFactor", maxZoom}, {"multiCam", true}, {"stabilization", std::move(modes)}};
    };
    return nlohmann::json::array({
        format(640, 480, {"standard"}),
        format(1280, 720, {"standard", "cinematic"}),
        format(1920, 1080, {"standard", "cinematic", "cinematicExtended"}),
    });
}

class Reader {
public:
    explicit Reader(std::string path) : m_path(std::move(path)) {}

    [[noreturn]] void fail(const std::string& what) const { throw Fault{m_path.empty() ? what : m_path + ": " + what}; }
    Reader at(const std::string& key) const { return Reader(m_path.empty() ? key : m_path + "." + key); }
    Reader at(std::size_t index) const { return Reader(m_path + "[" + std::to_string(index) + "]"); }

    const nlohmann::json& object(const nlohmann::json& j) const
    {
        if (!j.is_object())
            fail("must be an object");
        return j;
    }
    const nlohmann::json& array(const nlohmann::json& j) const
    {
        if (!j.is_array())
            fail("must be an array");
        return j;
    }
    std::string text(const nlohmann::json& j) const
    {
        if (!j.is_string() || j.get<std::string>().empty())
            fail("must be a non-empty text");
        return j.get<std::string>();
    }
    bool boolean(const nlohmann::json& j) const
    {
        if (!j.is_boolean())
            fail("must be true or false");
        return j.get<bool>();
    }
    double number(const nlohmann::json& j, double low, double high) const
    {
        if (!j.is_number() || !std::isfinite(j.get<double>()))
            fail("must be a number");
        double v = j.get<double>();
        if (v < low || v > high)
            fail("must lie between " + trim(low) + " and " + trim(high) + " (is " + trim(v) + ")");
        return v;
    }
    int integer(const nlohmann::json& j, int low, int high) const
    {
        if (!j.is_number_integer())
            fail("must be an integer");
        auto v = j.get<long long>();
        if (v < low || v > high)
            fail("must lie between " + std::to_string(low) + " and " + std::to_string(high) + " (is " + std::to_string(v) + ")");
        return static_cast<int>(v);
    }

    static std::string trim(double v)
    {
        auto s = std::to_string(v);
        if (s.find('.') != std::string::npos) {
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.')
                s.pop_back();
        }
        return s;
    }

private:
    std::string m_path;
};

// Members a part of the profile may have; anything else is a fault (a misspelt key would
// otherwise be ignored silently).
void onlyKeys(const Reader& r, const nlohmann::json& j, std::initializer_list<const char*> keys)
{
    for (const auto& [key, value] : j.items()) {
        bool known = false;
        for (const char* k : keys)
            known = known || key == k;
        if (!known)
            r.at(key).fail("is not a known member");
    }
}

AVCaptureDevicePosition position(const Reader& r, const nlohmann::json& j)
{
    auto t = r.text(j);
    if (t == "back")
        return AVCaptureDevicePosition::back;
    if (t == "front")
        return AVCaptureDevicePosition::front;
    if (t == "unspecified")
        return AVCaptureDevicePosition::unspecified;
    r.fail("must be \"back\", \"front\" or \"unspecified\" (is \"" + t + "\")");
}

AVCaptureDeviceType cameraType(const Reader& r, const nlohmann::json& j)
{
    auto t = r.text(j);
    for (auto type : {AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDeviceType::builtInUltraWideCamera,
             AVCaptureDeviceType::builtInTelephotoCamera, AVCaptureDeviceType::builtInDualCamera,
             AVCaptureDeviceType::builtInDualWideCamera, AVCaptureDeviceType::builtInTripleCamera,
             AVCaptureDeviceType::external})
        if (t == toString(type))
            return type;
    r.fail("is not a camera type (\"" + t + "\")");
}

AVCaptureVideoStabilizationMode stabilization(const Reader& r, const nlohmann::json& j)
{
    auto t = r.text(j);
    if (t == "standard")
        return AVCaptureVideoStabilizationMode::standard;
    if (t == "cinematic")
        return AVCaptureVideoStabilizationMode::cinematic;
    if (t == "cinematicExtended")
        return AVCaptureVideoStabilizationMode::cinematicExtended;
    r.fail("is not a stabilisation mode (\"" + t + "\")");
}

// Cameras may read V4L2 devices and files; microphones PulseAudio sources.
enum class SourceOf { camera, microphone };

DeviceProfileSource source(const Reader& r, const nlohmann::json& j, SourceOf owner)
{
    const bool camera = owner == SourceOf::camera;
    r.object(j);
    onlyKeys(r, j, {"kind", "path", "name"});
    DeviceProfileSource s;
    auto kind = j.contains("kind") ? r.at("kind").text(j["kind"]) : std::string("synthetic");
    if (kind == "synthetic")
        return s;
    if (camera && kind == "v4l2") {
        s.kind = DeviceProfileSource::Kind::v4l2;
        s.path = r.at("path").text(j.value("path", nlohmann::json()));
        if (!s.path.starts_with("/dev/v4l/by-id/"))
            r.at("path").fail("must be a stable /dev/v4l/by-id/ path (is \"" + s.path + "\")");
        return s;
    }
    if (camera && kind == "file") {
        s.kind = DeviceProfileSource::Kind::file;
        s.path = r.at("path").text(j.value("path", nlohmann::json()));
        return s;
    }
    if (!camera && kind == "pulse") {
        s.kind = DeviceProfileSource::Kind::pulse;
        s.path = r.at("name").text(j.value("name", nlohmann::json()));
        return s;
    }
    r.at("kind").fail(std::string("must be ") + (camera ? "\"synthetic\", \"v4l2\" or \"file\"" : "\"synthetic\" or \"pulse\"")
        + " (is \"" + kind + "\")");
}

DeviceProfileFormat format(const Reader& r, const nlohmann::json& j, double defaultZoom)
{
    r.object(j);
    onlyKeys(r, j, {"width", "height", "minFrameRate", "maxFrameRate", "maxZoomFactor", "multiCam", "stabilization"});
    DeviceProfileFormat f;
    if (!j.contains("width") || !j.contains("height"))
        r.fail("needs a width and a height");
    f.width = r.at("width").integer(j["width"], kProfileMinWidth, kProfileMaxWidth);
    f.height = r.at("height").integer(j["height"], kProfileMinHeight, kProfileMaxHeight);
    if (f.width % 2 || f.height % 2)
        r.fail("width and height must be even");
    if (j.contains("minFrameRate"))
        f.minFrameRate = r.at("minFrameRate").number(j["minFrameRate"], kProfileMinFrameRate, kProfileMaxFrameRate);
    if (j.contains("maxFrameRate"))
        f.maxFrameRate = r.at("maxFrameRate").number(j["maxFrameRate"], kProfileMinFrameRate, kProfileMaxFrameRate);
    if (f.minFrameRate > f.maxFrameRate)
        r.fail("minFrameRate is above maxFrameRate");
    f.maxZoomFactor = j.contains("maxZoomFactor") ? r.at("maxZoomFactor").number(j["maxZoomFactor"], 1, 1000) : defaultZoom;
    if (j.contains("multiCam"))
        f.multiCam = r.at("multiCam").boolean(j["multiCam"]);
    if (j.contains("stabilization")) {
        auto ra = r.at("stabilization");
        const auto& modes = ra.array(j["stabilization"]);
        for (std::size_t i = 0; i < modes.size(); ++i)
            f.stabilizationModes.push_back(stabilization(ra.at(i), modes[i]));
    }
    return f;
}

DeviceProfileCamera camera(const Reader& r, const nlohmann::json& j)
{
    r.object(j);
    onlyKeys(r, j, {"id", "name", "type", "position", "formats", "activeFormat", "torch", "maxZoomFactor", "source", "fail"});
    DeviceProfileCamera c;
    c.uniqueID = r.at("id").text(j.value("id", nlohmann::json()));
    c.name = j.contains("name") ? r.at("name").text(j["name"]) : c.uniqueID;
    if (j.contains("type"))
        c.type = cameraType(r.at("type"), j["type"]);
    if (!j.contains("position"))
        r.fail("needs a position");
    c.position = position(r.at("position"), j["position"]);
    if (c.position == AVCaptureDevicePosition::unspecified && c.type != AVCaptureDeviceType::external)
        r.at("position").fail("must be \"back\" or \"front\" for a built-in camera");
    double zoom = j.contains("maxZoomFactor") ? r.at("maxZoomFactor").number(j["maxZoomFactor"], 1, 1000) : 1;
    auto rf = r.at("formats");
    nlohmann::json formats = j.value("formats", nlohmann::json());
    if (formats.is_string() && formats.get<std::string>() == "standard")
        formats = standardFormats(zoom);
    rf.array(formats);
    if (formats.empty())
        rf.fail("must list at least one format");
    for (std::size_t i = 0; i < formats.size(); ++i) {
        c.formats.push_back(format(rf.at(i), formats[i], zoom));
        if (i > 0) {
            const auto& a = c.formats[i - 1];
            const auto& b = c.formats[i];
            if (double(a.width) * a.height > double(b.width) * b.height
                || (double(a.width) * a.height == double(b.width) * b.height && a.maxFrameRate > b.maxFrameRate))
                rf.at(i).fail("is smaller than the format before it: formats must be in ascending order");
        }
    }
    c.activeFormat = j.contains("activeFormat")
        ? r.at("activeFormat").integer(j["activeFormat"], 0, static_cast<int>(c.formats.size()) - 1)
        : static_cast<int>(c.formats.size()) - 1;
    if (j.contains("torch"))
        c.torch = r.at("torch").boolean(j["torch"]);
    if (j.contains("source"))
        c.source = source(r.at("source"), j["source"], SourceOf::camera);
    if (j.contains("fail")) {
        auto rfail = r.at("fail");
        rfail.object(j["fail"]);
        onlyKeys(rfail, j["fail"], {"input", "lock"});
        c.failInput = j["fail"].contains("input") && rfail.at("input").boolean(j["fail"]["input"]);
        c.failLock = j["fail"].contains("lock") && rfail.at("lock").boolean(j["fail"]["lock"]);
    }
    return c;
}

DeviceProfileMicrophone microphone(const Reader& r, const nlohmann::json& j)
{
    r.object(j);
    onlyKeys(r, j, {"id", "name", "portType", "sampleRate", "channels", "ports", "plugged", "source", "fail"});
    DeviceProfileMicrophone m;
    m.uniqueID = r.at("id").text(j.value("id", nlohmann::json()));
    m.name = j.contains("name") ? r.at("name").text(j["name"]) : m.uniqueID;
    if (j.contains("portType"))
        m.portType = r.at("portType").text(j["portType"]);
    if (j.contains("sampleRate"))
        m.sampleRate = r.at("sampleRate").number(j["sampleRate"], 8000, 96000);
    if (j.contains("channels"))
        m.channels = r.at("channels").integer(j["channels"], 1, 2);
    if (j.contains("plugged"))
        m.plugged = r.at("plugged").boolean(j["plugged"]);
    auto rp = r.at("ports");
    const nlohmann::json ports = j.value("ports", nlohmann::json());
    rp.array(ports);
    if (ports.empty())
        rp.fail("must list at least one port");
    std::set<std::string> names;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        auto ri = rp.at(i);
        ri.object(ports[i]);
        onlyKeys(ri, ports[i], {"name", "position", "toneHz"});
        DeviceProfilePort p;
        p.name = ri.at("name").text(ports[i].value("name", nlohmann::json()));
        if (!names.insert(p.name).second)
            ri.at("name").fail("repeats the port name \"" + p.name + "\"");
        if (ports[i].contains("position"))
            p.position = position(ri.at("position"), ports[i]["position"]);
        if (ports[i].contains("toneHz"))
            p.toneHz = ri.at("toneHz").number(ports[i]["toneHz"], 20, m.sampleRate / 2);
        m.ports.push_back(std::move(p));
    }
    if (j.contains("source"))
        m.source = source(r.at("source"), j["source"], SourceOf::microphone);
    if (j.contains("fail")) {
        auto rfail = r.at("fail");
        rfail.object(j["fail"]);
        onlyKeys(rfail, j["fail"], {"input"});
        m.failInput = j["fail"].contains("input") && rfail.at("input").boolean(j["fail"]["input"]);
    }
    return m;
}

DeviceProfile parseChecked(const nlohmann::json& j, const std::string& origin)
{
    Reader r("");
    r.object(j);
    onlyKeys(r, j, {"version", "multiCamSupported", "cameras", "microphones", "cost", "fail"});
    if (!j.contains("version") || !j["version"].is_number_integer() || j["version"].get<long long>() != 1)
        r.at("version").fail("must be 1");
    DeviceProfile p;
    p.origin = origin;
    if (j.contains("multiCamSupported"))
        p.multiCamSupported = r.at("multiCamSupported").boolean(j["multiCamSupported"]);
    std::set<std::string> ids;
    if (j.contains("cameras")) {
        auto rc = r.at("cameras");
        const auto& cameras = rc.array(j["cameras"]);
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            p.cameras.push_back(camera(rc.at(i), cameras[i]));
            if (!ids.insert(p.cameras.back().uniqueID).second)
                rc.at(i).at("id").fail("repeats the id \"" + p.cameras.back().uniqueID + "\"");
        }
    }
    if (j.contains("microphones")) {
        auto rm = r.at("microphones");
        const auto& mics = rm.array(j["microphones"]);
        for (std::size_t i = 0; i < mics.size(); ++i) {
            p.microphones.push_back(microphone(rm.at(i), mics[i]));
            if (!ids.insert(p.microphones.back().uniqueID).second)
                rm.at(i).at("id").fail("repeats the id \"" + p.microphones.back().uniqueID + "\"");
        }
    }
    if (j.contains("cost")) {
        auto rc = r.at("cost");
        const auto& c = rc.object(j["cost"]);
        onlyKeys(rc, c, {"hardwareBudget", "systemPressureBudget", "hardwareCost", "systemPressureCost"});
        if (c.contains("hardwareBudget"))
            p.cost.hardwareBudget = rc.at("hardwareBudget").number(c["hardwareBudget"], 1, 1e15);
        if (c.contains("systemPressureBudget"))
            p.cost.systemPressureBudget = rc.at("systemPressureBudget").number(c["systemPressureBudget"], 1, 1e15);
        if (c.contains("hardwareCost"))
            p.cost.hardwareCost = rc.at("hardwareCost").number(c["hardwareCost"], 0, 1e6);
        if (c.contains("systemPressureCost"))
            p.cost.systemPressureCost = rc.at("systemPressureCost").number(c["systemPressureCost"], 0, 1e6);
    }
    if (j.contains("fail")) {
        auto rf = r.at("fail");
        const auto& f = rf.object(j["fail"]);
        onlyKeys(rf, f, {"runtimeErrorOnStart"});
        if (f.contains("runtimeErrorOnStart"))
            p.runtimeErrorOnStart = rf.at("runtimeErrorOnStart").integer(f["runtimeErrorOnStart"], -99999, 99999);
    }
    // A multi-camera session needs one camera at each side.
    if (p.multiCamSupported) {
        bool back = false, front = false;
        for (const auto& c : p.cameras) {
            back = back || c.position == AVCaptureDevicePosition::back;
            front = front || c.position == AVCaptureDevicePosition::front;
        }
        if (!p.cameras.empty() && (!back || !front))
            r.at("multiCamSupported").fail("is true, but the cameras are not at both the back and the front");
    }
    return p;
}

foundation::NSError profileError(const std::string& origin, const std::string& fault)
{
    return foundation::NSError::withDescription(kDeviceProfileErrorDomain, kProfileInvalid,
        "The device profile \"" + origin + "\" is not valid: " + fault);
}

// Never destroyed: the capture queues may still read the profile while the process exits.
std::mutex& currentMutex()
{
    static foundation::NoDestructor<std::mutex> m;
    return *m;
}
std::shared_ptr<const DeviceProfile>& currentSlot()
{
    static foundation::NoDestructor<std::shared_ptr<const DeviceProfile>> slot;
    return *slot;
}
std::atomic<std::uint64_t> g_generation{1};

} // namespace

std::expected<DeviceProfile, foundation::NSError> DeviceProfile::parse(const nlohmann::json& json, const std::string& origin)
{
    try {
        return parseChecked(json, origin);
    } catch (const Fault& fault) {
        return std::unexpected(profileError(origin, fault.message));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(profileError(origin, e.what()));
    }
}

std::expected<DeviceProfile, foundation::NSError> DeviceProfile::parse(std::string_view text, const std::string& origin)
{
    auto json = foundation::parseJSON(text);
    if (!json)
        return std::unexpected(profileError(origin, json.error().localizedDescription()));
    return parse(*json, origin);
}

std::expected<DeviceProfile, foundation::NSError> DeviceProfile::load(const std::filesystem::path& path)
{
    auto json = foundation::readJSONFile(path);
    if (!json)
        return std::unexpected(profileError(path.string(), json.error().localizedDescription()));
    return parse(*json, path.string());
}

nlohmann::json DeviceProfile::embeddedDefaultJSON()
{
    return nlohmann::json::parse(kEmbeddedDefault);
}

const DeviceProfile& DeviceProfile::embeddedDefault()
{
    static const DeviceProfile profile = [] {
        auto p = parse(embeddedDefaultJSON(), "embedded default");
        if (!p)
            foundation::fatalError(p.error().localizedDescription());
        return *p;
    }();
    return profile;
}

std::shared_ptr<const DeviceProfile> DeviceProfile::current()
{
    std::lock_guard lock(currentMutex());
    auto& slot = currentSlot();
    if (!slot) {
        std::filesystem::path path = foundation::PlatformSettings::get(capture_settings::kDeviceProfile);
        // A relative path is taken from the preferences folder, beside platform.json.
        if (!path.empty() && path.is_relative())
            path = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier) / path;
        if (path.empty()) {
            slot = std::make_shared<DeviceProfile>(embeddedDefault());
        } else if (auto loaded = load(path)) {
            slot = std::make_shared<DeviceProfile>(std::move(*loaded));
        } else {
            detail::captureLog(foundation::OSLogType::error, loaded.error().localizedDescription() + " Using the embedded default.");
            slot = std::make_shared<DeviceProfile>(embeddedDefault());
        }
    }
    return slot;
}

void DeviceProfile::install(DeviceProfile profile)
{
    std::lock_guard lock(currentMutex());
    currentSlot() = std::make_shared<DeviceProfile>(std::move(profile));
    g_generation.fetch_add(1);
}

std::uint64_t DeviceProfile::generation()
{
    return g_generation.load();
}

} // namespace avfoundation
