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
#include "wait_until.h"

// Device tests read back a 640x480 screen.
class OwnXServer : public testing_support::OwnXServer
{
public:
	OwnXServer() : testing_support::OwnXServer("640x480x24") {}
};

using testing_support::wait_until;

#endif
