#pragma once
// Whether this machine can send mail, which the phone answers from its mail accounts. The
// platform setting "canSendMail" (platform.json, or BIVISTA_CANSENDMAIL) decides when it holds a
// truth value; otherwise the answer is whether the desktop has a handler for mailto: URLs (the
// XDG associations, DesktopURLSchemeHandlers), looked up afresh on every question so that a mail
// program installed meanwhile counts. A setting of another type is logged (category "Mail") and
// ignored. Any thread.

namespace messageui {

bool canSendMail();

} // namespace messageui
