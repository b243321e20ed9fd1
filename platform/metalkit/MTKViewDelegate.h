#pragma once
// What a view's drawer answers: the drawable size is about to change (the view's size or its
// window's pixel ratio changed), and a frame is wanted. Called on the main thread by the view,
// which holds its delegate weakly.

#include "platform/coreimage/CGGeometry.h"

namespace metalkit {

class MTKView;

class MTKViewDelegate {
public:
    virtual ~MTKViewDelegate() = default;
    virtual void mtkViewDrawableSizeWillChange(MTKView& view, coreimage::CGSize size) = 0;
    virtual void drawInMTKView(MTKView& view) = 0;
};

} // namespace metalkit
