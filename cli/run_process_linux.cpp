// `quelvix run` on Linux: the program started with posix_spawnp and waited
// for with waitpid, the interrupts sent to this process passed on to it.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/output.h"
#include "cli/run_process.h"

extern char** environ;

namespace qvcli {

const char PATH_SEPARATOR = '/';

namespace {

const int PASSED_ON[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t program = 0;

// A signal sent to this process (kill, a supervisor, a CI runner's stop)
// goes to the program. One the terminal made (Ctrl-C, Ctrl-\) has reached
// the program already, as one of the terminal's foreground group: sending
// it again would make it two.
void PassOn(int signal, siginfo_t* info, void*) {
    if (program > 0 && info->si_code <= 0) kill(static_cast<pid_t>(program), signal);
}

void InstallPassOn() {
    for (int signal : PASSED_ON) {
        struct sigaction action;
        // A signal ignored from the start (nohup) stays ignored, for the program too.
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        memset(&action, 0, sizeof action);
        action.sa_sigaction = PassOn;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

bool RunProgram(const std::vector<std::string>& words, FILE* err, int& code) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    InstallPassOn();
    // Held until the program's id is known, so that none is lost between.
    sigset_t held, before;
    sigemptyset(&held);
    for (int signal : PASSED_ON) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);

    // The program starts with the signal mask this process had, and with
    // SIGPIPE's own action: the tool ignores SIGPIPE for itself, and an
    // ignored signal would stay ignored across the exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &before);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed == 0) program = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (failed != 0) {
        Complain(err, "run: cannot run %s: %s", words[0].c_str(), strerror(failed));
        code = failed == ENOENT ? EXIT_PROGRAM_NOT_FOUND : EXIT_PROGRAM_NOT_RUN;
        return false;
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            Complain(err, "run: cannot wait for %s: %s", words[0].c_str(), strerror(errno));
            program = 0;
            code = EXIT_PROGRAM_NOT_RUN;
            return true;
        }
    }
    program = 0;
    code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

void SetVariable(const char* name, const char* value) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
}

std::string AbsolutePath(const std::string& path, std::string& error) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    if (!path.empty() && path[0] == '/') return path;
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) {
        error = strerror(errno);
        return "";
    }
    return std::string(here) + "/" + path;
}

bool MakeFolders(const std::string& path, std::string& error) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    if (!IsFolder(path)) {
        error = strerror(ENOTDIR);
        return false;
    }
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool FolderNames(const std::string& path, std::vector<std::string>& names, std::string& error) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        error = strerror(errno);
        return false;
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    return true;
}

bool MakeTemporaryFolder(std::string& path, std::string& error) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/quelvix-run-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        error = strerror(errno);
        return false;
    }
    path = pattern;
    return true;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

}  // namespace qvcli
