/*
 * Runs view animations as tracks kept in one process-wide state. begin pushes a context holding a
 * duration, a delay, a curve and a completion group. change, given a view's old and new model
 * values, drops whatever of those fields were already moving, then either writes the new values to
 * what is shown or adds a track that starts from the current shown look. A 60 Hz timer calls tick,
 * which writes mixed values, removes finished fields and stops itself once no tracks remain. A
 * group's completion runs only after end has closed its context and its last track is gone.
 */
#include "platform/uikit/interface/detail/Animator.h"

#include <bit>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit::detail {

namespace {

using Animatable = ViewAccess::Animatable;

// These are bit flags, so one track can move several fields and movingCount can count them with
// popcount.
enum Field : unsigned { kCenter = 1, kSize = 2, kTransform = 4, kAlpha = 8, kBackground = 16 };

struct Curve {
    // The default control points give an ease-in-out; curveLinear gives the straight diagonal,
    // where progress equals time.
    double x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1;

    static Curve from(UIViewAnimationOptions options)
    {
        if (has(options, UIViewAnimationOptions::curveLinear))
            return {0, 0, 1, 1};
        return {};
    }

    // The progress at time fraction t of a cubic Bézier from (0,0) to (1,1).
    double at(double t) const
    {
        // The ends and anything outside them are clamped, so t = 0 gives 0 and t = 1 gives 1
        // exactly.
        if (t <= 0 || t >= 1)
            return std::clamp(t, 0.0, 1.0);
        auto bezier = [](double a, double b, double s) { return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s; };
        double lo = 0, hi = 1, s = t;
        // This is a bisection on the curve parameter s for the point whose x equals t; 40 halvings
        // narrow s to within 2^-40. It relies on x rising with s, which holds for control x values
        // in [0,1], as both curves here have.
        for (int i = 0; i < 40; ++i) {
            s = (lo + hi) / 2;
            (bezier(x1, x2, s) < t ? lo : hi) = s;
        }
        return bezier(y1, y2, s);
    }
};

struct Group {
    std::function<void(bool)> completion;
    // The number of tracks still moving for this group; its completion waits until this is zero.
    int pending = 0;
    // Set by end; until then new tracks may still join the group.
    bool closed = false;
    bool finished = true;
};

struct Context {
    double duration;
    double delay;
    Curve curve;
    std::shared_ptr<Group> group;
};

struct Track {
    UIView* view;
    unsigned fields;
    Animatable from;
    Animatable to;
    // The clock time when movement starts, with the block's delay already added.
    double start;
    double duration;
    Curve curve;
    std::shared_ptr<Group> group;
};

struct State {
    std::vector<Context> contexts;
    std::vector<Track> tracks;
    std::shared_ptr<foundation::Timer> timer;
    // The clock the timer runs on: a test that installs another clock starts a new timer.
    const foundation::Clock* clock = nullptr;
};

State& state()
{
    // Never destroyed: completions still waiting at exit must not run their destructors after
    // the views and Qt are gone.
    static foundation::NoDestructor<State> s;
    return *s;
}

// Returns a bit for each field that differs, so unchanged fields are never animated or
// overwritten.
unsigned difference(const Animatable& a, const Animatable& b)
{
    unsigned fields = 0;
    if (a.center != b.center)
        fields |= kCenter;
    if (a.size != b.size)
        fields |= kSize;
    if (a.transform != b.transform)
        fields |= kTransform;
    if (a.alpha != b.alpha)
        fields |= kAlpha;
    if (a.background != b.background)
        fields |= kBackground;
    return fields;
}

void copyFields(Animatable& into, const Animatable& from, unsigned fields)
{
    if (fields & kCenter)
        into.center = from.center;
    if (fields & kSize)
        into.size = from.size;
    if (fields & kTransform)
        into.transform = from.transform;
    if (fields & kAlpha)
        into.alpha = from.alpha;
    if (fields & kBackground)
        into.background = from.background;
}

// Whether going from what the view shows to `to` changes nothing a person could see: no edge
// moves a tenth of a point, no alpha or colour channel moves a fifth of a step of 1/255, and
// nothing turns. Such a change is applied at once rather than animated: a level meter fed a steady
// sound is set to values a few hundredths of a point apart many times a second, and animating
// each costs a paint per frame for nothing shown.
bool tooSmallToSee(const Animatable& shown, const Animatable& to, unsigned fields)
{
    // For example, a centre shift of 0.03 with a width change of 0.1 moves an edge by 0.03 + 0.05
    // = 0.08 < 0.1, so it is applied at once. Half the size change is counted because each edge
    // moves half of it about a fixed centre.
    constexpr double kEdge = 0.1, kChannel = 0.2 / 255;
    if (fields & kTransform)
        return false;
    const double dx = std::abs(shown.center.x - to.center.x), dy = std::abs(shown.center.y - to.center.y);
    const double dw = std::abs(shown.size.width - to.size.width), dh = std::abs(shown.size.height - to.size.height);
    if ((fields & (kCenter | kSize)) && (dx + dw / 2 >= kEdge || dy + dh / 2 >= kEdge))
        return false;
    if ((fields & kAlpha) && std::abs(shown.alpha - to.alpha) >= kChannel)
        return false;
    if (fields & kBackground) {
        const auto& a = shown.background;
        const auto& b = to.background;
        for (double d : {a.red - b.red, a.green - b.green, a.blue - b.blue, a.alpha - b.alpha})
            if (std::abs(d) >= kChannel)
                return false;
    }
    return true;
}

double mix(double a, double b, double p)
{
    return a + (b - a) * p;
}

// Turns, scales and shifts are mixed apart, so a quarter turn stays a turn all the way.
CGAffineTransform mixTransform(const CGAffineTransform& a, const CGAffineTransform& b, double p)
{
    struct Parts {
        double angle, sx, sy, shear;
    };
    auto split = [](const CGAffineTransform& t) {
        // sx is the length of the first column and angle its direction; sy and shear are the
        // second column turned back by that angle.
        const double sx = std::hypot(t.a, t.b);
        const double angle = std::atan2(t.b, t.a);
        const double c = std::cos(angle), s = std::sin(angle);
        return Parts{angle, sx, -s * t.c + c * t.d, sx > 0 ? (c * t.c + s * t.d) : 0};
    };
    const Parts pa = split(a), pb = split(b);
    double delta = pb.angle - pa.angle;
    // Takes the shorter way round: going from 170° to -170° turns by +20° rather than -340°. The
    // 1e-9 slack leaves an exact half turn alone.
    if (delta > std::numbers::pi + 1e-9)
        delta -= 2 * std::numbers::pi;
    else if (delta < -std::numbers::pi - 1e-9)
        delta += 2 * std::numbers::pi;
    const double angle = pa.angle + delta * p;
    const double sx = mix(pa.sx, pb.sx, p), sy = mix(pa.sy, pb.sy, p), shear = mix(pa.shear, pb.shear, p);
    const double c = std::cos(angle), s = std::sin(angle);
    // Translation is mixed straight, with no decomposition.
    return {sx * c, sx * s, c * shear - s * sy, s * shear + c * sy, mix(a.tx, b.tx, p), mix(a.ty, b.ty, p)};
}

void finishGroup(const std::shared_ptr<Group>& group)
{
    // The completion runs only when the block is closed, no track is pending, and it has not run
    // yet, so it runs at most once.
    if (!group->closed || group->pending > 0 || !group->completion)
        return;
    auto completion = std::move(group->completion);
    // A moved-from std::function is left in an unspecified state; clearing it makes the "already
    // ran" check hold.
    group->completion = nullptr;
    completion(group->finished);
}

// Drops the fields from the view's running tracks.
void removeFields(const UIView* view, unsigned fields, std::vector<std::shared_ptr<Group>>& ended)
{
    auto& tracks = state().tracks;
    for (auto it = tracks.begin(); it != tracks.end();) {
        if (it->view == view && (it->fields & fields)) {
            it->fields &= ~fields;
            // A track left with no fields ends: its group loses one pending track and is recorded
            // for completion.
            if (!it->fields) {
                --it->group->pending;
                ended.push_back(it->group);
                it = tracks.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void completeLater(const std::vector<std::shared_ptr<Group>>& groups)
{
    for (auto& group : groups)
        if (group->closed && group->pending == 0 && group->completion)
            foundation::DispatchQueue::main()->async([group] { finishGroup(group); });
}

void tick()
{
    auto& s = state();
    const double now = foundation::Clock::current().monotonicNow();
    std::vector<std::shared_ptr<Group>> ended;
    // A block run by the view's own update may start or stop other tracks: work on a copy.
    auto tracks = s.tracks;
    for (const auto& track : tracks) {
        if (now < track.start)
            continue;
        // A zero duration gives t = 1 at the start time, so a delay-only animation jumps when its
        // delay ends.
        const double t = track.duration > 0 ? (now - track.start) / track.duration : 1;
        const double p = track.curve.at(std::clamp(t, 0.0, 1.0));
        // Starts from the current shown state, so fields this track does not move keep what other
        // tracks or changes set.
        Animatable shown = ViewAccess::shown(*track.view);
        if (track.fields & kCenter)
            shown.center = {mix(track.from.center.x, track.to.center.x, p), mix(track.from.center.y, track.to.center.y, p)};
        if (track.fields & kSize)
            shown.size = {mix(track.from.size.width, track.to.size.width, p), mix(track.from.size.height, track.to.size.height, p)};
        if (track.fields & kTransform)
            shown.transform = t >= 1 ? track.to.transform : mixTransform(track.from.transform, track.to.transform, p);
        if (track.fields & kAlpha)
            shown.alpha = mix(track.from.alpha, track.to.alpha, p);
        if (track.fields & kBackground) {
            const auto& a = track.from.background;
            const auto& b = track.to.background;
            shown.background = {mix(a.red, b.red, p), mix(a.green, b.green, p), mix(a.blue, b.blue, p), mix(a.alpha, b.alpha, p)};
        }
        ViewAccess::setShown(*track.view, shown);
        if (t >= 1)
            removeFields(track.view, track.fields, ended);
    }
    // Completions run here directly, because tick is called from the timer, not from inside a
    // caller's block.
    for (auto& group : ended)
        finishGroup(group);
    if (s.tracks.empty() && s.timer) {
        s.timer->invalidate();
        s.timer.reset();
    }
}

} // namespace

void Animator::begin(double duration, double delay, UIViewAnimationOptions options, std::function<void(bool)> completion)
{
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    // A negative duration or delay counts as zero.
    state().contexts.push_back({std::max(0.0, duration), std::max(0.0, delay), Curve::from(options), group});
}

void Animator::end()
{
    auto& contexts = state().contexts;
    if (contexts.empty())
        return;
    auto group = contexts.back().group;
    contexts.pop_back();
    group->closed = true;
    // A block that started no tracks has nothing pending, so its completion is queued here.
    completeLater({group});
}

void Animator::change(UIView& view, const Animatable& before, const Animatable& after)
{
    const unsigned fields = difference(before, after);
    if (!fields)
        return;
    auto& s = state();
    std::vector<std::shared_ptr<Group>> ended;
    // A newer animation of a field replaces the older one; because the new track starts from what
    // is shown, it picks up where the older one stood.
    removeFields(&view, fields, ended);
    completeLater(ended);
    const Context* context = s.contexts.empty() ? nullptr : &s.contexts.back();
    // Values are applied at once outside a block, in a block with no duration and no delay, or
    // when the change is too small to see.
    if (!context || (context->duration <= 0 && context->delay <= 0) || tooSmallToSee(ViewAccess::shown(view), after, fields)) {
        Animatable shown = ViewAccess::shown(view);
        copyFields(shown, after, fields);
        ViewAccess::setShown(view, shown);
        return;
    }
    const double now = foundation::Clock::current().monotonicNow();
    s.tracks.push_back({&view, fields, ViewAccess::shown(view), after, now + context->delay, context->duration, context->curve, context->group});
    // The context holds the same group pointer as the new track, so this count is the one
    // removeFields decrements.
    ++context->group->pending;
    const foundation::Clock* clock = &foundation::Clock::current();
    // A new timer is started when none runs or when a test has installed another clock since the
    // last one started.
    if (!s.timer || s.clock != clock) {
        if (s.timer)
            s.timer->invalidate();
        s.clock = clock;
        s.timer = foundation::Timer::scheduledTimer(1.0 / 60, foundation::Timer::Repeats::yes, [](foundation::Timer&) { tick(); });
    }
}

void Animator::forget(const UIView* view)
{
    std::vector<std::shared_ptr<Group>> ended;
    // All bits set, so every field of the view stops where it is.
    removeFields(view, ~0u, ended);
    completeLater(ended);
}

std::size_t Animator::movingCount()
{
    std::size_t count = 0;
    for (const auto& track : state().tracks)
        count += static_cast<std::size_t>(std::popcount(track.fields));
    return count;
}

} // namespace uikit::detail
