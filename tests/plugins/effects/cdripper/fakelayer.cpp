// The layer of the tests' build of the ripper: the device path names a text
// file that describes the disc (FakeDisc::parse); a missing file is a drive
// that cannot be opened.
#include <fstream>
#include <sstream>

#include "../fakecdrom.h"

namespace {

class FileCdrom : public FakeCdrom
{
public:
	int open_device(const char *path) override
	{
		std::ifstream file(path);
		if(!file) return -1;
		std::stringstream text;
		text << file.rdbuf();
		disc = FakeDisc::parse(text.str());
		return FakeCdrom::open_device(path);
	}
};

} // namespace

CdromIo &cdrom_io()
{
	static FileCdrom drive;
	return drive;
}
