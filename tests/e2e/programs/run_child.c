// run_child: runs a command as a program may, waits for it and exits with its
// status, for the checks that children are analysed as their parent is.
//
// usage: run_child HOW COMMAND...   HOW: execv or execvp (in a forked child),
//                                   posix_spawn, posix_spawnp, system or popen
//                                   (COMMAND's words joined for the shell, its
//                                   output copied through)
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static int status_of(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static void join_words(char** words, char* line, size_t size)
{
    line[0] = '\0';
    for (; *words != NULL; words++) {
        strncat(line, *words, size - strlen(line) - 2);
        strcat(line, " ");
    }
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: run_child execv|execvp|posix_spawn|posix_spawnp|system|popen COMMAND...\n");
        return 2;
    }
    char** command = argv + 2;
    char line[4096];
    int status = 0;
    pid_t child;
    if (strcmp(argv[1], "execv") == 0 || strcmp(argv[1], "execvp") == 0) {
        child = fork();
        if (child == 0) {
            if (strcmp(argv[1], "execv") == 0)
                execv(command[0], command);
            else
                execvp(command[0], command);
            perror("run_child: exec");
            _exit(127);
        }
        waitpid(child, &status, 0);
    } else if (strcmp(argv[1], "posix_spawn") == 0 || strcmp(argv[1], "posix_spawnp") == 0) {
        int (*spawn)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                     char* const*, char* const*) = strcmp(argv[1], "posix_spawn") == 0 ? posix_spawn : posix_spawnp;
        if (spawn(&child, command[0], NULL, NULL, command, environ) != 0) return 127;
        waitpid(child, &status, 0);
    } else if (strcmp(argv[1], "system") == 0) {
        join_words(command, line, sizeof line);
        status = system(line);
    } else if (strcmp(argv[1], "popen") == 0) {
        join_words(command, line, sizeof line);
        FILE* output = popen(line, "r");
        if (output == NULL) return 127;
        char text[4096];
        size_t got;
        while ((got = fread(text, 1, sizeof text, output)) > 0)
            fwrite(text, 1, got, stdout);
        status = pclose(output);
    } else {
        fprintf(stderr, "run_child: unknown way '%s'\n", argv[1]);
        return 2;
    }
    return status_of(status);
}
