// Shared by the directory's integration tests: the simulator started on a
// scenario with a directory section, the library pointed at it, and the
// directory's record of queries.
#ifndef FV_DIRECTORY_FIXTURE_H
#define FV_DIRECTORY_FIXTURE_H

#include "tests/support/sim.h"
#include "tests/unit/connect/directory/directory_test.h"

#include "base/settings.h"

#include <nlohmann/json.hpp>

namespace dirtest {

using nlohmann::json;

class DirectorySim : public Logged {
protected:
    fvtest::Sim sim;

    void TearDown() override
    {
        sys_set_random(nullptr);
        sim.stop();
        Logged::TearDown();
    }

    // start - the simulator on an open world with this directory section.
    void start(const json &directory)
    {
        const std::string path = dir + "/scenario.json";
        fvtest::write_file(path, json{{"portal", {{"kind", "open"}}}, {"directory", directory}}.dump());
        sim.start(path);
        for (const auto &[name, value] : sim.env())
            set_env(name.c_str(), value.c_str());
    }

    uint64_t next_query() { return json::parse(sim.control("GET", "/directory"))["next"].get<uint64_t>(); }

    // queries - the directory's record from number since on.
    json queries(uint64_t since)
    {
        return json::parse(sim.control("GET", "/directory?since=" + std::to_string(since)))["queries"];
    }

    // last_query - the one query made since; fails the test when there
    // was not exactly one.
    json only_query(uint64_t since)
    {
        json q = queries(since);
        EXPECT_EQ(q.size(), 1u) << q.dump(1);
        return q.empty() ? json::object() : q[0];
    }
};

inline std::string b64(const Bytes &key)
{
    return ossl_base64(key);
}

inline const uint8_t *u8(const std::string &s)
{
    return reinterpret_cast<const uint8_t *>(s.data());
}

} // namespace dirtest

#endif
