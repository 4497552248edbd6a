/*
 * Moves the calling thread into a new network namespace and builds a small private network there
 * by running the ip command one step at a time. Enter does the work and stops at the first
 * required step that fails, leaving a readable reason. EnterPrivateNetworkNamespace runs it at
 * most once and keeps the outcome in file-level statics, which later calls and
 * InPrivateNetworkNamespace read. Those statics have no lock, so the first call belongs before
 * other threads start.
 */
#include "support/private_netns.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool s_bTried = false;
// Stays false after a failed setup step, even though unshare may already have moved the thread.
bool s_bEntered = false;
std::string s_strWhyNot;

std::string FindIp() {
    std::string strPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH entries win; the fixed directories are appended because ip often sits in an sbin
    // directory that PATH may leave out.
    strPath += ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= strPath.size()) {
        size_t end = strPath.find(':', start);
        if (end == std::string::npos)
            end = strPath.size();
        std::string dir = strPath.substr(start, end - start);
        // An empty entry, such as the leading one when PATH is unset, is skipped and not taken as
        // the current directory.
        if (!dir.empty()) {
            std::string candidate = dir + "/ip";
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// Runs ip with the arguments, no shell, output discarded. Returns its exit status or -1.
int RunIp(const std::string& ip, const std::vector<const char*>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ip.c_str()));
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    // posix_spawn needs the terminating null, and the strings behind these pointers must outlive
    // the call.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, ip.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait, so EINTR retries; giving up there would leave the child
    // unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Step(const std::string& ip, const std::vector<const char*>& args, std::string& why) {
    int status = RunIp(ip, args);
    if (status == 0)
        return true;
    why = "\"ip";
    for (const char* a : args)
        why += std::string(" ") + a;
    why += "\" failed (status " + std::to_string(status) + ")";
    return false;
}

bool Enter(std::string& why) {
    if (geteuid() != 0) {
        why = "a private network namespace needs root";
        return false;
    }
    const std::string ip = FindIp();
    if (ip.empty()) {
        why = "the ip command (iproute2) is not installed";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        why = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
        return false;
    }
    // Named so that the c_str() pointer below stays valid while ip runs.
    const std::string cidr = std::string(PRIVATE_NETNS_ADDRESS) + "/24";
    if (!Step(ip, {"link", "set", "lo", "up"}, why))
        return false;
    // Some kernels (and sandboxes) have no dummy driver; a veth pair serves as well.
    if (RunIp(ip, {"link", "add", PRIVATE_NETNS_INTERFACE, "type", "dummy"}) != 0) {
        if (!Step(ip,
                  {"link", "add", PRIVATE_NETNS_INTERFACE, "type", "veth", "peer", "name", "qvl1"},
                  why) ||
            !Step(ip, {"link", "set", "qvl1", "up"}, why))
            return false;
    }
    // The routes come last because the kernel refuses a route through an interface that is down.
    return Step(ip, {"addr", "add", cidr.c_str(), "dev", PRIVATE_NETNS_INTERFACE}, why) &&
           Step(ip, {"link", "set", PRIVATE_NETNS_INTERFACE, "multicast", "on"}, why) &&
           Step(ip, {"link", "set", PRIVATE_NETNS_INTERFACE, "up"}, why) &&
           Step(ip, {"route", "add", "224.0.0.0/4", "dev", PRIVATE_NETNS_INTERFACE}, why) &&
           Step(ip, {"route", "add", "default", "dev", PRIVATE_NETNS_INTERFACE}, why);
}

} // namespace

bool EnterPrivateNetworkNamespace(std::string* whyNot) {
    if (!s_bTried) {
        // Set before the attempt, so a failure is not retried and unshare cannot run twice.
        s_bTried = true;
        s_bEntered = Enter(s_strWhyNot);
    }
    // After success this writes an empty string, since only failing paths fill the reason.
    if (whyNot != nullptr)
        *whyNot = s_strWhyNot;
    return s_bEntered;
}

bool InPrivateNetworkNamespace() {
    return s_bEntered;
}
