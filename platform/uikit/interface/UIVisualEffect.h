#pragma once
// What a visual-effect view does to what lies behind it (UIVisualEffectView.h): a blur of a given
// style, or the vibrancy that goes with a blur, for content placed over that blur. Effects are
// immutable values, shared freely; any thread may make them.

#include <memory>

namespace uikit {

enum class UIBlurEffectStyle { dark, light, extraLight };

class UIVisualEffect {
public:
    virtual ~UIVisualEffect() = default;
};

class UIBlurEffect : public UIVisualEffect {
public:
    static std::shared_ptr<UIBlurEffect> make(UIBlurEffectStyle style) { return std::make_shared<UIBlurEffect>(style); }
    explicit UIBlurEffect(UIBlurEffectStyle style) : m_style(style) {}
    UIBlurEffectStyle style() const { return m_style; }

private:
    UIBlurEffectStyle m_style;
};

// Content over a blur drawn so that the blurred colours show through it (a lightening blend).
class UIVibrancyEffect : public UIVisualEffect {
public:
    static std::shared_ptr<UIVibrancyEffect> make(std::shared_ptr<UIBlurEffect> blur)
    {
        return std::make_shared<UIVibrancyEffect>(std::move(blur));
    }
    explicit UIVibrancyEffect(std::shared_ptr<UIBlurEffect> blur) : m_blur(std::move(blur)) {}

private:
    std::shared_ptr<UIBlurEffect> m_blur;
};

} // namespace uikit
