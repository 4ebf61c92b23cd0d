/*
 * alive.h - the answers of the alive endpoint while the device is online.
 */
#ifndef HSIM_ALIVE_H
#define HSIM_ALIVE_H

#include <optional>
#include <string_view>

#include "reply.h"
#include "scenario.h"

namespace hsim {

/* alive_stage - the stage (the a parameter) of an alive request target;
 * nothing when absent or not a whole number. */
std::optional<long> alive_stage(std::string_view target);

/* alive_reply - the stage's answer to the request target: by default
 * <alive id="ID" notify="N"/> with the id of the query exactly as given;
 * the scenario may replace the id, leave out notify or give a whole body. */
Reply alive_reply(const AliveConfig &config, std::string_view target);

} // namespace hsim

#endif /* HSIM_ALIVE_H */
