// layering_check SOURCE_DIR LAYERS_FILE - the floors of docs/ARCHITECTURE.md
// hold: every quoted include of the library's folders (and of the hosts
// beside it) names a folder that the table lets the including folder
// include, every link between the build's object libraries (LAYERS_FILE,
// written by cmake/fv.cmake) does too, every source folder has a row, and
// the table itself only ever points down. Each breach is printed as
// "file:line: ..." and makes the exit status 1.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Row {
    int floor = 0;
    std::string folder;            // "connect/http/"
    std::vector<std::string> uses; // folders ("base/") or files ("connect/core/dezedarur.h")
    int line = 0;
};

// The folders whose sources are checked; those not in the tree are skipped.
const char *const kRoots[] = {"base", "platform", "connect", "aerol", "cabsetup",
                              "tools/fvconnect"};

std::string table_path;
int failures = 0;

void fail(const std::string &where, const std::string &what)
{
    std::cout << where << ": " << what << "\n";
    failures++;
}

bool is_folder(const std::string &unit)
{
    return !unit.empty() && unit.back() == '/';
}

bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// read_table - the rows of the table under the "| Floor | Folder | May
// include |" head.
std::vector<Row> read_table(const std::string &path)
{
    std::ifstream in(path);
    std::vector<Row> rows;
    std::string line;
    bool inside = false;
    int n = 0;
    const std::regex head(R"(^\|\s*Floor\s*\|\s*Folder\s*\|\s*May include\s*\|)");
    const std::regex row(R"(^\|\s*(\d+)\s*\|([^|]*)\|([^|]*)\|)");
    const std::regex code("`([^`]+)`");
    while (std::getline(in, line)) {
        n++;
        if (!inside) {
            inside = std::regex_search(line, head);
            continue;
        }
        if (line.empty() || line[0] != '|')
            break;
        std::smatch m;
        if (!std::regex_search(line, m, row))
            continue; // the |---| line
        Row r;
        r.floor = std::stoi(m[1]);
        r.line = n;
        std::string folder = m[2], uses = m[3];
        std::smatch c;
        if (std::regex_search(folder, c, code))
            r.folder = c[1];
        for (auto it = std::sregex_iterator(uses.begin(), uses.end(), code);
             it != std::sregex_iterator(); ++it)
            r.uses.push_back((*it)[1]);
        rows.push_back(r);
    }
    return rows;
}

// unit_of - the longest entry of the table that holds path (a folder that
// is its prefix, or the file itself), or "".
std::string unit_of(const std::string &path, const std::vector<std::string> &units)
{
    std::string best;
    for (const auto &u : units)
        if ((is_folder(u) ? starts_with(path, u) : path == u) && u.size() > best.size())
            best = u;
    return best;
}

const Row *row_of(const std::string &folder, const std::vector<Row> &rows)
{
    for (const auto &r : rows)
        if (r.folder == folder)
            return &r;
    return nullptr;
}

