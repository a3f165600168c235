// Assembly of DIF frames from IEEE 1394 isochronous packets into a ring of
// frame slots, with a watch thread that notices a source that has stopped.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

#include <libraw1394/raw1394.h>

#include "media/dv/dv.h"

namespace {

// A two-state signal that any thread may set; setting a set signal leaves
// it set.
class Signal
{
public:
	void set()
	{
		std::lock_guard<std::mutex> hold(lock_);
		state_ = true;
		changed_.notify_all();
	}
	// Waits until set, then clears it.
	void take()
	{
		// Returns at once when the signal is already set, so a set that comes before the take is
		// not lost.
		std::unique_lock<std::mutex> hold(lock_);
		changed_.wait(hold, [this] { return state_; });
		state_ = false;
	}

private:
	std::mutex lock_;
	std::condition_variable changed_;
	bool state_ = false;
};

constexpr int MAX_PORTS = 16;
constexpr int WATCH_PERIOD_MS = 500;
constexpr int RECEIVE_PACKET_SIZE = 1024;
constexpr int RECEIVE_BUFFER_PACKETS = 1000;

} // namespace

// A set free_signals[i] hands slot i to the assembly, and a set ready_signals[i] hands it to the
// reader; these signals, not a lock, pass the slots between threads. write_pos moves in
// dv_grabber_packet and read_pos in dv_unlock_frame, so the ring expects one packet feeder and one
// reader.
struct dv_grabber_state
{
	raw1394handle_t handle = nullptr;
	std::atomic<bool> done{ false }; // the stop flag
	std::vector<std::unique_ptr<uint8_t[]>> frames;
	std::vector<int> frame_bytes; // size of each completed slot
	int bytes_read = 0;
	int frame_size = DV_PAL_SIZE;
	int read_pos = 0;
	int write_pos = 0;
	int slots = 0;
	int port = 0;
	int channel = 0;
	std::atomic<int> crashed{ 0 };
	std::atomic<int> frame_seen{ 0 };
	std::atomic<bool> watch_stop{ false };
	std::atomic<int> waiting{ 0 };
	int period_ms = WATCH_PERIOD_MS;
	std::thread watch_thread;
	std::thread receive_thread;
	std::unique_ptr<Signal[]> free_signals;
	std::unique_ptr<Signal[]> ready_signals;
	std::atomic<int> in_packet{ 0 }; // packet handlers running now
	std::mutex watch_lock;
	std::condition_variable watch_wake;
};

namespace {

// The grabber that the bus callbacks serve.
std::atomic<dv_grabber_state *> dv_grabber{ nullptr };

enum raw1394_iso_disposition receive_handler(raw1394handle_t, unsigned char *data,
											 unsigned int length, unsigned char, unsigned char,
											 unsigned char, unsigned int, unsigned int)
{
	dv_grabber_packet(dv_grabber.load(), data, length);
	return RAW1394_ISO_OK;
}

int reset_handler(raw1394handle_t handle, unsigned int generation)
{
	raw1394_update_generation(handle, generation);
	dv_grabber_state *g = dv_grabber.load();
	if(g && !g->done.load())
	{
		g->crashed.store(1);
		std::fprintf(stderr, "dv_reset_handler\n");
	}
	return 0;
}

void receive_loop(dv_grabber_state *g)
{
	int fd = raw1394_get_fd(g->handle);
	while(!g->done.load())
	{
		// The 100 ms limit brings the loop back to the stop flag even when the bus sends nothing.
		pollfd p{ fd, POLLIN, 0 };
		int ready = poll(&p, 1, 100);
		if(ready > 0 && raw1394_loop_iterate(g->handle) < 0 && errno != EINTR) break;
	}
}

void watch_loop(dv_grabber_state *g)
{
	std::unique_lock<std::mutex> hold(g->watch_lock);
	while(!g->watch_stop.load())
	{
		g->frame_seen.store(0);
		if(g->watch_wake.wait_for(hold, std::chrono::milliseconds(g->period_ms),
								  [g] { return g->watch_stop.load(); }))
			break;
		// The source counts as stopped when the reader is waiting at the end of a period in which
		// it got no frame. A reader busy elsewhere has waiting at 0 and raises nothing. The flag
		// is worked out anew each period, so it can drop again.
		g->crashed.store(!g->frame_seen.load() && g->waiting.load() ? 1 : 0);
	}
}

// Frame offset of a DIF block within its sequence, -1 for blocks that are
// not stored.
int block_offset(int section, int number)
{
	// A sequence is 150 blocks of 80 bytes, 12000 in all, and from byte 480 on one audio block
	// precedes each 15 video blocks. number / 15 skips those audio blocks: video 14 lands at 560 +
	// 80 * 14 = 1680, audio 1 at 480 + 1280 = 1760 and video 15 at 560 + 80 * 16 = 1840.
	switch(section)
	{
		case 0: return number == 0 ? 0 : -1;
		case 1: return number <= 1 ? 80 + 80 * number : -1;
		case 2: return number <= 2 ? 240 + 80 * number : -1;
		case 3: return number <= 8 ? 480 + 1280 * number : -1;
		case 4: return number <= 134 ? 560 + 80 * (number + number / 15) : -1;
		default: return -1;
	}
}

void release_ring(dv_grabber_state *g)
{
	g->frames.clear();
	g->frame_bytes.clear();
	g->free_signals.reset();
	g->ready_signals.reset();
	g->slots = 0;
}

} // namespace

