#pragma once
// Makes the kit's views known to the interface-file loader under their class names: the drawn
// views ("ShapeView", "ChevronView", "GradientView", "RowView", "RoundRectButton",
// "CircularPlusButton") and the multi-mode text field ("KyTextField", whose keys are its two
// switches, "hideCaret" and "hasFirstRowEmpty"), so that files can use them. Call before loading
// such a file; calling again is harmless. Main thread only.

namespace kykit {

void registerInterfaceFileClasses();

} // namespace kykit
