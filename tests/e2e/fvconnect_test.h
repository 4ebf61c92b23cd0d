/*
 * fvconnect_test.h - the fixture of the tests that run fvconnect as a
 * person would, against the registry and temp root of a private world.
 */
#ifndef FV_FVCONNECT_TEST_H
#define FV_FVCONNECT_TEST_H

#include "tests/support/testutil.h"

namespace fvtest {

class Fvconnect : public World {
protected:
    /* fvc - runs fvconnect with args in this world. */
    RunResult fvc(std::vector<std::string> args)
    {
        args.insert(args.begin(), FVCONNECT_PATH);
        return run_program(args, {"FV_REGISTRY=" + registry, "FV_TEMP=" + temp_root});
    }
};

} // namespace fvtest

#endif /* FV_FVCONNECT_TEST_H */
