#ifndef OSTREL_TEST_IPC_HELPERS_H
#define OSTREL_TEST_IPC_HELPERS_H

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/types.h>
#include <unistd.h>

// The System V queues and segments of the machine, as the ipcs tool lists
// them.  Other test programs may run beside ours, so a comparison keeps only
// the objects that this process or one of the given children touched
// (semaphores carry no pid: tests check the ids they saw).
struct IpcSnapshot
{
	std::set<int> queues;
	std::set<int> segments;

	// pids: processes whose objects count (this process is always one).
	static IpcSnapshot take(const std::set<pid_t> &pids = {})
	{
		std::set<pid_t> ours = pids;
		ours.insert(getpid());
		IpcSnapshot snapshot;
		read_table("/proc/sysvipc/msg", snapshot.queues, ours, { 5, 6 });
		read_table("/proc/sysvipc/shm", snapshot.segments, ours, { 4, 5 });
		return snapshot;
	}

	// Objects in this snapshot that were not in before.
	std::string new_since(const IpcSnapshot &before) const
	{
		std::ostringstream out;
		for(int id : queues)
			if(!before.queues.count(id)) out << "queue " << id << " ";
		for(int id : segments)
			if(!before.segments.count(id)) out << "segment " << id << " ";
		return out.str();
	}

private:
	// Columns (0-based) of the pids in the table.
	static void read_table(const char *path, std::set<int> &ids, const std::set<pid_t> &pids,
						   std::set<int> pid_columns)
	{
		std::ifstream in(path);
		std::string line;
		std::getline(in, line);
		while(std::getline(in, line))
		{
			std::istringstream row(line);
			std::string field;
			int id = -1;
			bool ours = false;
			for(int column = 0; row >> field; column++)
			{
				if(column == 1) id = std::stoi(field);
				if(pid_columns.count(column) && pids.count(std::stoi(field))) ours = true;
			}
			if(ours && id >= 0) ids.insert(id);
		}
	}
};

// Whether a queue, segment or semaphore set of that id still exists.
inline bool queue_exists(int id)
{
	struct msqid_ds info;
	return id >= 0 && msgctl(id, IPC_STAT, &info) == 0;
}

inline bool segment_exists(int id)
{
	struct shmid_ds info;
	return id >= 0 && shmctl(id, IPC_STAT, &info) == 0;
}

inline bool semaphore_exists(int id) { return id >= 0 && semctl(id, 0, GETVAL) >= 0; }

inline std::string test_plugin(const char *name)
{
	return std::string(OSTREL_TEST_PLUGIN_DIR) + "/" + name + ".plugin";
}

#endif
