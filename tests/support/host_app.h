/*
 * host_app.h - the stand-in for the installed application (built from
 * tests/e2e/host_app_stub.c; its path is HOST_APP_PATH): put it into an
 * installation directory as "FerravelMobile.exe" and read what it recorded
 * when it ran.
 */
#ifndef FV_HOST_APP_H
#define FV_HOST_APP_H

#include "tests/support/testutil.h"

#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace fvtest {

/* install_host_app - dir (made if missing) then holds an executable copy
 * of the stand-in named FerravelMobile.exe; returns its path. */
inline std::string install_host_app(const std::string &dir)
{
    mkdir(dir.c_str(), 0700);
    std::string path = dir + "/FerravelMobile.exe";
    std::string program = read_file(HOST_APP_PATH);
    EXPECT_FALSE(program.empty()) << HOST_APP_PATH;
    write_file(path, program);
    chmod(path.c_str(), 0700);
    return path;
}

/* host_app_record - what the stand-in wrote into dir/started, one entry a
 * line ("argv" entries joined with "|"); empty when it never ran. */
inline std::map<std::string, std::string> host_app_record(const std::string &dir)
{
    std::map<std::string, std::string> rec;
    std::istringstream in(read_file(dir + "/started"));
    std::string line;
    while (std::getline(in, line)) {
        size_t sp = line.find(' ');
        std::string name = line.substr(0, sp);
        std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
        std::string &slot = rec[name];
        slot = slot.empty() ? value : slot + "|" + value;
    }
    return rec;
}

} // namespace fvtest

#endif /* FV_HOST_APP_H */
