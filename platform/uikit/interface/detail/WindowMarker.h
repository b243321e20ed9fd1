#pragma once
// Inside the interface layer only: which Qt widgets are the windows of our scenes, so that the
// application host can follow their focus, minimising and closing without knowing our types.

#include <QWidget>

namespace uikit::detail {

inline void markAsWindow(QWidget& widget)
{
    widget.setProperty("uikit.window", true);
}

inline bool isMarkedWindow(const QObject* object)
{
    return object && object->isWidgetType() && object->property("uikit.window").toBool();
}

} // namespace uikit::detail
