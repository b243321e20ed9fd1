#include "platform/watchconnectivity/WCMessageLine.h"

#include "platform/foundation/JSON.h"
#include "platform/foundation/PrintableText.h"
#include "platform/watchconnectivity/WCError.h"

namespace watchconnectivity {

namespace {

// How much of a parser's complaint (which may quote the line) or of a refusal a message keeps.
constexpr std::size_t kShownCharacters = 512;

} // namespace

std::expected<foundation::Dictionary, foundation::NSError> parseMessageLine(std::string_view line)
{
    auto json = foundation::parseJSON(line);
    if (!json)
        return std::unexpected(makeWCError(WCErrorCode::invalidParameter, "The message is not JSON: "
            + foundation::printableText(json.error().localizedDescription(), kShownCharacters)));
    if (!json->is_object())
        return std::unexpected(makeWCError(WCErrorCode::invalidParameter,
            std::string("The message is not a JSON object but ") + json->type_name()));
    auto value = foundation::propertyListFromJSON(*json);
    return value && value->dictionary() ? *value->dictionary() : foundation::Dictionary{};
}

std::string messageLine(const foundation::Dictionary& message)
{
    // Text that is not UTF-8 is written with replacement characters rather than stopping the writer.
    return foundation::jsonFromPropertyList(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

foundation::Dictionary acceptedReply()
{
    return {{"ok", true}};
}

foundation::Dictionary refusalReply(const foundation::NSError& error)
{
    return {{"ok", false}, {"error", error.localizedDescription()}};
}

std::expected<foundation::Dictionary, foundation::NSError> parseReplyLine(std::string_view line)
{
    auto reply = parseMessageLine(line);
    if (!reply)
        return std::unexpected(makeWCError(WCErrorCode::messageReplyFailed, "The reply is unreadable: "
            + foundation::printableText(reply.error().localizedDescription(), kShownCharacters, false)));
    auto ok = reply->find("ok");
    if (ok != reply->end() && ok->second.boolean() == true)
        return *reply;
    auto error = reply->find("error");
    const std::string* text = error == reply->end() ? nullptr : error->second.text();
    // The program's words are printed by the remote: shown escaped, like any outside text.
    return std::unexpected(makeWCError(WCErrorCode::messageReplyFailed,
        text ? foundation::printableText(*text, kShownCharacters, false) : "The message was refused"));
}

} // namespace watchconnectivity
