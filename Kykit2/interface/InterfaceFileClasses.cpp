/*
 * Registers kit views with the interface-file loader, pairing the class name a file uses with a
 * factory that makes a new instance at the default frame.
 */
#include "Kykit2/interface/InterfaceFileClasses.h"

#include "Kykit2/interface/ChevronView.h"
#include "Kykit2/interface/CircularPlusButton.h"
#include "Kykit2/interface/GradientView.h"
#include "Kykit2/interface/KyTextField.h"
#include "Kykit2/interface/RoundRectButton.h"
#include "Kykit2/interface/RowView.h"
#include "Kykit2/interface/ShapeView.h"
#include "platform/uikit/interface/UINib.h"

namespace kykit {

void registerInterfaceFileClasses()
{
    using uikit::UINib;
    // Each factory makes a new view for each use, so views loaded from files share no state. Files
    // find a class only under exactly the name written here.
    UINib::registerClass("ShapeView", [] { return ShapeView::make(); });
    UINib::registerClass("ChevronView", [] { return ChevronView::make(); });
    UINib::registerClass("GradientView", [] { return GradientView::make(); });
    UINib::registerClass("RowView", [] { return RowView::make(); });
    UINib::registerClass("RoundRectButton", [] { return RoundRectButton::make(); });
    UINib::registerClass("CircularPlusButton", [] { return CircularPlusButton::make(); });
    UINib::registerClass("KyTextField", [] { return KyTextField::make(); });
}

} // namespace kykit
