#pragma once
// Whether this machine can send mail, which the phone answers from its mail accounts. The
// platform setting "canSendMail" (platform.json, or BIVISTA_CANSENDMAIL written as every Boolean
// setting: 1/true/yes/on or 0/false/no/off) decides when it is given; otherwise the answer is
// whether the desktop has a handler for mailto: URLs (the XDG associations,
// DesktopURLSchemeHandlers), looked up afresh on every question so that a mail program installed
// meanwhile counts. A setting that is no Boolean is logged by the platform settings (category
// "Platform") and ignored. Any thread.

namespace messageui {

bool canSendMail();

} // namespace messageui