dv_grabber_state *dv_grabber_new() { return new dv_grabber_state; }

int dv_grabber_delete(dv_grabber_state *grabber)
{
	if(grabber)
	{
		dv_stop_grabbing(grabber);
		delete grabber;
	}
	return 0;
}

int dv_grabber_open_ring(dv_grabber_state *g, int slots)
{
	// Refuses while a ring is open, so dv_stop_grabbing has to come between two opens.
	if(!g || slots < 1 || g->slots) return 1;
	g->slots = slots;
	g->frames.resize(slots);
	for(auto &frame : g->frames) frame.reset(new uint8_t[DV_PAL_SIZE]());
	g->frame_bytes.assign(slots, DV_PAL_SIZE);
	g->free_signals.reset(new Signal[slots]);
	g->ready_signals.reset(new Signal[slots]);
	// The assembly holds slot 0 while it fills it.
	for(int i = 1; i < slots; i++) g->free_signals[i].set();
	g->frame_size = DV_PAL_SIZE;
	g->bytes_read = 0;
	g->read_pos = g->write_pos = 0;
	g->done.store(false);
	g->crashed.store(0);
	g->watch_stop.store(false);
	g->waiting.store(0);
	g->frame_seen.store(1);
	dv_grabber.store(g);
	g->watch_thread = std::thread(watch_loop, g);
	return 0;
}

void dv_grabber_packet(dv_grabber_state *g, const unsigned char *payload, unsigned int length)
{
	if(!g) return;
	// Counting in before the stop flag is tested lets dv_stop_grabbing wait for a handler that got
	// past the test, so the ring is not released under it.
	g->in_packet.fetch_add(1);
	if(g->done.load() || !g->slots || length < DV_CIP_HEADER_SIZE + DV_DIF_BLOCK_SIZE)
	{
		g->in_packet.fetch_sub(1);
		return;
	}
	const uint8_t *dif = payload + DV_CIP_HEADER_SIZE;
	int bytes = static_cast<int>(length) - DV_CIP_HEADER_SIZE;
	int section = dif[0] >> 5, sequence = dif[1] >> 4, number = dif[2];
	int offset = block_offset(section, number);
	if(offset >= 0)
	{
		if(section == 0)
		{
			// A header of sequence 0 begins a frame. If packets were lost the count is still short
			// here, and restarting it refills the same slot instead of closing a frame partway
			// through the next.
			if(sequence == 0 && g->bytes_read < g->frame_size) g->bytes_read = 0;
			g->frame_size = dif[3] & 0x80 ? DV_PAL_SIZE : DV_NTSC_SIZE;
		}
		// The packet is copied whole to the place of its first block, so its blocks must follow
		// each other as in the frame. sequence can reach 15, and 12000 * 15 = 180000 lies past the
		// end of a slot, hence the bound.
		size_t at = static_cast<size_t>(12000) * sequence + offset;
		if(at + bytes <= static_cast<size_t>(DV_PAL_SIZE))
			std::memcpy(g->frames[g->write_pos].get() + at, dif, bytes);
	}
	// Completion goes by bytes received, not by blocks stored: with 480-byte payloads a PAL frame
	// of 144000 bytes closes after 300 packets.
	g->bytes_read += bytes;
	if(g->bytes_read >= g->frame_size)
	{
		// The size is written before the ready signal, because the reader may use the slot as soon
		// as that is set.
		g->frame_bytes[g->write_pos] = g->frame_size;
		g->ready_signals[g->write_pos].set();
		g->write_pos = (g->write_pos + 1) % g->slots;
		g->bytes_read = 0;
		// Wait while the reader still holds the next slot.
		g->free_signals[g->write_pos].take();
	}
	g->in_packet.fetch_sub(1);
}

