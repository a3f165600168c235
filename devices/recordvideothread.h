#ifndef OSTREL_RECORDVIDEOTHREAD_H
#define OSTREL_RECORDVIDEOTHREAD_H

#include "gxkit/mutex.h"
#include "gxkit/thread.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

class Record;
class RecordVideoThread;
class RecordVideoWindow;
class RecordVideoWindowGUI;
class VFrame;
struct dv_decoder;

// Rows of three-byte RGB pixels that own their memory.
struct RGBImage
{
	RGBImage(int w = 0, int h = 0);
	void resize(int w, int h);
	unsigned char **rows() { return row_pointers.data(); }

	int w = 0, h = 0;
	std::vector<unsigned char> pixels;
	std::vector<unsigned char *> row_pointers;
};

// Decodes one JPEG field of a motion-JPEG frame in a thread of its own,
// from the frame's bytes in memory, into rows of the field's own size with
// the recorder's luma expansion applied.  A field libjpeg refuses is
// skipped, and the next one starts with a fresh decompressor.
class RecVideoMJPGThread : public Thread
{
public:
	RecVideoMJPGThread(RecordVideoWindowGUI *window, RecordVideoThread *thread, Record *record);
	~RecVideoMJPGThread() override;

	int start_rendering();
	int stop_rendering();
	// Decodes `bytes` at `offset` of the frame's compressed data as field
	// `field` (0 for the even rows, 1 for the odd ones).
	int render_field(VFrame *frame, long offset, long bytes, int field);
	// Waits until the field handed over last is decoded.  0 when it was,
	// 1 when it was skipped.
	int wait_render();
	// The rows of the field decoded last.
	RGBImage &get_rows() { return decoded; }

	// Both taken when built: render_field releases the start signal, the
	// decoder the done signal once the field is decoded.
	Mutex start_lock{ 1 };
	Mutex done_lock{ 1 };
	RecordVideoWindowGUI *window;
	RecordVideoThread *thread;
	Record *record;
	int field = 0;
	VFrame *frame = nullptr;
	std::atomic<int> done{ 0 };
	long offset = 0;
	long bytes = 0;

protected:
	void run() override;

private:
	struct ErrorManager
	{
		jpeg_error_mgr manager;
		jmp_buf jump;
	};
	static void error_exit(j_common_ptr info);
	void new_decompressor();
	// 0 when the field decoded; 1 when libjpeg refused it.
	int decode_field();

	jpeg_decompress_struct decompressor;
	ErrorManager error;
	jpeg_source_mgr source;
	RGBImage decoded;
	int skipped = 0;
};

// Decodes a DV frame into the display frame of its display thread.
class RecVideoDVEngine
{
public:
	RecVideoDVEngine(RecordVideoWindowGUI *window, RecordVideoThread *thread, Record *record);
	~RecVideoDVEngine();
	RecVideoDVEngine(const RecVideoDVEngine &) = delete;
	RecVideoDVEngine &operator=(const RecVideoDVEngine &) = delete;

	int start_rendering();
	int stop_rendering();
	// 0 when the frame's compressed data decoded into the display frame's
	// rows; 1 when it is no DV frame.
	int render_frame(VFrame *frame, long bytes);

	RecordVideoWindowGUI *window;
	RecordVideoThread *thread;
	Record *record;
	dv_decoder *decoder = nullptr;
};

// The video-in monitor's display thread: decodes the compressed frames of
// the LML 33 board (two motion-JPEG fields) and of IEEE 1394 (DV) and shows
// them.  The capture only copies a frame in, or drops it while the thread
// is still busy with the last one, so it never waits on decoding.
class RecordVideoThread : public Thread
{
public:
	RecordVideoThread(RecordVideoWindow *window, Record *record, int driver);
	~RecordVideoThread() override;

	int start_playback();
	// Hands a compressed frame over.  0 when taken; 1 when dropped because
	// the thread is busy.
	int write_frame(VFrame *frame);
	int stop_playback();
	// The display frame ready for a decoded picture of w x h; a new size
	// starts from black.
	VFrame *get_display_frame(int w, int h);
	// Frames decoded and drawn.
	long frames_shown() const { return shown; }

	// A copy of the last frame handed over.
	std::unique_ptr<VFrame> input_frame;
	// Three-byte RGB rows at the size the stream decodes to; null until the
	// first picture.
	std::unique_ptr<VFrame> display_frame;
	// Released by write_frame, taken by the thread.
	Mutex input_lock;
	RecordVideoWindow *window_thread;
	RecordVideoWindowGUI *window;
	Record *record;
	int driver;
	std::atomic<int> ready{ 0 };
	std::atomic<int> done{ 0 };
	std::unique_ptr<RecVideoMJPGThread> jpeg_thread[2];
	std::unique_ptr<RecVideoDVEngine> dv_engine;

protected:
	void run() override;

private:
	// Decodes the input frame's two fields into the display frame; 0 when
	// at least one field decoded.
	int render_jpeg();
	int running_playback = 0;
	std::atomic<long> shown{ 0 };
};

#endif
