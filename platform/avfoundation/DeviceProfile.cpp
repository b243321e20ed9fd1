/*
 * Turns JSON device profiles into DeviceProfile values and keeps the one profile the process
 * currently uses. The parse overloads run read over a JSONReader. Each helper reports a fault
 * through the reader's fail and still returns an in-range fallback, so reading always runs to the
 * end, and whether the reader failed is checked only afterwards. JSON syntax errors, unreadable
 * files and profile faults all become errors of the same domain and code. current() hands out the
 * installed profile or builds one from the settings' path, falling back to the embedded default.
 * install() swaps in a new profile and then raises the generation counter.
 */
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/ReplaceableSlot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "platform/avfoundation/detail/CaptureLog.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Paths.h"

namespace avfoundation {

namespace {

using foundation::JSONReader;

// The error code of every error that profileError makes, whatever the fault.
constexpr long kProfileInvalid = 1;

// Used when no profile path is set or the file fails to load. It must pass parse like any file, or
// embeddedDefault stops the process. Its tones stay under half of 48000, which microphone()
// requires, and it has cameras at the back and front, which multiCamSupported requires.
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
    {"id": "builtin-microphone", "name": "Built-in Microphone", "portType": "MicrophoneBuiltIn",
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
    // Every format takes the camera's own maxZoomFactor. The stabilisation modes arrive as a JSON
    // array, which format() reads element by element.
    auto format = [&](int w, int h, nlohmann::json modes) {
        return nlohmann::json{{"width", w}, {"height", h}, {"minFrameRate", 1}, {"maxFrameRate", 30},
            {"maxZoomFactor", maxZoom}, {"multiCam", true}, {"stabilization", std::move(modes)}};
    };
    // Listed by ascending pixel count, the order camera() demands of every format list.
    return nlohmann::json::array({
        format(640, 480, {"standard"}),
        format(1280, 720, {"standard", "cinematic"}),
        format(1920, 1080, {"standard", "cinematic", "cinematicExtended"}),
    });
}

// The profile's own rules on top of the typed reader: texts are never empty, numbers lie in a
// range, and the names of the members are the known ones.
std::string trimmed(double v)
{
    // std::to_string always writes six decimals. Trailing zeros and then a bare point are cut, so
    // 1000 becomes "1000" and 0.5 becomes "0.5" in the fault messages.
    auto s = std::to_string(v);
    // Cutting only after a point keeps the zeros of a whole number such as "1000" when no point is
    // written.
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
    }
    return s;
}

std::string text(const JSONReader& r)
{
    // A missing value, a non-text or "" fails. The empty result then flows on into callers, which
    // compare it or store it.
    if (!r.json().is_string() || r.json().get_ref<const std::string&>().empty()) {
        r.fail("must be a non-empty text");
        return {};
    }
    return r.json().get<std::string>();
}

bool boolean(const JSONReader& r)
{
    return r.value<bool>();
}

double number(const JSONReader& r, double low, double high)
{
    // Integers count as numbers too. A non-number or non-finite value fails and yields `low`, so
    // the caller still holds an in-range value.
    if (!r.json().is_number() || !std::isfinite(r.json().get<double>())) {
        r.fail("must be a number");
        return low;
    }
    double v = r.json().get<double>();
    // For example, a maxZoomFactor of 2000 against 1..1000 fails with "must lie between 1 and 1000
    // (is 2000)".
    if (v < low || v > high) {
        r.fail("must lie between " + trimmed(low) + " and " + trimmed(high) + " (is " + trimmed(v) + ")");
        return low;
    }
    return v;
}

int integer(const JSONReader& r, int low, int high)
{
    // Only JSON integers pass: 1920.0 is a float in the JSON and fails here, even though its value
    // is whole.
    if (!r.json().is_number_integer()) {
        r.fail("must be an integer");
        return low;
    }
    // Read as long long and range-checked before narrowing, so a huge value is reported as out of
    // range rather than wrapped.
    auto v = r.json().get<long long>();
    if (v < low || v > high) {
        r.fail("must lie between " + std::to_string(low) + " and " + std::to_string(high) + " (is " + std::to_string(v) + ")");
        return low;
    }
    return static_cast<int>(v);
}

// An object whose members are among `keys`: anything else is a fault (a misspelt key would
// otherwise be ignored silently). False when it is no object.
bool objectWith(const JSONReader& r, std::initializer_list<const char*> keys)
{
    // A value that is no object fails and returns false, and callers then return their
    // default-built value without reading further.
    if (!r.json().is_object()) {
        r.fail("must be an object");
        return false;
    }
    // Each unknown member fails on its own path, but true is still returned so the known members
    // go on being read.
    for (const auto& key : r.keys()) {
        bool known = false;
        for (const char* k : keys)
            known = known || key == k;
        if (!known)
            r[key].fail("is not a known member");
    }
    return true;
}

AVCaptureDevicePosition position(const JSONReader& r)
{
    // When text() already failed, the empty string falls through to the fault below as well, and
    // the default `back` is returned.
    auto t = text(r);
    if (t == "back")
        return AVCaptureDevicePosition::back;
    if (t == "front")
        return AVCaptureDevicePosition::front;
    if (t == "unspecified")
        return AVCaptureDevicePosition::unspecified;
    r.fail("must be \"back\", \"front\" or \"unspecified\" (is \"" + t + "\")");
    return AVCaptureDevicePosition::back;
}

AVCaptureDeviceType cameraType(const JSONReader& r)
{
    auto t = text(r);
    // Only these seven types are accepted, matched against their toString names.
    for (auto type : {AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDeviceType::builtInUltraWideCamera,
             AVCaptureDeviceType::builtInTelephotoCamera, AVCaptureDeviceType::builtInDualCamera,
             AVCaptureDeviceType::builtInDualWideCamera, AVCaptureDeviceType::builtInTripleCamera,
             AVCaptureDeviceType::external})
        if (t == toString(type))
            return type;
    r.fail("is not a camera type (\"" + t + "\")");
    return AVCaptureDeviceType::builtInWideAngleCamera;
}

AVCaptureVideoStabilizationMode stabilization(const JSONReader& r)
{
    auto t = text(r);
    if (t == "standard")
        return AVCaptureVideoStabilizationMode::standard;
    if (t == "cinematic")
        return AVCaptureVideoStabilizationMode::cinematic;
    if (t == "cinematicExtended")
        return AVCaptureVideoStabilizationMode::cinematicExtended;
    r.fail("is not a stabilisation mode (\"" + t + "\")");
    return AVCaptureVideoStabilizationMode::standard;
}

// Cameras may read V4L2 devices and files; microphones PulseAudio sources.
enum class SourceOf { camera, microphone };

// Reads where a device's media comes from. A missing "kind" means synthetic, and the default-built
// source is returned for it.
DeviceProfileSource source(const JSONReader& r, SourceOf owner)
{
    // The owner decides which kinds are allowed: v4l2 and file for cameras, pulse for microphones.
    const bool camera = owner == SourceOf::camera;
    DeviceProfileSource s;
    if (!objectWith(r, {"kind", "path", "name"}))
        return s;
    auto kind = r.contains("kind") ? text(r["kind"]) : std::string("synthetic");
    if (kind == "synthetic")
        return s;
    if (camera && kind == "v4l2") {
        s.kind = DeviceProfileSource::Kind::v4l2;
        // A v4l2 path must lie under /dev/v4l/by-id/, so a path such as /dev/video0 fails.
        s.path = text(r["path"]);
        if (!s.path.starts_with("/dev/v4l/by-id/"))
            r["path"].fail("must be a stable /dev/v4l/by-id/ path (is \"" + s.path + "\")");
        return s;
    }
    if (camera && kind == "file") {
        s.kind = DeviceProfileSource::Kind::file;
        s.path = text(r["path"]);
        return s;
    }
    if (!camera && kind == "pulse") {
        s.kind = DeviceProfileSource::Kind::pulse;
        // A PulseAudio source is named by "name", but it is stored in `path` like the camera
        // sources.
        s.path = text(r["name"]);
        return s;
    }
    // The message lists only the kinds the owner allows, e.g. "pulse" given to a camera.
    r["kind"].fail(std::string("must be ") + (camera ? "\"synthetic\", \"v4l2\" or \"file\"" : "\"synthetic\" or \"pulse\"")
        + " (is \"" + kind + "\")");
    return s;
}

// Reads one format. `defaultZoom` is the camera's maxZoomFactor, used when the format has none of
// its own.
DeviceProfileFormat format(const JSONReader& r, double defaultZoom)
{
    DeviceProfileFormat f;
    if (!objectWith(r, {"width", "height", "minFrameRate", "maxFrameRate", "maxZoomFactor", "multiCam", "stabilization"}))
        return f;
    // Width and height are required. Without them the format is left default-built, and nothing
    // else of it is read.
    if (!r.contains("width") || !r.contains("height")) {
        r.fail("needs a width and a height");
        return f;
    }
    f.width = integer(r["width"], kProfileMinWidth, kProfileMaxWidth);
    f.height = integer(r["height"], kProfileMinHeight, kProfileMaxHeight);
    // The evenness check runs after the range checks, so it sees either the read sizes or the
    // fallback minimums.
    if (f.width % 2 || f.height % 2)
        r.fail("width and height must be even");
    if (r.contains("minFrameRate"))
        f.minFrameRate = number(r["minFrameRate"], kProfileMinFrameRate, kProfileMaxFrameRate);
    if (r.contains("maxFrameRate"))
        f.maxFrameRate = number(r["maxFrameRate"], kProfileMinFrameRate, kProfileMaxFrameRate);
    // Checked after both rates are read, so either one may be absent and keep its default.
    if (f.minFrameRate > f.maxFrameRate)
        r.fail("minFrameRate is above maxFrameRate");
    f.maxZoomFactor = r.contains("maxZoomFactor") ? number(r["maxZoomFactor"], 1, 1000) : defaultZoom;
    if (r.contains("multiCam"))
        f.multiCam = boolean(r["multiCam"]);
    if (r.contains("stabilization"))
        for (const auto& mode : r["stabilization"].elements())
            f.stabilizationModes.push_back(stabilization(mode));
    return f;
}

// Reads one camera. The id is required, and the name falls back to the id.
DeviceProfileCamera camera(const JSONReader& r)
{
    DeviceProfileCamera c;
    if (!objectWith(r, {"id", "name", "type", "position", "formats", "activeFormat", "torch", "maxZoomFactor", "source", "fail"}))
        return c;
    c.uniqueID = text(r["id"]);
    c.name = r.contains("name") ? text(r["name"]) : c.uniqueID;
    // The type is read before the position because the position rule below depends on it.
    if (r.contains("type"))
        c.type = cameraType(r["type"]);
    if (!r.contains("position")) {
        r.fail("needs a position");
        return c;
    }
    c.position = position(r["position"]);
    // Only an external camera may have an unspecified position.
    if (c.position == AVCaptureDevicePosition::unspecified && c.type != AVCaptureDeviceType::external)
        r["position"].fail("must be \"back\" or \"front\" for a built-in camera");
    // Read before the formats, since the expanded "standard" formats and every format without its
    // own maxZoomFactor take this value.
    double zoom = r.contains("maxZoomFactor") ? number(r["maxZoomFactor"], 1, 1000) : 1;
    auto rf = r["formats"];
    // "standard" stands for the usual three formats; the reader then reads those.
    const nlohmann::json standard = standardFormats(zoom);
    // The string "standard" becomes the three built-in formats, read through a reader of their own
    // JSON. Anything else is read as a list.
    const bool isStandard = rf.json().is_string() && rf.json().get_ref<const std::string&>() == "standard";
    std::vector<JSONReader> formats = isStandard ? JSONReader(standard).elements() : rf.elements();
    // An empty array fails, because a camera needs at least one format.
    if (formats.empty() && rf.json().is_array())
        rf.fail("must list at least one format");
    for (std::size_t i = 0; i < formats.size(); ++i) {
        c.formats.push_back(format(formats[i], zoom));
        if (i > 0) {
            const auto& a = c.formats[i - 1];
            const auto& b = c.formats[i];
            // Formats must ascend by pixel count, and by maxFrameRate when the counts are equal.
            // For example, 1280×720 after 1920×1080 fails. The products are taken in double so
            // they cannot overflow int.
            if (double(a.width) * a.height > double(b.width) * b.height
                || (double(a.width) * a.height == double(b.width) * b.height && a.maxFrameRate > b.maxFrameRate))
                rf[i].fail("is smaller than the format before it: formats must be in ascending order");
        }
    }
    // With no activeFormat the last format, the largest, is active. With no formats the range and
    // the default are both 0.
    c.activeFormat = r.contains("activeFormat")
        ? integer(r["activeFormat"], 0, std::max(0, static_cast<int>(c.formats.size()) - 1))
        : std::max(0, static_cast<int>(c.formats.size()) - 1);
    if (r.contains("torch"))
        c.torch = boolean(r["torch"]);
    if (r.contains("source"))
        c.source = source(r["source"], SourceOf::camera);
    // A missing "input" or "lock" leaves that flag false. The flags are set only when "fail" is an
    // object.
    if (r.contains("fail") && objectWith(r["fail"], {"input", "lock"})) {
        c.failInput = r["fail"].contains("input") && boolean(r["fail"]["input"]);
        c.failLock = r["fail"].contains("lock") && boolean(r["fail"]["lock"]);
    }
    return c;
}

// Reads one microphone. The sample rate must be read before the ports, because it bounds their
// tones.
DeviceProfileMicrophone microphone(const JSONReader& r)
{
    DeviceProfileMicrophone m;
    if (!objectWith(r, {"id", "name", "portType", "sampleRate", "channels", "ports", "plugged", "source", "fail"}))
        return m;
    m.uniqueID = text(r["id"]);
    m.name = r.contains("name") ? text(r["name"]) : m.uniqueID;
    if (r.contains("portType"))
        m.portType = text(r["portType"]);
    if (r.contains("sampleRate"))
        m.sampleRate = number(r["sampleRate"], 8000, 96000);
    if (r.contains("channels"))
        m.channels = integer(r["channels"], 1, 2);
    if (r.contains("plugged"))
        m.plugged = boolean(r["plugged"]);
    // As with formats, an empty ports array fails.
    auto rp = r["ports"];
    auto ports = rp.elements();
    if (ports.empty() && rp.json().is_array())
        rp.fail("must list at least one port");
    // Port names must be unique within this microphone only.
    std::set<std::string> names;
    for (const auto& ri : ports) {
        DeviceProfilePort p;
        if (!objectWith(ri, {"name", "position", "toneHz"}))
            continue;
        p.name = text(ri["name"]);
        if (!names.insert(p.name).second)
            ri["name"].fail("repeats the port name \"" + p.name + "\"");
        if (ri.contains("position"))
            p.position = position(ri["position"]);
        // A tone must lie from 20 Hz up to half the sample rate: 24000 Hz at 48000.
        if (ri.contains("toneHz"))
            p.toneHz = number(ri["toneHz"], 20, m.sampleRate / 2);
        m.ports.push_back(std::move(p));
    }
    if (r.contains("source"))
        m.source = source(r["source"], SourceOf::microphone);
    // "input" is the only failure a microphone can simulate.
    if (r.contains("fail") && objectWith(r["fail"], {"input"}))
        m.failInput = r["fail"].contains("input") && boolean(r["fail"]["input"]);
    return m;
}

// The profile, and the first fault of the document (which makes the profile worthless).
DeviceProfile read(const JSONReader& r, const std::string& origin)
{
    // Reads the whole document. The origin is stored in the profile and names it in every error.
    DeviceProfile p;
    p.origin = origin;
    if (!objectWith(r, {"version", "multiCamSupported", "cameras", "microphones", "cost", "fail"}))
        return p;
    // The version must be exactly the integer 1. A missing version fails too.
    if (!r["version"].json().is_number_integer() || r["version"].json().get<long long>() != 1)
        r["version"].fail("must be 1");
    if (r.contains("multiCamSupported"))
        p.multiCamSupported = boolean(r["multiCamSupported"]);
    // One set holds the ids of cameras and microphones together, so a microphone may not reuse a
    // camera's id.
    std::set<std::string> ids;
    if (r.contains("cameras"))
        for (const auto& rc : r["cameras"].elements()) {
            p.cameras.push_back(camera(rc));
            if (!ids.insert(p.cameras.back().uniqueID).second)
                rc["id"].fail("repeats the id \"" + p.cameras.back().uniqueID + "\"");
        }
    if (r.contains("microphones"))
        for (const auto& rm : r["microphones"].elements()) {
            p.microphones.push_back(microphone(rm));
            if (!ids.insert(p.microphones.back().uniqueID).second)
                rm["id"].fail("repeats the id \"" + p.microphones.back().uniqueID + "\"");
        }
    // Budgets must be at least 1, while costs may be 0. Members that are absent keep
    // DeviceProfile's defaults.
    if (r.contains("cost")) {
        auto rc = r["cost"];
        if (objectWith(rc, {"hardwareBudget", "systemPressureBudget", "hardwareCost", "systemPressureCost"})) {
            if (rc.contains("hardwareBudget"))
                p.cost.hardwareBudget = number(rc["hardwareBudget"], 1, 1e15);
            if (rc.contains("systemPressureBudget"))
                p.cost.systemPressureBudget = number(rc["systemPressureBudget"], 1, 1e15);
            if (rc.contains("hardwareCost"))
                p.cost.hardwareCost = number(rc["hardwareCost"], 0, 1e6);
            if (rc.contains("systemPressureCost"))
                p.cost.systemPressureCost = number(rc["systemPressureCost"], 0, 1e6);
        }
    }
    // Any integer from -99999 to 99999 is taken as the runtime error to simulate on start.
    if (r.contains("fail")) {
        auto rf = r["fail"];
        if (objectWith(rf, {"runtimeErrorOnStart"}) && rf.contains("runtimeErrorOnStart"))
            p.runtimeErrorOnStart = integer(rf["runtimeErrorOnStart"], -99999, 99999);
    }
    // A multi-camera session needs one camera at each side.
    if (p.multiCamSupported) {
        // The check is skipped when there are no cameras at all. Otherwise, one back camera and
        // one front camera are enough.
        bool back = false, front = false;
        for (const auto& c : p.cameras) {
            back = back || c.position == AVCaptureDevicePosition::back;
            front = front || c.position == AVCaptureDevicePosition::front;
        }
        if (!p.cameras.empty() && (!back || !front))
            r["multiCamSupported"].fail("is true, but the cameras are not at both the back and the front");
    }
    return p;
}

// Every fault, syntax or profile, reads "The device profile "<origin>" is not valid: <fault>".
foundation::NSError profileError(const std::string& origin, const std::string& fault)
{
    return foundation::NSError::withDescription(kDeviceProfileErrorDomain, kProfileInvalid,
        "The device profile \"" + origin + "\" is not valid: " + fault);
}

// Never destroyed: the capture queues may still read the profile while the process exits.
foundation::ReplaceableSlot<const DeviceProfile>& currentSlot()
{
    // NoDestructor keeps the slot alive past static destruction.
    static foundation::NoDestructor<foundation::ReplaceableSlot<const DeviceProfile>> slot;
    return *slot;
}
// Starts at 1. install() raises it once for each profile installed.
std::atomic<std::uint64_t> g_generation{1};

} // namespace

