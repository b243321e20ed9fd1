#pragma once
// A font as the interface asks for it: the system face at a size in points and a weight. A plain
// value; the interface layer picks the face (DejaVu Sans where the system has no other).

namespace uikit {

struct UIFont {
    enum class Weight { regular, medium, semibold, bold };

    double pointSize = 17;
    Weight weight = Weight::regular;

    static UIFont systemFont(double size, Weight weight = Weight::regular) { return {size, weight}; }
    bool operator==(const UIFont&) const = default;
};

} // namespace uikit
