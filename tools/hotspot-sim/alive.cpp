// The alive endpoint's answers.
#include "alive.h"

#include <cerrno>
#include <cstdlib>

#include "text.h"
#include "wire.h"

namespace hsim {

// Answers an alive request from the scenario's configuration. alive_reply gets the stage number
// from the target through alive_stage, lets the configuration choose the answer for it, and then
// either fills that answer's own body or builds a short alive element. A missing, empty or
// malformed stage is passed on as no stage rather than refused.
std::optional<long> alive_stage(std::string_view target)
{
    std::optional<std::string> a = query_value(target, "a");
    if (!a || a->empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    long stage = std::strtol(a->c_str(), &end, 10);
    if (*end || errno)
        return std::nullopt;
    return stage;
}

Reply alive_reply(const AliveConfig &config, std::string_view target)
{
    std::optional<long> stage = alive_stage(target);
    const AliveAnswer &answer = config.answer(stage);
    // An id set in the answer wins over the query's, and with neither the id is empty.
    const std::string id = answer.id.value_or(query_value(target, "id").value_or(""));

    Reply r;
    r.status = answer.status;
    r.content_type = answer.content_type;
    r.stall = answer.stall;
    if (answer.body) {
        r.body = fill(*answer.body, {{"id", id},
                                     {"notify", answer.notify.value_or("")},
                                     {"stage", stage ? std::to_string(*stage) : ""}});
    } else {
        r.body = "<alive id=\"" + id + "\"";
        if (answer.notify)
            r.body += " notify=\"" + *answer.notify + "\"";
        r.body += "/>";
    }
    r.answer = "alive, stage " + (stage ? std::to_string(*stage) : std::string("none"));
    return r;
}

} // namespace hsim