// read always returns a profile. Only the reader's failure decides whether that profile is handed
// out or the error replaces it.
std::expected<DeviceProfile, foundation::NSError> DeviceProfile::parse(const nlohmann::json& json, const std::string& origin)
{
    JSONReader reader(json);
    DeviceProfile profile = read(reader, origin);
    if (reader.failed())
        return std::unexpected(profileError(origin, reader.error()->localizedDescription()));
    return profile;
}

// JSON syntax errors are wrapped with the origin, the same way profile faults are.
std::expected<DeviceProfile, foundation::NSError> DeviceProfile::parse(std::string_view text, const std::string& origin)
{
    auto json = foundation::parseJSON(text);
    if (!json)
        return std::unexpected(profileError(origin, json.error().localizedDescription()));
    return parse(*json, origin);
}

// The path's text becomes the origin of both the load error and the parse.
std::expected<DeviceProfile, foundation::NSError> DeviceProfile::load(const std::filesystem::path& path)
{
    auto json = foundation::readJSONFile(path);
    if (!json)
        return std::unexpected(profileError(path.string(), json.error().localizedDescription()));
    return parse(*json, path.string());
}

// Parses the text anew on each call and returns a fresh JSON value.
nlohmann::json DeviceProfile::embeddedDefaultJSON()
{
    return nlohmann::json::parse(kEmbeddedDefault);
}

