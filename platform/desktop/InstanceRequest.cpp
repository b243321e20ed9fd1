/*
 * Converts between InstanceRequest values, their JSON request lines and the reply lines the
 * instance sends back. parse checks the JSON shape, and fromArguments skips that step; both then
 * go through checked, which accepts a URL only if it parses and has a declared scheme, and an
 * action only if it is declared. line() writes a request for sending, while instanceReplyLine and
 * parseInstanceReply write and read the answer. Every error carries InstanceErrorDomain and an
 * InstanceError code.
 */
#include "platform/desktop/InstanceRequest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/foundation/JSON.h"
#include "platform/foundation/PrintableText.h"
#include "platform/foundation/TextCase.h"

namespace desktop {

namespace {

using foundation::NSError;

// How much of an outside text an error quotes, in characters.
constexpr std::size_t kQuotedCharacters = 120;
// How much of a refusal's text a start that forwarded prints.
constexpr std::size_t kShownReplyCharacters = 512;

// Outside text in a message, escaped and cut short: a message must stay one readable line.
std::string quotedText(std::string_view text)
{
    return "\"" + foundation::printableText(text, kQuotedCharacters) + "\"";
}

bool answersSchemeOf(const InstanceVocabulary& vocabulary, const foundation::URL& url)
{
    // Declared schemes are lower-cased, so "MailTo:x" is compared as "mailto". A URL with an empty
    // scheme never matches, even if the list holds an empty string.
    const std::string scheme = foundation::asciiLowercased(url.scheme());
    return !scheme.empty() && std::ranges::find(vocabulary.urlSchemes, scheme) != vocabulary.urlSchemes.end();
}

std::string actionList(const InstanceVocabulary& vocabulary)
{
    // For example, actions {"a", "b"} give "a, b", and an empty list gives "none".
    std::string list;
    for (auto& type : vocabulary.actions)
        list += (list.empty() ? "" : ", ") + type;
    return list.empty() ? "none" : list;
}

std::expected<InstanceRequest, NSError> checked(std::vector<std::string> texts, std::optional<std::string> action,
    const InstanceVocabulary& vocabulary)
{
    InstanceRequest request;
    // The first URL that fails refuses the whole request, and nothing from it is kept. An empty
    // list gives a request with no URLs.
    for (auto& text : texts) {
        auto url = foundation::URL::parse(text);
        if (!url || !answersSchemeOf(vocabulary, *url))
            return std::unexpected(makeInstanceError(InstanceError::undeclaredScheme,
                quotedText(text) + " is not a URL of a scheme this program answers"));
        request.urls.push_back(std::move(*url));
    }
    if (action) {
        if (std::find(vocabulary.actions.begin(), vocabulary.actions.end(), *action) == vocabulary.actions.end())
            return std::unexpected(makeInstanceError(InstanceError::undeclaredAction,
                "unknown action " + quotedText(*action) + ": this program's actions are " + actionList(vocabulary)));
        request.action = std::move(action);
    }
    return request;
}

} // namespace

NSError makeInstanceError(InstanceError code, std::string message)
{
    return NSError::withDescription(std::string(InstanceErrorDomain), static_cast<long>(code), std::move(message));
}

std::expected<InstanceRequest, NSError> InstanceRequest::fromArguments(const std::vector<std::string>& urls,
    const std::optional<std::string>& action, const InstanceVocabulary& vocabulary)
{
    return checked(urls, action, vocabulary);
}

std::expected<InstanceRequest, NSError> InstanceRequest::parse(std::string_view line, const InstanceVocabulary& vocabulary)
{
    auto json = foundation::parseJSON(line);
    if (!json)
        return std::unexpected(makeInstanceError(InstanceError::notJSON, "The request is not JSON"));
    const auto shapeError = [] {
        return std::unexpected(makeInstanceError(InstanceError::malformed,
            "The request must be {\"open\": [URL, …]} or {\"action\": TYPE}"));
    };
    // Exactly one member is allowed, so {"open": [], "action": "x"} is refused even though both
    // members are well formed.
    if (!json->is_object() || json->size() != 1)
        return shapeError();
    if (auto open = json->find("open"); open != json->end()) {
        if (!open->is_array())
            return shapeError();
        std::vector<std::string> texts;
        for (auto& element : *open) {
            if (!element.is_string())
                return shapeError();
            texts.push_back(element.get<std::string>());
        }
        return checked(std::move(texts), std::nullopt, vocabulary);
    }
    // An "action" member whose value is not a string falls through to the shape error.
    if (auto action = json->find("action"); action != json->end() && action->is_string())
        return checked({}, action->get<std::string>(), vocabulary);
    return shapeError();
}

std::string InstanceRequest::line() const
{
    nlohmann::json json;
    // When an action is set it wins and no URLs are written. With no action, an empty URL list
    // still writes {"open": []}.
    if (action) {
        json["action"] = *action;
    } else {
        json["open"] = nlohmann::json::array();
        for (auto& url : urls)
            json["open"].push_back(url.absoluteString());
    }
    // A compact dump with no indent stays on one line, which the socket's one-line framing needs.
    return json.dump() + "\n";
}

std::string instanceReplyLine(const std::expected<void, NSError>& result)
{
    // For example, a failure gives {"ok":false,"error":"…"} and a success gives {"ok":true}, with
    // no error member.
    nlohmann::json json{{"ok", result.has_value()}};
    if (!result)
        json["error"] = result.error().localizedDescription();
    // Error texts may quote outside bytes; replace what is not UTF-8 rather than fail.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::expected<void, NSError> parseInstanceReply(std::string_view line)
{
    auto json = foundation::parseJSON(line);
    // A reply without a boolean "ok" counts as no answer, which is the same outcome as an answer
    // that never arrived.
    if (!json || !json->is_object() || !json->contains("ok") || !(*json)["ok"].is_boolean())
        return std::unexpected(makeInstanceError(InstanceError::noAnswer, "The running instance gave no readable answer"));
    if ((*json)["ok"].get<bool>())
        return {};
    // The instance's words are printed by the start that asked: shown escaped, like any outside text.
    auto error = json->find("error");
    // Every refusal from the instance comes back under the malformed code, whatever code the
    // instance used, with its text cut to 512 characters.
    return std::unexpected(makeInstanceError(InstanceError::malformed, error != json->end() && error->is_string()
            ? foundation::printableText(error->get<std::string>(), kShownReplyCharacters, false)
            : "The running instance refused the request"));
}

} // namespace desktop
