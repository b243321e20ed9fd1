#pragma once
// Makes the kit's drawn views known to the interface-file loader under their class names
// ("ShapeView", "ChevronView", "GradientView", "RowView", "RoundRectButton",
// "CircularPlusButton"), so that files can use them. Call before loading such a file; calling
// again is harmless. Main thread only.

namespace kykit {

void registerDrawnViewClasses();

} // namespace kykit
