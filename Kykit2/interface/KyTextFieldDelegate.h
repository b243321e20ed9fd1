#pragma once
// What a multi-mode text field tells its delegate, all optional: the field's ordinary delegate is
// asked for this interface at each call, and each operation left as it is here counts as not
// answered (the choices are heard by nobody; a suggestion is shown unchanged).
//
// The choice operations come after the field's text shows the choice. textFieldText decides the
// text for every chosen item, date or duration about to be shown: none shows no text. Main thread.

#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/uikit/interface/UITextField.h"

namespace kykit {

class KyTextField;

class KyTextFieldDelegate : public uikit::UITextFieldDelegate {
public:
    // The item picked by the user; none for the empty first row.
    virtual void didSelectItem(KyTextField&, const std::optional<std::string>&) {}
    virtual void didSelectDate(KyTextField&, foundation::Date) {}
    // The chosen duration in seconds.
    virtual void didChangeTimeInterval(KyTextField&, double) {}
    virtual std::optional<std::string> textFieldText(KyTextField&, const std::optional<std::string>& suggestion)
    {
        return suggestion;
    }
};

} // namespace kykit
