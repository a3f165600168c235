#ifndef OSTREL_SHAREDMEM_H
#define OSTREL_SHAREDMEM_H

#include <cstdint>

// One System V shared memory segment.  The creator makes it owner-only and
// marks it for removal as soon as it is attached, so that it disappears with
// the last process that has it attached; another process attaches it by id.
class SharedMem
{
public:
	// Creates and attaches a segment of size bytes.  On failure the data
	// pointer is null and the id -1 (is_valid() 0), with a message.
	explicit SharedMem(int64_t size);
	// Attaches segment id, which must hold at least size bytes (its true
	// size is asked of the system); refuses a smaller one with a message.
	SharedMem(int id, int64_t size);
	virtual ~SharedMem();

	SharedMem(const SharedMem &) = delete;
	SharedMem &operator=(const SharedMem &) = delete;

	int get_id() const { return id; }
	int64_t get_size() const { return size; }
	unsigned char *get_data() const { return data; }
	int is_valid() const { return data != nullptr; }
	// The true size of a segment in bytes; -1 when there is none.
	static int64_t segment_size(int id);

private:
	unsigned char *data = nullptr;
	int64_t size = 0;
	int id = -1;
	int client = 0;
};

#endif
