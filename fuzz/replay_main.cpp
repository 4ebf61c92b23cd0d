// Runs a fuzz target once over every file of the folders (or files) named
// on the command line, so that the normal test run replays the corpora.
#include <dirent.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

static bool run_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    // A copy of exactly the input's size, so that a read past its end shows
    // under AddressSanitizer as it would in the fuzzer.
    uint8_t *exact = static_cast<uint8_t *>(malloc(data.size() ? data.size() : 1));
    if (!data.empty())
        memcpy(exact, data.data(), data.size());
    LLVMFuzzerTestOneInput(exact, data.size());
    free(exact);
    return true;
}

static int run_path(const std::string &path, int *count)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0; // a missing seed folder is not an error
    if (!S_ISDIR(st.st_mode)) {
        (*count)++;
        return run_file(path) ? 0 : 1;
    }
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return 1;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(dir);
    int failed = 0;
    for (const auto &name : names)
        failed |= run_path(path + "/" + name, count);
    return failed;
}

// The replay's own world: a registry and a temp root in a folder of its
// own, removed at the end, so that a target that logs (the debug log reads
// its switch from the registry) writes nothing where the user's live.
static std::string world;

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

static void remove_world(void)
{
    if (!world.empty())
        nftw(world.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

static void make_world(void)
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz-replay.XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return;
    world = tmpl;
    atexit(remove_world);
    setenv("FV_REGISTRY", (world + "/registry.db").c_str(), 0);
    setenv("FV_TEMP", world.c_str(), 0);
}

int main(int argc, char **argv)
{
    make_world();
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int failed = 0, count = 0;
    for (int i = 1; i < argc; i++)
        failed |= run_path(argv[i], &count);
    printf("replayed %d inputs\n", count);
    return failed;
}
