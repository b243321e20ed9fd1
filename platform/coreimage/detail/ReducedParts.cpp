#include "platform/coreimage/detail/ReducedParts.h"

#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIImage.h"

namespace coreimage::detail {

namespace {

bool isTranslation(const CGAffineTransform& t)
{
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1;
}

// A part made of constant sources is left whole: its reduction is rendered once and cached. So is
// a source, and anything but the compositing nodes the layouts build.
bool partsWorthReducing(const Node& node)
{
    if (node.constantKey)
        return false;
    switch (node.kind) {
    case NodeKind::over:
        // Only a window over a picture that lies under all of it: parts placed edge to edge (the
        // bands) would each be sampled down with a half-covered edge, and the seam would let the
        // black behind show through.
        return node.inputs[1]->extent.contains(node.inputs[0]->extent);
    case NodeKind::blendWithMask:
    case NodeKind::lanczos:
        return true;
    case NodeKind::crop:
        return partsWorthReducing(*node.inputs[0]);
    case NodeKind::affine:
        return isTranslation(node.transform) && partsWorthReducing(*node.inputs[0]);
    default:
        return false;
    }
}

CIImage reduced(const NodePtr& node, const CGAffineTransform& t)
{
    return CIImage(reducedByParts(node, t));
}

} // namespace

bool reducesByParts(const Node& node, const CGAffineTransform& t)
{
    return t.b == 0 && t.c == 0 && t.a > 0 && t.d > 0 && t.a < 1 && t.d < 1 && partsWorthReducing(node);
}

NodePtr reducedByParts(const NodePtr& node, const CGAffineTransform& t)
{
    if (!partsWorthReducing(*node))
        return CIImage(node).transformed(t).node();
    switch (node->kind) {
    case NodeKind::over:
        return reduced(node->inputs[0], t).composited(reduced(node->inputs[1], t)).node();
    case NodeKind::blendWithMask:
        return filters::blendWithMask(reduced(node->inputs[0], t), reduced(node->inputs[1], t)).node();
    case NodeKind::crop: {
        CIImage input = reduced(node->inputs[0], t);
        return (node->rect.isInfinite() ? input : input.cropped(t.apply(node->rect))).node();
    }
    case NodeKind::affine:
        // A move followed by the reduction is the reduction with the move scaled into it.
        return reducedByParts(node->inputs[0], node->transform.concatenating(t));
    case NodeKind::lanczos: {
        // Scaled straight to the size the reduction gives its output, and centred where that
        // output lies; what the rounding of the Lanczos extent leaves is a fraction of a pixel.
        const CGRect source = node->inputs[0]->extent;
        const CGRect target = t.apply(node->extent);
        const double sx = target.width / source.width, sy = target.height / source.height;
        const CIImage scaled = filters::lanczosScale(CIImage(node->inputs[0]), sy, sx / sy);
        const CGRect made = scaled.extent();
        return scaled.transformed(CGAffineTransform::translation(target.midX() - made.midX(), target.midY() - made.midY())).node();
    }
    default:
        return CIImage(node).transformed(t).node();
    }
}

} // namespace coreimage::detail