const DeviceProfile& DeviceProfile::embeddedDefault()
{
    // Parsed once, on first use. A faulty embedded profile is fatal, since no other fallback
    // exists.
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
    // The lambda handed to the slot builds a profile from the settings and never fails: every
    // failure ends in the embedded default.
    return currentSlot().current([]() -> std::shared_ptr<const DeviceProfile> {
        std::filesystem::path path = foundation::PlatformSettings::get(capture_settings::kDeviceProfile);
        // A relative path is taken from the preferences folder, beside platform.json.
        if (!path.empty() && path.is_relative())
            path = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier) / path;
        // With no path set, the profile is a copy of the embedded default.
        if (path.empty())
            return std::make_shared<DeviceProfile>(embeddedDefault());
        auto loaded = load(path);
        if (loaded)
            return std::make_shared<DeviceProfile>(std::move(*loaded));
        // A failed file is logged with its fault, and the embedded default takes its place.
        detail::captureLog(foundation::OSLogType::error, loaded.error().localizedDescription() + " Using the embedded default.");
        return std::make_shared<DeviceProfile>(embeddedDefault());
    });
}

void DeviceProfile::install(DeviceProfile profile)
{
    // The new profile replaces whatever the slot held, whether loaded or installed.
    currentSlot().replace(std::make_shared<DeviceProfile>(std::move(profile)));
    // After the swap: whoever sees the new number finds the new profile.
    g_generation.fetch_add(1);
}

std::uint64_t DeviceProfile::generation()
{
    // Callers compare this number with one they kept to learn that install() ran since then.
    return g_generation.load();
}

} // namespace avfoundation