// allowed - whether the row may include unit: its own folder (or a file of
// it) or an entry it lists (or a file of a folder it lists).
bool allowed(const Row &row, const std::string &unit)
{
    if (starts_with(unit, row.folder))
        return true;
    for (const auto &u : row.uses)
        if (unit == u || (is_folder(u) && starts_with(unit, u)))
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: layering_check SOURCE_DIR LAYERS_FILE\n";
        return 2;
    }
    const fs::path top = argv[1];
    table_path = "docs/ARCHITECTURE.md";
    std::vector<Row> rows = read_table((top / table_path).string());
    if (rows.empty()) {
        fail(table_path, "no table with the head \"| Floor | Folder | May include |\"");
        return 1;
    }

    // Every entry a row names, folders and files, is a unit includes can
    // fall into; a row's own folder is one as well.
    std::vector<std::string> units;
    for (const auto &r : rows) {
        units.push_back(r.folder);
        units.insert(units.end(), r.uses.begin(), r.uses.end());
    }
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    std::vector<std::string> folders;
    for (const auto &r : rows)
        folders.push_back(r.folder);

    // The table only points down: to a folder of a lower floor, or a file
    // of one.
    for (const auto &r : rows) {
        for (const auto &u : r.uses) {
            std::string owner = is_folder(u) ? u : unit_of(u, folders);
            const Row *target = row_of(owner, rows);
            if (!target)
                fail(table_path + ":" + std::to_string(r.line),
                     r.folder + " may include " + u + ", which has no row of its own");
            else if (target->floor >= r.floor)
                fail(table_path + ":" + std::to_string(r.line),
                     r.folder + " (floor " + std::to_string(r.floor) + ") may include " + u +
                         " (floor " + std::to_string(target->floor) + "): not below it");
        }
    }

    // Every include line of every source of the checked folders.
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    size_t files = 0, includes = 0;
    for (const char *root : kRoots) {
        if (!fs::is_directory(top / root))
            continue;
        for (const auto &e : fs::recursive_directory_iterator(top / root)) {
            if (!e.is_regular_file())
                continue;
            std::string ext = e.path().extension().string();
            if (ext != ".c" && ext != ".cpp" && ext != ".h")
                continue;
            std::string rel = fs::relative(e.path(), top).generic_string();
            std::string folder = unit_of(rel, folders);
            const Row *row = folder.empty() ? nullptr : row_of(folder, rows);
            std::string dir = fs::path(rel).parent_path().generic_string() + "/";
            if (!row) {
                fail(rel, "its folder " + dir + " has no row in the table of " + table_path);
                continue;
            }
            files++;
            std::ifstream in(e.path());
            std::string line;
            for (int n = 1; std::getline(in, line); n++) {
                std::smatch m;
                if (!std::regex_search(line, m, include))
                    continue;
                includes++;
                std::string name = m[1], target;
                if (name.find('/') != std::string::npos) {
                    target = name;
                } else if (fs::exists(top / dir / name)) {
                    target = dir + name;
                } else {
                    // A public header, included by its name alone as where
                    // it is installed: the one file of that name in a
                    // folder of the table.
                    for (const auto &f : folders)
                        if (fs::exists(top / f / name))
                            target = f + name;
                }
                std::string where = rel + ":" + std::to_string(n);
                std::string unit = target.empty() ? "" : unit_of(target, units);
                if (unit.empty())
                    fail(where, "includes \"" + name + "\", which is in no folder of the table");
                else if (!allowed(*row, unit))
                    fail(where, "includes \"" + name + "\" (" + unit + "), which the table in " +
                                    table_path + " does not allow for " + row->folder);
            }
        }
    }

    // Every link between object libraries that the build made.
    std::ifstream layers(argv[2]);
    size_t links = 0;
    std::string line;
    for (int n = 1; std::getline(layers, line); n++) {
        std::istringstream words(line);
        std::string folder, dep;
        words >> folder;
        if (folder.empty())
            continue;
        folder = folder.substr(0, folder.size() - 1) + "/"; // "connect/http:" -> "connect/http/"
        const Row *row = row_of(folder, rows);
        std::string where = std::string(argv[2]) + ":" + std::to_string(n);
        if (!row) {
            fail(where, "the build has an object library for " + folder +
                            ", which has no row in the table");
            continue;
        }
        while (words >> dep) {
            links++;
            if (!allowed(*row, dep + "/"))
                fail(where, folder + " links the object library of " + dep +
                                "/, which the table does not allow");
        }
    }
    if (links == 0)
        fail(argv[2], "no links between object libraries: is this the build's layers.txt?");

    if (failures) {
        std::cout << failures << " breach(es) of the floors\n";
        return 1;
    }
    std::cout << "layering: " << files << " files, " << includes << " includes and " << links
              << " links keep to the " << rows.size() << " rows of " << table_path << "\n";
    return 0;
}
