#ifndef OSTREL_TESTS_DEVICES_OWNXSERVER_H
#define OSTREL_TESTS_DEVICES_OWNXSERVER_H

// An X server of the test's own, so that its windows are the only ones on
// the screen and pixels read back are theirs.
#include "../support/own_x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Device tests read back a 640x480 screen.
class OwnXServer : public testing_support::OwnXServer
{
public:
	OwnXServer() : testing_support::OwnXServer("640x480x24") {}
};

// Waits (at most 20 s) until the condition holds.
template <class F>
bool wait_until(F condition)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while(!condition())
	{
		if(std::chrono::steady_clock::now() > deadline) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

#endif