int dv_start_grabbing(dv_grabber_state *g, int port, int channel, int slots)
{
	if(!g || slots < 1) return 1;
	g->port = port;
	g->channel = channel;
	g->frame_size = DV_PAL_SIZE;
	g->read_pos = g->write_pos = 0;
	g->handle = raw1394_new_handle();
	if(!g->handle)
	{
		std::fprintf(stderr, "dv_start_grabbing: couldn't get handle\n");
		return 1;
	}
	auto fail = [g] {
		raw1394_destroy_handle(g->handle);
		g->handle = nullptr;
		return 1;
	};
	raw1394_portinfo ports[MAX_PORTS];
	int count = raw1394_get_port_info(g->handle, ports, MAX_PORTS);
	if(count < 0)
	{
		std::perror("dv_start_grabbing: couldn't get card info");
		return fail();
	}
	// raw1394_get_port_info can report more ports than it filled in, so the index is held below
	// MAX_PORTS as well as below count.
	if(port < 0 || port >= count || port >= MAX_PORTS || ports[port].nodes == 0)
	{
		std::fprintf(stderr, "dv_start_grabbing: no devices detected\n");
		return fail();
	}
	if(raw1394_set_port(g->handle, port) < 0)
	{
		std::perror("dv_start_grabbing: couldn't set port");
		return fail();
	}
	raw1394_set_bus_reset_handler(g->handle, reset_handler);
	if(channel < 0 || channel > 63 ||
	   raw1394_iso_recv_init(g->handle, receive_handler, RECEIVE_BUFFER_PACKETS,
							 RECEIVE_PACKET_SIZE, static_cast<unsigned char>(channel),
							 RAW1394_DMA_PACKET_PER_BUFFER, -1) < 0 ||
	   raw1394_iso_recv_start(g->handle, -1, -1, 0) < 0)
	{
		std::fprintf(stderr, "dv_start_grabbing: couldn't start iso receive");
		raw1394_iso_shutdown(g->handle);
		return fail();
	}
	if(dv_grabber_open_ring(g, slots))
	{
		raw1394_iso_shutdown(g->handle);
		return fail();
	}
	// Packet callbacks run inside raw1394_loop_iterate, so starting this thread last means the
	// ring exists before the first one.
	g->receive_thread = std::thread(receive_loop, g);
	return 0;
}

int dv_stop_grabbing(dv_grabber_state *g)
{
	if(!g) return 0;
	// The stop flag comes before the free signals, so a packet handler blocked on the next slot
	// wakes, leaves and lets the receive thread see the flag. A reader is not woken here;
	// dv_interrupt_grabber does that, and the reader must be finished with its slot before the
	// ring is released.
	g->done.store(true);
	for(int i = 0; i < g->slots; i++) g->free_signals[i].set();
	if(g->receive_thread.joinable()) g->receive_thread.join();
	// A packet handler fed from elsewhere may still be finishing.
	while(g->in_packet.load() > 0)
	{
		for(int i = 0; i < g->slots; i++) g->free_signals[i].set();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	if(g->handle)
	{
		raw1394_iso_stop(g->handle);
		raw1394_iso_shutdown(g->handle);
		raw1394_destroy_handle(g->handle);
		g->handle = nullptr;
	}
	{
		// Setting the flag under the lock keeps it from falling between the watch thread's test
		// and its wait, where the notification would be lost.
		std::lock_guard<std::mutex> hold(g->watch_lock);
		g->watch_stop.store(true);
	}
	g->watch_wake.notify_all();
	if(g->watch_thread.joinable()) g->watch_thread.join();
	dv_grabber_state *self = g;
	// Clears the callback target if it is still this grabber; one opened later stays.
	dv_grabber.compare_exchange_strong(self, nullptr);
	release_ring(g);
	g->bytes_read = 0;
	g->frame_size = DV_PAL_SIZE;
	g->read_pos = g->write_pos = 0;
	g->port = g->channel = 0;
	g->crashed.store(0);
	g->frame_seen.store(0);
	g->waiting.store(0);
	g->watch_stop.store(false);
	g->done.store(false);
	return 0;
}

int dv_grab_frame(dv_grabber_state *g, unsigned char **data, int *bytes)
{
	if(!g || !g->slots || g->crashed.load()) return 1;
	g->waiting.store(1);
	// Blocks without a time limit, and crashed is tested on entry alone, so a reader stuck here
	// needs a frame or dv_interrupt_grabber. read_pos stays put until dv_unlock_frame, and the
	// returned pointer belongs to the ring.
	g->ready_signals[g->read_pos].take();
	g->waiting.store(0);
	g->frame_seen.store(1);
	*data = g->frames[g->read_pos].get();
	*bytes = g->frame_bytes[g->read_pos];
	// After an interrupt the slot may hold a partial frame.
	return g->done.load() ? 1 : 0;
}

int dv_unlock_frame(dv_grabber_state *g)
{
	if(!g || !g->slots) return 0;
	g->free_signals[g->read_pos].set();
	g->read_pos = (g->read_pos + 1) % g->slots;
	return 0;
}

int dv_grabber_crashed(dv_grabber_state *g) { return g ? g->crashed.load() : 0; }

int dv_interrupt_grabber(dv_grabber_state *g)
{
	if(!g) return 0;
	// done goes first so that the woken dv_grab_frame sees it and returns 1.
	g->done.store(true);
	for(int i = 0; i < g->slots; i++) g->ready_signals[i].set();
	return 0;
}

int dv_reset_keepalive(dv_grabber_state *g)
{
	if(g)
	{
		g->waiting.store(0);
		g->frame_seen.store(1);
	}
	return 0;
}
