/* A stand-in for the installed application: the test build copies it into
 * an installation directory as "FerravelMobile.exe". It records how it was
 * started in "started" beside itself (its arguments, its working directory,
 * whether it leads a session of its own, whether it inherited an ignored
 * SIGPIPE or a blocked signal), then says so on its standard output and
 * ends. */
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    char path[PATH_MAX + 16];
    char cwd[PATH_MAX];
    const char *slash = strrchr(argv[0], '/');
    int dir_len = slash ? (int)(slash - argv[0]) : 1;
    const char *dir = slash ? argv[0] : ".";
    struct sigaction pipe_action;
    sigset_t blocked;
    FILE *f;
    int i, any_blocked = 0;

    snprintf(path, sizeof(path), "%.*s/started", dir_len, dir);
    f = fopen(path, "w");
    if (!f)
        return 1;
    fprintf(f, "argc %d\n", argc);
    for (i = 0; i < argc; i++)
        fprintf(f, "argv %s\n", argv[i]);
    fprintf(f, "cwd %s\n", getcwd(cwd, sizeof(cwd)) ? cwd : "?");
    fprintf(f, "session-leader %d\n", getsid(0) == getpid());
    sigaction(SIGPIPE, NULL, &pipe_action);
    fprintf(f, "sigpipe-ignored %d\n", pipe_action.sa_handler == SIG_IGN);
    sigprocmask(SIG_BLOCK, NULL, &blocked);
    for (i = 1; i < NSIG; i++)
        if (sigismember(&blocked, i) == 1)
            any_blocked = 1;
    fprintf(f, "signals-blocked %d\n", any_blocked);
    if (fclose(f) != 0)
        return 1;
    printf("FerravelMobile started\n");
    return 0;
}
