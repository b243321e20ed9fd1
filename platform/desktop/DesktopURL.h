#pragma once
// Where the addresses of the phone system's own places lead on the desktop, for
// UIApplication::open:
//
//   photos-redirect:…   the photo library application: the folder of the asset added most
//                       recently to the library (the newest file of its photo and movie folders),
//                       else the library's photo folder when it exists, else the pictures folder
//   app-settings:…      the program's page of the system settings: the folder of the platform
//                       settings file, platform.json (made when missing, 0700)
//
// Schemes are compared without regard to case; every other URL leads to itself. Reads the
// folders on every call; safe from any thread.

#include "platform/foundation/URL.h"

namespace desktop {

foundation::URL desktopURL(const foundation::URL& url);

} // namespace desktop
