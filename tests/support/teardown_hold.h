// Holds a playback engine's thread at the end of a pass, so that a test can
// read the pass before it goes.
#ifndef OSTREL_TESTS_SUPPORT_TEARDOWN_HOLD_H
#define OSTREL_TESTS_SUPPORT_TEARDOWN_HOLD_H

#include "render/playbackengine.h"
#include "wait_until.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace testing_support {

// Holds the engine's thread once the threads of its pass have ended, before
// it tears the pass down, until released (at the latest when the hold
// goes), so that the ended pass, its cursor and the meters can be read.
class TeardownHold
{
public:
	explicit TeardownHold(PlaybackEngine &engine) : state(std::make_shared<State>())
	{
		engine.before_teardown = [state = state] {
			std::unique_lock<std::mutex> hold(state->lock);
			state->reached = true;
			state->changed.notify_all();
			state->changed.wait(hold, [&] { return state->released; });
		};
	}
	~TeardownHold() { release(); }
	TeardownHold(const TeardownHold &) = delete;
	TeardownHold &operator=(const TeardownHold &) = delete;
	// The pass has ended and waits to be torn down.
	bool reached()
	{
		return wait_until([&] {
			std::lock_guard<std::mutex> hold(state->lock);
			return state->reached;
		});
	}
	void release()
	{
		{
			std::lock_guard<std::mutex> hold(state->lock);
			state->released = true;
		}
		state->changed.notify_all();
	}

private:
	struct State
	{
		std::mutex lock;
		std::condition_variable changed;
		bool reached = false, released = false;
	};
	std::shared_ptr<State> state;
};

} // namespace testing_support

#endif
