#pragma once
// A network namespace of the test's own, for tests that need multicast, broadcast or an
// address that is not loopback. Nothing sent in it can leave the machine, and it disappears
// with the process.
//
//   bool EnterPrivateNetworkNamespace(std::string* whyNot);
//
// Moves the calling thread into a new network namespace (unshare(CLONE_NEWNET)) and sets it
// up with `ip`: lo up (127.0.0.1/8), and one interface PRIVATE_NETNS_INTERFACE ("qvl0", a
// dummy, or one end of a veth pair whose other end "qvl1" is up too where dummies are not
// available) carrying PRIVATE_NETNS_ADDRESS/24 with multicast on, a route 224.0.0.0/4 and a
// default route on it (so 255.255.255.255 goes out on it and stays inside).
//
// A namespace belongs to a thread: call it on the thread that will create the sockets
// (the main thread), before other threads are started, for example from a gtest Environment
// (::testing::AddGlobalTestEnvironment) or at the top of the test. Threads started later
// inherit it; ones already running stay outside. Sockets opened before the call stay in the
// old namespace.
//
// Build it into the test: SOURCES ... ${CMAKE_SOURCE_DIR}/tests/support/private_netns.cpp, and
// #include "support/private_netns.h" (tests/ is on the include path).
//
// Returns false, with the reason in *whyNot (may be null), when not root, when `ip` is
// missing, or when a step fails; tests then GTEST_SKIP() << whyNot. After a failed step the
// thread may already be in the new, half-built namespace: still private, so still safe. Later
// calls return the first call's result without doing anything again.

#include <string>

inline constexpr const char* PRIVATE_NETNS_INTERFACE = "qvl0";
inline constexpr const char* PRIVATE_NETNS_ADDRESS = "10.213.0.1";
inline constexpr const char* PRIVATE_NETNS_NETMASK = "255.255.255.0";
inline constexpr const char* PRIVATE_NETNS_BROADCAST = "10.213.0.255";

bool EnterPrivateNetworkNamespace(std::string* whyNot);

// True once EnterPrivateNetworkNamespace has succeeded in this process.
bool InPrivateNetworkNamespace();
